// The per-point path of the grid steps allocates nothing once the grid values are loaded: the
// grid shift operations (NTv2, geoid), a grid datum transformation step and a projection step
// with a grid correction, forward and inverse, inside, on edges and outside the grids. A program
// of its own, because it replaces the global operator new to count.
#include "../gridshift_fixtures.h"

#include "../../../operations/tests/test_owner.h"

#include "geo2/grids/grid_shift_operation.h"
#include "geo2/grids/projection.h"
#include "geo2/grids/tin_shift_operation.h"
#include "geo2/grids/transformation_grid.h"
#include "geo2/grids/loader_registry.h"
#include "geo2/operations/geodetic_datum.h"
#include "geo2/projections/transverse_mercator.h"
#include "testing/counting_new.h"

#include <gtest/gtest.h>

#include <random>

using namespace Vexlo::geo2;
using gridshift_test::deg;

namespace per_point_allocation_test {

using vexlo_test::allocations_in;

// Points (degrees) over lon 0..10 E, lat 40..52 N: inside the French grid, on its nodes and
// cell edges, and east and north of it.
std::vector<point3> points()
{
    std::vector<point3> out;
    for (double lon = -6.0; lon <= 11.0; lon += 0.25) {
        for (double lat = 40.0; lat <= 53.0; lat += 0.5) {
            out.push_back({lon * deg, lat * deg, 50.0});
        }
    }
    out.push_back({-5.5 * deg, 41.0 * deg, 0.0});
    out.push_back({2.0 * deg + 1e-12, 47.0 * deg, 0.0});
    return out;
}

// Every point forward and back through the operation, twice: the first pass loads the values,
// the second is counted.
size_t per_point_allocations(operation& op, uint16_t in_kind, uint16_t out_kind, const std::string& in_name = "",
                             const std::string& out_name = "", int32_t in_node = -1, int32_t out_node = -1)
{
    const std::vector<point3> all = points();
    position_item in(in_name, in_node, in_kind);
    position_item out(out_name, out_node, out_kind);
    const auto pass = [&] {
        for (const point3& p : all) {
            in.point = p;
            out.point = op.forward(in).point;
            op.inverse(out);
        }
    };
    pass();
    return allocations_in(pass);
}

} // namespace per_point_allocation_test
using namespace per_point_allocation_test;

TEST(per_point_allocation, counter_sees_allocations)
{
    EXPECT_GT(allocations_in([] { delete new std::vector<int>(1000); }), 0u);
}

TEST(per_point_allocation, grid_shift_operations)
{
    REQUIRE_PROJ_DATA("ntf_r93.gsb");
    REQUIRE_PROJ_DATA("egm96_15.gtx");
    grid_position_operation ntv2(0x0212, 0, -1, "ntv2", {1.0, 1.0, 1.0}, 0.0, grid_test::proj_data("ntf_r93.gsb"), "");
    EXPECT_EQ(per_point_allocations(ntv2, kind_geographic_radians, kind_geographic_radians), 0u);
    for (const int32_t interpolation : {0, 1}) {
        grid_height_operation geoid(0x0212, interpolation, 0, "gtx", {1.0, 1.0, 1.0}, 0.0,
                                    grid_test::proj_data("egm96_15.gtx"));
        EXPECT_EQ(per_point_allocations(geoid, kind_geographic_radians, kind_geographic_radians), 0u)
            << interpolation;
    }
}

