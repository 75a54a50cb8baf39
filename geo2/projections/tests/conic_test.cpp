// The conic projections beyond their reference tables: the cone constants in their degenerate
// set-ups, the apex and the poles, the west orientated, Belgian and Michigan forms, the Albers
// cone without a cone, and the polyconic's equator, reflection and refusals.
#include "geo2/projections/albers_equal_area.h"
#include "geo2/projections/american_polyconic.h"
#include "geo2/projections/lambert_conic_conformal_1sp.h"
#include "geo2/projections/lambert_conic_conformal_1sp_west.h"
#include "geo2/projections/lambert_conic_conformal_2sp.h"
#include "geo2/projections/lambert_conic_conformal_2sp_belgium.h"
#include "geo2/projections/lambert_conic_conformal_2sp_michigan.h"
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

namespace {

void expect_round_trip(const map_projection& forward, const point3& g, double tolerance = 1e-11)
{
    const point3 back = forward.inverse()->apply(forward.apply(g));
    EXPECT_NEAR(std::remainder(back.x - g.x, 2 * pi), 0.0, tolerance) << g.x << " " << g.y;
    EXPECT_NEAR(back.y, g.y, tolerance) << g.x << " " << g.y;
    EXPECT_EQ(back.z, g.z);
}

} // namespace

TEST(LambertConicConformal, ConeConstants)
{
    // A latitude of origin on the equator: n = 1, a F = a, r0 = a.
    const lambert_conic_conformal_1sp equator(wgs84, {0.0, 0.0}, {0.0, 0.0}, 1.0);
    EXPECT_EQ(equator.cone_constant(), 1.0);
    EXPECT_DOUBLE_EQ(equator.radius_factor(), wgs84.semi_major_axis);
    EXPECT_DOUBLE_EQ(equator.origin_radius(), wgs84.semi_major_axis);
    // Parallels symmetric about the equator: n = 1.
    const lambert_conic_conformal_2sp symmetric(wgs84, {0.0, 0.0}, {0.0, 0.0}, 1.0, 30 * deg, -30 * deg);
    EXPECT_EQ(symmetric.cone_constant(), 1.0);
    // Equal parallels: n = sin phi1, the one-parallel cone through phi1.
    const lambert_conic_conformal_2sp tangent(wgs84, {10 * deg, 40 * deg}, {1000.0, 2000.0}, 1.0, 40 * deg,
                                              40 * deg + 5e-9);
    const lambert_conic_conformal_1sp one(wgs84, {10 * deg, 40 * deg}, {1000.0, 2000.0}, 1.0);
    EXPECT_DOUBLE_EQ(tangent.cone_constant(), std::sin(40 * deg));
    for (const point3& g : {point3{12 * deg, 45 * deg, 0}, point3{-20 * deg, 10 * deg, 0}}) {
        const point3 a = tangent.apply(g), b = one.apply(g);
        EXPECT_NEAR(a.x, b.x, 1e-8);
        EXPECT_NEAR(a.y, b.y, 1e-8);
    }
    // Ids and variant of the constructors.
    EXPECT_EQ(one.variant(), 1);
    EXPECT_TRUE(one.has_parameter(pp_scale_factor));
    EXPECT_EQ(tangent.variant(), 2);
    EXPECT_FALSE(tangent.has_parameter(pp_scale_factor)); // k0 exactly 1
    EXPECT_TRUE(tangent.has_parameter(pp_standard_parallel_2));
    const lambert_conic_conformal_2sp scaled(wgs84, {}, {}, 0.9999, 30 * deg, 40 * deg);
    EXPECT_TRUE(scaled.has_parameter(pp_scale_factor));
    // A notified change of a standard parallel prepares the cone again.
    lambert_conic_conformal_2sp changed(wgs84, {}, {}, 1.0, 30 * deg, 50 * deg);
    changed.set_standard_parallel_2(40 * deg, true);
    EXPECT_DOUBLE_EQ(changed.cone_constant(), scaled.cone_constant());
}

