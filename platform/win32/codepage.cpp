/*
 * Converts between narrow text and UTF-16 by building the whole result in a string and copying it
 * to the caller's buffer only once it is known to fit, so a size query and a real conversion take
 * the same path. Both conversions check the arguments first, then resolve the code page, then
 * check the flags, and that order decides which error is reported. UTF-8 goes through the decoder
 * and encoder here, the other pages through a 128-entry table for bytes 0x80 to 0xFF. The active
 * page is looked up in the environment whenever an alias is resolved.
 */
#include "platform/win32/codepage.h"

#include "platform/win32/codepage_tables.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The null result doubles as the test for an unsupported page, so a case added here is accepted by
// GetACP and by both conversions at once.
const char16_t* single_byte_table(UINT code_page)
{
    switch (code_page) {
    case 1252: return vexlo_win32::upper_half_1252;
    case 1250: return vexlo_win32::upper_half_1250;
    case 1251: return vexlo_win32::upper_half_1251;
    case 437: return vexlo_win32::upper_half_437;
    case 850: return vexlo_win32::upper_half_850;
    default: return nullptr;
    }
}

bool supported(UINT code_page) { return code_page == CP_UTF8 || single_byte_table(code_page) != nullptr; }

// CP_ACP and friends to the code page they stand for; other values unchanged.
UINT resolve(UINT code_page)
{
    // One pass is enough: GetACP returns only pages that have a converter, and an alias has none,
    // so the result is never another alias.
    switch (code_page) {
    case CP_ACP:
    case CP_THREAD_ACP: return GetACP();
    case CP_OEMCP: return GetOEMCP();
    default: return code_page;
    }
}

// An empty input is rejected and any other input yields at least one unit, so 0 from a conversion
// always means failure. Success leaves the last error as it was.
int fail(DWORD error)
{
    SetLastError(error);
    return 0;
}

// Decodes UTF-8. Each maximal invalid sequence (a lead byte with the continuation bytes that
// were still valid for it) becomes one U+FFFD, or stops the conversion when strict.
bool decode_utf8(const unsigned char* s, size_t n, bool strict, std::u16string& out)
{
    size_t i = 0;
    while (i < n) {
        const unsigned b0 = s[i];
        if (b0 < 0x80) {
            out += static_cast<char16_t>(b0);
            ++i;
            continue;
        }
        // A byte that cannot start a sequence (0x80 to 0xC1, 0xF5 to 0xFF) leaves need at 0 and is
        // treated as an invalid sequence of one byte.
        size_t need = 0;
        // These bounds apply to the first continuation byte only. For E0 80 AF the 0x80 is below
        // 0xA0, so E0 is invalid alone, and the two stray bytes follow as errors of their own:
        // three U+FFFD.
        unsigned lo = 0x80, hi = 0xBF;
        char32_t cp = 0;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1;
            cp = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2;
            cp = b0 & 0x0F;
            if (b0 == 0xE0) {
                lo = 0xA0; // shorter forms are overlong
            } else if (b0 == 0xED) {
                hi = 0x9F; // surrogates
            }
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3;
            cp = b0 & 0x07;
            if (b0 == 0xF0) {
                // F0 90 80 80 is U+10000, the lowest value that needs four bytes.
                lo = 0x90;
            } else if (b0 == 0xF4) {
                hi = 0x8F; // above U+10FFFF
            }
        }
        // Counts the lead byte and the continuation bytes accepted so far. A rejected byte is not
        // counted, so it is read again as a possible start: E2 28 A1 gives U+FFFD, '(' and U+FFFD.
        size_t used = 1;
        bool ok = need > 0;
        for (size_t k = 0; ok && k < need; ++k) {
            // Input that ends inside a sequence makes one error of the bytes present: a final E2
            // 82 is a single U+FFFD.
            if (i + used >= n) {
                ok = false;
                break;
            }
            const unsigned b = s[i + used];
            const unsigned first_lo = k == 0 ? lo : 0x80;
            const unsigned first_hi = k == 0 ? hi : 0xBF;
            if (b < first_lo || b > first_hi) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (b & 0x3F);
            ++used;
        }
        if (!ok) {
            if (strict) {
                return false;
            }
            out += u'\uFFFD';
            i += used;
            continue;
        }
        if (cp >= 0x10000) {
            // For U+1F600 the remainder is 0xF600: the upper ten bits give 0xD83D and the lower
            // ten 0xDE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += used;
    }
    return true;
}

// Expects a code point that is not a surrogate, which encode_utf8 ensures. U+20AC takes the
// three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool encode_utf8(const char16_t* s, size_t n, bool strict, std::string& out)
{
    for (size_t i = 0; i < n; ++i) {
        const char16_t u = s[i];
        // The bounds test comes before the look at the next unit, so a high surrogate at the very
        // end counts as unpaired.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            append_utf8(out, 0x10000 + ((static_cast<char32_t>(u - 0xD800) << 10) | (s[i + 1] - 0xDC00)));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            if (strict) {
                return false;
            }
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, u);
        }
    }
    return true;
}

} // namespace

