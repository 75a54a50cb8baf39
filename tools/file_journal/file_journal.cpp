// A test tool, preloaded (LD_PRELOAD) into one program: it journals what a model of a power loss
// needs of the files below one folder, whatever library writes them (a stream of the C library
// writes through calls no preload sees, so the bytes are taken from the files themselves):
//   - at its start, every file, folder and link below the folder, with each file's bytes;
//   - each name made, renamed or removed there (opens that create, mkdir, rename, link, unlink,
//     rmdir), in order, numbered;
//   - each fsync or fdatasync of a file there: the pages (4 KiB) in which the file differs from
//     its state at its previous sync (for its first, from its bytes before the program opened it
//     for writing), read before the call, so that only what was written before the call counts
//     as on the disk once it returns; each of a folder there: the number of the last name change
//     made before the call (what the folder's sync puts on the disk);
//   - at the syncs whose numbers are listed, and when the program ends: the pages in which each
//     file the program opened for writing differs from its state at its last sync (what a power
//     loss at that moment may keep or lose).
// A power loss keeps each file as its last sync left it plus any subset of the pages written
// since, and each name change only once a sync of its folder followed it;
// driver/tests/power_loss.py rebuilds that from the journal.
//
// Environment: VEXLO_FILE_JOURNAL (the journal file; without it the library does nothing),
// VEXLO_FILE_JOURNAL_ROOT (the folder), VEXLO_FILE_JOURNAL_PROGRAM (the name of the program
// whose process journals, default "brevolt"; every other process it is loaded into, a shell that
// starts the program, does nothing), VEXLO_FILE_JOURNAL_SNAPSHOTS (sync numbers, from 1,
// separated by commas).
//
// Journal records: u32 type, u64 payload length, payload. Integers little-endian; a text is u32
// length and bytes, a byte string u64 length and bytes, pages u32 count and, for each, u64 page
// number and 4096 bytes (zeros past the file's end).
//   1 entry     text path, u8 kind (1 file, 2 folder, 3 link), u64 file id, bytes (file) or
//               text target (link)
//   2 opened    u64 file id, text path, bytes (its state before the program wrote it)
//   3 made      u64 change, text folder, text name, u8 kind, u64 file id, text target (link)
//   4 renamed   u64 change, text folder, text name, text new folder, text new name, u32 flags
//   5 removed   u64 change, text folder, text name
//   6 linked    u64 change, text folder, text name, u64 file id
//   7 synced    u64 sync, u64 file id, u64 size, pages
//   8 folder    u64 sync, u64 last change, text folder
//   9 snapshot  u64 sync, u32 count, for each file: u64 file id, u64 size, pages
//  10 end       as a snapshot, when the program ends
//  11 all       u64 sync, u64 last change (sync(): every file and folder)
// Paths are relative to the folder ("" the folder itself, "a/b" below it).
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kPage = 4096;

enum Record : uint32_t {
    kEntry = 1,
    kOpened = 2,
    kMade = 3,
    kRenamed = 4,
    kRemoved = 5,
    kLinked = 6,
    kSynced = 7,
    kFolderSynced = 8,
    kSnapshot = 9,
    kEnd = 10,
    kAllSynced = 11,
};

