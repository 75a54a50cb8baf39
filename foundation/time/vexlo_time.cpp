/*
 * Converts between calendar dates, GPS weeks, Unix seconds, texts and one stored pair: a day
 * number and the seconds of that day. Setters turn their input into the pair without normalising
 * it, getters split it again, and the arithmetic operators carry surplus seconds into the day
 * through Normalize. The free calendar functions at the top carry the date conversions in both
 * directions. Texts are checked for shape before Boost parses them, and the pattern, simple and
 * ISO outputs go through ToPTime. The two Resolve functions complete a time whose day or week is
 * uncertain from a nearby reference.
 */
#include "foundation/time/vexlo_time.h"

#include "foundation/base/format.h"

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <locale>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace {

constexpr double kSecondsPerDay = 86400.0;
constexpr double kSecondsPerWeek = 604800.0;

// floor(x) as an int32, or nullopt-like false when x does not fit (a NaN or a huge value
// would make the conversion undefined).
bool floor_to_int32(double x, int32_t& out)
{
    const double f = std::floor(x);
    // The range test is negated because a NaN fails both comparisons and must end up in the
    // refusing branch.
    if (!(f >= static_cast<double>(std::numeric_limits<int32_t>::min())
            && f <= static_cast<double>(std::numeric_limits<int32_t>::max()))) {
        return false;
    }
    out = static_cast<int32_t>(f);
    return true;
}

// Saturates where floor_to_int32 refuses: a value too large gives the int32 maximum, and one too
// small or a NaN gives the minimum.
int32_t trunc_to_int32(double x)
{
    const double t = std::trunc(x);
    if (!(t >= static_cast<double>(std::numeric_limits<int32_t>::min()))) {
        return std::numeric_limits<int32_t>::min();
    }
    if (t > static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(t);
}

} // namespace

int32_t CalendarDateToMjd(int32_t year, int32_t month, int32_t day)
{
    // January and February count as months 13 and 14 of the previous year. 64-bit
    // intermediates keep absurd inputs from overflowing; the result is cut to 32 bits.
    const int64_t y = month < 3 ? int64_t(year) - 1 : int64_t(year);
    // Counting years from March puts the leap day last, and the month term then gives the days
    // before the month: 0 for March, 31 for April, 306 for January. For 1970-01-01, y is 1969 and
    // the sum is 1 + 25202 + 306 + 693960 - 678882 = 40587.
    const int64_t m = month;
    const int64_t mjd = day + (y % 100) * 1461 / 4 + ((month < 3 ? 1379 : -457) + 153 * m) / 5
        + (y / 100) * 146097 / 4 - 678882;
    return static_cast<int32_t>(mjd);
}

void MjdToCalendarDate(int32_t mjd, int32_t& year, int32_t& month, int32_t& day)
{
    // Undoes CalendarDateToMjd in quarter days, with years that start in March. Unsigned
    // wrap-around lets negative day numbers work down to the documented limit. Day 40587 gives b =
    // 2877875 and c1 = 19, then c = 1532, so m = 10 and day = 1.
    uint32_t b = 4u * static_cast<uint32_t>(mjd) + 2715527u;
    const uint32_t c1 = b / 146097u;
    b = (b - c1 * 146097u) | 3u;
    const uint32_t c = ((b % 1461u) / 4u) * 5u + 2u;
    const uint32_t m = c / 153u;
    day = static_cast<int32_t>((c % 153u) / 5u + 1u);
    year = static_cast<int32_t>(b / 1461u + 100u * c1);
    // Values of m above 9 are January and February, which belong to the next calendar year: m = 10
    // in March-based 1969 becomes January 1970.
    if (m > 9) {
        month = static_cast<int32_t>(m - 9);
        ++year;
    } else {
        month = static_cast<int32_t>(m + 3);
    }
}

double HmsToSeconds(int32_t hour, int32_t minute, double seconds)
{
    // The fields are not range-checked, so 90 minutes simply count as 5400 s. The double factors
    // keep large hour counts from overflowing an int.
    return hour * 3600.0 + minute * 60.0 + seconds;
}

void SecondsToHms(double seconds, int32_t& hour, int32_t& minute, double& rest)
{
    // Each part is taken from what the previous one left: 3725.5 s gives 1 h, then 125.5 s gives 2
    // min, and 5.5 s remain. A negative input leaves its sign in the parts.
    hour = trunc_to_int32(seconds / 3600.0);
    const double after_hours = seconds - hour * 3600.0;
    minute = trunc_to_int32(after_hours / 60.0);
    rest = after_hours - minute * 60.0;
}

bool IsLeapYear(int32_t year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int32_t DaysInMonth(int32_t year, int32_t month)
{
    switch (month) {
    case 2:
        return IsLeapYear(year) ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
        return 31;
    default:
        return 0;
    }
}

std::string FormatClockText(int32_t hour, int32_t minute, int32_t second, int32_t microseconds, int32_t decimals,
                            char separator)
{
    std::string text = format_string("%02d:%02d:%02d", hour, minute, second);
    if (decimals > 0) {
        // Padding to six digits keeps the leading zeros of the fraction: 1500 microseconds become
        // "001500", and three decimals print "001".
        const std::string fraction = format_string("%06d", microseconds);
        text += '.';
        text += fraction.substr(0, static_cast<size_t>(std::min(decimals, 6)));
    }
    // Done last, on the finished text, so the decimal point survives: 09:05:07.250 with separator
    // 0 becomes 090507.250.
    if (separator == 0) {
        std::erase(text, ':');
    } else if (separator != ':') {
        std::replace(text.begin(), text.end(), ':', separator);
    }
    return text;
}

int32_t DayBeforeNewYear(int32_t year)
{
    const int64_t y = int64_t(year) - 1;
    // Same century and year terms as in CalendarDateToMjd, with the 306 days from March to
    // December folded into the constant. For 1970 this is 693960 + 25202 - 678576 = 40586, so
    // adding day of year 1 gives 40587.
    return static_cast<int32_t>(y / 100 * 146097 / 4 + y % 100 * 1461 / 4 - 678576);
}

double GetCurrentDecimalYear()
{
    return CVEXLOTime::TodayNoonUtc().GetDecimalYear();
}

int32_t GetCurrentYear()
{
    const std::time_t now = std::time(nullptr);
    struct tm fields {};
    // time() reports failure as -1 and gmtime_r as null. gmtime_r fills the local struct, so
    // threads do not share a static buffer.
    if (now != static_cast<std::time_t>(-1) && gmtime_r(&now, &fields) != nullptr) {
        return fields.tm_year + 1900;
    }
    return static_cast<int32_t>(std::lround(GetCurrentDecimalYear()));
}

// ---------------------------------------------------------------------------------------------
// Construction

CVEXLOTime::CVEXLOTime(const sDaySeconds& value) : m_day(value.day), m_seconds(value.seconds) {}

CVEXLOTime::CVEXLOTime(const sGpsTime& value)
{
    SetGpsWeekSeconds(value);
}

CVEXLOTime::CVEXLOTime(double unix_seconds)
{
    SetUnixSeconds(unix_seconds);
}

CVEXLOTime::CVEXLOTime(const struct tm& value)
{
    SetTm(value);
}

CVEXLOTime::CVEXLOTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, double seconds)
{
    SetDateTime(year, month, day, hour, minute, seconds);
}

CVEXLOTime::CVEXLOTime(int32_t year, int32_t day_of_year, int32_t hour, int32_t minute, double seconds)
{
    SetDayOfYear(year, day_of_year, hour, minute, seconds);
}

// Argument types alone separate this overload from the time-of-day one below: here the second
// argument is a double and the third a bool.
CVEXLOTime::CVEXLOTime(int32_t year, double fraction, bool fixed_length)
{
    SetDecimalYear(year, fraction, fixed_length);
}

// Day 0 here means that no day is known yet; ResolveDayNear replaces it with the reference's day.
CVEXLOTime::CVEXLOTime(int32_t hour, int32_t minute, double seconds)
    : m_day(0), m_seconds(HmsToSeconds(hour, minute, seconds))
{
}

namespace {

// The shapes the date-time parsers are given. The library's digit readers overflow (undefined
// behaviour) on long digit runs next to stray characters, so only these shapes reach them;
// field values are still checked by the library.
class ShapeReader {
public:
    explicit ShapeReader(const std::string& text) : m_text(text) {}

    bool at_end() const { return m_pos == m_text.size(); }
    // A run of min..max characters of a kind.
    bool run(bool (*kind)(char), size_t min, size_t max)
    {
        // The whole run is counted before the limits are tested, so a run that is too long is
        // refused rather than split: digits(1, 2) on "123" fails. A failed call leaves the
        // position alone, so another kind can be tried there.
        size_t n = 0;
        while (m_pos + n < m_text.size() && kind(m_text[m_pos + n])) {
            ++n;
        }
        if (n < min || n > max) {
            return false;
        }
        m_pos += n;
        return true;
    }
    bool digits(size_t min, size_t max) { return run(is_digit, min, max); }
    bool one_of(const char* set)
    {
        // strchr also finds the terminating zero of the set, so a NUL inside the text has to be
        // excluded first.
        if (m_pos < m_text.size() && m_text[m_pos] != '\0' && std::strchr(set, m_text[m_pos]) != nullptr) {
            ++m_pos;
            return true;
        }
        return false;
    }
    // Optional ".fraction".
    bool fraction() { return !one_of(".") || digits(1, 9); }
    // y{1,4} s (m{1,2} | Mon) s d{1,2}, with one separator set.
    bool date(const char* separators)
    {
        if (!digits(1, 4) || !one_of(separators)) {
            return false;
        }
        // The month is one or two digits or a name of 3 to 9 letters; whether the name exists is
        // left to the library.
        if (!digits(1, 2) && !run(is_letter, 3, 9)) {
            return false;
        }
        // The two separators need not be the same character when the set holds several.
        return one_of(separators) && digits(1, 2);
    }

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }
    static bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

private:
    // Only a reference is kept, so the text must outlive the reader.
    const std::string& m_text;
    size_t m_pos = 0;
};

// Each shape starts with a reader of its own, because a failed attempt may already have moved past
// the first fields. at_end closes every shape, so trailing characters are refused.
bool parsable_time_text(const std::string& text)
{
    if (text.size() > 64) {
        return false;
    }
    {
        ShapeReader r(text); // a date alone
        if (r.date("-/.") && r.at_end()) {
            return true;
        }
    }
    {
        ShapeReader r(text); // date, blank, h:m[:s[.f]]
        if (r.date("-") && r.one_of(" ") && r.digits(1, 2) && r.one_of(":") && r.digits(1, 2)) {
            // The seconds are optional: "2024-05-07 12:30" ends here, while a longer text must go
            // on with a colon, the seconds and perhaps a fraction.
            if (r.at_end() || (r.one_of(":") && r.digits(1, 2) && r.fraction() && r.at_end())) {
                return true;
            }
        }
    }
    {
        ShapeReader r(text); // ISO basic
        if (r.digits(8, 8) && r.one_of("T") && r.digits(6, 6) && r.fraction() && r.at_end()) {
            return true;
        }
    }
    ShapeReader r(text); // ISO extended
    return r.digits(4, 4) && r.one_of("-") && r.digits(2, 2) && r.one_of("-") && r.digits(2, 2) && r.one_of("T")
        && r.digits(2, 2) && r.one_of(":") && r.digits(2, 2) && r.one_of(":") && r.digits(2, 2) && r.fraction()
        && r.at_end();
}

} // namespace

