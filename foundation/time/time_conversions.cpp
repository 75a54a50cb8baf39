/*
 * Converts a day-and-seconds time value to and from SYSTEMTIME, Unix, GPS and local time, and
 * turns times into text. SYSTEMTIME is the hub: clock reads, zone shifts and locale texts pass
 * through SystemTimeToTimeValue or TimeValueToSystemTime, so results that take the second one are
 * rounded to the millisecond. Failure travels as data: a failed zone shift gives an all-zero
 * SYSTEMTIME, which becomes the invalid time value, which the text functions print as "Invalid".
 * The code keeps no state of its own between calls, but results can depend on the system clock,
 * time zone and locale.
 */
#include "foundation/time/time_conversions.h"

#include "foundation/base/format.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace W = Vexlo::Win32Time;

namespace {

constexpr int kLocaleBuffer = 260;

// Looks at the date fields alone, and all three must be zero; a clock time beside a zero date
// still counts as no time.
bool is_no_date(const SYSTEMTIME& t)
{
    return t.wYear == 0 && t.wMonth == 0 && t.wDay == 0;
}

// Callers pass either a picture with zero flags, or flags with a null picture, which lets the
// system choose the locale's own format. A missing time gives "Invalid", while a failed system
// call gives an empty string, so the two can be told apart.
CString locale_text(bool date, const CVEXLOTime& time, DWORD flags, const char* picture)
{
    if (!time.IsValid()) {
        return "Invalid";
    }
    const SYSTEMTIME st = TimeValueToSystemTime(time);
    char buffer[kLocaleBuffer] = {};
    const int n = date ? W::GetDateFormatA(W::LOCALE_NEUTRAL, flags, &st, picture, buffer, kLocaleBuffer)
                       : W::GetTimeFormatA(W::LOCALE_NEUTRAL, flags, &st, picture, buffer, kLocaleBuffer);
    return n > 0 ? CString(buffer) : CString();
}

} // namespace

sDaySeconds SystemTimeToTimeValue(const SYSTEMTIME& time)
{
    if (is_no_date(time)) {
        // Day 0 with negative seconds is the invalid value used throughout these conversions.
        return sDaySeconds{0, 0, -1.0};
    }
    return sDaySeconds{CalendarDateToMjd(time.wYear, time.wMonth, time.wDay), 0,
        time.wHour * 3600.0 + time.wMinute * 60.0 + (time.wSecond + time.wMilliseconds * 0.001)};
}

SYSTEMTIME TimeValueToSystemTime(const CVEXLOTime& time)
{
    SYSTEMTIME st{};
    if (!time.IsValid() || time.GetDay() == 0) {
        return st;
    }
    int32_t y = 0, mo = 0, d = 0, w = 0, h = 0, mi = 0, s = 0, ms = 0;
    time.GetDateTimeRounded(y, mo, d, w, h, mi, s, ms);
    // This test must come before the casts to WORD, which would silently wrap a year that does not
    // fit in 16 bits.
    if (y < kFirstSystemTimeYear || y > kLastSystemTimeYear) {
        return st;
    }
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(mo);
    st.wDayOfWeek = static_cast<WORD>(w);
    st.wDay = static_cast<WORD>(d);
    st.wHour = static_cast<WORD>(h);
    st.wMinute = static_cast<WORD>(mi);
    st.wSecond = static_cast<WORD>(s);
    st.wMilliseconds = static_cast<WORD>(ms);
    return st;
}

sDaySeconds UnixTimeToTimeValue(int64_t unix_time)
{
    const std::time_t t = static_cast<std::time_t>(unix_time);
    struct tm fields {};
    // tm_year counts from 1900. The range test ensures that the cast to WORD below keeps the year
    // intact.
    if (localtime_r(&t, &fields) == nullptr || fields.tm_year + 1900 < 0 || fields.tm_year + 1900 > 65535) {
        return sDaySeconds{0, 0, -1.0};
    }
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(fields.tm_year + 1900);
    // tm_mon runs from 0 to 11, SYSTEMTIME months from 1 to 12.
    st.wMonth = static_cast<WORD>(fields.tm_mon + 1);
    st.wDay = static_cast<WORD>(fields.tm_mday);
    st.wHour = static_cast<WORD>(fields.tm_hour);
    st.wMinute = static_cast<WORD>(fields.tm_min);
    st.wSecond = static_cast<WORD>(fields.tm_sec);
    return SystemTimeToTimeValue(st);
}

