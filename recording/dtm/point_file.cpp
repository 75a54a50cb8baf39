/*
 * Wraps a POSIX file descriptor for the point-file writers and adds a function that reads a whole
 * file into a string. The methods share one state, m_fd: Open sets it, Close puts it back to -1,
 * and writes, reads and seeks fail while it is -1. Write and the seeks use the descriptor's own
 * position, whereas ReadAt takes its offset from the caller and leaves that position alone.
 */
#include "recording/dtm/point_file.h"

#include "foundation/files/regular_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vexlo::Recording {

bool PointFile::Open(const std::string& path, bool& existed)
{
    Close();
    struct stat st {};
    // Looked up before the open, since O_CREAT would make a missing file; lstat counts a link
    // itself as present.
    existed = ::lstat(path.c_str(), &st) == 0;
    // A link in the file's place is refused, never followed (nor created through); a FIFO or a
    // device is refused (ENODEV) before a byte goes to it: writes to a FIFO that no one reads
    // would stop the writer for good once its buffer is full.
    m_fd = open_regular_file(AT_FDCWD, path.c_str(), O_RDWR | O_CREAT, 0666);
    return m_fd >= 0;
}

bool PointFile::Write(const void* data, size_t size)
{
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(m_fd, p, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // The system may take only part of the bytes: if 6 of 10 are written, p moves on by 6 and
        // the loop writes the other 4.
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int64_t PointFile::ReadAt(uint64_t offset, void* data, size_t size)
{
    if (m_fd < 0) {
        errno = EBADF;
        return -1;
    }
    size_t got = 0;
    auto* p = static_cast<unsigned char*>(data);
    while (got < size) {
        const ssize_t n = ::pread(m_fd, p + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        // End of the file: 10 bytes asked at offset 95 of a 100-byte file give 5, then 0, so 5 is
        // returned.
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(got);
}

bool PointFile::SeekToBegin() { return m_fd >= 0 && ::lseek(m_fd, 0, SEEK_SET) == 0; }

bool PointFile::SeekToEnd() { return m_fd >= 0 && ::lseek(m_fd, 0, SEEK_END) >= 0; }

int64_t PointFile::Length() const
{
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) {
        return -1;
    }
    return static_cast<int64_t>(st.st_size);
}

bool PointFile::Sync()
{
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    return ::fsync(m_fd) == 0;
}

bool ReadPointFile(const std::string& path, std::string& bytes)
{
    const int fd = open_regular_file(AT_FDCWD, path.c_str(), O_RDONLY);
    if (fd < 0) {
        return false;
    }
    bytes.clear();
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ::close(fd);
            // A read of 0 is the end of the file and means success; after an error, bytes holds
            // what was read before it.
            return n == 0;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

bool PointFile::Close()
{
    if (m_fd < 0) {
        return true;
    }
    const int rc = ::close(m_fd);
    // Reset even when close fails, so a later Close, such as the destructor's, cannot hit a
    // descriptor number that has been reused.
    m_fd = -1;
    return rc == 0;
}

} // namespace Vexlo::Recording