CVEXLOTime::CVEXLOTime(const std::string& text)
{
    namespace pt = boost::posix_time;
    namespace gr = boost::gregorian;
    // This check has to come before any library parser runs, since the parsers rely on it to keep
    // unsuitable digit runs away from them.
    if (!parsable_time_text(text)) {
        throw std::invalid_argument("not a date or time text: " + text.substr(0, 64));
    }
    pt::ptime parsed;
    if (text.find(' ') != std::string::npos) {
        // The blank is tested first, as it occurs in just one of the accepted shapes.
        parsed = pt::time_from_string(text);
    } else if (text.size() >= 15 && text.find('T') != std::string::npos) {
        // The shortest ISO text, 8 digits, a T and 6 digits, has 15 characters. The length test
        // sends a date such as 2024-OCT-01, which also holds a T, to the date parser. A hyphen
        // then tells the extended form from the basic one.
        if (text.find('-') == std::string::npos) {
            parsed = pt::from_iso_string(text);
        } else {
            parsed = pt::from_iso_extended_string(text);
        }
    } else {
        parsed = pt::ptime(gr::from_string(text));
    }
    // Boost's special values, such as not-a-date-time, have no calendar fields to read below.
    if (parsed.is_special()) {
        throw std::out_of_range("not a time: " + text);
    }
    const gr::date date = parsed.date();
    SetDate(date.year(), date.month(), date.day(),
        static_cast<double>(parsed.time_of_day().total_microseconds()) / 1e6);
}

