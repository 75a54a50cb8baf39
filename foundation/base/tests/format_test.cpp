/*
 * Checks text formatting and scanning against literal expectations, the C library's printf and
 * Python's %-formatting. Small variadic wrappers turn ordinary calls into a va_list, which is how
 * the _v forms and format_into are reached. The wide formatter's numbers are converted to UTF-8
 * and compared with format_string, so those checks rest on format_string being right. The
 * format_into checks draw their formats from a fixed seed, which makes a failure repeatable, and
 * compare the returned length, the full text and a cut text.
 */
#include "foundation/base/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <random>

namespace {

// The format attribute rejects a literal empty format; a non-literal one is allowed.
std::string format_through(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string out = format_string_v(fmt, args);
    va_end(args);
    return out;
}

TEST(FormatString, EmptyResults)
{
    EXPECT_EQ(format_through(""), "");
    // Here the format is not empty, only its result is.
    EXPECT_EQ(format_string("%s", ""), "");
}

TEST(FormatString, ValuesAndLongResults)
{
    EXPECT_EQ(format_string("%s-%d", "abc", 7), "abc-7");
    EXPECT_EQ(format_string("%.1lf", 2.25), "2.2"); // round-half-even of the binary value, '.' always
    const std::string big(5000, 'x');
    // The result is 5002 characters long, so text cut to a smaller fixed buffer would show.
    EXPECT_EQ(format_string("[%s]", big.c_str()), "[" + big + "]");
}

TEST(FormatString, ArgumentListIsReadTwiceSafely)
{
    // An int, a pointer and a double share one list: a second pass over a va_list already consumed
    // would not find these values again.
    EXPECT_EQ(format_through("%d %s %.3f", 12, "mid", 0.5), "12 mid 0.500");
}

} // namespace

#include "testing/oracle.h"
#include "foundation/base/unicode.h"

#include <cmath>
#include <limits>

