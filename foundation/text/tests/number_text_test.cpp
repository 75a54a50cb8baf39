/*
 * Checks the functions that turn sizes, distances, angles, stations and plain decimals into
 * display text. Several results depend on the locale's decimal and thousands separators, so those
 * tests first fix the locale through LocaleScope. That locale is shared by the whole process, and
 * the scope must outlive the calls it is meant to affect.
 */
#include "foundation/text/number_text.h"

#include "foundation/time/win32_time.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

// Selects a locale for one scope through an environment variable. The reload has to follow each
// change of the variable for the new value to be taken up. The destructor unsets the variable and
// does not bring back an outer scope's value, so after a nested scope the settings are those of an
// unset variable.
class LocaleScope {
public:
    explicit LocaleScope(const char* spec)
    {
        setenv("VEXLO_LOCALE", spec, 1);
        Vexlo::Win32Time::ReloadLocale();
    }
    ~LocaleScope()
    {
        unsetenv("VEXLO_LOCALE");
        Vexlo::Win32Time::ReloadLocale();
    }
};

TEST(NumberText, ByteSizes)
{
    LocaleScope locale("");
    // With true the size is scaled and shown with one decimal. With false it stays in KB and a
    // started kilobyte counts as a whole one: 2000000 / 1024 is 1953.125, shown as 1,954KB.
    EXPECT_EQ(FormatKilobytes(uint32_t(1536), true), "1.5KB");
    EXPECT_EQ(FormatKilobytes(uint64_t(3) << 30, true), "3.0GB");
    EXPECT_EQ(FormatKilobytes(uint64_t(5) << 40, true), "5120.0GB"); // at most two steps
    EXPECT_EQ(FormatKilobytes(uint32_t(1536), false), "2KB");
    EXPECT_EQ(FormatKilobytes(uint32_t(2000000), false), "1,954KB");
    EXPECT_EQ(FormatKilobytes(uint64_t(1) << 50, false), "1099511627776KB"); // too long to group
    {
        LocaleScope german("SDECIMAL=,|STHOUSAND=.");
        EXPECT_EQ(FormatKilobytes(uint32_t(2000000), false), "1.954KB");
    }
    EXPECT_EQ(FormatByteSize(1023), "1023 bytes");
    EXPECT_EQ(FormatByteSize(1536), "1.5 KB");
    EXPECT_EQ(FormatByteSize(2.5 * 1048576), "2.5 MB");
    // The step to the next unit needs more than 1048576, so exactly that many bytes is still
    // 1024.00 KB.
    EXPECT_EQ(FormatByteCount(1048576), "1024.00 KB");
    EXPECT_EQ(FormatByteCount(1048577), "1.00 MB");
    EXPECT_EQ(FormatByteCount(10), "10.00 B");
    EXPECT_EQ(FormatByteCount(-5), "-5.00 B");
}

TEST(NumberText, DecimalsDistancesAndUnits)
{
    struct Case { double value; int decimals; };
    // For a value below one, the count reaches its first non-zero digit: 0.005 needs 3. Zero gives
    // 1, and the sign plays no part.
    for (const Case& c : {Case{0.05, 2}, Case{0.0, 1}, Case{-0.5, 1}, Case{12, 0}, Case{0.000001, 6},
             Case{0.00005, 5}, Case{0.0005, 4}, Case{0.005, 3}}) {
        EXPECT_EQ(AutoDecimals(c.value), c.decimals) << c.value;
    }
    // The input is in nautical miles, and -1 leaves the number of decimals to the function. Mode 3
    // picks the unit by length: 0.25 is 463 m, while 0.54 is about 1000.1 m and is shown in NM.
    EXPECT_EQ(FormatDistance(0.25, -1, 3), "463.0 m");
    EXPECT_EQ(FormatDistance(0.54, -1, 3), "0.5 NM");
    EXPECT_EQ(FormatDistance(5, -1, 2), "9 km");
    EXPECT_EQ(FormatDistance(2, 2, 0), "2.00 NM");
    EXPECT_EQ(FormatDistance(1, 0, 1), "1852 m");
    EXPECT_EQ(FormatDistance(1, 0, 7), "");
    EXPECT_EQ(FormatValueUnit(0.05, -1, "m/s"), "0.05 m/s");
    EXPECT_EQ(FormatValueUnit(12.345, 1, "m"), "12.3 m");
}

