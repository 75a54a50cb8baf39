/*
 * Plane arithmetic for arcs given by two points and a signed radius, for points moving at a speed
 * and bearing, and for differences of speed vectors. Bearings become coordinates with the sine for
 * x and the cosine for y, so 0 points along +y and 90 along +x. Nothing is kept between calls:
 * results go out through reference parameters, often with a return value as well. Turning motion
 * is reduced to a single chord, found from the distance run and the change of heading, which is
 * then added to a position.
 */
#include "numerics/arcs.h"

#include "numerics/numeric_helpers.h"
#include "numerics/plane_geometry.h"

#include <algorithm>
#include <cmath>
#include <utility>

using namespace NumericConstants;

namespace {

// Works by whole turns, one per pass, so it suits angles a few turns out at most. The order of the
// loops matters: a tiny negative angle can round to exactly kTwoPi in the first, and the second
// then brings it to 0.
double Into2Pi(double a)
{
    while (a < 0.0) {
        a += kTwoPi;
    }
    while (a >= kTwoPi) {
        a -= kTwoPi;
    }
    return a;
}

// Keeps the argument of acos in its domain when rounding pushes a ratio just past 1. A chord
// longer than the diameter is thereby treated like a half circle.
double ClampUnit(double v)
{
    return std::clamp(v, -1.0, 1.0);
}

// Displacement of a turn of rate omega (degrees per second) over time t at speed v, heading h.
void TurnDisplacement(double speed, double heading, double rateOfTurn, double time, double& dx,
                      double& dy)
{
    const double d = speed * time;
    if (rateOfTurn == 0.0) {
        dx = d * std::sin(heading * kRadPerDeg);
        dy = d * std::cos(heading * kRadPerDeg);
        return;
    }
    const double turn = rateOfTurn * time;
    double direction;
    double chord;
    // Up to half a turn, the chord points along the mean of the first and last heading. At speed
    // 10, heading 0 and 3 degrees per second for 30 seconds, the run is 300, the turn 90, and the
    // chord about 270 at bearing 45.
    if (std::fabs(turn) <= 180.0) {
        const double e = heading + turn;
        direction = MeanAngle360(e, heading);
        chord = d * Sinc(AngleDifference180(e, heading) * kRadPerDeg / 2.0, false);
    } else {
        // More than half a turn either way: the chord of the complementary arc, whose length is
        // the circumference minus the distance run.
        const double base = turn > 0.0 ? heading - 180.0 : heading + 180.0;
        // For heading 0 and a turn of 270, base is -180 and e is 90, so the chord points to 135.
        // Its length comes from the remaining quarter circle, which joins the same two points.
        const double e = base + turn;
        direction = MeanAngle360(e, base);
        chord = (speed * 360.0 / std::fabs(rateOfTurn) - d) *
                Sinc(AngleDifference180(e, base) * kRadPerDeg / 2.0, false);
    }
    dx = chord * std::sin(direction * kRadPerDeg);
    dy = chord * std::cos(direction * kRadPerDeg);
}

// An arc of the given length that changes heading evenly has a chord shortened by the sinc of half
// the change: for 90 degrees, about 0.9 times the length.
void ArcChord(double length, double heading0, double heading1, double& chord, double& direction)
{
    const double delta = AngleDifference180(heading1, heading0);
    direction = MeanAngle360(heading0, heading1);
    chord = length * Sinc(std::fabs(delta) / 2.0 * kRadPerDeg, false);
}

void AtBearing(double magnitude, double bearing, double& x, double& y)
{
    x = magnitude * std::sin(bearing * kRadPerDeg);
    y = magnitude * std::cos(bearing * kRadPerDeg);
}

} // namespace

// Gives the shorter of the two arcs over the chord. A negative r makes both q and its arcsine
// negative, so the length stays positive: chord 10 gives about 10.47 for r of 10 or -10. If the
// chord exceeds the diameter no arc fits, and the chord itself is returned.
double ChordToArcLength(double x0, double y0, double x1, double y1, double r)
{
    const double c = Hypot2D(x1 - x0, y1 - y0);
    if (r == 0.0) {
        return c;
    }
    const double q = c / 2.0 / r;
    if (q >= -1.0 && q <= 1.0) {
        return 2.0 * r * std::asin(q);
    }
    return c;
}

