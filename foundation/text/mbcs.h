// The bridge between the classic code's CString texts (bytes in the active ANSI code page, or a
// named Windows code page) and the standard strings of the newer code (UTF-8 narrow, UTF-16
// wide). Characters a code page cannot hold become the platform's default character ('?');
// nothing reports them.
#pragma once

#include "platform/mfc/cstring.h"
#include "platform/mfc/exceptions.h"
#include "platform/win32/win32_types.h"

#include <cstdint>
#include <string>

using HRESULT = LONG;

// The Win32 error code as an HRESULT of the Win32 facility (0 stays 0).
constexpr HRESULT HRESULT_FROM_WIN32(DWORD error)
{
    return error == 0 ? 0 : static_cast<HRESULT>((error & 0x0000FFFFu) | 0x80070000u);
}


// The whole CString (its stored length, zero bytes included) from the ANSI code page to UTF-8.
// A text the code page cannot convert at all gives "".
std::string mbcs_to_utf8(const CString& text);
// UTF-8 to the ANSI code page. Invalid UTF-8 throws Vexlo::utf_encoding_error or
// Vexlo::unicode_plane_error; U+0000 is dropped on the way, so the result has no zero bytes.
// Throws std::runtime_error("Could not reserve memory for UTF-8 to MCBS conversion.") when the
// result's buffer cannot be had.
CString utf8_to_mbcs(const std::string& text);

// The text up to its first zero, from / to the given code page (0: the thread's ANSI code page).
// Memory exhaustion throws CMemoryException*; a code page the platform cannot convert (or another
// failure of the system call) throws COleException* with HRESULT_FROM_WIN32 of the last error.
std::u16string mbcs_to_wide(const CString& text, int32_t code_page);
CString wide_to_mbcs(const std::u16string& text, int32_t code_page);

// Bytes copied unchanged: up to the first zero byte into the CString; all stored bytes out of it.
CString to_cstring(const std::string& text);
std::string to_std_string(const CString& text);
