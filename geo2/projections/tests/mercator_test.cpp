// Mercator: how each variant chooses its axis scale factor and its standard parallel, variant C's
// false origin, the names and codes, and the poles.
#include "geo2/projections/mercator.h"
#include "geo2/projections/projection_math.h"

#include "projection_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace Vexlo::geo2;
using projection_test::pi;
using projection_test::deg;
using projection_test::wgs84;


TEST(Mercator, ScaleFactorChoice)
{
    struct scale_case {
        const char* what;
        mercator m;
        double axis;
        double standard_parallel;
    };
    const double e = wgs84.eccentricity;
    const double k30 = parallel_radius_factor(30 * deg, e);
    // The parallel whose factor is 0.9, as the definition derives it.
    const double phi09 = std::acos(std::sqrt((0.81 - 0.81 * e * e) / (1 - 0.81 * e * e)));
    auto with_k0 = [](mercator m, double k0) {
        m.set_parameter(pp_scale_factor, k0, true);
        return m;
    };
    const std::vector<scale_case> cases{
        {"A, equator, k0", mercator(wgs84, {0.0, 0.0}, {0.0, 0.0}, 0.9996), 0.9996, 0.0},
        {"A, latitude with unit scale", mercator(wgs84, {0.0, 30 * deg}, {0.0, 0.0}, 1.0), k30, 0.0},
        {"A, latitude with k0", mercator(wgs84, {0.0, 30 * deg}, {0.0, 0.0}, 0.99), 0.99, 0.0},
        {"B, north", mercator(wgs84, 0.0, 30 * deg, {0.0, 0.0}), k30, 30 * deg},
        {"B, south", mercator(wgs84, 0.0, -30 * deg, {0.0, 0.0}), k30, -30 * deg},
        {"B, k0 without parallel", with_k0(mercator(wgs84, 0.0, 0.0, {0.0, 0.0}), 0.9), 0.9, phi09},
        {"C, k0 southern", mercator(wgs84, 0.0, -10 * deg, {0.0, 0.0}, 0.9), 0.9, -phi09},
        {"C, k0 above 1", mercator(wgs84, 0.0, 10 * deg, {0.0, 0.0}, 1.2), 1.2, 0.0},
    };
    for (const scale_case& c : cases) {
        EXPECT_NEAR(c.m.axis_scale_factors().x, c.axis, 1e-15) << c.what;
        EXPECT_NEAR(c.m.axis_scale_factors().y, c.axis, 1e-15) << c.what;
        EXPECT_EQ(c.m.axis_scale_factors().z, 1.0) << c.what;
        EXPECT_NEAR(c.m.standard_parallel_1(), c.standard_parallel, 1e-15) << c.what;
    }
    // A derived parallel is stored and marked as defined.
    EXPECT_TRUE(cases[5].m.has_parameter(pp_standard_parallel_1));
    // Variant 0 prepares as B but reports variant A's code and name.
    mercator none;
    none.set_parameter(pp_standard_parallel_1, 30 * deg, true);
    EXPECT_NEAR(none.axis_scale_factors().x, k30, 1e-15);
    EXPECT_EQ(none.epsg_method(), 9804);
    EXPECT_EQ(none.name(), "Mercator 1SP");
}

TEST(Mercator, VariantsNamesAndCodes)
{
    struct name_case {
        int variant;
        int code;
        const char* short_name;
        const char* long_name;
    };
    for (const name_case& c : std::vector<name_case>{{0, 9804, "Mercator 1SP", "Mercator (Variant A)"},
                                                     {1, 9804, "Mercator 1SP", "Mercator (Variant A)"},
                                                     {2, 9805, "Mercator 2SP", "Mercator (Variant B)"},
                                                     {3, 1108, "Mercator (Variant C)", "Mercator (Variant C)"},
                                                     {7, 9804, "Mercator 1SP", "Mercator (Variant A)"}}) {
        mercator m;
        m.set_variant(c.variant, false);
        EXPECT_EQ(m.epsg_method(), c.code) << c.variant;
        EXPECT_EQ(m.variant_method_code(), c.code) << c.variant;
        EXPECT_EQ(m.name(), c.short_name) << c.variant;
        EXPECT_EQ(m.variant_name(false), c.long_name) << c.variant;
        EXPECT_EQ(m.inverse()->epsg_method(), -c.code) << c.variant;
    }
    const mercator a(wgs84, {0.0, 0.0}, {0.0, 0.0}, 1.0);
    EXPECT_EQ(a.tag(), make_tag("fmer"));
    EXPECT_EQ(a.inverse()->tag(), make_tag("rmer"));
    EXPECT_TRUE(a.has_parameter(pp_scale_factor));
    const mercator b(wgs84, 0.1, 0.5, {0.0, 0.0});
    EXPECT_FALSE(b.has_parameter(pp_latitude_of_origin));
    EXPECT_FALSE(b.has_parameter(pp_scale_factor));
    EXPECT_TRUE(b.has_parameter(pp_standard_parallel_1));
    EXPECT_TRUE(b.has_parameter(pp_variant));
}