double ChordToArcLengthDelta(double dx, double dy, double dz, double r)
{
    const double a = ChordToArcLength(0.0, 0.0, dx, dy, r);
    if (dz == 0.0) {
        return a;
    }
    // The arc is treated as unrolled into the plane, with dz as the other leg of a right triangle:
    // 5 along and 12 up give 13.
    return std::sqrt(a * a + dz * dz);
}

double ArcLength3D(double x0, double y0, double z0, double x1, double y1, double z1, double r)
{
    return ChordToArcLengthDelta(x1 - x0, y1 - y0, z1 - z0, r);
}

// Height of the shorter arc above its chord, without a sign for the side: chord 8 and radius 5
// give 5 - 3 = 2.
double ArcSagittaDelta(double dx, double dy, double r)
{
    if (r == 0.0) {
        return 0.0;
    }
    const double half = Hypot2D(dx, dy) / 2.0;
    if (half > std::fabs(r)) {
        return 0.0;
    }
    return std::fabs(r) - std::sqrt(r * r - half * half);
}

double ArcSagitta(double x0, double y0, double x1, double y1, double r)
{
    return ArcSagittaDelta(x1 - x0, y1 - y0, r);
}

// Starts at the middle of the chord and moves out by the sagitta. From (0, 0) to (0, 8) with r = 5
// the result is (-2, 4). The tangent there is parallel to the chord, so the returned chord
// direction serves for both.
double ArcMidPoint(double x0, double y0, double x1, double y1, double r, double& outX,
                   double& outY)
{
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const double theta = DirectionRadians(dx, dy);
    outX = (x0 + x1) / 2.0;
    outY = (y0 + y1) / 2.0;
    if (r != 0.0) {
        const double h = ClampUnit(Hypot2D(dx, dy) / 2.0 / std::fabs(r));
        const double s = (1.0 - std::sin(std::acos(h))) * std::fabs(r);
        // A clockwise arc bulges to the left of its chord, hence minus a quarter turn for positive
        // r.
        const double b = r > 0.0 ? theta - kHalfPi : theta + kHalfPi;
        outX += s * std::sin(b);
        outY += s * std::cos(b);
    }
    return theta;
}

// Both methods put the centre to the right of the chord for positive r and to the left for
// negative r; r must not be 0. From (0, 0) to (0, 8) with r = 5 both give (3, 4).
void ArcCentreFromChord(double x0, double y0, double x1, double y1, double r, double& outX,
                        double& outY, bool byAngle)
{
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const double c = Hypot2D(dx, dy);
    if (byAngle) {
        const double theta = DirectionRadians(dx, dy);
        // alpha is the angle at the first point between the chord and the radius. With the clamp,
        // a chord longer than the diameter puts the centre on the chord line, |r| from the first
        // point.
        const double alpha = std::acos(ClampUnit(c / 2.0 / std::fabs(r)));
        const double b = r > 0.0 ? theta + alpha : theta - alpha;
        outX = x0 + std::fabs(r) * std::sin(b);
        outY = y0 + std::fabs(r) * std::cos(b);
        return;
    }
    // k is the distance from the middle of the chord to the centre. This method needs two distinct
    // points no further apart than the diameter.
    const double k = std::sqrt(r * r - c * c / 4.0);
    const double ux = r > 0.0 ? dy / c : -dy / c;
    const double uy = r > 0.0 ? -dx / c : dx / c;
    outX = (x0 + x1) / 2.0 + k * ux;
    outY = (y0 + y1) / 2.0 + k * uy;
}

bool ArcSweepFromCentre(double x0, double y0, double x1, double y1, double cx, double cy,
                        double& start, double& end)
{
    start = DirectionDegrees(x0 - cx, y0 - cy);
    end = DirectionDegrees(x1 - cx, y1 - cy);
    if (end < start) {
        end += 360.0;
    }
    // Of the two ways round, the one of at most 180 degrees is kept. Bearings 10 and 300 span 290,
    // so they become 300 and 370 and the swap is reported.
    if (end - start > 180.0) {
        std::swap(start, end);
        if (end < start) {
            end += 360.0;
        }
        return true;
    }
    return false;
}