CVEXLOTime CVEXLOTime::TodayNoonUtc()
{
    const boost::gregorian::date today = boost::gregorian::day_clock::universal_day();
    CVEXLOTime t;
    // 43200 s is noon, so the result stays the same throughout a UTC day.
    t.SetDate(today.year(), today.month(), today.day(), 43200.0);
    return t;
}

CVEXLOTime& CVEXLOTime::operator=(const CVEXLOTime& other)
{
    // The copy constructor is defaulted but this operator is written by hand, so a new field must
    // be added here as well.
    if (this != &other) {
        m_day = other.m_day;
        m_seconds = other.m_seconds;
    }
    return *this;
}

// ---------------------------------------------------------------------------------------------
// Setters

void CVEXLOTime::SetDaySeconds(const sDaySeconds& value)
{
    m_day = value.day;
    m_seconds = value.seconds;
}

int32_t CVEXLOTime::SetDate(int32_t year, int32_t month, int32_t day, double seconds_of_day)
{
    // The seconds are stored as given, even when negative or 86400 and above; a value of -1.0 or
    // less makes the time invalid. The returned day number is the one stored.
    m_day = CalendarDateToMjd(year, month, day);
    m_seconds = seconds_of_day;
    return m_day;
}

int32_t CVEXLOTime::SetDateTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
    double seconds)
{
    return SetDate(year, month, day, HmsToSeconds(hour, minute, seconds));
}

int32_t CVEXLOTime::SetTm(const struct tm& value)
{
    // struct tm counts years from 1900 and months from 0. A leap second, 23:59:60, is stored as
    // 86400.0 s of the same day and moves to the next day only when arithmetic normalises it.
    return SetDate(value.tm_year + 1900, value.tm_mon + 1, value.tm_mday,
        value.tm_hour * 3600.0 + value.tm_min * 60.0 + value.tm_sec);
}

