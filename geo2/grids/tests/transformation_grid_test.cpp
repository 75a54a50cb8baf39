// Grid datum transformations: the factories' variants, files and methods, the parts a copy and the
// setters keep, and whole datum steps through real grids against PROJ's cct: NTv2 (ntf_r93.gsb,
// hgridshift) both ways, and a grid in projected coordinates framed by two projections.
#include "gridshift_fixtures.h"

#include "../../operations/tests/test_owner.h"

#include "geo2/grids/grid_shift_operation.h"
#include "geo2/grids/transformation_grid.h"
#include "geo2/operations/geodetic_datum.h"
#include "geo2/operations/transformation_grid_operation.h"
#include "geo2/projections/projection_operation.h"
#include "geo2/projections/transverse_mercator.h"

#include <gtest/gtest.h>

using namespace Vexlo::geo2;
using gridshift_test::deg;

namespace transformation_grid_test {

// The British national grid's projection on a given ellipsoid.
transverse_mercator national_grid(const datum_ellipsoid& e)
{
    return transverse_mercator(e, {-2.0 * deg, 49.0 * deg}, {400000.0, -100000.0}, 0.9996012717);
}

const char* const national_grid_proj = "+proj=tmerc +lat_0=49 +lon_0=-2 +k=0.9996012717 +x_0=400000 +y_0=-100000";

const shift_grid& model_of(const transformation_grid& t)
{
    const shift_grid* model = t.grid_model();
    if (model == nullptr) {
        throw std::runtime_error("no grid model");
    }
    return *model;
}

// Two datums with their datum operations in an owner, and the operation a grid transformation
// between them makes, attached as a coordinate chain attaches it.
struct datum_step {
    geodetic_datum from;
    geodetic_datum to;
    test_owner owner;
    operation* from_op = nullptr; // owned by the datums
    operation* to_op = nullptr;
    std::unique_ptr<operation> step;

    datum_step(geodetic_datum source, geodetic_datum target, transformation_grid& t)
        : from(std::move(source)), to(std::move(target))
    {
        from_op = from.build();
        to_op = to.build();
        from_op->set_node(0);
        to_op->set_node(1);
        owner.own(from_op);
        owner.own(to_op);
        t.source_datum.index = 0;
        t.target_datum.index = 1;
        step = t.create_operation();
        if (step) {
            step->set_position_names(from.name, to.name, false);
            owner.own(step.get());
        }
    }

    // Geographic degrees on the source datum through the step (or another operation attached in
    // its place); geographic degrees on the target datum, with the step's failure marks.
    position_item forward(double lon, double lat, double h) { return forward_through(*step, lon, lat, h); }
    position_item forward_through(operation& op, double lon, double lat, double h)
    {
        const position_item geocentric = from_op->forward(
            position_item(from.name, 0, kind_geographic_radians, point3{lon * deg, lat * deg, h}));
        const position_item shifted = op.forward(geocentric);
        position_item out = to_op->inverse(position_item(to.name, 1, kind_geocentric_metres, shifted.point));
        out.point.x /= deg;
        out.point.y /= deg;
        out.valid_mask |= shifted.valid_mask & 0x0F00;
        return out;
    }
    position_item inverse(double lon, double lat, double h)
    {
        const position_item geocentric =
            to_op->forward(position_item(to.name, 1, kind_geographic_radians, point3{lon * deg, lat * deg, h}));
        const position_item shifted = step->inverse(geocentric);
        position_item out = from_op->inverse(position_item(from.name, 0, kind_geocentric_metres, shifted.point));
        out.point.x /= deg;
        out.point.y /= deg;
        out.valid_mask |= shifted.valid_mask & 0x0F00;
        return out;
    }
};

} // namespace transformation_grid_test
using namespace transformation_grid_test;

