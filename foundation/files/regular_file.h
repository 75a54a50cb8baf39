// Opening a file in a folder that others may write to (a project folder shared with other
// users): whatever was planted in the file's place, the open never follows a symbolic link, never
// waits (a FIFO with no one at its other end, a device) and hands back only a regular file, so
// that no read or write of the caller can block for good on it or land somewhere else.
#pragma once

#include <string>

#include <sys/types.h>

class CFile;
class CFileException;

// Opens `name` relative to the folder descriptor `folder` (AT_FDCWD: a full path, or relative
// to the current folder) with `flags` (the access mode and any of O_CREAT, O_EXCL, O_TRUNC,
// O_APPEND), always with O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC; `mode` is given to a file it
// creates (less the umask). The file must be a regular file (checked on the descriptor, fstat):
// anything else is closed again before a byte was read or written. O_NONBLOCK is cleared on the
// descriptor handed back, so that its reads and writes behave as on any regular file.
// The descriptor, or -1 with errno set: ELOOP for a symbolic link in the file's place, EISDIR for
// a folder, ENODEV for a FIFO, a device or a socket (also where the open itself refuses one with
// ENXIO), else the system's error of the open; `why`, when given, then receives the cause as it
// follows the file's quoted name in a message (regular_file_refusal).
int open_regular_file(int folder, const char* name, int flags, mode_t mode = 0666, std::string* why = nullptr);

// As open_regular_file, except that a symbolic link in the file's place is followed: for a file
// that a user names to be read (a data file a configuration lists, a file given on a command
// line), where a link is the user's own. It still never waits, and hands back a regular file
// only (ENODEV, EISDIR as above for what the link leads to): what the name leads to is looked at
// before it is opened, so that a device is never opened, and the descriptor is checked to be that
// same file. Never for a file that is written in a folder others may write: writes there follow no
// link (open_regular_file).
int open_regular_file_following_links(int folder, const char* name, int flags, mode_t mode = 0666,
                                      std::string* why = nullptr);

// What keeps `name` (in `folder`, as open_regular_file) from being opened, `error` being the
// errno of the refusal; the kind of a file that is there is looked up without following a link.
// The text follows the file's quoted name: "is a symbolic link, which is not followed",
// "is a FIFO, not a regular file", "could not be opened (Permission denied)".
std::string regular_file_refusal(int folder, const char* name, int error);

// Opens `file_name` for `file` as CFile::Open does with `open_flags` (the access, modeCreate,
// modeNoTruncate, modeNoFollow and the sharing mode; '\\' separates folders too), through
// open_regular_file (with modeNoFollow: a link in the file's place is refused) or
// open_regular_file_following_links: a FIFO, a device or a folder is refused without a wait. False with the cause in `error` (its errno as open_regular_file sets it) and,
// when given, in `why` (as regular_file_refusal gives it).
bool open_regular_cfile(CFile& file, const char* file_name, unsigned open_flags, CFileException* error = nullptr,
                        std::string* why = nullptr);

// Reads what is left of the open file `fd` into `bytes` (replacing what it held), going on after
// a signal. True at the file's end; false with errno set when a read fails (`bytes` then holds
// what was read before). The descriptor stays open.
bool read_to_end(int fd, std::string& bytes);