namespace {

std::u16string wide_through(const char16_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::u16string out = format_wstring_v(fmt, args);
    va_end(args);
    return out;
}

// Only the address is used, as a non-null pointer for %p that both formatters receive alike.
int written_marker = 0;

// The same ASCII format, through the wide walker and through the C library's narrow printf.
#define EXPECT_SAME_AS_PRINTF(fmt, ...) \
    EXPECT_EQ(utf16_to_utf8(format_wstring(u"" fmt, __VA_ARGS__)), format_string(fmt, __VA_ARGS__)) << fmt

// The macro pastes u"" onto the format, which must therefore be a string literal, and it evaluates
// the values twice, so they must have no side effects.
TEST(FormatWstring, NumbersAsPrintfPrintsThem)
{
    // Flags and precision on small values: "%05d" of -42 gives "-0042", the sign counting towards
    // the width, and "%.3d" of 5 gives "005".
    EXPECT_SAME_AS_PRINTF("%d|%i|%5d|%-5d|%05d|%+d|% d|%.3d", 42, -7, 42, 42, -42, 3, 3, 5);
    // Each argument has exactly the type its length modifier asks for, since reading a va_list
    // with the wrong type is undefined. The char and short arrive promoted to int.
    EXPECT_SAME_AS_PRINTF("%hhd|%hd|%ld|%lld|%jd|%zd|%td", static_cast<signed char>(-100), static_cast<short>(-30000),
                          -5000000000L, LLONG_MIN,
                          static_cast<intmax_t>(-1), static_cast<ssize_t>(-9), static_cast<ptrdiff_t>(77));
    EXPECT_SAME_AS_PRINTF("%u|%o|%x|%X|%#x|%#o|%lu|%llx|%zu|%hhu", 4000000000u, 8u, 255u, 255u, 255u, 8u,
                          ULONG_MAX, 0xDEADBEEFCAFEULL, static_cast<size_t>(12), static_cast<unsigned char>(200));
    // 2.675 is stored slightly below its decimal value, so "%.2f" prints 2.67. The '#' flag keeps
    // the point: "%#.0f" of 1.0 is "1.".
    EXPECT_SAME_AS_PRINTF("%f|%.2f|%10.3f|%-10.1f|%e|%.3E|%g|%G|%.0f|%#.0f", 3.14159, 2.675, -1.5, 2.25, 1234.5678,
                          1e-300, 0.0001, 1e20, 0.5, 1.0);
    // The L conversions must fetch a long double, and the plain doubles after them show whether
    // the list is still in step.
    EXPECT_SAME_AS_PRINTF("%a|%A|%Lf|%.3Lg|%F|%f|%e", 1.0, -0.1, 1.5L, 1234.5L, INFINITY, -INFINITY, 0.0);
    // A negative '*' width means left-justify, so -4 with 7 gives "7   ". A negative precision
    // counts as none, so -1 prints six digits, 3.141590.
    EXPECT_SAME_AS_PRINTF("%*d|%-*d|%*d|%.*f|%.*f|%*.*e", 5, 42, 4, 7, -4, 7, 2, 3.14159, -1, 3.14159, 12, 2, 0.5);
    EXPECT_SAME_AS_PRINTF("100%% %p %d%%", static_cast<void*>(&written_marker), 5);
}

TEST(FormatWstring, StringsAndCharactersAreUtf16)
{
    struct Case {
        std::u16string got;
        std::u16string want;
    };
    // Three units before the terminator: the two surrogates of the emoji, then x. A precision of 1
    // falls inside the pair, a precision of 2 just after it.
    const char16_t pair_then_x[] = u"\U0001F600x";
    const char16_t unterminated[3] = {u'a', u'b', u'c'};
    // A high surrogate in the last unit allowed by a precision of 2. There is no third unit to
    // look at, so the formatter has to drop the half pair without reading on.
    const char16_t high_last[2] = {u'a', 0xD83D};
    // In "[%6.3hs]" the text is five units or fewer only after conversion: precision 3 keeps three
    // UTF-16 units, which are five bytes of UTF-8, and width 6 then adds three spaces.
    const Case cases[] = {
        {format_wstring(u"%s|%ls", u"\u00e9\U0001F600", u"z"), u"\u00e9\U0001F600|z"},
        {format_wstring(u"[%5s][%-5s][%.2s][%3.1s]", u"ab", u"ab", u"abc", u"xyz"), u"[   ab][ab   ][ab][  x]"},
        {format_wstring(u"[%4s]", u"\U0001F600"), u"[  \U0001F600]"},            // width counts units
        {format_wstring(u"[%.1s][%.2s]", pair_then_x, pair_then_x), u"[][\U0001F600]"}, // pair kept whole
        {format_wstring(u"[%.3s]", unterminated), u"[abc]"},                      // never reads past precision
        {format_wstring(u"[%.2s]", high_last), u"[a]"},
        {format_wstring(u"%hs-%d", "na\xC3\xAFve", 3), u"na\u00efve-3"},
        {format_wstring(u"[%6.3hs]", "\xC3\xA9t\xC3\xA9!"), u"[   \u00e9t\u00e9]"},
        {format_wstring(u"%c%lc[%3c]", u'\u00e9', u'x', u'y'), u"\u00e9x[  y]"},
        {format_wstring(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)"},
        {format_wstring(u"\u00e9\U0001F600 %d", 1), u"\u00e9\U0001F600 1"},      // literal text kept
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf16_to_utf8(c.got), utf16_to_utf8(c.want));
    }
}

TEST(FormatWstring, EmptyAndRefusedFormats)
{
    // Every refused format gets this address; a "%n" that was carried out would store a count
    // here, which the check after the loop would notice.
    int written = 0;
    const char16_t* refused[] = {u"%n", u"%1$d", u"%y", u"abc %", u"%5$s", u"%Ld"};
    for (const char16_t* fmt : refused) {
        SCOPED_TRACE(utf16_to_utf8(fmt));
        // A refusal drops the whole result: "abc %" gives an empty string, not "abc ".
        EXPECT_EQ(format_wstring(fmt, &written), u"");
    }
    EXPECT_EQ(written, 0);
    // The valid text "ok " before the bad argument is dropped as well.
    EXPECT_EQ(format_wstring(u"ok %hs", "\xC0\xAF"), u""); // invalid UTF-8 behind %hs
    EXPECT_EQ(format_wstring(u""), u"");
    EXPECT_EQ(format_wstring(u"%s", u""), u"");
    // A null format is expected to act like an empty one.
    EXPECT_EQ(format_wstring(nullptr), u"");
}

TEST(FormatWstring, ArgumentListAndLongResults)
{
    EXPECT_EQ(wide_through(u"%d %s %.3f", 12, u"mid", 0.5), u"12 mid 0.500");
    const std::u16string big(5000, u'\u00e9');
    // Each é is one UTF-16 unit but two UTF-8 bytes, so lengths counted in the wrong unit would
    // show here.
    EXPECT_EQ(wide_through(u"[%s]", big.c_str()), u"[" + big + u"]");
}

TEST(NumberTexts, Examples)
{
    struct Case {
        std::string got;
        const char* want;
    };
    const auto sci = std::ios_base::scientific;
    const auto fix = std::ios_base::fixed;
    // General notation turns to an exponent once the decimal exponent reaches the precision:
    // 1234.5678 has exponent 3, so three significant digits give "1.23e+03". Flags other than
    // fixed or scientific, such as showpos, select general notation too.
    const Case cases[] = {
        {to_string_fixed(3.14159, 2), "3.14"},
        {to_string_fixed(2.0, 0), "2"},
        {to_string_fixed(-0.5, 3), "-0.500"},
        {to_string_fixed(2.5, 0), "2"},       // ties of the binary value go to even, as "%.0f"
        {to_string_fixed(0.1f, 9), "0.100000001"}, // the float widened
        {to_string_notation(1234.5678, 3, sci), "1.235e+03"},
        {to_string_notation(1234.5678, 3, fix), "1234.568"},
        {to_string_notation(1234.5678, 3, {}), "1.23e+03"},
        {to_string_notation(1234.5678, 3, fix | sci), "1.23e+03"}, // not hexadecimal
        {to_string_notation(1234.5678, 3, std::ios_base::showpos), "1.23e+03"},
        {to_string_notation(0.5, 6, {}), "0.5"},
        {to_string_notation(1e-300, 2, sci), "1.00e-300"},
        {to_string_notation(0.25f, 1, {}), "0.2"},
        {to_string_int(-42), "-42"},
        {to_string_int(int32_t{2147483647}), "2147483647"},
        {to_string_int(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
        {to_string_int(int64_t{1234567890123}), "1234567890123"},
        {to_string_fixed(std::numeric_limits<double>::infinity(), 2), "inf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.want);
    }
    EXPECT_EQ(to_wstring_fixed(3.14159, 2), u"3.14");
    EXPECT_EQ(to_wstring_fixed(1.5f, 1), u"1.5");
    EXPECT_EQ(to_wstring_notation(1234.5678, 3, sci), u"1.235e+03");
    EXPECT_EQ(to_wstring_notation(1234.5678f, 3, {}), u"1.23e+03");
    EXPECT_EQ(to_wstring_int(-42), u"-42");
    // The smallest int64_t has no positive counterpart, so its digits cannot be had by simply
    // negating it.
    EXPECT_EQ(to_wstring_int(std::numeric_limits<int64_t>::min()), u"-9223372036854775808");
}

// Fixed, scientific and general notation of many values against Python's %-formatting, which
// follows the C rules ("%.*f", "%.*e", "%.*g").
TEST(NumberTexts, AgreeWithPythonFormatting)
{
    // Both zeros, exact ties, the smallest subnormal and the largest finite double. 9.5 with no
    // decimals rounds to 10 and so gains a digit.
    std::vector<double> values = {0.0, -0.0, 0.5, 1.5, 2.5, -2.5, 0.125, 1e-5, 123456789.0, 1e22, 5e-324,
                                  1.7976931348623157e308, 0.1, 1.0 / 3.0, 999.9995, 9.5, 0.05};
    // Magnitudes from about 2^-48 to 2^48 in steps of 16, negative for odd k.
    for (int k = -12; k <= 12; ++k) {
        values.push_back(std::ldexp(0.7071067811865476, 4 * k) * (k % 2 ? -1 : 1));
    }
    std::vector<std::string> lines;
    std::vector<std::string> ours;
    for (const double v : values) {
        for (const int p : {0, 1, 3, 6, 17}) {
            // "%a" writes the double in hexadecimal without loss, so Python starts from the same
            // bits and no decimal rounding can blur the comparison.
            lines.push_back(format_string("%a %d", v, p));
            // Same order and separators as the script's print: fixed, scientific, general.
            ours.push_back(to_string_fixed(v, p) + ";" + to_string_notation(v, p, std::ios_base::scientific) + ";" +
                           to_string_notation(v, p, std::ios_base::fmtflags{}));
        }
    }
    const char* script = R"(import sys
for line in sys.stdin:
    h, p = line.split()
    v, p = float.fromhex(h), int(p)
    print('%.*f;%.*e;%.*g' % (p, v, p, v, p, v))
)";
    VEXLO_REQUIRE_PYTHON();
    const std::vector<std::string> answers = vexlo_test::run_python(script, lines);
    // Stops the test on a differing count, since the loop below indexes both lists by the same i.
    ASSERT_EQ(answers.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(ours[i], answers[i]) << lines[i];
    }
}

TEST(ScanString, FieldsAndEndOfInput)
{
    int a = -1;
    int b = -1;
    // The field width of 2 splits the unbroken digits into 12 and 30.
    EXPECT_EQ(scan_string("1230", "%2d%2d", &a, &b), 2);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, 30);
    // Reset so that the checks after the empty input can tell an untouched variable from an old
    // result.
    a = b = -1;
    EXPECT_EQ(scan_string("", "%2d%2d", &a, &b), EOF);
    EXPECT_EQ(a, -1);
    EXPECT_EQ(b, -1);
    float v = 0.0f;
    EXPECT_EQ(scan_string("library V2.5 ok", "library V%f", &v), 1);
    EXPECT_FLOAT_EQ(v, 2.5f);
    // "x" is no number, so the scan stops after one field; b still holds the -1 set before the
    // empty input.
    EXPECT_EQ(scan_string("7 x", "%d %d", &a, &b), 1); // b keeps its value
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, -1);
}


// format_into against the C library's vsnprintf (the oracle) for the same format and values.
int format_into_v(char* buffer, size_t size, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int n = format_into(buffer, size, fmt, args);
    va_end(args);
    return n;
}

// The format is not a literal, so the caller must match the values to it. A failed ASSERT leaves
// only this helper, and the calling test goes on with its next format.
template <typename... Args>
void expect_like_printf(const std::string& fmt, Args... values)
{
    char want[1024];
    char got[1024];
    const int n_want = std::snprintf(want, sizeof want, fmt.c_str(), values...);
    const int n_got = format_into_v(got, sizeof got, fmt.c_str(), values...);
    ASSERT_EQ(n_got, n_want) << fmt;
    ASSERT_STREQ(got, want) << fmt;
    // Cut short: the same length reported, the same zero-terminated start.
    char small_want[8];
    // Eight bytes keep seven characters and the terminator: "ping 12345 accepted" becomes "ping
    // 12", while the length returned is still that of the full text.
    char small_got[8];
    std::snprintf(small_want, sizeof small_want, fmt.c_str(), values...);
    ASSERT_EQ(format_into_v(small_got, sizeof small_got, fmt.c_str(), values...), n_want) << fmt;
    ASSERT_STREQ(small_got, small_want) << fmt;
}

TEST(FormatInto, MatchesTheCLibrary)
{
    std::mt19937 random(11);
    // Builds the start of a conversion: '%', perhaps flags, and half the time a width below 25.
    // Where zero_allowed is false, choices 2 and 3 add no flag. "%-012" can arise, in which printf
    // lets '-' override '0'.
    const auto flags_width = [&](bool zero_allowed) {
        std::string spec = "%";
        const unsigned f = random() % 4;
        if (f == 1) {
            spec += "-";
        } else if (f == 2 && zero_allowed) {
            spec += "0";
        } else if (f == 3 && zero_allowed) {
            spec += "-0";
        }
        if (random() % 2 == 0) {
            spec += std::to_string(random() % 25);
        }
        return spec;
    };
    // Values at the edges of the 16, 32 and 64 bit types, which the casts below wrap: 65535 prints
    // as -1 with "%hd", and 4294967295 becomes -1 as an int.
    const long long integers[] = {0, 1, -1, 7, -42, 255, 65535, 65536, -32769, INT_MAX, INT_MIN,
                                  4294967295LL, LLONG_MAX, LLONG_MIN, 123456789012LL};
    // 0.125 and 0.375 are exact ties at two decimals and go to the even digit, 0.12 and 0.38. The
    // extremes need hundreds of digits or vanish to zero.
    const double reals[] = {0.0, -0.0, 0.125, 0.375, 2.5, -2.5, 12.5, 1e-7, 0.1, 1.0 / 3.0, -1234.5678,
                            9.995, 1e22, 1.7976931348623157e308, 4.9e-324, 123456789.987654321};
    for (int round = 0; round < 400; ++round) {
        const long long v = integers[random() % std::size(integers)];
        const double d = reals[random() % std::size(reals)] * (random() % 2 ? 1.0 : -1.0);
        const std::string lead = random() % 2 ? "at " : "";
        expect_like_printf(lead + flags_width(true) + "d|", static_cast<int>(v));
        expect_like_printf(flags_width(true) + "i", static_cast<int>(v));
        expect_like_printf(flags_width(true) + "hd", static_cast<int>(v));
        expect_like_printf(flags_width(true) + "ld end", static_cast<long>(v));
        expect_like_printf(flags_width(true) + "lld", v);
        expect_like_printf(flags_width(true) + "zu", static_cast<size_t>(v));
        expect_like_printf(flags_width(true) + "u", static_cast<unsigned>(v));
        expect_like_printf(flags_width(true) + "hu", static_cast<unsigned>(v));
        expect_like_printf(flags_width(true) + "x", static_cast<unsigned>(v));
        expect_like_printf(flags_width(true) + "llX", static_cast<unsigned long long>(v));
        // One time in three there is no precision, which means six decimals for %f and the whole
        // text for %s; otherwise it is 0 to 11. "depth text" has ten characters, so 5 cuts it to
        // "depth" and 11 changes nothing.
        const std::string precision = random() % 3 ? "." + std::to_string(random() % 12) : "";
        expect_like_printf(flags_width(true) + precision + "f m", d);
        expect_like_printf(flags_width(true) + precision + "lf", d);
        expect_like_printf(flags_width(false) + "c%%", 'A' + static_cast<int>(random() % 26));
        expect_like_printf(flags_width(false) + precision + "s.", "depth text");
    }
    expect_like_printf("ping %d accepted, depth %.2f m", 12345, 12.5);
    expect_like_printf("%s-%d-%5.1f-%-6s|%c%%", "abc", -7, 2.25, "xy", 'q');
    // The double nearest 0.1 has 55 decimals, so the digits asked for run through its exact
    // expansion and end in five zeros.
    expect_like_printf("%.60f", 0.1);
    // 301 digits before the point, far more than a 64-bit integer holds.
    expect_like_printf("%f", 1e300);
    // Outside the subset: handed to the C library as it is.
    expect_like_printf("%+d %e %g %p %5.3d % d %#x", 5, 1.5, 2.5, static_cast<void*>(nullptr), 7, 3, 255);
    // The conversions are common ones but the values are not finite: they print as words, and the
    // precision has no effect.
    expect_like_printf("%f %f %.3f", HUGE_VAL, -HUGE_VAL, std::nan(""));
    // The C standard leaves a null %s undefined, so the only measure here is what the library in
    // use prints.
    expect_like_printf("%s and %.3s", static_cast<const char*>(nullptr), static_cast<const char*>(nullptr));
    // The '*' values are taken from the list ahead of the number they apply to: 6 then 42, and 2
    // then 3.14159.
    expect_like_printf("%*d %.*f", 6, 42, 2, 3.14159);
    expect_like_printf("no conversions at all");
}

} // namespace
