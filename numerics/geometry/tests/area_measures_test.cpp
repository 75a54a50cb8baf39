// Signed polygon area against areas known from elementary geometry.
#include "numerics/geometry/area_measures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using Vexlo::cg::point_2d;
using Vexlo::cg::polygon_area;

namespace area_measures_test {

double area(const std::vector<point_2d>& points)
{
    return polygon_area(points.data(), points.data() + points.size());
}

} // namespace area_measures_test

TEST(PolygonArea, SignFollowsOrientationAndSizeFollowsGeometry)
{
    using area_measures_test::area;
    struct Case {
        std::vector<point_2d> points;
        double expected;
    };
    const std::vector<Case> cases = {
        {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 1.0},            // unit square, counter-clockwise
        {{{0, 1}, {1, 1}, {1, 0}, {0, 0}}, -1.0},           // the same, clockwise
        {{{0, 0}, {4, 0}, {4, 2}, {0, 2}}, 8.0},
        {{{1, 1}, {4, 1}, {1, 5}}, 6.0},                    // right triangle with legs 3 and 4
        {{{10, 10}, {12, 10}, {12, 11}, {11, 11}, {11, 12}, {10, 12}}, 3.0}, // L shape
        {{{0, 0}, {2, 0}, {1, 0}}, 0.0},                    // collinear
        {{{0, 0}, {1, 1}}, 0.0},                            // fewer than three points
        {{}, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(area(c.points), c.expected) << c.points.size() << " points";
    }
    // A regular hexagon of circumradius 2: 3 * sqrt(3) / 2 * r^2, translated far from the origin.
    std::vector<point_2d> hexagon;
    for (int k = 0; k < 6; ++k) {
        const double a = k * M_PI / 3.0;
        hexagon.push_back({5e5 + 2.0 * std::cos(a), 6e6 + 2.0 * std::sin(a)});
    }
    EXPECT_NEAR(area(hexagon), 3.0 * std::sqrt(3.0) / 2.0 * 4.0, 1e-6);
}

namespace area_measures_test {

Vexlo::cg::area_ring ring(std::vector<point_2d> points, bool hole = false) { return {std::move(points), hole}; }

} // namespace area_measures_test

// The crossing and boundary tests on a unit square: boundary points are never inside by the
// crossing test and always on the ring; a ray through a vertex counts once.
TEST(PointLocation, CrossingAndBoundaryTestsOnRings)
{
    using namespace Vexlo::cg;
    const area_ring square = area_measures_test::ring({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    struct Case {
        point_2d p;
        bool inside;
        bool on;
    };
    for (const Case& c : std::vector<Case>{{{0.5, 0.5}, true, false},
                                           {{0, 0.5}, false, true},
                                           {{1, 0.5}, false, true},
                                           {{0.5, 0}, false, true},
                                           {{1, 1}, false, true},
                                           {{1.5, 0.5}, false, false},
                                           {{-0.5, 1}, false, false}}) {
        EXPECT_EQ(point_in_ring(c.p, square), c.inside) << c.p.x << ", " << c.p.y;
        EXPECT_EQ(point_on_ring(c.p, square), c.on) << c.p.x << ", " << c.p.y;
    }
    // A diamond: the rays from (0.5, 1) and (3, 1) run through the vertices (0, 1) and (2, 1),
    // where two edges meet; each vertex counts once.
    const area_ring diamond = area_measures_test::ring({{1, 0}, {2, 1}, {1, 2}, {0, 1}});
    EXPECT_TRUE(point_in_ring({0.5, 1}, diamond));
    EXPECT_TRUE(point_in_ring({1, 1}, diamond));
    EXPECT_FALSE(point_in_ring({3, 1}, diamond));
    EXPECT_FALSE(point_on_ring({0.5, 0.5}, area_ring{}));
    // Two points: one edge there and one back.
    EXPECT_TRUE(point_on_ring({0.5, 0.5}, area_measures_test::ring({{0, 0}, {1, 1}})));
}

TEST(PointLocation, AreasWithHolesAndBoundaryRules)
{
    using namespace Vexlo::cg;
    const area_rings framed = {area_measures_test::ring({{0, 0}, {10, 0}, {10, 10}, {0, 10}}),
                               area_measures_test::ring({{4, 4}, {6, 4}, {6, 6}, {4, 6}}, true)};
    EXPECT_DOUBLE_EQ(area_of_rings(framed), 96.0);
    EXPECT_TRUE(net_area_not_negative(framed));
    EXPECT_TRUE(point_inside_area({2, 2}, framed, false, false));
    EXPECT_FALSE(point_inside_area({5, 5}, framed, false, false));
    // Outer boundary: inside with its flag clear, outside with it set.
    EXPECT_TRUE(point_inside_area({0, 5}, framed, false, false));
    EXPECT_FALSE(point_inside_area({0, 5}, framed, true, true));
    // Hole boundary: outside with both flags clear, inside with both set.
    EXPECT_FALSE(point_inside_area({4, 5}, framed, false, false));
    EXPECT_TRUE(point_inside_area({4, 5}, framed, true, true));

    // A hole alone describes the outside of its ring.
    const area_rings hole_only = {area_measures_test::ring({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, true)};
    EXPECT_DOUBLE_EQ(area_of_rings(hole_only), -1.0);
    EXPECT_FALSE(net_area_not_negative(hole_only));
    EXPECT_TRUE(point_inside_area({5, 5}, hole_only, false, false));
    EXPECT_FALSE(point_inside_area({0.5, 0.5}, hole_only, false, false));
    EXPECT_TRUE(point_in_area({0.5, 0.5}, hole_only, false, false));
    EXPECT_FALSE(point_inside_area({0.5, 0.5}, area_rings{}, false, false));
    // A ring of fewer than three points has no area but still takes part in the tests.
    EXPECT_EQ(ring_area(area_measures_test::ring({{0, 0}, {1, 1}})), 0.0);
}
