// The vertical datum's model list: fixed offsets and grid models (a stand-in geoid model takes
// the place of the grid-based models), their sums, replacement, renaming, the generated
// description, copies and statuses; and the engineering datum's defaults and point definitions.
#include "geo2/manager/engineering_datum.h"
#include "geo2/manager/vertical_datum.h"
#include "geo2/manager/coordinate_manager.h"
#include "geo2/operations/datum_operations.h"
#include "geo2/operations/fixed_shift.h"

#include <gtest/gtest.h>

#if VEXLO_HAVE_GEOGRAPHICLIB
#include <GeographicLib/TransverseMercator.hpp>
#endif

#include <cmath>
#include <limits>

using namespace Vexlo::geo2;

namespace vertical_engineering_test {

// A grid-based height model without a grid: its "grid" is loaded or not, and its operation
// shifts heights by a constant like a fixed offset would.
class stand_in_geoid : public vertical_model {
public:
    bool loaded = true;
    std::string file;

    stand_in_geoid(int32_t kind, const std::string& model_name, const std::string& datum_name_text)
        : vertical_model(kind, datum_name_text, -1)
    {
        name = model_name;
    }
    std::unique_ptr<Vexlo::geo2::operation> create_operation() override
    {
        return std::make_unique<fixed_shift_operation>(point3{0.0, 0.0, -40.0}, position.name, position.index);
    }
    int32_t operation_kind() const override { return operation_fixed_shift; }
    bool equals(const vertical_model& other) const override
    {
        return dynamic_cast<const stand_in_geoid*>(&other) && vertical_model::equals(other);
    }
    std::unique_ptr<vertical_model> clone() const override { return std::make_unique<stand_in_geoid>(*this); }
    bool is_valid() const override { return loaded; }
    std::string file_name() const override { return file; }
    bool is_geoid_model() const override { return true; }
};

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

// An engineering grid that records its definition and reports a fixed rotation and scale.
class stand_in_grid : public transform, public local_grid_interface {
public:
    point3 defined[4]{};
    double rotation = 0.01;
    double scale_x = 1.0002;
    double scale_y = 0.0;

    point3 apply(const point3& p) const override { return p; }
    std::unique_ptr<transform> clone() const override { return std::make_unique<stand_in_grid>(*this); }
    std::unique_ptr<transform> inverse() const override { return std::make_unique<stand_in_grid>(*this); }
    const std::type_info& type() const override { return typeid(stand_in_grid); }
    std::string name() const override { return "Site grid"; }
    uint32_t tag() const override { return engineering_grid_tag; }
    void define_one_point(const point3& local_origin, const point3& global_origin, const point3&, const point3&,
                          double, double) override
    {
        defined[0] = local_origin;
        defined[1] = global_origin;
    }
    void define_two_points(const point3& a, const point3& b, const point3& c, const point3& d) override
    {
        defined[0] = a;
        defined[1] = b;
        defined[2] = c;
        defined[3] = d;
    }
    point3 grid_origin() const override { return {1000.0, 2000.0, 0.0}; }
    double grid_rotation() const override { return rotation; }
    // A zero factor counts as 1, a zero second factor as the first.
    double grid_scale_x() const override { return scale_x == 0.0 ? 1.0 : scale_x; }
    double grid_scale_y() const override { return scale_y == 0.0 ? grid_scale_x() : scale_y; }
};

} // namespace vertical_engineering_test

using namespace vertical_engineering_test;

