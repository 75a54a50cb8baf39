/*
 * Checks plane geometry of arcs, chords and moving points against values that can be worked out by
 * hand, mostly on a unit quarter circle or a turn of radius 180 / pi. Results come back partly as
 * return values and partly through reference arguments, and several cases reuse the same output
 * variables, so a check belongs to the call just above it. A signed radius carries the turn
 * direction: positive clockwise, negative counter-clockwise, zero a straight line. Bearings run
 * clockwise from north, with x as the sine and y as the cosine component.
 */
#include "numerics/arcs.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A clockwise quarter circle of radius 1 from (0, 0) to (1, 1) has its centre at (1, 0).
const double kHalf = std::sqrt(0.5);

TEST(Arcs, LengthsSagittaCentreAndMidPoint)
{
    // A chord of 2 on radius 1 is a diameter, so the arc is a half circle of length pi whichever
    // way it turns.
    EXPECT_NEAR(ChordToArcLength(0, 0, 2, 0, 1), M_PI, 1e-12);
    EXPECT_NEAR(ChordToArcLength(0, 0, 2, 0, -1), M_PI, 1e-12);
    // No circle of radius 0.5 can span a chord of 2, since its diameter is 1; the chord length
    // itself is the expected fallback.
    EXPECT_EQ(ChordToArcLength(0, 0, 2, 0, 0.5), 2.0);
    EXPECT_EQ(ChordToArcLength(0, 0, 3, 4, 0), 5.0);
    EXPECT_NEAR(ChordToArcLengthDelta(2, 0, 0, 1), M_PI, 1e-12);
    // The height difference of 1 combines with the plan arc length pi as the sides of a right
    // triangle.
    EXPECT_NEAR(ArcLength3D(0, 0, 0, 2, 0, 1, 1), std::sqrt(M_PI * M_PI + 1), 1e-12);
    EXPECT_NEAR(ArcSagitta(0, 0, 2, 0, 1), 1.0, 1e-12);
    // The chord is sqrt 2, so half of it is 0.7071 and the sagitta is 1 - sqrt(1 - 0.5), about
    // 0.293; the negative radius does not make it negative.
    EXPECT_NEAR(ArcSagittaDelta(1, 1, -1), 1 - kHalf, 1e-12);
    EXPECT_EQ(ArcSagitta(0, 0, 2, 0, 0), 0.0);
    // A chord of 3 exceeds the diameter 2, and the sagitta is then 0, as for a straight line.
    EXPECT_EQ(ArcSagitta(0, 0, 3, 0, 1), 0.0);

    double x = 0, y = 0;
    EXPECT_NEAR(ArcMidPoint(0, 0, 1, 1, 1, x, y), M_PI / 4, 1e-12);
    EXPECT_NEAR(x, 1 - kHalf, 1e-12);
    EXPECT_NEAR(y, kHalf, 1e-12);
    ArcMidPoint(0, 0, 1, 1, -1, x, y); // counter-clockwise: centre (0, 1)
    EXPECT_NEAR(x, kHalf, 1e-12);
    EXPECT_NEAR(y, 1 - kHalf, 1e-12);
    ArcMidPoint(0, 0, 1, 1, 0, x, y);
    EXPECT_NEAR(x, 0.5, 1e-15);

    // Both ways of computing the centre must agree, including which side of the chord it falls on
    // for either sign of the radius.
    for (bool byAngle : {true, false}) {
        ArcCentreFromChord(0, 0, 1, 1, 1, x, y, byAngle);
        EXPECT_NEAR(x, 1, 1e-12) << byAngle;
        EXPECT_NEAR(y, 0, 1e-12) << byAngle;
        ArcCentreFromChord(0, 0, 1, 1, -1, x, y, byAngle);
        EXPECT_NEAR(x, 0, 1e-12) << byAngle;
        EXPECT_NEAR(y, 1, 1e-12) << byAngle;
    }

    double start = 0, end = 0;
    const double s350 = std::sin(350 * M_PI / 180), c350 = std::cos(350 * M_PI / 180);
    const double s10 = std::sin(10 * M_PI / 180), c10 = std::cos(10 * M_PI / 180);
    // The shorter sweep between bearings 350 and 10 crosses north, so the end is given as 370 to
    // stay above the start. Passing the points in the opposite order yields the same pair, and the
    // true result reports the exchange.
    EXPECT_FALSE(ArcSweepFromCentre(s350, c350, s10, c10, 0, 0, start, end));
    EXPECT_NEAR(start, 350, 1e-9);
    EXPECT_NEAR(end, 370, 1e-9);
    EXPECT_TRUE(ArcSweepFromCentre(s10, c10, s350, c350, 0, 0, start, end));
    EXPECT_NEAR(start, 350, 1e-9);
    EXPECT_NEAR(end, 370, 1e-9);

    // 90 degrees of radius 100 is 157 long: 15 pieces of at most 10, unless more are asked.
    EXPECT_NEAR(ArcStepAngle(0, 90, 100, 4, 10), 6.0, 1e-12);
    EXPECT_NEAR(ArcStepAngle(0, 90, 100, 20, 10), 4.5, 1e-12);
    EXPECT_NEAR(ArcStepAngle(10, 10, 1, 3, 100), 120.0, 1e-12); // a full circle
    // One degree of radius 1000 is about 17.5 long, which pieces of 0.01 would cut into some 1745
    // steps; the step is held at 0.1 degrees instead.
    EXPECT_EQ(ArcStepAngle(0, 1, 1000, 4, 0.01), 0.1);
}