double ArcStepAngle(double startAngle, double endAngle, double radius, int32_t minimumSteps,
                    double maximumPieceLength)
{
    double sweep = NormalizeAngle360(endAngle - startAngle);
    // Equal start and end angles mean a full circle, not an empty arc.
    if (sweep < 1e-4) {
        sweep = 360.0;
    }
    // A sweep of 90 at radius 100 is about 157 long; with pieces of 10, n is 15 and the step 6
    // degrees, unless minimumSteps is larger.
    const double n = std::floor(std::fabs(sweep / 360.0 * kTwoPi * radius) / maximumPieceLength);
    const double step = sweep / std::max(static_cast<double>(minimumSteps), n);
    // The lower limit keeps a full circle to about 3600 steps, however large the radius.
    return std::max(step, 0.1);
}

double PointAtChainage(double chainage, double x1, double y1, double ch1, double x2, double y2,
                       double ch2, double r, double& outX, double& outY)
{
    bool reversed = false;
    // The rest relies on ascending chainage. Walking the same arc from its other end bends it the
    // other way, so r changes sign with the swap.
    if (ch1 > ch2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
        std::swap(ch1, ch2);
        r = -r;
        reversed = true;
    }
    double span = ch2 - ch1;
    const double dx = x2 - x1;
    const double dy = y2 - y1;
    const double c = Hypot2D(dx, dy);
    const double theta = DirectionRadians(dx, dy);
    double direction;
    if (r == 0.0) {
        // After the swap this can only mean equal chainages; the chord length then replaces the
        // span.
        if (ch1 >= ch2) {
            span = c;
        }
        // The fraction is not limited to 0..1, so a chainage outside the range extends the line
        // beyond its ends.
        const double fraction = span > 0.0 ? (chainage - ch1) / span : 0.0;
        outX = x1 + fraction * dx;
        outY = y1 + fraction * dy;
        direction = theta;
    } else {
        const double alpha = std::acos(ClampUnit(c / 2.0 / std::fabs(r)));
        // Tangent at the first point: half the arc's turn before the chord direction for positive
        // r, after it for negative r.
        direction = r > 0.0 ? alpha + theta - kHalfPi : theta - alpha + kHalfPi;
        if (chainage == ch1) {
            outX = x1;
            outY = y1;
        } else {
            // The chainage span is stretched over the true arc length, so the two need not agree.
            const double a = span > 0.0
                                 ? (chainage - ch1) / span * 2.0 * std::asin(c / 2.0 / r) * r
                                 : (chainage - ch1) * 1000.0;
            const double chord = 2.0 * r * std::sin(a / (2.0 * r));
            const double alphaInner = std::acos(ClampUnit(chord / 2.0 / std::fabs(r)));
            // The chord to the wanted point is shorter, so its angle to the radius is larger and
            // it leans further to the outside. Halfway along the arc from (0, 0) to (0, 8) with r
            // = 5, that chord is about 4.47 long and leads to (-2, 4).
            const double b = r > 0.0 ? theta + (alpha - alphaInner) : theta - (alpha - alphaInner);
            outX = x1 + chord * std::sin(b);
            outY = y1 + chord * std::cos(b);
            direction = BearingRadiansDelta(x2 - outX, y2 - outY, r, true);
        }
    }
    // Turns the direction back to run from the caller's first point to the second.
    if (reversed) {
        direction += kPi;
    }
    return Into2Pi(direction);
}