TEST(transformation_grid, factories_variants_and_methods)
{
    struct row {
        std::unique_ptr<transformation_grid> made;
        int32_t variant;
        int32_t epsg;
        const char* method;
        const char* first_file;
        const char* second_file;
    };
    const transverse_mercator bng = national_grid(airy_1830());
    row rows[] = {
        {make_nadcon_transformation("conus"), 1, 9613, "NADCON", "conus.los", "conus.las"},
        {make_nadcon_transformation("HpGn_FL"), 2, 9613, "NADCON", "HpGn_FL.los", "HpGn_FL.las"},
        {make_ntv2_transformation("ntf_r93"), 3, 9615, "NTv2", "ntf_r93.gsb", ""},
        {make_ntv2_transformation("NTF_R93.GSB"), 3, 9615, "NTv2", "NTF_R93.GSB", ""},
        {make_ostn02_transformation(&bng), 7952, 9633, "OSTN", "OSTN02E.BIN", "OSTN02N.BIN"},
        {make_ostn15_transformation(&bng), 7953, 9633, "OSTN", "OSTN15E.BIN", "OSTN15N.BIN"},
        {make_rdnaptrans_transformation("", nullptr, nullptr, nullptr), 9282, 9615, "NTv2", "rdtrans2018.gsb", ""},
    };
    for (const row& r : rows) {
        ASSERT_NE(r.made, nullptr) << r.first_file;
        const transformation_grid& t = *r.made;
        EXPECT_EQ(t.variant(), r.variant) << r.first_file;
        EXPECT_EQ(t.type(), 2) << r.first_file;
        EXPECT_EQ(t.epsg_method(), r.epsg) << r.first_file;
        EXPECT_EQ(t.default_method_name(), r.method) << r.first_file;
        EXPECT_EQ(model_of(t).first_file, r.first_file);
        EXPECT_EQ(model_of(t).second_file, r.second_file) << r.first_file;
        // The kind follows the model: geographic degrees, or projected metres for OSTN.
        EXPECT_EQ(t.kind(), model_of(t).form_flags) << r.first_file;
        EXPECT_EQ(t.operation_kind(), operation_transformation_grid) << r.first_file;
        EXPECT_FALSE(t.is_identity()) << r.first_file;
        EXPECT_EQ(t.make_transform(), nullptr) << r.first_file;
        EXPECT_EQ(t.helmert(), nullptr) << r.first_file;
        // A set-up lists the files through the transformation's grid-file interface.
        const auto* files = dynamic_cast<const grid_file_source*>(static_cast<const transformation*>(&t));
        ASSERT_NE(files, nullptr);
        EXPECT_EQ(files->grid_files(), (std::array<std::string, 3>{r.first_file, r.second_file, ""}));
    }
    EXPECT_EQ(transformation_grid(3).grid_files(), (std::array<std::string, 3>{}));
    // NADCON's arc-second values, OSTN's turned signs and empty-cell marker.
    EXPECT_EQ(model_of(*rows[0].made).scale, (std::array{1.0 / 3600.0, -1.0 / 3600.0, 1.0}));
    EXPECT_EQ(model_of(*rows[5].made).scale, (std::array{-1.0, -1.0, -1.0}));
    EXPECT_EQ(model_of(*rows[5].made).mask_value, -999.0);
    EXPECT_EQ(model_of(*rows[5].made).format_id, 10);
    EXPECT_EQ(model_of(*rows[2].made).format_id, 6);
    EXPECT_EQ(model_of(*rows[0].made).format_id, 8);

    // OSTN projects the source on GRS 1980 and the target on Airy 1830, each re-prepared.
    const transformation_grid& ostn = *rows[5].made;
    ASSERT_NE(ostn.source_projection(), nullptr);
    ASSERT_NE(ostn.target_projection(), nullptr);
    EXPECT_EQ(ostn.source_projection()->ellipsoid().semi_major_axis, grs_1980().semi_major_axis);
    EXPECT_EQ(ostn.target_projection()->ellipsoid().semi_major_axis, airy_1830().semi_major_axis);
    const point3 p{-1.5 * deg, 52.0 * deg, 0.0};
    EXPECT_GT(std::fabs(ostn.source_projection()->apply(p).y - ostn.target_projection()->apply(p).y), 1.0);

    // Nothing to make from: no name, no projection.
    EXPECT_EQ(make_nadcon_transformation(""), nullptr);
    EXPECT_EQ(make_ntv2_transformation(""), nullptr);
    EXPECT_EQ(make_ostn02_transformation(nullptr), nullptr);
    EXPECT_EQ(make_ostn15_transformation(nullptr), nullptr);

    const transformation_grid odd(7);
    EXPECT_EQ(odd.epsg_method(), -1);
    EXPECT_EQ(odd.default_method_name(), "unknown transformation");
}