TEST(Arcs, ChainageAndStationOffset)
{
    double x = 0, y = 0;
    // Half-way along the quarter circle, which turns clockwise from north to east: the
    // direction there is 45 degrees.
    double dir = PointAtChainage(M_PI / 4, 0, 0, 0, 1, 1, M_PI / 2, 1, x, y);
    EXPECT_NEAR(x, 1 - kHalf, 1e-12);
    EXPECT_NEAR(y, kHalf, 1e-12);
    EXPECT_NEAR(dir, M_PI / 4, 1e-9);
    dir = PointAtChainage(0, 0, 0, 0, 1, 1, M_PI / 2, 1, x, y);
    EXPECT_EQ(x, 0);
    EXPECT_NEAR(dir, 0, 1e-9);
    // The same arc given from its far end: same point, travel reversed.
    dir = PointAtChainage(M_PI / 4, 1, 1, M_PI / 2, 0, 0, 0, -1, x, y);
    EXPECT_NEAR(x, 1 - kHalf, 1e-12);
    EXPECT_NEAR(y, kHalf, 1e-12);
    EXPECT_NEAR(dir, M_PI / 4 + M_PI, 1e-9);
    dir = PointAtChainage(2.5, 0, 0, 0, 0, 10, 10, 0, x, y);
    EXPECT_NEAR(y, 2.5, 1e-12);
    EXPECT_NEAR(dir, 0, 1e-12);
    PointAtChainage(5, 0, 0, 5, 0, 10, 5, 0, x, y); // no span: stays at the start
    EXPECT_EQ(y, 0);

    double along = 0, remaining = 0, offset = 0, length = 0, direction = 0;
    // On a line running north, the point (3, 4) lies 4 along and 3 to the right; right is
    // positive.
    EXPECT_NEAR(StationOffsetOnArc(0, 0, 0, 10, 0, 3, 4, along, remaining, offset, length,
                                   direction), 4, 1e-12);
    EXPECT_NEAR(remaining, 6, 1e-12);
    EXPECT_NEAR(offset, 3, 1e-12);
    EXPECT_NEAR(length, 10, 1e-12);
    EXPECT_EQ(direction, 0);
    StationOffsetOnArc(0, 0, 0, 10, 0, -3, 4, along, remaining, offset, length, direction);
    EXPECT_NEAR(offset, -3, 1e-12);
    StationOffsetOnArc(0, 0, 0, 10, 0, 0, 0, along, remaining, offset, length, direction);
    EXPECT_EQ(length, 0);

    // Inside the clockwise quarter circle, half-way, half a radius from the centre.
    const double px = 1 - 0.5 * kHalf, py = 0.5 * kHalf;
    // The point is 0.5 from the centre (1, 0), so its offset is 1 - 0.5 towards the centre, which
    // is on the right of a clockwise arc. Direction is in degrees here, whereas PointAtChainage
    // returns radians.
    StationOffsetOnArc(0, 0, 1, 1, 1, px, py, along, remaining, offset, length, direction);
    EXPECT_NEAR(length, M_PI / 2, 1e-9);
    EXPECT_NEAR(along, M_PI / 4, 1e-9);
    EXPECT_NEAR(remaining, M_PI / 4, 1e-9);
    EXPECT_NEAR(offset, 0.5, 1e-9);
    EXPECT_NEAR(direction, 45, 1e-9);
    // The same arc counter-clockwise from (1, 1) back to (0, 0): offset to the left is negative.
    StationOffsetOnArc(1, 1, 0, 0, -1, px, py, along, remaining, offset, length, direction);
    EXPECT_NEAR(length, M_PI / 2, 1e-9);
    EXPECT_NEAR(along, M_PI / 4, 1e-9);
    EXPECT_NEAR(offset, -0.5, 1e-9);
    EXPECT_NEAR(direction, 225, 1e-9);
}

