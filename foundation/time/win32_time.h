// The Win32 time, time-zone and national-language calls the time texts rely on, over the C
// library. Time zones are the C library's (TZ, localtime_r, timegm, tm_gmtoff). The locale is a
// fixed en-US-like table; VEXLO_LOCALE changes entries of it, as "KEY=value" pairs separated by
// '|' (keys: SSHORTDATE, SLONGDATE, STIMEFORMAT, STIME, SDATE, SDECIMAL, STHOUSAND, SGROUPING,
// IDIGITS, S1159, S2359, LANGID), for example "SSHORTDATE=dd.MM.yyyy|SDECIMAL=,|LANGID=0x0407".
#pragma once

#include "platform/win32/win32_types.h"

#include <ctime>
#include <string>

// Kept in a namespace of their own so that they never clash with other platform stand-ins.
namespace Vexlo::Win32Time {

using LCID = DWORD;
using LCTYPE = DWORD;
using LANGID = WORD;

constexpr LCID LOCALE_NEUTRAL = 0x0000;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;

constexpr LCTYPE LOCALE_SDECIMAL = 0x0000000E;
constexpr LCTYPE LOCALE_STHOUSAND = 0x0000000F;
constexpr LCTYPE LOCALE_SGROUPING = 0x00000010;
constexpr LCTYPE LOCALE_IDIGITS = 0x00000011;
constexpr LCTYPE LOCALE_SDATE = 0x0000001D;
constexpr LCTYPE LOCALE_STIME = 0x0000001E;
constexpr LCTYPE LOCALE_SSHORTDATE = 0x0000001F;
constexpr LCTYPE LOCALE_SLONGDATE = 0x00000020;
constexpr LCTYPE LOCALE_S1159 = 0x00000028;
constexpr LCTYPE LOCALE_S2359 = 0x00000029;
constexpr LCTYPE LOCALE_STIMEFORMAT = 0x00001003;

constexpr DWORD DATE_SHORTDATE = 0x00000001;
constexpr DWORD DATE_LONGDATE = 0x00000002;
constexpr DWORD TIME_NOMINUTESORSECONDS = 0x00000001;
constexpr DWORD TIME_NOSECONDS = 0x00000002;
constexpr DWORD TIME_NOTIMEMARKER = 0x00000004;
constexpr DWORD TIME_FORCE24HOURFORMAT = 0x00000008;

constexpr DWORD TIME_ZONE_ID_UNKNOWN = 0;
constexpr DWORD TIME_ZONE_ID_STANDARD = 1;
constexpr DWORD TIME_ZONE_ID_DAYLIGHT = 2;
constexpr DWORD TIME_ZONE_ID_INVALID = 0xFFFFFFFFu;

// Biases in minutes, UTC = local + bias. The transition dates are not filled.
struct TIME_ZONE_INFORMATION {
    LONG Bias;
    SYSTEMTIME StandardDate;
    LONG StandardBias;
    SYSTEMTIME DaylightDate;
    LONG DaylightBias;
};

void GetSystemTime(SYSTEMTIME* out);
void GetLocalTime(SYSTEMTIME* out);
BOOL SystemTimeToFileTime(const SYSTEMTIME* in, FILETIME* out);
BOOL FileTimeToSystemTime(const FILETIME* in, SYSTEMTIME* out);
// Only the current zone (a null zone) is known.
BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* utc, SYSTEMTIME* local);
BOOL TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* local, SYSTEMTIME* utc);
// Seconds since 1970 of a local calendar time through the C library (mktime; the zone decides
// daylight saving time), milliseconds dropped. False for a year before 1970, a field out of
// range (day above 31, hour above 23, minute or second above 59) or a time the C library cannot
// represent; the time texts treat all of these as "invalid".
bool LocalSystemTimeToUnixSeconds(const SYSTEMTIME& local, std::time_t& seconds);
DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* out);

// A 100-ns monotonic counter (CLOCK_MONOTONIC): its frequency is 10000000.
BOOL QueryPerformanceCounter(int64_t* count);
BOOL QueryPerformanceFrequency(int64_t* frequency);

LANGID GetSystemDefaultLangID();
LANGID GetUserDefaultLangID();
// The Win32 buffer contract: with size 0 the needed size (terminator included) is returned;
// a text that does not fit gives 0 (the thread's last error ERROR_INSUFFICIENT_BUFFER); success gives the count
// written, terminator included.
int GetLocaleInfoA(LCID locale, LCTYPE type, char* out, int size);
// Pictures: d dd ddd dddd M MM MMM MMMM y yy yyyy g gg and 'quoted' text.
int GetDateFormatA(LCID locale, DWORD flags, const SYSTEMTIME* time, const char* picture, char* out, int size);
// Pictures: h hh H HH m mm s ss t tt and 'quoted' text.
int GetTimeFormatA(LCID locale, DWORD flags, const SYSTEMTIME* time, const char* picture, char* out, int size);
// Groups the digits of a plain number text ("-1234.5") by the locale's grouping and decimals.
int GetNumberFormatA(LCID locale, DWORD flags, const char* value, const void* format, char* out, int size);

// Re-reads VEXLO_LOCALE (tests change it between cases).
void ReloadLocale();
// The formatted texts without the buffer contract.
std::string FormatDatePicture(const SYSTEMTIME& time, const std::string& picture);
std::string FormatTimePicture(const SYSTEMTIME& time, const std::string& picture, DWORD flags);
} // namespace Vexlo::Win32Time
