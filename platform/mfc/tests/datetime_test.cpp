/*
 * Checks that one CTime keeps its value through calendar parts, SYSTEMTIME, text and archive
 * bytes, with the time zone set to UTC so that the numbers don't depend on the machine.
 */
#include "platform/mfc/datetime.h"

#include "archive_io.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

TEST(Time, CalendarPartsArchiveFormAndFormatting)
{
    setenv("TZ", "UTC", 1);
    tzset();
    const CTime t(2024, 2, 29, 12, 0, 0);
    EXPECT_EQ(t.GetTime(), 1709208000);
    EXPECT_EQ(t.GetYear() * 10000 + t.GetMonth() * 100 + t.GetDay(), 20240229);
    EXPECT_EQ(t.GetDayOfWeek(), 5); // a Thursday
    EXPECT_EQ(t.FormatGmt("%Y-%m-%d %H:%M:%S"), "2024-02-29 12:00:00");
    SYSTEMTIME st = {};
    ASSERT_TRUE(t.GetAsSystemTime(st));
    EXPECT_EQ(CTime(st), t);
    // Month 13 gives time 0 and does not roll over into January.
    EXPECT_EQ(CTime(2024, 13, 1, 0, 0, 0).GetTime(), 0);
    // One day and 30 seconds are 86400 + 30 = 86430.
    EXPECT_EQ((t + CTimeSpan(1, 0, 0, 30)) - t, CTimeSpan(86430));

    EXPECT_EQ(store([&](CArchive& ar) { ar << t; }), fixture("time"));
    CTime back;
    load(fixture("time"), [&](CArchive& ar) { ar >> back; });
    EXPECT_EQ(back, t);
    unsetenv("TZ");
    tzset();
}

} // namespace