TEST(Arcs, RadialLineWithArc)
{
    double x = 0, y = 0;
    int32_t quadrant = 0;
    // Arc of radius 10 about the origin from bearing 200 to 300; radial lines through
    // multiples of one point have exactly equal bearings.
    EXPECT_TRUE(IntersectRadialLineWithArc(10, 200, 300, 0, 0, -3, -1, -6, -2, x, y, quadrant));
    const double t = std::atan2(-3.0, -1.0);
    EXPECT_NEAR(x, 10 * std::sin(t), 1e-12);
    EXPECT_NEAR(y, 10 * std::cos(t), 1e-12);
    EXPECT_EQ(quadrant, 4);
    EXPECT_FALSE(IntersectRadialLineWithArc(10, 200, 300, 0, 0, 3, 1, 6, 2, x, y, quadrant));
    EXPECT_FALSE(IntersectRadialLineWithArc(10, 200, 300, 0, 0, 3, 1, 6, 3, x, y, quadrant));
    // The earlier hit left x near -9.49, so this shows that a miss resets it to 0.
    EXPECT_EQ(x, 0);
    // A line along the start bearing meets the arc's start point.
    EXPECT_TRUE(IntersectRadialLineWithArc(10, 90, 180, 0, 0, 0, 5, 5, 5, x, y, quadrant));
    EXPECT_NEAR(x, 10, 1e-12);
    EXPECT_NEAR(y, 0, 1e-12);
}