TEST(LambertConicConformal, ApexPolesAndWrapping)
{
    const lambert_conic_conformal_2sp north(wgs84, {0.0, 45 * deg}, {100.0, 200.0}, 0.9, 40 * deg, 50 * deg);
    // The north pole is the apex (FE, FN + k0 r0); the inverse of the apex is the pole.
    const point3 apex = north.apply({0.3, pi / 2, 0.0});
    EXPECT_DOUBLE_EQ(apex.x, 100.0);
    EXPECT_DOUBLE_EQ(apex.y, 200.0 + 0.9 * north.origin_radius());
    EXPECT_EQ(north.inverse()->apply(apex).y, pi / 2);
    // The south pole lies at infinity: refused, as is a latitude beyond it.
    EXPECT_THROW(north.apply({0.3, -pi / 2, 0.0}), undefined_result);
    EXPECT_THROW(north.apply({0.3, -91 * deg, 0.0}), undefined_result);
    // A southern cone the other way round.
    const lambert_conic_conformal_2sp south(wgs84, {0.0, -45 * deg}, {0.0, 0.0}, 1.0, -40 * deg, -50 * deg);
    EXPECT_LT(south.cone_constant(), 0.0);
    EXPECT_EQ(south.inverse()->apply(south.apply({0.3, -pi / 2, 0.0})).y, -pi / 2);
    EXPECT_THROW(south.apply({0.3, pi / 2, 0.0}), undefined_result);
    for (const point3& g : {point3{0.5, -0.7, 4.0}, point3{-2.9, 0.2, 0.0}, point3{3.0, -1.4, 0.0}}) {
        expect_round_trip(south, g);
        expect_round_trip(north, g, 1e-10);
    }
    // 359 degrees east is one step of 2 pi from 1 degree west.
    const point3 a = north.apply({359 * deg, 0.5, 0.0});
    const point3 b = north.apply({-1 * deg, 0.5, 0.0});
    EXPECT_NEAR(a.x, b.x, 1e-7);
    EXPECT_NEAR(a.y, b.y, 1e-7);
}

// The convergence of a cone is the angle of the meridian's image, n (lambda - lambda0), on both
// sides of the equator and beyond 90 degrees of longitude; the numeric measure of the base agrees.
TEST(LambertConicConformal, ConvergenceIsTheMeridianAngle)
{
    const lambert_conic_conformal_1sp north(wgs84, {-77 * deg, 18 * deg}, {250000.0, 150000.0}, 1.0);
    const lambert_conic_conformal_2sp south(wgs84, {130 * deg, -25 * deg}, {0.0, 0.0}, 1.0, -10 * deg, -40 * deg);
    const lambert_conic_conformal_2sp_belgium belgium(wgs84, {4 * deg, 90 * deg}, {0.0, 0.0}, 1.0, 49.8 * deg,
                                                      51.2 * deg);
    for (const lambert_conic_conformal_base* cone :
         std::vector<const lambert_conic_conformal_base*>{&north, &south, &belgium}) {
        for (const double dl : {-150.0, -95.0, -20.0, 0.0, 5.0, 100.0}) {
            for (const double lat : {-50.0, -5.0, 5.0, 60.0}) {
                const point3 g{cone->origin().longitude + dl * deg, lat * deg, 0.0};
                const double gamma = cone->convergence(g);
                EXPECT_NEAR(gamma, cone->cone_constant() * dl * deg - cone->angle_correction(), 1e-15);
                EXPECT_NEAR(gamma, cone->map_projection::convergence(g), 1e-9) << dl << " " << lat;
            }
        }
    }
}