TEST(transformation_grid, parts_setters_and_copies)
{
    // Without a model: an identity that makes no operation.
    transformation_grid empty(3);
    EXPECT_EQ(empty.kind(), 0);
    EXPECT_TRUE(empty.is_identity());
    EXPECT_EQ(empty.operation_kind(), 0);
    EXPECT_EQ(empty.create_operation(), nullptr);
    const auto identity_transform = empty.make_transform();
    ASSERT_NE(identity_transform, nullptr);
    EXPECT_EQ(identity_transform->type(), typeid(identity));

    // A Helmert part that changes nothing is not kept; one that does is copied.
    const transformation_matrix zero({0.0, 0.0, 0.0}, unit_meter());
    const transformation_matrix shift3({-168.0, -60.0, 320.0}, unit_meter());
    shift_ntv2 model;
    model.first_file = "a.gsb";
    transformation_grid t(3, &model, &zero);
    EXPECT_EQ(t.helmert(), nullptr);
    t.set_helmert(&shift3);
    ASSERT_NE(t.helmert(), nullptr);
    EXPECT_NE(t.helmert(), &shift3);
    t.set_helmert(std::make_unique<transformation_matrix>(zero));
    EXPECT_EQ(t.helmert(), nullptr);
    t.set_helmert(&shift3);

    // Projections: copies of map projections only.
    const transverse_mercator bng = national_grid(airy_1830());
    t.set_source_projection(&bng);
    t.set_target_projection(bng.inverse().get());
    EXPECT_NE(t.source_projection(), nullptr);
    EXPECT_NE(t.target_projection(), nullptr);
    const identity plain;
    t.set_target_projection(&plain);
    EXPECT_EQ(t.target_projection(), nullptr);
    t.set_target_projection(&bng);

    // A copy owns copies of all four parts.
    const transformation_grid copy(t);
    ASSERT_NE(copy.grid_model(), nullptr);
    EXPECT_NE(copy.grid_model(), t.grid_model());
    EXPECT_EQ(copy.grid_model()->first_file, "a.gsb");
    ASSERT_NE(copy.helmert(), nullptr);
    EXPECT_NE(copy.helmert(), t.helmert());
    ASSERT_NE(copy.source_projection(), nullptr);
    EXPECT_NE(copy.source_projection(), t.source_projection());
    EXPECT_EQ(copy.source_projection()->apply({-1.0 * deg, 51.0 * deg, 0.0}),
              bng.apply({-1.0 * deg, 51.0 * deg, 0.0}));
    const auto cloned = t.clone();
    EXPECT_NE(dynamic_cast<transformation_grid*>(cloned.get()), nullptr);

    // Setting the stored model again keeps it; a projected model moves the kind, none removes it.
    t.set_grid_model(t.grid_model());
    EXPECT_EQ(t.grid_model()->first_file, "a.gsb");
    t.set_grid_model(std::make_unique<shift_projected>());
    EXPECT_EQ(t.kind(), 0x1014);
    t.set_grid_model(static_cast<const shift_grid*>(nullptr));
    EXPECT_EQ(t.grid_model(), nullptr);
    EXPECT_TRUE(t.is_identity());

    // A projected grid needs both projections before it makes an operation.
    transformation_grid bare(7953, nullptr, std::make_unique<shift_ostn15>(), nullptr, nullptr);
    EXPECT_EQ(bare.kind(), 0x1014);
    EXPECT_EQ(bare.create_operation(), nullptr);
    bare.set_source_projection(&bng);
    EXPECT_EQ(bare.create_operation(), nullptr);
}

