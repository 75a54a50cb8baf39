// The engine's project file and lock file.
//
// Project file (little-endian throughout; all sizes in bytes):
//
//   OFFSET SIZE MEANING
//   0      8    magic "VXTMPRJ\0"
//   8      4    format revision (1)
//   12     4    database version (TM_GetDbaseVersion)
//   16     4    application major, 20 4 application minor (TM_SetAppVersion)
//   24     4    layer count, 28 4 attribute definition count
//   32     4    record count (tombstones included), 36 4 point-table size
//   40     4    image count, 44 4 unit code
//   48     4    body size (bytes after the header, CRC excluded)
//   52     4    CRC-32 (IEEE) of the body
//   56     8    reserved, zero
//   64     ...  body, then nothing
//
// The body is a byte encoding of fixed-width fields in this order: unit settings, link settings,
// contour settings, project state (current layer, isolation, user settings), layers, attribute
// definitions, the point table, records (a 48-byte record header, then the name and the payload of
// its type, then its attribute values) and images. Texts are a 32-bit length and the bytes (no
// terminator), each length checked against its limit and the bytes left. A reader refuses
// anything that does not match exactly: wrong magic or revision, a body size other than the bytes
// present, a CRC mismatch, counts beyond the bytes left, layer, definition or field indices out of
// range, a POINT whose point number does not point back to it.
//
// Lock file: see tm_engine.h (TM_ReadProject / TM_WriteProject).
#pragma once

#include "cad/engine/engine_model.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vexlo::TmEngine {

// Encodes a project (header and body) as the file holds it.
std::vector<uint8_t> encode_project(const Project& project);
// Decodes file bytes; kTmOk with the project, kTmFormatError otherwise (nothing is returned).
int32_t decode_project(const uint8_t* data, size_t size, std::unique_ptr<Project>& project);

// Reads the file under a shared lock; lock_status receives the lock status (tm_engine.h).
int32_t read_project_file(const std::string& path, std::unique_ptr<Project>& project, int32_t& lock_status);
// Writes the file atomically under an exclusive lock. `system_error` receives the system's error
// number of the step that failed (the lock file or the temporary file that could not be made, a
// write, the flush to the device, the close or the rename: ENOSPC for a full disk), 0 when the
// write succeeded or failed for another reason (a lock held by another process).
int32_t write_project_file(const Project& project, const std::string& path, int32_t& lock_status, int& system_error);
// Why a file could not be written, from the system's error number: a full disk (ENOSPC, or
// EDQUOT for a user's quota) is named as one, any other error by the system's text.
std::string write_error_text(int error);
// Fills the twelve header values of TM_ReadProjectHeader.
int32_t read_project_header(const std::string& path, int32_t values[12]);
// The lock file's path: the extension (from the last '.' after the last '/') replaced by ".plk",
// or ".plk" appended.
std::string lock_file_path(const std::string& project_path);

// Whether the lock file open at `lock_fd` (its text `text`) is a write lock that its writer left
// when it ended (a save killed before it removed its lock file) and that this process may take
// over: a regular file of this user whose holder line names this host and that no process holds
// locked any longer (the system drops a writer's flock when it ends, so a reused process id never
// keeps it). True with the exclusive flock on `lock_fd` taken. Another user's lock file, another
// host's (its flock tells nothing across hosts) and a lock a live process holds are never taken.
bool take_left_write_lock(int lock_fd, const std::string& text);

// What a save of a project file killed before its rename left beside it: the temporary file
// "<project>.tmp<pid>[.<n>]". A whole one (it decodes as a project) is the only copy of what that
// save wrote and is kept as "<project without extension> (interrupted <local time>)<extension>"
// (kept_as); one cut short holds nothing any reader can open and is removed (kept_as empty).
struct LeftTemporary {
    std::string path;
    std::string kept_as;
};
// Under the project's write lock (a lock left by an ended writer of this host and user taken
// over, as a write takes it): clears every temporary file of this user that an ended save of
// `project_path` left, and removes the lock again. kTmLocked (lock_status as for a write) when
// another process, host or user holds the lock: nothing is touched; kTmFileError when the lock
// cannot be made or a temporary file can neither be kept nor removed (`failure` names it);
// kTmOk otherwise. `cleared` lists what was done, also on failure.
int32_t clear_left_temporaries(const std::string& project_path, std::vector<LeftTemporary>& cleared,
                               int32_t& lock_status, std::string& failure);

} // namespace Vexlo::TmEngine
