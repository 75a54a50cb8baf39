#include "driver/project_lock.h"

#include "foundation/files/own_folders.h"
#include "foundation/files/path_helpers.h"
#include "foundation/files/regular_file.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// flock that goes on after a signal; the lock is never waited for (LOCK_NB in `operation`).
int pl_flock(int fd, int operation)
{
    int result = 0;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result;
}

} // namespace

pid_t ProjectLock::HolderIn(const std::string& text)
{
    const std::string head = text.substr(0, 31);
    const char* begin = head.c_str();
    if (head.empty() || head[0] < '0' || head[0] > '9') {
        return 0;
    }
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    const bool ended = end == begin + head.size() || *end == '\n';
    return errno == 0 && ended && value > 0 && value <= INT32_MAX ? static_cast<pid_t>(value) : 0;
}

ProjectLock::~ProjectLock()
{
    if (m_fd >= 0) {
        set_held_root_folder(std::string(), -1);
        ::close(m_fd);
    }
    if (m_named >= 0) {
        ::close(m_named);
    }
}

ProjectLock::Result ProjectLock::Take(const std::string& folder)
{
    m_why.clear();
    m_holder = 0;
    if (m_fd >= 0) {
        return Result::kHeld;
    }
    if (folder.empty()) {
        return Result::kNoFolder;
    }
    // The project folder itself is the user's choice and may lie behind links of its own; a
    // missing one is made as the project's writers would make it.
    std::error_code made;
    create_folders(folder, made, 0755);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            m_why = "the project folder '" + folder + "' " +
                    (made ? "could not be made: " + made.message() : "could not be opened: " + std::string(std::strerror(error)));
            return Result::kNoFolder;
        }
        m_why = "the project folder '" + folder + "' could not be opened to be held: " + std::strerror(error);
        return Result::kNotLocked;
    }
    if (pl_flock(dir, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error != EWOULDBLOCK) {
            ::close(dir);
            m_why = "the project folder '" + folder + "' could not be locked: " + std::strerror(error);
            return Result::kNotLocked;
        }
        std::string cause;
        m_holder = read_holder(dir, cause);
        ::close(dir);
        const std::string named = folder + (folder.back() == '/' ? "" : "/") + kFileName;
        m_why = "the project folder '" + folder + "' is in use by another driver (" +
                (m_holder > 0 ? "process " + std::to_string(m_holder) + ", named in its lock file '" + named + "'"
                              : "its process id could not be read: '" + named + "' " + cause) +
                ")";
        return Result::kInUse;
    }
    m_fd = dir;
    set_held_root_folder(folder, m_fd);
    name_holder(folder);
    return Result::kHeld;
}

void ProjectLock::name_holder(const std::string& folder)
{
    const std::string named = folder + (folder.back() == '/' ? "" : "/") + kFileName;
    // A new file of this process's own (0666 less the umask, as every file of the project),
    // never one that is there: that may be another user's, or anything but a regular file.
    std::random_device entropy;
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(entropy()));
        temporary = std::string(kFileName) + suffix;
        fd = open_regular_file(m_fd, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        m_why = "the lock file '" + named + "' does not name this process: a file for it could not be made (" +
                std::strerror(errno) + ")";
        return;
    }
    // Locked before it takes the name: a refused driver trusts only a locked file's id.
    const std::string id = std::to_string(::getpid()) + "\n";
    int error = 0;
    if (pl_flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno;
    } else if (::pwrite(fd, id.data(), id.size(), 0) != static_cast<ssize_t>(id.size())) {
        error = errno != 0 ? errno : EIO;
    } else if (::renameat(m_fd, temporary.c_str(), m_fd, kFileName) != 0) {
        // A folder at the name, or a folder whose names this user may not replace.
        error = errno;
    }
    if (error != 0) {
        ::unlinkat(m_fd, temporary.c_str(), 0);
        ::close(fd);
        m_why = "the lock file '" + named + "' does not name this process: " + std::strerror(error);
        return;
    }
    m_named = fd;
}

pid_t ProjectLock::read_holder(int folder_fd, std::string& why) const
{
    // The holder names itself right after it took the folder: given half a second to do so.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (attempt > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::string refusal;
        const int fd = open_regular_file(folder_fd, kFileName, O_RDONLY, 0, &refusal);
        if (fd < 0) {
            why = refusal;
            continue;
        }
        // Only a live holder keeps its file locked: a file that can be locked here is an earlier
        // holder's, or anybody's.
        if (pl_flock(fd, LOCK_SH | LOCK_NB) == 0 || errno != EWOULDBLOCK) {
            ::close(fd);
            why = "is not locked by a live process";
            continue;
        }
        char text[32] = {};
        const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
        ::close(fd);
        const pid_t holder = n > 0 ? HolderIn(std::string(text, static_cast<size_t>(n))) : 0;
        if (holder > 0) {
            return holder;
        }
        why = "holds no process id";
    }
    return 0;
}
