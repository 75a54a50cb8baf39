// The Norwegian offshore transformations on points in every zone and far outside the offshore
// area, both forms, forward and reverse, against the independent formulas of
// data/norway_offshore_oracle.py; their chain steps and their definition.
#include "geo2/grids/norway_offshore.h"
#include "geo2/operations/tests/python_oracle.h"
#include "geo2/operations/tests/two_datum_chain.h"
#include "testing/test_paths.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Vexlo::geo2;

// A named namespace: the test sources are compiled together.
namespace norway_offshore_tests {

namespace {

constexpr double deg = 0.017453292519943295;

point3 difference(const point3& a, const point3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// Longitude, latitude (degrees), height: the polynomial zone, both sides of 62 deg N, the
// interpolation zone (63.5 deg N is its middle), the Helmert zone, and far outside the area.
const point3 geographic_points[] = {
    {3.0, 56.0, 0.0},     {2.5, 58.3, 40.0},   {-1.5, 61.5, 0.0},   {4.0, 61.999, 10.0}, {4.0, 62.001, 10.0},
    {5.0, 63.5, 0.0},     {8.0, 64.2, 100.0},  {10.0, 65.001, 0.0}, {15.0, 70.0, 30.0},  {-30.0, 40.0, 0.0},
    {100.0, -20.0, 500.0}, {5.0, 80.0, 0.0},
};

std::vector<point3> geocentric_points()
{
    const geographic_to_geocentric g(ellipsoid(6378388.0, 297.0));
    std::vector<point3> out;
    for (const point3& p : geographic_points) {
        out.push_back(g.apply({p.x * deg, p.y * deg, p.z}));
    }
    return out;
}

std::vector<std::vector<double>> oracle(const char* form, int variant, const char* direction,
                                        const std::vector<point3>& points)
{
    std::vector<std::vector<double>> rows;
    for (const point3& p : points) {
        rows.push_back({p.x, p.y, p.z});
    }
    return python_oracle::run(std::string(VEXLO_TEST_DATA_DIR) + "/norway_offshore_oracle.py",
                              {form, std::to_string(variant), direction}, rows);
}

std::unique_ptr<transform> make(bool form_2001, bool forward, int variant)
{
    if (form_2001) {
        if (forward) {
            return std::make_unique<norway_offshore_2001>(variant);
        }
        return std::make_unique<reverse_norway_offshore_2001>(variant);
    }
    if (forward) {
        return std::make_unique<norway_offshore_1991>(variant);
    }
    return std::make_unique<reverse_norway_offshore_1991>(variant);
}

} // namespace

TEST(NorwayOffshore, TransformsAgreeWithIndependentFormulas)
{
    const std::vector<point3> points = geocentric_points();
    const struct {
        bool form_2001;
        int variant;
    } cases[] = {{false, 0}, {false, 1}, {false, 2}, {true, 2}, {true, 3}, {true, 0}};
    for (const auto& c : cases) {
        for (const bool forward : {true, false}) {
            const auto t = make(c.form_2001, forward, c.variant);
            const auto want =
                oracle(c.form_2001 ? "2001" : "1991", c.variant, forward ? "forward" : "reverse", points);
            ASSERT_EQ(want.size(), points.size()) << "the Python oracle did not run";
            for (size_t i = 0; i < points.size(); ++i) {
                const point3 got = t->apply(points[i]);
                const std::string what = t->name() + (forward ? " forward" : " reverse") + " variant " +
                                         std::to_string(c.variant) + " point " + std::to_string(i);
                EXPECT_NEAR(got.x, want[i][0], 0.001) << what;
                EXPECT_NEAR(got.y, want[i][1], 0.001) << what;
                EXPECT_NEAR(got.z, want[i][2], 0.001) << what;
            }
        }
    }
}

TEST(NorwayOffshore, ZonesIdentitiesAndCopies)
{
    const geographic_to_geocentric to_geocentric(ellipsoid(6378388.0, 297.0));
    // The 2001 form switches at 62 deg N: H2 just north of it, the polynomial and H4 (or H3 for
    // the approximation) just south; the 1991 form is continuous there.
    const point3 south = to_geocentric.apply({4.0 * deg, 61.99999 * deg, 0.0});
    const point3 north = to_geocentric.apply({4.0 * deg, 62.00001 * deg, 0.0});
    const norway_offshore_2001 recommendation(2);
    EXPECT_EQ(recommendation.apply(north), norway_offshore_transform(1).apply(north));
    EXPECT_NE(recommendation.apply(south), norway_offshore_transform(1).apply(south));
    EXPECT_EQ(norway_offshore_2001(3).apply(south), norway_offshore_transform(2).apply(south));
    const norway_offshore_1991 interpolation(0);
    const point3 moved_north = difference(interpolation.apply(north), north);
    const point3 moved_south = difference(interpolation.apply(south), south);
    EXPECT_NEAR(moved_north.x, moved_south.x, 0.001);
    EXPECT_NEAR(moved_north.y, moved_south.y, 0.001);
    EXPECT_NEAR(moved_north.z, moved_south.z, 0.001);
    // North of 65 deg N the 1991 form is H1 then H4.
    const point3 far_north = to_geocentric.apply({15.0 * deg, 70.0 * deg, 30.0});
    const point3 h1_h4 = norway_offshore_transform(3).apply(norway_offshore_transform(0).apply(far_north));
    EXPECT_NEAR(interpolation.apply(far_north).x, h1_h4.x, 1e-6);
    EXPECT_NEAR(interpolation.apply(far_north).z, h1_h4.z, 1e-6);

    const struct {
        std::unique_ptr<transform> t;
        int32_t code;
        const char* name;
        const char* tag;
        const std::type_info& inverse_type;
    } identities[] = {
        {make(false, true, 0), 9620, "Norway Offshore Interpolation", "fnor", typeid(reverse_norway_offshore_1991)},
        {make(false, false, 1), -9620, "Norway Offshore Interpolation", "rnor", typeid(norway_offshore_1991)},
        {make(true, true, 2), 9920, "Norway Offshore 2001", "fno1", typeid(reverse_norway_offshore_2001)},
        {make(true, false, 3), -9920, "Norway Offshore 2001", "rno1", typeid(norway_offshore_2001)},
    };
    const point3 p = to_geocentric.apply({3.0 * deg, 63.0 * deg, 0.0});
    for (const auto& c : identities) {
        EXPECT_EQ(c.t->epsg_method(), c.code) << c.tag;
        EXPECT_EQ(c.t->name(), c.name);
        EXPECT_EQ(tag_text(c.t->tag()), c.tag);
        EXPECT_EQ(c.t->input_kind(), kind_geocentric_metres);
        EXPECT_EQ(c.t->output_kind(), kind_geocentric_metres);
        EXPECT_EQ(c.t->inverse()->type(), c.inverse_type);
        EXPECT_EQ(c.t->clone()->type(), c.t->type());
        // Clones and inverses keep the variant.
        EXPECT_EQ(c.t->clone()->apply(p), c.t->apply(p));
        EXPECT_EQ(static_cast<const norway_offshore_base&>(*c.t->inverse()).variant(),
                  static_cast<const norway_offshore_base&>(*c.t).variant());
    }
}

TEST(NorwayOffshore, OperationsAndDefinition)
{
    const struct {
        int32_t method;
        const char* name;
        const std::type_info& operation_type;
    } methods[] = {
        {0, "Norway Offshore Interpolation", typeid(norway_offshore_operation)},
        {1, "Norway North Sea Polynomial", typeid(norway_offshore_operation)},
        {2, "Norway Offshore Recommendation", typeid(norway_offshore_operation_2001)},
        {3, "Norway Offshore Approximation", typeid(norway_offshore_operation_2001)},
        {7, "unknown transformation", typeid(norway_offshore_operation_2001)},
        {-1, "unknown transformation", typeid(norway_offshore_operation)},
    };
    for (const auto& m : methods) {
        norway_offshore_transformation definition(m.method);
        EXPECT_EQ(definition.method_name(), m.name);
        EXPECT_EQ(definition.epsg_method(), -1);
        EXPECT_EQ(definition.type(), -1);
        EXPECT_EQ(definition.kind(), 0);
        EXPECT_EQ(definition.operation_kind(), operation_norway_offshore);
        EXPECT_FALSE(definition.is_identity());
        EXPECT_EQ(definition.make_transform(), nullptr);
        const auto op = definition.create_operation();
        ASSERT_TRUE(op);
        EXPECT_EQ(typeid(*op), m.operation_type) << m.name;
        EXPECT_EQ(op->kind(), operation_norway_offshore);
        EXPECT_EQ(definition.clone()->method_name(), m.name);
    }
    norway_offshore_transformation reversed(2);
    reversed.source_datum.name = "ED50";
    reversed.target_datum.name = "WGS 84";
    reversed.reverse();
    EXPECT_EQ(reversed.source_datum.name, "WGS 84");
    EXPECT_EQ(reversed.variant(), 2);

    // The steps run from ED50: forward applies the forward transform of the pair, inverse the
    // reverse one.
    const geographic_to_geocentric to_geocentric(ellipsoid(6378388.0, 297.0));
    const point3 p = to_geocentric.apply({3.0 * deg, 58.0 * deg, 25.0});
    for (const int32_t method : {0, 1, 2, 3}) {
        auto op = norway_offshore_transformation(method).create_operation();
        op->set_position_names("ED50", "WGS 84", false);
        op->set_nodes(0, 1, false);
        const bool form_2001 = method >= 2;
        EXPECT_EQ(op->forward(position_item("", 0, kind_geocentric_metres, p)).point,
                  make(form_2001, true, method)->apply(p));
        EXPECT_EQ(op->clone()->inverse(position_item("", 1, kind_geocentric_metres, p)).point,
                  make(form_2001, false, method)->apply(p));
        // A position of neither side is passed through by the input policy.
        EXPECT_EQ(op->forward(position_item("", 4, kind_geocentric_metres, p)).point, p);
    }
}

TEST(NorwayOffshore, ChainFromGeographicCoordinates)
{
    // ED50 to WGS 84, the direction of EPSG's operations of these methods (1450, 1590, 8653):
    // the forward transforms. At 58 deg N, in the polynomial zone, the result lies within a metre
    // of EPSG 1613 (ED50 to WGS 84 (24), whose seven parameters are H3, the approximation to 1 m
    // of the polynomial road); the reverse transform would put it about 190 m away.
    for (const point3& p : {point3{3.0 * deg, 63.0 * deg, 25.0}, point3{3.0 * deg, 58.0 * deg, 25.0}}) {
        two_datum_chain setup(geodetic_datum("ED50", international_1924(), greenwich()), wgs84_datum(),
                              std::make_unique<norway_offshore_transformation>(0));
        const position_item there = setup.run(p, true);
        EXPECT_TRUE(there.is_at(1, kind_geographic_radians));
        const point3 ed50 = geographic_to_geocentric(international_1924()).apply(p);
        const point3 want =
            geocentric_to_geographic(default_datum_ellipsoid()).apply(norway_offshore_1991(0).apply(ed50));
        EXPECT_NEAR(there.point.x, want.x, 1e-11);
        EXPECT_NEAR(there.point.y, want.y, 1e-11);
        EXPECT_NEAR(there.point.z, want.z, 1e-4);
        if (p.y < 62.0 * deg) {
            const point3 approximation = norway_offshore_transform(2).apply(ed50);
            const point3 got = geographic_to_geocentric(default_datum_ellipsoid()).apply(there.point);
            const point3 d = difference(got, approximation);
            EXPECT_LT(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 1.0);
        }
    }
}

} // namespace norway_offshore_tests
