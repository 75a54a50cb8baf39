// Line operations and the SET consistency pass. Arc centres and lengths are checked against the
// closed forms of a circle through two points (centre at distance sqrt(r^2 - (c/2)^2) from the
// chord's midpoint; arc length 2 r asin(c / 2r)).
#include "project_fixture.h"

#include <cmath>
#include <cstring>

using LinesTest = ProjectFixture;

namespace {

void set_radius(CTMProjectFile& p, int32_t set, int32_t n, double r)
{
    TMPointInfo point;
    ASSERT_TRUE(p.GetSetPoint(set, point, n));
    point.attr.dRadius1 = r;
    ASSERT_TRUE(p.GetSetPointInfo(set, point, n));
}

int32_t count_of(CTMProjectFile& p, int32_t record)
{
    TMRecInfo rec;
    return p.GetRecInfo(record, rec) ? rec.nCount : -1;
}

} // namespace

TEST_F(LinesTest, RadiusPointsStandAtTheArcCentreOnTheSideOfTheSign)
{
    CTMProjectFile& p = open();
    struct Case {
        double radius;
        bool has_centre;
        double cx, cy;
    };
    const Case cases[] = {
        {2.0, true, 1.0, -std::sqrt(3.0)},  // right of the eastward chord: south
        {-2.0, true, 1.0, std::sqrt(3.0)},  // left: north
        {0.5, false, 0.0, 0.0},             // the chord (2) is longer than the diameter
    };
    for (const Case& c : cases) {
        const int32_t set = line({0, 2}, {0, 0});
        set_radius(p, set, 1, c.radius);
        ASSERT_TRUE(p.InsertRadiusPoints(set));
        EXPECT_EQ(count_of(p, set), c.has_centre ? 3 : 2) << c.radius;
        EXPECT_EQ(p.GetRadiusPointCount(set), c.has_centre ? 1 : 0);
        TMPointInfo start;
        ASSERT_TRUE(p.GetSetPoint(set, start, 1));
        EXPECT_EQ(start.attr.dRadius1, c.radius) << "the radius stays";
        if (!c.has_centre) {
            continue;
        }
        TMPointInfo centre;
        ASSERT_TRUE(p.GetSetPoint(set, centre, 2));
        EXPECT_EQ(centre.bRadiusPoint, 1);
        EXPECT_NEAR(centre.x, c.cx, 1e-12);
        EXPECT_NEAR(centre.y, c.cy, 1e-12);
        EXPECT_EQ(p.GetRecName(centre.nRecord), "RP");
        // Back from the centre: the radius with its sign.
        ASSERT_TRUE(p.RadiiFromRadiusPoints(set));
        ASSERT_TRUE(p.GetSetPoint(set, start, 1));
        EXPECT_NEAR(start.attr.dRadius1, c.radius, 1e-12);
        // The engine's polyseg takes the same arc: its middle lies on the far side.
        int32_t a = 0, b = 0, ps = 0;
        ASSERT_EQ(TM_ComputePolysegRec(set, 0, 0.0, &a, &b, &ps), 0);
        double x, y, z, e, n;
        ASSERT_EQ(TM_LocateStationOnPolyseg(ps, 2.0 * M_PI / 6.0, &x, &y, &z, &e, &n), 0);
        EXPECT_NEAR(y, c.radius > 0 ? 2.0 - std::sqrt(3.0) : std::sqrt(3.0) - 2.0, 1e-12);
        TM_DeletePolyseg(ps);
    }
}

TEST_F(LinesTest, DeletingThePointAfterAnArcStartTakesTheRadiusPointAlong)
{
    CTMProjectFile& p = open();
    const int32_t set = line({0, 2, 4}, {0, 0, 0});
    set_radius(p, set, 1, 2.0);
    ASSERT_TRUE(p.InsertRadiusPoints(set));
    ASSERT_EQ(count_of(p, set), 4); // P1 RP P2 P3
    ASSERT_TRUE(p.DeleteSetPoints(set, 3, 3));
    EXPECT_EQ(count_of(p, set), 2);
    TMPointInfo start;
    ASSERT_TRUE(p.GetSetPoint(set, start, 1));
    EXPECT_EQ(start.attr.dRadius1, 0.0);
    EXPECT_EQ(p.GetRadiusPointCount(set), 0);
    EXPECT_FALSE(p.DeleteSetPoints(set, 1, 1)) << "a SET keeps at least two points";
}

