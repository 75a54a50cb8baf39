/*
 * Converts between a count of seconds since 1970 UTC and calendar parts, text and archive form.
 * The count is the only state, so each getter works its part out afresh through local_parts and
 * follows the process time zone in force at that moment. Building from parts goes the other way
 * through mktime. A conversion that fails is reported by value, as 0, false or an empty string,
 * not by an exception.
 */
#include "platform/mfc/datetime.h"

#include "platform/mfc/archive.h"

#include <ctime>

CTime::CTime(int year, int month, int day, int hour, int minute, int second, int dst)
{
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0
        || minute > 59 || second < 0 || second > 61) {
        // Leaves m_time at its default of 0, the value given for parts that are out of range.
        return;
    }
    struct tm parts = {};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = dst;
    // mktime reads the parts as local time and normalises a day the month lacks, so 31 April
    // becomes 1 May instead of being refused.
    const time_t t = mktime(&parts);
    m_time = t == static_cast<time_t>(-1) ? 0 : static_cast<int64_t>(t);
}

CTime::CTime(const SYSTEMTIME& st, int dst)
    : CTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, dst)
{
}

CTime CTime::GetCurrentTime() { return CTime(static_cast<int64_t>(std::time(nullptr))); }

// Uses the reentrant localtime_r with the caller's buffer, so no static result is shared between
// calls.
bool CTime::local_parts(struct tm& out) const
{
    const time_t t = static_cast<time_t>(m_time);
    return localtime_r(&t, &out) != nullptr;
}

int CTime::GetYear() const
{
    struct tm p = {};
    return local_parts(p) ? p.tm_year + 1900 : 0;
}

int CTime::GetMonth() const
{
    struct tm p = {};
    return local_parts(p) ? p.tm_mon + 1 : 0;
}

int CTime::GetDay() const
{
    struct tm p = {};
    return local_parts(p) ? p.tm_mday : 0;
}

int CTime::GetHour() const
{
    struct tm p = {};
    return local_parts(p) ? p.tm_hour : 0;
}

int CTime::GetMinute() const
{
    struct tm p = {};
    return local_parts(p) ? p.tm_min : 0;
}

int CTime::GetSecond() const
{
    struct tm p = {};
    return local_parts(p) ? p.tm_sec : 0;
}

int CTime::GetDayOfWeek() const
{
    struct tm p = {};
    // tm_wday counts from 0 for Sunday, hence the shift by one; GetAsSystemTime stores the
    // unshifted number. 0 is left to mean failure.
    return local_parts(p) ? p.tm_wday + 1 : 0;
}

bool CTime::GetAsSystemTime(SYSTEMTIME& st) const
{
    struct tm p = {};
    // These are the years a SYSTEMTIME can hold. The test comes before the first store, so st is
    // unchanged when the result is false.
    if (!local_parts(p) || p.tm_year + 1900 < 1601 || p.tm_year + 1900 > 30827) {
        return false;
    }
    st.wYear = static_cast<WORD>(p.tm_year + 1900);
    st.wMonth = static_cast<WORD>(p.tm_mon + 1);
    st.wDayOfWeek = static_cast<WORD>(p.tm_wday);
    st.wDay = static_cast<WORD>(p.tm_mday);
    st.wHour = static_cast<WORD>(p.tm_hour);
    st.wMinute = static_cast<WORD>(p.tm_min);
    st.wSecond = static_cast<WORD>(p.tm_sec);
    st.wMilliseconds = 0;
    return true;
}

namespace {
CString format_tm(const struct tm& parts, const char* format)
{
    if (!format || !*format) {
        return CString();
    }
    char buffer[1024];
    // strftime returns 0 when the text and its terminator do not fit into the buffer, so an
    // overlong result comes back empty, not cut.
    const size_t n = std::strftime(buffer, sizeof buffer, format, &parts);
    return CString(buffer, static_cast<int>(n));
}
} // namespace

CString CTime::Format(const char* format) const
{
    struct tm p = {};
    return local_parts(p) ? format_tm(p, format) : CString();
}

CString CTime::FormatGmt(const char* format) const
{
    const time_t t = static_cast<time_t>(m_time);
    struct tm p = {};
    return gmtime_r(&t, &p) ? format_tm(p, format) : CString();
}

CArchive& operator<<(CArchive& ar, CTime time) { return ar << static_cast<LONGLONG>(time.GetTime()); }

CArchive& operator>>(CArchive& ar, CTime& time)
{
    LONGLONG value = 0;
    ar >> value;
    // Assigned only after the read has returned, so an exception from the archive leaves time as
    // it was.
    time = CTime(static_cast<int64_t>(value));
    return ar;
}
