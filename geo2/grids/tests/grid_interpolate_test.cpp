// The interpolation kernels against GDAL's warper, the bilinear rules for rejected corners, the
// spline's fallback, the value checks and the sharing of node values.
#include "gridshift_fixtures.h"

#include "geo2/grids/grid_interpolate.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <vector>

using namespace Vexlo::geo2;
using Vexlo::vertex;

namespace grid_interpolate_test {

struct kernel_table {
    uint32_t columns = 0, rows = 0;
    double x0 = 0, y0 = 0, dx = 0, dy = 0;
    std::vector<std::array<double, 2>> nodes;
    struct point {
        double x, y;
        std::array<double, 2> bilinear, cubic;
    };
    std::vector<point> points;
};

kernel_table read_kernels()
{
    kernel_table t;
    std::ifstream in(gridshift_test::fixture("kernels.txt"));
    in >> t.columns >> t.rows >> t.x0 >> t.y0 >> t.dx >> t.dy;
    t.nodes.resize(size_t{t.columns} * t.rows);
    for (auto& n : t.nodes) {
        in >> n[0] >> n[1];
    }
    size_t count = 0;
    in >> count;
    t.points.resize(count);
    for (auto& p : t.points) {
        in >> p.x >> p.y >> p.bilinear[0] >> p.bilinear[1] >> p.cubic[0] >> p.cubic[1];
    }
    return t;
}

template <class I>
void fill(I& g, const kernel_table& t)
{
    g.set_origin(t.x0, t.y0);
    g.set_step(t.dx, t.dy);
    g.resize(t.columns, t.rows);
    for (uint32_t r = 0; r < t.rows; ++r) {
        for (uint32_t c = 0; c < t.columns; ++c) {
            const auto& n = t.nodes[size_t{r} * t.columns + c];
            if constexpr (std::is_same_v<I, height_interpolator>) {
                g.node(c, r) = offset_height<double>{n[0]};
            } else {
                g.node(c, r) = vertex<double>{n[0], n[1], 0.0};
            }
        }
    }
}

// A 2 x 2 height grid g00 = 1, g10 = 3, g01 = 5, g11 = 9 over the unit square, where a value of
// -999 is a rejected corner.
std::unique_ptr<height_interpolator> unit_cell(double g00, double g10, double g01, double g11)
{
    auto cell = std::make_unique<height_interpolator>();
    height_interpolator& g = *cell;
    g.resize(2, 2);
    g.set_origin(0.0, 0.0);
    g.set_step(1.0, 1.0);
    g.node(0, 0).value = g00;
    g.node(1, 0).value = g10;
    g.node(0, 1).value = g01;
    g.node(1, 1).value = g11;
    g.set_check(std::make_unique<grid_mask_check>(-999.0));
    return cell;
}

constexpr double no = -999.0;
const double fails = std::numeric_limits<double>::quiet_NaN();

double value_at(const height_interpolator& g, double x, double y)
{
    offset_height<double> v;
    return g.try_interpolate(x, y, v) ? v.value : fails;
}

} // namespace grid_interpolate_test
using namespace grid_interpolate_test;

// Both kernels, both value types: GDAL's bilinear and cubic (Catmull-Rom) warp of the same nodes.
TEST(grid_interpolate, kernels_agree_with_gdal)
{
    REQUIRE_GRIDSHIFT_FIXTURES();
    const kernel_table t = read_kernels();
    ASSERT_EQ(t.nodes.size(), 63u);
    ASSERT_GT(t.points.size(), 30u);
    height_interpolator heights;
    position_interpolator pairs;
    fill(heights, t);
    fill(pairs, t);
    for (int method : {0, 1}) {
        heights.set_method(method);
        pairs.set_method(method);
        for (const auto& p : t.points) {
            const auto& want = method == 0 ? p.bilinear : p.cubic;
            const offset_height<double> h = heights.interpolate({p.x, p.y, 0.0});
            const vertex<double> v = pairs.interpolate({p.x, p.y, 0.0});
            EXPECT_NEAR(h.value, want[0], 1e-12) << "method " << method << " at " << p.x << ", " << p.y;
            EXPECT_NEAR(v.x, want[0], 1e-12) << "method " << method << " at " << p.x << ", " << p.y;
            EXPECT_NEAR(v.y, want[1], 1e-12) << "method " << method << " at " << p.x << ", " << p.y;
        }
    }
}

