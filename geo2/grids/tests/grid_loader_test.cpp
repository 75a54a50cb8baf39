// The regular-grid loader base: dimensions and the dynamic decision, cell lookup, windows and
// their bookkeeping, unit factors, configuration and copies.
#include "grid_fixtures.h"

#include "geo2/grids/gtx_loader.h"
#include "geo2/grids/loader_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace Vexlo::geo2;
using grid_test::fixture;

namespace grids_grid_loader_test {

// A grid whose axes a test sets directly; no file behind it.
class bare_grid : public gtx_loader {
public:
    void set_grid(uint32_t columns, uint32_t rows, double spacing = 1.0)
    {
        x_axis_ = grid_limits{0.0, (columns - 1) * spacing, spacing, 0.01};
        y_axis_ = grid_limits{0.0, (rows - 1) * spacing, spacing, 0.01};
        compute_dimensions();
    }
};

} // namespace grids_grid_loader_test
using namespace grids_grid_loader_test;

// 4 bytes per cell against the default limit of 10 MiB, counted in 64 bits.
TEST(grid_loader, dynamic_beyond_the_byte_limit)
{
    struct {
        uint32_t columns, rows;
        bool dynamic;
    } const cases[] = {
        {1000, 1000, false},   // 4000000 bytes
        {2000, 2000, true},    // 16000000 bytes
        {1620, 1618, false},   // 10484640 bytes, just under 10485760
        {1620, 1619, true},    // 10491120 bytes
        {32768, 32768, true},  // 2^32 bytes: 0 in 32-bit arithmetic
        {32769, 32768, true},
    };
    for (const auto& c : cases) {
        bare_grid g;
        g.set_grid(c.columns, c.rows);
        EXPECT_EQ(g.columns(), c.columns);
        EXPECT_EQ(g.rows(), c.rows);
        EXPECT_EQ(g.is_dynamic(), c.dynamic) << c.columns << " x " << c.rows;
    }
}

// Nearest cell, halves away from zero; beyond the 32-bit range the index stops at its ends.
TEST(grid_loader, column_and_row_of_a_position)
{
    bare_grid g;
    g.set_grid(10, 10, 2.0);
    const struct {
        double x;
        int32_t column;
    } cases[] = {{0.0, 0}, {1.0, 1}, {-1.0, -1}, {0.999, 0}, {-0.999, 0}, {3.0, 2}, {18.0, 9}, {1e300, INT32_MAX},
                 {-1e300, INT32_MIN}, {std::nan(""), INT32_MIN}};
    for (const auto& c : cases) {
        EXPECT_EQ(g.column_of(c.x), c.column) << c.x;
        EXPECT_EQ(g.row_of(c.x), c.column) << c.x;
    }
}

// The half edge shrinks until (2n + 1)^2 cells of 8 bytes fit the limit; one cell always fits.
TEST(grid_loader, window_edge_fits_the_byte_limit)
{
    bare_grid g;
    g.set_cell_edge(1000);
    EXPECT_EQ(g.cell_edge(), 571u);
    EXPECT_EQ(g.window_byte_size(), 1143u * 1143u * 8u);
    g.set_cell_edge(16);
    EXPECT_EQ(g.cell_edge(), 16u);
    g.set_cell_edge(4000000000u);
    EXPECT_EQ(g.cell_edge(), 571u);
}

// Windows: clamped into the grid, never larger than it, with their own limits.
TEST(grid_loader, windows_lie_inside_the_grid)
{
    REQUIRE_FIXTURES();
    gtx_loader large;
    large.open(fixture("large.gtx").string()); // 45 x 41
    ASSERT_TRUE(large.read());
    uint32_t side = 0;
    ASSERT_TRUE(large.load_window(0, 0, side, 4));
    EXPECT_EQ(side, 33u);
    EXPECT_EQ(large.window_origin_column(), 0u);
    EXPECT_EQ(large.window_origin_row(), 0u);
    EXPECT_DOUBLE_EQ(large.window_x_axis().minimum, 5.0);
    EXPECT_DOUBLE_EQ(large.window_x_axis().maximum, 5.0 + 32 * 0.125);
    ASSERT_TRUE(large.load_window(44, 40, side, 4));
    EXPECT_EQ(large.window_origin_column(), 12u);
    EXPECT_EQ(large.window_origin_row(), 8u);
    ASSERT_TRUE(large.load_window(-1000, 1000, side, 4));
    EXPECT_EQ(large.window_origin_column(), 0u);
    EXPECT_EQ(large.window_origin_row(), 8u);

    gtx_loader tall;
    tall.open(fixture("tall.gtx").string()); // 5 x 1000
    ASSERT_TRUE(tall.read());
    ASSERT_TRUE(tall.load_window(2, 500, side, 4));
    EXPECT_EQ(side, 5u);
    EXPECT_EQ(tall.window_origin_row(), 498u);
}

