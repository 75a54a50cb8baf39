#include "foundation/files/regular_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The kind of a file that is not a regular file, as a message names it.
const char* rf_kind(mode_t mode)
{
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    return "not a regular file";
}

} // namespace

std::string regular_file_refusal(int folder, const char* name, int error)
{
    struct stat st {};
    if (name != nullptr && ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISLNK(st.st_mode)) {
            return "is a symbolic link, which is not followed";
        }
        const char* kind = rf_kind(st.st_mode);
        return std::string("is ") + kind + (std::strcmp(kind, "not a regular file") == 0 ? "" : ", not a regular file");
    }
    if (error == ELOOP) {
        return "is a symbolic link, which is not followed";
    }
    return std::string("could not be opened (") + std::strerror(error != 0 ? error : EIO) + ")";
}

int open_regular_file(int folder, const char* name, int flags, mode_t mode, std::string* why)
{
    auto refuse = [&](int error) {
        if (why != nullptr) {
            *why = regular_file_refusal(folder, name, error);
        }
        errno = error;
        return -1;
    };
    int fd = -1;
    do {
        fd = ::openat(folder, name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // The open itself refuses some special files with ENXIO (a socket; a FIFO opened to
        // write with no reader; a device without its driver): ENODEV, as for every FIFO, device
        // and socket that the open lets through.
        return refuse(errno == ENXIO ? ENODEV : errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return refuse(error);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse(S_ISDIR(st.st_mode) ? EISDIR : ENODEV);
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        return refuse(error);
    }
    return fd;
}

int open_regular_file_to_read(int folder, const char* name, std::string* why)
{
    auto refuse = [&](int error, const std::string& cause) {
        if (why != nullptr) {
            *why = cause;
        }
        errno = error;
        return -1;
    };
    auto system_refusal = [&](int error) {
        return refuse(error, std::string("could not be opened (") + std::strerror(error) + ")");
    };
    auto kind_refusal = [&](mode_t mode) {
        const char* kind = rf_kind(mode);
        return refuse(S_ISDIR(mode) ? EISDIR : ENODEV,
                      std::string("is ") + kind + (std::strcmp(kind, "not a regular file") == 0 ? "" : ", not a regular file"));
    };
    struct stat looked_up {};
    if (name == nullptr || ::fstatat(folder, name, &looked_up, 0) != 0) {
        return system_refusal(name == nullptr ? EINVAL : errno);
    }
    if (!S_ISREG(looked_up.st_mode)) {
        return kind_refusal(looked_up.st_mode);
    }
    int fd = -1;
    do {
        fd = ::openat(folder, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return system_refusal(errno);
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        const int error = errno;
        ::close(fd);
        return system_refusal(error);
    }
    if (!S_ISREG(opened.st_mode) || opened.st_dev != looked_up.st_dev || opened.st_ino != looked_up.st_ino) {
        ::close(fd);
        return S_ISREG(opened.st_mode) ? refuse(ENODEV, "was replaced by another file while it was opened")
                                       : kind_refusal(opened.st_mode);
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        return system_refusal(error);
    }
    return fd;
}
