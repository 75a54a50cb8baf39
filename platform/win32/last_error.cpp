/*
 * Keeps one error code per thread, so threads cannot overwrite each other's.
 */
#include "platform/win32/last_error.h"

namespace {
thread_local DWORD last_error = ERROR_SUCCESS;
}

DWORD GetLastError() { return last_error; }
void SetLastError(DWORD error) { last_error = error; }
