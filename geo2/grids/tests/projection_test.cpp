// The projection of a projected reference system: its step with and without a grid correction of
// the projected coordinates against cct (the correction is the affine east-north fixture pair),
// refusal outside the correction grid or without its files, copies that outlive their source, and the defaults.
#include "gridshift_fixtures.h"

#include "geo2/grids/projection.h"
#include "geo2/operations/geo_error.h"
#include "geo2/projections/projection_operation.h"
#include "geo2/projections/transverse_mercator.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace Vexlo::geo2;
using gridshift_test::deg;

namespace projection_test_in_grids {

const char* const utm31 = "+proj=utm +zone=31 +ellps=GRS80";

std::unique_ptr<map_projection> utm_zone_31()
{
    return std::make_unique<transverse_mercator>(grs_1980(), geographic_origin{3.0 * deg, 0.0},
                                                 grid_origin{500000.0, 0.0}, 0.9996);
}

// The fixture pair as a correction: offsets times -1 subtracted, that is x' = 100 + 1.0001 x,
// y' = -50 + 1.0002 y over E 0..700000 and N 0..1200000.
shift_projected affine_correction()
{
    shift_projected grid;
    grid.first_file = gridshift_test::fixture("shift_e.eednnd");
    grid.second_file = gridshift_test::fixture("shift_n.eednnd");
    grid.scale = {-1.0, -1.0, -1.0};
    return grid;
}

position_item geographic(const std::string& name, double lon, double lat)
{
    return position_item(name, kind_geographic_radians, point3{lon * deg, lat * deg, 12.0});
}

} // namespace projection_test_in_grids
using namespace projection_test_in_grids;

TEST(projection, step_with_and_without_grid_correction_agrees_with_cct)
{
    REQUIRE_CCT();
    REQUIRE_GRIDSHIFT_FIXTURES();
    const std::vector<std::array<double, 3>> points = {{2.0, 3.0, 12.0}, {4.5, 9.5, 12.0}, {3.0, 0.5, 12.0}};
    for (const bool corrected : {false, true}) {
        projection p;
        p.set_map_projection(utm_zone_31());
        const shift_projected correction = affine_correction();
        if (corrected) {
            p.set_grid_correction(&correction);
        }
        EXPECT_EQ(p.operation_kind(), operation_map_projection);
        const auto op = p.create_operation();
        ASSERT_NE(op, nullptr);
        const auto* step = dynamic_cast<projection_operation*>(op.get());
        ASSERT_NE(step, nullptr);
        EXPECT_EQ(step->grid_operation() != nullptr, corrected);
        const std::string name = grs_1980().name;
        EXPECT_EQ(op->input().name, name);
        EXPECT_EQ(op->output().name, name);
        if (corrected) {
            EXPECT_EQ(step->grid_operation()->input().name, name);
        }

        const std::string pipeline = corrected ? std::string("+proj=pipeline +step ") + utm31 +
                                                     " +step +proj=affine +xoff=100 +s11=1.0001 +yoff=-50 +s22=1.0002"
                                               : std::string(utm31);
        const auto want = gridshift_test::cct(pipeline, points, false);
        ASSERT_EQ(want.size(), points.size());
        for (size_t i = 0; i < points.size(); ++i) {
            const position_item& out = op->forward(geographic(name, points[i][0], points[i][1]));
            EXPECT_EQ(out.kind, kind_projected_metres);
            EXPECT_TRUE(out.is_valid()) << corrected << " " << i;
            EXPECT_NEAR(out.point.x, want[i][0], 1e-4) << corrected << " " << i;
            EXPECT_NEAR(out.point.y, want[i][1], 1e-4) << corrected << " " << i;
            EXPECT_EQ(out.point.z, 12.0);
            // Back from cct's projected point to the geographic one.
            const position_item& back =
                op->inverse(position_item(name, kind_projected_metres, point3{want[i][0], want[i][1], 12.0}));
            EXPECT_TRUE(back.is_valid()) << corrected << " " << i;
            EXPECT_NEAR(back.point.x / deg, points[i][0], 1e-9) << corrected << " " << i;
            EXPECT_NEAR(back.point.y / deg, points[i][1], 1e-9) << corrected << " " << i;
        }
    }
}

