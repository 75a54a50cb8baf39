// The calling thread's last error code, as the Win32 calls of this layer report it.
#pragma once

#include "platform/win32/win32_types.h"

DWORD GetLastError();
void SetLastError(DWORD error);
