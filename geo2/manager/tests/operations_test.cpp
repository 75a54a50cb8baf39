// Building the manager's operations and converting through them: forms and units, the forms a
// node can serve, the source cache, rebuilding, and the conversions inside one datum.
#include "geo2/manager/coordinate_manager.h"
#include "geo2/operations/transformation_matrix.h"
#include "geo2/projections/tangent_plane.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Vexlo::geo2;

namespace operations_test {

constexpr double deg = 0.017453292519943295;

coordinate_manager utm_setup()
{
    coordinate_manager m;
    m.add_datum(geodetic_datum("ETRS89", grs_1980(), greenwich()));
    m.add_datum(geodetic_datum("WGS 84", default_datum_ellipsoid(), greenwich()));
    m.select_datum(0);
    m.add_transformation("ETRS89", "WGS 84", std::make_unique<transformation_matrix>(point3{1.0, 2.0, 3.0}, unit_meter()));
    m.set_utm_zone(31, true);
    return m;
}

} // namespace operations_test

using namespace operations_test;

TEST(ManagerForms, UnitConversionsByForm)
{
    coordinate_manager m;
    m.set_linear_unit(unit_us_survey_foot());
    m.set_angular_unit(unit_grad());
    struct row {
        uint16_t form;
        point3 given;
        point3 internal;
        uint16_t internal_form;
    };
    const double ft = 0.304800609601219;
    const double gr = 0.015707963267948967;
    const row table[] = {
        {0x0202, {3.0, 45.0, 10.0}, {3.0 * deg, 45.0 * deg, 10.0}, 0x0102},
        {0x0102, {0.1, 0.2, 10.0}, {0.1, 0.2, 10.0}, 0x0102},
        {0x0402, {100.0, 50.0, 10.0}, {100.0 * gr, 50.0 * gr, 10.0}, 0x0102},
        {0x0802, {100.0, 50.0, 10.0}, {100.0 * gr, 50.0 * gr, 10.0}, 0x0102},       // the manager's own
        {0x2212, {3.0, 45.0, 10.0}, {3.0 * deg, 45.0 * deg, 10.0 * 0.3048}, 0x0112}, // degrees, height in feet
        {0x8212, {3.0, 45.0, 10.0}, {3.0 * deg, 45.0 * deg, 10.0 * ft}, 0x0112},
        {0x1004, {500.0, 600.0, 7.0}, {500.0, 600.0, 7.0}, 0x1004},
        {0x2004, {500.0, 600.0, 7.0}, {500.0 * 0.3048, 600.0 * 0.3048, 7.0 * 0.3048}, 0x1004},
        {0x8004, {500.0, 600.0, 7.0}, {500.0 * ft, 600.0 * ft, 7.0 * ft}, 0x1004}, // all three
        {0x0011, {1.0, 2.0, 3.0}, {1.0, 2.0, 3.0}, 0x0011},                         // no unit: unchanged
    };
    for (const row& r : table) {
        point3 p = r.given;
        EXPECT_EQ(m.to_internal_units(r.form, p), r.internal_form) << std::hex << r.form;
        EXPECT_NEAR(p.x, r.internal.x, 1e-12 * std::fabs(r.internal.x) + 1e-15) << std::hex << r.form;
        EXPECT_NEAR(p.y, r.internal.y, 1e-12 * std::fabs(r.internal.y) + 1e-15) << std::hex << r.form;
        EXPECT_NEAR(p.z, r.internal.z, 1e-12 * std::fabs(r.internal.z)) << std::hex << r.form;
        EXPECT_EQ(coordinate_manager::internal_form(r.form), r.internal_form) << std::hex << r.form;
        m.from_internal_units(r.form, p);
        EXPECT_NEAR(p.x, r.given.x, 1e-9) << std::hex << r.form;
        EXPECT_NEAR(p.y, r.given.y, 1e-9) << std::hex << r.form;
        EXPECT_NEAR(p.z, r.given.z, 1e-9) << std::hex << r.form;
    }
    EXPECT_EQ(m.degree_factor(0x0100), 57.29577951308232);
    EXPECT_EQ(m.degree_factor(0x0400), 0.9);
    EXPECT_NEAR(m.degree_factor(0x0800), 0.9, 1e-15);
}