TEST(per_point_allocation, datum_and_projection_steps)
{
    REQUIRE_PROJ_DATA("ntf_r93.gsb");
    geodetic_datum from("NTF", clarke_1880_ign(), greenwich());
    geodetic_datum to("RGF93", grs_1980(), greenwich());
    test_owner owner;
    operation* from_op = from.build();
    operation* to_op = to.build();
    from_op->set_node(0);
    to_op->set_node(1);
    owner.own(from_op);
    owner.own(to_op);
    const auto t = make_ntv2_transformation(grid_test::proj_data("ntf_r93.gsb"));
    ASSERT_NE(t, nullptr);
    t->source_datum.index = 0;
    t->target_datum.index = 1;
    const auto step = t->create_operation();
    ASSERT_NE(step, nullptr);
    step->set_position_names(from.name, to.name, false);
    owner.own(step.get());
    // The step works on geocentric positions: feed it the datum operation's conversions.
    const std::vector<point3> all = points();
    std::vector<point3> geocentric;
    for (const point3& p : all) {
        geocentric.push_back(from_op->forward(position_item(from.name, 0, kind_geographic_radians, p)).point);
    }
    position_item in(from.name, 0, kind_geocentric_metres);
    position_item out(to.name, 1, kind_geocentric_metres);
    const auto pass = [&] {
        for (const point3& p : geocentric) {
            in.point = p;
            out.point = step->forward(in).point;
            step->inverse(out);
        }
    };
    pass();
    EXPECT_EQ(allocations_in(pass), 0u);

    REQUIRE_GRIDSHIFT_FIXTURES();
    projection p;
    p.set_map_projection(std::make_unique<transverse_mercator>(grs_1980(), geographic_origin{3.0 * deg, 0.0},
                                                               grid_origin{500000.0, 0.0}, 0.9996));
    shift_projected correction;
    correction.first_file = gridshift_test::fixture("shift_e.eednnd");
    correction.second_file = gridshift_test::fixture("shift_n.eednnd");
    p.set_grid_correction(&correction);
    const auto projected = p.create_operation();
    ASSERT_NE(projected, nullptr);
    // Points the correction grid covers (E 0..700000, N 0..1200000): a point outside it is
    // refused by an exception, which carries its reason in allocated text.
    const std::string name = grs_1980().name;
    position_item geographic_in(name, -1, kind_geographic_radians);
    position_item projected_out(name, -1, kind_projected_metres);
    const auto corrected = [&] {
        for (double lon = 1.0; lon <= 4.75; lon += 0.25) {
            for (double lat = 0.5; lat <= 10.0; lat += 0.5) {
                geographic_in.point = {lon * deg, lat * deg, 50.0};
                projected_out.point = projected->forward(geographic_in).point;
                projected->inverse(projected_out);
            }
        }
    };
    corrected();
    EXPECT_EQ(allocations_in(corrected), 0u);
}

namespace per_point_allocation_test {

// A TIN model loader that hands out one random network, whatever the file.
class random_tin_loader : public tin_loader {
public:
    void register_format() override { register_prototype("random_tin", *this); }
    std::unique_ptr<tin_loader> create() const override { return std::make_unique<random_tin_loader>(); }
    bool load(tin_model& model, std::vector<tin_area>& areas) override
    {
        std::mt19937_64 random(5);
        std::uniform_real_distribution<double> u(0.0, 10000.0);
        model = {};
        for (int i = 0; i < 3000; ++i) {
            model.vertices.push_back({u(random), u(random), u(random) / 1000.0});
        }
        areas.clear();
        return true;
    }
};

} // namespace per_point_allocation_test

// The TIN step: the triangle search over its bucket grid, inside, on vertices and outside.
TEST(per_point_allocation, tin_height_operation)
{
    random_tin_loader().register_format();
    tin_height_operation op(0x1014, "random_tin", {1.0, 1.0, 1.0}, 0.0, "any.sgfvom");
    ASSERT_TRUE(op.tin().has_triangles());
    std::vector<point3> all;
    for (double x = -500.0; x <= 10500.0; x += 97.0) {
        for (double y = -500.0; y <= 10500.0; y += 131.0) {
            all.push_back({x, y, 10.0});
        }
    }
    for (const tin_vertex& v : op.tin().network().vertices) {
        all.push_back({v.x, v.y, 0.0});
    }
    position_item in("", -1, 0x1014);
    position_item out("", -1, 0x1014);
    const auto pass = [&] {
        for (const point3& p : all) {
            in.point = p;
            out.point = op.forward(in).point;
            op.inverse(out);
        }
    };
    pass();
    EXPECT_EQ(allocations_in(pass), 0u);
}
