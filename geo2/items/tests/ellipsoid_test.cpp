/*
 * Checks the constants an ellipsoid derives from its axes, the free functions that convert between
 * shape parameters, and the radii at a given latitude. Constants are compared with fixed numbers,
 * radii with GeographicLib when the build has it. An inverse flattening of 0 stands for a sphere
 * in the constructor and in the axis conversions, and several cases pin down that convention.
 */
#include "geo2/items/ellipsoid.h"

#include <gtest/gtest.h>

#include "testing/oracle.h"

#if VEXLO_HAVE_GEOGRAPHICLIB
#include <GeographicLib/Ellipsoid.hpp>
#endif

#include <cmath>
#include <numbers>
#include <vector>

using namespace Vexlo::geo2;

namespace {
// Degrees to radians: the ellipsoid methods take radians while GeographicLib takes degrees, so
// both sides of a comparison start from one degree value.
constexpr double deg = std::numbers::pi / 180.0;
}

TEST(Ellipsoid, DerivedConstants)
{
    const ellipsoid wgs84(6378137.0, 298.257223563);
    // The minor axis is a - a / 298.257223563, that is 6378137 less about 21384.686.
    EXPECT_DOUBLE_EQ(wgs84.semi_minor_axis, 6356752.314245179);
    EXPECT_DOUBLE_EQ(wgs84.flattening, 0.0033528106647474805);
    // With f = 0.00335281, f * (2 - f) gives 0.00669438; dividing that by 1 minus itself gives the
    // second eccentricity squared, 0.00673950.
    EXPECT_DOUBLE_EQ(wgs84.eccentricity_squared, 0.006694379990141316);
    EXPECT_DOUBLE_EQ(wgs84.second_eccentricity_squared, 0.006739496742276434);
    EXPECT_DOUBLE_EQ(wgs84.eccentricity, std::sqrt(wgs84.eccentricity_squared));

    // Zero, negative and NaN must all give a sphere. NaN needs its own case because it makes every
    // ordered comparison false, so a plain test for <= 0 would let it through.
    for (double inverse : {0.0, -1.0, std::nan("")}) {
        const ellipsoid sphere(6371000.0, inverse);
        EXPECT_EQ(sphere.semi_minor_axis, 6371000.0);
        EXPECT_EQ(sphere.flattening, 0.0);
        EXPECT_EQ(sphere.eccentricity, 0.0);
        EXPECT_EQ(sphere.second_eccentricity_squared, 0.0);
        EXPECT_EQ(sphere.meridian_radius(0.7), 6371000.0);
        EXPECT_EQ(sphere.prime_vertical_radius(0.7), 6371000.0);
        EXPECT_DOUBLE_EQ(sphere.azimuth_radius(0.7, 0.3), 6371000.0);
    }

    const ellipsoid clarke = ellipsoid::from_axes(6378206.4, 6356583.8);
    // The axes differ by 21622.6, and 6378206.4 / 21622.6 gives 294.9787.
    EXPECT_DOUBLE_EQ(clarke.inverse_flattening(), 294.9786982139006);
    EXPECT_NEAR(clarke.semi_minor_axis, 6356583.8, 1e-8);
    EXPECT_EQ(ellipsoid::from_axes(6378137.0, 6378137.0).flattening, 0.0);
    // A minor axis longer than the major one is not kept: the result is a sphere with the major
    // radius.
    EXPECT_EQ(ellipsoid::from_axes(6378137.0, 6400000.0).semi_minor_axis, 6378137.0);
    // The second argument is the squared eccentricity, not the eccentricity itself.
    EXPECT_NEAR(ellipsoid::from_eccentricity(6378137.0, wgs84.eccentricity_squared).semi_minor_axis,
                wgs84.semi_minor_axis, 1e-6);

    const ellipsoid a1 = ellipsoid::from_axes(6378137.0, 6356752.0);
    ellipsoid shifted = a1;
    // Equality tolerates a small difference in the axes: 0.00005 still compares equal, while the
    // two shifts together, 0.0002, do not.
    shifted.semi_major_axis += 0.00005;
    EXPECT_TRUE(shifted == a1);
    shifted.semi_major_axis += 0.00015;
    EXPECT_FALSE(shifted == a1);
    ellipsoid minor = a1;
    minor.semi_minor_axis -= 0.0002;
    EXPECT_TRUE(minor != a1);
    // The same 0.0002 that breaks equality passes here, since the caller gives the tolerance.
    EXPECT_TRUE(minor.axes_within(a1, 0.001));

    EXPECT_EQ(wgs84.prime_vertical_radius(0.0), 6378137.0);
    EXPECT_DOUBLE_EQ(wgs84.meridian_radius(0.0), 6378137.0 * (1.0 - wgs84.eccentricity_squared));
    // The cosine of the double nearest to pi/2 is about 6e-17, not zero; times 6.4e6 that leaves
    // some 4e-10, hence the small tolerance.
    EXPECT_NEAR(wgs84.parallel_radius(std::numbers::pi / 2.0), 0.0, 1e-9);
    EXPECT_EQ(wgs84.height_reduction_factor(0.8, 0.0), 1.0);
}