TEST(ManagerForms, NodesServeOnlyTheFormsTheyHave)
{
    coordinate_manager m = utm_setup();
    m.add_datum(geodetic_datum("Third", bessel_1841(), greenwich()));
    m.ensure_vertical_datum("empty", "WGS 84");
    m.add_height_offset("ETRS89", 2.0);
    struct row {
        int32_t node;
        uint16_t form;
        uint16_t effective;
    };
    const row table[] = {
        {0, 0x0202, 0x0212},  // ellipsoidal heights are added
        {0, 0x1024, 0x1024},  // vertical heights where the vertical datum has models
        {1, 0x1024, 0x1014},  // a vertical datum without models serves ellipsoidal heights
        {2, 0x0222, 0x0212},  // no vertical datum at all
        {0, 0x1008, 0x1014},  // no local grid: engineering falls back to projected
        {1, 0x1008, 0x1014},
    };
    for (const row& r : table) {
        EXPECT_EQ(m.effective_form(r.node, r.form), r.effective) << r.node << " " << std::hex << r.form;
    }
}

TEST(ManagerConversions, DegreesAreKeptInternallyAsRadiansAndComeBackAsDegrees)
{
    coordinate_manager m = utm_setup();
    m.build_operations();
    m.set_source({3.0, 52.0, 40.0}, 0, 0x0202);
    EXPECT_EQ(m.source_position().kind, 0x0112);
    EXPECT_NEAR(m.source_position().point.y, 52.0 * deg, 1e-15);
    uint16_t valid = 0;
    const point3 back = m.target(0, 0x0202, &valid);
    EXPECT_EQ(valid & 0xFF00, 0);
    EXPECT_NEAR(back.x, 3.0, 1e-12);
    EXPECT_NEAR(back.y, 52.0, 1e-12);
    // Projected on the central meridian: easting 500000 exactly.
    const point3 utm = m.target(0, 0x1004, &valid);
    EXPECT_NEAR(utm.x, 500000.0, 1e-6);
    EXPECT_GT(utm.y, 5700000.0);
    // The same conversion in feet is the metre result divided by the foot.
    const point3 feet = m.target(0, 0x2004, &valid);
    EXPECT_NEAR(feet.x, utm.x / 0.3048, 1e-6);
}

TEST(ManagerConversions, ProjectingWithinOneDatumTouchesNoChain)
{
    coordinate_manager m = utm_setup();
    m.build_operations();
    m.set_source({3.5, 51.0, 0.0}, 0, 0x0202);
    m.target(0, 0x1004);
    // The datum operation of the source datum holds only what set_source gave it: no geocentric
    // result was computed.
    const operation* datum_op = m.datum_operations()[0];
    EXPECT_TRUE(datum_op->input().is_valid());
    EXPECT_FALSE(datum_op->output().is_valid());
    EXPECT_FALSE(m.datum_operations()[1]->has_any_result());
}

TEST(ManagerConversions, SettingTheSameSourceAgainKeepsTheComputedPositions)
{
    coordinate_manager m = utm_setup();
    m.build_operations();
    m.set_source({3.5, 51.0, 0.0}, 0, 0x0202);
    m.target(1, 0x0202);
    ASSERT_TRUE(m.datum_operations()[1]->has_any_result());
    m.set_source({3.5, 51.0, 0.0}, 0, 0x0202);
    EXPECT_TRUE(m.datum_operations()[1]->has_any_result()) << "nothing was cleared";
    m.set_source({3.5, 51.1, 0.0}, 0, 0x0202);
    EXPECT_FALSE(m.datum_operations()[1]->has_any_result()) << "a new point clears the operations";
}

TEST(ManagerBuild, RebuildAndEnsureAfterAddingADatum)
{
    coordinate_manager m = utm_setup();
    m.build_operations();
    ASSERT_EQ(m.datum_operations().size(), 2u);
    ASSERT_EQ(m.transformation_operations().size(), 1u);
    m.add_datum(geodetic_datum("Third", bessel_1841(), greenwich()));
    EXPECT_TRUE(m.datum_operations().empty());
    EXPECT_EQ(m.find_chain(0, 1), nullptr) << "no chain points to operations of the half-built set-up";
    m.ensure_operations();
    EXPECT_TRUE(m.datum_operations().empty()) << "definition operations still exist: ensure does nothing";
    m.rebuild_operations();
    EXPECT_EQ(m.datum_operations().size(), 3u);

    coordinate_manager fresh = utm_setup();
    fresh.rebuild_operations();
    EXPECT_FALSE(fresh.has_operations()) << "rebuild builds only what was built";
    fresh.ensure_operations();
    EXPECT_TRUE(fresh.has_operations());
    EXPECT_TRUE(fresh.is_prepared());
    // Building chose the metre of the projection as the set-up's linear unit.
    EXPECT_EQ(fresh.linear_unit().factor, 1.0);
    EXPECT_EQ(fresh.linear_unit().name, "meter");

    coordinate_manager empty;
    empty.build_operations();
    EXPECT_FALSE(empty.is_prepared());
    EXPECT_FALSE(empty.has_operations());
}

