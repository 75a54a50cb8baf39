// Grid shift transforms on real loaders: applying a grid, its value checks, snapping and wrapping
// at the edges, windows of dynamic grids, and values shared between transforms of one grid.
#include "gridshift_fixtures.h"

#include "geo2/grids/grid_shift.h"
#include "geo2/grids/gtx_loader.h"
#include "geo2/grids/loader_registry.h"
#include "geo2/grids/settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace Vexlo::geo2;
using gridshift_test::deg;

namespace grid_shift_test {

// Height grids in 0x02F0 read their nodes in radians; 0x00F0 leaves them as the file's numbers.
constexpr uint16_t angular_heights = 0x02F0;
constexpr uint16_t plain_heights = 0x00F0;

std::unique_ptr<grid_loader> open_grid(const std::string& format, const std::string& file, uint16_t flags)
{
    auto l = loader_registry::create_grid_loader(format);
    l->configure(flags, {1.0, 1.0, 1.0}, 0.0);
    l->open(file);
    l->read();
    return l;
}

// The height of linear.gtx at (longitude, latitude) in degrees.
double linear(double lon, double lat) { return 2.0 + 0.5 * lon - 0.25 * lat; }

// z - h at the point, or not-a-number when the shift does not serve it.
double shifted(bounded_shift& s, point3 p)
{
    point3 prepared = p;
    point3 out;
    if (!s.prepare_for(prepared) || !s.try_apply(prepared, out)) {
        return std::nan("");
    }
    return out.z;
}

class exposed_shift : public grid_height_shift {
public:
    using grid_height_shift::grid_height_shift;
    using grid_shift::set_window;
};

// A setting changed for one test.
class scoped_setting {
public:
    scoped_setting(std::string name, const std::u16string& value) : name_(std::move(name)), old_(settings::value(name_))
    {
        settings::set_value(name_, value);
    }
    ~scoped_setting() { settings::set_value(name_, old_); }
    scoped_setting(const scoped_setting&) = delete;
    scoped_setting& operator=(const scoped_setting&) = delete;

private:
    std::string name_;
    std::u16string old_;
};

} // namespace grid_shift_test
using namespace grid_shift_test;

// Inside, on the edges and on the corners the grid's height comes off z; beyond, nothing.
TEST(grid_shift, height_grid_subtracts_its_height)
{
    REQUIRE_GRIDSHIFT_FIXTURES();
    const auto loader = open_grid("gtx", gridshift_test::fixture("linear.gtx"), angular_heights);
    grid_height_shift s(*loader);
    EXPECT_EQ(tag_text(s.tag()), "ghst");
    EXPECT_EQ(s.input_kind(), angular_heights);
    const struct {
        double lon, lat;
    } inside[] = {{6.3, 51.7}, {4.0, 50.0}, {9.0, 54.0}, {4.0, 54.0}, {9.0, 50.0}, {6.5, 52.0}, {9.0, 52.25}, {7.1, 54.0}};
    for (const auto& p : inside) {
        EXPECT_NEAR(shifted(s, {p.lon * deg, p.lat * deg, 100.0}), 100.0 - linear(p.lon, p.lat), 1e-6)
            << p.lon << ", " << p.lat;
    }
    for (const auto& p : {point3{9.1 * deg, 52.0 * deg, 0.0}, point3{6.0 * deg, 49.9 * deg, 0.0}}) {
        EXPECT_TRUE(std::isnan(shifted(s, p)));
    }
    // The inverse transform subtracts the same offsets: the operations invert.
    const point3 p{6.3 * deg, 51.7 * deg, 100.0};
    EXPECT_EQ(s.inverse()->apply(p), s.apply(p));
}

