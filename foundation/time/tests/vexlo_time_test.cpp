/*
 * Tests CVEXLOTime, a day number counted from 1858-11-17 plus seconds of that day, and the
 * calendar functions under it. Python scripts supply expected dates, weekdays and GPS weeks for
 * wide ranges; hand-made cases cover the edges. Several tests pin behaviour that a caller could
 * easily assume otherwise: which operations bring the seconds back into one day, where digits are
 * rounded and where they are cut, and what an invalid value gives in each form. VectorArchive
 * stands in for a real archive, so the stored bytes can be examined and altered.
 */
#include "foundation/time/vexlo_time.h"

#include "testing/oracle.h"

#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A minimal little-endian archive over a byte vector, enough for int32 and double fields.
class VectorArchive final : public Vexlo::IArchive {
public:
    std::vector<uint8_t> bytes;
    // Only reads move pos, while writes go to the end of bytes. Data just written can thus be read
    // from the start, and reading it again needs pos set back to 0.
    size_t pos = 0;

    // Texts and bools are neither stored nor read back, so a type that archives them would not
    // round-trip here.
    IArchive& write_string(const std::string&) override { return *this; }
    IArchive& write_bool(bool) override { return *this; }
    // Numbers are copied as they lie in memory, so the archive is little-endian on a little-endian
    // machine.
    IArchive& write_double(double v) override { put(&v, 8); return *this; }
    IArchive& write_float(float v) override { put(&v, 4); return *this; }
    IArchive& write_int64(int64_t v) override { put(&v, 8); return *this; }
    IArchive& write_uint64(uint64_t v) override { put(&v, 8); return *this; }
    IArchive& write_int32(int32_t v) override { put(&v, 4); return *this; }
    IArchive& write_uint32(uint32_t v) override { put(&v, 4); return *this; }
    IArchive& write_int16(int16_t v) override { put(&v, 2); return *this; }
    IArchive& write_uint16(uint16_t v) override { put(&v, 2); return *this; }
    IArchive& write_int8(int8_t v) override { put(&v, 1); return *this; }
    IArchive& write_uint8(uint8_t v) override { put(&v, 1); return *this; }
    void write_bytes(const void* d, int32_t n) override { put(d, size_t(n)); }
    IArchive& read_string(std::string&) override { return *this; }
    IArchive& read_bool(bool&) override { return *this; }
    IArchive& read_double(double& v) override { get(&v, 8); return *this; }
    IArchive& read_float(float& v) override { get(&v, 4); return *this; }
    IArchive& read_int64(int64_t& v) override { get(&v, 8); return *this; }
    IArchive& read_uint64(uint64_t& v) override { get(&v, 8); return *this; }
    IArchive& read_int32(int32_t& v) override { get(&v, 4); return *this; }
    IArchive& read_uint32(uint32_t& v) override { get(&v, 4); return *this; }
    IArchive& read_int16(int16_t& v) override { get(&v, 2); return *this; }
    IArchive& read_uint16(uint16_t& v) override { get(&v, 2); return *this; }
    IArchive& read_int8(int8_t& v) override { get(&v, 1); return *this; }
    IArchive& read_uint8(uint8_t& v) override { get(&v, 1); return *this; }
    void read_bytes(void* d, int32_t n) override { get(d, size_t(n)); }

private:
    void put(const void* d, size_t n)
    {
        const auto* p = static_cast<const uint8_t*>(d);
        bytes.insert(bytes.end(), p, p + n);
    }
    void get(void* d, size_t n)
    {
        // The end is tested before anything is copied or pos moves. This relies on fail not
        // returning, as the copy below would otherwise read past the vector.
        if (pos + n > bytes.size()) {
            fail(7, "end of block");
        }
        std::memcpy(d, bytes.data() + pos, n);
        pos += n;
    }
};