// Projects a point on the segment or arc. Positive offsets lie to the right of the direction of
// travel in both cases.
double StationOffsetOnArc(double x0, double y0, double x1, double y1, double r, double px,
                          double py, double& along, double& remaining, double& offset,
                          double& length, double& direction)
{
    along = 0.0;
    remaining = 0.0;
    offset = 0.0;
    length = 0.0;
    direction = 0.0;
    if (r == 0.0) {
        const double lx = x1 - x0;
        const double ly = y1 - y0;
        const double mx = px - x0;
        const double my = py - y0;
        const double l = Hypot2D(lx, ly);
        const double m = Hypot2D(mx, my);
        // Without a length there is no angle to compute. A point exactly on the first end also
        // leaves through here, with all outputs at 0.
        if (l == 0.0 || m == 0.0) {
            return along;
        }
        length = l;
        direction = DirectionDegrees(lx, ly);
        const double cosPhi = (mx * lx + my * ly) / (m * l);
        // Rounding can lift cosPhi slightly above 1; the maximum keeps the root real.
        const double sinPhi = std::sqrt(std::max(1.0 - cosPhi * cosPhi, 0.0));
        along = m * cosPhi;
        remaining = l - along;
        offset = m * sinPhi;
        // The root has lost the side, so the bearings restore it. For the segment (0, 0) to (0,
        // 10), point (3, 4) gives offset 3 and point (-3, 4) gives -3.
        if (NormalizeAngle360(DirectionDegrees(mx, my) - direction) > 180.0) {
            offset = -offset;
        }
        return along;
    }
    const double tangent = BearingDegrees(x0, y0, x1, y1, r, true);
    // The centre lies square to the starting tangent, on the right for positive r and on the left
    // otherwise.
    const double toCentre = (tangent + (r >= 0.0 ? 90.0 : -90.0)) * kRadPerDeg;
    const double cx = x0 + std::fabs(r) * std::sin(toCentre);
    const double cy = y0 + std::fabs(r) * std::cos(toCentre);
    const double w = Hypot2D(px - cx, py - cy);
    // With r = 5, a point 3 from the centre has offset 2; with r = -5, a point 7 from the centre
    // also has 2.
    offset = r > 0.0 ? r - w : w + r;
    const double a = DirectionDegrees(x0 - cx, y0 - cy);
    const double b = DirectionDegrees(x1 - cx, y1 - cy);
    const double c = DirectionDegrees(px - cx, py - cy);
    // Clockwise sweep from first to second point as seen from the centre. Above 180 the arc is run
    // anticlockwise, so sweep, fraction and tangent are taken the other way round.
    const double e = NormalizeAngle360(b - a);
    double fraction;
    if (e <= 180.0) {
        length = r * kTwoPi * e / 360.0;
        fraction = NormalizeAngle360(c - a) / e;
        direction = c + 90.0;
    } else {
        const double e2 = 360.0 - e;
        length = -r * kTwoPi * e2 / 360.0;
        fraction = NormalizeAngle360(a - c) / e2;
        direction = c - 90.0;
    }
    along = fraction * length;
    remaining = length - along;
    direction = NormalizeAngle360(direction);
    return along;
}

bool IntersectRadialLineWithArc(double radius, double s, double e, double cx, double cy, double x1,
                                double y1, double x2, double y2, double& outX, double& outY,
                                int32_t& quadrant)
{
    outX = 0.0;
    outY = 0.0;
    quadrant = 1;
    const double beta = DirectionDegrees(x2 - x1, y2 - y1);
    const double t = DirectionDegrees(x1 - cx, y1 - cy);
    const double v = DirectionDegrees(x2 - cx, y2 - cy);
    auto arcPoint = [&](double bearing, double& x, double& y) {
        x = cx + radius * std::sin(bearing * kRadPerDeg);
        y = cy + radius * std::cos(bearing * kRadPerDeg);
    };
    if (beta == s || beta + 180.0 == s) {
        arcPoint(s, outX, outY);
        return true;
    }
    if (beta == e || beta + 180.0 == e) {
        arcPoint(e, outX, outY);
        return true;
    }
    // The comparisons are exact: the line must point straight away from the centre or straight at
    // it, with both its points on the same side.
    const bool outward = beta == t && t == v;
    const bool inward = t == v && v == beta + 180.0;
    if (!outward && !inward) {
        return false;
    }
    if (inward) {
        arcPoint(t, outX, outY);
    }
    double esx = 0.0, esy = 0.0, eex = 0.0, eey = 0.0;
    arcPoint(s, esx, esy);
    arcPoint(e, eex, eey);
    // The quadrant says how the arc's end lies from its start: 1 right and level or above, 2 right
    // and below, 3 below but not right, 4 the rest.
    if (esx < eex) {
        quadrant = esy <= eey ? 1 : 2;
    } else {
        quadrant = esy > eey ? 3 : 4;
    }
    arcPoint(t, outX, outY);
    const bool increasing = (quadrant == 1 && cx >= esx) || (quadrant == 2 && cx < esx) ||
                            (quadrant == 3 && cx < eex) || (quadrant == 4 && cx >= eex);
    // Decides whether bearings grow from s to e. With the centre at (0, 0), radius 10, s = 20 and
    // e = 70, the quadrant is 2 and the start lies right of the centre, so t = 45 is accepted.
    // Both ends are excluded here, having been handled above.
    if (increasing) {
        return s < t && t < e;
    }
    return s > t && t > e;
}

