#include "foundation/files/own_folders.h"

#include "foundation/files/path_helpers.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// '/' for '\\', lexically normalised, without a trailing separator (unless it is the root).
fs::path normal_folder(const std::string& text)
{
    std::string g(text);
    std::replace(g.begin(), g.end(), '\\', '/');
    fs::path p = fs::path(g).lexically_normal();
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) {
        p = p.parent_path();
    }
    return p;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void release() { fd_ = -1; }
    void reset(int fd)
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_;
};

} // namespace

namespace {

std::function<void(const std::string&)>& held_hook()
{
    static std::function<void(const std::string&)> hook;
    return hook;
}

// The folder the process holds (set_held_root_folder): its descriptor and the two names that
// lead to it, normalised as roots are.
struct HeldRoot {
    std::mutex mutex;
    int fd = -1;
    fs::path named;
    fs::path resolved;
};

HeldRoot& held_root()
{
    static HeldRoot root;
    return root;
}

// True when `path` is `base` or lies below it, comparing whole elements of the two normalised
// paths; `below` then receives the elements that follow `base` (empty for `base` itself).
bool lies_in(const fs::path& path, const fs::path& base, fs::path& below)
{
    if (base.empty()) {
        return false;
    }
    auto p = path.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++p) {
        if (p == path.end() || *p != *b) {
            return false;
        }
    }
    below.clear();
    for (; p != path.end(); ++p) {
        if (!p->empty() && *p != ".") {
            below /= *p;
        }
    }
    return true;
}

// Makes the folder `name` in the folder open as `parent` unless it is there; a folder made is on
// the disk (its parent synced) before anything goes into it, so that a power loss never takes
// the folder of files that reached the disk. False with errno set.
bool make_folder_at(int parent, const std::string& name, unsigned mode)
{
    if (::mkdirat(parent, name.c_str(), static_cast<mode_t>(mode)) != 0) {
        return errno == EEXIST;
    }
    return sync_folder(parent);
}

// The descriptor of `top` reached from the held root when `top` is the held root or lies below
// it (the folders between made when `make`, links among them followed as a path would follow
// them); -1 with `why` when that fails; -2 when `top` is not in the held root.
int open_from_held_root(const fs::path& top, bool make, unsigned mode, std::string& why)
{
    HeldRoot& held = held_root();
    std::lock_guard<std::mutex> lock(held.mutex);
    if (held.fd < 0) {
        return -2;
    }
    fs::path below;
    if (!lies_in(top, held.named, below) && !lies_in(top, held.resolved, below)) {
        return -2;
    }
    // A description of its own: nothing of it (an offset, a lock) is shared with the holder's.
    Descriptor folder(::openat(held.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        why = "Unable to open the folder '" + top.string() + "': " + std::strerror(errno);
        return -1;
    }
    for (const fs::path& step : below) {
        const std::string name = step.string();
        if (make && !make_folder_at(folder.get(), name, mode)) {
            why = "Unable to create the folder '" + top.string() + "': " + std::strerror(errno);
            return -1;
        }
        const int next = ::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (next < 0) {
            why = "Unable to open the folder '" + top.string() + "': " + std::strerror(errno);
            return -1;
        }
        folder.reset(next);
    }
    const int fd = folder.get();
    folder.release();
    return fd;
}

// Makes and checks the folders of `path` below `root` as make_own_folders describes; the last
// folder's descriptor is returned (>= 0), or -1 with `why`.
int open_own_folder(const std::string& root, const std::string& path, std::string& why, unsigned mode, bool make,
                    std::string& reached_path)
{
    why.clear();
    const fs::path top = normal_folder(root);
    const fs::path target = normal_folder(path);
    if (top.empty()) {
        why = "no folder to make '" + path + "' in";
        return -1;
    }
    std::vector<fs::path> steps;
    if (target != top) {
        if (!is_path_inside(target.string(), top.string())) {
            why = "the folder '" + target.string() + "' does not lie in '" + top.string() + "'";
            return -1;
        }
        const fs::path relative = target.lexically_relative(top);
        for (const fs::path& step : relative) {
            if (!step.empty() && step != ".") {
                steps.push_back(step);
            }
        }
    }
    // The folder the process holds is never opened by its path again: whatever is at its name
    // by now may be another folder, or a link to one.
    Descriptor folder(open_from_held_root(top, make, mode, why));
    if (folder.get() == -1) {
        return -1;
    }
    if (folder.get() == -2) {
        std::error_code ec;
        if (make) {
            create_folders(top.string(), ec, mode);
        }
        if (ec) {
            why = "Unable to create the folder '" + top.string() + "': " + ec.message();
            return -1;
        }
        folder.reset(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.get() < 0) {
            why = "Unable to open the folder '" + top.string() + "': " + std::strerror(errno);
            return -1;
        }
    }
    fs::path reached = top;
    for (const fs::path& step : steps) {
        reached /= step;
        const std::string name = step.string();
        if (make && !make_folder_at(folder.get(), name, mode)) {
            why = "Unable to create the folder '" + reached.string() + "': " + std::strerror(errno);
            return -1;
        }
        const int next = ::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            const int error = errno;
            struct stat st {};
            if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
                why = "the folder '" + reached.string() +
                      "' is a symbolic link, which is never followed (another user may have planted it); "
                      "remove it, or make it a folder of this user";
            } else if (error == ENOTDIR) {
                why = "'" + reached.string() + "' is not a folder: " + std::strerror(error);
            } else {
                why = "Unable to open the folder '" + reached.string() + "': " + std::strerror(error);
            }
            return -1;
        }
        folder.reset(next);
        struct stat st {};
        if (::fstat(folder.get(), &st) != 0) {
            why = "Unable to open the folder '" + reached.string() + "': " + std::strerror(errno);
            return -1;
        }
        if (st.st_uid != ::geteuid()) {
            why = "the folder '" + reached.string() + "' belongs to user " + std::to_string(st.st_uid) +
                  ", not to this user (" + std::to_string(::geteuid()) +
                  "), and is refused; remove it, or give it to this user";
            return -1;
        }
    }
    reached_path = reached.string();
    const int held = folder.get();
    folder.release();
    return held;
}

} // namespace