TEST(CalendarOracle, DatesAndWeekdaysAgreeWithPython)
{
    VEXLO_REQUIRE_PYTHON();
    // Every 13th day from 0001-01-01 to 9999-12-31, with weekday (0 Sunday), day of year, leap.
    const auto lines = vexlo_test::run_python(R"(
import datetime, calendar
base = datetime.date(1858, 11, 17).toordinal()
first = datetime.date(1, 1, 1).toordinal()
last = datetime.date(9999, 12, 31).toordinal()
out = []
for o in list(range(first, last + 1, 13)) + [last]:
    d = datetime.date.fromordinal(o)
    out.append('%d %d %d %d %d %d %d' % (o - base, d.year, d.month, d.day, d.isoweekday() % 7,
               d.timetuple().tm_yday, 1 if calendar.isleap(d.year) else 0))
print('\n'.join(out))
)");
    // The 3652059 days in steps of 13, plus the last day, make 280929 lines; the lower bound
    // catches a script that stopped early. As 13 and 7 share no factor, the steps pass through all
    // weekdays.
    ASSERT_GT(lines.size(), 200000u);
    for (const std::string& line : lines) {
        std::istringstream in(line);
        int32_t mjd = 0, y = 0, m = 0, d = 0, weekday = 0, yday = 0, leap = 0;
        in >> mjd >> y >> m >> d >> weekday >> yday >> leap;
        // ASSERT ends the test at the first wrong date; with EXPECT one calendar error could
        // report itself thousands of times.
        ASSERT_EQ(CalendarDateToMjd(y, m, d), mjd) << line;
        int32_t ry = 0, rm = 0, rd = 0;
        MjdToCalendarDate(mjd, ry, rm, rd);
        ASSERT_TRUE(ry == y && rm == m && rd == d) << line;
        CVEXLOTime t(y, m, d, 0, 0, 0.0);
        ASSERT_EQ(t.GetWeekday(), weekday) << line;
        ASSERT_EQ(t.GetDayOfYear(), yday) << line;
        ASSERT_EQ(IsLeapYear(y), leap == 1) << line;
        ASSERT_EQ(t.GetDaysInYear(), leap ? 366 : 365) << line;
    }
}

TEST(Calendar, EveryDayRoundTripsAndStepsByOne)
{
    const int32_t first = CalendarDateToMjd(1, 1, 1);
    const int32_t last = CalendarDateToMjd(9999, 12, 31);
    int32_t py = 0, pm = 0, pd = 0;
    // Starts the walk with the day before 0001-01-01. The first step passes the check below only
    // if that day is given as 31 December of year 0, or at least as some day in that December.
    MjdToCalendarDate(first - 1, py, pm, pd);
    for (int32_t mjd = first; mjd <= last; ++mjd) {
        int32_t y = 0, m = 0, d = 0;
        MjdToCalendarDate(mjd, y, m, d);
        ASSERT_EQ(CalendarDateToMjd(y, m, d), mjd);
        // The next date follows the previous one: same month and day + 1, or the first of the next.
        const bool next_day = y == py && m == pm && d == pd + 1;
        // A new month is the next one in the same year, or January after a December of the year
        // before.
        const bool next_month = d == 1 && ((y == py && m == pm + 1) || (y == py + 1 && m == 1 && pm == 12));
        ASSERT_TRUE(next_day || next_month) << y << "-" << m << "-" << d;
        // The walk gives every month's length: the day before a first is the month's last.
        if (next_month && mjd > first) {
            ASSERT_EQ(DaysInMonth(py, pm), pd) << py << "-" << pm;
        }
        py = y, pm = m, pd = d;
    }
}

TEST(Calendar, FixedDaysAndYearLengths)
{
    struct Case { int32_t y, m, d, mjd; };
    // The walk above shows only that days follow one another; these dates tie the numbering to
    // fixed points. The last is the leap day of a century year divisible by 400.
    for (const Case& c : {Case{1858, 11, 17, 0}, Case{1970, 1, 1, 40587}, Case{1980, 1, 6, 44244},
             Case{2000, 2, 29, 51603}}) {
        EXPECT_EQ(CalendarDateToMjd(c.y, c.m, c.d), c.mjd);
    }
    EXPECT_EQ(CVEXLOTime(1970, 1, 1, 0, 0, 0.0).GetDayOfYear(), 1);
    EXPECT_EQ(CVEXLOTime(2000, 12, 31, 0, 0, 0.0).GetDayOfYear(), 366);
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_EQ(CVEXLOTime(2023, 2, 10, 0, 0, 0.0).GetDaysInMonth(), 28);
    EXPECT_EQ(CVEXLOTime(2024, 2, 10, 0, 0, 0.0).GetDaysInMonth(), 29);
    EXPECT_EQ(DaysInMonth(2024, 0), 0);
    EXPECT_EQ(DaysInMonth(2024, 13), 0);
    // Month 13 carries into the next year.
    EXPECT_EQ(CalendarDateToMjd(2023, 13, 1), CalendarDateToMjd(2024, 1, 1));
    // With five arguments the second is the day of the year: 31 + 29 = 60 is 29 February in 2024.
    EXPECT_EQ(CVEXLOTime(2024, 60, 6, 30, 0.0), CVEXLOTime(2024, 2, 29, 6, 30, 0.0));
}