TEST_F(LinesTest, KpFollowsArcsAndScales)
{
    CTMProjectFile& p = open();
    const int32_t flat = line({0, 1000, 3000}, {0, 0, 0});
    ASSERT_TRUE(p.ComputeKp(flat, 0.5, -1, -1, FALSE));
    TMPointInfo pt;
    ASSERT_TRUE(p.GetSetPoint(flat, pt, 3));
    EXPECT_DOUBLE_EQ(pt.attr.dKp, 3.5);
    EXPECT_EQ(p.GetKpScaleFactor(flat), 1.0);
    EXPECT_EQ(p.KpDirection(flat), 1);
    ASSERT_TRUE(p.ScaleKp(flat, 10.0, 4.0, -1, -1, FALSE)); // runs from 10 down to 4
    ASSERT_TRUE(p.GetSetPoint(flat, pt, 3));
    EXPECT_DOUBLE_EQ(pt.attr.dKp, 4.0);
    EXPECT_EQ(p.KpDirection(flat), -1);
    EXPECT_FALSE(p.ComputeKp(flat, 0.0, 2, 2, FALSE));
    // An arc of radius 2000 over a chord of 2000: length 2000 pi / 3.
    const int32_t arc = line({0, 2000}, {0, 0});
    set_radius(p, arc, 1, 2000.0);
    ASSERT_TRUE(p.ComputeKp(arc, 0.0, -1, -1, FALSE));
    ASSERT_TRUE(p.GetSetPoint(arc, pt, 2));
    EXPECT_NEAR(pt.attr.dKp, 2.0 * M_PI / 3.0, 1e-12);
    const int32_t zero = line({5, 5}, {5, 5});
    ASSERT_TRUE(p.ComputeKp(zero, 0.0, -1, -1, FALSE));
    EXPECT_EQ(p.GetKpScaleFactor(zero), 0.0);
    EXPECT_EQ(KpScaleRatio(2.0, 2.000001), 1.0);
    EXPECT_EQ(KpScaleRatio(-2.0, 2.0), -1.0);
    EXPECT_EQ(KpScaleRatio(3.0, 0.0), 0.0);
    EXPECT_DOUBLE_EQ(KpScaleRatio(3.0, 2.0), 1.5);
}

TEST_F(LinesTest, ReversingTwiceRestoresPointsRadiiAndKp)
{
    CTMProjectFile& p = open();
    const int32_t set = line({0, 2, 10}, {0, 0, 3});
    set_radius(p, set, 1, 2.0);
    ASSERT_TRUE(p.InsertRadiusPoints(set));
    ASSERT_TRUE(p.ComputeKp(set, 0.0, -1, -1, FALSE));
    auto snapshot = [&] {
        std::vector<std::array<double, 4>> s;
        for (int32_t n = 1; n <= count_of(p, set); ++n) {
            TMPointInfo pt;
            EXPECT_TRUE(p.GetSetPoint(set, pt, n));
            s.push_back({pt.x, pt.y, pt.attr.dRadius1, pt.attr.dKp});
        }
        return s;
    };
    const auto before = snapshot();
    ASSERT_TRUE(p.ReverseSet(set, FALSE));
    const auto reversed = snapshot();
    EXPECT_EQ(reversed.front()[0], 10.0);
    EXPECT_EQ(reversed.front()[3], before.front()[3]) << "kp still runs the way it ran";
    // The arc now starts at the former end of the arc (position 2 of 4) with the other sign.
    TMPointInfo arc_start;
    ASSERT_TRUE(p.GetSetPoint(set, arc_start, 2));
    EXPECT_EQ(arc_start.attr.dRadius1, -2.0);
    ASSERT_TRUE(p.ReverseSet(set, FALSE));
    EXPECT_EQ(snapshot(), before);
}