// The check: the file's value range when it has one, else the mask, else +-grid_max_value_m.
TEST(grid_shift, checks_follow_range_mask_or_largest_value)
{
    REQUIRE_GRIDSHIFT_FIXTURES();
    // Node (5, 4) at 6.5 E 52 N holds 2000000 and is rejected; its neighbours are fine.
    const auto huge = open_grid("gtx", gridshift_test::fixture("huge.gtx"), angular_heights);
    grid_height_shift largest(*huge);
    EXPECT_TRUE(std::isnan(shifted(largest, {6.5 * deg, 52.0 * deg, 0.0})));
    EXPECT_NEAR(shifted(largest, {6.0 * deg, 52.0 * deg, 0.0}), -linear(6.0, 52.0), 1e-6);

    // With a mask value the marked node is rejected.
    const auto masked = open_grid("gtx", gridshift_test::fixture("masked.gtx"), angular_heights);
    grid_height_shift unmasked(*masked);
    unmasked.set_mask(offset_height<double>{-88.8888});
    const grid_height_shift with_mask(unmasked);
    grid_height_shift copy(with_mask);
    EXPECT_TRUE(std::isnan(shifted(copy, {6.5 * deg, 52.0 * deg, 0.0})));
    EXPECT_NEAR(shifted(copy, {7.0 * deg, 52.5 * deg, 0.0}), -linear(7.0, 52.5), 1e-6);

    // A Surfer grid states its value range; a header narrowed to [1, 10] rejects the node of
    // 11.625 at (5, 45) and keeps the node of 10 at (3, 45).
    REQUIRE_FIXTURES();
    const auto narrowed = grid_test::edited_copy(grid_test::fixture("surfer.grd"), "narrowed.grd",
                                                 {{40, grid_test::raw(1.0)}, {48, grid_test::raw(10.0)}});
    const auto surfer = open_grid("dsbb", narrowed.string(), plain_heights);
    grid_height_shift ranged(*surfer);
    EXPECT_TRUE(std::isnan(shifted(ranged, {5.0, 45.0, 0.0})));
    EXPECT_NEAR(shifted(ranged, {3.0, 45.0, 0.0}), -10.0, 1e-6);
}

TEST(grid_shift, window_geometry_and_padding)
{
    REQUIRE_GRIDSHIFT_FIXTURES();
    const auto loader = open_grid("gtx", gridshift_test::fixture("linear.gtx"), plain_heights);
    exposed_shift s(*loader);
    s.set_window(grid_limits{0.0, 10.0, 2.5, 0.0}, grid_limits{0.0, 1.0, 1.0, 0.0});
    EXPECT_EQ(s.column_count(), 5u);
    EXPECT_EQ(s.row_count(), 2u);
    s.set_mask(offset_height<double>{7.0});
    s.set_values({offset_height<double>{1.0}, offset_height<double>{2.0}, offset_height<double>{3.0}});
    EXPECT_EQ(s.interpolator().at(2, 0).value, 3.0);
    EXPECT_EQ(s.interpolator().at(3, 0).value, 7.0);
    EXPECT_EQ(s.interpolator().at(4, 1).value, 7.0);
    s.set_window(grid_limits{0.0, 10.0, 0.0, 0.0}, grid_limits{0.0, 1.0, 1.0, 0.0});
    EXPECT_EQ(s.column_count(), 0u);
}

// A point up to a hundredth of a step outside a non-angular grid moves onto its edge; an
// angular grid takes longitudes one turn away.
TEST(grid_shift, snapping_and_wrapping)
{
    REQUIRE_GRIDSHIFT_FIXTURES();
    const auto loader = open_grid("gtx", gridshift_test::fixture("linear.gtx"), plain_heights);
    grid_height_shift s(*loader);
    point3 near{4.0 - 0.005 * 0.5, 52.0, 0.0};
    EXPECT_TRUE(s.prepare_for(near));
    EXPECT_EQ(near.x, 4.0);
    point3 far{4.0 - 0.02 * 0.5, 52.0, 0.0};
    EXPECT_FALSE(s.prepare_for(far));

    // One grid serves a point within the snapping distance; of two grids, neither does.
    bounded_shift_list one;
    one.add(s);
    EXPECT_NE(one.find({4.0 - 0.005 * 0.5, 52.0, 0.0}), nullptr);
    bounded_shift_list two;
    two.add(s);
    two.add(s);
    EXPECT_EQ(two.find({4.0 - 0.005 * 0.5, 52.0, 0.0}), nullptr);

    REQUIRE_PROJ_DATA("egm96_15.gtx");
    const auto world = open_grid("gtx", grid_test::proj_data("egm96_15.gtx"), angular_heights);
    grid_height_shift global(*world);
    point3 east{1.5 * std::numbers::pi, 0.1, 0.0};
    EXPECT_TRUE(global.prepare_for(east));
    EXPECT_DOUBLE_EQ(east.x, -0.5 * std::numbers::pi);
}