TEST(transformation_grid, rdnaptrans_takes_the_reference_height_helmert)
{
    const geodetic_datum bessel("Amersfoort", bessel_1841(), greenwich());
    const geodetic_datum etrs("ETRS89", grs_1980(), greenwich());
    const transformation_matrix helmert({565.7381, 50.4018, 465.2904}, {0.395023, -0.330776, 1.876073}, 4.07244,
                                        unit_meter(), unit_arcsecond(), unit_part_per_million(), 1, 0);
    const auto made = make_rdnaptrans_transformation("rdcorr2018", &helmert, &bessel, &etrs);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->variant(), 9282);
    EXPECT_EQ(model_of(*made).first_file, "rdcorr2018.gsb");
    const auto expected = make_reference_height_variant(&helmert, &bessel, &etrs);
    ASSERT_NE(expected, nullptr);
    ASSERT_NE(made->helmert(), nullptr);
    EXPECT_EQ(made->helmert()->variant(), expected->variant());
    EXPECT_EQ(made->helmert()->make_transform()->apply({3.9e6, 3.0e5, 5.0e6}),
              expected->make_transform()->apply({3.9e6, 3.0e5, 5.0e6}));

    // A Helmert transformation that changes nothing leaves the part empty.
    const transformation_matrix zero({0.0, 0.0, 0.0}, unit_meter());
    EXPECT_EQ(make_rdnaptrans_transformation("", &zero, &bessel, &etrs)->helmert(), nullptr);
}

// NTF -> RGF93 through the NTv2 grid of France: the step of the transformation agrees with
// hgridshift both ways to 1 mm, keeps the height, and marks a point outside the grid as failed.
TEST(transformation_grid, ntv2_step_agrees_with_hgridshift)
{
    REQUIRE_CCT();
    REQUIRE_PROJ_DATA("ntf_r93.gsb");
    const auto t = make_ntv2_transformation(grid_test::proj_data("ntf_r93.gsb"));
    ASSERT_NE(t, nullptr);
    datum_step s(geodetic_datum("NTF", clarke_1880_ign(), greenwich()), geodetic_datum("RGF93", grs_1980(), greenwich()),
                 *t);
    ASSERT_NE(s.step, nullptr);
    const auto* grid_op = dynamic_cast<const transformation_grid_operation*>(s.step.get());
    ASSERT_NE(grid_op, nullptr);
    EXPECT_NE(dynamic_cast<const grid_position_operation*>(grid_op->middle()), nullptr);
    EXPECT_EQ(grid_op->first(), nullptr);

    const std::vector<std::array<double, 3>> points = {
        {2.35, 48.85, 80.0}, {-4.5, 48.4, 10.0}, {7.75, 48.58, 150.0}, {5.37, 43.3, 0.0}, {-1.0, 46.0, 1000.0}};
    for (const bool inverse : {false, true}) {
        const auto want = gridshift_test::cct("+proj=hgridshift +grids=" + grid_test::proj_data("ntf_r93.gsb"), points,
                                              inverse);
        ASSERT_EQ(want.size(), points.size());
        for (size_t i = 0; i < points.size(); ++i) {
            const auto& p = points[i];
            const position_item got = inverse ? s.inverse(p[0], p[1], p[2]) : s.forward(p[0], p[1], p[2]);
            EXPECT_EQ(got.valid_mask & 0x0F00, 0) << p[0] << " " << inverse;
            EXPECT_LT(gridshift_test::metres_apart(got.point.x, got.point.y, want[i][0], want[i][1]), 0.001)
                << p[0] << " " << inverse;
            EXPECT_NEAR(got.point.z, p[2], 1e-4) << p[0] << " " << inverse;
        }
    }
    // West of the grid (it ends at 5.5 W) nothing shifts it: marked, never a value.
    EXPECT_NE(s.forward(-8.0, 47.0, 0.0).valid_mask & 0x0100, 0);
}

