// The shared projection mathematics: the geodesic and the great circle against GeodSolve
// (tests/data/geodesic.txt, written by gen_oracles.py), the meridian arc against geodesic
// lengths along meridians, the latitude functions against their own inverses and their
// definitions, and the zone arithmetic and domain edges.
#include "geo2/projections/projection_math.h"

#include "geo2/items/datum_ellipsoid.h"

#include "projection_test_support.h"
#include "testing/test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

using namespace Vexlo::geo2;
using projection_test::pi;
using projection_test::deg;
using projection_test::wgs84;

namespace {


struct geodesic_row {
    std::string kind;
    double a, rf, v[6];
};

std::vector<geodesic_row> geodesic_table()
{
    std::ifstream file(std::string(VEXLO_TEST_DATA_DIR) + "/geodesic.txt");
    EXPECT_TRUE(file.good()) << "missing geodesic.txt";
    std::vector<geodesic_row> rows;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream in(line);
        geodesic_row r{};
        in >> r.kind >> r.a >> r.rf;
        for (double& x : r.v) {
            in >> x;
        }
        EXPECT_FALSE(in.fail()) << line;
        rows.push_back(r);
    }
    EXPECT_GT(rows.size(), 40u);
    return rows;
}

double azimuth_difference(double a, double b) { return std::fabs(std::remainder(a - b, 2.0 * pi)); }

} // namespace

// Inverse and direct problems on two ellipsoids and a sphere (where the great circle answers).
TEST(ProjectionMath, GeodesicAgreesWithGeodSolve)
{
    for (const geodesic_row& r : geodesic_table()) {
        SCOPED_TRACE(r.kind + " a=" + std::to_string(r.a) + " " + std::to_string(r.v[0]) + " " +
                     std::to_string(r.v[1]) + " " + std::to_string(r.v[2]) + " " + std::to_string(r.v[3]));
        const datum_ellipsoid e("", r.a, r.rf);
        const point3 p1{r.v[0] * deg, r.v[1] * deg, 0.0};
        if (r.kind == "inverse") {
            const point3 p2{r.v[2] * deg, r.v[3] * deg, 0.0};
            const arc_and_azimuth got = geodesic_inverse(e, p1, p2);
            // Within 0.2 mm: lines of 20,000 km across a pole come within 0.13 mm of GeodSolve.
            EXPECT_NEAR(got.distance, r.v[4], 2e-4);
            // An azimuth error of 1e-9 rad moves the far end of a 10,000 km line by 1 cm.
            EXPECT_LT(azimuth_difference(got.azimuth, r.v[5] * deg), 1e-9);
            EXPECT_GE(got.azimuth, 0.0);
            EXPECT_LT(got.azimuth, 2.0 * pi);
        } else {
            const point3 end = geodesic_direct(e, p1, r.v[3], to_zero_two_pi(r.v[2] * deg));
            const double dlon = std::remainder(end.x / deg - r.v[4], 360.0) * deg * std::cos(r.v[5] * deg);
            EXPECT_LT(r.a * std::hypot(dlon, end.y - r.v[5] * deg), 1e-4);
        }
    }
}

TEST(ProjectionMath, GeodesicSpecialCases)
{
    // Along a meridian the azimuth is exactly north or south.
    EXPECT_EQ(geodesic_inverse(wgs84, {0.3, 0.2, 0}, {0.3, 0.5, 0}).azimuth, 0.0);
    EXPECT_EQ(geodesic_inverse(wgs84, {0.3, 0.5, 0}, {0.3, -0.2, 0}).azimuth, pi);
    // A point to itself.
    EXPECT_EQ(geodesic_inverse(wgs84, {0.3, 0.5, 0}, {0.3, 0.5, 0}).distance, 0.0);
    // A sphere is the great circle times the radius.
    const datum_ellipsoid sphere("", 6371007.0, 0.0);
    const point3 p1{-0.4, 0.7, 0}, p2{1.9, -0.3, 0};
    const arc_and_azimuth gc = great_circle_inverse(p1, p2);
    const arc_and_azimuth g = geodesic_inverse(sphere, p1, p2);
    EXPECT_DOUBLE_EQ(g.distance, 6371007.0 * gc.distance);
    EXPECT_DOUBLE_EQ(g.azimuth, gc.azimuth);
    // Direct then inverse returns the distance and azimuth used, on both sides of the equator.
    for (double azimuth : {0.3, 1.6, 3.0, 4.4, 6.0}) {
        for (double s : {150.0, 2.0e5, 6.0e6}) {
            const point3 start{0.2, -0.4, 0};
            const point3 end = geodesic_direct(wgs84, start, s, azimuth);
            const arc_and_azimuth back = geodesic_inverse(wgs84, start, end);
            EXPECT_NEAR(back.distance, s, 1e-4) << azimuth << " " << s;
            EXPECT_LT(azimuth_difference(back.azimuth, azimuth), 1e-9) << azimuth << " " << s;
        }
    }
}