TEST_F(LinesTest, OffsetAndCrossLinesAreNamedAndPlaced)
{
    CTMProjectFile& p = open();
    const int32_t set = line({0, 100, 100}, {0, 0, 100}, "Main");
    ASSERT_TRUE(p.ComputeKp(set, 0.0, -1, -1, FALSE));
    const int32_t copy = p.OffsetLine(set, 0.0, "", -1, -1);
    ASSERT_GT(copy, 0);
    EXPECT_EQ(p.GetRecName(copy), "Main (COPY)");
    const int32_t right = p.OffsetLine(set, 10.0, "R ", -1, -1);
    ASSERT_GT(right, 0);
    EXPECT_EQ(p.GetRecName(right), "R Main (10)");
    ASSERT_EQ(count_of(p, right), 3);
    // Right of an eastward then northward line: south of the first leg, east of the second,
    // meeting at the mitre corner (110, -10).
    TMPointInfo pt;
    ASSERT_TRUE(p.GetSetPoint(right, pt, 1));
    EXPECT_NEAR(pt.y, -10.0, 1e-9);
    ASSERT_TRUE(p.GetSetPoint(right, pt, 2));
    EXPECT_NEAR(pt.x, 110.0, 1e-9);
    EXPECT_NEAR(pt.y, -10.0, 1e-9);
    EXPECT_NEAR(pt.attr.dKp, 0.1, 1e-12) << "kp of the source point";
    EXPECT_EQ(pt.attr.nSetRec, right);
    // A cross line at kp 150 m (0.15 km): on the second leg at (100, 50), across it.
    const int32_t cross = p.CrossLineAtKp(set, 150.0, 20.0, 30.0, "X", TRUE, 90.0, 3);
    ASSERT_GT(cross, 0);
    EXPECT_EQ(p.GetRecName(cross), "X0000.150");
    TMPointInfo a;
    TMPointInfo b;
    ASSERT_TRUE(p.GetSetPoint(cross, a, 1));
    ASSERT_TRUE(p.GetSetPoint(cross, b, 2));
    EXPECT_NEAR(a.x, 80.0, 1e-9);
    EXPECT_NEAR(a.y, 50.0, 1e-9);
    EXPECT_NEAR(b.x, 130.0, 1e-9);
    EXPECT_NEAR(a.attr.dKp, -0.02, 1e-12);
    EXPECT_EQ(p.CrossLineAtKp(set, 150.0, 1, 1, "X", TRUE, 0, 99), 0) << "decimals are bounded";
}

TEST_F(LinesTest, ClosingMovingAndShortSections)
{
    CTMProjectFile& p = open();
    const int32_t two = line({3, 3}, {4, 4});
    EXPECT_TRUE(p.CloseLine(two));
    const int32_t ring = line({0, 10, 10, 0.001}, {0, 0, 10, 0.001});
    EXPECT_TRUE(p.CloseLine(ring));
    EXPECT_TRUE(p.IsClosed(ring, TRUE));
    EXPECT_EQ(count_of(p, ring), 4); // the near-copy of the first point went, the first closes it
    ASSERT_TRUE(p.MoveSet(ring, 5, -5));
    TMPointInfo pt;
    ASSERT_TRUE(p.GetSetPoint(ring, pt, 2));
    EXPECT_EQ(pt.x, 15.0);
    EXPECT_EQ(pt.y, -5.0);
    const int32_t busy = line({0, 0.1, 0.2, 10, 20}, {0, 0, 0, 0, 0});
    EXPECT_TRUE(p.RemoveSmallSections(busy, 1.0, -1, -1));
    EXPECT_EQ(count_of(p, busy), 3);
    EXPECT_FALSE(p.RemoveSmallSections(busy, 1.0, 2, 2));
}