template <class F>
F real(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using open_fn = int (*)(const char*, int, ...);
using openat_fn = int (*)(int, const char*, int, ...);
using open2_fn = int (*)(const char*, int);
using openat2_fn = int (*)(int, const char*, int);
using creat_fn = int (*)(const char*, mode_t);
using fopen_fn = FILE* (*)(const char*, const char*);
using rename_fn = int (*)(const char*, const char*);
using renameat_fn = int (*)(int, const char*, int, const char*);
using renameat2_fn = int (*)(int, const char*, int, const char*, unsigned);
using unlink_fn = int (*)(const char*);
using unlinkat_fn = int (*)(int, const char*, int);
using mkdir_fn = int (*)(const char*, mode_t);
using mkdirat_fn = int (*)(int, const char*, mode_t);
using link_fn = int (*)(const char*, const char*);
using linkat_fn = int (*)(int, const char*, int, const char*, int);
using symlinkat_fn = int (*)(const char*, int, const char*);
using fd_fn = int (*)(int);
using sync_fn = void (*)();
using mkstemp_fn = int (*)(char*);
using mkostemp_fn = int (*)(char*, int);

struct File {
    uint64_t id = 0;
    int fd = -1;                  // our own descriptor for reading it (-1: not opened for writing)
    std::vector<uint8_t> synced;  // its bytes as its last sync left them
};

struct State {
    bool active = false;
    std::string root;  // resolved, without a trailing '/'
    int journal = -1;
    std::mutex mutex;
    uint64_t next_id = 1;
    uint64_t change = 0;  // name changes journaled
    uint64_t sync = 0;    // syncs journaled
    std::set<uint64_t> snapshots;
    std::map<std::pair<dev_t, ino_t>, uint64_t> ids;  // live inodes
    std::map<uint64_t, File> files;                   // by id: those opened for writing
    std::map<uint64_t, std::vector<uint8_t>> initial; // bytes at the start, by id
    std::vector<std::vector<uint8_t>*> buffers;       // not in use
};

// A buffer for a file's bytes, taken from the pool and given back (under the lock): its storage
// is kept for the next use, as a fresh buffer of megabytes costs more in page faults than the read.
class Buffer {
public:
    Buffer();
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    std::vector<uint8_t>& bytes() { return *bytes_; }

private:
    std::vector<uint8_t>* bytes_;
};

State& state()
{
    static State* s = new State;  // never destroyed: the program's last calls may still come
    return *s;
}

Buffer::Buffer()
{
    State& s = state();
    if (s.buffers.empty()) {
        bytes_ = new std::vector<uint8_t>;
    } else {
        bytes_ = s.buffers.back();
        s.buffers.pop_back();
    }
}

Buffer::~Buffer() { state().buffers.push_back(bytes_); }

thread_local int t_inside = 0;  // our own calls are not journaled

struct Inside {
    Inside() { ++t_inside; }
    ~Inside() { --t_inside; }
    Inside(const Inside&) = delete;
    Inside& operator=(const Inside&) = delete;
};

bool journaling() { return t_inside == 0 && state().active; }

// The C library's open, for our own reads (never journaled).
int open_for_reading(const char* path, int flags)
{
    static const auto call = real<open_fn>("open");
    return call(path, flags);
}

// ---- journal output

struct Out {
    std::vector<uint8_t> bytes;
    void u8(uint8_t v) { bytes.push_back(v); }
    void u32(uint32_t v) { raw(&v, sizeof v); }
    void u64(uint64_t v) { raw(&v, sizeof v); }
    void raw(const void* p, size_t n) { bytes.insert(bytes.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n); }
    void text(const std::string& s)
    {
        u32(static_cast<uint32_t>(s.size()));
        raw(s.data(), s.size());
    }
    void blob(const std::vector<uint8_t>& b)
    {
        u64(b.size());
        raw(b.data(), b.size());
    }
};

void write_all(int fd, const uint8_t* p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            std::fprintf(stderr, "file_journal: cannot write the journal: %s\n", std::strerror(errno));
            std::abort();
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

void emit(Record type, const Out& payload)
{
    Out head;
    head.u32(type);
    head.u64(payload.bytes.size());
    write_all(state().journal, head.bytes.data(), head.bytes.size());
    write_all(state().journal, payload.bytes.data(), payload.bytes.size());
}

// Pages of `now` that differ from `before` (either may be shorter).
void pages(Out& out, const std::vector<uint8_t>& before, const std::vector<uint8_t>& now)
{
    const size_t longest = std::max(before.size(), now.size());
    std::vector<uint64_t> changed;
    for (size_t at = 0; at < longest; at += kPage) {
        const size_t a = at < before.size() ? std::min(kPage, before.size() - at) : 0;
        const size_t b = at < now.size() ? std::min(kPage, now.size() - at) : 0;
        if (a != b || std::memcmp(before.data() + at, now.data() + at, a) != 0) {
            changed.push_back(at / kPage);
        }
    }
    out.u32(static_cast<uint32_t>(changed.size()));
    uint8_t page[kPage];
    for (const uint64_t n : changed) {
        const size_t at = n * kPage;
        const size_t b = at < now.size() ? std::min(kPage, now.size() - at) : 0;
        std::memset(page, 0, kPage);
        if (b > 0) {
            std::memcpy(page, now.data() + at, b);
        }
        out.u64(n);
        out.raw(page, kPage);
    }
}

// ---- paths

// Reads the whole file into `bytes`, whose storage is kept from call to call (a fresh buffer of
// megabytes costs more in page faults than the read).
bool read_fd(int fd, std::vector<uint8_t>& bytes)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        bytes.clear();
        return false;
    }
    // The size as it stands; a file that grows meanwhile is read on to its end.
    bytes.resize(static_cast<size_t>(st.st_size) + kPage);
    size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            bytes.resize(got + (1 << 20));
        }
        const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            bytes.resize(got);
            return n == 0;
        }
        got += static_cast<size_t>(n);
    }
}