CVEXLOTime GetCurrentUtcTime()
{
    SYSTEMTIME st{};
    W::GetSystemTime(&st);
    return CVEXLOTime(SystemTimeToTimeValue(st));
}

CVEXLOTime GetCurrentLocalTime()
{
    SYSTEMTIME st{};
    W::GetLocalTime(&st);
    return CVEXLOTime(SystemTimeToTimeValue(st));
}

SYSTEMTIME UtcToLocalTime(const SYSTEMTIME& utc)
{
    SYSTEMTIME local{};
    // A null zone selects the currently active time zone of the system.
    if (!W::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
        return SYSTEMTIME{};
    }
    return local;
}

SYSTEMTIME LocalToUtcTime(const SYSTEMTIME& local)
{
    SYSTEMTIME utc{};
    if (!W::TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc)) {
        return SYSTEMTIME{};
    }
    return utc;
}

// Goes through the SYSTEMTIME overload, so the result has millisecond resolution, and a failed
// conversion arrives here as all zeros and leaves as the invalid value.
CVEXLOTime UtcToLocalTime(const CVEXLOTime& utc)
{
    return CVEXLOTime(SystemTimeToTimeValue(UtcToLocalTime(TimeValueToSystemTime(utc))));
}

CVEXLOTime LocalToUtcTime(const CVEXLOTime& local)
{
    return CVEXLOTime(SystemTimeToTimeValue(LocalToUtcTime(TimeValueToSystemTime(local))));
}

sDaySeconds GpsToDaySeconds(const sGpsTime& gps, double offset)
{
    // Week 0 is treated as missing, just like a negative week, so a zero-filled sGpsTime gives the
    // invalid value.
    if (gps.week <= 0 || gps.seconds < 0.0) {
        return sDaySeconds{0, 0, -1.0};
    }
    CVEXLOTime t(gps);
    if (offset != 0.0) {
        t -= offset;
    } else {
        CVEXLOTime::Normalized(t);
    }
    return t.GetDaySeconds();
}

// Reverses GpsToDaySeconds by adding the offset that it subtracts. With an offset of 18, GPS
// second 100 becomes second 82 there and 100 again here. A missing time gives week 0, which
// GpsToDaySeconds in turn rejects.
sGpsTime TimeValueToGps(const CVEXLOTime& time, double offset)
{
    if (!time.IsValid() || time.GetDay() == 0) {
        return sGpsTime{0, 0, 0.0};
    }
    return (offset != 0.0 ? time + offset : time).GetGpsWeekSeconds();
}

sGpsTime SystemTimeToGps(const SYSTEMTIME& time, double offset)
{
    if (is_no_date(time)) {
        return sGpsTime{0, 0, 0.0};
    }
    return TimeValueToGps(CVEXLOTime(SystemTimeToTimeValue(time)), offset);
}

// Takes the week number from the reference, sets out to the start of that week, corrects it by one
// week if needed, then adds the seconds. The offset is used only when subtract is true.
void SetTimeFromGpsSecondsOfWeek(CVEXLOTime& out, const SYSTEMTIME& reference, double seconds_of_week,
    bool subtract, double offset)
{
    double s = seconds_of_week;
    if (subtract) {
        s -= offset;
    }
    const CVEXLOTime ref(SystemTimeToTimeValue(reference));
    const sGpsTime g = ref.GetGpsWeekSeconds();
    out.SetGpsWeekSeconds(g.week, 0.0);
    // The windows are 900 s at each end of the 604800 s week. With the reference at second 10 and
    // a reading of 604790, out moves back a week and ends 10 s before the week start, 20 s from
    // the reference instead of almost a week.
    if (g.seconds < 900.0 && s > 603900.0) {
        out -= 604800.0;
    } else if (s < 900.0 && g.seconds > 603900.0) {
        out += 604800.0;
    }
    out += s;
}