// Variant C: the false origin lies at (lambdaF, phiF).
TEST(Mercator, VariantCFalseOrigin)
{
    const mercator c(krassowsky_1940(), 51 * deg, 42 * deg, 42 * deg, {1000.0, 2000.0});
    const point3 origin = c.apply({51 * deg, 42 * deg, 0.0});
    EXPECT_NEAR(origin.x, 1000.0, 1e-8);
    EXPECT_NEAR(origin.y, 2000.0, 1e-8);
    const point3 back = c.inverse()->apply({1000.0, 2000.0, 0.0});
    EXPECT_NEAR(back.x, 51 * deg, 1e-15);
    EXPECT_NEAR(back.y, 42 * deg, 1e-12);
    EXPECT_NEAR(c.northing_offset(),
                krassowsky_1940().semi_major_axis * c.axis_scale_factors().y *
                    isometric_latitude(42 * deg, krassowsky_1940().eccentricity),
                1e-6);
    // The same with the standard parallel given by k0.
    const double k0 = parallel_radius_factor(42 * deg, krassowsky_1940().eccentricity);
    const mercator by_scale(krassowsky_1940(), 51 * deg, 42 * deg, {1000.0, 2000.0}, k0);
    const point3 g{53 * deg, 53 * deg, 0.0};
    EXPECT_NEAR(by_scale.apply(g).y, c.apply(g).y, 1e-6);
    EXPECT_NEAR(by_scale.standard_parallel_1(), 42 * deg, 1e-12);
}

TEST(Mercator, ScaleConvergenceAndPoles)
{
    const mercator m(wgs84, {0.0, 0.0}, {0.0, 0.0}, 0.9996);
    const scale_pair equator = m.scale_factor(point3{0.3, 0.0, 0.0});
    EXPECT_EQ(equator.first, 0.9996);
    EXPECT_EQ(equator.second, 0.9996);
    EXPECT_EQ(m.convergence(point3{0.3, 1.2, 0.0}), 0.0);
    // Close to a pole the scale is large, not zero; at the pole (and beyond) it is refused.
    EXPECT_GT(m.scale_factor(point3{0.3, pi / 2 - 1e-6, 0.0}).first, 1e5);
    EXPECT_THROW(m.scale_factor(point3{0.3, pi / 2, 0.0}), undefined_result);
    EXPECT_THROW(m.scale_factor(point3{0.3, -pi / 2, 0.0}), undefined_result);
    EXPECT_THROW(m.apply({0.3, pi / 2, 0.0}), undefined_result);
    EXPECT_THROW(m.apply({0.3, -pi / 2, 0.0}), undefined_result);
    EXPECT_NO_THROW(m.apply({0.3, pi / 2 - 1e-9, 0.0}));
    // A longitude difference of 190 degrees is taken as -170.
    EXPECT_DOUBLE_EQ(m.apply({190 * deg, 0.2, 0.0}).x, m.apply({-170 * deg, 0.2, 0.0}).x);
    EXPECT_LT(m.apply({190 * deg, 0.2, 0.0}).x, 0.0);
    // The scale of the line between a point and itself is the scale along the parallel.
    const point3 p{0.3, 0.9, 0.0};
    EXPECT_NEAR(m.map_projection::scale_factor(p, p), m.scale_factor(p).first, 1e-9);
}