TEST(UnixAndGpsOracle, AgreeWithPython)
{
    VEXLO_REQUIRE_PYTHON();
    // Unix seconds in quarter seconds (exact in binary) from 1900 to 2200, with calendar fields,
    // GPS week and seconds of week of the same instant (no leap seconds: the same scale).
    const auto lines = vexlo_test::run_python(R"(
import datetime, random
random.seed(7)
epoch = datetime.datetime(1970, 1, 1)
gps = datetime.datetime(1980, 1, 6)
values = [0.0, -1.0, 86399.75, 315964800.0, 315964799.75, -2208988800.0, 7258118399.75]
values += [random.randint(-2208988800 * 4, 7258118399 * 4) / 4.0 for _ in range(20000)]
for u in values:
    t = epoch + datetime.timedelta(seconds=u)
    g = t - gps
    week = g.days // 7
    sow = (g.days % 7) * 86400 + g.seconds + g.microseconds / 1e6
    sec = t.second + t.microsecond / 1e6
    print(repr(u), t.year, t.month, t.day, t.hour, t.minute, repr(sec), week, repr(sow))
)");
    ASSERT_GT(lines.size(), 20000u);
    for (const std::string& line : lines) {
        std::istringstream in(line);
        double u = 0, sec = 0, sow = 0;
        int32_t y = 0, mo = 0, d = 0, h = 0, mi = 0, week = 0;
        in >> u >> y >> mo >> d >> h >> mi >> sec >> week >> sow;
        // A single double is taken as Unix seconds. Negative ones belong to days before 40587, so
        // the split into days must round down, not toward zero.
        const CVEXLOTime t(u);
        int32_t ty = 0, tmo = 0, td = 0, th = 0, tmi = 0;
        double ts = 0;
        t.GetDateTime(ty, tmo, td, th, tmi, ts);
        // The seconds can be compared with ==, because the script prints them with repr, which
        // reads back to the same double.
        ASSERT_TRUE(ty == y && tmo == mo && td == d && th == h && tmi == mi && ts == sec) << line;
        ASSERT_EQ(CVEXLOTime(y, mo, d, h, mi, sec), t) << line;
        if (u >= 315964800.0) { // from the GPS epoch on (the week division truncates below it)
            const sGpsTime g = t.GetGpsWeekSeconds();
            ASSERT_TRUE(g.week == week && g.seconds == sow) << line;
            ASSERT_EQ(CVEXLOTime(g), t) << line;
        }
        ASSERT_EQ((CVEXLOTime(u) - CVEXLOTime(0.0)), u) << line;
    }
}

TEST(TimeValue, InvalidValueAndGettersGiveZeros)
{
    const CVEXLOTime invalid;
    EXPECT_FALSE(invalid.IsValid());
    EXPECT_EQ(invalid.GetDay(), 0);
    EXPECT_EQ(invalid.GetSeconds(), -1.0);
    // A total of 0.0 is also what midnight of day 0 gives, so a caller has to ask IsValid to tell
    // the two apart.
    EXPECT_EQ(invalid.GetTotalSeconds(), 0.0);
    EXPECT_EQ(invalid.GetMjd(), 0.0);
    EXPECT_EQ(invalid.GetDayOfYear(), 0);
    EXPECT_EQ(invalid.GetDecimalYear(), 0.0);
    const sGpsTime g = invalid.GetGpsWeekSeconds();
    EXPECT_TRUE(g.week == 0 && g.seconds == 0.0);
    EXPECT_EQ(invalid.FormatTimeOfDay(3, ':'), "Invalid");
    EXPECT_EQ(invalid.FormatDaySeconds(1), "Invalid");
    // Any seconds of -1.0 or below are invalid, whatever the day.
    EXPECT_FALSE(CVEXLOTime(sDaySeconds{50000, 0, -1.5}).IsValid());
    // The limit is -1.0 itself: seconds between it and 0 are not normalised, yet they count as
    // valid.
    EXPECT_TRUE(CVEXLOTime(sDaySeconds{0, 0, -0.5}).IsValid());
    // Plain forms: unused bytes zero.
    const sDaySeconds ds = CVEXLOTime(1.5).GetDaySeconds();
    EXPECT_TRUE(ds.day == 40587 && ds.unused == 0 && ds.seconds == 1.5);
}