void CVEXLOTime::SetDayOfYear(int32_t year, int32_t day_of_year, int32_t hour, int32_t minute, double seconds)
{
    // Day of year 1 is 1 January. The value is not range-checked, so 0 gives 31 December of the
    // previous year.
    m_day = DayBeforeNewYear(year) + day_of_year;
    m_seconds = HmsToSeconds(hour, minute, seconds);
}

void CVEXLOTime::SetDecimalYear(int32_t year, double fraction, bool fixed_length)
{
    const double length = fixed_length ? 365.2425 : 365.0 + (IsLeapYear(year) ? 1 : 0);
    // The added 1 turns elapsed days into a day of year that starts at 1. Year 2023 with fraction
    // 0.5 gives 365 * 0.5 + 1 = 183.5, which is day 183 (2 July) at 43200 s.
    const double x = length * fraction + 1.0;
    m_seconds = (x - std::trunc(x)) * kSecondsPerDay;
    m_day = DayBeforeNewYear(year) + trunc_to_int32(x);
}

void CVEXLOTime::SetDecimalYear(double decimal_year)
{
    // floor rather than truncation keeps the fraction in [0, 1) for negative years too: -0.25
    // becomes year -1 with fraction 0.75.
    const double whole = std::floor(decimal_year);
    SetDecimalYear(trunc_to_int32(whole), decimal_year - whole, false);
}

void CVEXLOTime::SetGpsWeekSeconds(const sGpsTime& value)
{
    SetGpsWeekSeconds(value.week, value.seconds);
}

void CVEXLOTime::SetGpsWeekSeconds(int32_t week, double seconds_of_week)
{
    // This pair is the invalid default written in GPS terms: day 0 lies 44244 days before the GPS
    // epoch, which is -6320 weeks and -4 days, and -4 * 86400 - 1 = -345601.
    if (week == kInvalidGpsWeek && seconds_of_week == kInvalidGpsSeconds) {
        m_day = 0;
        m_seconds = -1.0;
        return;
    }
    // Truncation here and fmod below both cut toward zero, so the two parts add up to the input
    // again: 180000 s gives 2 days and 7200 s. The 64-bit product keeps large week numbers from
    // overflowing.
    m_day = static_cast<int32_t>(kMjdGpsEpoch + 7 * int64_t(week)
        + trunc_to_int32(seconds_of_week / kSecondsPerDay));
    m_seconds = std::fmod(seconds_of_week, kSecondsPerDay);
}

void CVEXLOTime::SetUnixSeconds(double unix_seconds)
{
    SetTotalSeconds(unix_seconds);
    // The shift has to follow the split, because SetTotalSeconds overwrites the day. 86401.5 s
    // splits into day 1 and 1.5 s, and the day becomes 40588.
    m_day += kMjdUnixEpoch;
}

int32_t CVEXLOTime::SetTotalSeconds(double total_seconds)
{
    int32_t k = 0;
    // floor keeps the seconds of day non-negative for times before day 0: -1 s becomes day -1 and
    // 86399 s.
    if (!floor_to_int32(total_seconds / kSecondsPerDay, k)) {
        // Out of the day-number range: keep the seconds unsplit rather than overflow.
        m_day = 0;
        m_seconds = total_seconds;
        return m_day;
    }
    m_day = k;
    m_seconds = total_seconds - kSecondsPerDay * k;
    return m_day;
}

void CVEXLOTime::SetNow(bool utc)
{
    namespace pt = boost::posix_time;
    // The clock is read once for both the date and the time of day, so a midnight between two
    // readings cannot mix them.
    const pt::ptime now = utc ? pt::microsec_clock::universal_time() : pt::microsec_clock::local_time();
    const int64_t t = now.time_of_day().total_microseconds();
    const int64_t hours = t / 3600000000LL;
    const int64_t minutes = (t / 60000000LL) % 60;
    // Hours and minutes are split off in integers, so only the microseconds within the minute are
    // scaled by a double.
    const double seconds = static_cast<double>(t - hours * 3600000000LL - minutes * 60000000LL) * 1e-6;
    const boost::gregorian::date date = now.date();
    SetDate(date.year(), date.month(), date.day(), static_cast<double>(hours * 3600 + minutes * 60) + seconds);
}

void CVEXLOTime::SetNowUtc()
{
    SetNow(true);
}

void CVEXLOTime::SetNowLocal()
{
    SetNow(false);
}

int32_t CVEXLOTime::SetTimeOfDayNear(const CVEXLOTime& reference, int32_t hour, int32_t minute, double seconds)
{
    return SetTimeOfDayNear(reference, HmsToSeconds(hour, minute, seconds));
}

