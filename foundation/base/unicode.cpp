/*
 * Converts text by splitting each job into a walk that checks the input and a writer that appends
 * the output. The UTF-8 and UTF-16 walks hand one code point value at a time to a sink given by
 * the caller, and throw at the first bad position; the output is a local string, so it is lost
 * with the exception. Encoding to a single-byte set goes through strict UTF-16 first. The ANSI
 * functions leave the mapping to the platform and report failure as an empty string. The only
 * shared data is a constant table.
 */
#include "foundation/base/unicode.h"

#include "platform/win32/codepage.h"

#include <array>
#include <climits>
#include <cstdint>

namespace {

// True for 80..BF, the bytes whose top two bits are 10.
bool is_continuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

bool is_high_surrogate(uint32_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}

bool is_low_surrogate(uint32_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Needs v in 0x10000..0x10FFFF, which the callers ensure; a smaller value would wrap in the
// subtraction. For 0x1F600 the offset is 0xF600, whose upper bits 0x3D give D83D and whose low ten
// bits 0x200 give DE00.
void append_pair(std::u16string& out, uint32_t v)
{
    const uint32_t offset = v - 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
}

// The one UTF-8 walk behind both decoders. The bytes of a sequence are checked before the lead
// byte's class decides its length, so a long lead followed by too few continuation bytes is an
// encoding error whatever the lead. `Sink` receives each decoded value; `strict` selects the
// UTF-16 rules (surrogates, values above 0x10FFFF and the five- and six-byte forms refused) over
// the wider UTF-32 ones.
template <typename Sink>
void decode_utf8(const std::string& text, bool strict, Sink&& sink)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    // Continuation byte k (1-based) of the sequence starting at i, or an encoding error.
    auto cont = [&](size_t k) -> uint32_t {
        // The length test comes first so that no byte past the end is read. It counts from i, so i
        // may move only once the whole sequence has been taken.
        if (i + k >= n || !is_continuation(s[i + k])) {
            throw Vexlo::utf_encoding_error();
        }
        return s[i + k] & 0x3Fu;
    };
    while (i < n) {
        const uint32_t b0 = s[i];
        if (b0 < 0x80) {
            if (b0 != 0) {
                sink(b0);
            }
            ++i;
            continue;
        }
        if (b0 <= 0xC1) {
            // A continuation byte as lead, or the overlong two-byte leads C0 and C1.
            throw Vexlo::utf_encoding_error();
        }
        const uint32_t b1 = cont(1);
        // No overlong check is needed here, as C2 80 already gives 0x80. C3 A9 gives 3 shifted by
        // six, plus 0x29, which is 0xE9.
        if ((b0 & 0xE0) == 0xC0) {
            sink(((b0 & 0x1F) << 6) | b1);
            i += 2;
            continue;
        }
        const uint32_t b2 = cont(2);
        if ((b0 & 0xF0) == 0xE0) {
            const uint32_t v = ((b0 & 0x0F) << 12) | (b1 << 6) | b2;
            // E0 80 AF works out to 0x2F, which fits one byte and is refused in both modes. ED A0
            // 80 is 0xD800 and is refused only in strict mode.
            if (v < 0x800 || (strict && v >= 0xD800 && v <= 0xDFFF)) {
                throw Vexlo::utf_encoding_error();
            }
            sink(v);
            i += 3;
            continue;
        }
        const uint32_t b3 = cont(3);
        if ((b0 & 0xF8) == 0xF0) {
            const uint32_t v = ((b0 & 0x07) << 18) | (b1 << 12) | (b2 << 6) | b3;
            // The lower limit applies in both modes, the upper one only in strict mode: F0 8F BF
            // BF is 0xFFFF and an encoding error, F4 90 80 80 is 0x110000 and a plane error.
            if (v < 0x10000) {
                throw Vexlo::utf_encoding_error();
            }
            if (strict && v > 0x10FFFF) {
                throw Vexlo::unicode_plane_error();
            }
            sink(v);
            i += 4;
            continue;
        }
        // Only leads F8..FF get this far. FE and FF also pass through the continuation checks, and
        // end in the same encoding error either way.
        const uint32_t b4 = cont(4);
        if (b0 <= 0xFB) {
            // Strict mode refuses the form before computing its value, so an overlong five-byte
            // sequence gives a plane error there and an encoding error in wide mode.
            if (strict) {
                throw Vexlo::unicode_plane_error();
            }
            const uint32_t v = ((b0 & 0x03) << 24) | (b1 << 18) | (b2 << 12) | (b3 << 6) | b4;
            if (v < 0x200000) {
                throw Vexlo::utf_encoding_error();
            }
            sink(v);
            i += 5;
            continue;
        }
        const uint32_t b5 = cont(5);
        if (b0 <= 0xFD) {
            if (strict) {
                throw Vexlo::unicode_plane_error();
            }
            // One bit from the lead and thirty from the continuation bytes make 31 bits, so the
            // largest result is 0x7FFFFFFF.
            const uint32_t v = ((b0 & 0x01) << 30) | (b1 << 24) | (b2 << 18) | (b3 << 12) | (b4 << 6) | b5;
            if (v < 0x4000000) {
                throw Vexlo::utf_encoding_error();
            }
            sink(v);
            i += 6;
            continue;
        }
        // FE and FF never start a sequence.
        throw Vexlo::utf_encoding_error();
    }
}

// Walks UTF-16 units; `Sink` receives each scalar value (pairs joined, zero included).
template <typename Sink>
void decode_utf16(const std::u16string& text, Sink&& sink)
{
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        const uint32_t u = text[i];
        if (is_high_surrogate(u)) {
            // A high surrogate in last position is caught before the next unit is read.
            if (i + 1 >= n || !is_low_surrogate(text[i + 1])) {
                throw Vexlo::utf_encoding_error();
            }
            // For D83D DE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra increment below
            // steps over the low half, so a low surrogate met by the loop itself has no partner.
            sink(0x10000 + ((u - 0xD800) << 10) + (static_cast<uint32_t>(text[i + 1]) - 0xDC00));
            ++i;
        } else if (is_low_surrogate(u)) {
            throw Vexlo::utf_encoding_error();
        } else {
            sink(u);
        }
    }
}

