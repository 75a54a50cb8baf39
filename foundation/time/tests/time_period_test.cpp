/*
 * Checks a period between two times that includes both its ends: how it grows, how it is cut
 * against another one and how it prints. A period with one missing end counts as having none, in
 * Extend as well as in Intersection.
 */
#include "foundation/time/time_period.h"

#include <gtest/gtest.h>

namespace {

CVEXLOTime at(int32_t h, int32_t m, double s = 0.0)
{
    return CVEXLOTime(2024, 5, 1, h, m, s);
}

TEST(TimePeriod, ExtendGrowsAndReports)
{
    CTimePeriod p;
    EXPECT_FALSE(p.IsValid());
    // Extend returns true when an end moved. The first time sets both ends.
    EXPECT_TRUE(p.Extend(at(10, 0)));
    EXPECT_TRUE(p.Extend(at(9, 0)));
    EXPECT_TRUE(p.Extend(at(11, 0)));
    EXPECT_FALSE(p.Extend(at(10, 30)));
    EXPECT_EQ(p.GetStart(), at(9, 0));
    EXPECT_EQ(p.GetEnd(), at(11, 0));
    EXPECT_TRUE(p.Contains(at(9, 0)) && p.Contains(at(11, 0)));
    EXPECT_FALSE(p.Contains(at(11, 0, 0.001)));

    // Since half is not valid, its 08:00 start is dropped and both ends become 12:00.
    CTimePeriod half(at(8, 0), CVEXLOTime());
    EXPECT_TRUE(half.Extend(at(12, 0)));
    EXPECT_TRUE(half.GetStart() == at(12, 0) && half.GetEnd() == at(12, 0));
    CTimePeriod empty;
    empty.Extend(CVEXLOTime());
    EXPECT_FALSE(empty.IsValid());
}

TEST(TimePeriod, Intersections)
{
    const CTimePeriod a(at(10, 0), at(12, 0));
    struct Case { CTimePeriod other; bool valid; CVEXLOTime start, end; };
    // Periods that only touch, as at 10:00, share a valid period of zero length; separate ones
    // give a result with both ends missing.
    const Case cases[] = {
        {CTimePeriod(at(11, 0), at(13, 0)), true, at(11, 0), at(12, 0)},
        {CTimePeriod(at(9, 0), at(10, 0)), true, at(10, 0), at(10, 0)},
        {CTimePeriod(at(12, 30), at(13, 0)), false, CVEXLOTime(), CVEXLOTime()},
        {CTimePeriod(at(10, 30), at(11, 0)), true, at(10, 30), at(11, 0)},
        {CTimePeriod(at(9, 0), at(13, 0)), true, at(10, 0), at(12, 0)},
        {CTimePeriod(at(9, 0), at(11, 0)), true, at(10, 0), at(11, 0)},
        {CTimePeriod(at(9, 0), CVEXLOTime()), false, CVEXLOTime(), CVEXLOTime()},
    };
    for (const Case& c : cases) {
        const CTimePeriod r = a.Intersection(c.other);
        EXPECT_EQ(r.IsValid(), c.valid) << c.other.Format();
        EXPECT_EQ(r.GetStart(), c.start) << c.other.Format();
        EXPECT_EQ(r.GetEnd(), c.end) << c.other.Format();
    }
}

TEST(TimePeriod, Text)
{
    EXPECT_EQ(CTimePeriod(at(9, 0), at(10, 30, 15.5)).Format(), "09:00:00.000 - 10:30:15.500");
    EXPECT_EQ(CTimePeriod().Format(), "Invalid - Invalid");
}

} // namespace