// Which corners count decides the formula, and how far from the valid corners a point may lie.
TEST(grid_interpolate, bilinear_with_rejected_corners)
{
    const struct {
        double g00, g10, g01, g11, tx, ty, want;
    } cases[] = {
        // g11 rejected: the plane through the other three on their half ...
        {1, 3, 5, no, 0.25, 0.25, 1 + 2 * 0.25 + 4 * 0.25},
        // ... the g01-g10 diagonal on the other half, within half a cell of it ...
        {1, 3, 5, no, 0.75, 0.5, 5 - 2 * std::sqrt((0.75 * 0.75 + 0.5 * 0.5) / 2)},
        // ... and nothing beyond.
        {1, 3, 5, no, 0.9, 0.95, fails},
        // One valid corner serves the whole cell.
        {1, no, no, no, 0.9, 0.9, 1},
        {no, no, no, 9, 0.1, 0.1, 9},
        // Two on an edge: linear along it, on its half of the cell only.
        {1, 3, no, no, 0.3, 0.5, 1.6},
        {1, 3, no, no, 0.3, 0.5000001, fails},
        {1, no, 5, no, 0.5, 0.25, 2},
        {1, no, 5, no, 0.5000001, 0.25, fails},
        {no, 3, no, 9, 0.5, 0.5, 6},
        {no, no, 5, 9, 0.5, 0.75, 7},
        // Two on a diagonal: along it, within half a cell.
        {1, no, no, 9, 0.3, 0.4, 1 + 8 * std::sqrt((0.09 + 0.16) / 2)},
        {1, no, no, 9, 0.9, 0.1, fails},
        // Three: g01 rejected, the plane on the g10 side.
        {1, 3, no, 9, 0.6, 0.2, 3 + (1 - 3) * 0.4 + (9 - 3) * 0.2},
        // None.
        {no, no, no, no, 0.5, 0.5, fails},
    };
    for (const auto& c : cases) {
        const auto cell = unit_cell(c.g00, c.g10, c.g01, c.g11);
        const height_interpolator& g = *cell;
        const double got = value_at(g, c.tx, c.ty);
        if (std::isnan(c.want)) {
            EXPECT_TRUE(std::isnan(got)) << c.tx << ", " << c.ty << " gave " << got;
            EXPECT_THROW(g.interpolate({c.tx, c.ty, 0}), undefined_result);
        } else {
            EXPECT_NEAR(got, c.want, 1e-12) << c.tx << ", " << c.ty;
        }
    }
}

// Nodes give their stored value; the accepted rectangle ends half a cell past the last node's
// valid neighbours, never before the origin.
TEST(grid_interpolate, nodes_and_bounds)
{
    height_interpolator g;
    g.resize(3, 2);
    g.set_origin(10.0, 20.0);
    g.set_step(2.0, 1.0);
    for (uint32_t c = 0; c < 3; ++c) {
        g.node(c, 0).value = 1.0 + c;
        g.node(c, 1).value = 5.0 + c;
    }
    g.node(1, 0).value = -999.0;
    g.set_check(std::make_unique<grid_mask_check>(-999.0));
    EXPECT_EQ(g.x_maximum(), 16.0); // one full step past the last node
    EXPECT_EQ(g.y_maximum(), 22.0);

    EXPECT_EQ(value_at(g, 14.0, 21.0), 7.0);                 // a node
    EXPECT_TRUE(std::isnan(value_at(g, 12.0, 20.0)));        // a rejected node, neighbours valid
    EXPECT_TRUE(std::isnan(value_at(g, 10.0 - 1e-12, 20.5))); // left of the origin
    EXPECT_TRUE(std::isnan(value_at(g, 12.0, 20.0 - 1e-12))); // below it
    // Half a step beyond the last column: along the column between g00 and g01.
    EXPECT_NEAR(value_at(g, 15.0, 20.5), 3.0 + (7.0 - 3.0) * 0.5, 1e-12);
    EXPECT_TRUE(std::isnan(value_at(g, 15.2, 20.5)));
    // On the upper bound itself no cell lies beyond the last node.
    EXPECT_TRUE(std::isnan(value_at(g, 16.0, 20.5)));
    EXPECT_THROW(g.at(3, 1), geo_error);
    EXPECT_THROW(g.at(0xFFFFFFFFu, 0), geo_error);
}