// A grid beyond the size limit is read in windows: a point inside the current window reads
// nothing, a point beyond it reads the window centred on it. The shift still covers the whole
// grid.
TEST(grid_shift, dynamic_grid_reads_windows)
{
    REQUIRE_GRIDSHIFT_FIXTURES();
    const scoped_setting limit("geoid_max_size_mb", u"1");
    gtx_loader loader; // built now, it takes the limit (the registry's prototypes keep theirs)
    loader.configure(plain_heights, {1.0, 1.0, 1.0}, 0.0);
    loader.open(gridshift_test::fixture("dynamic.gtx"));
    ASSERT_TRUE(loader.read());
    grid_height_shift s(loader);
    ASSERT_TRUE(s.is_dynamic());
    const auto height = [](double x, double y) { return 1.0 + 0.001 * (x / 0.1) + 0.002 * (y / 0.1); };
    const auto check = [&](double x, double y) {
        EXPECT_NEAR(shifted(s, {x, y, 0.0}), -height(x, y), 1e-5) << x << ", " << y;
    };
    check(10.03, 20.02);
    const uint32_t column = s.loader()->window_origin_column();
    const uint32_t row = s.loader()->window_origin_row();
    EXPECT_EQ(column, 100u - 16u);
    EXPECT_EQ(row, 200u - 16u);
    check(10.55, 20.61); // the same window
    EXPECT_EQ(s.loader()->window_origin_column(), column);
    EXPECT_EQ(s.loader()->window_origin_row(), row);
    check(40.02, 5.01); // another window, centred on node (400, 50)
    EXPECT_EQ(s.loader()->window_origin_column(), 400u - 16u);
    EXPECT_EQ(s.loader()->window_origin_row(), 50u - 16u);
    EXPECT_TRUE(s.contains({10.03, 20.02, 0.0}));
    check(59.9, 59.9); // the far corner: the window stops at the grid's edge
    EXPECT_EQ(s.loader()->window_origin_column(), 600u - 33u);
    check(10.03, 20.02);
}

// Transforms of one grid, however built, share its converted values; copies share the
// interpolator itself.
TEST(grid_shift, transforms_of_one_grid_share_its_values)
{
    REQUIRE_GRIDSHIFT_FIXTURES();
    const std::string file = gridshift_test::fixture("linear.gtx");
    const auto first_loader = open_grid("gtx", file, angular_heights);
    const auto second_loader = open_grid("gtx", file, angular_heights);
    grid_height_shift a(*first_loader);
    grid_height_shift b(*second_loader);
    const point3 p{6.3 * deg, 51.7 * deg, 0.0};
    EXPECT_NEAR(shifted(a, p), -linear(6.3, 51.7), 1e-6);
    EXPECT_NEAR(shifted(b, p), -linear(6.3, 51.7), 1e-6);
    EXPECT_NE(a.shared_interpolator(), b.shared_interpolator());
    EXPECT_TRUE(a.interpolator().shares_values_with(b.interpolator()));

    const auto copy = a.clone();
    auto* shift = dynamic_cast<grid_height_shift*>(copy.get());
    ASSERT_NE(shift, nullptr);
    EXPECT_EQ(shift->shared_interpolator(), a.shared_interpolator());
    EXPECT_NEAR(shifted(*shift, p), -linear(6.3, 51.7), 1e-6);

    // Another mask is another grid: its values are its own.
    const auto third_loader = open_grid("gtx", file, angular_heights);
    grid_height_shift c(*third_loader);
    c.set_mask(offset_height<double>{-5.0});
    EXPECT_NEAR(shifted(c, p), -linear(6.3, 51.7), 1e-6);
    EXPECT_FALSE(c.interpolator().shares_values_with(a.interpolator()));
}