std::string fd_path(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX + 1];
    const ssize_t n = ::readlink(link, target, PATH_MAX);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

// The path relative to the root, or false when it is not the root or below it.
bool relative(const std::string& absolute, std::string& rel)
{
    const std::string& root = state().root;
    if (absolute == root) {
        rel.clear();
        return true;
    }
    if (absolute.size() > root.size() && absolute.compare(0, root.size(), root) == 0 && absolute[root.size()] == '/') {
        rel = absolute.substr(root.size() + 1);
        return true;
    }
    return false;
}

// The folder (resolved, relative to the root) and the name that `path` (relative to `dirfd`)
// names; false when the folder is not below the root or cannot be resolved.
bool place_of(int dirfd, const char* path, std::string& folder, std::string& name)
{
    if (path == nullptr || *path == '\0') {
        return false;
    }
    std::string full;
    if (path[0] == '/') {
        full = path;
    } else if (dirfd == AT_FDCWD) {
        char cwd[PATH_MAX + 1];
        if (::getcwd(cwd, sizeof cwd) == nullptr) {
            return false;
        }
        full = std::string(cwd) + "/" + path;
    } else {
        const std::string base = fd_path(dirfd);
        if (base.empty() || base[0] != '/') {
            return false;
        }
        full = base + "/" + path;
    }
    while (full.size() > 1 && full.back() == '/') {
        full.pop_back();
    }
    const size_t slash = full.find_last_of('/');
    name = full.substr(slash + 1);
    const std::string parent = slash == 0 ? "/" : full.substr(0, slash);
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    char resolved[PATH_MAX + 1];
    if (::realpath(parent.c_str(), resolved) == nullptr) {
        return false;
    }
    return relative(resolved, folder);
}

std::string joined(const std::string& folder, const std::string& name)
{
    return folder.empty() ? name : folder + "/" + name;
}

std::string absolute_of(const std::string& rel) { return rel.empty() ? state().root : state().root + "/" + rel; }

bool lstat_at(const std::string& folder, const std::string& name, struct stat& st)
{
    return ::lstat(absolute_of(joined(folder, name)).c_str(), &st) == 0;
}

uint64_t id_of(const struct stat& st)
{
    State& s = state();
    const auto key = std::make_pair(st.st_dev, st.st_ino);
    const auto found = s.ids.find(key);
    if (found != s.ids.end()) {
        return found->second;
    }
    const uint64_t id = s.next_id++;
    s.ids[key] = id;
    return id;
}

// Forgets the inode of a name just removed when no name links it any more: a new file may take
// its number. Our own descriptor (if any) keeps the bytes reachable.
void forget_if_unlinked(const struct stat& before)
{
    State& s = state();
    const auto key = std::make_pair(before.st_dev, before.st_ino);
    const auto found = s.ids.find(key);
    if (found == s.ids.end()) {
        return;
    }
    const auto file = s.files.find(found->second);
    struct stat now {};
    if (file != s.files.end() && file->second.fd >= 0) {
        if (::fstat(file->second.fd, &now) == 0 && now.st_nlink > 0) {
            return;
        }
    } else if (before.st_nlink > 1 && !S_ISDIR(before.st_mode)) {
        return;
    }
    s.ids.erase(found);
}