// The spline needs the 4 x 4 nodes around the cell; elsewhere, or with a rejected node among
// them, the fallback decides. Other methods give nothing.
TEST(grid_interpolate, spline_fallback_and_unknown_methods)
{
    height_interpolator g;
    g.resize(6, 6);
    g.set_origin(0.0, 0.0);
    g.set_step(1.0, 1.0);
    // h = 1 + 2x + 3y: both kernels reproduce it exactly where they run.
    for (uint32_t r = 0; r < 6; ++r) {
        for (uint32_t c = 0; c < 6; ++c) {
            g.node(c, r).value = 1.0 + 2.0 * c + 3.0 * r;
        }
    }
    g.set_check(std::make_unique<grid_mask_check>(-999.0));
    const auto plane = [](double x, double y) { return 1.0 + 2.0 * x + 3.0 * y; };

    g.set_method(1);
    g.set_fallback(-1);
    EXPECT_NEAR(value_at(g, 2.3, 2.6), plane(2.3, 2.6), 1e-12);
    EXPECT_TRUE(std::isnan(value_at(g, 0.5, 2.5))); // first cell of a row
    EXPECT_TRUE(std::isnan(value_at(g, 2.5, 4.5))); // last cell of a column
    g.set_fallback(0);
    EXPECT_NEAR(value_at(g, 0.5, 2.5), plane(0.5, 2.5), 1e-12);

    g.node(4, 4).value = -999.0; // inside the neighbourhood of (2.5, 2.5), not a corner of its cell
    EXPECT_NEAR(value_at(g, 2.5, 2.5), plane(2.5, 2.5), 1e-12);
    g.set_fallback(-1);
    EXPECT_TRUE(std::isnan(value_at(g, 2.5, 2.5)));

    for (int method : {2, -1}) {
        g.set_method(method);
        EXPECT_TRUE(std::isnan(value_at(g, 2.3, 2.6))) << method;
    }
}

TEST(grid_interpolate, value_checks)
{
    grid_mask_check mask(-999.0);
    EXPECT_FALSE(mask.value_valid(-999.00005));
    EXPECT_TRUE(mask.value_valid(-999.0002));
    EXPECT_FALSE(mask.values_valid(1.0, -999.0));
    grid_mask_check zero_factor(-999.0, 0.0);
    zero_factor.apply_factor();
    EXPECT_EQ(zero_factor.factor(), 1.0);
    EXPECT_EQ(zero_factor.mask_value(), -999.0);

    grid_min_max_check range({-2.0, 0.0}, {1.0, 5.0}, {3.0, 6.0});
    range.apply_factors();
    EXPECT_EQ(range.minimum()[0], -6.0); // [1, 3] * -2, put in order
    EXPECT_EQ(range.maximum()[0], -2.0);
    EXPECT_EQ(range.factors()[1], 1.0);
    EXPECT_TRUE(range.values_valid(-6.0, 6.0));
    EXPECT_FALSE(range.values_valid(-6.0, 6.0000001));
    EXPECT_FALSE(range.value_valid(std::nan("")));
}

// Adopted values are shared until an interpolator writes: then it writes into its own copy.
TEST(grid_interpolate, shared_values_are_copied_before_a_write)
{
    height_interpolator a;
    a.resize(2, 1);
    a.node(0, 0).value = 4.0;
    a.node(1, 0).value = 8.0;
    height_interpolator b;
    b.adopt_values(a.share_values(), 2);
    EXPECT_TRUE(a.shares_values_with(b));
    EXPECT_EQ(b.at(1, 0).value, 8.0);
    a.node(1, 0).value = 16.0;
    EXPECT_FALSE(a.shares_values_with(b));
    EXPECT_EQ(b.at(1, 0).value, 8.0);
    EXPECT_EQ(a.at(1, 0).value, 16.0);
    b.resize(1, 1); // a resize keeps the first node and leaves the other store alone
    EXPECT_EQ(b.at(0, 0).value, 4.0);
    EXPECT_EQ(a.at(0, 0).value, 4.0);
}

