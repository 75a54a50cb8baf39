/*
 * Opens one file and serves its bytes, its size and a reopenable name from that single descriptor,
 * which the object owns and closes. After a failed open the reads return false.
 */
#include "tools/host_simulator/read_back_file.h"

#include "foundation/files/regular_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host_sim {

ReadBackFile::ReadBackFile(const std::string& path)
{
    std::string why;
    m_fd = open_regular_file(AT_FDCWD, path.c_str(), O_RDONLY, 0, &why);
    if (m_fd < 0) {
        m_refusal = "'" + path + "' " + why;
    }
}

ReadBackFile::~ReadBackFile()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

std::string ReadBackFile::Path() const
{
    // The name is good only while this object lives, as the destructor closes the descriptor.
    return m_fd >= 0 ? "/proc/self/fd/" + std::to_string(m_fd) : std::string();
}

bool ReadBackFile::ReadAll(std::string& out) const
{
    out.clear();
    if (m_fd < 0) {
        return false;
    }
    char chunk[65536];
    for (off_t at = 0;;) {
        // pread takes its own offset, so reads do not disturb each other through a shared file
        // position.
        const ssize_t n = ::pread(m_fd, chunk, sizeof chunk, at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        out.append(chunk, static_cast<size_t>(n));
        at += n;
    }
}

bool ReadBackFile::ReadAt(uint64_t offset, void* out, size_t size) const
{
    if (m_fd < 0) {
        return false;
    }
    auto* to = static_cast<char*>(out);
    while (size > 0) {
        const ssize_t n = ::pread(m_fd, to, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero means the file ended early; the bytes read so far are already in the caller's
        // buffer.
        if (n <= 0) {
            return false;
        }
        to += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
    return true;
}

int64_t ReadBackFile::Size() const
{
    struct stat st {};
    return m_fd >= 0 && ::fstat(m_fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

} // namespace host_sim