int32_t CVEXLOTime::SetTimeOfDayNear(const CVEXLOTime& reference, double seconds_of_day)
{
    m_day = reference.m_day;
    m_seconds = seconds_of_day;
    // The reference's day is a first guess that may be off by one near midnight. With a reference
    // at 23:50 and a time of 00:10 the difference is -85200 s, so the day moves forward by one and
    // 1 is returned.
    return ResolveDayNear(reference);
}

void CVEXLOTime::TruncateSeconds(int32_t step)
{
    const double s = step < 2 ? 1.0 : static_cast<double>(step);
    // Steps are counted from midnight: with step 30, 45296.7 s becomes 45270 s.
    m_seconds -= std::fmod(m_seconds, s);
}

// ---------------------------------------------------------------------------------------------
// Getters

sDaySeconds CVEXLOTime::GetDaySeconds() const
{
    // No validity test here: an invalid time passes on its stored values, unlike in the converting
    // getters. The 0 fills the unused word, so no indeterminate bytes reach a buffer.
    return sDaySeconds{m_day, 0, m_seconds};
}

sGpsTime CVEXLOTime::GetGpsWeekSeconds() const
{
    // Week 0, second 0 is also the GPS epoch itself, so a caller who must tell the two apart tests
    // IsValid first.
    if (!IsValid()) {
        return sGpsTime{0, 0, 0.0};
    }
    const int32_t d = m_day - kMjdGpsEpoch;
    // Division and remainder cut toward zero, so a day before the GPS epoch gives negative
    // seconds: day 44243 at midnight is week 0, -86400 s.
    return sGpsTime{d / 7, 0, (d % 7) * kSecondsPerDay + m_seconds};
}

double CVEXLOTime::GetTotalSeconds() const
{
    // Counted from day 0 of the day scale (1858-11-17), not from 1970.
    return IsValid() ? m_day * kSecondsPerDay + m_seconds : 0.0;
}

double CVEXLOTime::GetTotalMinutes() const
{
    return IsValid() ? m_day * 1440.0 + m_seconds / 60.0 : 0.0;
}

double CVEXLOTime::GetTotalHours() const
{
    return IsValid() ? m_day * 24.0 + m_seconds / 3600.0 : 0.0;
}

double CVEXLOTime::GetMjd() const
{
    return IsValid() ? m_day + m_seconds / kSecondsPerDay : 0.0;
}

void CVEXLOTime::GetDate(int32_t& year, int32_t& month, int32_t& day) const
{
    if (!IsValid()) {
        year = month = day = 0;
        return;
    }
    MjdToCalendarDate(m_day, year, month, day);
}

int32_t CVEXLOTime::GetWeekday() const
{
    if (!IsValid()) {
        return 0;
    }
    // Day 0 was a Wednesday, hence the 3: day 40587 gives 40590 % 7 = 4, a Thursday. The remainder
    // takes the sign of the day, so earlier days need the 7 added below.
    const int32_t w = static_cast<int32_t>((int64_t(m_day) + 3) % 7);
    return w < 0 ? w + 7 : w;
}

void CVEXLOTime::GetDateTime(int32_t& year, int32_t& month, int32_t& day, int32_t& weekday, int32_t& hour,
    int32_t& minute, double& seconds) const
{
    GetDateTime(year, month, day, hour, minute, seconds);
    weekday = GetWeekday();
}

void CVEXLOTime::GetDateTime(int32_t& year, int32_t& month, int32_t& day, int32_t& hour, int32_t& minute,
    double& seconds) const
{
    GetDate(year, month, day);
    GetTimeOfDay(hour, minute, seconds);
}

void CVEXLOTime::GetDateTimeRounded(int32_t& year, int32_t& month, int32_t& day, int32_t& weekday,
    int32_t& hour, int32_t& minute, int32_t& second, int32_t& millisecond) const
{
    if (!IsValid()) {
        year = month = day = weekday = hour = minute = second = millisecond = 0;
        return;
    }
    // Rounding comes before the split so that a carry reaches every field: 3599.9996 s becomes
    // 3600 s and reads 01:00:00.000 instead of showing a second 60.
    const double s = std::floor(m_seconds * 1000.0 + 0.5) * 0.001;
    if (s >= kSecondsPerDay && m_day == INT32_MAX) {
        // Rounding up would leave the last day a time can name: it stays at that day's last
        // millisecond.
        MjdToCalendarDate(m_day, year, month, day);
        weekday = GetWeekday();
        hour = 23;
        minute = 59;
        second = 59;
        millisecond = 999;
        return;
    }
    // This branch expects seconds normalised below 86400, so that only rounding up leads here and
    // the clock is exactly midnight.
    if (s >= kSecondsPerDay) {
        MjdToCalendarDate(m_day + 1, year, month, day);
        // The 4 is GetWeekday's 3 plus the day carried over.
        const int32_t w = static_cast<int32_t>((int64_t(m_day) + 4) % 7);
        weekday = w < 0 ? w + 7 : w;
        hour = minute = second = millisecond = 0;
        return;
    }
    MjdToCalendarDate(m_day, year, month, day);
    weekday = GetWeekday();
    hour = trunc_to_int32(s / 3600.0);
    minute = trunc_to_int32((s - 3600.0 * hour) / 60.0);
    const double r = s - 3600.0 * hour - 60.0 * minute;
    const double whole = std::floor(r);
    second = static_cast<int32_t>(whole);
    // s is a whole number of milliseconds only up to floating-point error, so the half is added
    // before truncating; without it a stored 0.2499999 would give 249 instead of 250.
    millisecond = trunc_to_int32((r - whole) * 1000.0 + 0.5);
}