// ---- the program's files

// The file open as `fd` (for writing) joins the files whose pages are journaled, with
// `before` (its bytes before this open, if read) as its state before the program wrote it.
void track(int fd, const std::vector<uint8_t>* before, bool created)
{
    State& s = state();
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return;
    }
    std::string rel;
    if (!relative(fd_path(fd), rel)) {
        return;
    }
    const uint64_t id = id_of(st);
    File& f = s.files[id];
    if (f.fd >= 0) {
        return;
    }
    f.id = id;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    f.fd = open_for_reading(link, O_RDONLY | O_CLOEXEC);
    if (created) {
        f.synced.clear();
    } else if (const auto found = s.initial.find(id); found != s.initial.end()) {
        f.synced = found->second;
    } else if (before != nullptr) {
        f.synced = *before;
    } else if (f.fd >= 0) {
        read_fd(f.fd, f.synced);
    }
    Out out;
    out.u64(id);
    out.text(rel);
    out.blob(f.synced);
    emit(kOpened, out);
}

void snapshot(Record type)
{
    State& s = state();
    Out out;
    out.u64(s.sync);
    uint32_t count = 0;
    for (const auto& [id, f] : s.files) {
        count += f.fd >= 0 ? 1 : 0;
    }
    out.u32(count);
    Buffer buffer;
    std::vector<uint8_t>& now = buffer.bytes();
    for (const auto& [id, f] : s.files) {
        if (f.fd < 0) {
            continue;
        }
        read_fd(f.fd, now);
        out.u64(id);
        out.u64(now.size());
        pages(out, f.synced, now);
    }
    emit(type, out);
}

void after_sync()
{
    State& s = state();
    if (s.snapshots.count(s.sync) != 0) {
        snapshot(kSnapshot);
    }
}

// A file's sync: what it held when the call began is on the disk once it returned.
int synced_call(int fd, fd_fn call)
{
    if (!journaling()) {
        return call(fd);
    }
    State& s = state();
    struct stat st {};
    std::string rel;
    const bool below = ::fstat(fd, &st) == 0 && relative(fd_path(fd), rel);
    if (!below || (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))) {
        return call(fd);
    }
    std::unique_lock lock(s.mutex);
    Buffer buffer;  // given back under the lock, at the end
    std::vector<uint8_t>& held = buffer.bytes();
    uint64_t change = 0;
    uint64_t id = 0;
    {
        Inside inside;
        change = s.change;
        if (S_ISREG(st.st_mode)) {
            id = id_of(st);
            if (s.files.count(id) == 0 || s.files[id].fd < 0) {
                track(fd, nullptr, false);
            }
            read_fd(fd, held);
        }
    }
    lock.unlock();
    const int rc = call(fd);
    lock.lock();
    if (rc != 0) {
        return rc;
    }
    const int saved = errno;
    {
        Inside inside;
        ++s.sync;
        Out out;
        out.u64(s.sync);
        if (S_ISDIR(st.st_mode)) {
            out.u64(change);
            out.text(rel);
            emit(kFolderSynced, out);
        } else {
            File& f = s.files[id];
            out.u64(id);
            out.u64(held.size());
            pages(out, f.synced, held);
            f.synced.assign(held.begin(), held.end());
            emit(kSynced, out);
        }
        after_sync();
    }
    errno = saved;
    return rc;
}

// ---- name changes