// Appends v (at most 0x10FFFF; surrogate values allowed) in the UTF-8 bit layout.
void append_utf8(std::string& out, uint32_t v)
{
    // The branches pick the shortest form, so the output has no overlong sequences. 0xE9 takes the
    // second one: 0xC0 | 3 is C3 and 0x80 | 0x29 is A9.
    if (v < 0x80) {
        out.push_back(static_cast<char>(v));
    } else if (v < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (v >> 6)));
        out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
    } else if (v < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (v >> 12)));
        out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (v >> 18)));
        out.push_back(static_cast<char>(0x80 | ((v >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
    }
}

// Windows-1252 bytes 0x80..0x9F; the five unassigned bytes stand for the C1 controls.
constexpr std::array<char16_t, 32> cp1252_high = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

std::u16string utf8_to_utf16(const std::string& text)
{
    std::u16string out;
    // Enough for any input: a sequence gives at most one unit, except the four-byte form, which
    // gives two.
    out.reserve(text.size());
    decode_utf8(text, true, [&](uint32_t v) {
        if (v >= 0x10000) {
            append_pair(out, v);
        } else {
            out.push_back(static_cast<char16_t>(v));
        }
    });
    return out;
}

std::u32string utf8_to_utf32(const std::string& text)
{
    std::u32string out;
    out.reserve(text.size());
    decode_utf8(text, false, [&](uint32_t v) { out.push_back(static_cast<char32_t>(v)); });
    return out;
}

std::string utf16_to_utf8(const std::u16string& text)
{
    std::string out;
    // A starting size, not a limit: one unit can become three bytes, and the string grows as
    // needed.
    out.reserve(text.size() + 3);
    decode_utf16(text, [&](uint32_t v) { append_utf8(out, v); });
    return out;
}

std::u32string utf16_to_utf32(const std::u16string& text)
{
    std::u32string out;
    out.reserve(text.size());
    decode_utf16(text, [&](uint32_t v) { out.push_back(static_cast<char32_t>(v)); });
    return out;
}

std::u16string utf32_to_utf16(const std::u32string& text)
{
    std::u16string out;
    out.reserve(text.size());
    for (const char32_t c : text) {
        const uint32_t v = c;
        // Surrogate values must be refused before the cast below, or they would be written as lone
        // halves that decode_utf16 rejects or joins with a neighbour.
        if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
            throw Vexlo::unicode_plane_error();
        }
        if (v >= 0x10000) {
            append_pair(out, v);
        } else {
            out.push_back(static_cast<char16_t>(v));
        }
    }
    return out;
}

std::string utf32_to_utf8(const std::u32string& text)
{
    std::string out;
    out.reserve(text.size() + 3);
    for (const char32_t c : text) {
        const uint32_t v = c;
        if (v > 0x10FFFF) {
            throw Vexlo::unicode_plane_error();
        }
        append_utf8(out, v);
    }
    return out;
}

bool is_valid_utf8(const std::string& text)
{
    try {
        // Runs the walk in the same strict mode as utf8_to_utf16 with a sink that discards the
        // values, so the two agree without building a string.
        decode_utf8(text, true, [](uint32_t) {});
        return true;
    } catch (const Vexlo::utf_encoding_error&) {
        return false;
    } catch (const Vexlo::unicode_plane_error&) {
        return false;
    }
}

std::string latin1_to_utf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 3);
    for (const char c : text) {
        // The cast to unsigned char matters where char is signed: byte E9 would otherwise widen to
        // 0xFFFFFFE9 instead of 0xE9.
        append_utf8(out, static_cast<unsigned char>(c));
    }
    return out;
}