TEST(TimeValue, GpsForms)
{
    struct Case { int32_t week; double sow; int32_t day; double seconds; bool valid; };
    // The day is 44244 + 7 * week plus the whole days in the seconds of week. Week -6320 starts on
    // day 44244 - 44240 = 4, and -345601 s is four days and one second back, which lands exactly
    // on day 0 with -1.0 seconds. For week 100 the -10.0 stays in the seconds, and being below
    // -1.0 it makes the time invalid.
    const Case cases[] = {
        {1, 0.0, 44251, 0.0, true},
        {-6320, -345601.0, 0, -1.0, false},  // the invalid GPS form
        {100, -10.0, 44944, -10.0, false},   // negative seconds of week are not carried
        {2000, 86400.0 * 3 + 5.5, 44244 + 14000 + 3, 5.5, true},
    };
    for (const Case& c : cases) {
        const CVEXLOTime t(sGpsTime{c.week, 0, c.sow});
        EXPECT_EQ(t.GetDay(), c.day) << c.week;
        EXPECT_EQ(t.GetSeconds(), c.seconds) << c.week;
        EXPECT_EQ(t.IsValid(), c.valid) << c.week;
    }
    const sGpsTime back = CVEXLOTime(sGpsTime{2000, 0, 300000.25}).GetGpsWeekSeconds();
    EXPECT_TRUE(back.week == 2000 && back.unused == 0 && back.seconds == 300000.25);
}

TEST(TimeValue, UnixSecondsAndTotals)
{
    // One second before the epoch is the last second of day 40586, not day 40587 with -1.0
    // seconds, which would be invalid.
    const CVEXLOTime t(-1.0);
    EXPECT_EQ(t.GetDay(), 40586);
    EXPECT_EQ(t.GetSeconds(), 86399.0);
    CVEXLOTime u;
    // Total seconds count from day 0, unlike the Unix seconds of the constructor; the return value
    // is the number of whole days.
    EXPECT_EQ(u.SetTotalSeconds(86400.0 * 3 + 7), 3);
    EXPECT_EQ(u.GetSeconds(), 7.0);
    EXPECT_EQ(u.GetTotalSeconds(), 86400.0 * 3 + 7);
    EXPECT_EQ(u.GetTotalHours(), 72.0 + 7.0 / 3600.0);
    EXPECT_EQ(u.GetTotalMinutes(), 3 * 1440.0 + 7.0 / 60.0);
    EXPECT_DOUBLE_EQ(u.GetMjd(), 3.0 + 7.0 / 86400.0);
    struct tm fields {};
    // A tm counts years from 1900 and months from 0, so 124 and 2 mean March 2024.
    fields.tm_year = 124, fields.tm_mon = 2, fields.tm_mday = 15, fields.tm_hour = 6, fields.tm_min = 7,
    fields.tm_sec = 8;
    EXPECT_EQ(CVEXLOTime(fields), CVEXLOTime(2024, 3, 15, 6, 7, 8.0));
    EXPECT_EQ(CVEXLOTime(2024, 75, 6, 7, 8.0), CVEXLOTime(2024, 3, 15, 6, 7, 8.0)); // day of year 75
    // Hour, minute and second alone leave the day at 0: 3600 + 120 + 3.5 = 3723.5 s. Such a time
    // needs ResolveDayNear to get its date.
    const CVEXLOTime bare(1, 2, 3.5);
    EXPECT_TRUE(bare.GetDay() == 0 && bare.GetSeconds() == 3723.5);
}