TEST(VerticalDatum, ModelListOffsetsAndGridModels)
{
    vertical_datum vd("NAP height");
    vd.set_datum_name("ETRS89");
    ASSERT_NE(vd.add_fixed_offset(1.5, "ETRS89", -1), nullptr);
    ASSERT_NE(vd.add_model(stand_in_geoid(vertical_model_geoid, "NLGEO", "ETRS89")), nullptr);
    EXPECT_EQ(vd.add_model(stand_in_geoid(vertical_model_geoid, "again", "ETRS89")), nullptr)
        << "the same grid model (kind and datum) once only";
    ASSERT_NE(vd.add_model(stand_in_geoid(vertical_model_geoid, "other datum", "ED50")), nullptr);
    ASSERT_NE(vd.add_fixed_offset(-0.25, "ETRS89", -1), nullptr);
    EXPECT_NE(vd.add_fixed_offset(-0.25, "ETRS89", -1), nullptr) << "equal fixed offsets are all kept";
    EXPECT_EQ(vd.add_fixed_offset(not_a_number, "ETRS89", -1), nullptr);
    stand_in_geoid unloaded(vertical_model_geoid_height, "x", "ETRS89");
    unloaded.loaded = false;
    EXPECT_EQ(vd.add_model(unloaded), nullptr);
    ASSERT_EQ(vd.models().size(), 5u);
    EXPECT_TRUE(vd.has_grid_model());

    EXPECT_DOUBLE_EQ(vd.fixed_offset_value(-1), 1.0);
    EXPECT_EQ(vd.fixed_offset_value(1), -0.25);
    EXPECT_EQ(vd.fixed_offset_value(3), 0.0);
    EXPECT_NEAR(vd.fixed_offset_value(0, unit_foot()), 1.5 / 0.3048, 1e-12);
    EXPECT_NE(vd.find_fixed_offset(1.50005, "ETRS89", -1), nullptr) << "within 0.1 mm";
    EXPECT_EQ(vd.find_fixed_offset(1.5002, "ETRS89", -1), nullptr);

    // Replacing one offset; setting one removes every offset and keeps the grid models.
    ASSERT_NE(vd.replace_fixed_offset(2.0, 1.5, "ETRS89", -1), nullptr);
    EXPECT_DOUBLE_EQ(vd.fixed_offset_value(-1), 1.5);
    vd.set_fixed_offset(0.75, "ETRS89", -1);
    ASSERT_EQ(vd.models().size(), 3u);
    EXPECT_EQ(vd.models()[0]->model_kind(), vertical_model_geoid);
    EXPECT_EQ(vd.models()[1]->model_kind(), vertical_model_geoid);
    EXPECT_EQ(vd.models()[2]->model_kind(), vertical_model_fixed_offset);
    EXPECT_EQ(vd.fixed_offset_value(-1), 0.75);
    vd.remove_models_of_kind(vertical_model_geoid);
    EXPECT_FALSE(vd.has_grid_model());
}

TEST(VerticalDatum, RenamingCopiesAndStatus)
{
    vertical_datum vd("NAP height");
    vd.set_datum_name("A");
    vd.add_fixed_offset(1.0, "A", -1);
    vd.add_fixed_offset(2.0, "B", -1);
    vd.rename_datum("A", "A");
    EXPECT_EQ(vd.datum_name(), "A");
    vd.rename_datum("A", "C");
    EXPECT_EQ(vd.datum_name(), "C");
    EXPECT_EQ(vd.models()[0]->position.name, "C");
    EXPECT_EQ(vd.models()[1]->position.name, "B");

    // A copy leaves out models that cannot build (a grid model whose grid is not loaded).
    stand_in_geoid geoid(vertical_model_geoid, "G", "C");
    vd.add_model(geoid);
    static_cast<stand_in_geoid*>(vd.models()[2].get())->loaded = false;
    const vertical_datum copy(vd);
    EXPECT_EQ(copy.models().size(), 2u);
    EXPECT_EQ(copy.datum_name(), "C");
    EXPECT_EQ(copy.name, "NAP height");

    vd.set_status(static_cast<status_type_t>(5));
    EXPECT_EQ(static_cast<int32_t>(vd.status), 5);
    for (const auto& model : vd.models()) {
        EXPECT_EQ(static_cast<int32_t>(model->status), 5);
    }
}

TEST(VerticalDatum, GeneratedDescription)
{
    // No models: "<datum> to <system>", without a second "height".
    vertical_datum nap("NAP height");
    nap.identity.name.clear();
    nap.set_datum_name("ETRS89");
    nap.build_description();
    EXPECT_EQ(nap.identities[2].name, "ETRS89 to NAP height");

    // Two geoid models named "P - Q" and "R - S - T": each overwrites the empty names.
    vertical_datum vd;
    vd.name.clear();
    vd.identity.name.clear();
    vd.set_datum_name("ETRS89");
    vd.add_model(stand_in_geoid(vertical_model_geoid, "P - Q", "ETRS89"));
    vd.add_model(stand_in_geoid(vertical_model_geoid_height, "R - S - T", "ETRS89"));
    vd.add_fixed_offset(0.5, "ETRS89", -1);
    vd.build_description();
    EXPECT_EQ(vd.name, "R");
    EXPECT_EQ(vd.identity.name, "S");
    EXPECT_EQ(vd.identities[2].name, "ETRS89 to R height (P + R + offset)");

    // All three names set: nothing changes.
    vertical_datum done("System");
    done.identities[2].name = "kept";
    done.add_model(stand_in_geoid(vertical_model_geoid, "P - Q", "ETRS89"));
    done.build_description();
    EXPECT_EQ(done.name, "System");
    EXPECT_EQ(done.identities[2].name, "kept");
}

