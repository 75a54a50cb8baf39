#include "foundation/files/own_folders.h"

#include "foundation/files/path_helpers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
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
    std::error_code ec;
    if (make) {
        create_folders(top.string(), ec, mode);
    }
    if (ec) {
        why = "Unable to create the folder '" + top.string() + "': " + ec.message();
        return -1;
    }
    Descriptor folder(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        why = "Unable to open the folder '" + top.string() + "': " + std::strerror(errno);
        return -1;
    }
    fs::path reached = top;
    for (const fs::path& step : steps) {
        reached /= step;
        const std::string name = step.string();
        if (make && ::mkdirat(folder.get(), name.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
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