// Replaces time in place. Only the day is meant to be resolved against the reference, and the
// result is rounded to the millisecond on the way back.
void ResolveSystemTimeNear(SYSTEMTIME& time, const SYSTEMTIME& reference)
{
    CVEXLOTime t(SystemTimeToTimeValue(time));
    t.ResolveDayNear(CVEXLOTime(SystemTimeToTimeValue(reference)));
    time = TimeValueToSystemTime(t);
}

void ResolveMinuteNear(CVEXLOTime& time, const CVEXLOTime& reference)
{
    const SYSTEMTIME own = TimeValueToSystemTime(time);
    SYSTEMTIME st = TimeValueToSystemTime(reference);
    st.wMinute = own.wMinute;
    st.wSecond = own.wSecond;
    st.wMilliseconds = own.wMilliseconds;
    time = CVEXLOTime(SystemTimeToTimeValue(st));
    // Both loops step by a minute until the gap is under 60 s. For a reference of 10:59:50 and an
    // own reading of minute 0, second 5, the start is 10:00:05, or -3585 s; 59 steps bring it to
    // -45 s, which is 10:59:05. The seconds are kept, but the minute can change.
    while (time - reference >= 60.0) {
        time -= 60.0;
    }
    while (time - reference <= -60.0) {
        time += 60.0;
    }
}

// Subtracts two FILETIME counts of 100-nanosecond ticks and reads the span back as a date. A span
// of 90 minutes gives 1601-01-01 01:30, and a zero span gives 1601-01-01 00:00, which differs from
// the all-zero result for failure. Because out is cleared before a and b are read, it must not be
// the same object as either.
void SystemTimeDifference(SYSTEMTIME& out, const SYSTEMTIME& a, const SYSTEMTIME& b)
{
    out = SYSTEMTIME{};
    FILETIME fa{}, fb{};
    if (!W::SystemTimeToFileTime(&a, &fa) || !W::SystemTimeToFileTime(&b, &fb)) {
        return;
    }
    const uint64_t ta = (uint64_t(fa.dwHighDateTime) << 32) | fa.dwLowDateTime;
    const uint64_t tb = (uint64_t(fb.dwHighDateTime) << 32) | fb.dwLowDateTime;
    // The counts are unsigned, so without this test a negative span would wrap to a huge one.
    if (ta < tb) {
        return;
    }
    const uint64_t span = ta - tb;
    const FILETIME fs{static_cast<DWORD>(span & 0xFFFFFFFFu), static_cast<DWORD>(span >> 32)};
    W::FileTimeToSystemTime(&fs, &out);
}

void GetDateTime(const CVEXLOTime& time, int32_t& year, int32_t& month, int32_t& day, int32_t& hour,
    int32_t& minute, double& seconds)
{
    time.GetDateTime(year, month, day, hour, minute, seconds);
}

double UtcOffsetHoursOf(const W::TIME_ZONE_INFORMATION& zone, DWORD zone_id)
{
    if (zone_id == W::TIME_ZONE_ID_INVALID) {
        return 0.0;
    }
    // The Windows bias is in minutes and is UTC minus local time, hence the sign change below. A
    // bias of -60 with a daylight bias of -60 gives +2.0 hours in summer; a bias of -330 gives
    // 5.5.
    const LONG bias = zone_id == W::TIME_ZONE_ID_DAYLIGHT ? zone.Bias + zone.DaylightBias : zone.Bias;
    return -bias / 60.0;
}

double GetUtcOffsetHours()
{
    W::TIME_ZONE_INFORMATION zone{};
    const DWORD id = W::GetTimeZoneInformation(&zone);
    return UtcOffsetHoursOf(zone, id);
}