UINT GetACP()
{
    const char* value = std::getenv("VEXLO_ANSI_CODEPAGE");
    if (!value || !*value) {
        return CP_UTF8;
    }
    char* end = nullptr;
    const unsigned long number = std::strtoul(value, &end, 10);
    // The range is tested before the cast, as 4294968548 would otherwise shrink to 1252 in 32
    // bits. The end test turns away values such as "12x".
    if (*end != '\0' || number > 0xFFFFu || !supported(static_cast<UINT>(number))) {
        return CP_UTF8;
    }
    return static_cast<UINT>(number);
}

UINT GetOEMCP() { return GetACP(); }

BOOL IsValidCodePage(UINT code_page) { return supported(resolve(code_page)) ? TRUE : FALSE; }

int MultiByteToWideChar(UINT code_page, DWORD flags, LPCCH multi_byte, int multi_byte_length,
                        LPWSTR wide, int wide_length)
{
    if (!multi_byte || multi_byte_length == 0 || multi_byte_length < -1 || wide_length < 0
        || (wide_length > 0 && !wide)
        || (wide_length > 0 && static_cast<const void*>(wide) == static_cast<const void*>(multi_byte))) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    // Resolving before the flag check matters: CP_ACP that stands for UTF-8 must follow the
    // stricter UTF-8 flag rules.
    code_page = resolve(code_page);
    if (!supported(code_page)) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    const DWORD known = MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
    if ((flags & ~known) != 0 || (code_page == CP_UTF8 && (flags & ~MB_ERR_INVALID_CHARS) != 0)) {
        return fail(ERROR_INVALID_FLAGS);
    }
    // An explicit length adds no terminator, so the output is terminated only if the input range
    // includes the zero.
    const size_t n = multi_byte_length == -1 ? std::strlen(multi_byte) + 1 : static_cast<size_t>(multi_byte_length);
    const unsigned char* in = reinterpret_cast<const unsigned char*>(multi_byte);

    std::u16string out;
    if (code_page == CP_UTF8) {
        if (!decode_utf8(in, n, (flags & MB_ERR_INVALID_CHARS) != 0, out)) {
            return fail(ERROR_NO_UNICODE_TRANSLATION);
        }
    } else {
        const char16_t* table = single_byte_table(code_page);
        out.resize(n);
        for (size_t i = 0; i < n; ++i) {
            out[i] = in[i] < 0x80 ? in[i] : table[in[i] - 0x80];
        }
    }
    // The count is returned as an int, so a larger one could not be represented.
    if (out.size() > 0x7FFFFFFFu) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    // The query comes after the conversion, so it also reports invalid input in strict mode.
    if (wide_length == 0) {
        return static_cast<int>(out.size());
    }
    // A short buffer gets nothing at all, not a truncated text.
    if (out.size() > static_cast<size_t>(wide_length)) {
        return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(wide, out.data(), out.size() * sizeof(char16_t));
    return static_cast<int>(out.size());
}

int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWCH wide, int wide_length, LPSTR multi_byte,
                        int multi_byte_length, LPCCH default_char, LPBOOL used_default_char)
{
    if (!wide || wide_length == 0 || wide_length < -1 || multi_byte_length < 0
        || (multi_byte_length > 0 && !multi_byte)
        || (multi_byte_length > 0 && static_cast<const void*>(wide) == static_cast<const void*>(multi_byte))) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    code_page = resolve(code_page);
    if (!supported(code_page)) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    const DWORD known = WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_ERR_INVALID_CHARS | WC_COMPOSITECHECK
                        | WC_NO_BEST_FIT_CHARS;
    if ((flags & ~known) != 0 || (code_page == CP_UTF8 && (flags & ~WC_ERR_INVALID_CHARS) != 0)) {
        return fail(ERROR_INVALID_FLAGS);
    }
    size_t n = 0;
    if (wide_length == -1) {
        while (wide[n] != 0) {
            ++n;
        }
        ++n;
    } else {
        n = static_cast<size_t>(wide_length);
    }

    std::string out;
    if (code_page == CP_UTF8) {
        // UTF-8 has no default character.
        if (default_char || used_default_char) {
            return fail(ERROR_INVALID_PARAMETER);
        }
        if (!encode_utf8(wide, n, (flags & WC_ERR_INVALID_CHARS) != 0, out)) {
            return fail(ERROR_NO_UNICODE_TRANSLATION);
        }
    } else {
        const char16_t* table = single_byte_table(code_page);
        // Only the first char of the given text is used.
        const char replacement = default_char ? *default_char : '?';
        bool used = false;
        out.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const char16_t u = wide[i];
            if (u < 0x80) {
                out[i] = static_cast<char>(u);
                continue;
            }
            int byte = -1;
            // Searches the decoding table backwards; the lowest matching byte wins. In 1252 U+20AC
            // is entry 0, hence byte 0x80.
            for (int k = 0; k < 128; ++k) {
                if (table[k] == u) {
                    byte = 0x80 + k;
                    break;
                }
            }
            if (byte < 0) {
                out[i] = replacement;
                used = true;
            } else {
                out[i] = static_cast<char>(byte);
            }
        }
        // Set before the size checks, so a size query or a buffer that is too small reports it
        // too.
        if (used_default_char) {
            *used_default_char = used ? TRUE : FALSE;
        }
    }
    if (out.size() > 0x7FFFFFFFu) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    if (multi_byte_length == 0) {
        return static_cast<int>(out.size());
    }
    if (out.size() > static_cast<size_t>(multi_byte_length)) {
        return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(multi_byte, out.data(), out.size());
    return static_cast<int>(out.size());
}
