// SYSTEMTIME records for the time tests: built from their fields and compared field by field
// (the day of the week is left out, as the conversions under test do not all fill it).
#pragma once

#include "platform/win32/win32_types.h"

namespace time_test {

inline SYSTEMTIME st(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    SYSTEMTIME t{};
    t.wYear = WORD(y), t.wMonth = WORD(mo), t.wDay = WORD(d);
    t.wHour = WORD(h), t.wMinute = WORD(mi), t.wSecond = WORD(s), t.wMilliseconds = WORD(ms);
    return t;
}

inline bool same_fields(const SYSTEMTIME& a, const SYSTEMTIME& b)
{
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour
        && a.wMinute == b.wMinute && a.wSecond == b.wSecond && a.wMilliseconds == b.wMilliseconds;
}

} // namespace time_test