// Averages both times as seconds from the Unix epoch in a double, which near 1.7e9 resolves about
// a quarter of a microsecond. If either time is invalid, the default-constructed value is
// returned.
CVEXLOTime MidpointTime(const CVEXLOTime& a, const CVEXLOTime& b)
{
    if (!a.IsValid() || !b.IsValid()) {
        return CVEXLOTime();
    }
    const auto unix_seconds = [](const CVEXLOTime& t) {
        return (double(t.GetDay()) - kMjdUnixEpoch) * 86400.0 + t.GetSeconds();
    };
    return CVEXLOTime((unix_seconds(a) + unix_seconds(b)) / 2.0);
}

double AbsTimeDifference(const CVEXLOTime& a, const CVEXLOTime& b)
{
    if (!a.IsValid() || !b.IsValid()) {
        // Zero therefore means either equal times or a missing one; callers that care must check
        // validity first.
        return 0.0;
    }
    return std::fabs(a - b);
}

int32_t SystemTimeDayOfYear(const SYSTEMTIME& time)
{
    return CVEXLOTime(SystemTimeToTimeValue(time)).GetDayOfYear();
}

int32_t DayOfYear(const CVEXLOTime& time)
{
    return time.GetDayOfYear();
}

int32_t DaysInYear(const CVEXLOTime& time)
{
    return time.GetDaysInYear();
}

int32_t DaysInMonth(const CVEXLOTime& time)
{
    if (!time.IsValid()) {
        return 0;
    }
    const SYSTEMTIME st = TimeValueToSystemTime(time);
    return DaysInMonth(st.wYear, st.wMonth);
}

bool IsLeapYearOf(const CVEXLOTime& time)
{
    if (!time.IsValid()) {
        return false;
    }
    // The year is read after rounding to the millisecond, so a time in the last half millisecond
    // of a year is judged by the next year.
    return IsLeapYear(TimeValueToSystemTime(time).wYear);
}

double GetCurrentDecimalYearUtc(SYSTEMTIME& used_system_time, CVEXLOTime& used_time)
{
    W::GetSystemTime(&used_system_time);
    // Fixing the clock at noon makes the result the same for the whole UTC day. The caller also
    // receives the noon values that were used, not the actual time of the call.
    used_system_time.wHour = 12;
    used_system_time.wMinute = 0;
    used_system_time.wSecond = 0;
    used_system_time.wMilliseconds = 0;
    used_time = CVEXLOTime(SystemTimeToTimeValue(used_system_time));
    return used_time.GetDecimalYear();
}

double GetCurrentDecimalYearUtc()
{
    SYSTEMTIME st{};
    CVEXLOTime t;
    return GetCurrentDecimalYearUtc(st, t);
}

bool IsAfterUnixEpoch(const CVEXLOTime& time)
{
    // The comparison is strict, so the epoch itself gives false. The time is taken as it stands,
    // with no zone shift.
    return time.IsValid() && (double(time.GetDay()) - kMjdUnixEpoch) * 86400.0 + time.GetSeconds() > 0.0;
}

double ElapsedPerformanceSeconds(int64_t start, int64_t end, int64_t frequency)
{
    if (frequency <= 0) {
        return 0.0;
    }
    // Multiplying before the integer division keeps the fraction: 12345678 ticks at 10000000 per
    // second give 123456 steps, or 1.23456 s.
    const __int128 steps = static_cast<__int128>(end - start) * 100000 / frequency;
    return static_cast<double>(steps) / 100000.0;
}

double ElapsedPerformanceSeconds(int64_t start, int64_t end)
{
    // Starting from zero means that if the query leaves the value unset, the overload above
    // returns 0.0 instead of dividing by it.
    int64_t frequency = 0;
    W::QueryPerformanceFrequency(&frequency);
    return ElapsedPerformanceSeconds(start, end, frequency);
}

// ---------------------------------------------------------------------------------------------
// Texts