TEST(TimeValue, DecimalYears)
{
    VEXLO_REQUIRE_PYTHON();
    // Each line carries two forms: the year with its fraction of that year's own length, 365 or
    // 366 days, and the fraction alone over a fixed length of 365.2425 days.
    const auto lines = vexlo_test::run_python(R"(
import datetime, calendar
for (y, m, d, s) in [(2024, 1, 1, 0), (2024, 7, 2, 43200), (2023, 12, 31, 86399), (1900, 3, 1, 0), (2000, 12, 31, 3600)]:
    t = datetime.datetime(y, m, d) + datetime.timedelta(seconds=s)
    start = datetime.datetime(y, 1, 1)
    length = 366 if calendar.isleap(y) else 365
    print(y, m, d, s, repr(y + (t - start).total_seconds() / 86400.0 / length),
          repr((t - start).total_seconds() / 86400.0 / 365.2425))
)");
    for (const std::string& line : lines) {
        std::istringstream in(line);
        int32_t y = 0, m = 0, d = 0;
        double s = 0, decimal = 0, fixed = 0;
        in >> y >> m >> d >> s >> decimal >> fixed;
        const CVEXLOTime t(y, m, d, 0, 0, s);
        EXPECT_NEAR(t.GetDecimalYear(), decimal, 1e-12) << line;
        int32_t fy = 0;
        double fraction = 0;
        // The last argument, true, selects the fixed length of 365.2425 days, here and in
        // SetDecimalYear.
        t.GetYearFraction(fy, fraction, true);
        EXPECT_EQ(fy, y);
        EXPECT_NEAR(fraction, fixed, 1e-12) << line;
        CVEXLOTime back;
        // Back within a millisecond (a midnight may come back a hair before it, on the day before).
        back.SetDecimalYear(decimal);
        // Doubles near 2024 lie about 2.3e-13 years apart, roughly 7 microseconds, so an exact way
        // back cannot be expected. Comparing the difference also accepts a result on the other
        // side of midnight, which comparing fields would not.
        EXPECT_NEAR(back - t, 0.0, 1e-3) << line;
        back.SetDecimalYear(y, fixed, true);
        EXPECT_NEAR(back - t, 0.0, 1e-3) << line;
    }
}

TEST(TimeValue, ArithmeticNormalisesAndLeavesOperand)
{
    const CVEXLOTime a(sDaySeconds{100, 0, 84600.0});
    // 84600 + 3600 = 88200 s, which is day 101 with 1800 s.
    const CVEXLOTime b = a + 3600.0;
    EXPECT_TRUE(b.GetDay() == 101 && b.GetSeconds() == 1800.0);
    EXPECT_TRUE(a.GetDay() == 100 && a.GetSeconds() == 84600.0);
    CVEXLOTime c = a;
    const CVEXLOTime copy = (c += 3600.0);
    EXPECT_EQ(c, b);
    EXPECT_EQ(copy, b);
    c -= 86400.0 * 2;
    EXPECT_TRUE(c.GetDay() == 99 && c.GetSeconds() == 1800.0);
    // Subtracting nothing from the invalid value normalises it into a valid time.
    const CVEXLOTime n = CVEXLOTime() - 0.0;
    EXPECT_TRUE(n.GetDay() == -1 && n.GetSeconds() == 86399.0 && n.IsValid());
    CVEXLOTime h(sDaySeconds{10, 0, 3600.0});
    // 3600 - 7200 = -3600 s is carried to day 9 with 86400 - 3600 = 82800 s.
    h.AddHours(-2);
    EXPECT_TRUE(h.GetDay() == 9 && h.GetSeconds() == 82800.0);
    CVEXLOTime invalid;
    // AddHours leaves an invalid time alone, while the subtraction above turned one into a valid
    // time.
    invalid.AddHours(5);
    EXPECT_FALSE(invalid.IsValid());
    CVEXLOTime raw(sDaySeconds{5, 0, -90000.0});
    // Normalized changes its argument too, so raw holds the new value afterwards. Two days are
    // needed to lift the seconds above zero: -90000 + 172800 = 82800, and 5 - 2 = 3.
    const CVEXLOTime normal = CVEXLOTime::Normalized(raw);
    EXPECT_TRUE(raw.GetDay() == 3 && raw.GetSeconds() == 82800.0 && normal == raw);
    EXPECT_EQ(CVEXLOTime(2.0) - CVEXLOTime(0.5), 1.5);
}

TEST(TimeValue, ComparisonRules)
{
    const CVEXLOTime a(sDaySeconds{1, 0, 0.0});
    // The same instant as a, but not normalised. Equality looks at the stored day and seconds,
    // while the order operators go by the distance in time, so a <= b and a >= b both hold
    // although a == b does not.
    const CVEXLOTime b(sDaySeconds{0, 0, 86400.0});
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a != b);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(a > b);
    EXPECT_TRUE(a <= b);
    EXPECT_TRUE(a >= b);
    const CVEXLOTime invalid;
    // No special case is needed for this order: -1.0 seconds of day 0 simply lies before its
    // midnight.
    EXPECT_TRUE(invalid < CVEXLOTime(sDaySeconds{0, 0, 0.0}));
    // Compare marks an invalid left side with -999, so a caller should test the sign and not look
    // for -1.
    EXPECT_EQ(invalid.Compare(a), -999);
    EXPECT_EQ(a.Compare(invalid), 1);
    EXPECT_EQ(a.Compare(b), 1); // by day first
    EXPECT_EQ(b.Compare(a), -1);
    EXPECT_EQ(a.Compare(a), 0);
}

