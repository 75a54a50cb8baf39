/*
 * Turns a path into a shared read-only file object and reads bytes through its descriptor. Opening
 * takes a descriptor and its fstat identity first, then looks the resolved path up in a
 * mutex-guarded map of weak pointers, and either reuses the live object or registers a new one.
 * Positioned reads share no file offset and take no lock, while the whole-file read fills a cache
 * under a mutex of its own.
 */
#include "geo2/grids/grid_file.h"

#include "foundation/files/file_read_error.h"

#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace Vexlo::geo2 {

namespace {

struct open_files {
    std::mutex lock;
    // Weak pointers, so the map never keeps a descriptor open by itself.
    std::map<std::string, std::weak_ptr<grid_file>> entries;
};

open_files& registry()
{
    static open_files r;
    return r;
}

} // namespace

grid_file::grid_file(std::filesystem::path path, int descriptor, const identity& id)
    : path_(std::move(path)), descriptor_(descriptor), size_(id.size), identity_(id)
{
}

grid_file::~grid_file()
{
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

std::shared_ptr<grid_file> grid_file::open(const std::filesystem::path& path)
{
    if (path.empty()) {
        return nullptr;
    }
    // Non-blocking, so that a name that turns out to be a FIFO cannot hang the open; regular files
    // read the same either way.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        return nullptr;
    }
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        return nullptr;
    }
    // Time is folded into nanoseconds: 5 s and 7 ns give 5000000007.
    const identity id{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                      static_cast<uint64_t>(info.st_size),
                      static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};

    std::error_code error;
    std::filesystem::path key = std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
    if (error) {
        key = path;
    }
    open_files& r = registry();
    std::lock_guard g(r.lock);
    auto& slot = r.entries[key.string()];
    // On a mismatch the slot is replaced below, while holders of the older object keep reading
    // through its own descriptor.
    if (auto existing = slot.lock(); existing && existing->identity_ == id) {
        ::close(descriptor);
        return existing;
    }
    std::shared_ptr<grid_file> file(new grid_file(path, descriptor, id));
    // Must precede the sweep, which would otherwise erase this still empty slot as expired.
    slot = file;
    // Forget entries whose files no loader holds any more.
    std::erase_if(r.entries, [](const auto& entry) { return entry.second.expired(); });
    return file;
}

std::string grid_file::identity_text() const
{
    return std::to_string(identity_.device) + ':' + std::to_string(identity_.inode) + ':' +
           std::to_string(identity_.size) + ':' + std::to_string(identity_.modified_ns);
}

size_t grid_file::read_at(uint64_t offset, void* out, size_t n) const
{
    if (offset >= size_ || n == 0) {
        return 0;
    }
    size_t done = 0;
    auto* bytes = static_cast<uint8_t*>(out);
    while (done < n) {
        // A short read resumes where it stopped: with n = 100 and 60 bytes got, the next call asks
        // for 40 at offset + 60.
        const ssize_t got = ::pread(descriptor_, bytes + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    return done;
}

std::shared_ptr<const std::vector<uint8_t>> grid_file::content() const
{
    // Held through the read, so concurrent first callers wait for one load.
    std::lock_guard g(content_lock_);
    if (content_) {
        return content_;
    }
    auto bytes = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(size_));
    size_t done = 0;
    while (done < bytes->size()) {
        const ssize_t got = ::pread(descriptor_, bytes->data() + done, bytes->size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Zero here means the file ended before its size at opening; content_ stays unset, so a
        // later call tries again.
        if (got <= 0) {
            throw file_read_error(path_);
        }
        done += static_cast<size_t>(got);
    }
    content_ = std::move(bytes);
    return content_;
}

} // namespace Vexlo::geo2