// Heights come off z, horizontal pairs off x and y; copies share the interpolator.
TEST(grid_interpolate, offset_grid_subtracts_the_offset)
{
    auto heights = std::make_shared<height_interpolator>();
    heights->node(0, 0).value = 30.5;
    const offset_grid<height_interpolator> h(heights);
    const point3 p = h.apply({0.0, 0.0, 100.0});
    EXPECT_EQ(p.z, 69.5);
    EXPECT_EQ(h.inverse(), nullptr);
    EXPECT_EQ(tag_text(h.tag()), "cgrd");
    const auto copy = h.clone();
    heights->node(0, 0).value = 0.5;
    EXPECT_EQ(copy->apply({0.0, 0.0, 100.0}).z, 99.5);

    auto pairs = std::make_shared<position_interpolator>();
    pairs->node(0, 0) = vertex<double>{1.0, -2.0, 7.0};
    const offset_grid<position_interpolator> s(pairs);
    EXPECT_EQ(s.apply({0.0, 0.0, 3.0}), (point3{-1.0, 2.0, 3.0}));
    EXPECT_THROW(s.apply({0.5, 0.0, 3.0}), undefined_result); // outside the one node
}

namespace grid_interpolate_test {

// A check of a class of its own: asked through its override, whatever it derives from.
class below_check : public grid_mask_check {
public:
    explicit below_check(double limit) : grid_mask_check(-999.0), limit_(limit) {}
    std::unique_ptr<grid_data_check> clone() const override { return std::make_unique<below_check>(*this); }
    bool value_valid(double v) const override { return v < limit_; }

private:
    double limit_;
};

// The mask value of a GTX file: no float holds it.
constexpr double gtx_mask = -88.8888;

// A 23 x 17 height grid of seeded random floats (metres, -60 .. 90), one node in 13 masked with
// the GTX mask value; `wide` gets one more value that no float holds.
void fill_floats(height_interpolator& g, bool wide)
{
    g.resize(23, 17);
    g.set_origin(-0.3, 0.7);
    g.set_step(0.25, 0.125);
    std::mt19937_64 random(77);
    std::uniform_real_distribution<float> value(-60.0f, 90.0f);
    for (uint32_t r = 0; r < 17; ++r) {
        for (uint32_t c = 0; c < 23; ++c) {
            g.node(c, r).value = (c + 23 * r) % 13 == 5 ? gtx_mask : value(random);
        }
    }
    if (wide) {
        g.node(7, 3).value = 0.1;
    }
}

} // namespace grid_interpolate_test

