// The footprint of a ping in the ping index: the worked cases of its definition, the hull and
// the narrowest rectangle against SciPy's convex hull on random and degenerate beam sets, and
// beams without a finite position; the same rectangles, bit for bit, as the plain implementation
// kept in ping_geometry_reference.h on many random swaths.
#include "spd2/records/ping_geometry.h"
#include "spd2/tests/oracle.h"
#include "spd2/tests/ping_geometry_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace Vexlo;
using namespace Vexlo::Spd2;
using Vexlo::cg::point_2d;
using Vexlo::cg::rectangle;

namespace ping_geometry_test {

CPing ping_of(const std::vector<point_2d>& beams)
{
    CPing p;
    p.ResizeBeams(static_cast<uint32_t>(beams.size()));
    for (uint32_t i = 0; i < beams.size(); ++i) {
        p.SetBeamOffset(i, beams[i].x, beams[i].y, -10.0, false);
    }
    return p;
}

struct Expected {
    std::vector<point_2d> beams;
    double ox, oy, length, width, dx, dy;
};

void expect_region(const rectangle& r, const Expected& e)
{
    EXPECT_DOUBLE_EQ(r.origin_x, e.ox);
    EXPECT_DOUBLE_EQ(r.origin_y, e.oy);
    EXPECT_DOUBLE_EQ(r.length, e.length);
    EXPECT_DOUBLE_EQ(r.width, e.width);
    EXPECT_DOUBLE_EQ(r.direction_x, e.dx);
    EXPECT_DOUBLE_EQ(r.direction_y, e.dy);
}

// Whether p lies in the region, with a tolerance in the coordinates' unit.
bool inside(const rectangle& r, const point_2d& p, double tolerance)
{
    const double px = p.x - r.origin_x;
    const double py = p.y - r.origin_y;
    const double along = px * r.direction_x + py * r.direction_y;
    const double across = -px * r.direction_y + py * r.direction_x;
    return along >= -tolerance && along <= r.length + tolerance && across >= -tolerance &&
           across <= r.width + tolerance;
}

std::vector<point_2d> points_of(const ::Json::Value& list)
{
    std::vector<point_2d> points;
    for (const ::Json::Value& p : list) {
        points.push_back({spd2_test::real(p[0]), spd2_test::real(p[1])});
    }
    return points;
}

} // namespace ping_geometry_test

using namespace ping_geometry_test;

TEST(PingGeometry, WorkedCases)
{
    const double h = 0.7071067811865475;
    const std::vector<Expected> cases = {
        {{{3, -2}}, 3, -2, 0, 0, 1, 0},
        {{{0, 0}, {3, 4}}, 0, 0, 5, 0, 0.6, 0.8},
        {{{0, 0}, {1, 1}, {2, 2}}, 2, 2, 2.8284271247461903, 0, -h, -h},
        {{{5, 5}, {5, 5}, {5, 5}}, 5, 5, 0, 0, 1, 0},
        {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 0, 1, 1, 1, 0, -1},
        {{{0, 0}, {4, 0}, {4, 2}, {0, 2}}, 0, 2, 2, 4, 0, -1},
        {{{0, 0}, {6, 0}, {3, 1}}, 0, 1, 1, 6, 0, -1},
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.beams.size());
        const std::optional<rectangle> r = MakePingRegion(ping_of(c.beams));
        ASSERT_TRUE(r.has_value());
        expect_region(*r, c);
    }
    const std::vector<point_2d> hull = ConvexHull({{0, 0}, {2, 0}, {1, 0}, {2, 2}, {0, 2}, {1, 1}});
    EXPECT_EQ(hull, (std::vector<point_2d>{{0, 0}, {2, 0}, {2, 2}, {0, 2}}));
    EXPECT_EQ(ConvexHull(std::vector<point_2d>{{1, 1}, {1, 1}}), (std::vector<point_2d>{{1, 1}, {1, 1}}));
    EXPECT_TRUE(ConvexHull(std::vector<point_2d>{}).empty());
    const CPing square = ping_of({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {9, 9}});
    EXPECT_EQ(ConvexHull(square, 0, 4).size(), 4u); // the beams [0, 4) only
}

