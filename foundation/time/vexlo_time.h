// The system's time stamp: a Modified Julian Day number and the seconds of that day.
#pragma once

#include "foundation/archive/archive.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <tuple>

namespace boost::posix_time {
class ptime;
}

// Plain 16-byte form of a time inside shared buffers, records and memory-image files.
struct sDaySeconds {
    int32_t day;      // Modified Julian Day number
    uint32_t unused;  // written as zero
    double seconds;   // seconds of that day
};
static_assert(sizeof(sDaySeconds) == 16);
static_assert(offsetof(sDaySeconds, day) == 0 && offsetof(sDaySeconds, seconds) == 8);

// Plain 16-byte GPS form: GPS week and seconds of that week.
struct sGpsTime {
    int32_t week;
    uint32_t unused;  // written as zero
    double seconds;   // seconds of week
};
static_assert(sizeof(sGpsTime) == 16);
static_assert(offsetof(sGpsTime, week) == 0 && offsetof(sGpsTime, seconds) == 8);

// Day numbers of fixed dates on the Modified Julian Day scale.
constexpr int32_t kMjdUnixEpoch = 40587; // 1970-01-01
constexpr int32_t kMjdGpsEpoch = 44244;  // 1980-01-06
// The GPS form that stands for the invalid time.
constexpr int32_t kInvalidGpsWeek = -6320;
constexpr double kInvalidGpsSeconds = -345601.0;

// Proleptic Gregorian calendar on the Modified Julian Day scale (day 0 = 1858-11-17).
// Month and day are not range-checked: month 13 or day 40 carry into the following months.
int32_t CalendarDateToMjd(int32_t year, int32_t month, int32_t day);
// Valid from day -678881 (0000-03-01) on.
void MjdToCalendarDate(int32_t mjd, int32_t& year, int32_t& month, int32_t& day);
double HmsToSeconds(int32_t hour, int32_t minute, double seconds);
// Whole hours, whole minutes and the remaining seconds, each step truncating.
void SecondsToHms(double seconds, int32_t& hour, int32_t& minute, double& rest);
bool IsLeapYear(int32_t year);
// Days of `month` (1..12) of `year` in the proleptic Gregorian calendar; 0 for any other month.
int32_t DaysInMonth(int32_t year, int32_t month);
// "hh:mm:ss" with `decimals` digits of the second after a point (none for 0 or less; more than 6
// are cut to 6), taken from `microseconds` (0..999999) by truncation; then every ':' becomes
// `separator`, or is removed when it is 0.
std::string FormatClockText(int32_t hour, int32_t minute, int32_t second, int32_t microseconds, int32_t decimals,
                            char separator);
// The current UTC date taken at 12:00:00, as a decimal year.
double GetCurrentDecimalYear();
int32_t GetCurrentYear();

