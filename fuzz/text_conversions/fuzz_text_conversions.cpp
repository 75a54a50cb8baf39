// Feeds arbitrary bytes to the text conversions that read outside input, and checks that the
// converters agree with each other: whatever UTF-8 decodes must encode back to the same bytes
// (less its zero bytes), and the single-byte sets must round-trip.
#include "foundation/text/mbcs.h"
#include "foundation/text/number_parse.h"
#include "foundation/text/string_edit.h"
#include "foundation/base/unicode.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz_text_conversions {

void check(bool condition, int line = __builtin_LINE())
{
    if (!condition) {
        std::fprintf(stderr, "check failed at line %d\n", line);
        std::abort();
    }
}

std::string without_zeros(std::string s)
{
    s.erase(std::remove(s.begin(), s.end(), '\0'), s.end());
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzz_text_conversions;
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    bool decoded = false;
    std::u16string wide;
    try {
        wide = utf8_to_utf16(bytes);
        decoded = true;
    } catch (const Vexlo::utf_encoding_error&) {
    } catch (const Vexlo::unicode_plane_error&) {
    }
    check(decoded == is_valid_utf8(bytes));
    if (decoded) {
        check(utf16_to_utf8(wide) == without_zeros(bytes));
        check(utf32_to_utf8(utf8_to_utf32(bytes)) == without_zeros(bytes));
        check(utf32_to_utf16(utf16_to_utf32(wide)) == wide);
    }

    // The same bytes as UTF-16 units.
    std::u16string units(size / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    try {
        const std::string utf8 = utf16_to_utf8(units);
        std::u16string units_without_zeros = units;
        units_without_zeros.erase(std::remove(units_without_zeros.begin(), units_without_zeros.end(), u'\0'),
                                  units_without_zeros.end());
        check(utf8_to_utf16(utf8) == units_without_zeros);
    } catch (const Vexlo::utf_encoding_error&) {
    }

    check(utf8_to_latin1(latin1_to_utf8(bytes)) == without_zeros(bytes));
    check(utf8_to_cp1252(cp1252_to_utf8(bytes)) == without_zeros(bytes));
    check(is_valid_utf8(ansi_to_utf8(bytes)));

    // Code pages picked by the first byte; the text up to its first zero.
    const int32_t pages[] = {0, 65001, 1250, 1251, 1252, 437, 850};
    const int32_t page = size > 0 ? pages[data[0] % 7] : 0;
    const CString text(bytes.c_str());
    const std::u16string from_page = mbcs_to_wide(text, page);
    if (page != 0 && page != 65001) {
        check(std::string(wide_to_mbcs(from_page, page).view()) == bytes.c_str());
    }

    to_double_or_default(bytes, 0.0);
    to_int_or_default(units, 0);
    to_int64_or_default(bytes, 0);
    extract_number(bytes, 0);
    extract_number(units, 0);
    split_string(bytes);
    wildcard_to_regex(bytes);
    return 0;
}