TEST(EngineeringDatum, DefaultsAndPointDefinitionsWithoutAGrid)
{
    engineering_datum e;
    EXPECT_TRUE(e.on_heights);
    EXPECT_EQ(e.grid(), nullptr);
    EXPECT_EQ(e.grid_definition(), nullptr);
    EXPECT_NE(e.create_operation(), nullptr) << "an operation without a grid";
    EXPECT_EQ(e.operation_kind(), 3);
    // Nothing to define: false, and the unit stays.
    const std::string unit_before = e.unit.name;
    EXPECT_FALSE(e.define_two_points({1.0, 2.0, 0.0}, {3.0, 4.0, 0.0}, {5.0, 6.0, 0.0}, {7.0, 8.0, 0.0}, unit_foot()));
    EXPECT_EQ(e.unit.name, unit_before);
    // A transform that is not an engineering grid is not kept.
    engineering_datum copy(e);
    EXPECT_EQ(copy.grid(), nullptr);
    EXPECT_TRUE(copy.on_heights);
}

TEST(EngineeringDatum, GridDefinitionInTheGivenUnit)
{
    const stand_in_grid grid;
    engineering_datum e("Site", &grid);
    ASSERT_NE(e.grid_definition(), nullptr);
    EXPECT_EQ(e.grid()->name(), "Site grid");
    // Points are handed to the grid in metres; the datum takes the unit.
    ASSERT_TRUE(e.define_two_points({1.0, 2.0, 3.0}, {4.0, 5.0, 6.0}, {7.0, 8.0, 9.0}, {10.0, 11.0, 12.0},
                                    unit_us_survey_foot()));
    const auto* held = dynamic_cast<const stand_in_grid*>(e.grid());
    ASSERT_NE(held, nullptr);
    const double f = 1200.0 / 3937.0;
    EXPECT_NEAR(held->defined[0].x, 1.0 * f, 1e-12);
    EXPECT_NEAR(held->defined[2].y, 8.0 * f, 1e-12);
    EXPECT_NEAR(held->defined[3].z, 12.0 * f, 1e-12);
    EXPECT_NEAR(e.unit.factor, f, 1e-12);
    EXPECT_EQ(e.unit.name, unit_us_survey_foot().name);
    // Copies clone the grid; a transform that is no engineering grid is not kept.
    const engineering_datum copy(e);
    ASSERT_NE(copy.grid(), nullptr);
    EXPECT_NE(copy.grid(), e.grid());
    const offset plain({1.0, 2.0, 3.0});
    e.set_grid(&plain);
    EXPECT_EQ(e.grid(), nullptr);
}

TEST(EngineeringDatum, LocalGridInTheSetUpMeasuresAndNames)
{
    coordinate_manager m;
    m.add_datum(geodetic_datum("ETRS89", grs_1980(), greenwich()));
    m.select_datum(0);
    m.set_utm_zone(31, true);
    m.set_local_grid(std::make_unique<stand_in_grid>());
    EXPECT_EQ(m.coordinate_kind(true), 0x1004 | 0x08);
    EXPECT_EQ(m.name_of(component_engineering, false), "");
    EXPECT_EQ(m.name_of(component_engineering, true), "Site grid");
    EXPECT_EQ(m.name_of(component_compound, true), "Site grid") << "before the projection's name";
    // The origin of a local (not projected) length form is the grid's.
    EXPECT_EQ(m.origin(0x1008).x, 1000.0);
    EXPECT_EQ(m.origin(0x1004).x, 500000.0);
#if VEXLO_HAVE_GEOGRAPHICLIB
    const double rad = 0.017453292519943295;
    double x = 0.0;
    double y = 0.0;
    double gamma = 0.0;
    double k = 0.0;
    GeographicLib::TransverseMercator::UTM().Forward(3.0, 48.0, 6.5, x, y, gamma, k);
    const point3 g{6.5 * rad, 48.0 * rad, 0.0};
    // The grid's rotation adds to the convergence, its scale multiplies each factor (a zero
    // second factor counting as the first).
    EXPECT_NEAR(m.grid_convergence(g), gamma * rad + 0.01, 1e-9);
    const scale_pair s = m.point_scale_factors(g);
    EXPECT_NEAR(s.first, k * 1.0002, 1e-8);
    EXPECT_NEAR(s.second, k * 1.0002, 1e-8);
#else
    GTEST_SKIP() << "GeographicLib is not installed";
#endif
}
