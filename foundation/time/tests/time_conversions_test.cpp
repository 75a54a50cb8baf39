/*
 * Pins down the conversions between SYSTEMTIME records, day-and-seconds values, GPS times, local
 * time and texts against numbers worked out by hand, and the zone shifts against Python's
 * zoneinfo. A missing time runs through the cases: a zeroed SYSTEMTIME, day 0 with -1.0 seconds
 * and the text "Invalid" stand for it in their forms. Zone and locale settings live in environment
 * variables shared by the whole process, so a test that needs them holds a scope object, which
 * sets the variable, has it read again and undoes that at the end of the block.
 */
#include "foundation/time/time_conversions.h"

#include "foundation/time/tests/system_time_fixture.h"
#include "testing/oracle.h"
#include "platform/win32/last_error.h"

#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace W = Vexlo::Win32Time;

using time_test::same_fields;
using time_test::st;

// Sets the process's time zone for one test and restores it afterwards.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone)
    {
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        if (m_had) {
            // The text is copied because getenv's pointer may no longer be valid once setenv has
            // replaced the variable.
            m_old = old;
        }
        setenv("TZ", zone, 1);
        // The C library keeps its own copy of the zone rules; tzset makes it take up the changed
        // TZ, here and again after the restore.
        tzset();
    }
    ~ZoneScope()
    {
        if (m_had) {
            setenv("TZ", m_old.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    // Kept apart from m_old because an unset TZ and an empty one are different settings: an unset
    // one must be removed again, not set to an empty text.
    bool m_had = false;
    std::string m_old;
};

// Sets the locale table for one test.
class LocaleScope {
public:
    // No former value is kept, and the destructor removes the variable. Scopes therefore have to
    // follow one another, as the blocks in LocaleFormats do; the end of a nested one would also
    // drop the outer setting.
    explicit LocaleScope(const char* spec)
    {
        setenv("VEXLO_LOCALE", spec, 1);
        W::ReloadLocale();
    }
    ~LocaleScope()
    {
        unsetenv("VEXLO_LOCALE");
        W::ReloadLocale();
    }
};

TEST(TimeConversions, SystemTimeRoundTrips)
{
    const sDaySeconds none = SystemTimeToTimeValue(SYSTEMTIME{});
    EXPECT_TRUE(none.day == 0 && none.seconds == -1.0);
    EXPECT_TRUE(same_fields(TimeValueToSystemTime(CVEXLOTime(none)), SYSTEMTIME{}));
    // Day 0 gives the empty record even with valid seconds, although its date, 1858-11-17, lies
    // within the years a SYSTEMTIME can hold.
    EXPECT_TRUE(same_fields(TimeValueToSystemTime(CVEXLOTime(sDaySeconds{0, 0, 100.0})), SYSTEMTIME{}));

    const sDaySeconds epoch = SystemTimeToTimeValue(st(1970, 1, 1));
    EXPECT_TRUE(epoch.day == 40587 && epoch.seconds == 0.0);
    const sDaySeconds ms = SystemTimeToTimeValue(st(2024, 3, 5, 6, 7, 8, 9));
    EXPECT_EQ(ms.day, CalendarDateToMjd(2024, 3, 5));
    EXPECT_DOUBLE_EQ(ms.seconds, 6 * 3600 + 7 * 60 + 8.009);

    // The seconds round to the nearest millisecond, 86400.000, which carries into the next day:
    // 1970-01-02, a Friday, so weekday 5 counted from Sunday as 0.
    const SYSTEMTIME next = TimeValueToSystemTime(CVEXLOTime(sDaySeconds{40587, 0, 86399.9996}));
    EXPECT_TRUE(same_fields(next, st(1970, 1, 2)));
    EXPECT_EQ(next.wDayOfWeek, 5);
}

// A SYSTEMTIME holds the years 1601 to 30827; beyond them there is no time, never a year cut to
// 16 bits (year 67 137 would otherwise come back as 1601).
TEST(TimeConversions, SystemTimeYearsOutsideItsRangeAreNoTime)
{
    const struct {
        int32_t year, month, day;
        bool kept;
    } cases[] = {
        {1600, 12, 31, false}, {1601, 1, 1, true},    {2024, 2, 29, true},
        {30827, 12, 31, true}, {30828, 1, 1, false}, {67137, 1, 1, false},
    };
    for (const auto& c : cases) {
        const CVEXLOTime t(sDaySeconds{CalendarDateToMjd(c.year, c.month, c.day), 0, 3600.0});
        const SYSTEMTIME out = TimeValueToSystemTime(t);
        if (c.kept) {
            EXPECT_TRUE(same_fields(out, st(c.year, c.month, c.day, 1))) << c.year;
        } else {
            EXPECT_TRUE(same_fields(out, SYSTEMTIME{})) << c.year;
        }
    }
}

TEST(TimeConversions, GpsWithOffsets)
{
    // Week 0 means no time even with valid seconds; in the next check a negative seconds value
    // does the same for week 5.
    const sDaySeconds none = GpsToDaySeconds(sGpsTime{0, 0, 100.0}, 0.0);
    EXPECT_TRUE(none.day == 0 && none.seconds == -1.0);
    EXPECT_EQ(GpsToDaySeconds(sGpsTime{5, 0, -1.0}, 0.0).seconds, -1.0);
    // Week 2000 starts on day 44244 + 7 * 2000 = 58244. The offset is subtracted on the way from
    // GPS, giving 86400 - 18 = 86382 s of the day before, and added again on the way back.
    const sDaySeconds leap = GpsToDaySeconds(sGpsTime{2000, 0, 0.0}, 18.0);
    EXPECT_TRUE(leap.day == 58243 && leap.seconds == 86382.0);
    const sGpsTime back = TimeValueToGps(CVEXLOTime(leap), 18.0);
    EXPECT_TRUE(back.week == 2000 && back.seconds == 0.0);
    // The offset must not be added to a missing time, or this would come back as 18 seconds of
    // week 0.
    const sGpsTime zero = TimeValueToGps(CVEXLOTime(), 18.0);
    EXPECT_TRUE(zero.week == 0 && zero.seconds == 0.0);
    EXPECT_EQ(SystemTimeToGps(SYSTEMTIME{}, 0.0).week, 0);
    const sGpsTime from_st = SystemTimeToGps(st(1980, 1, 13, 0, 0, 1), 0.0);
    EXPECT_TRUE(from_st.week == 1 && from_st.seconds == 1.0);

    // A reading near the end of a week while the reference lies 200 s into the next one.
    const SYSTEMTIME reference = TimeValueToSystemTime(CVEXLOTime(sGpsTime{2100, 0, 200.0}));
    CVEXLOTime t;
    // 604500 s in the reference's own week would lie 604300 s after it, so the reading belongs to
    // the week before, 604800 - 604500 = 300 s ahead of the start of week 2100.
    SetTimeFromGpsSecondsOfWeek(t, reference, 604500.0, false, 0.0);
    EXPECT_EQ(t, CVEXLOTime(sGpsTime{2100, 0, 0.0}) - 300.0);
    // ... and the other way round, with an offset subtracted from the reading.
    const SYSTEMTIME late = TimeValueToSystemTime(CVEXLOTime(sGpsTime{2100, 0, 604000.0}));
    // The offset comes off first, 118 - 18 = 100 s, and only then is the week chosen: 100 s lies
    // far before 604000 s, so the reading moves on to week 2101.
    SetTimeFromGpsSecondsOfWeek(t, late, 118.0, true, 18.0);
    EXPECT_EQ(t, CVEXLOTime(sGpsTime{2101, 0, 100.0}));
    // 5000 s stays in week 2100 although it lies 599000 s before the reference, more than half a
    // week. The rule is therefore not the nearest week, as it is in ResolveWeekNear.
    SetTimeFromGpsSecondsOfWeek(t, late, 5000.0, false, 0.0);
    EXPECT_EQ(t, CVEXLOTime(sGpsTime{2100, 0, 5000.0}));
}

TEST(TimeConversions, ResolveNear)
{
    struct Case { int ref_min, ref_sec, min, sec, want_hour, want_min; };
    // The expected times follow from moving by the whole minutes of the gap, cut toward zero, so
    // the result stops less than a minute from the reference on the side it came from. From
    // 10:30:10 to 10:05:50 the gap is -24 min 20 s, so it moves -24 minutes to 10:06:10; from
    // 10:00:10 it is 5 min 40 s, so it moves 5 minutes to 10:05:10.
    const Case cases[] = {{5, 50, 30, 10, 10, 6}, {5, 50, 0, 10, 10, 5}, {59, 30, 0, 10, 10, 59}, {0, 30, 59, 10, 10, 1}};
    for (const Case& c : cases) {
        const CVEXLOTime reference(2024, 3, 5, 10, c.ref_min, c.ref_sec);
        CVEXLOTime t(2024, 3, 5, 10, c.min, c.sec);
        ResolveMinuteNear(t, reference);
        EXPECT_EQ(t, CVEXLOTime(2024, 3, 5, c.want_hour, c.want_min, c.sec)) << c.min;
    }
    SYSTEMTIME t = st(2024, 3, 5, 0, 10);
    // The two are 20 minutes apart across midnight, so the day stays. In the next case they are 23
    // h 40 min apart, and going back one day leaves 20 minutes.
    ResolveSystemTimeNear(t, st(2024, 3, 4, 23, 50));
    EXPECT_TRUE(same_fields(t, st(2024, 3, 5, 0, 10)));
    t = st(2024, 3, 5, 23, 50);
    ResolveSystemTimeNear(t, st(2024, 3, 5, 0, 10));
    EXPECT_TRUE(same_fields(t, st(2024, 3, 4, 23, 50)));
}

TEST(TimeConversions, SystemTimeDifferenceCountsFrom1601)
{
    SYSTEMTIME out{};
    // The gap of 1 day, 1 hour and 0.5 s is added to 1601-01-01, so the day field reads one more
    // than the days elapsed. A negative gap has no such date and gives the empty record.
    SystemTimeDifference(out, st(2024, 3, 5, 10, 0, 0, 500), st(2024, 3, 4, 9, 0, 0));
    EXPECT_TRUE(same_fields(out, st(1601, 1, 2, 1, 0, 0, 500)));
    SystemTimeDifference(out, st(2024, 3, 4), st(2024, 3, 5));
    EXPECT_TRUE(same_fields(out, SYSTEMTIME{}));
}

TEST(TimeConversions, ZonesAgreeWithPython)
{
    VEXLO_REQUIRE_PYTHON();
    // St. John's has offsets that are not whole hours, and UTC has no summer time. The script
    // takes its zone from ZoneInfo and not from TZ, so it can run before the ZoneScope opens.
    for (const char* zone : {"Europe/Amsterdam", "America/St_Johns", "UTC"}) {
        const auto lines = vexlo_test::run_python(std::string(R"(
import datetime, random, zoneinfo
random.seed(3)
z = zoneinfo.ZoneInfo(')") + zone + R"(')
for _ in range(300):
    u = random.randint(946684800, 1893456000)
    utc = datetime.datetime.fromtimestamp(u, datetime.timezone.utc)
    loc = utc.astimezone(z)
    print(utc.strftime('%Y %m %d %H %M %S'), loc.strftime('%Y %m %d %H %M %S'),
          loc.utcoffset().total_seconds() / 3600.0)
)");
        ASSERT_EQ(lines.size(), 300u) << zone;
        ZoneScope scope(zone);
        for (const std::string& line : lines) {
            std::istringstream in(line);
            int v[12];
            double offset = 0;
            // Each line holds six UTC fields, six local fields and then the offset in hours.
            for (int& x : v) {
                in >> x;
            }
            in >> offset;
            // Python prints whole seconds; the 250 ms are added to both sides to show that a zone
            // shift carries the milliseconds along.
            const SYSTEMTIME utc = st(v[0], v[1], v[2], v[3], v[4], v[5], 250);
            const SYSTEMTIME local = st(v[6], v[7], v[8], v[9], v[10], v[11], 250);
            EXPECT_TRUE(same_fields(UtcToLocalTime(utc), local)) << zone << " " << line;
            const CVEXLOTime local_value = UtcToLocalTime(CVEXLOTime(SystemTimeToTimeValue(utc)));
            EXPECT_EQ(local_value - CVEXLOTime(SystemTimeToTimeValue(utc)), offset * 3600.0) << zone << " " << line;
            // Local to UTC is ambiguous only in the repeated hour of autumn; skip those.
            const SYSTEMTIME back = LocalToUtcTime(local);
            // The way back is compared in local time, not in UTC: in the repeated autumn hour two
            // UTC instants share one local time, and either answer passes.
            const SYSTEMTIME back_local = UtcToLocalTime(back);
            EXPECT_TRUE(same_fields(back_local, local)) << zone << " " << line;
        }
        // The current offset from the zone record matches the C library's.
        const std::time_t now = std::time(nullptr);
        struct tm fields {};
        localtime_r(&now, &fields);
        EXPECT_DOUBLE_EQ(GetUtcOffsetHours(), fields.tm_gmtoff / 3600.0) << zone;
    }
    EXPECT_TRUE(same_fields(UtcToLocalTime(SYSTEMTIME{}), SYSTEMTIME{}));
    EXPECT_FALSE(UtcToLocalTime(CVEXLOTime()).IsValid());
}

TEST(TimeConversions, ZoneRecordAndOffsets)
{
    W::TIME_ZONE_INFORMATION zone{};
    zone.Bias = -60;
    zone.DaylightBias = -60;
    // Bias counts minutes from local time to UTC, so the sign turns: -(-60 - 60) / 60 = 2 hours in
    // summer and 1 in winter, where DaylightBias is left out.
    EXPECT_EQ(UtcOffsetHoursOf(zone, W::TIME_ZONE_ID_DAYLIGHT), 2.0);
    EXPECT_EQ(UtcOffsetHoursOf(zone, W::TIME_ZONE_ID_STANDARD), 1.0);
    EXPECT_EQ(UtcOffsetHoursOf(zone, W::TIME_ZONE_ID_INVALID), 0.0);
    ZoneScope scope("Europe/Amsterdam");
    W::TIME_ZONE_INFORMATION read{};
    const DWORD id = W::GetTimeZoneInformation(&read);
    // Which of the two is returned depends on the date of the run.
    EXPECT_TRUE(id == W::TIME_ZONE_ID_STANDARD || id == W::TIME_ZONE_ID_DAYLIGHT);
    EXPECT_EQ(read.Bias, -60);
    EXPECT_EQ(read.DaylightBias, -60);
}

TEST(TimeConversions, Queries)
{
    const CVEXLOTime a(2024, 2, 10, 10, 0, 0.0);
    const CVEXLOTime b(2024, 2, 10, 12, 0, 0.0);
    EXPECT_EQ(MidpointTime(a, b), CVEXLOTime(2024, 2, 10, 11, 0, 0.0));
    EXPECT_FALSE(MidpointTime(a, CVEXLOTime()).IsValid());
    EXPECT_EQ(AbsTimeDifference(a, b), 7200.0);
    EXPECT_EQ(AbsTimeDifference(CVEXLOTime(), b), 0.0);
    // 31 + 29 + 1 = 61, as 2024 is a leap year.
    EXPECT_EQ(SystemTimeDayOfYear(st(2024, 3, 1)), 61);
    EXPECT_EQ(SystemTimeDayOfYear(SYSTEMTIME{}), 0);
    EXPECT_EQ(DayOfYear(a), 41);
    EXPECT_EQ(DaysInYear(a), 366);
    EXPECT_EQ(DaysInMonth(a), 29);
    // The last 0.1 ms of 31 January rounds into 1 February 2023, so the answer is February's 28
    // and not January's 31.
    EXPECT_EQ(DaysInMonth(CVEXLOTime(sDaySeconds{CalendarDateToMjd(2023, 1, 31), 0, 86399.9999})), 28);
    EXPECT_EQ(DaysInMonth(CVEXLOTime()), 0);
    EXPECT_TRUE(IsLeapYearOf(a));
    EXPECT_FALSE(IsLeapYearOf(CVEXLOTime()));
    EXPECT_FALSE(IsAfterUnixEpoch(CVEXLOTime(0.0)));
    EXPECT_TRUE(IsAfterUnixEpoch(CVEXLOTime(0.001)));
    SYSTEMTIME used{};
    CVEXLOTime used_time;
    // The year is taken at noon of the current day, not at the moment of the call, and both
    // outputs receive that noon.
    const double year = GetCurrentDecimalYearUtc(used, used_time);
    EXPECT_TRUE(used.wHour == 12 && used.wMinute == 0 && used_time.GetSeconds() == 43200.0);
    EXPECT_EQ(year, used_time.GetDecimalYear());
}

TEST(TimeConversions, ElapsedPerformanceSeconds)
{
    // 12345 ticks at 10 MHz are 0.0012345 s; the result is cut to steps of 0.00001 s. The negative
    // case below shows that the cut goes toward zero.
    EXPECT_DOUBLE_EQ(ElapsedPerformanceSeconds(0, 12345, 10000000), 0.00123);
    // Thirty hours of a nanosecond counter: the product no longer overflows.
    EXPECT_DOUBLE_EQ(ElapsedPerformanceSeconds(0, 30LL * 3600 * 1000000000LL, 1000000000LL), 108000.0);
    EXPECT_DOUBLE_EQ(ElapsedPerformanceSeconds(0, -12345, 10000000), -0.00123);
    int64_t c1 = 0, c2 = 0;
    ASSERT_TRUE(W::QueryPerformanceCounter(&c1));
    ASSERT_TRUE(W::QueryPerformanceCounter(&c2));
    EXPECT_GE(ElapsedPerformanceSeconds(c1, c2), 0.0);
}

TEST(TimeTexts, TimesOfDayAndDates)
{
    // Up to three decimals the time is first rounded to the millisecond, which moves this one to
    // the next day; with four it is printed as it stands. A separator of 0 leaves the separators
    // out.
    const CVEXLOTime t(sDaySeconds{CalendarDateToMjd(2024, 3, 5), 0, 86399.9996});
    struct Case { int decimals; char sep; const char* text; };
    for (const Case& c : {Case{3, ':', "2024-03-06 00:00:00.000"}, Case{4, ':', "2024-03-05 23:59:59.9996"},
             Case{0, 0, "2024-03-06 000000"}}) {
        EXPECT_EQ(FormatDateTime(t, c.decimals, c.sep), c.text);
    }
    EXPECT_EQ(FormatDateTime(CVEXLOTime(), 3, ':'), "Invalid");
    EXPECT_EQ(FormatTimeOfDay(t, 3, '-'), "00-00-00.000");
    EXPECT_EQ(FormatDaySeconds(CVEXLOTime(sDaySeconds{58849, 0, 7.5}), 1), "58849 007.5");

    const SYSTEMTIME s = st(2024, 3, 5, 12, 34, 56, 789);
    struct SysCase { int decimals; char sep; const char* text; };
    // A SYSTEMTIME's milliseconds are cut, not rounded: .789 becomes .78 and .7. Further decimals
    // are filled with zeros.
    for (const SysCase& c : {SysCase{5, ':', "12:34:56.78900"}, SysCase{3, ':', "12:34:56.789"},
             SysCase{2, '.', "12.34.56.78"}, SysCase{1, ':', "12:34:56.7"}, SysCase{0, 0, "123456"}}) {
        EXPECT_EQ(FormatTimeOfDay(s, c.decimals, c.sep), c.text);
    }
    EXPECT_EQ(FormatTimeOfDay(SYSTEMTIME{}, 3, ':'), "Invalid");
    EXPECT_EQ(FormatDateTime(s, 1, ':'), "2024-03-05 12:34:56.7");
    EXPECT_EQ(FormatDateTime(SYSTEMTIME{}, 1, ':'), "Invalid");
    EXPECT_EQ(FormatDaySeconds(st(1970, 1, 1, 0, 0, 7, 500), 1), "40587 007.5");
    EXPECT_EQ(FormatDaySeconds(SYSTEMTIME{}, 1), "Invalid");

    const CVEXLOTime d(2024, 3, 5, 6, 7, 8.9996);
    EXPECT_EQ(FormatDateTimeDigits(d, true, true), "20240305060709");
    EXPECT_EQ(FormatDateTimeDigits(d, true, false), "20240305");
    EXPECT_EQ(FormatDateTimeDigits(d, false, true), "060709");
    // Asking for neither date nor time gives "Invalid", the same text as for a missing time.
    EXPECT_EQ(FormatDateTimeDigits(d, false, false), "Invalid");
    EXPECT_EQ(FormatDateTimeDigits(CVEXLOTime(), true, true), "Invalid");
}

TEST(TimeTexts, StrftimeTexts)
{
    // With local time equal to UTC, the expected texts hold whether or not the formatting goes
    // through the local zone.
    ZoneScope scope("UTC");
    const CVEXLOTime t(2024, 3, 5, 6, 7, 8.25);
    EXPECT_EQ(FormatTime(t, "%Y-%m-%d %H:%M:%S"), "2024-03-05 06:07:08");
    EXPECT_EQ(FormatTime(CVEXLOTime(1969, 12, 31, 0, 0, 0.0), "%Y"), "Invalid");
    EXPECT_EQ(FormatTime(CVEXLOTime(), "%x %X"), "Invalid");
    EXPECT_EQ(FormatTime(t, std::string(200, 'x').c_str()), ""); // does not fit in 128 characters
    EXPECT_EQ(FormatDateTimeLocale(CVEXLOTime(), 0, 0), "Invalid");
}

TEST(TimeTexts, Durations)
{
    struct Case { double seconds; bool whole; const char* text; };
    // 90061.5 s is one day and 3661.5 s, hence 01:01:01.5. For whole seconds the value is rounded
    // before it is split, so 59.96 carries into a minute; with a decimal it is split first.
    const Case cases[] = {
        {90061.5, false, "1 d 01:01:01.5"},
        {-59.96, true, "-00:01:00"},
        {59.96, false, "00:00:60.0"}, // printed, not carried
        {3725.0, true, "01:02:05"},
        {0.0, false, "00:00:00.0"},
        {172800.0, true, "2 d 00:00:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatSecondsAsDuration(c.seconds, c.whole), c.text) << c.seconds;
    }
}

TEST(TimeTexts, LocaleFormats)
{
    const CVEXLOTime t(2024, 3, 5, 14, 7, 8.0);
    {
        LocaleScope locale("");
        EXPECT_EQ(GetLocaleTimeFormat(false), "h:mm:ss tt");
        EXPECT_EQ(GetLocaleTimeFormat(true), "h:mm tt");
        EXPECT_EQ(GetLocaleShortDateFormat(), "M/d/yyyy");
        EXPECT_EQ(FormatDateLocale(t, W::DATE_SHORTDATE), "3/5/2024");
        EXPECT_EQ(FormatDateLocale(t, W::DATE_LONGDATE), "Tuesday, March 5, 2024");
        EXPECT_EQ(FormatTimeLocale(t, DWORD(0)), "2:07:08 PM");
        EXPECT_EQ(FormatTimeLocale(t, W::TIME_NOSECONDS), "2:07 PM");
        EXPECT_EQ(FormatTimeLocale(t, W::TIME_FORCE24HOURFORMAT), "14:07:08");
        // Letters in single quotes are copied as they are; without the quotes the d of "day" would
        // be read as a day number.
        EXPECT_EQ(FormatDateLocale(t, "ddd dd MMM yy 'day' d"), "Tue 05 Mar 24 day 5");
        EXPECT_EQ(FormatTimeLocale(t, "HH'h'mm"), "14h07");
        EXPECT_EQ(FormatDateTimeLocale(t, W::DATE_SHORTDATE, 0), "3/5/2024 2:07:08 PM");
        EXPECT_EQ(FormatDateLocale(CVEXLOTime(), "yyyy"), "Invalid");
        // The Win32 buffer contract: size 0 asks for the size, a short buffer fails.
        EXPECT_EQ(W::GetLocaleInfoA(W::LOCALE_NEUTRAL, W::LOCALE_SSHORTDATE, nullptr, 0), 9);
        char small[4] = {};
        EXPECT_EQ(W::GetLocaleInfoA(W::LOCALE_NEUTRAL, W::LOCALE_SSHORTDATE, small, 4), 0);
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        const SYSTEMTIME bad = st(2023, 2, 29);
        char buffer[32] = {};
        EXPECT_EQ(W::GetDateFormatA(W::LOCALE_NEUTRAL, 0, &bad, "yyyy", buffer, 32), 0);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    {
        LocaleScope locale("STIMEFORMAT=HH:mm:ss|SSHORTDATE=dd.MM.yyyy");
        EXPECT_EQ(GetLocaleTimeFormat(true), "HH:mm");
        EXPECT_EQ(FormatDateLocale(t, W::DATE_SHORTDATE), "05.03.2024");
    }
    {
        // With no seconds in the format there is nothing to cut off, and the result is an empty
        // text, not the format itself.
        LocaleScope locale("STIMEFORMAT=HH:mm");
        EXPECT_EQ(GetLocaleTimeFormat(true), "");
    }
    {
        // The separator removed along with the seconds comes from STIME, so ".s" goes and "H.m"
        // stays.
        LocaleScope locale("STIMEFORMAT=H.m.s|STIME=.");
        EXPECT_EQ(GetLocaleTimeFormat(true), "H.m");
    }
}

} // namespace