TEST(Arcs, MovingPoints)
{
    double x = 1, y = 2;
    EXPECT_FALSE(AdvanceByBearing(x, y, 0, 90, 10));
    EXPECT_FALSE(AdvanceByBearing(x, y, 3, 90, 0));
    // The two rejected calls above must leave the position alone, or 1 + 3 * 10 would not give 31.
    EXPECT_TRUE(AdvanceByBearing(x, y, 3, 90, 10));
    EXPECT_NEAR(x, 31, 1e-12);
    EXPECT_NEAR(y, 2, 1e-12);
    EXPECT_FALSE(AdvanceByBearingScaled(x, y, 3, 0, 0.0005, 1, 10));
    // Distance is divided by the scale of its axis: 30 / 0.5 added to the y of 2 left by the
    // earlier calls gives 62.
    EXPECT_TRUE(AdvanceByBearingScaled(x, y, 3, 0, 2, 0.5, 10));
    EXPECT_NEAR(y, 62, 1e-12);

    // Turns at 1 degree per second and 1 unit per second: radius 180 / pi. A turn of more than
    // half a circle to port lands where the mirror of the starboard turn does.
    const double r = 180 / M_PI;
    struct Case {
        double rate, time, x, y;
    };
    // A full turn of 360 ends where it began yet still counts as a move, and a zero rate must take
    // the straight path because the radius would be infinite.
    for (const Case& c : {Case{1, 90, r, r}, Case{1, 270, r, -r}, Case{-1, 90, -r, r},
                          Case{1, 360, 0, 0}, Case{0, 5, 0, 5}, Case{-1, 270, -r, -r}}) {
        double px = 0, py = 0;
        EXPECT_TRUE(AdvanceWithTurn(px, py, 1, 0, c.rate, c.time));
        EXPECT_NEAR(px, c.x, 1e-9) << c.rate << " " << c.time;
        EXPECT_NEAR(py, c.y, 1e-9) << c.rate << " " << c.time;
        double sx = 0, sy = 0;
        EXPECT_TRUE(AdvanceWithTurnScaled(sx, sy, 1, 0, c.rate, 2, 4, c.time));
        EXPECT_NEAR(sx, c.x / 2, 1e-9);
        EXPECT_NEAR(sy, c.y / 4, 1e-9);
    }
    double px = 0, py = 0;
    EXPECT_FALSE(AdvanceWithTurn(px, py, 0, 0, 1, 10));

    double ox = 0, oy = 0;
    AdvanceAlongArc(0, 0, M_PI / 2 * r, 0, 90, ox, oy);
    EXPECT_NEAR(ox, r, 1e-9);
    EXPECT_NEAR(oy, r, 1e-9);
    // The offset of 2 is applied at the end, to the right of the final heading; that heading is
    // east, so the point shifts south from (r, r).
    AdvanceAlongArcWithOffset(0, 0, 2, M_PI / 2 * r, 0, 90, ox, oy);
    EXPECT_NEAR(ox, r, 1e-9);
    EXPECT_NEAR(oy, r - 2, 1e-9);
    AdvanceAlongArcBetweenOffsets(5, 5, 1, 0, 2, 10, 0, 0, ox, oy);
    EXPECT_NEAR(ox, 6, 1e-12);
    EXPECT_NEAR(oy, 15, 1e-12);
    double chord = 0, direction = 0;
    // A sweep of 20 degrees gives a chord of length * sin(half) / half, about 9.949, directed
    // along the middle bearing, which is 0 across north.
    EXPECT_NEAR(ChordFromArc(10, 350, 10, chord, direction),
                10 * std::sin(10 * M_PI / 180) / (10 * M_PI / 180), 1e-12);
    EXPECT_NEAR(direction, 0, 1e-12);

    struct Speed {
        double dt, expected;
    };
    // An interval of -86399 is taken as a pass over midnight and becomes 1 second, giving 5 / 1. A
    // small negative interval such as -5 counts by its magnitude, giving 5 / 5.
    for (const Speed& s : {Speed{0, 0}, Speed{2, 2.5}, Speed{-86399, 5}, Speed{-5, 1}}) {
        EXPECT_NEAR(SpeedFromDisplacement(3, 4, s.dt), s.expected, 1e-12) << s.dt;
    }
    EXPECT_NEAR(ProjectedSpeedDifference(10, 2, 100, 3, 10), 2 - 3 * std::cos(M_PI / 2), 1e-12);

    double t = 0, d = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // Equal velocities mean no relative motion, so the time is 0 and the distance stays 5.
    EXPECT_EQ(ClosestPointOfApproach(0, 0, 5, 30, 3, 4, 5, 30, t, d, x1, y1, x2, y2), 0);
    EXPECT_NEAR(d, 5, 1e-12);
    // One point goes east from the origin and the other north from (10, -10); both reach (10, 0)
    // at time 10. With the courses reversed below, that meeting lies in the past and the time is
    // negative.
    EXPECT_NEAR(ClosestPointOfApproach(0, 0, 1, 90, 10, -10, 1, 0, t, d, x1, y1, x2, y2), 10,
                1e-9);
    EXPECT_NEAR(d, 0, 1e-9);
    EXPECT_NEAR(x1, 10, 1e-9);
    EXPECT_NEAR(y2, 0, 1e-9);
    EXPECT_LT(ClosestPointOfApproach(0, 0, 1, 270, 10, -10, 1, 180, t, d, x1, y1, x2, y2), 0);

    double m = 0, b = 0;
    // North less east is (-1, 1), which has length sqrt 2 and bearing 315.
    VectorDifference(7, 8, 1, 0, 90, 0, 1, m, b, false);
    EXPECT_NEAR(m, std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(b, 315, 1e-12);
    VectorDifference(7, 8, 1, 0, 100, 10, 1, m, b, true); // second bearing less the rotation
    EXPECT_NEAR(m, std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(b, 315, 1e-12);
    // Length 2 at bearing 45 projects onto bearing 90 as 2 * cos 45, which is sqrt 2.
    VectorMinusProjection(0, 0, 1, 0, 90, 0, 2, 45, m, b, false);
    EXPECT_NEAR(m, std::sqrt(1 + 2.0), 1e-12); // (0, 1) - (sqrt 2, 0)
    VectorDifferenceRotated(1, 0, 80, 0, 1, 10, m, b, false);
    EXPECT_NEAR(m, std::sqrt(2.0), 1e-12);
    // Bearing 135 belongs to (1, -1), east less north, the opposite of the 315 from
    // VectorDifference.
    EXPECT_NEAR(b, 135, 1e-12);
}

} // namespace