void CVEXLOTime::GetTimeOfDay(int32_t& hour, int32_t& minute, double& seconds) const
{
    if (!IsValid()) {
        hour = minute = 0;
        seconds = 0.0;
        return;
    }
    // Seconds that were never normalised show up as they are: 90000 s gives hour 25.
    SecondsToHms(m_seconds, hour, minute, seconds);
}

void CVEXLOTime::GetTimeOfDayMicro(int32_t& hour, int32_t& minute, int32_t& second, int32_t& microsecond) const
{
    double r = 0.0;
    GetTimeOfDay(hour, minute, r);
    const double whole = std::floor(r);
    second = trunc_to_int32(whole);
    // The cap at 0.999999 keeps the rounding inside the second: a fraction of 0.9999997 gives
    // 999999, not 1000000.
    microsecond = trunc_to_int32(std::min(0.999999, r - whole) * 1e6 + 0.5);
}

std::tuple<int32_t, int32_t, int32_t> CVEXLOTime::GetDateRecord() const
{
    int32_t y = 0, m = 0, d = 0;
    GetDate(y, m, d);
    return {y, m, d};
}

std::tuple<int32_t, int32_t, double> CVEXLOTime::GetTimeRecord() const
{
    int32_t h = 0, m = 0;
    double s = 0.0;
    GetTimeOfDay(h, m, s);
    return {h, m, s};
}

std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, double> CVEXLOTime::GetDateTimeRecord() const
{
    int32_t y = 0, mo = 0, d = 0, h = 0, mi = 0;
    double s = 0.0;
    GetDateTime(y, mo, d, h, mi, s);
    return {y, mo, d, h, mi, s};
}

int32_t CVEXLOTime::GetDayOfYear() const
{
    if (!IsValid()) {
        return 0;
    }
    int32_t y = 0, m = 0, d = 0;
    MjdToCalendarDate(m_day, y, m, d);
    // Subtracting the day before 1 January makes the count start at 1: 40587 - 40586 = 1.
    return m_day - DayBeforeNewYear(y);
}

int32_t CVEXLOTime::GetDaysInYear() const
{
    if (!IsValid()) {
        return 0;
    }
    int32_t y = 0, m = 0, d = 0;
    MjdToCalendarDate(m_day, y, m, d);
    return IsLeapYear(y) ? 366 : 365;
}

int32_t CVEXLOTime::GetDaysInMonth() const
{
    if (!IsValid()) {
        return 0;
    }
    int32_t y = 0, m = 0, d = 0;
    MjdToCalendarDate(m_day, y, m, d);
    return DaysInMonth(y, m);
}

double CVEXLOTime::GetDecimalYear() const
{
    int32_t year = 0;
    double fraction = 0.0;
    GetYearFraction(year, fraction, false);
    // Near the year 2000 a double resolves about 7 microseconds of a year, so the sum does not
    // give back the exact seconds.
    return year + fraction;
}

void CVEXLOTime::GetYearFraction(int32_t& year, double& fraction, bool fixed_length) const
{
    if (!IsValid()) {
        year = 0;
        fraction = 0.0;
        return;
    }
    int32_t m = 0, d = 0;
    MjdToCalendarDate(m_day, year, m, d);
    const double length = fixed_length ? 365.2425 : (IsLeapYear(year) ? 366.0 : 365.0);
    const int32_t day_of_year = m_day - DayBeforeNewYear(year);
    // The 1 is taken off because only completed days count. With the fixed length the fraction can
    // pass 1 at the end of a leap year: noon on 31 December gives 365.5 / 365.2425.
    fraction = (day_of_year - 1 + m_seconds / kSecondsPerDay) / length;
}

// ---------------------------------------------------------------------------------------------
// Arithmetic and comparison

double CVEXLOTime::operator-(const CVEXLOTime& other) const
{
    // Days are subtracted as doubles so that they cannot overflow, and apart from the seconds so
    // that close times keep their fine digits. Validity is not tested: a default time takes part
    // as one second before day 0.
    return (double(m_day) - double(other.m_day)) * kSecondsPerDay + (m_seconds - other.m_seconds);
}

CVEXLOTime CVEXLOTime::operator+(double seconds) const
{
    CVEXLOTime t(*this);
    t.m_seconds += seconds;
    t.Normalize();
    return t;
}

CVEXLOTime CVEXLOTime::operator-(double seconds) const
{
    return *this + (-seconds);
}