TEST(PingGeometry, RegionFromCornersInEitherOrder)
{
    // A rectangle of 4 by 2 turned by 30 degrees, given counter-clockwise and clockwise,
    // with and without the repeated first corner: every corner lies on the region's corners.
    const double c = std::cos(M_PI / 6.0);
    const double s = std::sin(M_PI / 6.0);
    const point_2d o{100.0, 50.0};
    const point_2d ccw[5] = {o, {o.x + 4 * c, o.y + 4 * s}, {o.x + 4 * c - 2 * s, o.y + 4 * s + 2 * c},
                             {o.x - 2 * s, o.y + 2 * c}, o};
    const point_2d cw[4] = {ccw[0], ccw[3], ccw[2], ccw[1]};
    for (const point_2d* corners : {static_cast<const point_2d*>(ccw), static_cast<const point_2d*>(cw)}) {
        for (size_t count : {4u, 5u}) {
            const rectangle r = RegionFromCorners(corners, count);
            EXPECT_NEAR(std::min(r.length, r.width), 2.0, 1e-12);
            EXPECT_NEAR(std::max(r.length, r.width), 4.0, 1e-12);
            EXPECT_NEAR(std::hypot(r.direction_x, r.direction_y), 1.0, 1e-15);
            for (int k = 0; k < 4; ++k) {
                EXPECT_TRUE(inside(r, ccw[k], 1e-9)) << k;
            }
        }
    }
    EXPECT_EQ(RegionFromCorners(ccw, 3).length, 0.0);
}

TEST(PingGeometry, HullAndNarrowestRectangleAgainstSciPy)
{
    REQUIRE_ORACLE();
    for (const ::Json::Value& c : (*spd2_test::oracle())["geometry"]) {
        const std::vector<point_2d> points = points_of(c["points"]);
        SCOPED_TRACE(points.size());
        const std::vector<point_2d> hull = ConvexHull(points);
        // SciPy lists the hull counter-clockwise from any vertex: compare from our first one.
        std::vector<point_2d> expected = points_of(c["hull"]);
        ASSERT_EQ(hull.size(), expected.size());
        const auto start = std::find(expected.begin(), expected.end(), hull.front());
        ASSERT_NE(start, expected.end());
        std::rotate(expected.begin(), start, expected.end());
        EXPECT_EQ(hull, expected);
        // Points given in order or in reverse order (as a swath's beams often are) give the
        // same hull.
        std::vector<point_2d> ordered = points;
        std::sort(ordered.begin(), ordered.end(), [](const point_2d& a, const point_2d& b) {
            return a.x < b.x || (a.x == b.x && a.y < b.y);
        });
        EXPECT_EQ(ConvexHull(ordered), hull);
        std::reverse(ordered.begin(), ordered.end());
        EXPECT_EQ(ConvexHull(ordered), hull);

        std::vector<point_2d> clockwise(hull.rbegin(), hull.rend());
        const rectangle r = MinimumWidthRectangle(clockwise);
        const rectangle reversed = MinimumWidthRectangleReversed(hull);
        EXPECT_EQ(r.origin_x, reversed.origin_x);
        EXPECT_EQ(r.width, reversed.width);
        const double scale = std::max({1.0, std::fabs(points[0].x), std::fabs(points[0].y)});
        EXPECT_NEAR(std::min(r.length, r.width), spd2_test::real(c["min_width"]), 1e-9 * scale);
        for (const point_2d& p : points) {
            EXPECT_TRUE(inside(r, p, 1e-9 * scale)) << p.x << " " << p.y;
        }
    }
}