// A time without a zone: whether it holds UTC or local time is the caller's convention.
// Valid exactly when the seconds of day exceed -1.0; the default value (day 0, -1.0 s) is
// invalid. Setters store what they get; arithmetic brings the seconds into [0, 86400).
class CVEXLOTime : public Vexlo::ISerializable {
public:
    CVEXLOTime() = default;
    CVEXLOTime(const CVEXLOTime& other) = default;
    explicit CVEXLOTime(const sDaySeconds& value);
    explicit CVEXLOTime(const sGpsTime& value);
    explicit CVEXLOTime(double unix_seconds);
    explicit CVEXLOTime(const struct tm& value);
    CVEXLOTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, double seconds);
    CVEXLOTime(int32_t year, int32_t day_of_year, int32_t hour, int32_t minute, double seconds);
    CVEXLOTime(int32_t year, double fraction, bool fixed_length);
    // A bare time of day: day number 0.
    CVEXLOTime(int32_t hour, int32_t minute, double seconds);
    // "YYYY-MM-DD hh:mm:ss[.f]", "YYYYMMDDThhmmss[.f]", "YYYY-MM-DDThh:mm:ss[.f]" or a date
    // alone; the date-time library's exceptions pass for a text that does not parse.
    explicit CVEXLOTime(const std::string& text);
    ~CVEXLOTime() override = default;

    static CVEXLOTime TodayNoonUtc();

    CVEXLOTime& operator=(const CVEXLOTime& other);

    // Setters
    void SetDaySeconds(const sDaySeconds& value);
    int32_t SetDate(int32_t year, int32_t month, int32_t day, double seconds_of_day);
    int32_t SetDateTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, double seconds);
    int32_t SetTm(const struct tm& value);
    void SetDayOfYear(int32_t year, int32_t day_of_year, int32_t hour, int32_t minute, double seconds);
    void SetDecimalYear(int32_t year, double fraction, bool fixed_length);
    void SetDecimalYear(double decimal_year);
    void SetGpsWeekSeconds(const sGpsTime& value);
    void SetGpsWeekSeconds(int32_t week, double seconds_of_week);
    void SetUnixSeconds(double unix_seconds);
    int32_t SetTotalSeconds(double total_seconds);
    // Throw std::runtime_error when the C library cannot convert the clock.
    void SetNowUtc();
    void SetNowLocal();
    int32_t SetTimeOfDayNear(const CVEXLOTime& reference, int32_t hour, int32_t minute, double seconds);
    int32_t SetTimeOfDayNear(const CVEXLOTime& reference, double seconds_of_day);
    // Cuts the seconds of day down to a multiple of step (a step below 2 counts as 1).
    void TruncateSeconds(int32_t step);

    // Getters: zeros for an invalid value.
    bool IsValid() const { return m_seconds > -1.0; }
    int32_t GetDay() const { return m_day; }
    double GetSeconds() const { return m_seconds; }
    sDaySeconds GetDaySeconds() const;
    sGpsTime GetGpsWeekSeconds() const;
    double GetTotalSeconds() const;
    double GetTotalMinutes() const;
    double GetTotalHours() const;
    double GetMjd() const;
    void GetDate(int32_t& year, int32_t& month, int32_t& day) const;
    void GetDateTime(int32_t& year, int32_t& month, int32_t& day, int32_t& weekday, int32_t& hour,
        int32_t& minute, double& seconds) const;
    void GetDateTime(int32_t& year, int32_t& month, int32_t& day, int32_t& hour, int32_t& minute,
        double& seconds) const;
    // Rounded to the millisecond; 23:59:59.9996 becomes 00:00:00.000 of the next day.
    void GetDateTimeRounded(int32_t& year, int32_t& month, int32_t& day, int32_t& weekday, int32_t& hour,
        int32_t& minute, int32_t& second, int32_t& millisecond) const;
    void GetTimeOfDay(int32_t& hour, int32_t& minute, double& seconds) const;
    // Never rounds up into the next second: the microsecond stays below 1000000.
    void GetTimeOfDayMicro(int32_t& hour, int32_t& minute, int32_t& second, int32_t& microsecond) const;
    std::tuple<int32_t, int32_t, int32_t> GetDateRecord() const;
    std::tuple<int32_t, int32_t, double> GetTimeRecord() const;
    std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, double> GetDateTimeRecord() const;
    int32_t GetDayOfYear() const;
    int32_t GetDaysInYear() const;
    int32_t GetDaysInMonth() const;
    double GetDecimalYear() const;
    // The fraction over 365.2425 days when fixed_length is set, else over the calendar year.
    void GetYearFraction(int32_t& year, double& fraction, bool fixed_length) const;
    // Weekday 0 Sunday .. 6 Saturday.
    int32_t GetWeekday() const;

    // Arithmetic and comparison
    double operator-(const CVEXLOTime& other) const;
    CVEXLOTime operator+(double seconds) const;
    CVEXLOTime operator-(double seconds) const;
    CVEXLOTime operator+=(double seconds);
    CVEXLOTime operator-=(double seconds);
    void AddHours(int32_t hours);
    static CVEXLOTime Normalized(CVEXLOTime& time);
    bool operator==(const CVEXLOTime& other) const;
    bool operator!=(const CVEXLOTime& other) const;
    bool operator<(const CVEXLOTime& other) const;
    bool operator<=(const CVEXLOTime& other) const;
    bool operator>(const CVEXLOTime& other) const;
    bool operator>=(const CVEXLOTime& other) const;
    // -999 when this time is invalid, 1 when the other is, else -1, 0, 1.
    int32_t Compare(const CVEXLOTime& other) const;
    // Moves the day (taking the reference's when it is 0) until the time lies within half a
    // day of the reference; returns the days moved.
    int32_t ResolveDayNear(const CVEXLOTime& reference);
    int32_t ResolveWeekNear(const sGpsTime& reference);
    int32_t ResolveWeekNear(const CVEXLOTime& reference);

    // Archive form: int32 version 1, int32 day, double seconds.
    void serialize_to(Vexlo::IArchive& archive, int32_t version) const override;
    void serialize_from(Vexlo::IArchive& archive) override;

    // Texts
    std::string FormatTimeOfDay(int32_t decimals, char separator) const;
    std::string FormatDaySeconds(int32_t decimals) const;
    // Boost.Date_Time time-facet pattern (strftime directives plus %f and %F).
    std::string Format(const std::string& pattern) const;
    std::string ToSimpleString() const;
    std::string ToIsoString() const;
    std::string ToIsoExtendedString() const;
    std::string TimeOfDayToSimpleString() const;
    // 1970-01-01 plus the whole milliseconds since then (cut toward zero); invalid gives the epoch.
    boost::posix_time::ptime ToPTime() const;

private:
    void Normalize();
    void SetNow(bool utc);

    int32_t m_day = 0;
    double m_seconds = -1.0;
};

// Day number of the day before 1 January of the year.
int32_t DayBeforeNewYear(int32_t year);
