/*
 * Emulates a set of Win32 date, time-zone and locale calls on the POSIX clock and the C library's
 * zone rules. Calendar values travel as SYSTEMTIME and are converted to struct tm for zone work or
 * to a day count for FILETIME and weekdays. The formatting calls check their input, pick a picture
 * from the caller or the locale table, build a std::string and pass it through one routine that
 * copies it into the caller's buffer. The locale table is the only mutable shared state: a mutex
 * guards it, it is filled on first use, and readers work on a copy.
 */
#include "foundation/time/win32_time.h"

#include "foundation/time/vexlo_time.h"
#include "platform/win32/last_error.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

namespace Vexlo::Win32Time {

namespace {

// The date and time entries are pictures for FormatDatePicture and FormatTimePicture. Numeric
// settings stay text because GetLocaleInfoA hands them out as text, while GetNumberFormatA parses
// them when needed. The two separators are only reported by GetLocaleInfoA; the pictures carry
// their own separators, so changing STIME alone does not alter a formatted time.
struct LocaleTable {
    std::string short_date = "M/d/yyyy";
    std::string long_date = "dddd, MMMM d, yyyy";
    std::string time_format = "h:mm:ss tt";
    std::string time_separator = ":";
    std::string date_separator = "/";
    std::string decimal = ".";
    std::string thousand = ",";
    std::string grouping = "3;0";
    std::string digits = "2";
    std::string am = "AM";
    std::string pm = "PM";
    LANGID language = 0x0409;
};

// Guards both g_locale and g_locale_loaded, which must change together.
std::mutex g_locale_mutex;
LocaleTable g_locale;
bool g_locale_loaded = false;

// The caller must hold g_locale_mutex. Loading starts from the defaults, so an entry that was
// overridden earlier and is now absent from the variable returns to its default instead of
// lingering.
void load_locale_locked()
{
    g_locale = LocaleTable();
    const char* env = std::getenv("VEXLO_LOCALE");
    std::string spec = env ? env : "";
    size_t start = 0;
    // An empty variable skips the loop and leaves the defaults. For other text, the last item ends
    // at spec.size(), so start becomes size + 1 and the loop stops; a trailing '|' merely gives
    // one empty item, which has no '=' and is ignored.
    while (start <= spec.size() && !spec.empty()) {
        size_t end = spec.find('|', start);
        if (end == std::string::npos) {
            end = spec.size();
        }
        const std::string item = spec.substr(start, end - start);
        const size_t eq = item.find('=');
        if (eq != std::string::npos) {
            // The split is at the first '=', so a value may itself contain '=' but never '|'.
            // Unknown keys are ignored, and when a key occurs twice the later value wins.
            const std::string key = item.substr(0, eq);
            const std::string value = item.substr(eq + 1);
            if (key == "SSHORTDATE") g_locale.short_date = value;
            else if (key == "SLONGDATE") g_locale.long_date = value;
            else if (key == "STIMEFORMAT") g_locale.time_format = value;
            else if (key == "STIME") g_locale.time_separator = value;
            else if (key == "SDATE") g_locale.date_separator = value;
            else if (key == "SDECIMAL") g_locale.decimal = value;
            else if (key == "STHOUSAND") g_locale.thousand = value;
            else if (key == "SGROUPING") g_locale.grouping = value;
            else if (key == "IDIGITS") g_locale.digits = value;
            else if (key == "S1159") g_locale.am = value;
            else if (key == "S2359") g_locale.pm = value;
            else if (key == "LANGID") g_locale.language = static_cast<LANGID>(std::strtoul(value.c_str(), nullptr, 0));
        }
        start = end + 1;
    }
    g_locale_loaded = true;
}

// Returns a copy, so callers format without holding the lock and a concurrent ReloadLocale cannot
// change the entries halfway through one text.
LocaleTable locale_table()
{
    std::lock_guard<std::mutex> lock(g_locale_mutex);
    if (!g_locale_loaded) {
        load_locale_locked();
    }
    return g_locale;
}

const char* const kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonthNames[] = {"January", "February", "March", "April", "May", "June", "July", "August",
    "September", "October", "November", "December"};


// The month is tested before DaysInMonth is called, so that function sees only months 1 to 12.
// wDayOfWeek is not examined, because the formatting code derives the weekday from the date.
bool valid_date(const SYSTEMTIME& t)
{
    return t.wYear >= 1601 && t.wYear <= 30827 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1
        && t.wDay <= DaysInMonth(t.wYear, t.wMonth);
}

bool valid_time(const SYSTEMTIME& t)
{
    return t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 && t.wMilliseconds < 1000;
}

// Returns 0 for Sunday up to 6 for Saturday, matching kDayNames. Day 0 of the Modified Julian
// count was a Wednesday, hence the 3: 1 January 2000 is day 51544, and 51547 % 7 = 6, a Saturday.
int weekday_of(const SYSTEMTIME& t)
{
    // The remainder is negative for days far enough before the count's zero in 1858, which the
    // accepted years from 1601 on include; the next step brings it back into 0 to 6.
    const int64_t w = (int64_t(CalendarDateToMjd(t.wYear, t.wMonth, t.wDay)) + 3) % 7;
    return static_cast<int>(w < 0 ? w + 7 : w);
}

// Copies a text into a caller's buffer with the Win32 size contract.
int deliver(const std::string& text, char* out, int size)
{
    // The terminator is counted, so "1,234" needs 6 bytes. A size of 0 is answered before the
    // pointer is looked at, which lets callers ask for the length with a null buffer.
    const int needed = static_cast<int>(text.size()) + 1;
    if (size == 0) {
        return needed;
    }
    // Nothing is written when the text does not fit, so the buffer never receives a truncated
    // text. A negative size also ends here.
    if (out == nullptr || size < needed) {
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
    return needed;
}

// struct tm counts years from 1900 and months from 0, and it has no field for milliseconds, so the
// caller supplies them separately.
SYSTEMTIME from_tm(const struct tm& fields, WORD milliseconds)
{
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(fields.tm_year + 1900);
    t.wMonth = static_cast<WORD>(fields.tm_mon + 1);
    t.wDayOfWeek = static_cast<WORD>(fields.tm_wday);
    t.wDay = static_cast<WORD>(fields.tm_mday);
    t.wHour = static_cast<WORD>(fields.tm_hour);
    t.wMinute = static_cast<WORD>(fields.tm_min);
    t.wSecond = static_cast<WORD>(fields.tm_sec);
    t.wMilliseconds = milliseconds;
    return t;
}

struct tm to_tm(const SYSTEMTIME& t)
{
    struct tm fields {};
    fields.tm_year = t.wYear - 1900;
    fields.tm_mon = t.wMonth - 1;
    fields.tm_mday = t.wDay;
    fields.tm_hour = t.wHour;
    fields.tm_min = t.wMinute;
    fields.tm_sec = t.wSecond;
    // A negative value makes mktime decide from the zone's rules whether daylight saving time
    // applies. A caller that converts UTC replaces it.
    fields.tm_isdst = -1;
    return fields;
}

// Collects a run of one picture letter starting at i.
size_t run_length(const std::string& picture, size_t i)
{
    // The caller guarantees that i is inside the picture; the result is at least 1, which keeps
    // the formatting loops moving forward.
    size_t n = 1;
    while (i + n < picture.size() && picture[i + n] == picture[i]) {
        ++n;
    }
    return n;
}

// Appends a quoted literal starting at the quote at i; returns the index after it.
size_t quoted(const std::string& picture, size_t i, std::string& out)
{
    ++i;
    while (i < picture.size()) {
        if (picture[i] == '\'') {
            // Inside a literal, two quotes stand for one, so the picture text 'o''clock' gives
            // o'clock. A literal without a closing quote runs to the end of the picture.
            if (i + 1 < picture.size() && picture[i + 1] == '\'') {
                out += '\'';
                i += 2;
                continue;
            }
            return i + 1;
        }
        out += picture[i++];
    }
    return i;
}

std::string two(int v)
{
    char buffer[16];
    // The remainder lets the same helper serve two-digit years: 2005 becomes "05".
    std::snprintf(buffer, sizeof buffer, "%02d", v % 100);
    return buffer;
}

} // namespace

// Calls the loader directly rather than through locale_table, which would try to take the same
// non-recursive mutex again.
void ReloadLocale()
{
    std::lock_guard<std::mutex> lock(g_locale_mutex);
    load_locale_locked();
}

void GetSystemTime(SYSTEMTIME* out)
{
    // Seconds and milliseconds come from a single clock reading; two readings could straddle a
    // second and give a time that never existed.
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm fields {};
    gmtime_r(&now.tv_sec, &fields);
    *out = from_tm(fields, static_cast<WORD>(now.tv_nsec / 1000000));
}

void GetLocalTime(SYSTEMTIME* out)
{
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm fields {};
    localtime_r(&now.tv_sec, &fields);
    *out = from_tm(fields, static_cast<WORD>(now.tv_nsec / 1000000));
}

// The result counts 100-nanosecond ticks from 1 January 1601. Midnight on 1 January 1970 is 134774
// days later, which gives 11644473600000 ms and 116444736000000000 ticks. wDayOfWeek has no
// influence.
BOOL SystemTimeToFileTime(const SYSTEMTIME* in, FILETIME* out)
{
    if (in == nullptr || out == nullptr || !valid_date(*in) || !valid_time(*in)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const int64_t days = int64_t(CalendarDateToMjd(in->wYear, in->wMonth, in->wDay)) - CalendarDateToMjd(1601, 1, 1);
    const int64_t ms = ((days * 24 + in->wHour) * 60 + in->wMinute) * 60000 + in->wSecond * 1000 + in->wMilliseconds;
    // Each millisecond holds 10000 ticks. The year limit of 30827 in valid_date keeps the product
    // below 2^63, the bound that FileTimeToSystemTime accepts.
    const uint64_t ticks = static_cast<uint64_t>(ms) * 10000u;
    out->dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    out->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* in, SYSTEMTIME* out)
{
    if (in == nullptr || out == nullptr) {
        return FALSE;
    }
    // The halves are joined by shifting instead of casting the pointer, so FILETIME needs no
    // 64-bit alignment.
    const uint64_t ticks = (uint64_t(in->dwHighDateTime) << 32) | in->dwLowDateTime;
    if (ticks >= 0x8000000000000000ull) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Ticks below a whole millisecond are cut off, so a round trip through SYSTEMTIME can lose up
    // to 9999 ticks.
    const uint64_t ms = ticks / 10000u;
    const int64_t days = static_cast<int64_t>(ms / 86400000u);
    const uint64_t in_day = ms % 86400000u;
    int32_t y = 0, m = 0, d = 0;
    MjdToCalendarDate(static_cast<int32_t>(CalendarDateToMjd(1601, 1, 1) + days), y, m, d);
    // The tick limit alone is not enough: values just under 2^63 fall in the year 30828, beyond
    // what valid_date accepts.
    if (y > 30827) {
        return FALSE;
    }
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(y);
    t.wMonth = static_cast<WORD>(m);
    t.wDay = static_cast<WORD>(d);
    // weekday_of reads the year, month and day, so those must be filled in first.
    t.wDayOfWeek = static_cast<WORD>(weekday_of(t));
    t.wHour = static_cast<WORD>(in_day / 3600000u);
    t.wMinute = static_cast<WORD>(in_day / 60000u % 60u);
    t.wSecond = static_cast<WORD>(in_day / 1000u % 60u);
    t.wMilliseconds = static_cast<WORD>(in_day % 1000u);
    *out = t;
    return TRUE;
}

BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* utc, SYSTEMTIME* local)
{
    if (zone != nullptr || utc == nullptr || local == nullptr || !valid_date(*utc) || !valid_time(*utc)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct tm fields = to_tm(*utc);
    // UTC has no daylight saving time, so the undecided mark from to_tm is cleared before timegm
    // reads the fields as UTC.
    fields.tm_isdst = 0;
    const std::time_t t = timegm(&fields);
    struct tm out {};
    if (localtime_r(&t, &out) == nullptr) {
        return FALSE;
    }
    *local = from_tm(out, utc->wMilliseconds);
    return TRUE;
}

BOOL TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* local, SYSTEMTIME* utc)
{
    if (zone != nullptr || local == nullptr || utc == nullptr || !valid_date(*local) || !valid_time(*local)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The fields are local wall-clock time, so mktime applies the zone, and the -1 set by to_tm
    // leaves daylight saving time to it. The milliseconds bypass time_t and are put back at the
    // end.
    struct tm fields = to_tm(*local);
    const std::time_t t = mktime(&fields);
    struct tm out {};
    if (gmtime_r(&t, &out) == nullptr) {
        return FALSE;
    }
    *utc = from_tm(out, local->wMilliseconds);
    return TRUE;
}

bool LocalSystemTimeToUnixSeconds(const SYSTEMTIME& local, std::time_t& seconds)
{
    // The day is checked only against 31, not against the month's length, so mktime normalises an
    // excess day: 30 February 2023 becomes 2 March 2023.
    if (local.wYear < 1970 || local.wMonth < 1 || local.wMonth > 12 || local.wDay == 0 || local.wDay > 31
        || local.wHour > 23 || local.wMinute >= 60 || local.wSecond >= 60) {
        return false;
    }
    struct tm fields = to_tm(local);
    seconds = mktime(&fields);
    // mktime reports failure as -1, so that one value counts as an error. Other negative results
    // pass, such as -3600 for midnight on 1 January 1970 in a zone one hour ahead of UTC.
    return seconds != static_cast<std::time_t>(-1);
}

DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* out)
{
    if (out == nullptr) {
        return TIME_ZONE_ID_INVALID;
    }
    *out = TIME_ZONE_INFORMATION{};
    const std::time_t now = std::time(nullptr);
    struct tm current {};
    if (localtime_r(&now, &current) == nullptr) {
        return TIME_ZONE_ID_INVALID;
    }
    // The standard and daylight offsets of this year, from mid-January and mid-July.
    long standard = current.tm_isdst > 0 ? 0 : current.tm_gmtoff;
    // The offset in force now fills its own slot, and the other stays 0 until a probe finds it.
    // The flags record which slots hold a real offset, since 0 is itself a valid one.
    long daylight = current.tm_isdst > 0 ? current.tm_gmtoff : 0;
    bool has_daylight = current.tm_isdst > 0;
    bool has_standard = current.tm_isdst <= 0;
    // January and July lie in opposite seasons, so one of them normally shows the other offset in
    // either hemisphere. A probe the C library cannot convert is skipped.
    for (int month : {0, 6}) {
        struct tm probe {};
        probe.tm_year = current.tm_year;
        probe.tm_mon = month;
        probe.tm_mday = 15;
        probe.tm_hour = 12;
        probe.tm_isdst = -1;
        const std::time_t t = mktime(&probe);
        struct tm fields {};
        if (t == static_cast<std::time_t>(-1) || localtime_r(&t, &fields) == nullptr) {
            continue;
        }
        if (fields.tm_isdst > 0) {
            daylight = fields.tm_gmtoff;
            // A daylight probe overwrites the offset, whereas a standard one is taken only if none
            // is known yet, so a standard offset in force now takes precedence.
            has_daylight = true;
        } else if (!has_standard) {
            standard = fields.tm_gmtoff;
            has_standard = true;
        }
    }
    // tm_gmtoff is seconds east of UTC, while a bias is minutes to add to local time, hence the
    // minus sign. For offsets of -18000 and -14400 seconds, Bias is 300 and DaylightBias is -60,
    // giving 240 minutes in summer.
    out->Bias = static_cast<LONG>(-standard / 60);
    out->StandardBias = 0;
    out->DaylightBias = has_daylight ? static_cast<LONG>(-(daylight - standard) / 60) : 0;
    if (current.tm_isdst > 0) {
        return TIME_ZONE_ID_DAYLIGHT;
    }
    // A zone with no daylight saving time this year is reported as unknown rather than standard.
    return has_daylight ? TIME_ZONE_ID_STANDARD : TIME_ZONE_ID_UNKNOWN;
}

// The scale must agree with QueryPerformanceFrequency, because callers divide one by the other: 2
// seconds and 500 ns give 20000005.
BOOL QueryPerformanceCounter(int64_t* count)
{
    struct timespec now {};
    if (count == nullptr || clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
        return FALSE;
    }
    *count = static_cast<int64_t>(now.tv_sec) * 10000000 + now.tv_nsec / 100;
    return TRUE;
}

BOOL QueryPerformanceFrequency(int64_t* frequency)
{
    if (frequency == nullptr) {
        return FALSE;
    }
    *frequency = 10000000;
    return TRUE;
}

LANGID GetSystemDefaultLangID()
{
    return locale_table().language;
}

LANGID GetUserDefaultLangID()
{
    return locale_table().language;
}

int GetLocaleInfoA(LCID /*locale*/, LCTYPE type, char* out, int size)
{
    // The copy must stay alive until deliver has run, because value points into it.
    const LocaleTable table = locale_table();
    const std::string* value = nullptr;
    switch (type) {
    case LOCALE_SDECIMAL: value = &table.decimal; break;
    case LOCALE_STHOUSAND: value = &table.thousand; break;
    case LOCALE_SGROUPING: value = &table.grouping; break;
    case LOCALE_IDIGITS: value = &table.digits; break;
    case LOCALE_SDATE: value = &table.date_separator; break;
    case LOCALE_STIME: value = &table.time_separator; break;
    case LOCALE_SSHORTDATE: value = &table.short_date; break;
    case LOCALE_SLONGDATE: value = &table.long_date; break;
    case LOCALE_S1159: value = &table.am; break;
    case LOCALE_S2359: value = &table.pm; break;
    case LOCALE_STIMEFORMAT: value = &table.time_format; break;
    default:
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return deliver(*value, out, size);
}

// Does no checking itself: the month indexes kMonthNames, so the caller must pass a valid date, as
// GetDateFormatA ensures. Runs of d or M longer than four letters act like four.
std::string FormatDatePicture(const SYSTEMTIME& time, const std::string& picture)
{
    std::string out;
    for (size_t i = 0; i < picture.size();) {
        const char c = picture[i];
        if (c == '\'') {
            i = quoted(picture, i, out);
            continue;
        }
        const size_t n = run_length(picture, i);
        switch (c) {
        case 'd':
            if (n == 1) out += std::to_string(time.wDay);
            else if (n == 2) out += two(time.wDay);
            else if (n == 3) out += std::string(kDayNames[weekday_of(time)]).substr(0, 3);
            else out += kDayNames[weekday_of(time)];
            break;
        case 'M':
            if (n == 1) out += std::to_string(time.wMonth);
            else if (n == 2) out += two(time.wMonth);
            else if (n == 3) out += std::string(kMonthNames[time.wMonth - 1]).substr(0, 3);
            else out += kMonthNames[time.wMonth - 1];
            break;
        case 'y':
            // For 2005, y gives "5", yy gives "05", and any longer run gives "2005".
            if (n == 1) out += std::to_string(time.wYear % 100);
            else if (n == 2) out += two(time.wYear);
            else out += std::to_string(time.wYear);
            break;
        case 'g':
            out += "A.D.";
            break;
        default:
            // Other characters, including '/' and '.', are copied as they stand.
            out.append(n, c);
            break;
        }
        i += n;
    }
    return out;
}

// Flags remove elements from the picture along with the text before them. For 15:04:05, "h:mm:ss
// tt" with TIME_NOSECONDS builds "3:04:", is cut back to "3:04" at ss, and ends as "3:04 PM".
std::string FormatTimePicture(const SYSTEMTIME& time, const std::string& picture, DWORD flags)
{
    const LocaleTable table = locale_table();
    std::string out;
    size_t literal_start = 0; // where the literal text since the last element began
    bool any_element = false;
    for (size_t i = 0; i < picture.size();) {
        const char c = picture[i];
        if (c == '\'') {
            i = quoted(picture, i, out);
            continue;
        }
        const size_t n = run_length(picture, i);
        const bool element = c == 'h' || c == 'H' || c == 'm' || c == 's' || c == 't';
        if (!element) {
            out.append(n, c);
            i += n;
            continue;
        }
        // Forcing the 24-hour clock also drops the marker, since AM or PM would be redundant
        // there.
        const bool drop = (c == 's' && (flags & (TIME_NOSECONDS | TIME_NOMINUTESORSECONDS)))
            || (c == 'm' && (flags & TIME_NOMINUTESORSECONDS))
            || (c == 't' && (flags & (TIME_NOTIMEMARKER | TIME_FORCE24HOURFORMAT)));
        if (drop) {
            // The separator in front of a dropped element goes with it.
            if (any_element) {
                // Cuts back to the end of the last element written, which removes quoted text as
                // well as separators. literal_start does not move, so several dropped elements in
                // a row each clear only their own separator.
                out.resize(literal_start);
            }
            i += n;
            continue;
        }
        // Hours 0 and 12 both show as 12, and 13 shows as 1.
        const int hour12 = time.wHour % 12 == 0 ? 12 : time.wHour % 12;
        const bool h24 = c == 'H' || (c == 'h' && (flags & TIME_FORCE24HOURFORMAT));
        switch (c) {
        case 'h':
        case 'H': {
            const int h = h24 ? time.wHour : hour12;
            out += n == 1 ? std::to_string(h) : two(h);
            break;
        }
        case 'm':
            out += n == 1 ? std::to_string(time.wMinute) : two(time.wMinute);
            break;
        case 's':
            out += n == 1 ? std::to_string(time.wSecond) : two(time.wSecond);
            break;
        case 't': {
            // Noon counts as PM and midnight as AM. A single t takes just the first byte of the
            // marker.
            const std::string& marker = time.wHour < 12 ? table.am : table.pm;
            out += n == 1 ? marker.substr(0, 1) : marker;
            break;
        }
        default:
            break;
        }
        any_element = true;
        literal_start = out.size();
        i += n;
    }
    // Trailing blanks left by a dropped marker go too.
    while (!out.empty() && out.back() == ' ' && (flags & (TIME_NOTIMEMARKER | TIME_FORCE24HOURFORMAT))) {
        // Covers a blank after the dropped marker, as in "h:mm tt ", which the cut at
        // literal_start cannot reach because it only removes text in front.
        out.pop_back();
    }
    return out;
}

int GetDateFormatA(LCID /*locale*/, DWORD flags, const SYSTEMTIME* time, const char* picture, char* out, int size)
{
    SYSTEMTIME t{};
    if (time == nullptr) {
        GetLocalTime(&t);
    } else {
        t = *time;
    }
    // Flags choose between the locale's pictures, so they are refused together with an explicit
    // picture. GetTimeFormatA differs: its flags also modify a picture passed by the caller.
    if (!valid_date(t) || (picture != nullptr && flags != 0)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const LocaleTable table = locale_table();
    const std::string pattern = picture != nullptr ? picture : (flags & DATE_LONGDATE) ? table.long_date : table.short_date;
    return deliver(FormatDatePicture(t, pattern), out, size);
}

int GetTimeFormatA(LCID /*locale*/, DWORD flags, const SYSTEMTIME* time, const char* picture, char* out, int size)
{
    SYSTEMTIME t{};
    if (time == nullptr) {
        GetLocalTime(&t);
    } else {
        t = *time;
    }
    // Only the time fields are checked, so the date part may be left unset.
    if (!valid_time(t)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::string pattern = picture != nullptr ? picture : locale_table().time_format;
    return deliver(FormatTimePicture(t, pattern, flags), out, size);
}

// Works on the digit text throughout, so no binary rounding occurs and the length is not bound to
// a numeric type. With the default locale, "-1234.565" becomes "-1,234.57".
int GetNumberFormatA(LCID /*locale*/, DWORD /*flags*/, const char* value, const void* format, char* out, int size)
{
    if (value == nullptr || format != nullptr) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string text(value);
    bool negative = false;
    if (!text.empty() && text[0] == '-') {
        negative = true;
        text.erase(0, 1);
    }
    const size_t point = text.find('.');
    std::string whole = text.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    const auto all_digits = [](const std::string& s) {
        return s.find_first_not_of("0123456789") == std::string::npos;
    };
    // An empty part passes the digit test, so "5." and ".5" are accepted, but a lone "." is not. A
    // second point lands in the fraction and is refused there.
    if ((whole.empty() && fraction.empty()) || !all_digits(whole) || !all_digits(fraction)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (whole.empty()) {
        whole.push_back('0');
    }
    const LocaleTable table = locale_table();
    const size_t digits = static_cast<size_t>(std::strtoul(table.digits.c_str(), nullptr, 10));
    // Round half up at the locale's decimals, on the digit texts.
    bool carry = fraction.size() > digits && fraction[digits] >= '5';
    // Cuts or pads the fraction to exactly the locale's decimals. The rounding digit had to be
    // read beforehand, because this step may remove it.
    fraction.resize(digits, '0');
    std::string number = whole + fraction;
    // Carries leftwards through nines, across the decimal point, since both parts are joined.
    // 999.995 with two decimals starts as "99999", turns into "00000" with the carry still set,
    // and gains a leading 1 to become "100000".
    for (size_t i = number.size(); carry && i-- > 0;) {
        if (number[i] == '9') {
            number[i] = '0';
        } else {
            ++number[i];
            carry = false;
        }
    }
    if (carry) {
        number = std::string(1, '1').append(number);
    }
    // Splitting from the right stays correct when the carry has lengthened the number: "100000"
    // gives "1000" and "00".
    whole = number.substr(0, number.size() - digits);
    fraction = number.substr(number.size() - digits);
    // Grouping "3;0": groups of three from the decimal point on.
    const size_t group = static_cast<size_t>(std::strtoul(table.grouping.c_str(), nullptr, 10));
    std::string grouped;
    for (size_t i = 0; i < whole.size(); ++i) {
        // Counts the digits still to come: for "1234567" a separator goes in where 6 and 3 remain.
        // The test on i prevents one in front of the first digit.
        if (group > 0 && i > 0 && (whole.size() - i) % group == 0) {
            grouped += table.thousand;
        }
        grouped += whole[i];
    }
    std::string result;
    if (negative) {
        result += '-';
    }
    result += grouped;
    if (digits > 0) {
        result += table.decimal + fraction;
    }
    return deliver(result, out, size);
}

} // namespace Vexlo::Win32Time
