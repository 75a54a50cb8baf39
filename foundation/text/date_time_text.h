// Texts of dates, times of day and durations on the Win32 calendar record SYSTEMTIME: locale
// texts, numeric layouts with 0 to 3 decimals (cut, not rounded), ISO 8601 and compact texts,
// durations in five styles, and readers of dates and times.
#pragma once

#include "platform/mfc/cstring.h"
#include "platform/win32/win32_types.h"

#include <cstdint>
#include <stdexcept>

struct sCalendarDate {
    int32_t year;
    int32_t month;
    int32_t day;
};

// Thrown by FormatDuration for a date the local calendar conversion cannot take.
class calendar_time_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The system locale's short date (and a blank and the time "HH:mm:ss"); "00:00:00" for an
// absent record or an all-zero date. Locale texts have room for 11 characters.
CString FormatSystemDate(const SYSTEMTIME* time, bool with_time);
// The time part in the numeric layout of the digits (0..3; other digits give no time part).
CString FormatSystemDatePrecise(const SYSTEMTIME* time, int32_t digits, bool with_time);
// The locale time "HH:mm:ss" (and a blank and the short date); "00:00:00" for an absent
// record or a time of exactly 00:00:00.
CString FormatSystemTime(const SYSTEMTIME* time, bool with_date);
CString FormatSystemTimePrecise(const SYSTEMTIME* time, int32_t digits, bool with_date);
CString FormatCurrentDate(bool utc);
// Digits above 3 count as 3.
CString FormatCurrentTime(bool utc, int32_t digits);
// Durations between two local times; styles 1 to 4 and the plain "HH:MM:SS" style. Throws
// calendar_time_error for an impossible date (years 1900..1969 included); a year below 1900
// counts as time 0.
CString FormatDuration(const SYSTEMTIME& start, const SYSTEMTIME& end, int32_t style);
// Kind 0 "yyyy-mm-ddThh:mm:ss.fff+hh:00", 1 the date, 2 the time with its offset.
CString FormatIsoDateTime(const SYSTEMTIME& time, int32_t kind, int32_t utc_offset_hours);
// Reads a date, a time or both ("T" at position 10) and the offset in hours when asked for.
bool ParseIsoDateTime(const char* text, SYSTEMTIME& time, double* offset_hours);
// Kinds 0 to 5: basic date, extended date, basic time, extended time, basic and extended both.
CString FormatCompactDateTime(const SYSTEMTIME& time, int32_t kind);
// Three numbers in a fixed order, or a lone run of 6 or 8 digits; years below 100 get 2000.
SYSTEMTIME ParseDateYmd(const char* text);
SYSTEMTIME ParseDateDmy(const char* text);
SYSTEMTIME ParseDateMdy(const char* text);
// "year.month.day[.seconds]".
SYSTEMTIME ParseDottedDate(const char* text);
// "12:34:56.789", "123456.789", "934": the time fields (hour, minute, second, milliseconds).
SYSTEMTIME ParseTimeText(const char* text);
double TimeTextToSeconds(const char* text);
// "h:mm[:ss][.f]": false without a colon after the first character.
bool ParseClockText(const char* text, int32_t& hours, int32_t& minutes, int32_t& seconds, int32_t& fraction);
// Day 1..31, month 1..12 and year 1980 or later (month lengths are not considered).
bool IsValidDate(const sCalendarDate& date);
