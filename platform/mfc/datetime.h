// CTime: a point in time as whole seconds since 1970-01-01 UTC (64 bits). Calendar parts
// (constructor from parts, GetYear ... GetSecond, Format) are in the local time zone as the
// classic class has them; the archive form is the 8-byte little-endian second count.
#pragma once

#include "platform/mfc/cstring.h"
#include "platform/win32/win32_types.h"

#include <cstdint>

class CArchive;

class CTimeSpan {
public:
    CTimeSpan() = default;
    explicit CTimeSpan(int64_t seconds) : m_span(seconds) {}
    CTimeSpan(LONG days, int hours, int minutes, int seconds)
        : m_span(((static_cast<int64_t>(days) * 24 + hours) * 60 + minutes) * 60 + seconds)
    {
    }
    int64_t GetTimeSpan() const { return m_span; }
    int64_t GetTotalSeconds() const { return m_span; }
    int64_t GetTotalMinutes() const { return m_span / 60; }
    int64_t GetTotalHours() const { return m_span / 3600; }
    int64_t GetDays() const { return m_span / 86400; }
    auto operator<=>(const CTimeSpan&) const = default;

private:
    int64_t m_span = 0;
};

class CTime {
public:
    CTime() = default;
    CTime(int64_t time) : m_time(time) {}
    // Local calendar time; dst < 0 lets the system decide daylight saving time. Parts out of
    // range or a time that cannot be represented give 0.
    CTime(int year, int month, int day, int hour, int minute, int second, int dst = -1);
    // A SYSTEMTIME in local time, as the classic class reads it.
    explicit CTime(const SYSTEMTIME& st, int dst = -1);

    static CTime GetCurrentTime();

    int64_t GetTime() const { return m_time; }
    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    int GetDayOfWeek() const; // 1 = Sunday
    bool GetAsSystemTime(SYSTEMTIME& st) const;

    // strftime text of the local or UTC time (empty when the time cannot be converted).
    CString Format(const char* format) const;
    CString FormatGmt(const char* format) const;

    CTimeSpan operator-(CTime other) const { return CTimeSpan(m_time - other.m_time); }
    CTime operator+(CTimeSpan span) const { return CTime(m_time + span.GetTimeSpan()); }
    CTime operator-(CTimeSpan span) const { return CTime(m_time - span.GetTimeSpan()); }
    CTime& operator+=(CTimeSpan span)
    {
        m_time += span.GetTimeSpan();
        return *this;
    }
    CTime& operator-=(CTimeSpan span)
    {
        m_time -= span.GetTimeSpan();
        return *this;
    }
    auto operator<=>(const CTime&) const = default;

private:
    bool local_parts(struct tm& out) const;

    int64_t m_time = 0;
};

CArchive& operator<<(CArchive& ar, CTime time);
CArchive& operator>>(CArchive& ar, CTime& time);
