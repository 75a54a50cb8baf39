// Code-page conversions between narrow text and UTF-16 with the Win32 calling conventions.
//
// The active ANSI code page (CP_ACP, CP_THREAD_ACP) is UTF-8 (65001) unless the environment
// variable VEXLO_ANSI_CODEPAGE names another supported code page (for example 1252 to read
// files written on Windows); an unsupported or malformed value leaves it at UTF-8. The OEM code
// page follows the ANSI one. Supported: 65001 and the single-byte pages 1250, 1251, 1252, 437
// and 850 (bytes a page leaves undefined map to the C1 control of the same value and back).
//
// Both calls return the number of units written, or with a zero output size the number needed;
// a length of -1 converts through the terminating zero, which is then counted. On failure they
// return 0 and set the last error: ERROR_INVALID_PARAMETER (bad arguments, unknown code page),
// ERROR_INVALID_FLAGS, ERROR_INSUFFICIENT_BUFFER, ERROR_NO_UNICODE_TRANSLATION (invalid input
// with MB_ERR_INVALID_CHARS / WC_ERR_INVALID_CHARS).
// Invalid UTF-8 becomes U+FFFD per maximal invalid sequence; an unpaired surrogate becomes
// U+FFFD in UTF-8 output. A character a single-byte page cannot hold becomes the default
// character ('?' unless one is given; no best-fit look-alikes), one per UTF-16 unit.
#pragma once

#include "platform/win32/last_error.h"
#include "platform/win32/win32_types.h"

using LPBOOL = BOOL*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPCCH = const char*;
using LPCWCH = const WCHAR*;

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_UTF8 = 65001;

constexpr DWORD MB_PRECOMPOSED = 0x00000001;
constexpr DWORD MB_COMPOSITE = 0x00000002;
constexpr DWORD MB_USEGLYPHCHARS = 0x00000004;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;

constexpr DWORD WC_DISCARDNS = 0x00000010;
constexpr DWORD WC_SEPCHARS = 0x00000020;
constexpr DWORD WC_DEFAULTCHAR = 0x00000040;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;
constexpr DWORD WC_COMPOSITECHECK = 0x00000200;
constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x00000400;

// The active ANSI code page (see above), read from the environment on every call.
UINT GetACP();
UINT GetOEMCP();
// True for the code pages this layer converts (CP_ACP and friends included).
BOOL IsValidCodePage(UINT code_page);

int MultiByteToWideChar(UINT code_page, DWORD flags, LPCCH multi_byte, int multi_byte_length,
                        LPWSTR wide, int wide_length);
int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWCH wide, int wide_length, LPSTR multi_byte,
                        int multi_byte_length, LPCCH default_char, LPBOOL used_default_char);
