// Signed polygon area against areas known from elementary geometry.
#include "cad/area_measures.h"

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