CVEXLOTime CVEXLOTime::operator+=(double seconds)
{
    m_seconds += seconds;
    Normalize();
    // The result is a copy, so a chained second += acts on the copy and not on this time.
    return *this;
}

CVEXLOTime CVEXLOTime::operator-=(double seconds)
{
    return *this += -seconds;
}

void CVEXLOTime::AddHours(int32_t hours)
{
    // The validity test is needed because += has none: the invalid -1.0 s plus one hour would be
    // 3599 s, a valid time.
    if (IsValid() && hours != 0) {
        *this += hours * 3600.0;
    }
}

CVEXLOTime CVEXLOTime::Normalized(CVEXLOTime& time)
{
    // The argument itself is normalised as well; the return value is a copy of it.
    time.Normalize();
    return time;
}

void CVEXLOTime::Normalize()
{
    if (m_seconds < 0.0 || m_seconds >= kSecondsPerDay) {
        int32_t k = 0;
        if (!floor_to_int32(m_seconds / kSecondsPerDay, k)) {
            return; // NaN or beyond the day-number range: nothing sensible to carry
        }
        // Negative seconds borrow from the day because k was floored: day 5 with -10 s becomes day
        // 4 with 86390 s.
        m_day = static_cast<int32_t>(int64_t(m_day) + k);
        m_seconds -= kSecondsPerDay * k;
    }
}

bool CVEXLOTime::operator==(const CVEXLOTime& other) const
{
    // The stored parts are compared, not the instant: day 5 with 86400 s is unequal to day 6 with
    // 0 s, although their difference is 0 and both <= and >= hold.
    return m_day == other.m_day && m_seconds == other.m_seconds;
}

bool CVEXLOTime::operator!=(const CVEXLOTime& other) const
{
    return !(*this == other);
}

bool CVEXLOTime::operator<(const CVEXLOTime& other) const
{
    return (*this - other) < 0.0;
}

bool CVEXLOTime::operator<=(const CVEXLOTime& other) const
{
    return (*this - other) <= 0.0;
}

bool CVEXLOTime::operator>(const CVEXLOTime& other) const
{
    return (*this - other) > 0.0;
}

bool CVEXLOTime::operator>=(const CVEXLOTime& other) const
{
    return (*this - other) >= 0.0;
}

int32_t CVEXLOTime::Compare(const CVEXLOTime& other) const
{
    // This time is tested first, so two invalid times also give -999.
    if (!IsValid()) {
        return -999;
    }
    if (!other.IsValid()) {
        return 1;
    }
    // The day decides before the seconds are looked at, which orders times correctly only when
    // both are normalised.
    if (m_day != other.m_day) {
        return m_day < other.m_day ? -1 : 1;
    }
    if (m_seconds != other.m_seconds) {
        return m_seconds < other.m_seconds ? -1 : 1;
    }
    return 0;
}

int32_t CVEXLOTime::ResolveDayNear(const CVEXLOTime& reference)
{
    const int32_t before = m_day;
    // The day taken over here counts as movement too, so the return value then includes the
    // reference's whole day number.
    if (m_day == 0) {
        m_day = reference.m_day;
    }
    // The day moves toward the reference until the time lies within half a day of it; far
    // differences jump by whole days first (the same end point as stepping one day at a time).
    for (;;) {
        const double diff = *this - reference;
        // An infinite or NaN difference would never come within half a day.
        if (!std::isfinite(diff)) {
            break;
        }
        double steps = 0.0;
        if (diff > 43200.0) {
            // The jump may stop one day short, and max(1.0, ...) then makes the last step. A
            // difference of 10 days and 1 hour moves 9 days, then 1, and ends at 3600 s. Exactly
            // half a day is left alone.
            steps = -std::max(1.0, std::floor((diff - 43200.0) / kSecondsPerDay));
        } else if (diff < -43200.0) {
            steps = std::max(1.0, std::floor((-diff - 43200.0) / kSecondsPerDay));
        } else {
            break;
        }
        const double next = double(m_day) + steps;
        // Checked as a double before the cast, since converting an out-of-range value to int32 is
        // undefined.
        if (next < double(std::numeric_limits<int32_t>::min()) || next > double(std::numeric_limits<int32_t>::max())) {
            break;
        }
        m_day = static_cast<int32_t>(next);
    }
    return m_day - before;
}

int32_t CVEXLOTime::ResolveWeekNear(const sGpsTime& reference)
{
    const sGpsTime own = GetGpsWeekSeconds();
    int32_t w = own.week;
    const double s = own.seconds;
    for (;;) {
        // Only the week changes, the seconds of week stay. Week 2200 at 100 s against week 2200 at
        // 604000 s differs by -603900 s, so the week becomes 2201 and 1 is returned.
        const double diff = (s - reference.seconds) + (double(w) - double(reference.week)) * kSecondsPerWeek;
        // The loop moves one week per pass, and this limit bounds it to about 1.65 million passes.
        if (!std::isfinite(diff) || std::fabs(diff) > 1e12) {
            break; // no meaningful week nearby
        }
        if (diff > 302400.0) {
            --w;
        } else if (diff < -302400.0) {
            ++w;
        } else {
            break;
        }
    }
    // Without a change of week the stored day and seconds are left untouched.
    if (w != own.week) {
        SetGpsWeekSeconds(w, s);
    }
    return w - own.week;
}