bool AdvanceByBearing(double& x, double& y, double speed, double bearing, double time)
{
    if (time == 0.0 || speed == 0.0) {
        return false;
    }
    x += speed * time * std::sin(bearing * kRadPerDeg);
    y += speed * time * std::cos(bearing * kRadPerDeg);
    return true;
}

bool AdvanceByBearingScaled(double& x, double& y, double speed, double bearing, double scaleX,
                            double scaleY, double time)
{
    // Scales are divisors below, so values near 0 are refused before the position is touched.
    if (std::fabs(scaleX) < 0.001 || std::fabs(scaleY) < 0.001 || time == 0.0 || speed == 0.0) {
        return false;
    }
    x += speed * time * std::sin(bearing * kRadPerDeg) / scaleX;
    y += speed * time * std::cos(bearing * kRadPerDeg) / scaleY;
    return true;
}

bool AdvanceWithTurn(double& x, double& y, double speed, double heading, double rateOfTurn,
                     double time)
{
    if (time == 0.0 || speed == 0.0) {
        return false;
    }
    double dx = 0.0;
    double dy = 0.0;
    TurnDisplacement(speed, heading, rateOfTurn, time, dx, dy);
    x += dx;
    y += dy;
    return true;
}

bool AdvanceWithTurnScaled(double& x, double& y, double speed, double heading, double rateOfTurn,
                           double scaleX, double scaleY, double time)
{
    if (std::fabs(scaleX) < 0.001 || std::fabs(scaleY) < 0.001 || time == 0.0 || speed == 0.0) {
        return false;
    }
    double dx = 0.0;
    double dy = 0.0;
    TurnDisplacement(speed, heading, rateOfTurn, time, dx, dy);
    // The turn is computed in length units and only then scaled per axis, since unequal scales
    // would distort the arc.
    x += dx / scaleX;
    y += dy / scaleY;
    return true;
}

void AdvanceAlongArc(double x, double y, double length, double heading0, double heading1,
                     double& outX, double& outY)
{
    double chord = 0.0;
    double direction = 0.0;
    ArcChord(length, heading0, heading1, chord, direction);
    outX = x + chord * std::sin(direction * kRadPerDeg);
    outY = y + chord * std::cos(direction * kRadPerDeg);
}

void AdvanceAlongArcWithOffset(double x, double y, double offset, double length, double heading0,
                               double heading1, double& outX, double& outY)
{
    AdvanceAlongArc(x, y, length, heading0, heading1, outX, outY);
    // The offset is applied square to the final heading, positive to the right: at heading 0 it
    // adds to x only.
    const double h1 = heading1 * kRadPerDeg;
    outX += std::cos(h1) * offset;
    outY -= std::sin(h1) * offset;
}

// Steps from the starting offset back to the reference line, follows the chord, then steps out to
// the second offset. With both headings 0, offsets 2 and 5 and chainages 100 and 110, the point
// moves by (3, 10).
void AdvanceAlongArcBetweenOffsets(double x, double y, double offset0, double chainage0,
                                   double offset1, double chainage1, double heading0,
                                   double heading1, double& outX, double& outY)
{
    double chord = 0.0;
    double direction = 0.0;
    ArcChord(chainage1 - chainage0, heading0, heading1, chord, direction);
    const double d = direction * kRadPerDeg;
    const double h0 = heading0 * kRadPerDeg;
    const double h1 = heading1 * kRadPerDeg;
    outX = x + chord * std::sin(d) - std::cos(h0) * offset0 + std::cos(h1) * offset1;
    outY = y + chord * std::cos(d) + std::sin(h0) * offset0 - std::sin(h1) * offset1;
}

double ChordFromArc(double length, double heading0, double heading1, double& chord,
                    double& direction)
{
    const double delta = AngleDifference180(heading1, heading0);
    chord = length * Sinc(std::fabs(delta) / 2.0 * kRadPerDeg, false);
    double d = (heading0 + heading1) / 2.0;
    // The plain mean of headings on either side of north points backwards: 350 and 10 average 180,
    // which this turns to 0.
    if (std::fabs(heading1 - heading0) > 180.0) {
        d -= 180.0;
    }
    direction = NormalizeAngle360(d);
    return chord;
}