TEST(TimeValue, ResolveNearReferences)
{
    struct Case { int32_t day; double seconds; int32_t ref_day; double ref_seconds; int32_t want_day; int32_t moved; };
    // The time of day is kept and the day moved until the time lies within half a day of the
    // reference; moved is the number of days returned. For 43200.5 s against midnight the day
    // before is nearer, 43199.5 s away.
    const Case cases[] = {
        {0, 1800.0, 500, 85800.0, 501, 501},    // 00:30 with no day against 23:50 of day 500
        {500, 43200.0, 500, 0.0, 500, 0},       // exactly half a day stays
        {500, 43200.5, 500, 0.0, 499, -1},
        {400, 100.0, 500, 0.0, 500, 100},       // far away: moves by whole days
    };
    for (const Case& c : cases) {
        CVEXLOTime t(sDaySeconds{c.day, 0, c.seconds});
        EXPECT_EQ(t.ResolveDayNear(CVEXLOTime(sDaySeconds{c.ref_day, 0, c.ref_seconds})), c.moved) << c.day;
        EXPECT_EQ(t.GetDay(), c.want_day) << c.day;
    }
    CVEXLOTime t;
    // 23:59 on day 700 would lie 86240 s after the reference; on day 699 it lies only 160 s before
    // it.
    EXPECT_EQ(t.SetTimeOfDayNear(CVEXLOTime(sDaySeconds{700, 0, 100.0}), 23, 59, 0.0), -1);
    EXPECT_TRUE(t.GetDay() == 699 && t.GetSeconds() == 86340.0);

    // Seconds of week near the end of week 2000 against a reference early in week 2001.
    CVEXLOTime w(sGpsTime{2001, 0, 604000.0});
    // The limit is half a week, 302400 s. In week 2001 the time would be 603900 s after the
    // reference, in week 2000 it is 900 s before.
    EXPECT_EQ(w.ResolveWeekNear(sGpsTime{2001, 0, 100.0}), -1);
    EXPECT_EQ(w, CVEXLOTime(sGpsTime{2000, 0, 604000.0}));
    CVEXLOTime v(sGpsTime{1999, 0, 100.0});
    // Moving one week to 2000 would still leave 599900 s, so it moves two: 100 s of week 2001 is
    // 4900 s after the reference.
    EXPECT_EQ(v.ResolveWeekNear(CVEXLOTime(sGpsTime{2000, 0, 600000.0})), 2);
    EXPECT_EQ(v, CVEXLOTime(sGpsTime{2001, 0, 100.0}));
}

TEST(TimeValue, RoundedAndMicroFields)
{
    struct Case { double seconds; int32_t day, h, m, s, ms, weekday; };
    const Case cases[] = {
        {86399.9996, 2, 0, 0, 0, 0, 5},   // rounds into 00:00:00.000 of Friday 1970-01-02
        {3723.4564, 1, 1, 2, 3, 456, 4},
        {59.9995, 1, 0, 1, 0, 0, 4},
    };
    for (const Case& c : cases) {
        const CVEXLOTime t(sDaySeconds{40587, 0, c.seconds});
        int32_t y = 0, mo = 0, d = 0, w = 0, h = 0, m = 0, s = 0, ms = 0;
        t.GetDateTimeRounded(y, mo, d, w, h, m, s, ms);
        EXPECT_TRUE(y == 1970 && mo == 1 && d == c.day && h == c.h && m == c.m && s == c.s && ms == c.ms
            && w == c.weekday)
            << c.seconds << ": " << d << " " << h << ":" << m << ":" << s << "." << ms << " w" << w;
    }
    {
        // The last day a time can name has no next day to round into: it stays at its last
        // millisecond (a shared buffer may hold any day number).
        const CVEXLOTime last(sDaySeconds{INT32_MAX, 0, 86399.9996});
        int32_t y = 0, mo = 0, d = 0, w = 0, hh = 0, mm = 0, ss = 0, ms = 0;
        last.GetDateTimeRounded(y, mo, d, w, hh, mm, ss, ms);
        EXPECT_TRUE(hh == 23 && mm == 59 && ss == 59 && ms == 999) << hh << ":" << mm << ":" << ss << "." << ms;
    }
    int32_t h = 0, m = 0, s = 0, us = 0;
    // Microseconds are cut, not rounded, so this stays on its day, whereas GetDateTimeRounded
    // would carry it over.
    CVEXLOTime(sDaySeconds{1, 0, 86399.9999999}).GetTimeOfDayMicro(h, m, s, us);
    EXPECT_TRUE(h == 23 && m == 59 && s == 59 && us == 999999);
}

