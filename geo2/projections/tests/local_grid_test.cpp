// Local and engineering grids: the definition values by id and as text, the one- and two-point
// derivations, the transforms in both directions, and the engineering datum operation applying
// an engineering grid. The two-point grids are checked by what defines them: both global points
// must land on their local points.
#include "geo2/operations/datum_operations.h"
#include "geo2/projections/local_grid.h"

#include "projection_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Vexlo::geo2;
using projection_test::deg;
using projection_test::pi;

namespace local_grid_test {

void expect_near(const point3& a, const point3& b, double tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

} // namespace local_grid_test

using local_grid_test::expect_near;

TEST(LocalGridItem, ParameterTexts)
{
    struct row {
        local_grid_parameter_id_t id;
        double value; // set first when not NaN
        const char* text;
    };
    const double none = std::nan("");
    local_grid item; // a definition with its transform's prepare
    const std::vector<row> rows{
        {lg_local_x, 12.345678, "12.3457"},
        {lg_global_to_z, -0.00004, "-0.0000"},
        {lg_local_azimuth, 0.25, "0.2500000000"},
        {lg_rotation_x, -1.0, "-1.0000000000"},
        {lg_scale, 0.9996, "0.999600000000000"},
        {lg_global_scale_y, 1.5, "1.500000000000000"},
        {lg_auxiliary_scale, 2.5, "2.5000"},
        {lg_auxiliary_length, 7.0, "7.0000"},
        {lg_vertical_offset, 3.25, "3.2500"},
        {static_cast<local_grid_parameter_id_t>(6), 5.0, "unknown parameter"},
        {static_cast<local_grid_parameter_id_t>(50), none, "unknown parameter"},
        {lg_definition_method, none, "default"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.id));
        if (!std::isnan(r.value)) {
            item.set_parameter(r.id, r.value, false);
        }
        EXPECT_EQ(item.parameter_text(r.id), r.text);
    }
    EXPECT_EQ(item.get_parameter(static_cast<local_grid_parameter_id_t>(6)), 0.0);
    EXPECT_EQ(local_grid_item::method_text(local_grid_p6_right), "P6 RIGHT");
    EXPECT_EQ(local_grid_item::method_text(local_grid_two_points), "TWO POINTS");
    EXPECT_EQ(local_grid_item::method_text(7), "default");
}

TEST(LocalGridItem, CompoundValuesAndDefinedIds)
{
    local_grid item; // a definition with its transform's prepare
    EXPECT_TRUE(item.has_parameter(lg_local_x));
    EXPECT_TRUE(item.has_parameter(lg_global_y));
    EXPECT_FALSE(item.has_parameter(lg_local_z));
    // The vertical offset sets the origin heights and marks them, not its own id.
    item.set_parameter(lg_vertical_offset, 4.0, false);
    EXPECT_FALSE(item.has_parameter(lg_vertical_offset));
    EXPECT_TRUE(item.has_parameter(lg_local_z));
    EXPECT_EQ(item.local_origin().z, 4.0);
    EXPECT_EQ(item.global_origin().z, 0.0);
    // A single azimuth reads back; a pair reads back its smaller component.
    item.set_parameter(lg_local_azimuth, 0.2, false);
    EXPECT_EQ(item.get_parameter(lg_local_azimuth), 0.2);
    EXPECT_EQ(item.local_azimuth().x, 0.2 + pi / 2);
    item.set_parameter(lg_local_azimuth_x, 0.1, false);
    item.set_parameter(lg_local_azimuth_y, 0.3, false);
    EXPECT_EQ(item.get_parameter(lg_local_azimuth), 0.1);
    // A zero scale component is replaced: y by x.
    item.set_parameter(lg_local_scale_x, 2.0, false);
    item.set_parameter(lg_local_scale_y, 0.0, false);
    EXPECT_EQ(item.local_scale().y, 2.0);
    // Text input of a scale without a number is 1.
    item.set_parameter_text(lg_scale, "x", false);
    EXPECT_EQ(item.get_parameter(lg_scale), 1.0);
}

TEST(LocalGrid, TwoPointDefinition)
{
    const point3 l1{0, 0, 0}, l2{100, 0, 5}, g1{1000, 2000, 10}, g2{1000, 2200, 20};
    const engineering_grid grid(l1, l2, g1, g2);
    EXPECT_EQ(grid.definition_method(), local_grid_two_points);
    EXPECT_DOUBLE_EQ(grid.result_scale().x, 0.5);
    EXPECT_DOUBLE_EQ(grid.result_scale().z, 0.5);
    EXPECT_DOUBLE_EQ(grid.result_rotation().y, -pi / 2);
    expect_near(grid.apply(g1), l1, 1e-9);
    expect_near(grid.apply(g2), l2, 1e-9);
    const auto reverse = grid.inverse();
    expect_near(reverse->apply(l2), g2, 1e-9);
    // An oblique pair: both points land on their partners.
    const point3 m1{50, 60, 1}, m2{250, -90, 3}, h1{512345.6, 6123456.7, 40}, h2{512500.1, 6123200.2, 44};
    const engineering_grid oblique(m1, m2, h1, h2);
    expect_near(oblique.apply(h1), m1, 1e-8);
    expect_near(oblique.apply(h2), m2, 1e-8);
    expect_near(oblique.inverse()->apply(m2), h2, 1e-8);
    // Coincident local points give no horizontal scale or rotation, but the heights still count.
    const engineering_grid flat(l1, point3{0, 0, 5}, g1, g2);
    EXPECT_EQ(flat.result_scale().x, 1.0);
    EXPECT_EQ(flat.result_rotation().x, 0.0);
    EXPECT_DOUBLE_EQ(flat.result_scale().z, 0.5);
}