TEST(LambertConicConformal, WestOrientated)
{
    lambert_conic_conformal_1sp_west west(wgs84, {-77 * deg, 18 * deg}, {250000.0, 150000.0}, 1.0);
    EXPECT_EQ(west.orientation(), orientation_west_north);
    EXPECT_EQ(west.false_origin(), (grid_origin{250000.0, 150000.0}));
    // East of the central meridian the westing falls below the false easting.
    EXPECT_LT(west.apply({-76 * deg, 18 * deg, 0.0}).x, 250000.0);
    EXPECT_GT(west.apply({-78 * deg, 18 * deg, 0.0}).x, 250000.0);
    expect_round_trip(west, {-70 * deg, 30 * deg, 5.0});
    EXPECT_EQ(west.tag(), make_tag("fl1w"));
    EXPECT_EQ(west.inverse()->tag(), make_tag("rl1w"));
    EXPECT_EQ(west.inverse()->epsg_method(), -9826);

    struct orientation_case {
        int orientation;
        int code;
        const char* name;
    };
    for (const orientation_case& c : std::vector<orientation_case>{{0, 9826, "Lambert Conformal Conic 1SP West"},
                                                                    {1, 9801, "Lambert Conformal Conic 1SP"},
                                                                    {2, 9826, "Lambert Conformal Conic 1SP West"},
                                                                    {3, 9826, "Lambert Conformal Conic 1SP West"}}) {
        lambert_conic_conformal_1sp_west w(wgs84, {0.0, 0.5}, {0.0, 0.0}, 1.0);
        w.set_orientation(c.orientation, false);
        EXPECT_EQ(w.epsg_method(), c.code) << c.orientation;
        EXPECT_EQ(w.orientation_method_code(), c.code) << c.orientation;
        EXPECT_EQ(w.name(), c.name) << c.orientation;
    }

    // Orientation 1 with notification: the easting is converted back, the grid is east-north.
    const lambert_conic_conformal_1sp plain(wgs84, {-77 * deg, 18 * deg}, {250000.0, 150000.0}, 1.0);
    west.set_orientation(orientation_east_north, true);
    EXPECT_EQ(west.false_origin(), (grid_origin{250000.0, 150000.0}));
    EXPECT_EQ(west.method_authority().code, 9801);
    const point3 g{-75 * deg, 20 * deg, 0.0};
    EXPECT_EQ(west.apply(g), plain.apply(g));
    // Preparing again does not move the false easting.
    west.set_orientation(orientation_west_north, true);
    west.prepare();
    west.set_parameter(pp_latitude_of_origin, 18 * deg, true);
    EXPECT_EQ(west.false_origin(), (grid_origin{250000.0, 150000.0}));
    EXPECT_NEAR(west.apply(g).x, 2 * 250000.0 - plain.apply(g).x, 1e-9);

    // The east-north constructor and the one from another cone.
    const lambert_conic_conformal_1sp_west east(wgs84, {-77 * deg, 18 * deg}, 250000.0, 150000.0, 1.0);
    EXPECT_EQ(east.orientation(), orientation_east_north);
    EXPECT_EQ(east.apply(g), plain.apply(g));
    const lambert_conic_conformal_1sp_west mirrored(plain);
    EXPECT_EQ(mirrored.orientation(), orientation_west_north);
    EXPECT_EQ(mirrored.apply(g).x, -plain.apply(g).x);
    EXPECT_EQ(mirrored.false_origin().easting, -250000.0);
}

TEST(LambertConicConformal, BelgiumAndMichigan)
{
    const lambert_conic_conformal_2sp_belgium belgium(international_1924(), {4.356939722 * deg, 90 * deg},
                                                      {150000.01, 5400088.44}, 1.0, 49.833333901 * deg,
                                                      51.166667234 * deg);
    EXPECT_EQ(belgium.angle_correction(), lambert_conic_conformal_2sp_belgium::belgian_angle);
    EXPECT_NEAR(belgium.angle_correction() / deg * 3600.0, 29.2985, 1e-10);
    // On the central meridian theta is -29.2985": slightly west of the false easting.
    const double e = belgium.apply({4.356939722 * deg, 50.5 * deg, 0.0}).x;
    EXPECT_LT(e, 150000.01 - 1.0);
    expect_round_trip(belgium, {5.8 * deg, 50.7 * deg, 0.0});
    EXPECT_EQ(belgium.epsg_method(), 9803);
    EXPECT_EQ(belgium.inverse()->tag(), make_tag("rl2b"));
    // A notified change prepares the cone and keeps the correction.
    lambert_conic_conformal_2sp_belgium changed(belgium);
    changed.set_standard_parallel_1(49.5 * deg, true);
    EXPECT_EQ(changed.angle_correction(), belgium.angle_correction());
    EXPECT_NE(changed.cone_constant(), belgium.cone_constant());

    // Michigan: the ellipsoid scaling factor joins the scale factor once.
    struct michigan_case {
        double k0, axis;
    };
    for (const michigan_case& c : std::vector<michigan_case>{
             {1.0, 1.0000382}, {0.9999, 0.9999 * 1.0000382}, {1.0000382, 1.0000382}}) {
        lambert_conic_conformal_2sp_michigan m(clarke_1866(), {-84.3 * deg, 43.3 * deg}, {0.0, 0.0}, c.k0,
                                               44.2 * deg, 45.7 * deg);
        EXPECT_DOUBLE_EQ(m.axis_scale_factors().x, c.axis) << c.k0;
        EXPECT_DOUBLE_EQ(m.axis_scale_factors().y, c.axis) << c.k0;
        EXPECT_EQ(m.axis_scale_factors().z, 1.0);
        m.set_parameter(pp_scale_factor, c.k0, true);
        EXPECT_DOUBLE_EQ(m.axis_scale_factors().x, c.axis) << c.k0;
        m.prepare();
        EXPECT_DOUBLE_EQ(m.axis_scale_factors().x, c.axis) << c.k0;
        EXPECT_EQ(m.ellipsoid_scaling_factor(), 1.0000382);
    }
}