// Inside the window with the margin left, or near the grid's far corner.
TEST(grid_loader, in_window_keeps_a_margin)
{
    REQUIRE_FIXTURES();
    gtx_loader g;
    g.open(fixture("large.gtx").string());
    ASSERT_TRUE(g.read());
    uint32_t side = 0;
    ASSERT_TRUE(g.load_window(20, 20, side, 4)); // columns 4..36, rows 4..36
    const struct {
        uint32_t c, r;
        bool in;
    } cases[] = {{20, 20, true}, {6, 6, true},   {5, 20, false}, {34, 34, true}, {35, 20, true}, {36, 20, false},
                 {3, 20, false}, {37, 20, false}, {20, 37, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(g.in_window(c.c, c.r), c.in) << c.c << "," << c.r;
    }
    ASSERT_TRUE(g.load_window(44, 40, side, 4)); // columns 12..44, rows 8..40: the far corner
    EXPECT_TRUE(g.in_window(44, 40));
    EXPECT_TRUE(g.in_window(43, 39));
    uint32_t column = 44;
    uint32_t row = 3;
    g.to_window(column, row);
    EXPECT_EQ(column, 32u);
    EXPECT_EQ(row, 0u);
}

// Random windows over a large grid, read again and again (and so from the window cache): each
// holds exactly the cells it covers.
TEST(grid_loader, revisited_windows_hold_their_cells)
{
    REQUIRE_FIXTURES();
    const grid_test::truth t = grid_test::read_truth("large.gtx");
    gtx_loader g;
    g.open(fixture("large.gtx").string());
    ASSERT_TRUE(g.read());
    std::mt19937 random(7);
    std::vector<double> window;
    for (int i = 0; i < 300; ++i) {
        const int32_t c = int32_t(random() % 12) * 4 - 2;
        const int32_t r = int32_t(random() % 11) * 4 - 1;
        const double x = t.x_min + c * t.x_step;
        const double y = t.y_min + r * t.y_step;
        ASSERT_TRUE(i % 2 ? g.read_around(c, r, window) : g.read_around(x, y, window));
        const uint32_t s = g.window_columns();
        for (uint32_t k = 0; k < s; ++k) {
            for (uint32_t j = 0; j < s; ++j) {
                ASSERT_EQ(window[k * s + j],
                          t.first[size_t{g.window_origin_row() + k} * t.columns + g.window_origin_column() + j]);
            }
        }
    }
    EXPECT_FALSE(g.read_around(std::nan(""), 50.0, window));
}

// Unit factors: radians for degree values only when the form is angular and positional.
TEST(grid_loader, unit_factors_follow_the_form_flags)
{
    const struct {
        uint16_t flags;
        int32_t unit;
        double value, coordinate;
    } cases[] = {
        {0x020F, 1, 0.017453292519943295, 0.017453292519943295},
        {0x020F, 2, 4.84813681109536e-06, 4.84813681109536e-06},
        {0x020F, 3, 1.0, 1.0},
        {0x02F0, 1, 1.0, 0.017453292519943295},
        {0x0012, 1, 1.0, 1.0},
    };
    for (const auto& c : cases) {
        bare_grid g;
        g.configure(c.flags, {0.0, 0.0, 0.0}, 0.0);
        EXPECT_EQ(g.value_factor(c.unit), c.value) << std::hex << c.flags;
        EXPECT_EQ(g.coordinate_factor(c.unit), c.coordinate) << std::hex << c.flags;
    }
}

// configure keeps the scale and mask it is given as zero; rescale derives the effective scales.
TEST(grid_loader, configure_and_rescale)
{
    bare_grid g;
    g.configure(0x0212, {2.0, 3.0, 4.0}, -5.0);
    EXPECT_EQ(g.effective_scale()[0], 2.0 * 0.017453292519943295);
    EXPECT_EQ(g.effective_scale()[1], 3.0 * 0.017453292519943295);
    EXPECT_EQ(g.effective_scale()[2], 4.0);
    EXPECT_TRUE(g.mask_set());
    g.configure(0x0010, {0.0, 0.0, 0.0}, 0.0);
    EXPECT_EQ(g.form_flags(), 0x0010);
    EXPECT_EQ(g.scale()[1], 3.0);
    EXPECT_EQ(g.mask_value(), -5.0);
    EXPECT_EQ(g.effective_scale()[1], 3.0);
    g.configure(0x0010, 7.0, 0.0);
    EXPECT_EQ(g.scale()[0], 7.0);
    EXPECT_EQ(g.scale()[1], 7.0);
    EXPECT_EQ(g.scale()[2], 4.0);
}

// A copy keeps settings, geometry and header state but not the open file or the window; reading
// through the copy leaves the original as it was.
TEST(grid_loader, copies_share_nothing_but_their_state)
{
    REQUIRE_FIXTURES();
    gtx_loader original;
    original.open(fixture("large.gtx").string());
    ASSERT_TRUE(original.read());
    std::vector<double> values;
    ASSERT_TRUE(original.read_around(10, 10, values));
    std::unique_ptr<grid_loader> copy = original.create();
    EXPECT_TRUE(copy->header_read());
    EXPECT_EQ(copy->columns(), 45u);
    EXPECT_EQ(copy->mask_value(), -88.8888);
    EXPECT_FALSE(copy->is_loaded());
    EXPECT_EQ(copy->window_columns(), 0u);
    ASSERT_TRUE(copy->read_around(40, 40, values));
    EXPECT_EQ(original.window_origin_column(), 0u);
    EXPECT_TRUE(original.is_loaded());

    // reset forgets geometry and file but keeps the header flag and the mask.
    original.reset();
    EXPECT_EQ(original.columns(), 0u);
    EXPECT_TRUE(original.file_name().empty());
    EXPECT_TRUE(original.header_read());
    EXPECT_EQ(original.mask_value(), -88.8888);
}
