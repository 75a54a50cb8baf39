/*
 * Converts between SYSTEMTIME records and date, time and duration texts. The display functions
 * combine locale_date with locale_time or numeric_time, while the ISO and compact forms use fixed
 * layouts chosen by a kind number. The date readers with a fixed field order share parse_date, and
 * the others cut their text up themselves. The readers check the shape of a text but hardly any
 * ranges, so a returned record may hold an impossible date. Durations go through local_seconds,
 * which can throw.
 */
#include "foundation/text/date_time_text.h"

#include "foundation/text/number_scan.h"
#include "foundation/text/text_fields.h"
#include "foundation/time/win32_time.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace W = Vexlo::Win32Time;

namespace {

// Room for eleven characters and the terminating zero. When the formatting call returns 0, the
// helpers below give an empty text.
constexpr int kLocaleBuffer = 12;

CString locale_date(const SYSTEMTIME& time)
{
    char buffer[kLocaleBuffer] = {};
    if (W::GetDateFormatA(W::LOCALE_SYSTEM_DEFAULT, W::DATE_SHORTDATE, &time, nullptr, buffer, kLocaleBuffer) == 0) {
        return CString();
    }
    CString out(buffer);
    out.TrimRight();
    return out;
}

CString locale_time(const SYSTEMTIME& time)
{
    char buffer[kLocaleBuffer] = {};
    if (W::GetTimeFormatA(W::LOCALE_SYSTEM_DEFAULT, 0, &time, "HH:mm:ss", buffer, kLocaleBuffer) == 0) {
        return CString();
    }
    CString out(buffer);
    out.TrimRight();
    return out;
}

// The numeric time layout of 0..3 decimals (cut); empty for other digits.
CString numeric_time(const SYSTEMTIME& t, int32_t digits)
{
    CString out;
    switch (digits) {
    case 0:
        out.Format("%02d:%02d:%02d", t.wHour, t.wMinute, t.wSecond);
        break;
    case 1:
        // Integer division cuts instead of rounding: 987 milliseconds print as .9, or as .98 with
        // two digits. The seconds therefore never need a carry.
        out.Format("%02d:%02d:%02d.%01d", t.wHour, t.wMinute, t.wSecond, t.wMilliseconds / 100);
        break;
    case 2:
        out.Format("%02d:%02d:%02d.%02d", t.wHour, t.wMinute, t.wSecond, t.wMilliseconds / 10);
        break;
    case 3:
        out.Format("%02d:%02d:%02d.%03d", t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
        break;
    default:
        break;
    }
    return out;
}

bool no_date(const SYSTEMTIME* t)
{
    // A date counts as missing when year, month and day are all 0; one field that is set is enough
    // to print it.
    return t == nullptr || (t->wYear == 0 && t->wMonth == 0 && t->wDay == 0);
}

bool no_time(const SYSTEMTIME* t)
{
    // Midnight counts as no time, whatever its milliseconds.
    return t == nullptr || (t->wHour == 0 && t->wMinute == 0 && t->wSecond == 0);
}

CString join(const CString& first, const CString& second)
{
    // numeric_time is empty for digits outside 0..3; this avoids a trailing blank after the date.
    if (second.IsEmpty()) {
        return first;
    }
    return first + " " + second;
}

SYSTEMTIME now(bool utc)
{
    SYSTEMTIME t{};
    if (utc) {
        W::GetSystemTime(&t);
    } else {
        W::GetLocalTime(&t);
    }
    return t;
}

// Local calendar seconds of a record, milliseconds dropped.
int64_t local_seconds(const SYSTEMTIME& t)
{
    // Years below 1900, and so a cleared record, count as second 0 instead of reaching the
    // conversion. Later dates that cannot be converted throw calendar_time_error.
    if (t.wYear < 1900) {
        return 0;
    }
    std::time_t value = 0;
    if (!W::LocalSystemTimeToUnixSeconds(t, value)) {
        throw calendar_time_error("invalid calendar time");
    }
    return static_cast<int64_t>(value);
}

using text_scan::next_integer;
using text_scan::next_real;

enum class Order { Ymd, Dmy, Mdy };

// Handles separated fields such as "31.01.2024" as well as packed digits, and returns a cleared
// record when the text has no digit. The order decides which number is the year and, for eight
// packed digits, whether the four-digit year stands first or last.
SYSTEMTIME parse_date(const char* text, Order order)
{
    SYSTEMTIME t{};
    if (text == nullptr || *text == '\0') {
        return t;
    }
    const char* first = std::strpbrk(text, "0123456789");
    if (first == nullptr) {
        return t;
    }
    const char* position = text;
    long a = next_integer(position, "0123456789");
    long b = 0, c = 0;
    // Text left after the first number means separated fields. Otherwise the digits are packed and
    // split by their count: "20240131" in year-first order gives 2024, 1 and 31.
    if (*position != '\0') {
        b = next_integer(position, "0123456789");
        c = next_integer(position, "0123456789");
    } else {
        int x = 0, y = 0, z = 0;
        const size_t count = std::strlen(first);
        if (count == 6) {
            std::sscanf(first, "%2d%2d%2d", &x, &y, &z);
        } else if (count == 8) {
            std::sscanf(first, order == Order::Ymd ? "%4d%2d%2d" : "%2d%2d%4d", &x, &y, &z);
        }
        a = x, b = y, c = z;
    }
    long year = 0, month = 0, day = 0;
    switch (order) {
    case Order::Ymd:
        year = a, month = b, day = c;
        break;
    case Order::Dmy:
        day = a, month = b, year = c;
        break;
    case Order::Mdy:
        month = a, day = b, year = c;
        break;
    }
    // Two-digit years fall in 2000 to 2099, so 24 becomes 2024 and 99 becomes 2099.
    if (year < 100) {
        year += 2000;
    }
    t.wYear = static_cast<WORD>(year);
    t.wMonth = static_cast<WORD>(month);
    t.wDay = static_cast<WORD>(day);
    return t;
}

// Up to count characters at pos read as a decimal integer (0 beyond the end).
int read_int(const std::string& s, size_t pos, size_t count)
{
    // substr throws for a position beyond the end, so short texts have to be caught first.
    if (pos >= s.size()) {
        return 0;
    }
    return std::atoi(s.substr(pos, count).c_str());
}

} // namespace

CString FormatSystemDate(const SYSTEMTIME* time, bool with_time)
{
    if (no_date(time)) {
        return "00:00:00";
    }
    const CString date = locale_date(*time);
    return with_time ? date + " " + locale_time(*time) : date;
}

CString FormatSystemDatePrecise(const SYSTEMTIME* time, int32_t digits, bool with_time)
{
    if (no_date(time)) {
        return "00:00:00";
    }
    const CString date = locale_date(*time);
    return with_time ? join(date, numeric_time(*time, digits)) : date;
}

CString FormatSystemTime(const SYSTEMTIME* time, bool with_date)
{
    if (no_time(time)) {
        return "00:00:00";
    }
    const CString text = locale_time(*time);
    return with_date ? text + " " + locale_date(*time) : text;
}

CString FormatSystemTimePrecise(const SYSTEMTIME* time, int32_t digits, bool with_date)
{
    if (no_time(time)) {
        return "00:00:00";
    }
    const CString text = numeric_time(*time, digits);
    return with_date ? text + " " + locale_date(*time) : text;
}

CString FormatCurrentDate(bool utc)
{
    const SYSTEMTIME t = now(utc);
    return FormatSystemDate(&t, false);
}

CString FormatCurrentTime(bool utc, int32_t digits)
{
    const SYSTEMTIME t = now(utc);
    // Clamping to 0..3 keeps numeric_time from returning an empty text.
    return numeric_time(t, digits <= 0 ? 0 : (digits > 3 ? 3 : digits));
}

// Takes the difference in whole seconds and peels off days, hours and minutes, each step leaving
// the remainder for the next. 90061 seconds give "1 d 01:01:01" in style 0 and "1d 1h 1m 1s" in
// style 3.
CString FormatDuration(const SYSTEMTIME& start, const SYSTEMTIME& end, int32_t style)
{
    // The no_ texts stand in for a zero part so that the fields stay in place. Days have none
    // because they are left out below 86400 seconds.
    struct Pieces {
        const char* days;
        const char* hours;
        const char* no_hours;
        const char* minutes;
        const char* no_minutes;
        const char* seconds;
    };
    static const Pieces kStyles[] = {
        {"%d d ", "%02d:", "00:", "%02d:", "00:", "%02d"},
        {"%d d ", "%02dh", "00h", "%02d'", "00'", "%02d\""},
        {"%dd ", "%dh ", "0h ", "%d' ", "0' ", "%d\""},
        {"%dd ", "%dh ", "0h ", "%dm ", "0m ", "%ds"},
        {"%d day ", "%dhr ", "", "%dmin ", "0min ", "%dsec"},
    };
    // A style outside 1..4 falls back to the first row, which also keeps the index within the
    // table.
    const Pieces& p = kStyles[style >= 1 && style <= 4 ? style : 0];
    int64_t d = local_seconds(end) - local_seconds(start);
    const bool negative = d < 0;
    // The parts are computed from the absolute value and the minus is put in front of the finished
    // text, so no single part carries a sign.
    if (negative) {
        d = -d;
    }
    CString out;
    CString piece;
    if (d >= 86400) {
        // The pieces use %d, so the 64-bit quotient has to be passed as an int.
        piece.Format(p.days, static_cast<int>(d / 86400));
        out += piece;
        d %= 86400;
    }
    if (d >= 3600) {
        piece.Format(p.hours, static_cast<int>(d / 3600));
        out += piece;
        d %= 3600;
    } else {
        out += p.no_hours;
    }
    if (d >= 60) {
        piece.Format(p.minutes, static_cast<int>(d / 60));
        out += piece;
        d %= 60;
    } else {
        out += p.no_minutes;
    }
    piece.Format(p.seconds, static_cast<int>(d));
    out += piece;
    return negative ? "-" + out : out;
}

CString FormatIsoDateTime(const SYSTEMTIME& t, int32_t kind, int32_t utc_offset_hours)
{
    CString date;
    CString time;
    CString out;
    switch (kind) {
    case 0:
        date.Format("%04d-%02d-%02d%s", t.wYear, t.wMonth, t.wDay, "T");
        // "%+03d" counts the sign in its width: an offset of 2 prints as +02:00 and -5 as -05:00.
        // The offset is appended only; the time itself is not shifted.
        time.Format("%02d:%02d:%02d.%03d%+03d:00", t.wHour, t.wMinute, t.wSecond, t.wMilliseconds, utc_offset_hours);
        return date + time;
    case 1:
        out.Format("%04d-%02d-%02d%s", t.wYear, t.wMonth, t.wDay, "");
        return out;
    case 2:
        out.Format("%02d:%02d:%02d.%03d%+03d:00", t.wHour, t.wMinute, t.wSecond, t.wMilliseconds, utc_offset_hours);
        return out;
    default:
        return CString();
    }
}

// Recognises date with time, date alone or time alone by the position of 'T', '-' or ':', then
// cuts the fields out at fixed positions. The separators between the fields are not checked, and a
// field without digits reads as 0.
bool ParseIsoDateTime(const char* text, SYSTEMTIME& time, double* offset_hours)
{
    time = SYSTEMTIME{};
    if (text == nullptr) {
        return false;
    }
    const std::string s(text);
    // Ten characters are a full date. The test also makes the accesses to s[4] and s[2] below
    // valid.
    if (s.size() < 10) {
        return false;
    }
    bool has_date = false;
    bool has_time = false;
    size_t time_start = 0;
    const size_t t_at = s.find('T');
    if (t_at != std::string::npos) {
        if (t_at != 10) {
            return false;
        }
        has_date = has_time = true;
        time_start = 11;
    } else if (s[4] == '-') {
        has_date = true;
    } else if (s[2] == ':') {
        has_time = true;
    } else {
        return false;
    }
    if (has_date) {
        time.wYear = static_cast<WORD>(read_int(s, 0, 4));
        time.wMonth = static_cast<WORD>(read_int(s, 5, 2));
        time.wDay = static_cast<WORD>(read_int(s, 8, 2));
    }
    if (has_time) {
        time.wHour = static_cast<WORD>(read_int(s, time_start, 2));
        time.wMinute = static_cast<WORD>(read_int(s, time_start + 3, 2));
        time.wSecond = static_cast<WORD>(read_int(s, time_start + 6, 2));
        // The search starts at the time part; otherwise the hyphens of the date would be taken for
        // the sign of the offset.
        size_t sign = s.find('+', time_start);
        if (sign == std::string::npos) {
            sign = s.find('-', time_start);
        }
        const size_t point = s.find('.', time_start);
        if (point != std::string::npos && (sign == std::string::npos || point < sign)) {
            // The fraction ends at the offset sign or at the end of the text; atoi stops by itself
            // at a closing 'Z'.
            const size_t end = sign == std::string::npos ? s.size() : sign;
            time.wMilliseconds = static_cast<WORD>(std::atoi(s.substr(point + 1, end - point - 1).c_str()));
        }
        // Without a signed offset the caller's value is left untouched, so it should be set before
        // the call. "+05:30" gives 5 + 30 / 60 = 5.5.
        if (sign != std::string::npos && offset_hours != nullptr) {
            const double value = read_int(s, sign + 1, 2) + read_int(s, sign + 4, 2) / 60.0;
            *offset_hours = s[sign] == '-' ? -value : value;
        }
    }
    return has_date || has_time;
}

// The two switches fill date and time independently: kinds 0 and 1 give a date, 2 and 3 a time, 4
// and 5 both, joined by 'T'. Even kinds are packed and odd ones have separators. Any other kind
// gives an empty text.
CString FormatCompactDateTime(const SYSTEMTIME& t, int32_t kind)
{
    CString date;
    CString time;
    switch (kind) {
    case 0:
    case 4:
        date.Format("%04d%02d%02d%s", t.wYear, t.wMonth, t.wDay, "");
        break;
    case 1:
    case 5:
        date.Format("%04d-%02d-%02d%s", t.wYear, t.wMonth, t.wDay, "");
        break;
    default:
        break;
    }
    switch (kind) {
    case 2:
    case 4:
        time.Format("%02d%02d%02d.%03d", t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
        break;
    case 3:
    case 5:
        time.Format("%02d:%02d:%02d.%03d", t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
        break;
    default:
        break;
    }
    if (kind == 4 || kind == 5) {
        return date + "T" + time;
    }
    return date + time;
}

SYSTEMTIME ParseDateYmd(const char* text)
{
    return parse_date(text, Order::Ymd);
}

SYSTEMTIME ParseDateDmy(const char* text)
{
    return parse_date(text, Order::Dmy);
}

SYSTEMTIME ParseDateMdy(const char* text)
{
    return parse_date(text, Order::Mdy);
}

SYSTEMTIME ParseDottedDate(const char* text)
{
    SYSTEMTIME t{};
    if (text == nullptr) {
        return t;
    }
    const std::vector<std::string> fields = SplitString(text, '.');
    // The fields are year, month and day; with fewer than three the record stays cleared.
    if (fields.size() >= 3) {
        t.wYear = static_cast<WORD>(std::atoi(fields[0].c_str()));
        t.wMonth = static_cast<WORD>(std::atoi(fields[1].c_str()));
        t.wDay = static_cast<WORD>(std::atoi(fields[2].c_str()));
        if (fields.size() >= 4) {
            t.wSecond = static_cast<WORD>(std::atoi(fields[3].c_str()));
        }
    }
    return t;
}

SYSTEMTIME ParseTimeText(const char* text)
{
    SYSTEMTIME t{};
    if (text == nullptr || std::strpbrk(text, "0123456789") == nullptr) {
        return t;
    }
    const text_scan::TimeFields f = text_scan::split_time_fields(text);
    const int hour = f.hour;
    const int minute = f.minute;
    int second = f.whole_seconds;
    const double seconds = f.seconds;
    int milliseconds = 0;
    // Seconds outside this range would not fit the WORD field, so for them the whole seconds from
    // the splitter are used with 0 milliseconds.
    if (seconds > 0.0 && seconds < 65536.0) {
        const double whole = std::floor(seconds);
        second = static_cast<int>(whole);
        // Adding one half rounds to the nearest millisecond. The fraction of 12.345 may be stored
        // slightly below 0.345 and would come out as 344 if it were cut.
        milliseconds = static_cast<int>(std::floor((seconds - whole) * 1000.0 + 0.5));
    }
    t.wHour = static_cast<WORD>(hour);
    t.wMinute = static_cast<WORD>(minute);
    t.wSecond = static_cast<WORD>(second);
    t.wMilliseconds = static_cast<WORD>(milliseconds);
    return t;
}

double TimeTextToSeconds(const char* text)
{
    const SYSTEMTIME t = ParseTimeText(text);
    // Hour 1, minute 2, second 3 and 500 milliseconds give 3723.5. A text without digits gives 0,
    // the same as midnight.
    return t.wHour * 3600.0 + t.wMinute * 60.0 + t.wSecond + t.wMilliseconds * 0.001;
}

bool ParseClockText(const char* text, int32_t& hours, int32_t& minutes, int32_t& seconds, int32_t& fraction)
{
    hours = minutes = seconds = fraction = 0;
    if (text == nullptr) {
        return false;
    }
    const std::string s(text);
    const size_t colon = s.find(':');
    // At least one character must stand before the first colon; it is the one condition on the
    // text's form, and later parts that are missing stay 0.
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    hours = std::atoi(s.substr(0, colon).c_str());
    if (s.size() >= colon + 3) {
        minutes = std::atoi(s.substr(colon + 1, 2).c_str());
    }
    const size_t second_colon = s.find(':', colon + 1);
    if (second_colon != std::string::npos && s.size() >= second_colon + 3) {
        seconds = std::atoi(s.substr(second_colon + 1, 2).c_str());
    }
    // Searching from the second colon keeps a point in front of it from starting the fraction.
    const size_t point = s.find('.', second_colon == std::string::npos ? 0 : second_colon);
    if (point != std::string::npos) {
        // The digits are read as a whole number and not scaled, so ".25" gives 25.
        fraction = std::atoi(s.substr(point + 1).c_str());
    }
    return true;
}

bool IsValidDate(const sCalendarDate& date)
{
    // The day limit is 31 for each month, so 31 February passes; years before 1980 do not.
    return date.day >= 1 && date.day <= 31 && date.month >= 1 && date.month <= 12 && date.year >= 1980;
}