CString FormatTime(const CVEXLOTime& time, const char* pattern)
{
    try {
        if (!IsAfterUnixEpoch(time) || pattern == nullptr) {
            return "Invalid";
        }
        const SYSTEMTIME st = TimeValueToSystemTime(time);
        std::time_t t = 0;
        // The time is read as local time, turned into Unix seconds and split again by localtime_r,
        // so that the weekday, day of year and daylight flag that a pattern may ask for are filled
        // in.
        if (!W::LocalSystemTimeToUnixSeconds(st, t)) {
            return "Invalid";
        }
        struct tm local {};
        if (localtime_r(&t, &local) == nullptr) {
            return "Invalid";
        }
        char buffer[128];
        // strftime returns 0 when the text does not fit the buffer, and the contents are then
        // unspecified. Building the string from n gives an empty text in that case.
        const size_t n = std::strftime(buffer, sizeof buffer, pattern, &local);
        return CString(buffer, static_cast<int>(n));
    } catch (...) {
        return "Invalid";
    }
}

CString FormatTimeOfDay(const CVEXLOTime& time, int32_t decimals, char separator)
{
    return CString(time.FormatTimeOfDay(decimals, separator).c_str());
}

CString FormatTimeOfDay(const SYSTEMTIME& time, int32_t decimals, char separator)
{
    if (time.wYear == 0) {
        return "Invalid";
    }
    // Milliseconds are scaled to microseconds for the fraction argument: 250 becomes 250000.
    return CString(FormatClockText(time.wHour, time.wMinute, time.wSecond, time.wMilliseconds * 1000, decimals,
                                   separator)
                       .c_str());
}

CString FormatDaySeconds(const CVEXLOTime& time, int32_t decimals)
{
    return CString(time.FormatDaySeconds(decimals).c_str());
}

CString FormatDaySeconds(const SYSTEMTIME& time, int32_t decimals)
{
    if (time.wYear == 0) {
        return "Invalid";
    }
    return FormatDaySeconds(CVEXLOTime(SystemTimeToTimeValue(time)), decimals);
}

CString FormatDateTime(const CVEXLOTime& time, int32_t decimals, char separator)
{
    if (!time.IsValid()) {
        return "Invalid";
    }
    int32_t y = 0, mo = 0, d = 0;
    // Up to three decimals the date comes from the time rounded to the millisecond, so
    // 23:59:59.9996 shows the next day's date. With more decimals that carry would be wrong, so
    // the unrounded date is used.
    if (decimals <= 3) {
        int32_t w = 0, h = 0, mi = 0, s = 0, ms = 0;
        time.GetDateTimeRounded(y, mo, d, w, h, mi, s, ms);
    } else {
        time.GetDate(y, mo, d);
    }
    const std::string date = format_string("%04d-%02d-%02d ", y, mo, d);
    return CString(date.c_str()) + FormatTimeOfDay(time, decimals, separator);
}

CString FormatDateTime(const SYSTEMTIME& time, int32_t decimals, char separator)
{
    if (time.wYear == 0) {
        return "Invalid";
    }
    const std::string date = format_string("%04d-%02d-%02d ", time.wYear, time.wMonth, time.wDay);
    return CString(date.c_str()) + FormatTimeOfDay(time, decimals, separator);
}

CString FormatDateTimeDigits(const CVEXLOTime& time, bool date, bool time_of_day)
{
    if (!time.IsValid() || (!date && !time_of_day)) {
        return "Invalid";
    }
    int32_t y = 0, mo = 0, d = 0, w = 0, h = 0, mi = 0, s = 0, ms = 0;
    // Rounding is to the millisecond, and the milliseconds are then dropped: 12:34:56.9996 prints
    // 123457, but 12:34:56.7 prints 123456.
    time.GetDateTimeRounded(y, mo, d, w, h, mi, s, ms);
    std::string text;
    if (date && time_of_day) {
        text = format_string("%04d%02d%02d%02d%02d%02d", y, mo, d, h, mi, s);
    } else if (date) {
        text = format_string("%04d%02d%02d", y, mo, d);
    } else {
        text = format_string("%02d%02d%02d", h, mi, s);
    }
    return CString(text.c_str());
}

CString FormatDateLocale(const CVEXLOTime& time, const char* picture)
{
    return locale_text(true, time, 0, picture);
}

CString FormatTimeLocale(const CVEXLOTime& time, const char* picture)
{
    return locale_text(false, time, 0, picture);
}