TEST(LocalGrid, OnePointAndScaleDefinitions)
{
    engineering_grid derived;
    derived.define_one_point({0, 0, 0}, {0, 0, 0}, {2, 2, 1}, {0.5, 0.5, 1}, 0.1, 0.4);
    EXPECT_EQ(derived.result_scale(), (point3{4, 4, 1}));
    EXPECT_NEAR(derived.result_rotation().x, 0.3, 1e-15);
    EXPECT_NEAR(derived.result_rotation().y, 0.3, 1e-15);
    // A global vector along azimuth 30 degrees becomes a local one along the y axis.
    const engineering_grid turned({10, 20, 0}, {1000, 2000, 0}, {1, 1, 1}, {1, 1, 1}, 0.0, 30 * deg);
    const point3 along = turned.apply({1000 + 100 * std::sin(30 * deg), 2000 + 100 * std::cos(30 * deg), 0});
    expect_near(along, {10, 120, 0}, 1e-9);
    // The reverse class takes the reciprocal scales: it undoes the forward class of the same values.
    const engineering_grid scaled({5, 5, 0}, {100, 100, 0}, {1.0002, 1.0002, 1}, {0.9996, 0.9996, 1}, 0.0, 0.2);
    const reverse_engineering_grid unscaled({5, 5, 0}, {100, 100, 0}, {1.0002, 1.0002, 1}, {0.9996, 0.9996, 1}, 0.0,
                                            0.2);
    EXPECT_NEAR(scaled.result_scale().x * unscaled.result_scale().x, 1.0, 1e-15);
    // One scale and rotation: the point 1 m east of the origin is 2 m east locally.
    const local_grid by_scale({1000, 2000, 0}, 2.0, 0.0);
    expect_near(by_scale.apply({1001, 2000, 0}), {2, 0, 0}, 1e-12);
    const local_grid by_axes({1000, 2000, 0}, point3{2, 3, 1}, 0.0);
    expect_near(by_axes.apply({1001, 2001, 7}), {2, 3, 7}, 1e-12);
}

TEST(LocalGrid, IdentitiesAndCopies)
{
    const local_grid identity;
    const point3 p{123.4, -56.7, 8.9};
    EXPECT_EQ(identity.apply(p), p);
    EXPECT_EQ(identity.inverse()->apply(p), p);
    struct row {
        std::unique_ptr<transform> t;
        int32_t code;
        const char* name;
        uint32_t tag;
        uint16_t in, out;
    };
    std::vector<row> rows;
    rows.push_back({std::make_unique<local_grid>(), 9621, "Local Grid", make_tag("floc"), kind_projected_metres,
                    kind_engineering_metres});
    rows.push_back({std::make_unique<reverse_local_grid>(), -9621, "Local Grid", make_tag("rloc"), kind_engineering_metres,
                    kind_projected_metres});
    rows.push_back({std::make_unique<engineering_grid>(), 9621, "Engineering Grid", make_tag("feng"), kind_projected_metres,
                    kind_engineering_metres});
    rows.push_back({std::make_unique<reverse_engineering_grid>(), -9621, "Engineering Grid", make_tag("reng"),
                    kind_engineering_metres, kind_projected_metres});
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.t->epsg_method(), r.code);
        EXPECT_EQ(r.t->name(), r.name);
        EXPECT_EQ(r.t->tag(), r.tag);
        EXPECT_EQ(r.t->input_kind(), r.in);
        EXPECT_EQ(r.t->output_kind(), r.out);
        EXPECT_EQ(r.t->clone()->type(), r.t->type());
        EXPECT_EQ(r.t->inverse()->inverse()->type(), r.t->type());
    }
    const engineering_grid grid({0, 0, 0}, {100, 0, 5}, {1000, 2000, 10}, {1000, 2200, 20});
    const auto twice = grid.inverse()->inverse();
    const auto* same = dynamic_cast<const engineering_grid*>(twice.get());
    ASSERT_NE(same, nullptr);
    EXPECT_TRUE(static_cast<const local_grid_item&>(*same) == grid);
}

TEST(LocalGrid, EngineeringDatumOperationAppliesTheGrid)
{
    const engineering_grid grid({0, 0, 0}, {100, 0, 5}, {1000, 2000, 10}, {1000, 2200, 20});
    engineering_datum_operation op(&grid);
    op.set_node(1);
    const position_item& local = op.forward(position_item("", 1, kind_projected_metres, {1000, 2200, 20}));
    expect_near(local.point, {100, 0, 5}, 1e-9);
    const position_item& back = op.inverse(position_item("", 1, local.kind, {100, 0, 5}));
    expect_near(back.point, {1000, 2200, 20}, 1e-9);
    EXPECT_EQ(back.kind, kind_projected_metres);
}