int32_t CVEXLOTime::ResolveWeekNear(const CVEXLOTime& reference)
{
    return ResolveWeekNear(reference.GetGpsWeekSeconds());
}

// ---------------------------------------------------------------------------------------------
// Archive form

void CVEXLOTime::serialize_to(Vexlo::IArchive& archive, int32_t /*version*/) const
{
    // The layout version written is fixed at 1, whatever the caller passes; serialize_from accepts
    // no other, so a changed layout needs both functions changed.
    archive.write_int32(1);
    archive.write_int32(m_day);
    archive.write_double(m_seconds);
}

void CVEXLOTime::serialize_from(Vexlo::IArchive& archive)
{
    int32_t version = 0;
    archive.read_int32(version);
    if (version != 1) {
        archive.fail(7, "VexloTime");
    }
    // Both values are read into locals first, so an exception from a read leaves this time
    // unchanged.
    int32_t day = 0;
    double seconds = 0.0;
    archive.read_int32(day);
    archive.read_double(seconds);
    m_day = day;
    m_seconds = seconds;
}

// ---------------------------------------------------------------------------------------------
// Texts

std::string CVEXLOTime::FormatTimeOfDay(int32_t decimals, char separator) const
{
    if (!IsValid()) {
        return "Invalid";
    }
    // More than three decimals need the microsecond split, which never carries. Up to three are
    // rounded to the millisecond and then cut: 23:59:59.9996 prints 00:00:00.000 with three
    // decimals, but 23:59:59.9996 with four.
    if (decimals > 3) {
        int32_t h = 0, m = 0, s = 0, us = 0;
        GetTimeOfDayMicro(h, m, s, us);
        return FormatClockText(h, m, s, us, decimals, separator);
    }
    int32_t y = 0, mo = 0, d = 0, w = 0, h = 0, m = 0, s = 0, ms = 0;
    GetDateTimeRounded(y, mo, d, w, h, m, s, ms);
    return FormatClockText(h, m, s, ms * 1000, decimals, separator);
}

std::string CVEXLOTime::FormatDaySeconds(int32_t decimals) const
{
    if (!IsValid()) {
        return "Invalid";
    }
    // The first call builds the pattern for the second: 3 decimals give "%05d %05.3lf", and day
    // 40587 with 1.5 s prints "40587 1.500".
    const std::string pattern = format_string("%%05d %%05.%dlf", decimals);
    return format_string(pattern.c_str(), m_day, m_seconds);
}

boost::posix_time::ptime CVEXLOTime::ToPTime() const
{
    namespace pt = boost::posix_time;
    const double u = IsValid() ? (double(m_day) - kMjdUnixEpoch) * kSecondsPerDay + m_seconds : 0.0;
    // The calendar's range: 1400-01-01 up to the end of 9999, in seconds from 1970. Outside it
    // the calendar throws anyway, and a millisecond count near 2^63 would overflow the
    // microsecond count the duration converts to.
    constexpr double kFirstSeconds = -17987443200.0;
    constexpr double kEndSeconds = 253402300800.0;
    if (!(u >= kFirstSeconds && u < kEndSeconds)) {
        throw std::out_of_range("time out of the representable range");
    }
    // Anything finer than a millisecond is dropped here, and so from every text made through
    // ToPTime.
    const double ms = std::trunc(u * 1000.0);
    return pt::ptime(boost::gregorian::date(1970, 1, 1)) + pt::milliseconds(static_cast<int64_t>(ms));
}

std::string CVEXLOTime::Format(const std::string& pattern) const
{
    std::ostringstream out;
    // The locale takes ownership of the facet and deletes it with its last copy, so there is no
    // delete here. Starting from the classic locale keeps the process-wide locale out of the text.
    out.imbue(std::locale(std::locale::classic(), new boost::posix_time::time_facet(pattern.c_str())));
    out << ToPTime();
    return out.str();
}

std::string CVEXLOTime::ToSimpleString() const
{
    // Through ToPTime an invalid time prints as 1970-01-01, not as "Invalid", and a time outside
    // the calendar range throws std::out_of_range. The ISO forms below behave the same way.
    return boost::posix_time::to_simple_string(ToPTime());
}

std::string CVEXLOTime::ToIsoString() const
{
    return boost::posix_time::to_iso_string(ToPTime());
}

std::string CVEXLOTime::ToIsoExtendedString() const
{
    return boost::posix_time::to_iso_extended_string(ToPTime());
}

std::string CVEXLOTime::TimeOfDayToSimpleString() const
{
    // Only the time of day is printed, so the date is lost, but it must still lie in the range
    // ToPTime accepts.
    return boost::posix_time::to_simple_string(ToPTime().time_of_day());
}