// Nodes held as floats give every result bit for bit as the same nodes held as doubles: both
// kernels, every kind of check, at random points, on nodes, on cell edges, at the bounds and
// beyond them. The mask value, which no float holds, reads back as itself; a second such value
// keeps the nodes wide; a write widens compact nodes again.
TEST(grid_interpolate, compact_nodes_give_the_bits_of_wide_ones)
{
    const std::function<std::unique_ptr<grid_data_check>()> checks[] = {
        [] { return std::make_unique<grid_data_check>(); },
        [] { return std::make_unique<grid_mask_check>(gtx_mask); },
        [] { return std::make_unique<grid_min_max_check>(grid_min_max_check::pair{1.0, 1.0},
                                                         grid_min_max_check::pair{-50.0, -50.0},
                                                         grid_min_max_check::pair{80.0, 80.0}); },
        [] { return std::make_unique<below_check>(40.0); },
    };
    height_interpolator wide;
    height_interpolator compact;
    fill_floats(wide, false);
    fill_floats(compact, false);
    ASSERT_TRUE(compact.compact_values());
    EXPECT_TRUE(compact.is_compact());
    EXPECT_FALSE(wide.is_compact());
    EXPECT_EQ(compact.size(), wide.size());
    EXPECT_EQ(compact.row_count(), 17u);
    EXPECT_EQ(compact.at(5, 0).value, gtx_mask);
    EXPECT_EQ(compact.at(6, 0).value, wide.at(6, 0).value);

    std::vector<std::pair<double, double>> points;
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> x(-0.6, 5.8), y(0.5, 2.9);
    for (int i = 0; i < 4000; ++i) {
        points.emplace_back(x(random), y(random));
    }
    for (uint32_t r = 0; r <= 17; ++r) {
        for (uint32_t c = 0; c <= 23; ++c) {
            const double nx = -0.3 + 0.25 * c;
            const double ny = 0.7 + 0.125 * r;
            points.emplace_back(nx, ny);                 // nodes, and the upper bounds
            points.emplace_back(nx + 0.125, ny);         // middles of cell edges
            points.emplace_back(nx + 0.0625, ny + 0.1);  // inside cells
        }
    }
    points.emplace_back(std::nan(""), 1.0);
    size_t served = 0;
    size_t refused = 0;
    for (size_t k = 0; k < std::size(checks); ++k) {
        wide.set_check(checks[k]());
        compact.set_check(checks[k]());
        for (const auto& [method, fallback] : std::vector<std::pair<int, int>>{{0, -1}, {1, 0}, {1, -1}}) {
            wide.set_method(method);
            compact.set_method(method);
            wide.set_fallback(fallback);
            compact.set_fallback(fallback);
            for (const auto& [px, py] : points) {
                offset_height<double> a{-1.0};
                offset_height<double> b{-2.0};
                const bool got_a = wide.try_interpolate(px, py, a);
                const bool got_b = compact.try_interpolate(px, py, b);
                ASSERT_EQ(got_a, got_b) << "check " << k << ", method " << method << " at " << px << ", " << py;
                if (got_a) {
                    ASSERT_EQ(std::bit_cast<uint64_t>(a.value), std::bit_cast<uint64_t>(b.value))
                        << "check " << k << ", method " << method << " at " << px << ", " << py;
                    ++served;
                    if (k == 3) {
                        EXPECT_LT(a.value, 40.0); // only accepted nodes, all below the limit
                    }
                } else {
                    ++refused;
                }
            }
        }
    }
    EXPECT_GT(served, 30000u);
    EXPECT_GT(refused, 1000u);

    // A check of its own class that refuses everything is asked, not bypassed.
    compact.set_check(std::make_unique<below_check>(-1e9));
    compact.set_method(0);
    EXPECT_TRUE(std::isnan(value_at(compact, 1.0, 1.5)));

    // Compact values are shared whole; a write widens this interpolator's nodes only.
    height_interpolator other;
    other.adopt_compact_values(compact.share_compact_values(), 23);
    EXPECT_TRUE(other.shares_values_with(compact));
    EXPECT_EQ(other.row_count(), 17u);
    const float before = static_cast<float>(compact.at(4, 2).value);
    compact.node(4, 2).value = 1e-3;
    EXPECT_FALSE(compact.is_compact());
    EXPECT_EQ(compact.at(4, 2).value, 1e-3);
    EXPECT_EQ(compact.at(3, 2).value, wide.at(3, 2).value);
    EXPECT_TRUE(other.is_compact());
    EXPECT_EQ(other.at(4, 2).value, before);
    EXPECT_FALSE(other.shares_values_with(compact));
    other.resize(2, 1); // a resize keeps the first nodes
    EXPECT_FALSE(other.is_compact());
    EXPECT_EQ(other.at(1, 0).value, wide.at(1, 0).value);

    // A second value that no float holds: the nodes stay as they are.
    height_interpolator mixed;
    fill_floats(mixed, true);
    EXPECT_FALSE(mixed.compact_values());
    EXPECT_FALSE(mixed.is_compact());
    EXPECT_EQ(mixed.at(7, 3).value, 0.1);
    EXPECT_EQ(mixed.at(8, 3).value, wide.at(8, 3).value);
    // Not-a-number as the one other value keeps its bits.
    height_interpolator marked;
    marked.resize(2, 1);
    const double marker = std::bit_cast<double>(uint64_t{0x7FF8000000ABCDEF});
    marked.node(0, 0).value = marker;
    marked.node(1, 0).value = 2.5;
    ASSERT_TRUE(marked.compact_values());
    EXPECT_EQ(std::bit_cast<uint64_t>(marked.at(0, 0).value), std::bit_cast<uint64_t>(marker));
    EXPECT_EQ(marked.at(1, 0).value, 2.5);
}