double SpeedFromDisplacement(double dx, double dy, double dt)
{
    if (dt == 0.0) {
        return 0.0;
    }
    const double d = Hypot2D(dx, dy);
    if (dt > 0.0) {
        return d / dt;
    }
    // A large negative interval is read as a time of day that passed midnight: -86390 becomes 10
    // seconds. Smaller negative ones count by their size.
    if (dt < -43200.0) {
        return d / (dt + 86400.0);
    }
    return d / std::fabs(dt);
}

double ProjectedSpeedDifference(double bearing1, double speed1, double bearing2, double speed2,
                                double axis)
{
    return std::cos(AngleDifference180(bearing1, axis) * kRadPerDeg) * speed1 -
           std::cos(AngleDifference180(bearing2, axis) * kRadPerDeg) * speed2;
}

// Uses the relative velocity to find the time at which the separation is least. A point at (0, 0)
// going along +y at 5 towards one at rest at (0, 100) gives w = 25, t = 20 and distance 0.
double ClosestPointOfApproach(double x1, double y1, double speed1, double course1, double x2,
                              double y2, double speed2, double course2, double& t,
                              double& distance, double& outX1, double& outY1, double& outX2,
                              double& outY2)
{
    const double c1 = course1 * kRadPerDeg;
    const double c2 = course2 * kRadPerDeg;
    const double vx = speed1 * std::sin(c1) - speed2 * std::sin(c2);
    const double vy = speed1 * std::cos(c1) - speed2 * std::cos(c2);
    const double w = vx * vx + vy * vy;
    // At nearly equal velocities the separation hardly changes and the division would blow up, so
    // the present positions are used.
    if (w < 1e-6) {
        t = 0.0;
    } else {
        t = -((y1 - y2) * vy + (x1 - x2) * vx) / w;
    }
    outX1 = x1 + speed1 * t * std::sin(c1);
    outY1 = y1 + speed1 * t * std::cos(c1);
    outX2 = x2 + speed2 * t * std::sin(c2);
    outY2 = y2 + speed2 * t * std::cos(c2);
    distance = Hypot2D(outX2 - outX1, outY2 - outY1);
    return t;
}

// Vector 1 minus vector 2, where b1 is measured in a frame turned by rotation and b2 is not. The
// flag picks the frame of the result: with rotation 30, b1 = 10 and b2 = 100, it works with 10 and
// 70 if relative, otherwise 40 and 100. The magnitude is the same either way.
void VectorDifference(double /*x*/, double /*y*/, double m1, double b1, double b2,
                      double rotation, double m2, double& magnitude, double& bearing,
                      bool relative)
{
    double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
    AtBearing(m1, relative ? b1 : b1 + rotation, x1, y1);
    AtBearing(m2, relative ? b2 - rotation : b2, x2, y2);
    magnitude = Hypot2D(x1 - x2, y1 - y2);
    bearing = DirectionDegrees(x1 - x2, y1 - y2);
}

void VectorMinusProjection(double /*x*/, double /*y*/, double m1, double b1, double axis,
                           double rotation, double m2, double b2, double& magnitude,
                           double& bearing, bool relative)
{
    double x1 = 0.0, y1 = 0.0;
    AtBearing(m1, relative ? b1 : b1 + rotation, x1, y1);
    const double b2r = relative ? b2 : b2 + rotation;
    const double axisR = relative ? axis - rotation : axis;
    // Only the part of vector 2 along the axis is subtracted. Here b1 and b2 share the turned
    // frame and axis does not; a negative projection simply points against the axis.
    const double projected = m2 * std::cos((b2r - axisR) * kRadPerDeg);
    double px = 0.0, py = 0.0;
    AtBearing(projected, axisR, px, py);
    magnitude = Hypot2D(x1 - px, y1 - py);
    bearing = DirectionDegrees(x1 - px, y1 - py);
}

// Subtracts in the opposite order to VectorDifference, vector 2 minus vector 1, after turning b2
// by offset.
void VectorDifferenceRotated(double m1, double b1, double b2, double rotation, double m2,
                             double offset, double& magnitude, double& bearing, bool relative)
{
    double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
    AtBearing(m2, relative ? b2 + offset - rotation : b2 + offset, x2, y2);
    AtBearing(m1, relative ? b1 : b1 + rotation, x1, y1);
    magnitude = Hypot2D(x2 - x1, y2 - y1);
    bearing = DirectionDegrees(x2 - x1, y2 - y1);
}
