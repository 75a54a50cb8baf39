// Where positions fall: keys, cells, centres, positions inside a cell and the level mapping.
#include "grid5/cell_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace Vexlo::Grid5;

TEST(Grid5Geometry, PositionsAtLevels)
{
    grid_extent_header e; // origin (0, 0), cs 1, P 128
    struct position_case {
        double x, y;
        int32_t level;
        partition_keys keys;
        bool inside;
        cell_index cell;
        double centre_x;
        int32_t in_cell_x;
    };
    const position_case cases[] = {
        {0.5, 0.5, 0, {32768, 32768}, true, {0, 0}, 0.5, 128},
        {0.5, 0.5, 1, {32768, 32768}, true, {0, 0}, 1.0, 64},
        {-0.25, 0.0, 0, {32767, 32768}, true, {127, 0}, -0.5, 192},
        {300.0, 0.0, 0, {32770, 32768}, true, {44, 0}, 300.5, 0},
        {-128.0 * 32769, 0.0, 0, {0, 32768}, false, {0, 0}, -128.0 * 32768 + 0.5, 0},
        {0.5, 0.5, 8, {0, 0}, false, {0, 0}, -1.0, 0},
    };
    for (const position_case& c : cases) {
        partition_keys keys;
        EXPECT_EQ(point_to_cell(e, c.level, point2{{c.x, c.y}}, keys), c.inside) << c.x << " level " << c.level;
        EXPECT_EQ(keys, c.keys) << c.x << " level " << c.level;
        cell_index cell;
        cell_in_partition(e, c.level, keys, point2{{c.x, c.y}}, cell);
        if (c.level < 8) {
            EXPECT_EQ(cell, c.cell) << c.x;
            EXPECT_EQ(cell_centre(e, c.level, keys, cell)[0], c.centre_x) << c.x;
        }
        const cell_index inside = position_in_cell(point2{{c.x, c.y}}, point2{{0, 0}}, c.level, 1.0);
        EXPECT_EQ(static_cast<uint8_t>(inside.i), c.in_cell_x) << c.x << " level " << c.level;
    }
    EXPECT_EQ(cell_size_at_level(1.0, 8), 0.0);
    EXPECT_EQ(level_factor(8), 1);
    partition_keys keys;
    EXPECT_FALSE(point_to_cell(e, 0, point2{{std::nan(""), 0.0}}, keys));
    EXPECT_FALSE(point_to_cell(e, 3, point2{{1e300, 0.0}}, keys));
    EXPECT_EQ(keys.column, 65528); // 65535 with its low 3 bits cleared
}

TEST(Grid5Geometry, LevelsAndBounds)
{
    cell_index out;
    ASSERT_TRUE(cell_to_coarser_level(1, {32769, 32768}, {5, 7}, out));
    EXPECT_EQ(out, (cell_index{66, 3}));
    EXPECT_FALSE(cell_to_coarser_level(0, {32768, 32768}, {5, 7}, out));
    EXPECT_FALSE(cell_to_coarser_level(8, {32768, 32768}, {5, 7}, out));
    ASSERT_TRUE(align_to_level(2, {7, 13}, out));
    EXPECT_EQ(out, (cell_index{4, 12}));
    const bounds2 b = partition_bounds(3, {32768, 32776}, point2{{10.0, 20.0}}, 0.5);
    EXPECT_EQ(b.minimum[0], 10.0);
    EXPECT_EQ(b.maximum[0], 10.0 + 8 * 64.0);
    EXPECT_EQ(b.minimum[1], 20.0 + 8 * 64.0);
    EXPECT_EQ(bounds_from_corners(point2{{3, 4}}, point2{{1, 2}}).minimum[0], 1.0);
    EXPECT_EQ(bounds_from_corners(point2{{std::nan(""), 4}}, point2{{1, 2}}), empty_bounds());
    grid_extent_header e;
    e.origin_x = 100.0;
    e.geo = 1;
    EXPECT_EQ(populated_extent(e, true).minimum[0], 0.0);
    EXPECT_EQ(populated_extent(e, true).maximum[0], 128.0);
    EXPECT_EQ(populated_extent(e, false).minimum[0], 100.0);
}

} // namespace