// A projected point that the correction grid does not cover is marked as failed both ways.
TEST(projection, point_outside_the_correction_grid_is_refused_with_the_reason)
{
    REQUIRE_GRIDSHIFT_FIXTURES();
    projection p;
    p.set_map_projection(utm_zone_31());
    const shift_projected correction = affine_correction();
    p.set_grid_correction(&correction);
    const auto op = p.create_operation();
    ASSERT_NE(op, nullptr);
    const std::string name = grs_1980().name;
    const auto reason = [](const std::function<void()>& convert) {
        try {
            convert();
        } catch (const undefined_result& e) {
            return std::string(e.what());
        }
        return std::string("converted");
    };
    // At 66 N the northing (about 7.3e6 m) lies far beyond the grid's 1200000 m; each way the
    // point is refused, also when asked again, and a point inside is converted after it.
    for (int round = 0; round < 2; ++round) {
        EXPECT_NE(reason([&] { op->forward(geographic(name, 3.0, 66.0)); }).find("outside the correction grid"),
                  std::string::npos);
        EXPECT_NE(reason([&] {
                      op->inverse(position_item(name, kind_projected_metres, point3{500000.0, 7.3e6, 0.0}));
                  }).find("outside the correction grid"),
                  std::string::npos);
    }
    EXPECT_TRUE(op->forward(geographic(name, 3.0, 5.0)).is_valid());
    EXPECT_TRUE(op->inverse(position_item(name, kind_projected_metres, point3{500000.0, 500000.0, 0.0})).is_valid());

    // A correction whose files are missing refuses every point, naming the file.
    shift_projected missing = affine_correction();
    missing.first_file += ".absent";
    p.set_grid_correction(&missing);
    const auto refusing = p.create_operation();
    ASSERT_NE(refusing, nullptr);
    EXPECT_NE(reason([&] { refusing->forward(geographic(name, 3.0, 5.0)); }).find(".absent"), std::string::npos);
    EXPECT_NE(reason([&] {
                  refusing->inverse(position_item(name, kind_projected_metres, point3{500000.0, 500000.0, 0.0}));
              }).find(".absent"),
              std::string::npos);
}

TEST(projection, copies_swaps_and_defaults)
{
    projection empty;
    EXPECT_EQ(empty.authority.code, -1);
    EXPECT_EQ(empty.operation_kind(), 0);
    EXPECT_EQ(empty.create_operation(), nullptr);
    empty.set_default_unit();
    empty.set_default_area();
    EXPECT_EQ(empty.unit.name, "meter");
    EXPECT_EQ(empty.area.name, "World");

    // An assigned copy owns its own projection and correction: it outlives its source.
    shift_projected correction;
    correction.first_file = "a.eednnd";
    projection copy;
    {
        auto source = std::make_unique<projection>();
        source->name = "UTM zone 31N";
        source->set_map_projection(utm_zone_31());
        source->set_grid_correction(&correction);
        copy = *source;
        EXPECT_NE(copy.get_map_projection(), source->get_map_projection());
        EXPECT_NE(copy.grid_correction(), source->grid_correction());
    }
    EXPECT_EQ(copy.name, "UTM zone 31N");
    ASSERT_NE(copy.get_map_projection(), nullptr);
    EXPECT_NEAR(copy.get_map_projection()->apply({3.0 * deg, 0.0, 0.0}).x, 500000.0, 1e-6);
    ASSERT_NE(copy.grid_correction(), nullptr);
    EXPECT_EQ(copy.grid_correction()->first_file, "a.eednnd");
    const projection& self = copy;
    copy = self;
    EXPECT_NE(copy.get_map_projection(), nullptr);

    projection other;
    other.name = "other";
    copy.swap(other);
    EXPECT_EQ(copy.name, "other");
    EXPECT_EQ(copy.get_map_projection(), nullptr);
    EXPECT_NE(other.get_map_projection(), nullptr);
    EXPECT_EQ(other.name, "UTM zone 31N");

    other.clear();
    EXPECT_EQ(other.get_map_projection(), nullptr);
    EXPECT_EQ(other.grid_correction(), nullptr);
    EXPECT_EQ(other.operation_kind(), 0);
}