// A grid in projected coordinates: geographic on GRS 1980, projected, shifted by the east-north
// grid pair of the fixtures (an affine map), and projected back on Airy 1830; against cct running
// the same chain, both ways. A copy of the step shares the grid and gives the same answers.
TEST(transformation_grid, projected_grid_step_agrees_with_cct)
{
    REQUIRE_CCT();
    REQUIRE_GRIDSHIFT_FIXTURES();
    // OSTN's definition (offsets times -1 subtracted, that is added) over the fixture files.
    auto model = std::make_unique<shift_ostn15>();
    model->first_file = gridshift_test::fixture("shift_e.eednnd");
    model->second_file = gridshift_test::fixture("shift_n.eednnd");
    transformation_grid t(7953, std::make_unique<transverse_mercator>(national_grid(grs_1980())), std::move(model),
                          std::make_unique<transverse_mercator>(national_grid(airy_1830())), nullptr);
    datum_step s(geodetic_datum("ETRS89", grs_1980(), greenwich()), geodetic_datum("OSGB36", airy_1830(), greenwich()),
                 t);
    ASSERT_NE(s.step, nullptr);
    const auto* grid_op = dynamic_cast<const transformation_grid_operation*>(s.step.get());
    ASSERT_NE(grid_op, nullptr);
    EXPECT_NE(dynamic_cast<const projection_operation*>(grid_op->first()), nullptr);
    EXPECT_NE(dynamic_cast<const projection_operation*>(grid_op->last()), nullptr);

    const std::string pipeline = std::string("+proj=pipeline +step ") + national_grid_proj +
                                 " +ellps=GRS80 +step +proj=affine +xoff=100 +s11=1.0001 +yoff=-50 +s22=1.0002 "
                                 "+step +inv " +
                                 national_grid_proj + " +ellps=airy";
    const std::vector<std::array<double, 3>> points = {
        {-2.0, 52.0, 0.0}, {-0.12, 51.5, 45.0}, {-3.2, 55.95, 100.0}, {-5.5, 50.1, 10.0}, {1.3, 52.6, 5.0}};
    for (const bool inverse : {false, true}) {
        const auto want = gridshift_test::cct(pipeline, points, inverse);
        ASSERT_EQ(want.size(), points.size());
        for (size_t i = 0; i < points.size(); ++i) {
            const auto& p = points[i];
            const position_item got = inverse ? s.inverse(p[0], p[1], p[2]) : s.forward(p[0], p[1], p[2]);
            EXPECT_EQ(got.valid_mask & 0x0F00, 0) << p[0] << " " << inverse;
            EXPECT_LT(gridshift_test::metres_apart(got.point.x, got.point.y, want[i][0], want[i][1]), 0.001)
                << p[0] << " " << inverse;
            EXPECT_NEAR(got.point.z, p[2], 1e-4) << p[0] << " " << inverse;
        }
    }
    // A copy of the step holds its own parts over the same loaded grid, and answers alike.
    const auto copy = s.step->clone();
    s.owner.own(copy.get());
    const position_item by_copy = s.forward_through(*copy, -1.0, 53.0, 0.0);
    const position_item by_step = s.forward(-1.0, 53.0, 0.0);
    EXPECT_EQ(by_copy.point, by_step.point);
    const auto* copied = dynamic_cast<const transformation_grid_operation*>(copy.get());
    ASSERT_NE(copied, nullptr);
    const auto* original_grid = dynamic_cast<const grid_position_operation*>(grid_op->middle());
    const auto* copied_grid = dynamic_cast<const grid_position_operation*>(copied->middle());
    ASSERT_NE(original_grid, nullptr);
    ASSERT_NE(copied_grid, nullptr);
    EXPECT_NE(copied_grid, original_grid);
    ASSERT_NE(original_grid->position_shift_at(0), nullptr);
    EXPECT_TRUE(copied_grid->position_shift_at(0)->interpolator().shares_values_with(
        original_grid->position_shift_at(0)->interpolator()));

    // West of Ireland the grid (from easting 0) has no value: the step reports failure both ways,
    // though the projection back runs after the grid.
    EXPECT_NE(s.forward(-12.0, 53.0, 0.0).valid_mask & 0x0100, 0);
    EXPECT_NE(s.inverse(-12.0, 53.0, 0.0).valid_mask & 0x0100, 0);
}
