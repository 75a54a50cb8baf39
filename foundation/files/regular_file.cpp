#include "foundation/files/regular_file.h"

#include "platform/mfc/file.h"

#include <algorithm>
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

// The kind of what stands at `name` when it is not a regular file, as it follows the file's
// quoted name; empty when it is one or nothing can be looked at. A link is looked at itself
// unless `follow`.
std::string rf_special(int folder, const char* name, bool follow)
{
    struct stat st {};
    if (name == nullptr || ::fstatat(folder, name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0 || S_ISREG(st.st_mode)) {
        return {};
    }
    if (S_ISLNK(st.st_mode)) {
        return "is a symbolic link, which is not followed";
    }
    const char* kind = rf_kind(st.st_mode);
    return std::string("is ") + kind + (std::strcmp(kind, "not a regular file") == 0 ? "" : ", not a regular file");
}

int rf_open(int folder, const char* name, int flags, mode_t mode, std::string* why, bool follow)
{
    auto refuse = [&](int error) {
        if (why != nullptr) {
            if (!follow) {
                *why = regular_file_refusal(folder, name, error);
            } else if (std::string special = rf_special(folder, name, true); !special.empty()) {
                *why = special;
            } else {
                *why = std::string("could not be opened (") + std::strerror(error != 0 ? error : EIO) + ")";
            }
        }
        errno = error;
        return -1;
    };
    // Where links are followed, what the name leads to is looked at first, so that a device is
    // refused before it is opened at all (opening some devices acts on them); the descriptor is
    // then checked to be that same file (one put in its place meanwhile is refused).
    struct stat looked_up {};
    const bool looked = follow && name != nullptr && ::fstatat(folder, name, &looked_up, 0) == 0;
    if (looked && !S_ISREG(looked_up.st_mode)) {
        return refuse(S_ISDIR(looked_up.st_mode) ? EISDIR : ENODEV);
    }
    int fd = -1;
    do {
        fd = ::openat(folder, name, flags | (follow ? 0 : O_NOFOLLOW) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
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
    if (looked && (st.st_dev != looked_up.st_dev || st.st_ino != looked_up.st_ino)) {
        ::close(fd);
        if (why != nullptr) {
            *why = "was replaced by another file while it was opened";
        }
        errno = ENODEV;
        return -1;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        return refuse(error);
    }
    return fd;
}

} // namespace

std::string regular_file_refusal(int folder, const char* name, int error)
{
    if (std::string special = rf_special(folder, name, false); !special.empty()) {
        return special;
    }
    if (error == ELOOP) {
        return "is a symbolic link, which is not followed";
    }
    return std::string("could not be opened (") + std::strerror(error != 0 ? error : EIO) + ")";
}

int open_regular_file(int folder, const char* name, int flags, mode_t mode, std::string* why)
{
    return rf_open(folder, name, flags, mode, why, false);
}

int open_regular_file_following_links(int folder, const char* name, int flags, mode_t mode, std::string* why)
{
    return rf_open(folder, name, flags, mode, why, true);
}

bool open_regular_cfile(CFile& file, const char* file_name, unsigned open_flags, CFileException* error, std::string* why)
{
    std::string path = file_name != nullptr ? file_name : "";
    std::replace(path.begin(), path.end(), '\\', '/');
    int flags = 0;
    switch (open_flags & 3) {
    case CFile::modeRead:
        flags = O_RDONLY;
        break;
    case CFile::modeWrite:
        flags = O_WRONLY;
        break;
    case CFile::modeReadWrite:
        flags = O_RDWR;
        break;
    default:
        path.clear(); // no access mode: refused as CFile::Open refuses it
        break;
    }
    if ((open_flags & CFile::modeCreate) != 0) {
        flags |= O_CREAT;
    }
    // No truncation here: Adopt truncates once the sharing lock is granted, so that a refused
    // open changes nothing.
    const bool named = file_name != nullptr && *file_name != '\0';
    const bool follow = (open_flags & CFile::modeNoFollow) == 0;
    const int fd = path.empty() ? -1 : rf_open(AT_FDCWD, path.c_str(), flags, 0666, why, follow);
    if (fd < 0) {
        const int cause = path.empty() ? (named ? EINVAL : ENOENT) : errno;
        if (error != nullptr) {
            error->m_cause = named ? CFileException::OsErrorToException(cause) : CFileException::badPath;
            error->m_lOsError = cause;
            error->m_strFileName = named ? file_name : "";
        }
        if (path.empty() && why != nullptr) {
            *why = std::string("could not be opened (") + std::strerror(cause) + ")";
        }
        return false;
    }
    return file.Adopt(fd, file_name, open_flags, error) != FALSE;
}

bool read_to_end(int fd, std::string& bytes)
{
    bytes.clear();
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        bytes.append(chunk, static_cast<size_t>(n));
    }
}
