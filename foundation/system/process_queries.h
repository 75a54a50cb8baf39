// Queries about running processes: the parent of this process, the executable of a process id
// and the children of a process, read from /proc. A process that cannot be read (gone, or
// another user's) gives the empty result.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/mfc/cstring.h"

// The id of the process this one was started from; -1 on failure.
int32_t GetParentProcessId();
// True while the process this one was started from still runs. When it ends, this process is
// handed to another parent; that counts as not alive.
bool IsParentProcessAlive();
// The executable's file name (last element of its path); empty on failure.
CString GetProcessModuleName(uint32_t process_id);
// The executable's full path; empty on failure.
CString GetProcessImagePath(uint32_t process_id);
// The ids of the processes whose parent is the given one, in ascending order.
std::vector<uint32_t> GetChildProcessIds(uint32_t process_id);