void made(int dirfd, const char* path, bool existed_before)
{
    if (existed_before) {
        return;
    }
    std::string folder;
    std::string name;
    struct stat st {};
    if (!place_of(dirfd, path, folder, name) || !lstat_at(folder, name, st)) {
        return;
    }
    Out out;
    out.u64(++state().change);
    out.text(folder);
    out.text(name);
    out.u8(S_ISDIR(st.st_mode) ? 2 : S_ISLNK(st.st_mode) ? 3 : 1);
    out.u64(id_of(st));
    std::string target;
    if (S_ISLNK(st.st_mode)) {
        char buffer[PATH_MAX + 1];
        const ssize_t n = ::readlink(absolute_of(joined(folder, name)).c_str(), buffer, PATH_MAX);
        target.assign(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    }
    out.text(target);
    emit(kMade, out);
}

bool exists_at(int dirfd, const char* path)
{
    struct stat st {};
    return ::fstatat(dirfd, path, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Bytes of the file at `path` before an open that empties it, when it is below the root.
bool bytes_before_truncation(int dirfd, const char* path, std::vector<uint8_t>& bytes)
{
    std::string folder;
    std::string name;
    struct stat st {};
    if (!place_of(dirfd, path, folder, name) || !lstat_at(folder, name, st) || !S_ISREG(st.st_mode)) {
        return false;
    }
    const int fd = open_for_reading(absolute_of(joined(folder, name)).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    const bool ok = read_fd(fd, bytes);
    ::close(fd);
    return ok;
}

// Around an open: what it created and which file it opened for writing.
template <class Open>
int journaled_open(int dirfd, const char* path, int flags, Open open)
{
    if (!journaling()) {
        return open();
    }
    State& s = state();
    std::unique_lock lock(s.mutex);
    Inside inside;
    const bool existed = exists_at(dirfd, path);
    std::vector<uint8_t> before;
    const bool have_before = existed && (flags & O_TRUNC) != 0 && bytes_before_truncation(dirfd, path, before);
    lock.unlock();
    const int fd = open();
    if (fd < 0) {
        return fd;
    }
    const int saved = errno;
    lock.lock();
    if ((flags & O_CREAT) != 0) {
        made(dirfd, path, existed);
    }
    if ((flags & O_ACCMODE) != O_RDONLY) {
        track(fd, have_before ? &before : nullptr, (flags & O_CREAT) != 0 && !existed);
    }
    errno = saved;
    return fd;
}

int flags_of_mode(const char* mode)
{
    if (mode == nullptr) {
        return O_RDONLY;
    }
    const bool plus = std::strchr(mode, '+') != nullptr;
    switch (mode[0]) {
    case 'w': return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    case 'a': return (plus ? O_RDWR : O_WRONLY) | O_CREAT;
    default: return plus ? O_RDWR : O_RDONLY;
    }
}

FILE* journaled_fopen(const char* path, const char* mode, fopen_fn open)
{
    FILE* file = nullptr;
    journaled_open(AT_FDCWD, path, flags_of_mode(mode), [&] {
        file = open(path, mode);
        return file != nullptr ? ::fileno(file) : -1;
    });
    return file;
}

struct Removal {
    std::string folder;
    std::string name;
    struct stat st {};
    bool below = false;
};

Removal before_removal(int dirfd, const char* path)
{
    Removal r;
    r.below = place_of(dirfd, path, r.folder, r.name) && lstat_at(r.folder, r.name, r.st);
    return r;
}

void removed(const Removal& r)
{
    if (!r.below) {
        return;
    }
    Out out;
    out.u64(++state().change);
    out.text(r.folder);
    out.text(r.name);
    emit(kRemoved, out);
    forget_if_unlinked(r.st);
}

template <class Remove>
int journaled_remove(int dirfd, const char* path, Remove remove)
{
    if (!journaling()) {
        return remove();
    }
    State& s = state();
    std::unique_lock lock(s.mutex);
    Inside inside;
    const Removal r = before_removal(dirfd, path);
    lock.unlock();
    const int rc = remove();
    if (rc == 0) {
        const int saved = errno;
        lock.lock();
        removed(r);
        errno = saved;
    }
    return rc;
}

template <class Rename>
int journaled_rename(int from_dir, const char* from, int to_dir, const char* to, unsigned flags, Rename rename)
{
    if (!journaling()) {
        return rename();
    }
    State& s = state();
    std::unique_lock lock(s.mutex);
    Inside inside;
    const Removal source = before_removal(from_dir, from);
    const Removal target = before_removal(to_dir, to);
    std::string to_folder;
    std::string to_name;
    const bool to_below = place_of(to_dir, to, to_folder, to_name);
    lock.unlock();
    const int rc = rename();
    if (rc != 0) {
        return rc;
    }
    const int saved = errno;
    lock.lock();
    if (source.below && to_below) {
        Out out;
        out.u64(++s.change);
        out.text(source.folder);
        out.text(source.name);
        out.text(to_folder);
        out.text(to_name);
        out.u32(flags);
        emit(kRenamed, out);
        if (target.below && (flags & RENAME_EXCHANGE) == 0) {
            forget_if_unlinked(target.st);
        }
    } else if (source.below) {
        removed(source);  // moved out of the root
    } else if (to_below) {
        made(to_dir, to, false);  // moved in: taken as made here
    }
    errno = saved;
    return rc;
}

// ---- start and end

void walk(const std::string& rel)
{
    State& s = state();
    DIR* d = ::opendir(absolute_of(rel).c_str());
    if (d == nullptr) {
        return;
    }
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            names.emplace_back(e->d_name);
        }
    }
    ::closedir(d);
    for (const std::string& name : names) {
        const std::string path = joined(rel, name);
        struct stat st {};
        if (::lstat(absolute_of(path).c_str(), &st) != 0) {
            continue;
        }
        Out out;
        out.text(path);
        const uint64_t id = id_of(st);
        if (S_ISREG(st.st_mode)) {
            out.u8(1);
            out.u64(id);
            std::vector<uint8_t> bytes;
            const int fd = open_for_reading(absolute_of(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            if (fd >= 0) {
                read_fd(fd, bytes);
                ::close(fd);
            }
            out.blob(bytes);
            s.initial[id] = std::move(bytes);
            emit(kEntry, out);
        } else if (S_ISDIR(st.st_mode)) {
            out.u8(2);
            out.u64(id);
            emit(kEntry, out);
            walk(path);
        } else if (S_ISLNK(st.st_mode)) {
            out.u8(3);
            out.u64(id);
            char buffer[PATH_MAX + 1];
            const ssize_t n = ::readlink(absolute_of(path).c_str(), buffer, PATH_MAX);
            out.text(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0));
            emit(kEntry, out);
        }
    }
}

__attribute__((constructor)) void start()
{
    const char* journal = std::getenv("VEXLO_FILE_JOURNAL");
    const char* root = std::getenv("VEXLO_FILE_JOURNAL_ROOT");
    if (journal == nullptr || root == nullptr) {
        return;
    }
    const char* program = std::getenv("VEXLO_FILE_JOURNAL_PROGRAM");
    char exe[PATH_MAX + 1];
    const ssize_t n = ::readlink("/proc/self/exe", exe, PATH_MAX);
    const std::string self = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
    const std::string wanted = program != nullptr ? program : "brevolt";
    if (self.size() < wanted.size() + 1 || self.compare(self.size() - wanted.size(), wanted.size(), wanted) != 0 ||
        self[self.size() - wanted.size() - 1] != '/') {
        return;
    }
    State& s = state();
    char resolved[PATH_MAX + 1];
    if (::realpath(root, resolved) == nullptr) {
        std::fprintf(stderr, "file_journal: the folder '%s' cannot be resolved\n", root);
        std::abort();
    }
    s.root = resolved;
    s.journal = real<open_fn>("open")(journal, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (s.journal < 0) {
        std::fprintf(stderr, "file_journal: cannot make '%s': %s\n", journal, std::strerror(errno));
        std::abort();
    }
    if (const char* list = std::getenv("VEXLO_FILE_JOURNAL_SNAPSHOTS")) {
        for (const char* p = list; *p != '\0';) {
            char* end = nullptr;
            const unsigned long long v = std::strtoull(p, &end, 10);
            if (end == p) {
                break;
            }
            s.snapshots.insert(v);
            p = *end == ',' ? end + 1 : end;
        }
    }
    std::lock_guard lock(s.mutex);
    Inside inside;
    walk("");
    s.active = true;
}

__attribute__((destructor)) void finish()
{
    State& s = state();
    if (!s.active) {
        return;
    }
    std::lock_guard lock(s.mutex);
    Inside inside;
    snapshot(kEnd);
    s.active = false;
}

mode_t mode_argument(int flags, va_list args)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

} // namespace

// ---- the interposed calls

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    static const auto call = real<open_fn>("open");
    return journaled_open(AT_FDCWD, path, flags, [&] { return call(path, flags, mode); });
}

int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    static const auto call = real<open_fn>("open64");
    return journaled_open(AT_FDCWD, path, flags, [&] { return call(path, flags, mode); });
}

int openat(int dirfd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    static const auto call = real<openat_fn>("openat");
    return journaled_open(dirfd, path, flags, [&] { return call(dirfd, path, flags, mode); });
}

int openat64(int dirfd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    static const auto call = real<openat_fn>("openat64");
    return journaled_open(dirfd, path, flags, [&] { return call(dirfd, path, flags, mode); });
}

int __open_2(const char* path, int flags)
{
    static const auto call = real<open2_fn>("__open_2");
    return journaled_open(AT_FDCWD, path, flags, [&] { return call(path, flags); });
}

int __open64_2(const char* path, int flags)
{
    static const auto call = real<open2_fn>("__open64_2");
    return journaled_open(AT_FDCWD, path, flags, [&] { return call(path, flags); });
}

int __openat_2(int dirfd, const char* path, int flags)
{
    static const auto call = real<openat2_fn>("__openat_2");
    return journaled_open(dirfd, path, flags, [&] { return call(dirfd, path, flags); });
}

int __openat64_2(int dirfd, const char* path, int flags)
{
    static const auto call = real<openat2_fn>("__openat64_2");
    return journaled_open(dirfd, path, flags, [&] { return call(dirfd, path, flags); });
}

int creat(const char* path, mode_t mode)
{
    static const auto call = real<creat_fn>("creat");
    return journaled_open(AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, [&] { return call(path, mode); });
}

int creat64(const char* path, mode_t mode)
{
    static const auto call = real<creat_fn>("creat64");
    return journaled_open(AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, [&] { return call(path, mode); });
}

int mkstemp(char* pattern)
{
    static const auto call = real<mkstemp_fn>("mkstemp");
    if (!journaling()) {
        return call(pattern);
    }
    const int fd = call(pattern);
    if (fd >= 0) {
        const int saved = errno;
        std::lock_guard lock(state().mutex);
        Inside inside;
        made(AT_FDCWD, pattern, false);
        track(fd, nullptr, true);
        errno = saved;
    }
    return fd;
}

int mkostemp(char* pattern, int flags)
{
    static const auto call = real<mkostemp_fn>("mkostemp");
    if (!journaling()) {
        return call(pattern, flags);
    }
    const int fd = call(pattern, flags);
    if (fd >= 0) {
        const int saved = errno;
        std::lock_guard lock(state().mutex);
        Inside inside;
        made(AT_FDCWD, pattern, false);
        track(fd, nullptr, true);
        errno = saved;
    }
    return fd;
}

FILE* fopen(const char* path, const char* mode)
{
    static const auto call = real<fopen_fn>("fopen");
    return journaled_fopen(path, mode, call);
}

FILE* fopen64(const char* path, const char* mode)
{
    static const auto call = real<fopen_fn>("fopen64");
    return journaled_fopen(path, mode, call);
}

int rename(const char* from, const char* to)
{
    static const auto call = real<rename_fn>("rename");
    return journaled_rename(AT_FDCWD, from, AT_FDCWD, to, 0, [&] { return call(from, to); });
}

int renameat(int from_dir, const char* from, int to_dir, const char* to)
{
    static const auto call = real<renameat_fn>("renameat");
    return journaled_rename(from_dir, from, to_dir, to, 0, [&] { return call(from_dir, from, to_dir, to); });
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags)
{
    static const auto call = real<renameat2_fn>("renameat2");
    return journaled_rename(from_dir, from, to_dir, to, flags, [&] { return call(from_dir, from, to_dir, to, flags); });
}

int unlink(const char* path)
{
    static const auto call = real<unlink_fn>("unlink");
    return journaled_remove(AT_FDCWD, path, [&] { return call(path); });
}

int unlinkat(int dirfd, const char* path, int flags)
{
    static const auto call = real<unlinkat_fn>("unlinkat");
    return journaled_remove(dirfd, path, [&] { return call(dirfd, path, flags); });
}

int rmdir(const char* path)
{
    static const auto call = real<unlink_fn>("rmdir");
    return journaled_remove(AT_FDCWD, path, [&] { return call(path); });
}

int remove(const char* path)
{
    static const auto call = real<unlink_fn>("remove");
    return journaled_remove(AT_FDCWD, path, [&] { return call(path); });
}

int mkdir(const char* path, mode_t mode)
{
    static const auto call = real<mkdir_fn>("mkdir");
    return journaled_open(AT_FDCWD, path, O_CREAT, [&] { return call(path, mode) == 0 ? INT_MAX : -1; }) < 0 ? -1 : 0;
}

int mkdirat(int dirfd, const char* path, mode_t mode)
{
    static const auto call = real<mkdirat_fn>("mkdirat");
    return journaled_open(dirfd, path, O_CREAT, [&] { return call(dirfd, path, mode) == 0 ? INT_MAX : -1; }) < 0 ? -1
                                                                                                                 : 0;
}

int link(const char* from, const char* to)
{
    return linkat(AT_FDCWD, from, AT_FDCWD, to, 0);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags)
{
    static const auto call = real<linkat_fn>("linkat");
    if (!journaling()) {
        return call(from_dir, from, to_dir, to, flags);
    }
    const int rc = call(from_dir, from, to_dir, to, flags);
    if (rc == 0) {
        const int saved = errno;
        std::lock_guard lock(state().mutex);
        Inside inside;
        std::string folder;
        std::string name;
        struct stat st {};
        if (place_of(to_dir, to, folder, name) && lstat_at(folder, name, st)) {
            Out out;
            out.u64(++state().change);
            out.text(folder);
            out.text(name);
            out.u64(id_of(st));
            emit(kLinked, out);
        }
        errno = saved;
    }
    return rc;
}

int symlink(const char* target, const char* path)
{
    return symlinkat(target, AT_FDCWD, path);
}

int symlinkat(const char* target, int dirfd, const char* path)
{
    static const auto call = real<symlinkat_fn>("symlinkat");
    return journaled_open(dirfd, path, O_CREAT, [&] { return call(target, dirfd, path) == 0 ? INT_MAX : -1; }) < 0 ? -1
                                                                                                                    : 0;
}

int fsync(int fd)
{
    static const auto call = real<fd_fn>("fsync");
    return synced_call(fd, call);
}

int fdatasync(int fd)
{
    static const auto call = real<fd_fn>("fdatasync");
    return synced_call(fd, call);
}

int syncfs(int fd)
{
    static const auto call = real<fd_fn>("syncfs");
    const int rc = call(fd);
    if (rc == 0 && journaling()) {
        sync();
    }
    return rc;
}

void sync()
{
    static const auto call = real<sync_fn>("sync");
    if (!journaling()) {
        call();
        return;
    }
    State& s = state();
    std::lock_guard lock(s.mutex);
    Inside inside;
    const uint64_t change = s.change;
    std::map<uint64_t, std::vector<uint8_t>> held;
    for (auto& [id, f] : s.files) {
        if (f.fd >= 0) {
            read_fd(f.fd, held[id]);
        }
    }
    call();
    ++s.sync;
    for (auto& [id, bytes] : held) {
        File& f = s.files[id];
        Out out;
        out.u64(s.sync);
        out.u64(id);
        out.u64(bytes.size());
        pages(out, f.synced, bytes);
        f.synced = std::move(bytes);
        emit(kSynced, out);
    }
    Out out;
    out.u64(s.sync);
    out.u64(change);
    emit(kAllSynced, out);
    after_sync();
}

} // extern "C"
