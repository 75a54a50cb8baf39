// Where positions fall: keys, cells, centres, positions inside a cell and the level mapping.
#include "grid5/cell_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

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
    // Infinite and huge offsets are bounded before they become keys, then clamped.
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, int32_t> far_cases[] = {{inf, 65535}, {-inf, 0}, {-1e300, 0}, {1e13, 65535}, {-1e13, 0}};
    for (const auto& [x, column] : far_cases) {
        EXPECT_FALSE(point_to_cell(e, 0, point2{{x, 0.0}}, keys)) << x;
        EXPECT_EQ(keys.column, column) << x;
        EXPECT_EQ(keys.row, 32768) << x;
    }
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

namespace {

uint64_t quotient_test_bits(double v)
{
    uint64_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// The multiplication by an exact reciprocal must give the division's bits for every dividend,
// at every power of two (subnormal, normal, the edges of the exponent range, both signs) and
// for divisors that take the division itself. The oracle is the hardware's division.
TEST(Grid5Geometry, QuotientIsTheDivisionBitForBit)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double least = std::numeric_limits<double>::min();
    const double most = std::numeric_limits<double>::max();
    std::vector<double> divisors = {3.0, 0.1, 5.0, 2.5, -6.0, 0.0, -0.0, inf, -inf, nan, tiny, -tiny, most, least * 0.75};
    for (int k = -1074; k <= 1023; ++k) {
        divisors.push_back(std::ldexp(1.0, k));
        divisors.push_back(-std::ldexp(1.0, k));
    }
    std::vector<double> dividends = {0.0, -0.0, inf, -inf, nan, tiny, -tiny, least, most, -most, 1.0, -1.0,
                                     std::nextafter(1.0, 2.0), 511963.0 - 511800.0, 5786051.0};
    std::mt19937_64 random(77);
    for (int n = 0; n < 400; ++n) {
        uint64_t b = random();
        double v = 0.0;
        std::memcpy(&v, &b, sizeof v);
        dividends.push_back(v);
    }
    size_t compared = 0;
    for (const double b : divisors) {
        for (const double a : dividends) {
            volatile double divisor = b; // the division itself, not folded
            const double want = a / divisor;
            const double got = quotient_exact(a, b);
            if (std::isnan(want)) {
                ASSERT_TRUE(std::isnan(got)) << a << " / " << b;
            } else {
                ASSERT_EQ(quotient_test_bits(got), quotient_test_bits(want)) << a << " / " << b;
            }
            ++compared;
        }
    }
    EXPECT_GT(compared, 1000000u);
}

} // namespace