TEST(TimeValue, TruncateSeconds)
{
    CVEXLOTime t(sDaySeconds{1, 0, 125.75});
    // A step of 0 drops the fraction alone; a step of 60 goes down to the last multiple, 125 to
    // 120.
    t.TruncateSeconds(0);
    EXPECT_EQ(t.GetSeconds(), 125.0);
    t.TruncateSeconds(60);
    EXPECT_EQ(t.GetSeconds(), 120.0);
}

TEST(TimeValue, TimeOfDayAndDaySecondsTexts)
{
    struct Case { double seconds; int32_t decimals; char separator; const char* text; };
    // With three decimals the value is rounded to the millisecond and wraps to 00:00:00.000, and
    // the text has no day to show that. Otherwise digits are cut: .456 gives .45 and .4. More than
    // six decimals print as six.
    const Case cases[] = {
        {86399.9996, 3, ':', "00:00:00.000"},
        {86399.9996, 4, ':', "23:59:59.9996"},
        {3723.456, 2, 0, "010203.45"},
        {3723.456, 0, '-', "01-02-03"},
        {3723.456, 1, ':', "01:02:03.4"},
        {3723.456789, 6, ':', "01:02:03.456789"},
        {3723.456789, 9, ':', "01:02:03.456789"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CVEXLOTime(sDaySeconds{58849, 0, c.seconds}).FormatTimeOfDay(c.decimals, c.separator), c.text);
    }
    // The whole seconds are filled up to three digits, so 7.5 prints as 007.5; larger values take
    // the width they need.
    EXPECT_EQ(CVEXLOTime(sDaySeconds{58849, 0, 7.5}).FormatDaySeconds(1), "58849 007.5");
    EXPECT_EQ(CVEXLOTime(sDaySeconds{58849, 0, 3600.5}).FormatDaySeconds(3), "58849 3600.500");
}

TEST(TimeValue, LibraryTextsAndPatterns)
{
    const CVEXLOTime t(2002, 1, 1, 10, 0, 1.1234);
    // These texts show six digits but hold whole milliseconds: .1234 becomes .123000. When the
    // fraction is zero it is left out, as the ToIsoExtendedString check below shows.
    EXPECT_EQ(t.ToSimpleString(), "2002-Jan-01 10:00:01.123000");
    EXPECT_EQ(t.ToIsoString(), "20020101T100001.123000");
    EXPECT_EQ(t.ToIsoExtendedString(), "2002-01-01T10:00:01.123000");
    EXPECT_EQ(t.TimeOfDayToSimpleString(), "10:00:01.123000");
    EXPECT_EQ(CVEXLOTime(2002, 1, 1, 10, 0, 1.0).ToIsoExtendedString(), "2002-01-01T10:00:01");
    EXPECT_EQ(t.Format("%Y-%m-%d %H:%M:%S"), "2002-01-01 10:00:01");
    EXPECT_EQ(t.Format("%j %f"), "001 123000");
    // An invalid time prints as the Unix epoch here, not as "Invalid" as in FormatTimeOfDay, so
    // test IsValid first where the difference matters.
    EXPECT_EQ(CVEXLOTime().Format("%Y-%m-%d %H:%M:%S"), "1970-01-01 00:00:00");
}

// The library texts cover the calendar's years 1400 to 9999 (day numbers from Python's datetime);
// a stored day far outside them, as a damaged file holds, is an out_of_range error, not an
// overflow inside the conversion.
TEST(TimeValue, LibraryTextsStopAtTheCalendarsRange)
{
    EXPECT_EQ(CVEXLOTime(sDaySeconds{2973483, 0, 86399.0}).ToIsoExtendedString(), "9999-12-31T23:59:59");
    EXPECT_EQ(CVEXLOTime(sDaySeconds{-167601, 0, 0.0}).ToIsoExtendedString(), "1400-01-01T00:00:00");
    // The first two days lie one step beyond either end of the range; the others are far outside
    // it.
    for (const int32_t day : {2973484, -167602, 151011000, -2000000000, 2000000000}) {
        EXPECT_THROW(CVEXLOTime(sDaySeconds{day, 0, 0.0}).ToSimpleString(), std::out_of_range) << day;
    }
}

