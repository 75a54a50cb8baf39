// Ring orientation, grouping, offsets, repair and tolerance comparison of areas.
#include "numerics/geometry/area_cleanup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Vexlo::cg;

namespace area_cleanup_test {

// The corners run counter-clockwise from the lower left, so ring_area is positive. The tests rely
// on this order: points[2] is the upper right corner, and the bottom edge runs from points[0] to
// points[1].
area_ring square(double x0, double y0, double size, bool hole = false)
{
    return {{{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}}, hole};
}

} // namespace area_cleanup_test

TEST(AreaCleanup, OrientInvertAndGroup)
{
    using area_cleanup_test::square;
    area_ring cw = square(0, 0, 1);
    std::reverse(cw.points.begin(), cw.points.end());
    area_ring cw_hole = cw;
    cw_hole.is_hole = true;
    area_rings a{cw, cw_hole};
    // Only the outer ring has to turn here: the hole is already clockwise, so its points must come
    // back unchanged, start point included.
    orient_rings(a);
    EXPECT_GT(ring_area(a[0]), 0.0);
    EXPECT_EQ(a[1].points, cw_hole.points);

    const area_rings one{square(0, 0, 1)};
    const area_rings inv = inverted_area(one);
    EXPECT_TRUE(inv[0].is_hole);
    // Inversion reverses the point order as well as the flag, so the old last point comes first.
    EXPECT_EQ(inv[0].points.front(), one[0].points.back());
    EXPECT_FALSE(one[0].is_hole);

    // A small outer ring inside a large one, a hole inside the small one: (large, small), and
    // the hole goes to the large area, the first whose rings contain it.
    const area_rings rings{square(1, 1, 2), square(0, 0, 10), square(1.5, 1.5, 0.5, true)};
    const polygon_list list = group_rings_into_polygons(rings);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_DOUBLE_EQ(ring_area(list.front()[0]), 100.0);
    EXPECT_EQ(list.front().size(), 2u);
    EXPECT_EQ(list.back().size(), 1u);
    // A hole with no outer ring around it yields no polygon at all.
    EXPECT_TRUE(group_rings_into_polygons(area_rings{square(0, 0, 1, true)}).empty());
}

TEST(AreaCleanup, OffsetsAndRepair)
{
    using area_cleanup_test::square;
    const area_ring unit = square(0, 0, 1);
    std::vector<point_2d> out(4);
    // The output needs room for as many points as the input, hence the four elements above. With a
    // counter-clockwise ring a positive distance moves outwards: (0, 0) goes to (-0.1, -0.1).
    offset_ring(unit.points.data(), unit.points.data() + 4, out.data(), 0.1);
    const std::vector<point_2d> expected{{-0.1, -0.1}, {1.1, -0.1}, {1.1, 1.1}, {-0.1, 1.1}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(out[i].x, expected[i].x, 1e-12);
        EXPECT_NEAR(out[i].y, expected[i].y, 1e-12);
    }
    area_rings grown{unit};
    offset_area(grown, 0.1);
    ASSERT_EQ(grown.size(), 1u);
    // Each side grows by 0.1 at both ends, so the area is 1.2 * 1.2 = 1.44; fabs leaves the
    // orientation of the result open.
    EXPECT_NEAR(std::fabs(ring_area(grown[0])), 1.44, 1e-12);

    // A point on the line between its neighbours goes; a triangle is never reduced.
    area_rings straight{{{{0, 0}, {1, 0}, {2, 0}, {2, 2}}, false}};
    repair_area(straight, 1e-9);
    ASSERT_EQ(straight.size(), 1u);
    EXPECT_EQ(straight[0].points.size(), 3u);
    EXPECT_NEAR(std::fabs(ring_area(straight[0])), 2.0, 1e-12);

    // The corner of a neighbour 0.001 from an edge joins that edge.
    area_rings pair{square(0, 0, 1), {{{0.5, -0.001}, {0.7, -0.5}, {0.3, -0.5}}, false}};
    // Only (0.5, -0.001) is within 0.01 of the bottom edge; the triangle's other corners are about
    // 0.5 away. The square thus gains one point, between (0, 0) and (1, 0).
    snap_vertices_to_edges(pair, 0.01);
    const auto& bottom = pair[0].points;
    EXPECT_NE(std::find(bottom.begin(), bottom.end(), point_2d{0.5, -0.001}), bottom.end());
    EXPECT_EQ(bottom.size(), 5u);
    EXPECT_EQ(bottom[1], (point_2d{0.5, -0.001}));
}

TEST(AreaCleanup, EqualityWithinTolerance)
{
    using area_cleanup_test::square;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(area_equal_within({}, {}, 0.0));
    EXPECT_TRUE(ring_equal_within({{}, true}, {{}, true}, nan));
    const area_ring a = square(0, 0, 1);
    area_ring b = a;
    // 0.25 and 1.25 are exact in binary, so the difference is exactly 0.25: the tolerance is
    // inclusive, and the next smaller double already fails.
    b.points[2].x += 0.25;
    EXPECT_TRUE(ring_equal_within(a, b, 0.25));
    EXPECT_FALSE(ring_equal_within(a, b, std::nextafter(0.25, 0.0)));
    area_ring zero = a;
    zero.points[0].x = -0.0;
    EXPECT_TRUE(ring_equal_within(a, zero, 0.0));
    area_ring hole = a;
    hole.is_hole = true;
    EXPECT_FALSE(ring_equal_within(a, hole, 1.0));
    area_ring rotated = a;
    std::rotate(rotated.points.begin(), rotated.points.begin() + 1, rotated.points.end());
    // Points are compared index by index: (0, 0) now meets (1, 0), a difference of 1.
    EXPECT_FALSE(ring_equal_within(a, rotated, 0.5));
    area_ring odd = a;
    odd.points[1].y = nan;
    EXPECT_FALSE(ring_equal_within(odd, odd, 1.0));
    odd.points[1].y = inf;
    // Infinity minus itself is NaN, so even a ring compared with itself is unequal.
    EXPECT_FALSE(ring_equal_within(odd, odd, 1.0));
    EXPECT_FALSE(ring_equal_within(a, a, -1.0));
    EXPECT_FALSE(ring_equal_within(a, a, nan));
    EXPECT_FALSE(area_equal_within({a, square(5, 5, 1)}, {square(5, 5, 1), a}, 0.1));
}