TEST(ManagerBuild, DefinitionsNamingMissingDatums)
{
    coordinate_manager m = utm_setup();
    transformation_definition d;
    d.set_transformation(std::make_unique<transformation_matrix>(point3{5.0, 0.0, 0.0}, unit_meter()));
    d.set_datums("Atlantis", "WGS 84", true);
    m.add_transformation_definition(d);
    m.build_operations();
    EXPECT_FALSE(m.is_prepared()) << "preparation links by exact names";
    // The build links the unknown name to the current datum.
    EXPECT_EQ(m.transformation_definition(1)->source.index, 0);
    EXPECT_NE(m.transformation_definition(1)->built_operation(), nullptr);
}

TEST(ManagerBuild, OperationFormsFollowTheMaskedBits)
{
    struct probe : operation {
        probe() : operation(0x1114, 0x1114, "", "", 0) {}
        void release() override {}
        std::unique_ptr<operation> clone() const override { return std::make_unique<probe>(*this); }
        const position_item& forward(const position_item&) override { return output_; }
        const position_item& inverse(const position_item&) override { return input_; }
    } op;
    op.set_output_form(0x0020, 0x00F0);
    EXPECT_EQ(op.output().kind, 0x1124);
    EXPECT_EQ(op.output().tolerance, 0.0001);
    op.set_input_form(0x0200, 0xFF00);
    EXPECT_EQ(op.input().kind, 0x0214);
    EXPECT_EQ(op.input().tolerance, 8.993206178094346e-10);
}

TEST(ManagerConversions, OwnerPoliciesDecideForOperationsWhenSet)
{
    coordinate_manager m = utm_setup();
    m.build_operations();
    operation* datum_op = m.find_operation(operation_geodetic_datum, 0);
    ASSERT_NE(datum_op, nullptr);
    const position_item elsewhere("", 1, kind_geographic_radians, {0.1, 0.2, 0.0});
    // Owner policies start in mode 0: the operation's own policy (mode 1) passes the point.
    EXPECT_EQ(datum_op->forward(elsewhere).point.x, 0.1);
    m.set_input_policy(2);
    EXPECT_TRUE(std::isnan(datum_op->forward(elsewhere).point.x));
    m.set_input_policy(3);
    EXPECT_THROW(datum_op->forward(elsewhere), geo_error);
    m.set_input_policy(0);
    EXPECT_EQ(datum_op->forward(elsewhere).point.x, 0.1);
}

TEST(ManagerConversions, APointTheProjectionCannotMapGivesNoResultOrThrowsInMode3)
{
    coordinate_manager m = utm_setup();
    m.build_operations();
    // A projected point that no Transverse Mercator inverse can map: no result under the
    // default outside policy, asked twice (the failure is not cached as an answer).
    m.set_source({std::nan(""), 0.0, 0.0}, 0, 0x1004);
    for (int i = 0; i < 2; ++i) {
        uint16_t valid = 1;
        EXPECT_NO_THROW(m.target(1, 0x0202, &valid));
        EXPECT_EQ(valid, 0);
    }
    m.set_outside_policy(3);
    EXPECT_THROW(m.target(1, 0x0202), geo_error);
    EXPECT_THROW(m.target(1, 0x0202), geo_error);
}

TEST(ManagerConversions, AnOperationThatCannotRunGivesNoResultWithItsReasonOrThrowsInMode3)
{
    // A tangent plane of scale 0 maps every point to its origin and has no inverse: going back
    // throws from the transform. The caller gets no result and the reason, not the exception,
    // unless a policy asks for exceptions.
    coordinate_manager m;
    m.add_datum(geodetic_datum("WGS 84", default_datum_ellipsoid(), greenwich()));
    m.select_datum(0);
    m.set_map_projection(std::make_unique<tangent_plane>(default_datum_ellipsoid(), geographic_origin{4 * deg, 52 * deg},
                                                         grid_origin{}, 0.0, 0.0, 0.0));
    m.build_operations();
    for (int i = 0; i < 2; ++i) {
        m.set_source({100.0, 200.0, 0.0}, 0, 0x1004);
        uint16_t valid = 1;
        EXPECT_NO_THROW(m.target(0, 0x0202, &valid));
        EXPECT_EQ(valid, 0);
        EXPECT_NE(m.last_refusal_text().find("zero determinant"), std::string::npos) << m.last_refusal_text();
    }
    for (const bool outside : {true, false}) {
        coordinate_manager asking = m;
        if (outside) {
            asking.set_outside_policy(3);
        } else {
            asking.set_input_policy(3);
        }
        asking.set_source({100.0, 200.0, 0.0}, 0, 0x1004);
        EXPECT_THROW(asking.target(0, 0x0202), geo_error);
    }
}