CString FormatDateLocale(const CVEXLOTime& time, DWORD flags)
{
    return locale_text(true, time, flags, nullptr);
}

CString FormatTimeLocale(const CVEXLOTime& time, DWORD flags)
{
    return locale_text(false, time, flags, nullptr);
}

CString FormatDateTimeLocale(const CVEXLOTime& time, DWORD date_flags, DWORD time_flags)
{
    if (!time.IsValid()) {
        // FormatTime rejects an invalid time before it looks at the pattern, so this yields
        // "Invalid".
        return FormatTime(time, "%x %X");
    }
    // The temporary strings live until the end of this full expression, so the pointers from
    // GetString stay valid during formatting.
    const std::string text = format_string("%s %s", FormatDateLocale(time, date_flags).GetString(),
        FormatTimeLocale(time, time_flags).GetString());
    return CString(text.c_str());
}

// Peels off days, hours and minutes in turn, leaving the remainder in x. For 93784.5 this prints
// "1 d ", leaves 7384.5, then 184.5, then 4.5, giving "1 d 02:03:04.5". The day part is left out
// below one day, while hours and minutes are always printed.
CString FormatSecondsAsDuration(double seconds, bool whole_seconds)
{
    std::string text;
    double x = seconds;
    if (x < 0.0) {
        text += '-';
        x = -x;
    }
    if (whole_seconds) {
        // Rounding before the split lets the carry reach the higher fields: 59.6 becomes 60 and
        // prints 00:01:00.
        x = std::floor(x + 0.5);
    }
    // Whole numbers are printed with %.0f: the same text as %d, without an int conversion.
    if (x >= 86400.0) {
        text += format_string("%.0f d ", std::floor(x / 86400.0));
        x = std::fmod(x, 86400.0);
    }
    if (x >= 3600.0) {
        text += format_string("%02.0f:", std::floor(x / 3600.0));
        x = std::fmod(x, 3600.0);
    } else {
        text += "00:";
    }
    if (x >= 60.0) {
        text += format_string("%02.0f:", std::floor(x / 60.0));
        x = std::fmod(x, 60.0);
    } else {
        text += "00:";
    }
    if (whole_seconds) {
        text += format_string("%02.0f", std::floor(x + 0.5));
    } else {
        // The width of 4 counts the decimal point, so 4.5 prints as 04.5.
        text += format_string("%04.1lf", x);
    }
    return CString(text.c_str());
}

// Removes the seconds together with the separator in front of them: with ":" as separator,
// "h:mm:ss tt" becomes "h:mm tt". A failed query, or a format where no separator precedes the
// seconds, gives an empty string.
CString GetLocaleTimeFormat(bool without_seconds)
{
    char buffer[kLocaleBuffer] = {};
    if (W::GetLocaleInfoA(W::LOCALE_NEUTRAL, W::LOCALE_STIMEFORMAT, buffer, kLocaleBuffer) == 0) {
        return CString();
    }
    std::string format = buffer;
    if (!without_seconds) {
        return CString(format.c_str());
    }
    char separator[kLocaleBuffer] = {};
    if (W::GetLocaleInfoA(W::LOCALE_NEUTRAL, W::LOCALE_STIME, separator, kLocaleBuffer) == 0) {
        return CString();
    }
    const std::string sep = separator;
    // The two-digit form must be tried first, since the one-digit search would also match it and
    // leave a stray "s" behind.
    size_t at = format.find(sep + "ss");
    size_t length = sep.size() + 2;
    if (at == std::string::npos) {
        at = format.find(sep + "s");
        length = sep.size() + 1;
    }
    if (at == std::string::npos) {
        return CString();
    }
    format.erase(at, length);
    return CString(format.c_str());
}

CString GetLocaleShortDateFormat()
{
    char buffer[kLocaleBuffer] = {};
    if (W::GetLocaleInfoA(W::LOCALE_NEUTRAL, W::LOCALE_SSHORTDATE, buffer, kLocaleBuffer) == 0) {
        return CString();
    }
    return CString(buffer);
}
