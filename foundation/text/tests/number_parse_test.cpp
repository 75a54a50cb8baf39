/*
 * Checks the lenient number readers, which return a caller's default instead of failing, in their
 * UTF-8 and UTF-16 forms. The tables feed the same text to both forms, so the two must agree. The
 * integer and double readers take a number from the start of the text, while extract_number takes
 * the last run of digits. A final test compares extract_number with a Python regular expression on
 * random texts.
 */
#include "foundation/text/number_parse.h"
#include "testing/oracle.h"
#include "foundation/base/unicode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// No row expects -99 as a parsed value, so seeing it means that the default was returned.
constexpr int32_t dflt = -99;

TEST(ToNumber, IntegerTable)
{
    struct Case {
        std::string text;
        int64_t as_int;   // expected from to_int_or_default, dflt when it gives the default
        int64_t as_int64; // expected from to_int64_or_default
    };
    // Reading stops at the first character that doesn't fit, and the base is always ten: "0x10"
    // gives 0 and "010" gives 10. A value out of range gives the default and is not clamped, so
    // 2147483648 fails as int but passes as int64.
    const Case cases[] = {
        {" 42", 42, 42},
        {"\t\n\v\f\r 42", 42, 42},
        {"12abc", 12, 12},
        {"+7", 7, 7},
        {"-0", 0, 0},
        {"-12.9", -12, -12},
        {"0x10", 0, 0},
        {"010", 10, 10},
        {"abc", dflt, dflt},
        {"", dflt, dflt},
        {" ", dflt, dflt},
        {"- 5", dflt, dflt},
        {"2147483647", 2147483647, 2147483647},
        {"-2147483648", -2147483648LL, -2147483648LL},
        {"2147483648", dflt, 2147483648LL},
        {"9223372036854775807", dflt, 9223372036854775807LL},
        {"9223372036854775808", dflt, dflt},
        {std::string("5\0" "1", 3), 5, 5},
        {"\xC2\xA0" "5", dflt, dflt}, // a no-break space is not white space
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(to_int_or_default(c.text, dflt), c.as_int);
        EXPECT_EQ(to_int64_or_default(c.text, dflt), c.as_int64);
        // The wide text is cut at the first zero: "5\0" "1" becomes "5". Without a zero, find
        // returns npos and substr keeps the whole text.
        const std::u16string wide = utf8_to_utf16(c.text.substr(0, c.text.find('\0')));
        EXPECT_EQ(to_int_or_default(wide, dflt), c.as_int);
        EXPECT_EQ(to_int64_or_default(wide, dflt), c.as_int64);
    }
}

TEST(ToNumber, DoubleTable)
{
    struct Case {
        const char* text;
        double want; // dflt: the default
    };
    // Overflow (1e400) and underflow (1e-400) both give the default, not infinity or zero. A comma
    // ends the number, so "3,5" is 3, and hexadecimal floats are read: 0x1.8p1 is 1.5 times 2.
    const Case cases[] = {
        {"3.5xyz", 3.5},
        {"3,5", 3.0},
        {"  -2.5e3", -2500.0},
        {"1e400", dflt},
        {"-1e400", dflt},
        {"1e-400", dflt},
        {"0x1.8p1", 3.0},
        {"inf", INFINITY},
        {"-Infinity", -INFINITY},
        {".5", 0.5},
        {"", dflt},
        {"e5", dflt},
        {"\xE2\x88\x92" "1", dflt}, // a minus sign that is not '-'
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(to_double_or_default(c.text, dflt), c.want);
        EXPECT_EQ(to_double_or_default(utf8_to_utf16(c.text), dflt), c.want);
    }
    // NaN compares unequal even to itself, so these cases can't be rows of the table above.
    EXPECT_TRUE(std::isnan(to_double_or_default("nan", dflt)));
    EXPECT_TRUE(std::isnan(to_double_or_default(u"nan(0x1)", dflt)));
}

TEST(ExtractNumber, Table)
{
    struct Case {
        std::string text;
        int32_t want;
    };
    // The last run of digits wins, as in "abc12def34gh", which gives 34. A sign or a point is not
    // part of a run.
    const Case cases[] = {
        {"", dflt},
        {"no digits", dflt},
        {"12", 12},
        {"abc12def34gh", 34},
        {"EPSG:4326", 4326},
        {"release 1.2.3", 3},
        {"12 apples, 7 pears", 7},
        {"99999999999", dflt},        // too large for int32
        {"x2147483647y", 2147483647},
        {"a\n12", dflt},              // '.' does not cross a line break before the run
        {"a\r12", dflt},
        {"12\nabc", 12},              // the tail after the run may hold one
        {"007", 7},
        {std::string("a\0" "5b", 4), 5},
        {std::string(300000, 'a') + "12" + std::string(300000, 'b'), 12}, // no stack-deep matching
    };
    // The trace is cut to 40 characters because one row is over 600,000 long.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(extract_number(c.text, dflt), c.want);
        EXPECT_EQ(extract_number(utf8_to_utf16(c.text), dflt), c.want);
    }
    EXPECT_EQ(extract_number(u"\u0663\u0664 \u00e9 12\u2028", dflt), 12); // non-ASCII digits are no digits
}

// Random texts against Python's regular-expression engine with ECMAScript's '.' (anything but
// LF and CR) spelled out.
TEST(ExtractNumber, AgreesWithPythonRegex)
{
    // The fixed seed yields the same texts on every run, so a failure can be repeated.
    std::mt19937 rng(4326);
    const char alphabet[] = {'0', '1', '9', 'a', 'Z', ' ', '-', '.', '\n', '\r', '\0', '\x7f'};
    std::vector<std::string> texts;
    std::vector<std::string> lines;
    for (int n = 0; n < 3000; ++n) {
        std::string s;
        const size_t len = rng() % 14;
        for (size_t k = 0; k < len; ++k) {
            s.push_back(alphabet[rng() % sizeof alphabet]);
        }
        texts.push_back(s);
        // Hex keeps line breaks and zero bytes inside a text from upsetting the one-case-per-line
        // input of the script.
        lines.push_back(vexlo_test::to_hex(s));
    }
    // The full match allows no digit after the group, so the group is the last run; the lazy
    // prefix lets it take that run whole. For "a12b34" the prefix grows to "a12b" and the group is
    // 34. No match, or a value of 2**31 or more, prints D.
    const char* script = R"(import re, sys
rx = re.compile('[^\n\r]*?([0-9]+)[^0-9]*', re.S)
for line in sys.stdin:
    m = rx.fullmatch(bytes.fromhex(line.strip()).decode('latin-1'))
    v = int(m.group(1)) if m else None
    print(v if v is not None and v < 2**31 else 'D')
)";
    VEXLO_REQUIRE_PYTHON();
    const std::vector<std::string> answers = vexlo_test::run_python(script, lines);
    ASSERT_EQ(answers.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        // Runs carry no sign, so a real result is never negative and -99 can only be the default.
        const int32_t got = extract_number(texts[i], dflt);
        EXPECT_EQ(got == dflt ? std::string("D") : std::to_string(got), answers[i]) << lines[i];
    }
}

} // namespace