TEST(Ellipsoid, FreeFunctions)
{
    EXPECT_EQ(b_from_inverse_flattening(6378137.0, 0.0), 6378137.0);
    EXPECT_DOUBLE_EQ(b_from_inverse_flattening(6378137.0, 298.257223563), 6356752.314245179);
    // Equal axes would divide by zero in a / (a - b), so the result is 0, the value that
    // b_from_inverse_flattening reads back as a sphere.
    EXPECT_EQ(inverse_flattening_from_axes(5.0, 5.0), 0.0);
    EXPECT_EQ(flattening_from_axes(5.0, 5.0), 0.0);
    EXPECT_DOUBLE_EQ(inverse_flattening_from_axes(6378206.4, 6356583.8), 6378206.4 / (6378206.4 - 6356583.8));
    // The flag selects the squared value when true and its root when false.
    EXPECT_DOUBLE_EQ(eccentricity_from_inverse_flattening(298.257223563, true), 0.006694379990141316);
    EXPECT_DOUBLE_EQ(eccentricity_from_inverse_flattening(298.257223563, false), std::sqrt(0.006694379990141316));
    EXPECT_DOUBLE_EQ(second_eccentricity_from_inverse_flattening(298.257223563, true), 0.006739496742276434);
    // These two functions do not read 0 as a sphere: the eccentricity comes out as 1 and the
    // second one as infinity. Code holding a sphere must not expect 0 from them, as it can from
    // the constructor.
    EXPECT_EQ(eccentricity_from_inverse_flattening(0.0, false), 1.0);
    EXPECT_TRUE(std::isinf(second_eccentricity_from_inverse_flattening(0.0, true)));
}

