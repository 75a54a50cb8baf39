/*
 * Checks date and time texts in both directions: local and ISO writers, durations, and readers for
 * dates and clock times. Tests whose result depends on the machine's zone or locale first create
 * an Environment, which fixes both for its scope. Expected values are mostly written out; the ISO
 * pair is also compared with Python, whose texts must come out of the writer and go back through
 * the reader unchanged.
 */
#include "foundation/text/date_time_text.h"

#include "foundation/time/tests/system_time_fixture.h"
#include "testing/oracle.h"
#include "foundation/time/win32_time.h"

#include <cstdlib>
#include <ctime>
#include <sstream>

#include <gtest/gtest.h>

namespace {

using time_test::same_fields;
using time_test::st;

// The variables are process-wide, so tests in this process must not overlap while an object
// exists. The destructor clears them and does not restore earlier values: when an inner object
// ends, the outer one's settings are gone as well.
class Environment {
public:
    Environment(const char* zone, const char* locale)
    {
        setenv("TZ", zone, 1);
        tzset();
        setenv("VEXLO_LOCALE", locale, 1);
        Vexlo::Win32Time::ReloadLocale();
    }
    ~Environment()
    {
        unsetenv("TZ");
        tzset();
        unsetenv("VEXLO_LOCALE");
        Vexlo::Win32Time::ReloadLocale();
    }
};

TEST(DateTimeText, LocaleAndNumericTexts)
{
    Environment env("UTC", "");
    const SYSTEMTIME t = st(2024, 3, 5, 12, 34, 56, 789);
    EXPECT_EQ(FormatSystemDate(&t, false), "3/5/2024");
    EXPECT_EQ(FormatSystemDate(&t, true), "3/5/2024 12:34:56");
    // A zero date leaves only the time, and a null pointer counts as a zero time even when no time
    // is asked for.
    const SYSTEMTIME zero{};
    EXPECT_EQ(FormatSystemDate(&zero, true), "00:00:00");
    EXPECT_EQ(FormatSystemDate(nullptr, false), "00:00:00");
    EXPECT_EQ(FormatSystemDatePrecise(&t, 3, true), "3/5/2024 12:34:56.789");
    EXPECT_EQ(FormatSystemDatePrecise(&t, 7, true), "3/5/2024");
    EXPECT_EQ(FormatSystemTime(&t, true), "12:34:56 3/5/2024");
    const SYSTEMTIME midnight = st(2024, 3, 5);
    EXPECT_EQ(FormatSystemTime(&midnight, true), "00:00:00");
    struct Case { int digits; const char* text; };
    // Digits are cut off, not rounded: 789 ms gives .7 and .78.
    for (const Case& c : {Case{0, "12:34:56"}, Case{1, "12:34:56.7"}, Case{2, "12:34:56.78"}, Case{3, "12:34:56.789"}}) {
        EXPECT_EQ(FormatSystemTimePrecise(&t, c.digits, false), c.text);
    }
    EXPECT_EQ(FormatSystemTimePrecise(&t, 2, true), "12:34:56.78 3/5/2024");
    // A long date does not fit the 11 characters of the locale buffer and gives no date text.
    Environment longer("UTC", "SSHORTDATE=dddd d MMMM yyyy");
    EXPECT_EQ(FormatSystemDate(&t, false), "");
    // The clock moves on, so only the length is checked. hh:mm:ss.mmm is 12 characters, which
    // shows that 9 digits are held to 3.
    const CString now = FormatCurrentTime(true, 9);
    EXPECT_EQ(now.GetLength(), 12);
    EXPECT_EQ(FormatCurrentTime(true, 0).GetLength(), 8);
}

TEST(DateTimeText, IsoAndCompactTexts)
{
    const SYSTEMTIME t = st(2024, 3, 5, 6, 7, 8, 9);
    EXPECT_EQ(FormatIsoDateTime(t, 0, -3), "2024-03-05T06:07:08.009-03:00");
    EXPECT_EQ(FormatIsoDateTime(t, 0, 1), "2024-03-05T06:07:08.009+01:00");
    EXPECT_EQ(FormatIsoDateTime(t, 1, 1), "2024-03-05");
    EXPECT_EQ(FormatIsoDateTime(t, 2, 0), "06:07:08.009+00:00");
    EXPECT_EQ(FormatIsoDateTime(t, 3, 0), "");
    // The index is the kind; each pair holds the form without dashes and colons, then the one with
    // them, for date, time and both. Kind 6 has no form.
    const char* compact[] = {"20240305", "2024-03-05", "060708.009", "06:07:08.009", "20240305T060708.009",
        "2024-03-05T06:07:08.009", ""};
    for (int kind = 0; kind <= 6; ++kind) {
        EXPECT_EQ(FormatCompactDateTime(t, kind), compact[kind]) << kind;
    }

    SYSTEMTIME out{};
    double offset = 0;
    EXPECT_TRUE(ParseIsoDateTime("2024-03-05T06:07:08.009+01:30", out, &offset));
    EXPECT_TRUE(same_fields(out, t));
    EXPECT_EQ(offset, 1.5);
    EXPECT_TRUE(ParseIsoDateTime("2024-03-05T06:07:08.009-03:00", out, &offset));
    EXPECT_EQ(offset, -3.0);
    // The record still holds the time of the parse before, so this shows that a date alone clears
    // the time fields; the offset pointer may be null.
    EXPECT_TRUE(ParseIsoDateTime("2024-03-05", out, nullptr));
    EXPECT_TRUE(same_fields(out, st(2024, 3, 5)));
    EXPECT_TRUE(ParseIsoDateTime("06:07:08.5", out, nullptr));
    EXPECT_TRUE(same_fields(out, st(0, 0, 0, 6, 7, 8, 5))); // ".5" read as 5 milliseconds
    EXPECT_FALSE(ParseIsoDateTime("20240305T060708", out, nullptr));
    EXPECT_FALSE(ParseIsoDateTime("2024-03", out, nullptr));
    EXPECT_FALSE(ParseIsoDateTime("abcdefghijkl", out, nullptr));
    EXPECT_FALSE(ParseIsoDateTime(nullptr, out, nullptr));
    EXPECT_TRUE(ParseIsoDateTime("2024-03-05T", out, nullptr)); // a time of nothing reads as zeros
}

TEST(DateTimeText, IsoTextsAgreeWithPython)
{
    VEXLO_REQUIRE_PYTHON();
    const auto lines = vexlo_test::run_python(R"(
import datetime, random
random.seed(4)
for _ in range(200):
    t = datetime.datetime(1980, 1, 1) + datetime.timedelta(milliseconds=random.randint(0, 2**41))
    h = random.randint(-12, 14)
    z = t.replace(tzinfo=datetime.timezone(datetime.timedelta(hours=h)))
    print(t.year, t.month, t.day, t.hour, t.minute, t.second, t.microsecond // 1000, h, z.isoformat(timespec='milliseconds'))
)");
    ASSERT_EQ(lines.size(), 200u);
    for (const std::string& line : lines) {
        std::istringstream in(line);
        int v[8];
        std::string iso;
        for (int& x : v) {
            in >> x;
        }
        in >> iso;
        const SYSTEMTIME t = st(v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
        EXPECT_EQ(FormatIsoDateTime(t, 0, v[7]), iso.c_str()) << line;
        SYSTEMTIME back{};
        // Outside the -12 to 14 that Python draws, so an offset left unset is noticed.
        double offset = 99;
        EXPECT_TRUE(ParseIsoDateTime(iso.c_str(), back, &offset));
        EXPECT_TRUE(same_fields(back, t)) << line;
        EXPECT_EQ(offset, v[7]) << line;
    }
}

TEST(DateTimeText, Durations)
{
    Environment env("Europe/Amsterdam", "");
    const SYSTEMTIME a = st(2024, 3, 5, 10, 0, 0);
    const SYSTEMTIME b = st(2024, 3, 5, 11, 2, 3);
    struct Case { int style; const char* forward; };
    // Style 9 has no form of its own and gives that of style 0. Styles 2 to 4 do not pad with
    // zeros.
    const Case cases[] = {
        {1, "01h02'03\""}, {2, "1h 2' 3\""}, {3, "1h 2m 3s"}, {4, "1hr 2min 3sec"}, {0, "01:02:03"}, {9, "01:02:03"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatDuration(a, b, c.style), c.forward) << c.style;
        EXPECT_EQ(FormatDuration(b, a, c.style), CString("-") + c.forward) << c.style;
    }
    EXPECT_EQ(FormatDuration(a, st(2024, 3, 5, 10, 0, 59), 4), "0min 59sec");
    // Whole days are split off in front: 48 hours and 5 seconds are 2 d and 00:00:05. Style 4
    // drops hours of zero but keeps minutes of zero.
    EXPECT_EQ(FormatDuration(a, st(2024, 3, 7, 10, 0, 5), 0), "2 d 00:00:05");
    EXPECT_EQ(FormatDuration(a, st(2024, 3, 7, 10, 0, 5), 4), "2 day 0min 5sec");
    // Across the change to summer time (31 March 2024, 02:00 -> 03:00 local) one hour is missing.
    EXPECT_EQ(FormatDuration(st(2024, 3, 31, 1, 0, 0), st(2024, 3, 31, 4, 0, 0), 0), "02:00:00");
    EXPECT_THROW(FormatDuration(st(1950, 1, 1), b, 0), calendar_time_error);
    EXPECT_THROW(FormatDuration(a, st(2024, 13, 1), 0), calendar_time_error);
    EXPECT_NO_THROW(FormatDuration(st(1800, 1, 1), b, 0)); // a year below 1900 counts as time 0
}

TEST(DateTimeText, DateReaders)
{
    // The reader is part of the case, so several field orders share one table. Digits without
    // separators are split by their count: 050324 is day, month and a two-digit year, which
    // becomes 2024. A missing year becomes 2000, but a text without digits gives all zeros.
    struct Case { SYSTEMTIME (*reader)(const char*); const char* text; int y, m, d; };
    const Case cases[] = {
        {ParseDateDmy, "5.3.24", 2024, 3, 5}, {ParseDateDmy, "050324", 2024, 3, 5},
        {ParseDateDmy, "05032024", 2024, 3, 5}, {ParseDateYmd, "20240305", 2024, 3, 5},
        {ParseDateYmd, "2024305", 2000, 0, 0}, {ParseDateYmd, "2024-03-05", 2024, 3, 5},
        {ParseDateMdy, "3/5/2024", 2024, 3, 5}, {ParseDateMdy, "030524", 2024, 3, 5},
        {ParseDateDmy, "5.3", 2000, 3, 5}, {ParseDateDmy, "", 0, 0, 0}, {ParseDateDmy, "none", 0, 0, 0},
        {ParseDottedDate, "2024.3.5", 2024, 3, 5}, {ParseDottedDate, "2024.3", 0, 0, 0},
        {ParseDottedDate, "2024..5", 2024, 0, 5},
    };
    for (const Case& c : cases) {
        const SYSTEMTIME t = c.reader(c.text);
        EXPECT_TRUE(t.wYear == c.y && t.wMonth == c.m && t.wDay == c.d) << c.text << ": " << t.wYear << "-"
                                                                         << t.wMonth << "-" << t.wDay;
    }
    EXPECT_EQ(ParseDottedDate("2024.3.5.17").wSecond, 17);
    EXPECT_EQ(ParseDateDmy(nullptr).wYear, 0);
}

TEST(DateTimeText, TimeReaders)
{
    // An odd count of digits means an hour of one digit: 934 is 9:34 and 93015 is 9:30:15. The
    // fraction rounds to milliseconds without a carry, so 56.9996 gives 56 and 1000.
    struct Case { const char* text; int h, m, s, ms; };
    const Case cases[] = {
        {"123456.789", 12, 34, 56, 789}, {"934", 9, 34, 0, 0}, {"12:34:56.9996", 12, 34, 56, 1000},
        {"12:34", 12, 34, 0, 0}, {"93015", 9, 30, 15, 0}, {"", 0, 0, 0, 0}, {"x", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const SYSTEMTIME t = ParseTimeText(c.text);
        EXPECT_TRUE(t.wHour == c.h && t.wMinute == c.m && t.wSecond == c.s && t.wMilliseconds == c.ms) << c.text;
    }
    EXPECT_DOUBLE_EQ(TimeTextToSeconds("12:34:56.5"), 45296.5);

    // Preset to 9 so that a field the parser does not write would show; seconds and fraction must
    // become 0 when missing.
    int h = 9, m = 9, s = 9, f = 9;
    EXPECT_TRUE(ParseClockText("12:34", h, m, s, f));
    EXPECT_TRUE(h == 12 && m == 34 && s == 0 && f == 0);
    // The fraction is its digits as a whole number, so .45 is 45 and not 450 ms.
    EXPECT_TRUE(ParseClockText("1:02:03.45", h, m, s, f));
    EXPECT_TRUE(h == 1 && m == 2 && s == 3 && f == 45);
    EXPECT_TRUE(ParseClockText("7:5", h, m, s, f));
    EXPECT_TRUE(h == 7 && m == 0);
    EXPECT_FALSE(ParseClockText(":12", h, m, s, f));
    EXPECT_FALSE(ParseClockText("1234", h, m, s, f));
    EXPECT_FALSE(ParseClockText(nullptr, h, m, s, f));

    EXPECT_FALSE(IsValidDate(sCalendarDate{1979, 12, 31}));
    // The length of the month is not considered, so 31 passes as a day in February.
    EXPECT_TRUE(IsValidDate(sCalendarDate{2024, 2, 31}));
    EXPECT_FALSE(IsValidDate(sCalendarDate{2024, 13, 1}));
    EXPECT_FALSE(IsValidDate(sCalendarDate{2024, 1, 0}));
}

} // namespace
