// The projection method definition: numbered parameters, their texts and kinds, the defined-id
// bits, the orientation-signed false origin and the change notification.
#include "geo2/projections/projection_item.h"

#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

using namespace Vexlo::geo2;

namespace {

// A definition that counts its preparations and asks for them on the ids a projection would.
class counting_item : public projection_item {
public:
    using projection_item::projection_item;
    int prepared = 0;
    std::vector<int> changed;
    void prepare() override { ++prepared; }
    bool needs_prepare(projection_parameter_id_t id) const override
    {
        return id == pp_ellipsoid || id == pp_latitude_of_origin || id == pp_standard_parallel_1 ||
               id == pp_scale_factor || id == pp_false_northing || id == pp_orientation;
    }
    void parameter_changed(projection_parameter_id_t id) override
    {
        changed.push_back(id);
        projection_item::parameter_changed(id);
    }
    void define(std::initializer_list<projection_parameter_id_t> ids) { define_exactly(ids); }
    grid_origin stored() const { return {stored_false_easting(), stored_false_northing()}; }
};

} // namespace

TEST(ProjectionItem, DefaultsAndConstruction)
{
    const counting_item d;
    EXPECT_TRUE(d.item_name().empty());
    EXPECT_EQ(d.ellipsoid().name, "WGS 84");
    EXPECT_EQ(d.scale_factor(), 1.0);
    EXPECT_EQ(d.axis_scale_factors(), (axis_scale{1, 1, 1}));
    EXPECT_EQ(d.authority.code, -1);
    EXPECT_EQ(d.method.authority.code, -1);
    // Ids 2 to 5 answer by the authorities and 19 to 24 by the units; the rest by their bits.
    for (int id : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 25, 26, 27}) {
        EXPECT_FALSE(d.has_parameter(static_cast<projection_parameter_id_t>(id))) << id;
    }

    const counting_item p(datum_ellipsoid("", 6378388.0, 297.0), {0.1, 0.2}, {500000, 10}, 0.9996);
    EXPECT_EQ(p.origin(), (geographic_origin{0.1, 0.2}));
    EXPECT_EQ(p.false_origin(), (grid_origin{500000, 10}));
    EXPECT_EQ(p.axis_scale_factors(), (axis_scale{0.9996, 0.9996, 1}));
    EXPECT_FALSE(p.has_parameter(pp_scale_factor)); // constructors leave every bit clear
    EXPECT_EQ(p.prepared, 0);

    // A sphere becomes an ellipsoid of its radius with no eccentricity.
    const counting_item s(datum_sphere("Sphere", 6371000.0), {}, {}, 1.0);
    EXPECT_EQ(s.ellipsoid().semi_major_axis, 6371000.0);
    EXPECT_EQ(s.ellipsoid().semi_minor_axis, 6371000.0);
    EXPECT_EQ(s.ellipsoid().eccentricity, 0.0);
    EXPECT_EQ(s.ellipsoid().name, "Sphere");
}

TEST(ProjectionItem, NumberedParameters)
{
    counting_item p;
    p.set_parameter(pp_latitude_of_origin, 0.5, false);
    p.set_parameter(pp_longitude_of_origin, -0.25, false);
    EXPECT_EQ(p.origin(), (geographic_origin{-0.25, 0.5}));
    EXPECT_TRUE(p.has_parameter(pp_latitude_of_origin));
    EXPECT_TRUE(p.has_parameter(pp_longitude_of_origin));

    // A scale factor of (nearly) zero is ignored; a real one sets k0 and the axis factors.
    p.set_parameter(pp_scale_factor, 0.0, false);
    EXPECT_EQ(p.scale_factor(), 1.0);
    EXPECT_FALSE(p.has_parameter(pp_scale_factor));
    p.set_parameter(pp_scale_factor, 0.9996, false);
    EXPECT_EQ(p.scale_factor(), 0.9996);
    EXPECT_EQ(p.axis_scale_factors(), (axis_scale{0.9996, 0.9996, 1}));
    EXPECT_TRUE(p.has_parameter(pp_scale_factor));

    struct value_case {
        projection_parameter_id_t id;
        double value;
        int kind;
        const char* text;
    };
    for (const value_case& c : std::vector<value_case>{
             {pp_standard_parallel_1, 0.75, 2, "0.7500000000000000"},
             {pp_standard_parallel_2, -0.5, 2, "-0.5000000000000000"},
             {pp_azimuth, 1.25, 2, "1.2500000000000000"},
             {pp_rectified_grid_angle, 0.125, 2, "0.1250000000000000"},
             {pp_zone_width, 0.1, 2, "0.1000000000000000"},
             {pp_radius_of_auxiliary_sphere, 6371007.25, 1, "6371007.2500"},
             {pp_vertical_offset, -12.5, 1, "-12.5000"},
             {pp_accuracy, 0.05, 1, "0.0500"},
             {pp_false_easting, 400000.0, 1, "400000.0000"},
             {pp_scale_factor, 0.9996012717, 3, "0.999601271700000"},
         }) {
        p.set_parameter(c.id, c.value, false);
        EXPECT_EQ(p.get_parameter(c.id), c.value) << c.id;
        EXPECT_TRUE(p.has_parameter(c.id)) << c.id;
        EXPECT_EQ(p.parameter_kind(c.id), c.kind) << c.id;
        EXPECT_EQ(p.parameter_text(c.id), c.text) << c.id;
    }
    // Ids without a number.
    for (int id : {0, 1, 6, 19, 26, 27, 28, -1}) {
        EXPECT_EQ(p.get_parameter(static_cast<projection_parameter_id_t>(id)), 0.0) << id;
        EXPECT_EQ(p.parameter_kind(static_cast<projection_parameter_id_t>(id)), 0) << id;
    }
    EXPECT_EQ(p.parameter_text(static_cast<projection_parameter_id_t>(28)), "unknown parameter");
    EXPECT_FALSE(p.has_parameter(static_cast<projection_parameter_id_t>(28)));
    EXPECT_FALSE(p.has_parameter(static_cast<projection_parameter_id_t>(-1)));
}