TEST(AlbersEqualArea, NoConeAndApex)
{
    // Equal standard parallels give no cone: built, but every point is refused.
    const albers_equal_area none(wgs84, {0.0, 40 * deg}, {0.0, 0.0}, 1.0, 40 * deg, 40 * deg);
    EXPECT_EQ(none.cone_constant(), 0.0);
    EXPECT_THROW(none.apply({0.1, 0.7, 0.0}), undefined_result);
    EXPECT_THROW(none.inverse()->apply({0.0, 0.0, 0.0}), undefined_result);

    const albers_equal_area conus(grs_1980(), {-96 * deg, 23 * deg}, {1000.0, 2000.0}, 1.0, 29.5 * deg,
                                  45.5 * deg);
    const auto reverse = conus.inverse();
    EXPECT_EQ(reverse->tag(), make_tag("raea"));
    EXPECT_EQ(reverse->epsg_method(), -9822);
    // The false origin's position maps to the false origin and back.
    const point3 origin = conus.apply({-96 * deg, 23 * deg, 0.0});
    EXPECT_NEAR(origin.x, 1000.0, 1e-8);
    EXPECT_NEAR(origin.y, 2000.0, 1e-8);
    // The north pole maps to a circle about the apex and comes back as the pole.
    const point3 pole = conus.apply({-50 * deg, pi / 2, 0.0});
    EXPECT_EQ(reverse->apply(pole).y, pi / 2);
    // The apex and grid points inside the pole's circle lie beyond the map: refused, not answered
    // with the false origin.
    const point3 apex{1000.0, 2000.0 + conus.origin_radius(), 0.0};
    EXPECT_THROW(reverse->apply(apex), undefined_result);
    EXPECT_THROW(reverse->apply({apex.x + 10.0, apex.y - 10.0, 0.0}), undefined_result);
    // A southern cone agrees with itself both ways.
    const albers_equal_area south(grs_1980(), {132 * deg, 0.0}, {0.0, 0.0}, 1.0, -18 * deg, -36 * deg);
    EXPECT_LT(south.cone_constant(), 0.0);
    for (const point3& g : {point3{120 * deg, -30 * deg, 1.0}, point3{150 * deg, 5 * deg, 0.0}}) {
        expect_round_trip(south, g);
        expect_round_trip(conus, g);
    }
}

// Near a pole the non-conformal point scale measures along the meridian only; where its grid
// steps leave the map (past the Albers pole circle) it is refused.
TEST(AlbersEqualArea, PointScaleNearThePole)
{
    const american_polyconic poly(clarke_1866(), {-96 * deg, 30 * deg}, {0.0, 0.0}, 1.0);
    const scale_pair near_pole = poly.scale_factor(point3{-96 * deg, pi / 2 - 1e-5, 0.0});
    EXPECT_EQ(near_pole.first, near_pole.second);
    const albers_equal_area conus(grs_1980(), {-96 * deg, 23 * deg}, {0.0, 0.0}, 1.0, 29.5 * deg, 45.5 * deg);
    EXPECT_THROW(conus.scale_factor(point3{-96 * deg, pi / 2 - 1e-5, 0.0}), undefined_result);
    EXPECT_FALSE(conus.is_conformal());
    // Equal area: the two scales multiply to 1 along the central meridian.
    const scale_pair k = conus.scale_factor(point3{-96 * deg, 37 * deg, 0.0});
    EXPECT_NEAR(k.first * k.second, 1.0, 1e-8);
}

