/*
 * Converts between CString bytes and standard strings, with UTF-16 as the step between two narrow
 * encodings. The UTF-8 pair works on counted lengths in the ANSI code page and measures before it
 * converts. The wide pair works on zero-terminated text in a chosen code page, converts at once
 * into a generous buffer and measures only if that was too small. Its failures leave as MFC
 * exception pointers. The last two functions copy bytes without conversion.
 */
#include "foundation/text/mbcs.h"

#include "foundation/base/format.h"
#include "foundation/base/unicode.h"
#include "platform/win32/codepage.h"

#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// 0 is also the value of CP_ACP, so it is replaced here to reach the thread's page; the UTF-8 pair
// uses CP_ACP, which can be a different page.
UINT code_page_or_thread_acp(int32_t code_page)
{
    return code_page == 0 ? CP_THREAD_ACP : static_cast<UINT>(code_page);
}

[[noreturn]] void throw_last_error()
{
    AfxThrowOleException(HRESULT_FROM_WIN32(GetLastError()));
}

} // namespace

std::string mbcs_to_utf8(const CString& text)
{
    const int length = text.GetLength();
    // The explicit length keeps a terminator out of the count, and the guard keeps length 0 away
    // from the system call, which rejects it.
    const int n = length > 0 ? MultiByteToWideChar(CP_ACP, 0, text.GetString(), length, nullptr, 0) : 0;
    if (n <= 0) {
        return {};
    }
    std::u16string wide(static_cast<size_t>(n), u'\0');
    const int written = MultiByteToWideChar(CP_ACP, 0, text.GetString(), length, wide.data(), n);
    wide.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return utf16_to_utf8(wide);
}

CString utf8_to_mbcs(const std::string& text)
{
    const std::u16string wide = utf8_to_utf16(text);
    if (wide.empty() || wide.size() > static_cast<size_t>(INT_MAX)) {
        return CString();
    }
    const int length = static_cast<int>(wide.size());
    const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) {
        return CString();
    }
    CString out;
    char* buffer = nullptr;
    // Both ways of failing, the standard exception and MFC's pointer, which the handler must
    // Delete, end in the same runtime_error below.
    try {
        buffer = out.GetBuffer(n);
    } catch (const std::bad_alloc&) {
        buffer = nullptr;
    } catch (CMemoryException* e) {
        e->Delete();
        buffer = nullptr;
    }
    if (buffer == nullptr) {
        throw std::runtime_error("Could not reserve memory for UTF-8 to MCBS conversion.");
    }
    const int written = WideCharToMultiByte(CP_ACP, 0, wide.data(), length, buffer, n, nullptr, nullptr);
    // The counted conversion writes no terminator, and ReleaseBuffer without an argument finds the
    // length by looking for one.
    buffer[written > 0 ? written : 0] = '\0';
    out.ReleaseBuffer();
    return out;
}

std::u16string mbcs_to_wide(const CString& text, int32_t code_page)
{
    const UINT cp = code_page_or_thread_acp(code_page);
    const char* source = text.GetString();
    try {
        // One unit per byte plus the terminator covers every code page of the platform; should
        // it not, the exact length is asked for and the conversion repeated.
        std::u16string out(std::strlen(source) + 1, u'\0');
        int n = MultiByteToWideChar(cp, 0, source, -1, out.data(), static_cast<int>(out.size()));
        if (n == 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
            n = MultiByteToWideChar(cp, 0, source, -1, nullptr, 0);
            if (n > 0) {
                out.assign(static_cast<size_t>(n), u'\0');
                n = MultiByteToWideChar(cp, 0, source, -1, out.data(), n);
            }
        }
        // Even an empty text converts to one unit, its terminator, so 0 here is a failure and not
        // an empty result.
        if (n <= 0) {
            throw_last_error();
        }
        out.resize(static_cast<size_t>(n - 1)); // the terminator was converted and counted
        return out;
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
}

CString wide_to_mbcs(const std::u16string& text, int32_t code_page)
{
    const UINT cp = code_page_or_thread_acp(code_page);
    const char16_t* source = text.c_str();
    try {
        const size_t units = std::char_traits<char16_t>::length(source);
        // The limit keeps units * 3 + 1 within an int: the largest count let through, 715827881,
        // needs 2147483644 bytes. SetLastError supplies the code that throw_last_error reports,
        // since no system call has failed at this point.
        if (units >= static_cast<size_t>(INT_MAX) / 3) {
            SetLastError(ERROR_INVALID_PARAMETER);
            throw_last_error();
        }
        // Three bytes per unit and the terminator hold any UTF-8 result; the single-byte pages
        // need one. The retry covers anything else.
        std::string out(units * 3 + 1, '\0');
        int n = WideCharToMultiByte(cp, 0, source, -1, out.data(), static_cast<int>(out.size()), nullptr, nullptr);
        if (n == 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
            n = WideCharToMultiByte(cp, 0, source, -1, nullptr, 0, nullptr, nullptr);
            if (n > 0) {
                out.assign(static_cast<size_t>(n), '\0');
                n = WideCharToMultiByte(cp, 0, source, -1, out.data(), n, nullptr, nullptr);
            }
        }
        if (n <= 0) {
            throw_last_error();
        }
        return CString(std::string_view(out.data(), static_cast<size_t>(n - 1)));
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
}

CString to_cstring(const std::string& text)
{
    return CString(text.c_str());
}

std::string to_std_string(const CString& text)
{
    return std::string(text.view());
}