TEST_F(LinesTest, TheConsistencyPassRemovesOnlyWhatIsProvablyBroken)
{
    CTMProjectFile& p = open();
    const int32_t broken = line({0, 10, 20, 30}, {0, 0, 0, 0}, "broken");
    const int32_t closed = line({0, 10, 10}, {0, 0, 10}, "closed");
    ASSERT_EQ(TM_CloseRec(closed), 0);
    const int32_t kept = line({0, 5}, {1, 1}, "kept");
    TMLineAttributes a;
    a.dKpScaleFactor = 0.0;
    ASSERT_TRUE(p.PutLineAttributes(kept, a));
    // The third control point of "broken" loses its point record.
    TMPointInfo third;
    ASSERT_TRUE(p.GetSetPoint(broken, third, 3));
    ASSERT_EQ(TM_DeleteRecs(third.nRecord), 0);
    // A point whose SET is gone, and one at the undefined height.
    TMRecInfo rec;
    rec.nLayer = -1;
    TMPointInfo orphan;
    orphan.attr.nSetRec = broken + 1000;
    const int32_t orphan_rec = p.NewPoint(rec, orphan);
    TMPointInfo high;
    high.z = kTmUndefinedHeight;
    TMRecInfo rec2;
    rec2.nLayer = -1;
    const int32_t high_rec = p.NewPoint(rec2, high);
    TMPointInfo first_before;
    ASSERT_TRUE(p.GetSetPoint(closed, first_before, 1));
    p.SynchronizeSets();
    EXPECT_FALSE(p.IsValidRecord(broken));
    EXPECT_NE(std::string(p.m_strMessage.GetString()).find("Can not find POINT (Cp 3/4)"), std::string::npos)
        << p.m_strMessage.GetString();
    EXPECT_FALSE(p.IsValidRecord(orphan_rec));
    TMPointInfo now;
    ASSERT_TRUE(p.GetPoint(high_rec, now));
    EXPECT_EQ(now.z, 0.0);
    // The closed SET's shared end point was split into two records at the same place.
    TMPointInfo first;
    TMPointInfo last;
    ASSERT_TRUE(p.GetSetPoint(closed, first, 1));
    ASSERT_TRUE(p.GetSetPoint(closed, last, count_of(p, closed)));
    EXPECT_NE(first.nRecord, last.nRecord);
    EXPECT_NE(first.nRecord, first_before.nRecord);
    EXPECT_NE(last.nRecord, first_before.nRecord);
    EXPECT_EQ(first.x, last.x);
    EXPECT_EQ(first.y, last.y);
    // kpscalefactor 0: chainage computed from 0.
    TMPointInfo end;
    ASSERT_TRUE(p.GetSetPoint(kept, end, 2));
    EXPECT_DOUBLE_EQ(end.attr.dKp, 0.005);
    // Points of live SETs are never taken for orphans.
    EXPECT_TRUE(p.IsValidRecord(end.nRecord));
}

TEST_F(LinesTest, AnOffsetWithAnotherPointCountTakesKpAtTheCornersOnTheBisectors)
{
    CTMProjectFile& p = open();
    // Two legs meeting at a right angle; an offset to the left of 10 has a bridge where the
    // right-hand mitre does not exist (an arc at the corner): here a SET with an arc.
    const int32_t set = line({0, 100, 200}, {0, 0, 100}, "Bend");
    set_radius(p, set, 1, -150.0); // the first leg bends left
    ASSERT_TRUE(p.InsertRadiusPoints(set));
    ASSERT_TRUE(p.ComputeKp(set, 1.0, -1, -1, FALSE));
    const int32_t shifted = p.OffsetLine(set, -10.0, "", -1, -1);
    ASSERT_GT(shifted, 0);
    TMPointInfo first;
    TMPointInfo src_first;
    ASSERT_TRUE(p.GetSetPoint(set, src_first, 1));
    ASSERT_TRUE(p.GetSetPoint(shifted, first, 1));
    EXPECT_EQ(first.attr.dKp, src_first.attr.dKp);
    TMRecInfo rec;
    ASSERT_TRUE(p.GetRecInfo(shifted, rec));
    TMPointInfo last;
    TMPointInfo src_last;
    TMRecInfo src_rec;
    ASSERT_TRUE(p.GetRecInfo(set, src_rec));
    ASSERT_TRUE(p.GetSetPoint(shifted, last, rec.nCount));
    ASSERT_TRUE(p.GetSetPoint(set, src_last, src_rec.nCount));
    EXPECT_EQ(last.attr.dKp, src_last.attr.dKp);
    ASSERT_NE(rec.nCount, src_rec.nCount) << "the corner is bridged: the counts differ";
    // The source's interior point (the arc's end, position 3) gives its kp to a corner.
    TMPointInfo interior;
    ASSERT_TRUE(p.GetSetPoint(set, interior, 3));
    bool taken = false;
    for (int32_t n = 2; n < rec.nCount; ++n) {
        TMPointInfo q;
        taken = taken || (p.GetSetPoint(shifted, q, n) && q.attr.dKp == interior.attr.dKp);
    }
    EXPECT_TRUE(taken);
}