// The meridian arc (Helmert's series to n^6) is the geodesic length along a meridian; GeodSolve's
// lines from the equator and across it give it independently, to nanometres.
TEST(ProjectionMath, MeridianArcAndFootpointLatitude)
{
    int checked = 0;
    for (const geodesic_row& r : geodesic_table()) {
        if (r.kind != "inverse" || r.v[0] != r.v[2] || r.rf == 0.0) {
            continue;
        }
        const datum_ellipsoid e("", r.a, r.rf);
        const double arc = meridian_arc(e, r.v[3] * deg) - meridian_arc(e, r.v[1] * deg);
        // The terms of order n^7 the series leaves out are below a nanometre; the table's lengths
        // are written to 1e-9 m (the old series in e^2 to e^6 left 0.5 mm over a quarter meridian).
        EXPECT_NEAR(arc, r.v[4], 1e-5) << r.v[1] << " to " << r.v[3];
        ++checked;
    }
    EXPECT_GE(checked, 6);
    for (double phi : {-1.5, -0.7, 0.0, 0.01, 0.8, 1.55}) {
        EXPECT_NEAR(footpoint_latitude(wgs84, meridian_arc(wgs84, phi)), phi, 2e-15) << phi;
    }
}

TEST(ProjectionMath, GreatCircleDirectAndPoles)
{
    const point3 p{0.5, 0.2, 0};
    for (double azimuth : {0.0, 0.9, 2.5, 4.0}) {
        const point3 end = great_circle_direct(p, 0.6, azimuth);
        const arc_and_azimuth back = great_circle_inverse(p, end);
        EXPECT_NEAR(back.distance, 0.6, 1e-12) << azimuth;
        EXPECT_LT(azimuth_difference(back.azimuth, azimuth), 1e-12) << azimuth;
    }
    // Due north or south across a pole ends at the pole.
    EXPECT_EQ(great_circle_direct({0.5, 1.2, 0}, 0.5, 0.0).y, pi / 2.0);
    EXPECT_EQ(great_circle_direct({0.5, -1.2, 0}, 0.5, pi).y, -pi / 2.0);
}

TEST(ProjectionMath, UtmZones)
{
    struct zone_case {
        double longitude;
        bool strict;
        int32_t zone;
    };
    for (const zone_case& c : std::vector<zone_case>{{3, true, 31},
                                                      {3.5, true, 0},
                                                      {3.0009, true, 31},
                                                      {-177, true, 1},
                                                      {177, true, 60},
                                                      {-180, false, 1},
                                                      {179.99, false, 60},
                                                      {183, false, 1},
                                                      {360, false, 31},
                                                      {361, false, 0},
                                                      {-180.5, false, 0},
                                                      {std::nan(""), false, 0},
                                                      {std::nan(""), true, 0}}) {
        EXPECT_EQ(utm_zone(c.longitude, c.strict), c.zone) << c.longitude << " " << c.strict;
    }
    EXPECT_EQ(utm_central_meridian(31), 3.0);
    EXPECT_EQ(utm_central_meridian(1), -177.0);
    EXPECT_EQ(utm_central_meridian(60), 177.0);
    EXPECT_EQ(utm_central_meridian(0), 0.0);
    EXPECT_EQ(utm_central_meridian(61), 0.0);
}