TEST(ProjectionItem, TextParameters)
{
    counting_item p;
    p.set_parameter_text(pp_false_easting, "abc", false);
    EXPECT_EQ(p.false_origin().easting, 0.0);
    EXPECT_TRUE(p.has_parameter(pp_false_easting));
    p.set_parameter_text(pp_scale_factor, "abc", false);
    EXPECT_EQ(p.scale_factor(), 1.0);
    p.set_parameter_text(pp_latitude_of_origin, "0.25", false);
    EXPECT_EQ(p.origin().latitude, 0.25);

    p.set_parameter_text(pp_name, "Zone 5", false);
    p.set_parameter_text(pp_status, "3", false);
    p.set_parameter_text(pp_authority_name, "EPSG", false);
    EXPECT_FALSE(p.has_parameter(pp_authority_code)); // the code is still -1
    p.set_parameter_text(pp_authority_code, "2100", false);
    p.set_parameter_text(pp_method_authority_name, "EPSG", false);
    p.set_parameter_text(pp_method_authority_code, "x", false);
    EXPECT_EQ(p.item_name(), "Zone 5");
    EXPECT_EQ(p.status, 3);
    EXPECT_TRUE(p.has_parameter(pp_authority_name));
    EXPECT_TRUE(p.has_parameter(pp_authority_code));
    EXPECT_EQ(p.parameter_text(pp_authority_code), "2100");
    EXPECT_EQ(p.method.authority.code, 0); // text that does not convert gives 0
    EXPECT_TRUE(p.has_parameter(pp_method_authority_code));

    // Units: names as given, factors only when they are real.
    EXPECT_FALSE(p.has_parameter(pp_linear_unit_name));
    p.set_parameter_text(pp_linear_unit_name, "foot", false);
    p.set_parameter_text(pp_linear_unit_factor, "0.3048", false);
    EXPECT_TRUE(p.has_parameter(pp_linear_unit_factor));
    EXPECT_EQ(p.parameter_text(pp_linear_unit_factor), "0.304800000000000");
    p.set_parameter_text(pp_angular_unit_factor, "0", false);
    EXPECT_EQ(p.angular_unit.factor, 1.0);

    // The ellipsoid, the variant and the orientation are not set from text.
    p.set_parameter_text(pp_ellipsoid, "Bessel 1841", false);
    p.set_parameter_text(pp_variant, "2", false);
    p.set_parameter_text(pp_orientation, "2", false);
    EXPECT_EQ(p.ellipsoid().name, "WGS 84");
    EXPECT_EQ(p.variant(), 0);
    EXPECT_EQ(p.orientation(), 0);
    EXPECT_FALSE(p.has_parameter(pp_variant));
    EXPECT_EQ(p.prepared, 0);
}

TEST(ProjectionItem, VariantAndOrientationTexts)
{
    counting_item p;
    struct text_case {
        int value;
        const char* variant;
        const char* orientation;
    };
    for (const text_case& c : std::vector<text_case>{
             {1, "A", "E N"}, {2, "B", "W S"}, {3, "C", "W N"}, {4, "default", "default"}, {0, "default", "default"}}) {
        p.set_variant(c.value, false);
        p.set_orientation(c.value, false);
        EXPECT_EQ(p.parameter_text(pp_variant), c.variant) << c.value;
        EXPECT_EQ(p.parameter_text(pp_orientation), c.orientation) << c.value;
    }
    // An unchanged value sets no bit.
    counting_item q;
    q.set_variant(0, true);
    EXPECT_FALSE(q.has_parameter(pp_variant));
    q.set_variant(2, true);
    EXPECT_TRUE(q.has_parameter(pp_variant));
}