bool make_own_folders(const std::string& root, const std::string& path, std::string& why, unsigned mode)
{
    own_folder folder;
    return folder.open(root, path, why, mode);
}

own_folder::~own_folder() { close(); }

own_folder::own_folder(own_folder&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_))
{
    other.fd_ = -1;
    other.path_.clear();
}

own_folder& own_folder::operator=(own_folder&& other) noexcept
{
    if (this != &other) {
        close();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
        other.path_.clear();
    }
    return *this;
}

bool sync_folder(int fd)
{
    if (::fsync(fd) == 0 || errno == EINVAL || errno == EROFS) {
        return true;
    }
    return false;
}

bool own_folder::open(const std::string& root, const std::string& path, std::string& why, unsigned mode, bool make)
{
    close();
    std::string reached;
    const int fd = open_own_folder(root, path, why, mode, make, reached);
    if (fd < 0) {
        return false;
    }
    fd_ = fd;
    path_ = reached;
    if (held_hook()) {
        held_hook()(path_);
    }
    return true;
}

void own_folder::close()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
    path_.clear();
}

std::string own_folder::named(const std::string& name) const
{
    if (path_.empty() || path_.back() == '/') {
        return path_ + name;
    }
    return path_ + "/" + name;
}

std::string own_folder::reach(const std::string& name) const
{
    return "/proc/self/fd/" + std::to_string(fd_) + "/" + name;
}

void set_own_folder_held_hook(std::function<void(const std::string& path)> hook) { held_hook() = std::move(hook); }

void set_held_root_folder(const std::string& path, int fd)
{
    HeldRoot& held = held_root();
    fs::path named;
    fs::path resolved;
    if (!path.empty() && fd >= 0) {
        named = normal_folder(path);
        std::error_code ec;
        resolved = fs::canonical(named, ec);
        if (ec) {
            resolved.clear();
        }
    }
    std::lock_guard<std::mutex> lock(held.mutex);
    held.fd = named.empty() ? -1 : fd;
    held.named = named;
    held.resolved = resolved;
}

bool held_root_named_by_its_path(std::string& now)
{
    HeldRoot& held = held_root();
    std::lock_guard<std::mutex> lock(held.mutex);
    now.clear();
    if (held.fd < 0) {
        return true;
    }
    struct stat at_fd {};
    struct stat at_name {};
    if (::fstat(held.fd, &at_fd) != 0) {
        return false;
    }
    if (::stat(held.named.c_str(), &at_name) == 0 && at_name.st_dev == at_fd.st_dev && at_name.st_ino == at_fd.st_ino) {
        return true;
    }
    if (at_fd.st_nlink > 0) {
        char target[PATH_MAX];
        const std::string link = "/proc/self/fd/" + std::to_string(held.fd);
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0) {
            now.assign(target, static_cast<size_t>(n));
        }
    }
    return false;
}
