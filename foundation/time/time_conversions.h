// Conversions of the time value to and from SYSTEMTIME, the clock, time zones and GPS time,
// a few calendar queries, and the texts of times of day, dates and durations.
#pragma once

#include "foundation/time/vexlo_time.h"
#include "foundation/time/win32_time.h"
#include "platform/mfc/cstring.h"
#include "platform/win32/win32_types.h"

#include <cstdint>

// An all-zero date (year, month and day 0) stands for no time and converts to the invalid
// value; the invalid value, or day number 0, converts to an all-zero SYSTEMTIME. Conversions
// to SYSTEMTIME round to the millisecond (23:59:59.9996 becomes 00:00:00.000 of the next day).
// A SYSTEMTIME holds the years 1601 to 30827 (the system's range for it); a time outside them
// converts to the all-zero SYSTEMTIME too, rather than to a year cut to 16 bits.
inline constexpr int32_t kFirstSystemTimeYear = 1601;
inline constexpr int32_t kLastSystemTimeYear = 30827;
sDaySeconds SystemTimeToTimeValue(const SYSTEMTIME& time);
SYSTEMTIME TimeValueToSystemTime(const CVEXLOTime& time);
// The local calendar fields of a Unix time; the invalid value when the C library has none.
sDaySeconds UnixTimeToTimeValue(int64_t unix_time);
CVEXLOTime GetCurrentUtcTime();
CVEXLOTime GetCurrentLocalTime();
// Through the current time zone; the invalid value (or an all-zero SYSTEMTIME) when the
// time cannot be converted.
CVEXLOTime UtcToLocalTime(const CVEXLOTime& utc);
CVEXLOTime LocalToUtcTime(const CVEXLOTime& local);
SYSTEMTIME UtcToLocalTime(const SYSTEMTIME& utc);
SYSTEMTIME LocalToUtcTime(const SYSTEMTIME& local);
// The offset (seconds) is GPS time minus the time scale of the value: subtracted from GPS.
sDaySeconds GpsToDaySeconds(const sGpsTime& gps, double offset);
sGpsTime TimeValueToGps(const CVEXLOTime& time, double offset);
sGpsTime SystemTimeToGps(const SYSTEMTIME& time, double offset);
// The time of a seconds-of-week reading near the reference date; a reading near the end or
// start of a week while the reference lies at the other end belongs to the neighbouring week.
void SetTimeFromGpsSecondsOfWeek(CVEXLOTime& out, const SYSTEMTIME& reference, double seconds_of_week,
    bool subtract, double offset);
void ResolveSystemTimeNear(SYSTEMTIME& time, const SYSTEMTIME& reference);
// The reference's date and hour with the time's minute, second and millisecond, moved by
// whole minutes to lie less than a minute from the reference.
void ResolveMinuteNear(CVEXLOTime& time, const CVEXLOTime& reference);
// The span a - b as a SYSTEMTIME counted from 1601-01-01; all zero when a is before b.
void SystemTimeDifference(SYSTEMTIME& out, const SYSTEMTIME& a, const SYSTEMTIME& b);
void GetDateTime(const CVEXLOTime& time, int32_t& year, int32_t& month, int32_t& day, int32_t& hour,
    int32_t& minute, double& seconds);

// Hours east of UTC of the current zone now (half-hour zones give halves); 0 when unknown.
double GetUtcOffsetHours();
double UtcOffsetHoursOf(const Vexlo::Win32Time::TIME_ZONE_INFORMATION& zone, DWORD zone_id);
CVEXLOTime MidpointTime(const CVEXLOTime& a, const CVEXLOTime& b);
double AbsTimeDifference(const CVEXLOTime& a, const CVEXLOTime& b);
int32_t SystemTimeDayOfYear(const SYSTEMTIME& time);
int32_t DayOfYear(const CVEXLOTime& time);
int32_t DaysInYear(const CVEXLOTime& time);
int32_t DaysInMonth(const CVEXLOTime& time);
bool IsLeapYearOf(const CVEXLOTime& time);
double GetCurrentDecimalYearUtc();
double GetCurrentDecimalYearUtc(SYSTEMTIME& used_system_time, CVEXLOTime& used_time);
bool IsAfterUnixEpoch(const CVEXLOTime& time);
// Seconds between two performance-counter readings in 10-microsecond steps, cut toward zero.
// The product is taken in 128 bits, so long spans never overflow.
double ElapsedPerformanceSeconds(int64_t start, int64_t end);
double ElapsedPerformanceSeconds(int64_t start, int64_t end, int64_t frequency);

// Texts; a missing time gives "Invalid".
// strftime pattern on the local calendar fields of the time; milliseconds are dropped.
CString FormatTime(const CVEXLOTime& time, const char* pattern);
CString FormatTimeOfDay(const CVEXLOTime& time, int32_t decimals, char separator);
CString FormatTimeOfDay(const SYSTEMTIME& time, int32_t decimals, char separator);
CString FormatDaySeconds(const CVEXLOTime& time, int32_t decimals);
CString FormatDaySeconds(const SYSTEMTIME& time, int32_t decimals);
CString FormatDateTime(const CVEXLOTime& time, int32_t decimals, char separator);
CString FormatDateTime(const SYSTEMTIME& time, int32_t decimals, char separator);
CString FormatDateTimeDigits(const CVEXLOTime& time, bool date, bool time_of_day);
CString FormatDateLocale(const CVEXLOTime& time, const char* picture);
CString FormatTimeLocale(const CVEXLOTime& time, const char* picture);
CString FormatDateLocale(const CVEXLOTime& time, DWORD flags);
CString FormatTimeLocale(const CVEXLOTime& time, DWORD flags);
CString FormatDateTimeLocale(const CVEXLOTime& time, DWORD date_flags, DWORD time_flags);
// "[-][D d ]HH:MM:SS[.s]"; the seconds field is printed, not carried (59.96 gives 00:00:60.0).
CString FormatSecondsAsDuration(double seconds, bool whole_seconds);
CString GetLocaleTimeFormat(bool without_seconds);
CString GetLocaleShortDateFormat();
