#include "serialization/genbin2/file_io_readahead.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vexlo::GenBin2 {

FileIO_readahead::~FileIO_readahead()
{
    close();
}

bool FileIO_readahead::open(const std::filesystem::path& path, bool read_only, bool truncate, bool& existed)
{
    close();
    path_.clear();
    const int fd = open_existing_for_reading(path, read_only, truncate, existed);
    if (fd < 0) {
        return false;
    }
    // The reader walks forward: the system's own read-ahead may run further.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    fd_ = fd;
    path_ = path;
    position_ = 0;
    window_size_ = kFirstWindow;
    from_ = 0;
    held_ = 0;
    return true;
}

void FileIO_readahead::close()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
    // A pool may keep many files open: a closed one gives its window back.
    window_.reset();
    window_capacity_ = 0;
    held_ = 0;
    from_ = 0;
}

int64_t FileIO_readahead::seek(int64_t offset, int32_t origin)
{
    if (fd_ < 0) {
        return -1;
    }
    int64_t base = 0;
    if (origin == 1) {
        base = position_;
    } else if (origin == 2) {
        struct stat info {};
        if (::fstat(fd_, &info) != 0) {
            return -1;
        }
        base = static_cast<int64_t>(info.st_size);
    } else if (origin != 0) {
        return position_;
    }
    const int64_t target = base + offset;
    if (target < 0) {
        return -1;
    }
    position_ = target;
    return position_;
}

bool FileIO_readahead::write(const void*, size_t)
{
    return false;
}

bool FileIO_readahead::write_at(int64_t, const void*, size_t)
{
    return false;
}

size_t FileIO_readahead::pread_full(void* data, size_t length, uint64_t position) const
{
    auto* out = static_cast<uint8_t*>(data);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd_, out + done, length - done, static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break; // the end of the file (as it is now), or an error: a short read
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

size_t FileIO_readahead::read_slow(void* data, size_t length)
{
    if (fd_ < 0 || length == 0) {
        return 0;
    }
    auto* out = static_cast<uint8_t*>(data);
    const uint64_t at = static_cast<uint64_t>(position_);
    const uint64_t window_end = from_ + held_;
    size_t done = 0;
    if (at >= from_ && at < window_end) {
        done = static_cast<size_t>(window_end - at);
        std::memcpy(out, window_.get() + (at - from_), done);
    }
    const uint64_t next = at + done;
    // Forward from the window's end, or a little beyond it (payloads stepped over): a walk,
    // which earns a larger window. Anywhere else: a fetch by position, which starts small.
    if (held_ > 0 && next >= window_end && next - window_end <= window_size_) {
        window_size_ = std::min(window_size_ * 2, kLargestWindow);
    } else {
        window_size_ = kFirstWindow;
    }
    const size_t rest = length - done;
    if (rest >= window_size_) {
        done += pread_full(out + done, rest, next);
    } else {
        if (window_capacity_ < window_size_) {
            window_.reset(new uint8_t[window_size_]); // no zeroing: every byte used is read first
            window_capacity_ = window_size_;
        }
        held_ = 0; // a failed fill leaves nothing stale behind
        from_ = next;
        held_ = pread_full(window_.get(), window_size_, next);
        const size_t n = std::min(rest, held_);
        std::memcpy(out + done, window_.get(), n);
        done += n;
    }
    position_ += static_cast<int64_t>(done);
    return done;
}

} // namespace Vexlo::GenBin2
