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

namespace {

struct locator_walk {
    const char* name;
    grid_extent_header extent;
    double step;   // largest move between positions, metres
    double centre; // where the walk starts, both axes
};

} // namespace

// A locator answers positions inside the box of those already found in one cell from the box.
// Over walks that creep over partition and cell edges (a few ulps at a time as well as in
// steps), past the origin and out of the keys, with NaN and infinities, at every level and with
// the extent changed half way, it must answer as point_to_cell and cell_in_partition do.
TEST(Grid5Geometry, LocatorAnswersAsTheKeysAndCellOfEachPosition)
{
    grid_extent_header plain;
    grid_extent_header shifted;
    shifted.origin_x = 1234.567;
    shifted.origin_y = -89.1;
    shifted.cell_size = 0.25;
    shifted.partition_size = 32.0;
    grid_extent_header odd; // sizes that are not powers of two take the division
    odd.cell_size = 3.0;
    odd.partition_size = 384.0;
    const locator_walk walks[] = {
        {"plain, ulps at the origin", plain, 0.0, 0.0},
        {"plain, cells of a ping", plain, 0.3, 127.5},
        {"plain, coarse steps over partitions", plain, 90.0, 0.0},
        {"shifted, ulps at a partition edge", shifted, 0.0, 1234.567 + 32.0},
        {"shifted, small steps", shifted, 0.07, 1234.567},
        {"odd sizes, steps", odd, 2.0, 384.0 * 4},
        {"plain, out of the keys", plain, 1e6, -128.0 * 32768},
        // A negative step: ulps about cell edges of any level, a new edge every 8 positions.
        {"shifted, ulps at cell edges", shifted, -1.0, 0.0},
        {"odd sizes, ulps at cell edges", odd, -1.0, 0.0},
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double specials[] = {std::nan(""), inf, -inf, 1e300, -1e300};
    std::mt19937_64 random(2024);
    size_t compared = 0;
    for (const locator_walk& w : walks) {
        for (int32_t level = 0; level < 8; ++level) {
            cell_locator locator;
            double x = w.centre;
            double y = w.centre;
            grid_extent_header extent = w.extent;
            double edge_x = 0.0;
            double edge_y = 0.0;
            for (int n = 0; n < 3000; ++n) {
                // The same positions under another origin, cell or partition size fall elsewhere.
                if (n == 1000) {
                    extent.origin_x += extent.cell_size * 0.5;
                } else if (n == 1500) {
                    extent.origin_y -= extent.cell_size * 0.5;
                } else if (n == 2000) {
                    extent.cell_size *= 2.0;
                } else if (n == 2500) {
                    extent.partition_size *= 2.0;
                }
                if (w.step <= 0.0) {
                    // A few ulps either way of the start.
                    if (w.step < 0.0 && n % 8 == 0) {
                        const double width = extent.cell_size * static_cast<double>(1 << (random() % 8));
                        edge_x = extent.origin_x + static_cast<double>(static_cast<int>(random() % 601) - 300) * width;
                        edge_y = extent.origin_y + static_cast<double>(static_cast<int>(random() % 601) - 300) * width;
                    }
                    x = w.step < 0.0 ? edge_x : w.centre;
                    y = w.step < 0.0 ? edge_y : w.centre;
                    for (int k = static_cast<int>(random() % 7) - 3; k != 0; k += k > 0 ? -1 : 1) {
                        x = std::nextafter(x, k > 0 ? inf : -inf);
                    }
                    for (int k = static_cast<int>(random() % 7) - 3; k != 0; k += k > 0 ? -1 : 1) {
                        y = std::nextafter(y, k > 0 ? inf : -inf);
                    }
                } else {
                    std::uniform_real_distribution<double> move(-w.step, w.step);
                    x += move(random);
                    y += move(random) * 0.25;
                }
                point2 position{{x, y}};
                if (random() % 97 == 0) {
                    position[random() % 2] = specials[random() % std::size(specials)];
                }
                partition_keys want_keys{-7, -7};
                cell_index want_cell{-7, -7};
                const bool want = point_to_cell(extent, level, position, want_keys);
                if (want) {
                    cell_in_partition(extent, level, want_keys, position, want_cell);
                }
                partition_keys keys{-7, -7};
                cell_index cell{-7, -7};
                const bool got = locator.locate(extent, level, position, keys, cell);
                ASSERT_EQ(got, want) << w.name << " level " << level << " step " << n << " x " << x << " y " << y;
                if (want) {
                    ASSERT_EQ(keys, want_keys) << w.name << " level " << level << " step " << n;
                    ASSERT_EQ(cell, want_cell) << w.name << " level " << level << " step " << n;
                }
                ++compared;
            }
        }
    }
    EXPECT_EQ(compared, std::size(walks) * 8 * 3000u);
}

namespace {

// The positions inside cells of all eight levels come from one quotient: each must be what
// position_in_cell gives at that level alone, unmasked. Positions creep over the 1/256 steps of
// every level a few ulps at a time, on both sides of the origin, about the 2^-8 and 2^50
// quotients where the shared path hands over, with NaN, infinities and zeros, under cell sizes
// that are powers of two, that are not, that are subnormal, that overflow at level 7, or none.
TEST(Grid5Geometry, PositionsInCellsOfAllLevelsAreEachLevelsOwn)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double most = std::numeric_limits<double>::max();
    const double sizes[] = {2.0,  1.0,  0.25, 3.0,   0.1,   1e-300, std::numeric_limits<double>::denorm_min(),
                            1e306, most / 128, most / 64, 0.0, -1.0,  nan,    inf};
    const double origins[] = {0.0, 1234.567, -89.1, 511800.0};
    std::mt19937_64 random(4711);
    for (const double cs : sizes) {
        for (const double origin : origins) {
            std::vector<double> offsets = {0.0, -0.0, nan, inf, -inf, 1e300, -1e300};
            const double unit = std::isfinite(cs) && cs > 0 ? cs : 1.0;
            for (const double q : {0x1p-8, 0x1p50, 0x1p53, 0x1p56, 0x1p-15, 1.0, 128.0 * 256.0}) {
                offsets.push_back(q * unit);
                offsets.push_back(-q * unit);
            }
            for (int n = 0; n < 3000; ++n) {
                // An edge of a 1/256 step of some level, some cells from the origin either way.
                const int level = static_cast<int>(random() % 8);
                const double step = unit * static_cast<double>(1 << level) / 256.0;
                offsets.push_back(static_cast<double>(static_cast<int64_t>(random() % 200001) - 100000) * step);
                offsets.push_back(std::uniform_real_distribution<double>(-1e4, 1e4)(random) * unit);
            }
            for (double d : offsets) {
                for (int k = -2; k <= 2; ++k) {
                    // A few ulps about the position as well as the position itself.
                    double x = origin + d;
                    for (int u = k; u != 0; u += u > 0 ? -1 : 1) {
                        x = std::nextafter(x, u > 0 ? inf : -inf);
                    }
                    const point2 position{{x, origin - d}};
                    std::array<cell_index, 8> got;
                    got.fill(cell_index{-999, -999});
                    positions_in_cells(position, point2{{origin, origin}}, cs, got);
                    for (int32_t level = 0; level < 8; ++level) {
                        const cell_index want = position_in_cell(position, point2{{origin, origin}}, level, cs);
                        ASSERT_EQ(got[static_cast<size_t>(level)], want)
                            << "cs " << cs << " origin " << origin << " x " << x << " level " << level;
                    }
                }
            }
        }
    }
}

} // namespace
