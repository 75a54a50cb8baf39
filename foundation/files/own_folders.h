// The folders a program writes into below a folder others may write to (a project folder shared
// with other users): each must be a real folder of this user, never a symbolic link that another
// user planted to lead the program's files into a folder of theirs.
#pragma once

#include <functional>
#include <string>

// Makes the missing folders of `path` below `root` and checks every folder below `root`, new or
// old, one step at a time without following a link (openat with O_NOFOLLOW | O_DIRECTORY from the
// folder above): each must be a folder, not a symbolic link nor anything else, and belong to this
// user. `root` itself is the caller's choice (it may lie behind links of its own) and is made
// when missing, as create_folders does. New folders get `mode` less the umask's bits, and each is
// on the disk (its folder synced) before anything is made in it.
// `path` must be `root` or lie below it (compared lexically, "." and ".." resolved first);
// '/' and '\\' both separate. True when every folder is in place; otherwise false, nothing past
// the refused folder is made, and `why` names the folder, what is wrong with it and, for a link
// or a folder of another user, that it is refused.
bool make_own_folders(const std::string& root, const std::string& path, std::string& why, unsigned mode = 0755);

// A folder of `make_own_folders`, held open from the moment it was checked: every file of it is
// opened relative to the held descriptor (openat, or `reach` for code that opens by path), so
// that a folder swapped for a link after the check leads nothing anywhere; the files land in the
// folder that was checked, wherever it has been moved. Move-only; the descriptor is closed with
// the object.
class own_folder {
public:
    own_folder() = default;
    ~own_folder();
    own_folder(own_folder&& other) noexcept;
    own_folder& operator=(own_folder&& other) noexcept;
    own_folder(const own_folder&) = delete;
    own_folder& operator=(const own_folder&) = delete;

    // As make_own_folders, and holds the folder `path` open (the descriptor of the last step,
    // reached from `root` through descriptors only). False, with `why`, as make_own_folders;
    // the object then holds nothing.
    // `make` false: nothing is made; a missing folder is refused as one that cannot be opened.
    bool open(const std::string& root, const std::string& path, std::string& why, unsigned mode = 0755,
              bool make = true);
    void close();
    bool is_open() const { return fd_ >= 0; }
    // The held descriptor (O_DIRECTORY), or -1.
    int fd() const { return fd_; }
    // The folder as it was named (normalised; for messages only, never to open by).
    const std::string& path() const { return path_; }
    // `name` (one file name, no separator) as it is named in messages: path() + '/' + name.
    std::string named(const std::string& name) const;
    // A path to `name` inside the held folder through the descriptor ("/proc/self/fd/N/name"),
    // for code that opens by path (SQLite, the format libraries). Valid while this object holds
    // the folder; the last step is still the caller's to refuse as a link (O_NOFOLLOW).
    std::string reach(const std::string& name) const;

private:
    int fd_ = -1;
    std::string path_;
};

// Puts the names made, renamed and removed in the folder open as `fd` on the disk (fsync of the
// folder): a name a power loss may otherwise take (a file made or moved there, a folder made
// there) stays once it returned true. True also where the file system keeps no folder to sync
// (EINVAL, EROFS); false with errno set when the system refuses.
bool sync_folder(int fd);

// Called by own_folder::open once the folder is held, with its path; tests swap the folder for
// a link here to show that what was checked is what is written. Empty in the program.
void set_own_folder_held_hook(std::function<void(const std::string& path)> hook);

// The folder this process holds for its lifetime (the project folder a driver locked), as the
// descriptor `fd` of the folder that `path` named when it was taken: from then on, a root of
// make_own_folders or own_folder::open that names it (as `path` does, or as `path` resolved when
// it was set) or lies below it is reached from this descriptor instead of by its path, so that
// the files follow the held folder wherever it is moved, and a folder or a link that another
// puts at its name leads nothing into it. A folder below it that the root names is then reached
// through the held folder along the root's path, links included (the caller's choice, as it is
// for the root). `fd` stays the caller's and must stay open while it is set; an empty `path` (or
// fd < 0) sets none. Process-wide; safe to call while other threads open folders.
void set_held_root_folder(const std::string& path, int fd);

// Whether the held root's path still names the held folder (true when none is held). False
// when the path leads to another folder or to nothing: `now` then receives the held folder's
// present path as the system names it ("" when it was removed).
bool held_root_named_by_its_path(std::string& now);