TEST(PingGeometry, BeamsWithoutAFinitePositionAreLeftOut)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<point_2d> with_bad = {{0, 0}, {nan, 1}, {4, 0}, {1, nan}, {4, 2}, {inf, 0}, {0, 2}};
    const std::vector<point_2d> hull = ConvexHull(with_bad);
    EXPECT_EQ(hull, (std::vector<point_2d>{{0, 0}, {4, 0}, {4, 2}, {0, 2}}));

    // An infinite offset (24-bit floats hold infinity) leaves its beam out of the footprint.
    CPing ping = ping_of({{0, 0}, {4, 0}, {4, 2}, {0, 2}, {0, 0}});
    ping.SetBeamOffset(4, inf, 1.0, 0.0, false);
    const std::optional<rectangle> r = MakePingRegion(ping);
    ASSERT_TRUE(r.has_value());
    EXPECT_DOUBLE_EQ(r->length * r->width, 8.0);

    CPing lost = ping_of({{1, 1}, {2, 2}, {3, 1}});
    lost.validated[1] = nan;
    EXPECT_FALSE(MakePingRegion(lost).has_value());
    lost.validated[1] = 0.0;
    lost.MutableRawOffsets() = {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}};
    EXPECT_TRUE(MakePingRegion(lost).has_value());

}

TEST(PingGeometry, RepeatedHullPointsCountOnce)
{
    // A clockwise triangle whose first corner repeats (an edge of no length, no direction):
    // the narrowest rectangle lies along the hypotenuse, 1/sqrt(2) wide, and holds every corner.
    const std::vector<point_2d> cases[] = {
        {{0, 0}, {0, 0}, {1, 1}, {1, 0}},
        {{0, 0}, {1, 1}, {1, 1}, {1, 0}, {0, 0}},
    };
    for (const std::vector<point_2d>& hull : cases) {
        SCOPED_TRACE(hull.size());
        const rectangle r = MinimumWidthRectangle(hull);
        ASSERT_TRUE(std::isfinite(r.length) && std::isfinite(r.width));
        EXPECT_NEAR(std::min(r.length, r.width), std::sqrt(0.5), 1e-12);
        for (const point_2d& p : hull) {
            EXPECT_TRUE(inside(r, p, 1e-12)) << p.x << " " << p.y;
        }
    }
    const rectangle point = MinimumWidthRectangle({{2, 3}, {2, 3}, {2, 3}});
    EXPECT_EQ(point.origin_x, 2.0);
    EXPECT_EQ(point.length, 0.0);
}

namespace ping_geometry_test {

// Swaths of every kind the footprint must agree on: the beams of a straight or curved fan
// across the track with noise far below or near the rounding of their coordinates (as 24-bit
// offsets leave them), points in a box, on a grid (many exactly collinear and repeated), huge
// coordinates, beams without a finite position, signed zeros; in order across the swath,
// reversed, nearly in order or shuffled.
std::vector<point_2d> random_swath(std::mt19937_64& random, size_t n)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int shape = static_cast<int>(random() % 6);
    const double scale = std::pow(10.0, static_cast<double>(random() % 6) - 1.0);
    const double x0 = random() % 2 ? 512000.0 : 0.0;
    const double y0 = random() % 2 ? 5786000.0 : 0.0;
    const double heading = 2.0 * M_PI * unit(random);
    const double noise = std::pow(10.0, -2.0 - static_cast<double>(random() % 14));
    std::vector<point_2d> points(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) - 0.5 : 0.0;
        double along = t * scale;
        double across = (unit(random) - 0.5) * noise * scale;
        switch (shape) {
        case 0: // a straight fan
            break;
        case 1: // a curved one
            across += 0.1 * scale * t * t;
            break;
        case 2: // a box
            along = unit(random) * scale;
            across = unit(random) * scale;
            break;
        case 3: // a grid: collinear and repeated points
            along = std::floor(unit(random) * 4.0) * scale;
            across = std::floor(unit(random) * 3.0) * scale;
            break;
        case 4: // exactly on a line
            across = 0.0;
            break;
        default: // huge coordinates
            along *= 1e290;
            across = (unit(random) - 0.5) * 1e300;
            break;
        }
        points[i] = {x0 + along * std::cos(heading) - across * std::sin(heading),
                     y0 + along * std::sin(heading) + across * std::cos(heading)};
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (point_2d& p : points) {
        switch (random() % 40) {
        case 0: p.x = nan; break;
        case 1: p.y = -inf; break;
        case 2: p = points[random() % n]; break; // a repeated point
        case 3: p = {0.0, -0.0}; break;
        case 4: p = {-0.0, 0.0}; break;
        default: break;
        }
    }
    switch (random() % 4) {
    case 0: std::reverse(points.begin(), points.end()); break;
    case 1: std::shuffle(points.begin(), points.end(), random); break;
    case 2: // nearly in order: a few neighbours swapped
        for (size_t i = 1; i < n; i += 1 + random() % 50) {
            std::swap(points[i - 1], points[i]);
        }
        break;
    default: break;
    }
    return points;
}