#if VEXLO_HAVE_GEOGRAPHICLIB
// Radii of curvature and mean radii against GeographicLib's Ellipsoid.
TEST(Ellipsoid, RadiiAgreeWithGeographicLib)
{
    struct shape {
        double a;
        double inverse_flattening;
    };
    for (const shape& s : std::vector<shape>{{6378137.0, 298.257223563}, {6377397.155, 299.1528128},
                                             {6378249.145, 293.465}, {6378388.0, 297.0}}) {
        const ellipsoid e(s.a, s.inverse_flattening);
        // GeographicLib expects the flattening itself, so the inverse is turned over here.
        const GeographicLib::Ellipsoid g(s.a, 1.0 / s.inverse_flattening);
        EXPECT_NEAR(e.semi_minor_axis, g.PolarRadius(), 1e-8);
        EXPECT_NEAR(e.eccentricity_squared, g.EccentricitySq(), 1e-13 * g.EccentricitySq());
        for (double lat : {-89.0, -45.0, 0.0, 12.5, 52.0, 80.0}) {
            const double phi = lat * deg;
            EXPECT_NEAR(e.meridian_radius(phi), g.MeridionalCurvatureRadius(lat), 1e-6) << lat;
            // The variants ending in _sin take the sine of the latitude. That is enough for the
            // parallel radius too, because the cosine is never negative between -90 and 90
            // degrees.
            EXPECT_NEAR(e.meridian_radius_sin(std::sin(phi)), g.MeridionalCurvatureRadius(lat), 1e-6) << lat;
            EXPECT_NEAR(e.prime_vertical_radius(phi), g.TransverseCurvatureRadius(lat), 1e-6) << lat;
            EXPECT_NEAR(e.parallel_radius(phi), g.CircleRadius(lat), 1e-6) << lat;
            EXPECT_NEAR(e.parallel_radius_sin(std::sin(phi)), g.CircleRadius(lat), 1e-6) << lat;
            const double m = g.MeridionalCurvatureRadius(lat);
            const double n = g.TransverseCurvatureRadius(lat);
            // The Gaussian radius is the geometric mean of the two principal radii, m along the
            // meridian and n across it.
            EXPECT_NEAR(e.gaussian_radius(phi), std::sqrt(m * n), 1e-6) << lat;
            EXPECT_NEAR(e.curvature_ratio(phi), n / m, 1e-14) << lat;
            // Azimuth 0 gives the meridian radius and 90 the prime vertical radius; 30 and 135 mix
            // the two.
            for (double azimuth : {0.0, 30.0, 90.0, 135.0}) {
                EXPECT_NEAR(e.azimuth_radius(phi, azimuth * deg), g.NormalCurvatureRadius(lat, azimuth), 1e-6)
                    << lat << " " << azimuth;
            }
            // Geocentric radius: distance of the surface point from the centre.
            const double x = n * std::cos(phi);
            // The factor 1 - e^2 shortens the polar coordinate; without it the point would lie off
            // the ellipsoid.
            const double z = n * (1.0 - e.eccentricity_squared) * std::sin(phi);
            EXPECT_NEAR(e.geocentric_radius(phi), std::hypot(x, z), 1e-6) << lat;
        }
        // The quarter meridian is a series to e^8; its remainder is below a millimetre.
        EXPECT_NEAR(e.quarter_meridian(), g.QuarterMeridian(), 1e-3);
        // The authalic radius belongs to the sphere of equal area, from A = 4 pi R^2, and the
        // volumetric radius to the sphere of equal volume, from V = 4/3 pi R^3.
        EXPECT_NEAR(e.authalic_radius(), std::sqrt(g.Area() / (4.0 * std::numbers::pi)), 1e-6);
        EXPECT_NEAR(e.volumetric_radius(), std::cbrt(g.Volume() * 3.0 / (4.0 * std::numbers::pi)), 1e-6);
        EXPECT_NEAR(e.mean_axis_radius(), (s.a + g.PolarRadius()) / 2.0, 1e-6);
        // The major axis counts twice here, unlike in the plain mean of the two axes above.
        EXPECT_NEAR(e.mean_radius(), (2.0 * s.a + g.PolarRadius()) / 3.0, 1e-6);
        // The closed form ((a^1.5 + b^1.5) / 2)^(2/3) approximates the rectifying radius to a
        // few tenths of a millimetre.
        EXPECT_NEAR(e.rectifying_radius(), g.QuarterMeridian() * 2.0 / std::numbers::pi, 1e-3);
    }
}
#else
// GeographicLib was not found when the build was configured; the oracle test cannot run.
TEST(Ellipsoid, RadiiAgreeWithGeographicLib)
{
    // Both branches register the same test name, so the test is listed however the build was
    // configured.
    VEXLO_REQUIRE_ORACLE(false, "GeographicLib (package libgeographiclib-dev)");
}
#endif