// Millimetres from the equator the method tends to x = a dl and y = a phi (M'(0) + dl^2 / 2)
// with relative terms of order phi^2 (below 1e-13 here): an oracle that, unlike PROJ's forward,
// loses nothing to 1 - cos(dl sin phi). The inverse must return the same point.
TEST(AmericanPolyconic, MillimetresFromTheEquator)
{
    const datum_ellipsoid grs67("GRS 1967", 6378160.0, 298.247167427);
    const american_polyconic poly(grs67, {-54 * deg, 0.0}, {5000000.0, 10000000.0}, 1.0);
    const double a = grs67.semi_major_axis;
    const double slope0 = poly.meridian_arc_slope(0.0);
    for (const double dl_deg : {1.0, -10.0, 20.0}) {
        for (const double lat_deg : {1e-8, -1e-8, 1e-7, 1e-6, -1e-6, 1e-5}) {
            const double dl = dl_deg * deg;
            const double phi = lat_deg * deg;
            const point3 g{-54 * deg + dl, phi, 0.0};
            const point3 q = poly.apply(g);
            EXPECT_NEAR(q.x, 5000000.0 + a * dl, 1e-6) << dl_deg << " " << lat_deg;
            EXPECT_NEAR(q.y, 10000000.0 + a * phi * (slope0 + dl * dl / 2.0), 1e-6) << dl_deg << " " << lat_deg;
            const point3 back = poly.inverse()->apply(q);
            // Newton's latitude stops within 1.6e-11 rad (0.1 mm).
            EXPECT_NEAR((back.x - g.x) * a, 0.0, 1e-4) << dl_deg << " " << lat_deg;
            EXPECT_NEAR((back.y - g.y) * a, 0.0, 1e-4) << dl_deg << " " << lat_deg;
        }
    }
}

// Within a few metres of a pole C = W tan(phi) of the inverse's Newton function exceeds 1e5; the
// function written without cancelling terms settles there (its expanded form wandered by 2 mm
// from step to step at 89.9999 degrees and never settled).
TEST(AmericanPolyconic, InverseSettlesNearThePoles)
{
    const american_polyconic poly(clarke_1866(), {-96 * deg, 30 * deg}, {1000000.0, 500000.0}, 1.0);
    for (const double lat : {89.9999, -89.9999, 89.99999, -89.999, 89.99}) {
        for (const double dl : {0.0, 1.0, -10.0, 60.0}) {
            // Longitudes scaled by cos(phi): 1e-11 rad of latitude is 0.06 mm.
            const point3 g{(-96 + dl) * deg, lat * deg, 0.0};
            const point3 back = poly.inverse()->apply(poly.apply(g));
            EXPECT_NEAR(back.y, g.y, 1e-11) << lat << " " << dl;
            EXPECT_NEAR(std::remainder(back.x - g.x, 2 * pi) * std::cos(g.y), 0.0, 1e-11) << lat << " " << dl;
        }
    }
}

TEST(AmericanPolyconic, EquatorReflectionAndRefusal)
{
    const american_polyconic poly(clarke_1866(), {-96 * deg, 30 * deg}, {1000.0, 2000.0}, 0.9998);
    const double a = clarke_1866().semi_major_axis;
    EXPECT_DOUBLE_EQ(poly.meridian_arc_at_origin(), poly.meridian_arc(30 * deg));
    EXPECT_NEAR(poly.meridian_arc(30 * deg), meridian_arc(clarke_1866(), 30 * deg), 1e-8);
    // On the equator: E = FE + k0 a dl, N = FN - k0 M0.
    const point3 eq = poly.apply({-90 * deg, 0.0, 0.0});
    EXPECT_NEAR(eq.x, 1000.0 + 0.9998 * a * 6 * deg, 1e-8);
    EXPECT_NEAR(eq.y, 2000.0 - 0.9998 * poly.meridian_arc_at_origin(), 1e-8);
    // And back: a northing of FN - k0 M0 is the equator.
    const point3 back = poly.inverse()->apply(eq);
    EXPECT_EQ(back.y, 0.0);
    EXPECT_NEAR(back.x, -90 * deg, 1e-15);
    // 90 degrees from the central meridian is refused; 100 degrees is reflected and comes back.
    EXPECT_THROW(poly.apply({-6 * deg, 0.4, 0.0}), undefined_result);
    EXPECT_THROW(poly.apply({-186 * deg + 5e-9, 0.4, 0.0}), undefined_result);
    expect_round_trip(poly, {4 * deg, 0.4, 0.0}, 1e-10);
    expect_round_trip(poly, {-196 * deg + 2 * pi, -0.3, 0.0}, 1e-10);
    const american_polyconic at_equator(clarke_1866(), {0.0, 0.0}, {0.0, 0.0}, 1.0);
    EXPECT_EQ(at_equator.meridian_arc_at_origin(), 0.0);
    EXPECT_EQ(poly.inverse()->tag(), make_tag("rapc"));
    EXPECT_EQ(poly.epsg_method(), 9818);
    EXPECT_FALSE(poly.is_conformal());
}