bool same_bits(const std::optional<rectangle>& a, const std::optional<rectangle>& b)
{
    return a.has_value() == b.has_value() && (!a || std::memcmp(&*a, &*b, sizeof *a) == 0);
}

bool same_bits(const std::vector<point_2d>& a, const std::vector<point_2d>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

} // namespace ping_geometry_test

TEST(PingGeometry, SameRectangleAsThePlainImplementation)
{
    namespace reference = ping_geometry_reference;
    std::mt19937_64 random(20261215);
    int compared_regions = 0;
    for (int round = 0; round < 6000; ++round) {
        const size_t n = round % 10 == 9 ? 1024 : static_cast<size_t>(random() % 40);
        const std::vector<point_2d> points = random_swath(random, n);
        SCOPED_TRACE(::testing::Message() << "round " << round << ", " << n << " points");
        std::vector<Position3> positions;
        for (const point_2d& p : points) {
            positions.push_back({p.x, p.y, -10.0});
        }
        const std::optional<rectangle> expected = reference::region_of_positions(points);
        ASSERT_TRUE(same_bits(MakePingRegion(positions), expected));
        compared_regions += expected ? 1 : 0;

        std::vector<point_2d> finite;
        for (const point_2d& p : points) {
            if (std::isfinite(p.x) && std::isfinite(p.y)) {
                finite.push_back(p);
            }
        }
        std::vector<point_2d> ordered = finite;
        const std::vector<point_2d> hull = reference::hull_of_finite(ordered);
        ASSERT_TRUE(same_bits(ConvexHull(points), hull));
        // The calipers alone, on a hull given either way round.
        for (const bool reversed : {false, true}) {
            const std::vector<point_2d> ring = reference::without_repeats(hull);
            const std::optional<rectangle> r = reversed ? MinimumWidthRectangleReversed(hull) : MinimumWidthRectangle(hull);
            ASSERT_TRUE(same_bits(r, reference::minimum_width(reference::HullView(ring, reversed))));
        }
    }
    EXPECT_GT(compared_regions, 5000); // the rounds were not all empty
}

TEST(PingGeometry, SameRectangleFromThePingAsFromItsPositions)
{
    // The beams as a ping holds them (packed offsets from its position), beams [0, 4) of a
    // ping, and an empty ping.
    std::mt19937_64 random(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<point_2d> points = random_swath(random, 1 + random() % 300);
        for (point_2d& p : points) { // offsets a ping can hold
            p = {std::isfinite(p.x) ? std::fmod(p.x, 1000.0) : p.x, std::isfinite(p.y) ? std::fmod(p.y, 1000.0) : p.y};
        }
        const CPing ping = ping_of(points);
        std::vector<point_2d> held;
        for (uint32_t i = 0; i < ping.GetBeamCount(); ++i) {
            const Position3 p = ping.GetBeamPosition(i);
            held.push_back({p.x, p.y});
        }
        ASSERT_TRUE(same_bits(MakePingRegion(ping), ping_geometry_reference::region_of_positions(held))) << round;
        std::vector<point_2d> first(held.begin(), held.begin() + std::min<size_t>(4, held.size()));
        first.erase(std::remove_if(first.begin(), first.end(),
                                   [](const point_2d& p) { return !std::isfinite(p.x) || !std::isfinite(p.y); }),
                    first.end());
        EXPECT_TRUE(same_bits(ConvexHull(ping, 0, 4), ping_geometry_reference::hull_of_finite(first))) << round;
    }
    EXPECT_FALSE(MakePingRegion(CPing()).has_value());
}