TEST(TimeValue, ParsesThreeTextShapes)
{
    struct Case { const char* text; CVEXLOTime want; };
    const Case cases[] = {
        {"2024-03-01 12:00:00.250", CVEXLOTime(2024, 3, 1, 12, 0, 0.25)},
        {"20240301T120000", CVEXLOTime(2024, 3, 1, 12, 0, 0.0)},
        {"2024-03-01T12:00:00", CVEXLOTime(2024, 3, 1, 12, 0, 0.0)},
        {"2024-03-01", CVEXLOTime(2024, 3, 1, 0, 0, 0.0)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CVEXLOTime(std::string(c.text)), c.want) << c.text;
    }
    EXPECT_EQ(CVEXLOTime(std::string("2002-Jan-01 10:00:01")), CVEXLOTime(2002, 1, 1, 10, 0, 1.0));
    EXPECT_EQ(CVEXLOTime(std::string("2002/1/5")), CVEXLOTime(2002, 1, 5, 0, 0, 0.0));
    // Texts of other shapes, and impossible fields, throw.
    for (const char* bad : {"not a date", "", "2024-02-30", "2024-13-01 00:00:00", "123456789012345",
             "52(3\xA2\xA2\xAB""02024-0^]]^\xA2\xA2""0;361c", "2024-03-01 12:00:00.250 extra"}) {
        // The last text is a good one with a word after it: parsing has to use up the whole text,
        // not stop at the first complete time.
        EXPECT_ANY_THROW(CVEXLOTime(std::string(bad))) << bad;
    }
}

TEST(TimeValue, ArchiveForm)
{
    VectorArchive archive;
    CVEXLOTime(sDaySeconds{58849, 0, 3600.5}).serialize_to(archive, 0);
    // An int32 version, an int32 day and a double make 4 + 4 + 8 bytes, in that order and without
    // padding.
    ASSERT_EQ(archive.bytes.size(), 16u);
    int32_t version = 0, day = 0;
    double seconds = 0;
    std::memcpy(&version, archive.bytes.data(), 4);
    std::memcpy(&day, archive.bytes.data() + 4, 4);
    std::memcpy(&seconds, archive.bytes.data() + 8, 8);
    EXPECT_TRUE(version == 1 && day == 58849 && seconds == 3600.5);
    CVEXLOTime back;
    back.serialize_from(archive);
    EXPECT_EQ(back, CVEXLOTime(sDaySeconds{58849, 0, 3600.5}));

    // The first byte is the low one of the version, so this turns version 1 into 2.
    archive.bytes[0] = 2;
    archive.pos = 0;
    CVEXLOTime kept(sDaySeconds{7, 0, 1.0});
    try {
        kept.serialize_from(archive);
        ADD_FAILURE() << "version 2 accepted";
    } catch (const Vexlo::IArchiveException& e) {
        EXPECT_EQ(e.code, 7);
        EXPECT_NE(e.text.find("VexloTime"), std::string::npos);
    }
    // A refused version leaves the target as it was, so no member may be stored before the version
    // has been checked.
    EXPECT_EQ(kept, CVEXLOTime(sDaySeconds{7, 0, 1.0}));
}

TEST(TimeValue, ClockIsToday)
{
    CVEXLOTime now;
    now.SetNowUtc();
    const std::time_t c = std::time(nullptr);
    // Within a minute of the C library's clock (the clock is read twice).
    EXPECT_NEAR(now - CVEXLOTime(static_cast<double>(c)), 0.0, 60.0);
    EXPECT_TRUE(now.GetSeconds() >= 0.0 && now.GetSeconds() < 86400.0);
    const CVEXLOTime noon = CVEXLOTime::TodayNoonUtc();
    EXPECT_EQ(noon.GetSeconds(), 43200.0);
    // GetCurrentDecimalYear also uses today's noon, so its value stays the same through the day;
    // compared with the running clock it would be off by up to half a day.
    EXPECT_NEAR(GetCurrentDecimalYear(), noon.GetDecimalYear(), 1e-9);
    EXPECT_EQ(GetCurrentYear(), std::get<0>(noon.GetDateRecord()));
}

} // namespace
