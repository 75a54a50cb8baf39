// The two-value grid front: one NTv2 file or a pair of NADCON files presented as one grid.
#include "grid_fixtures.h"

#include "geo2/grids/grid_2d_loader.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Vexlo::geo2;
using grid_test::fixture;

TEST(grid_2d_loader, without_a_loader)
{
    grid_2d_loader front;
    front.create("nadcon", "");
    EXPECT_FALSE(front.has_loader());
    EXPECT_FALSE(front.is_loaded());
    EXPECT_EQ(front.subgrid_count(), 0);
    EXPECT_EQ(front.second_value_maximum(), 0.0);
    EXPECT_FALSE(front.in_window(0, 0));
    EXPECT_TRUE(front.name().empty());
    const struct {
        const char* message;
        std::function<void()> call;
    } failing[] = {
        {"grid_2d_loader::x_limits - No loader exists for grid file!", [&] { front.x_limits(); }},
        {"grid_2d_loader::y_limits_loaded - No loader exists for grid file!", [&] { front.y_limits_loaded(); }},
        {"grid_2d_loader::source_ellipsoid - No loader exists for grid file!", [&] { front.source_ellipsoid(); }},
        {"grid_2d_loader::initialize - No loader exists for grid file!",
         [&] { front.initialize(0, {1.0, 1.0, 1.0}, 0.0); }},
        {"grid_2d_loader::read_data - No loader exists for grid file!",
         [&] {
             value_pairs p;
             front.read_data(p);
         }},
        {"grid_2d_loader::read_data_around - No loader exists for grid file!",
         [&] {
             std::vector<double> a, b;
             front.read_data_around(0.0, 0.0, a, b);
         }},
        {"grid_2d_loader::create - Could not create loader for format: 'NADCON'",
         [&] { front.create("NADCON", "any.las"); }},
    };
    for (const auto& f : failing) {
        try {
            f.call();
            ADD_FAILURE() << "no exception: " << f.message;
        } catch (const geo_error& e) {
            EXPECT_STREQ(e.what(), f.message);
        }
    }
    // An empty first name leaves the front empty whatever the second name.
    front.create("nadcon", "", "grid.los");
    EXPECT_FALSE(front.has_loader());
}

// NADCON: .las holds the first value, .los the second; the front pairs them cell by cell.
TEST(grid_2d_loader, two_files_read_as_pairs)
{
    REQUIRE_FIXTURES();
    const grid_test::truth las = grid_test::read_truth("grid.las");
    const grid_test::truth los = grid_test::read_truth("grid.los");
    grid_2d_loader front;
    front.create("nadcon", fixture("grid.las").string(), fixture("grid.los").string());
    ASSERT_TRUE(front.initialize(0, {1.0, 1.0, 1.0}, 0.0));
    EXPECT_EQ(front.column_count(), las.columns);
    EXPECT_DOUBLE_EQ(front.x_limits().minimum, las.x_min);

    value_pairs pairs;
    ASSERT_TRUE(front.read_data(pairs));
    ASSERT_EQ(pairs.size(), las.first.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ(pairs[i].x, las.first[i]);
        EXPECT_EQ(pairs[i].y, los.first[i]);
    }
    std::vector<double> a, b;
    ASSERT_TRUE(front.read_data(3, 2, a, b));
    EXPECT_EQ(a[2 * 6 + 3], las.first[2 * 24 + 3]) << "the window of a 24 x 6 grid is 6 x 6";
    EXPECT_EQ(b[2 * 6 + 3], los.first[2 * 24 + 3]);

    // A copy owns copies: clearing it leaves this front as it was.
    grid_2d_loader copy(front);
    copy.clear();
    EXPECT_TRUE(front.has_loader());
    EXPECT_TRUE(front.is_loaded());
}

// Two files must both read and describe one lattice: a file that is no NADCON file in either
// place, a partner of fewer rows or a partner moved by half a cell is refused, never paired.
TEST(grid_2d_loader, unequal_files_are_refused)
{
    REQUIRE_FIXTURES();
    grid_2d_loader front;
    front.create("nadcon", fixture("grid.las").string(), fixture("grid.ngs").string());
    EXPECT_FALSE(front.initialize(0, {1.0, 1.0, 1.0}, 0.0)) << "the second file is no NADCON file";
    front.create("nadcon", fixture("grid.ngs").string(), fixture("grid.las").string());
    EXPECT_FALSE(front.initialize(0, {1.0, 1.0, 1.0}, 0.0)) << "the first file is no NADCON file";

    const auto five_rows = grid_test::edited_copy(fixture("grid.los"), "five_rows.los",
                                                  {{68, grid_test::raw(int32_t{5})}}, 100 * 6);
    front.create("nadcon", fixture("grid.las").string(), five_rows.string());
    EXPECT_FALSE(front.initialize(0, {1.0, 1.0, 1.0}, 0.0));
    value_pairs pairs{{1.0, 2.0, 3.0}};
    EXPECT_FALSE(front.read_data(pairs));

    // x minimum -99.875 instead of -100: the same size, half a cell to the east.
    const auto moved = grid_test::edited_copy(fixture("grid.los"), "moved.los", {{76, grid_test::raw(-99.875f)}});
    front.create("nadcon", fixture("grid.las").string(), moved.string());
    EXPECT_FALSE(front.initialize(0, {1.0, 1.0, 1.0}, 0.0));
    front.prepare();
    EXPECT_EQ(front.column_count(), 0u) << "prepare refuses the pair too";

    front.create("nadcon", fixture("grid.las").string(), fixture("grid.los").string());
    EXPECT_TRUE(front.initialize(0, {1.0, 1.0, 1.0}, 0.0));
    EXPECT_TRUE(front.lattices_match());
}

// One NTv2 file: both values from one loader, sub-grids forwarded, ellipsoids from the header.
TEST(grid_2d_loader, one_ntv2_file)
{
    REQUIRE_FIXTURES();
    grid_2d_loader front;
    front.create("ntv2", fixture("multi.gsb").string());
    ASSERT_TRUE(front.initialize(0x0202, {0.0, 0.0, 0.0}, 0.0));
    EXPECT_EQ(front.subgrid_count(), 3);
    EXPECT_EQ(front.second_loader(), nullptr);
    EXPECT_TRUE(front.source_ellipsoid_matches(Vexlo::geo2::datum_ellipsoid("x", ellipsoid::from_axes(6378249.2, 6356515.0)), 0.001));
    // The header's minor axis 6356752.314 lies 0.000245 m from WGS 84's.
    EXPECT_FALSE(front.target_ellipsoid_matches(default_datum_ellipsoid(), 0.0001));
    EXPECT_TRUE(front.target_ellipsoid_matches(default_datum_ellipsoid(), 0.001));
    front.select_subgrid(1);
    EXPECT_EQ(front.name(), "CHILD1");
    EXPECT_EQ(front.parent_name(), "PARENT1");
    std::vector<double> first, second;
    ASSERT_TRUE(front.read_data(first, second));
    EXPECT_EQ(first.size(), 45u);
    EXPECT_TRUE(front.is_loaded());
    EXPECT_EQ(front.second_mask_value(), 0.0);
}