TEST(ProjectionMath, AngleWrapping)
{
    EXPECT_DOUBLE_EQ(wrap_angle(190 * deg), -170 * deg);
    EXPECT_DOUBLE_EQ(wrap_angle(-190 * deg), 170 * deg);
    EXPECT_EQ(wrap_angle(pi), pi);
    EXPECT_EQ(wrap_angle_loose(pi + 5e-9), pi + 5e-9);
    EXPECT_DOUBLE_EQ(wrap_angle_loose(pi + 2e-8), -pi + 2e-8);
    EXPECT_DOUBLE_EQ(to_zero_two_pi(-0.5), 2.0 * pi - 0.5);
    EXPECT_EQ(to_zero_two_pi(0.5), 0.5);
    EXPECT_DOUBLE_EQ(to_minus_pi_pi(3.5 * pi), -0.5 * pi);
    EXPECT_EQ(to_minus_pi_pi(-pi), -pi);
}

// Each latitude function against its inverse, and the auxiliary latitudes against the closed
// forms of their definitions.
TEST(ProjectionMath, LatitudeFunctionsInvert)
{
    const double e = datum_ellipsoid().eccentricity;
    for (double phi_deg = -89.0; phi_deg <= 89.0; phi_deg += 7.0) {
        const double phi = phi_deg * deg;
        const double s = std::sin(phi);
        // psi from its definition, written with logarithms only.
        const double psi = std::log(std::tan(pi / 4 + phi / 2)) + e / 2 * std::log((1 - e * s) / (1 + e * s));
        EXPECT_NEAR(isometric_latitude(phi, e), psi, 1e-13) << phi_deg;
        EXPECT_NEAR(latitude_from_isometric(psi, e), phi, 1e-10) << phi_deg;
        const double chi = 2.0 * std::atan(std::exp(psi)) - pi / 2;
        EXPECT_NEAR(latitude_from_conformal(chi, e), phi, 1e-10) << phi_deg;
        // t = tan(pi/4 - chi/2); the inverse steps from pi/2 - 2 atan t.
        const double t = conformal_t(phi, e);
        EXPECT_NEAR(t, std::tan(pi / 4 - chi / 2), 1e-13 * (1 + t)) << phi_deg;
        double iterate = pi / 2 - 2 * std::atan(t);
        for (int i = 0; i < 20; ++i) {
            iterate = conformal_t_inverse_step(iterate, e, t);
        }
        EXPECT_NEAR(iterate, phi, 1e-10) << phi_deg;
        const double beta = std::asin(authalic_q(phi, e) / authalic_q_pole(e));
        EXPECT_NEAR(latitude_from_authalic(beta, e), phi, 1e-10) << phi_deg;
    }
    // A sphere: q = 2 sin phi and the authalic latitude is the latitude.
    EXPECT_DOUBLE_EQ(authalic_q(0.4, 0.0), 2.0 * std::sin(0.4));
    EXPECT_DOUBLE_EQ(latitude_from_authalic(0.4, 0.0), 0.4);
}

// The one-pass inverse of the conformal latitude reaches the fixed points of the iterations that
// define the conic and Transverse Mercator inverses: phi = conformal_t_inverse_step(phi, e, t)
// and Q'' = Q' + e atanh(e tanh Q''). On WGS 84 by the series, on a flatter ellipsoid by Newton.
TEST(ProjectionMath, ConformalLatitudeInverseMatchesTheIterations)
{
    for (const datum_ellipsoid& ellipsoid : {datum_ellipsoid(), datum_ellipsoid("", 6378137.0, 120.0)}) {
        const double e = ellipsoid.eccentricity;
        const conformal_latitude_inverse inverse(ellipsoid);
        for (double phi_deg = -89.9; phi_deg < 90.0; phi_deg += 3.7) {
            const double t = conformal_t(phi_deg * deg, e);
            double fixed = pi / 2 - 2 * std::atan(t);
            for (int i = 0; i < 40; ++i) {
                fixed = conformal_t_inverse_step(fixed, e, t);
            }
            const double tau_prime = 0.5 * (1.0 / t - t);
            EXPECT_NEAR(inverse(tau_prime), fixed, 1e-12) << phi_deg;
            const double q1 = std::asinh(tau_prime);
            double q2 = q1;
            for (int i = 0; i < 40; ++i) {
                q2 = q1 + e * std::atanh(e * std::tanh(q2));
            }
            EXPECT_NEAR(inverse(tau_prime), std::atan(std::sinh(q2)), 1e-12) << phi_deg;
            EXPECT_NEAR(inverse(tau_prime), phi_deg * deg, 1e-12) << phi_deg;
        }
        EXPECT_EQ(inverse(INFINITY), pi / 2);
        EXPECT_EQ(inverse(-INFINITY), -pi / 2);
        EXPECT_EQ(inverse(0.0), 0.0);
    }
    // eccentric_sinh: the series branch against the library functions.
    for (double e : {0.0818, 0.3, 0.9}) {
        for (double s : {-1.0, -0.3, 0.01, 0.7, 1.0}) {
            EXPECT_NEAR(eccentric_sinh(e, s), std::sinh(e * std::atanh(e * s)), 2e-17 + 1e-15 * std::fabs(e * e * s));
        }
    }
}