// The false origin is stored with the signs of the orientation and handed back as given.
TEST(ProjectionItem, OrientationSignedFalseOrigin)
{
    struct orientation_case {
        int orientation;
        grid_origin stored;
    };
    for (const orientation_case& c : std::vector<orientation_case>{
             {0, {500000, 20}}, {1, {500000, 20}}, {2, {-500000, -20}}, {3, {-500000, 20}}}) {
        counting_item p;
        p.set_orientation(c.orientation, false);
        p.set_false_origin({500000, 20}, false);
        EXPECT_EQ(p.stored(), c.stored) << c.orientation;
        EXPECT_EQ(p.false_origin(), (grid_origin{500000, 20})) << c.orientation;
        EXPECT_EQ(p.get_parameter(pp_false_easting), 500000) << c.orientation;
        // Changing one half through its id keeps the other half as given.
        p.set_parameter(pp_false_northing, 30, false);
        EXPECT_EQ(p.false_origin(), (grid_origin{500000, 30})) << c.orientation;
    }
    // The orientation setter alone does not convert what is stored.
    counting_item p;
    p.set_false_origin({500000, 0}, false);
    p.set_orientation(orientation_west_south, false);
    EXPECT_EQ(p.stored(), (grid_origin{500000, 0}));
    EXPECT_EQ(p.false_origin(), (grid_origin{-500000, 0}));
}

TEST(ProjectionItem, ScaleFactorTriples)
{
    counting_item p;
    struct triple_case {
        axis_scale in, out;
    };
    for (const triple_case& c : std::vector<triple_case>{{{0, 0, 0}, {1, 1, 1}},
                                                        {{2, 0, 0}, {2, 2, 1}},
                                                        {{2, 3, 4}, {2, 3, 4}},
                                                        {{1e-17, 5, 0}, {1, 5, 1}},
                                                        {{-0.5, 1e-300, 2}, {-0.5, -0.5, 2}}}) {
        p.set_scale_factor(c.in);
        EXPECT_EQ(p.axis_scale_factors(), c.out);
    }
    p.set_scale_factor(0.9);
    EXPECT_EQ(p.axis_scale_factors(), (axis_scale{0.9, 0.9, 1}));
    EXPECT_EQ(p.scale_factor(), 1.0); // k0 is the parameter, not the axis factors
}

// A notified change reaches parameter_changed once, with the highest id set, and only when
// needs_prepare holds for one of the ids; without notification nothing is prepared.
TEST(ProjectionItem, ChangeNotification)
{
    counting_item p;
    p.set_origin({0.1, 0.2}, true);
    EXPECT_EQ(p.changed, (std::vector<int>{pp_longitude_of_origin}));
    p.set_false_origin({1, 2}, true);
    p.set_standard_parallel_2(0.3, true); // needs no preparation here
    p.set_standard_parallel_1(0.3, false);
    p.set_parameter(pp_scale_factor, 0.5, true);
    p.set_parameter(pp_azimuth, 0.5, true);
    p.set_ellipsoid(bessel_1841(), true);
    p.set_orientation(2, true);
    EXPECT_EQ(p.changed, (std::vector<int>{pp_longitude_of_origin, pp_false_northing, pp_scale_factor, pp_ellipsoid,
                                           pp_orientation}));
    EXPECT_EQ(p.prepared, 5);

    // Constructors of projections reset the bits and mark exactly what they were given.
    p.define({pp_latitude_of_origin, pp_scale_factor});
    for (int id = 0; id < pp_count; ++id) {
        const auto pid = static_cast<projection_parameter_id_t>(id);
        if ((id >= 2 && id <= 5) || (id >= 19 && id <= 24)) {
            continue;
        }
        EXPECT_EQ(p.has_parameter(pid), id == pp_latitude_of_origin || id == pp_scale_factor) << id;
    }
}

TEST(ProjectionItem, DefaultUnitsAndArea)
{
    counting_item p;
    p.set_default_units();
    EXPECT_EQ(p.linear_unit.name, "meter");
    EXPECT_EQ(p.angular_unit.name, "degree");
    EXPECT_EQ(p.scale_unit.name, "unity");
    EXPECT_TRUE(p.has_parameter(pp_angular_unit_factor));
    p.set_default_area();
    EXPECT_EQ(p.area.name, "World");
    EXPECT_EQ(p.area.south, -std::numbers::pi / 2);

    // Copies carry everything, the defined bits included.
    p.set_parameter(pp_azimuth, 0.25, false);
    const counting_item copy(p);
    EXPECT_TRUE(copy.has_parameter(pp_azimuth));
    EXPECT_EQ(copy.azimuth(), 0.25);
    EXPECT_EQ(copy.area.name, "World");
}
