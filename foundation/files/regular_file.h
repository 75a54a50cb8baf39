// Opening a file in a folder that others may write to (a project folder shared with other
// users): whatever was planted in the file's place, the open never follows a symbolic link, never
// waits (a FIFO with no one at its other end, a device) and hands back only a regular file, so
// that no read or write of the caller can block for good on it or land somewhere else.
#pragma once

#include <string>

#include <sys/types.h>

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

// What keeps `name` (in `folder`, as open_regular_file) from being opened, `error` being the
// errno of the refusal; the kind of a file that is there is looked up without following a link.
// The text follows the file's quoted name: "is a symbolic link, which is not followed",
// "is a FIFO, not a regular file", "could not be opened (Permission denied)".
std::string regular_file_refusal(int folder, const char* name, int error);

// Opens `name` (in `folder`, as open_regular_file) to read an input the user names, following
// symbolic links as any program reading a user's file does, and still never waiting: the file the
// name leads to is looked up first and a FIFO, device, socket or folder there is refused before
// it is opened at all; then it is opened with O_NONBLOCK and its descriptor checked to be that
// same regular file (a file put in its place meanwhile is refused). O_NONBLOCK is cleared on the
// descriptor handed back. The descriptor, or -1 with errno set: EISDIR for a folder, ENODEV for
// anything else that is not a regular file, else the system's error (ELOOP for a loop of links,
// ENOENT for a link to nothing); `why`, when given, then receives the cause as it follows the
// file's quoted name in a message: "is a FIFO, not a regular file", "could not be opened (No such
// file or directory)". Never use it for a file that is written: writes follow no link
// (open_regular_file).
int open_regular_file_to_read(int folder, const char* name, std::string* why = nullptr);