TEST(NumberText, AnglesAndSpecialCharacters)
{
    LocaleScope locale("");
    // Angles are wrapped into one turn: -90 becomes 270, and 725 less two turns is 5. The degree
    // sign is the single byte B0, not UTF-8.
    EXPECT_EQ(FormatAngleDegrees(-90, 1), "270.0\xB0");
    EXPECT_EQ(FormatAngleDegrees(725, 0), "5\xB0");
    EXPECT_EQ(GetSpecialCharacterText(0x0407, 3), "\xB0");
    EXPECT_EQ(GetSpecialCharacterText(0x0409, 10), "\xB2");
    EXPECT_EQ(GetSpecialCharacterText(0x0411, 3), "deg");   // Japanese: spelled
    EXPECT_EQ(GetSpecialCharacterText(0x0419, 6), "UE");    // Russian
    EXPECT_EQ(GetSpecialCharacterText(0x0419, 0), "|");
    EXPECT_EQ(GetSpecialCharacterText(0x0409, 11), "");
    EXPECT_EQ(GetSpecialCharacterText(0x0409, -1), "");
}

TEST(NumberText, TrimmingAndReformatting)
{
    LocaleScope locale("");
    struct Case { const char* text; int minimum; const char* want; };
    // The minimum is the number of decimals to keep, never to add: "12.000" with 9 stays as it is.
    // Zeros of a whole number such as "1200" are not touched.
    const Case cases[] = {
        {"12.500000", 0, "12.5"}, {"12.000", 0, "12"}, {"12.000", 2, "12.00"}, {"12.000", 9, "12.000"},
        {"1200", 0, "1200"}, {"-0.10", 0, "-0.1"}, {"7.25", 1, "7.25"},
    };
    for (const Case& c : cases) {
        CString text(c.text);
        TrimTrailingZeros(text, c.minimum);
        EXPECT_EQ(text, c.want) << c.text << " " << c.minimum;
    }
    {
        LocaleScope comma("SDECIMAL=,");
        CString text("3,1400");
        TrimTrailingZeros(text, 0);
        EXPECT_EQ(text, "3,14");
        EXPECT_EQ(GetDecimalSeparator(), ',');
    }
    EXPECT_EQ(GetDecimalSeparator(), '.');
    EXPECT_EQ(FormatTrimmed(2.5, 0), "2.5");
    EXPECT_EQ(FormatTrimmed(2.0f, 1), "2.0");
    // 0.1f widened to double is about 0.1000000015, yet those extra digits must not show.
    EXPECT_EQ(FormatTrimmed(0.1f, 0), "0.1");

    CString number("1.23456789");
    ReformatDecimals(number, 3);
    EXPECT_EQ(number, "1.235");
    // Text without a decimal separator is left alone, not padded to "12.000"; text that is no
    // number is left alone too.
    CString whole("12");
    ReformatDecimals(whole, 3);
    EXPECT_EQ(whole, "12");
    CString word("a.b");
    ReformatDecimals(word, 3);
    EXPECT_EQ(word, "a.b");
}

TEST(NumberText, Stations)
{
    // The value times 1000 is split into hundreds and a remainder: 12.3456 is 12345.6, so 123 and
    // 45.6. A negative value puts its sign in both places, and the remainder keeps two whole
    // digits, as in "12+00.00".
    EXPECT_EQ(FormatStation(12.3456, 1), "123+45.6");
    EXPECT_EQ(FormatStation(-12.3456, 1), "-123-45.6");
    EXPECT_EQ(FormatStation(0.05, 0), "0+50");
    EXPECT_EQ(FormatStation(1.2, 2), "12+00.00");
}

} // namespace