std::string utf8_to_latin1(const std::string& text)
{
    const std::u16string wide = utf8_to_utf16(text);
    std::string out;
    out.reserve(wide.size());
    for (const char16_t u : wide) {
        // Characters above U+FFFF arrive as surrogate units, which are also above this limit, so
        // they are refused as well.
        if (u >= 0x100) {
            throw Vexlo::utf_encoding_error();
        }
        out.push_back(static_cast<char>(u));
    }
    return out;
}

std::u16string cp1252_to_utf16(const std::string& text)
{
    std::u16string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // The table is indexed from 0x80: byte 0x80 reads entry 0, U+20AC, and byte 0x99 reads
        // entry 25, U+2122.
        out.push_back(b >= 0x80 && b <= 0x9F ? cp1252_high[b - 0x80] : static_cast<char16_t>(b));
    }
    return out;
}

std::string cp1252_to_utf8(const std::string& text)
{
    return utf16_to_utf8(cp1252_to_utf16(text));
}

std::string utf8_to_cp1252(const std::string& text)
{
    const std::u16string wide = utf8_to_utf16(text);
    std::string out;
    out.reserve(wide.size());
    for (const char16_t u : wide) {
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.push_back(static_cast<char>(u));
            continue;
        }
        // The position found gives the byte, so U+20AC at entry 0 becomes 0x80. A unit without an
        // entry adds nothing; that covers U+0080 and both halves of a surrogate pair.
        for (size_t k = 0; k < cp1252_high.size(); ++k) {
            if (cp1252_high[k] == u) {
                out.push_back(static_cast<char>(0x80 + k));
                break;
            }
        }
    }
    return out;
}

std::u16string ansi_to_wide(const std::string& text)
{
    // The platform call takes its length as an int and fails on a length of zero, so both cases
    // are settled before the cast.
    if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    // With no output buffer the call only returns the number of units needed. Passing the explicit
    // length keeps embedded zeros and adds no terminator to the count.
    const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
    if (n <= 0) {
        return {};
    }
    std::u16string out(static_cast<size_t>(n), u'\0');
    const int written = MultiByteToWideChar(CP_ACP, 0, text.data(), length, out.data(), n);
    // Trims to what the second call wrote; a failure there gives an empty string and not a run of
    // zeros.
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return out;
}

std::string wide_to_ansi(const std::u16string& text)
{
    if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    // The same two steps as ansi_to_wide: measure, then convert. The two null pointers at the end
    // choose the default replacement character and ask for no report of its use.
    const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) {
        return {};
    }
    std::string out(static_cast<size_t>(n), '\0');
    const int written = WideCharToMultiByte(CP_ACP, 0, text.data(), length, out.data(), n, nullptr, nullptr);
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return out;
}

std::string ansi_to_utf8(const std::string& text)
{
    return utf16_to_utf8(ansi_to_wide(text));
}

std::string utf8_to_ansi(const std::string& text)
{
    // Strict decoding runs first, so invalid UTF-8 throws before the platform is called.
    return wide_to_ansi(utf8_to_utf16(text));
}