TEST(ProjectionMath, LatitudeFunctionEdges)
{
    const double e = 0.08;
    EXPECT_EQ(conformal_t(pi / 2, e), 0.0);
    EXPECT_EQ(conformal_t(-2.0, e), conformal_t(-pi / 2, e));
    EXPECT_EQ(conformal_t_inverse_step(0.3, e, 0.0), pi / 2);
    EXPECT_EQ(conformal_t_inverse_step(-pi / 2, e, 0.5), -pi / 2);
    // Near the equator psi = phi (1 - e^2) to first order, with no cut-off where it is taken as
    // phi (a jump of e^2 phi); at the poles both stay finite and invert each other.
    EXPECT_NEAR(isometric_latitude(1e-9, e), 1e-9 * (1.0 - e * e), 1e-22);
    EXPECT_NEAR(latitude_from_isometric(-1e-9, e), -1e-9 / (1.0 - e * e), 1e-22);
    EXPECT_TRUE(std::isfinite(isometric_latitude(pi / 2, e)));
    EXPECT_NEAR(latitude_from_isometric(isometric_latitude(pi / 2 - 1e-9, e), e), pi / 2 - 1e-9, 1e-14);
    EXPECT_NEAR(latitude_from_isometric(isometric_latitude(-pi / 2 + 1e-7, e), e), -pi / 2 + 1e-7, 1e-14);
    EXPECT_EQ(latitude_from_authalic(pi / 2, e), pi / 2);
    EXPECT_EQ(latitude_from_authalic(-pi / 2, e), -pi / 2);
    EXPECT_EQ(parallel_radius_factor(pi / 2, e), 0.0);
    EXPECT_EQ(parallel_radius_factor(0.0, e), 1.0);
    // The parallel whose factor is k has that factor, in the hemisphere of the sign source.
    EXPECT_EQ(standard_parallel_from_scale(1.0, e, 1.0), 0.0);
    EXPECT_EQ(standard_parallel_from_scale(1.2, e, -1.0), 0.0);
    const double phi = standard_parallel_from_scale(0.9, e, -0.3);
    EXPECT_LT(phi, 0.0);
    EXPECT_NEAR(parallel_radius_factor(phi, e), 0.9, 1e-15);
}

// The conformal sphere maps the latitude of origin to chi0 = asin(sin phi0 / n) and back.
TEST(ProjectionMath, ConformalSphere)
{
    const datum_ellipsoid bessel = bessel_1841();
    const double phi0 = 52.156160556 * deg;
    const conformal_sphere s(bessel, phi0, 5.387638889 * deg);
    EXPECT_NEAR(s.to_sphere({0.0, phi0, 0.0}).y, std::asin(std::sin(phi0) / s.n()), 1e-14);
    EXPECT_NEAR(s.radius(), bessel.gaussian_radius(phi0), 1e-6);
    for (double phi : {-1.2, -0.1, 0.0, 0.6, 1.5}) {
        const point3 back = s.from_sphere(s.to_sphere({0.3, phi, 7.0}));
        EXPECT_NEAR(back.x, 0.3, 1e-14);
        EXPECT_NEAR(back.y, phi, 1e-10);
        EXPECT_EQ(back.z, 7.0);
    }
    EXPECT_EQ(s.to_sphere({0.0, pi / 2, 0.0}).y, pi / 2);
}
