// Reading values of initialisation files ("name=value" lines under "[section]" headers), as the
// Windows profile call does: section and key names compare without regard to case, blanks around
// names and values are dropped, a value in matching double quotes loses them, lines starting with
// ';' are comments. The first section and the first key of a name win.
#pragma once

#include "platform/win32/win32_types.h"

// Copies the value of `key` in `section` of the file at `path` (or `default_value` when the file,
// section or key is missing; an empty text for a null default) into `buffer` of `size` chars,
// cut to size - 1 chars and always terminated. Returns the number of chars copied without the
// terminator. A null section or key, and the listing forms of the Windows call, are not
// supported: they copy the default.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer, DWORD size,
                               LPCSTR path);
