// Transforms and chains against PROJ's cct: geographic/geocentric, Helmert in both conventions
// and rotation forms, Molodensky-Badekas, time-dependent Helmert, affine, and a whole datum chain.
#include "cct_oracle.h"
#include "test_owner.h"
#include "two_datum_chain.h"

#include "geo2/operations/geodetic_datum.h"
#include "geo2/operations/affine.h"
#include "geo2/operations/datum_operations.h"
#include "geo2/operations/elementary_transforms.h"
#include "geo2/operations/operation_sequence.h"
#include "geo2/operations/transformation_matrix.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Vexlo::geo2;

namespace {

// Coordinates are in metres, so this is one millimetre. Tests that have to notice smaller errors,
// such as the Helmert ones, set their own tighter bounds.
constexpr double mm = 0.001;
// Pi / 180: multiplying by it turns degrees into radians and dividing turns them back, so 180 *
// deg is pi.
constexpr double deg = 0.017453292519943295;
// Angle differences are compared as lengths on the Earth's surface.
constexpr double earth_radius = 6378137.0;

// Rows hold longitude and latitude in degrees, height in metres and a time in years, in the column
// order cct reads. They include points close to both poles, both sides of the 180 degree meridian,
// a latitude just south of the equator and a height of 800 km; that height also sets the distance
// bound used in the Helmert tolerance.
const std::vector<std::array<double, 4>> geographic_points = {
    {0.0, 0.0, 0.0, 2020.0},       {4.9, 52.37, 45.0, 2020.0},     {-73.98, 40.75, 10.0, 2020.0},
    {151.2, -33.86, 58.3, 2020.0}, {179.99, 89.9, -30.0, 2020.0},  {-179.5, -89.7, 2500.0, 2020.0},
    {10.0, 60.0, 10000.0, 2020.0}, {-45.0, -0.0001, 800000.0, 2020.0},
};

// The tolerance bounds each axis separately, so the distance between the two points may reach
// tolerance times the square root of 3. The text in `what` is the only hint at which case failed,
// because the point's index is not printed.
void expect_near3(const point3& got, const point3& want, double tolerance, const std::string& what)
{
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

// Geographic points (degrees in, radians inside) compared in metres.
void expect_geographic(const point3& got_radians, const point3& want_degrees, const std::string& what)
{
    double dlon = got_radians.x / deg - want_degrees.x;
    // Folds the difference into -180 to 180, so that equal meridians written differently match:
    // -179.9999 against 179.9999 gives -359.9998, which becomes 0.0002 degrees.
    dlon = std::remainder(dlon, 360.0);
    // Meridians converge towards the poles, so the longitude difference is scaled by the cosine of
    // the latitude. At 89.9 degrees that factor is about 0.0017, while on the equator the limit of
    // 1 mm corresponds to about 9e-9 degrees.
    EXPECT_LT(std::fabs(dlon * deg * earth_radius * std::cos(want_degrees.y * deg)), mm) << what;
    EXPECT_LT(std::fabs((got_radians.y / deg - want_degrees.y) * deg * earth_radius), mm) << what;
    EXPECT_NEAR(got_radians.z, want_degrees.z, mm) << what;
}

// Converts the two angles and keeps the height in metres; the time in p[3] has no place in a
// point3 and is dropped.
point3 radians(const std::array<double, 4>& p) { return {p[0] * deg, p[1] * deg, p[2]}; }

// Makes the input rows for the Helmert and affine tests. The same coordinates go to cct and to the
// code under test, so an error in this conversion would move the test points but could not hide an
// error in the transforms; ConversionsAgreeWithCct checks the conversion itself.
std::vector<std::array<double, 4>> geocentric_points()
{
    std::vector<std::array<double, 4>> out;
    const geographic_to_geocentric g(default_datum_ellipsoid());
    for (const auto& p : geographic_points) {
        const point3 c = g.apply(radians(p));
        // The time column is carried along so that the rows still have the four values cct is
        // given; TimeDependentAgreesWithCctAtTheEpoch overwrites it.
        out.push_back({c.x, c.y, c.z, p[3]});
    }
    return out;
}

} // namespace

TEST(GeocentricOracle, ConversionsAgreeWithCct)
{
    REQUIRE_CCT();
    // Pairs the name PROJ knows an ellipsoid by with the code's own definition. Both entries of a
    // row must mean the same ellipsoid, or the comparison fails by far more than the tolerance.
    const struct {
        const char* proj;
        datum_ellipsoid e;
    } cases[] = {
        {"WGS84", default_datum_ellipsoid()},
        {"GRS80", grs_1980()},
        {"bessel", bessel_1841()},
        {"intl", international_1924()},
        {"airy", airy_1830()},
    };
    for (const auto& c : cases) {
        const std::string pipeline = std::string("+proj=cart +ellps=") + c.proj;
        const auto want = cct_oracle::run(pipeline, geographic_points);
        // The loop below indexes `want` by the input's index, so a missing output row has to end
        // the test here.
        ASSERT_EQ(want.size(), geographic_points.size()) << pipeline;
        const geographic_to_geocentric forward(c.e);
        const auto inverse = forward.inverse();
        for (size_t i = 0; i < want.size(); ++i) {
            const point3 got = forward.apply(radians(geographic_points[i]));
            expect_near3(got, want[i], mm, pipeline);
            // Back from cct's geocentric point.
            const point3 back = inverse->apply(want[i]);
            const auto& p = geographic_points[i];
            // The inverse starts from cct's point and not from `got`, so matching errors in the
            // two directions cannot cancel out and pass.
            expect_geographic(back, {p[0], p[1], p[2]}, pipeline + " inverse");
        }
    }
}

TEST(GeocentricOracle, SpecialBranches)
{
    const geocentric_to_geographic g(grs_1980());
    // A point on the equator at the distance of the semi-major axis has height zero. The angles
    // are compared exactly, the height with a small allowance for rounding.
    const point3 equator = g.apply({6378137.0, 0.0, 0.0});
    EXPECT_EQ(equator.x, 0.0);
    EXPECT_EQ(equator.y, 0.0);
    EXPECT_NEAR(equator.z, 0.0, 1e-9);
    const point3 pole = g.apply({0.0, 0.0, -6400000.0});
    EXPECT_EQ(pole.x, 0.0);
    // The nearest double to minus pi / 2, expected exactly: on the axis the latitude depends only
    // on the sign of z.
    EXPECT_EQ(pole.y, -1.5707963267948966);
    // On the axis the height is |z| less the semi-minor axis, here 6400000 - 6356752.314, or about
    // 43247.686 m.
    EXPECT_NEAR(pole.z, 6400000.0 - grs_1980().semi_minor_axis, 1e-9);
    // Just inside the thresholds the special branches give exact zeros.
    EXPECT_EQ(g.apply({6378137.0, 10.0, 0.00099}).y, 0.0);
    EXPECT_EQ(g.apply({0.0009, 0.0, 6356752.0}).x, 0.0);
}

// The closed form agrees with the iteration it replaced (within the iteration's own stopping
// tolerances, 1e-11 rad and 0.1 mm) over latitudes from pole to pole, heights from deep below the
// surface to orbit, several ellipsoids, and the points next to the axis and the equator where
// the branches meet; the iteration stays the answer near the centre.
TEST(GeocentricOracle, ClosedFormMatchesIteration)
{
    for (const ellipsoid& e : {grs_1980(), international_1924(), bessel_1841()}) {
        const geocentric_to_geographic closed(e);
        const geographic_to_geocentric forward(e);
        // The steps give 487 latitudes from -90 to 89.82. With 8 heights and 5 longitudes that
        // makes 19480 points for one ellipsoid, which is why the checks inside are ASSERT: the
        // first mismatch ends the test instead of flooding the output.
        for (double latitude = -90.0; latitude <= 90.0; latitude += 0.37) {
            for (double height : {-12000.0, -50.0, 0.0, 0.3, 480.0, 9000.0, 400000.0, 3.6e7}) {
                for (double longitude : {-179.9, -3.0, 0.0, 41.7, 135.0}) {
                    const point3 xyz = forward.apply({longitude * deg, latitude * deg, height});
                    const point3 got = closed.apply(xyz);
                    // Both methods get the same xyz, so rounding or errors in the forward
                    // conversion that produced it do not enter the comparison.
                    const point3 want = geocentric_latitude_iteration(e, xyz);
                    // On the Earth's surface 1e-11 rad is about 0.06 mm.
                    ASSERT_NEAR(got.x, want.x, 1e-11) << latitude << " " << height;
                    ASSERT_NEAR(got.y, want.y, 1e-11) << latitude << " " << height;
                    ASSERT_NEAR(got.z, want.z, 1e-4) << latitude << " " << height;
                }
            }
        }
        // Next to the axis and the equatorial plane, on both sides of the branch thresholds, and
        // near the centre where the iteration answers.
        for (const point3& xyz : std::vector<point3>{{0.0011, 0.0, 6356000.0},
                                                     {0.0009, 0.0004, -6356000.0},
                                                     {6378000.0, 1.0, 0.0011},
                                                     {-6378000.0, 0.0, -0.0009},
                                                     {3000.0, 4000.0, 5000.0},
                                                     {400000.0, 0.0, 300000.0},
                                                     {500000.0, 100.0, -450000.0}}) {
            // These few points use EXPECT, so a failure at one of them still lets the others
            // report. The last three lie about 7, 500 and 673 km from the centre.
            const point3 got = closed.apply(xyz);
            const point3 want = geocentric_latitude_iteration(e, xyz);
            EXPECT_NEAR(got.x, want.x, 1e-11);
            EXPECT_NEAR(got.y, want.y, 1e-11) << xyz.x << " " << xyz.z;
            EXPECT_NEAR(got.z, want.z, 1e-4) << xyz.x << " " << xyz.z;
        }
    }
}

// Against the iteration run to convergence in long double (an oracle far finer than the
// iteration's own 1e-11 rad stopping rule): the single step near the surface stays within 2e-12 rad,
// the two steps everywhere else within 1e-14 rad, heights within 10 nm.
TEST(GeocentricOracle, ConvertsToConvergedLatitude)
{
    for (const ellipsoid& e : {grs_1980(), international_1924(), bessel_1841(), airy_1830()}) {
        const geocentric_to_geographic inverse(e);
        // The reference is worked in long double, and gains digits over the tested code only where
        // that type is wider than double.
        const long double a = e.semi_major_axis;
        const long double e2 = e.eccentricity_squared;
        for (double latitude = -89.99; latitude <= 90.0; latitude += 0.173) {
            const long double phi = latitude * static_cast<long double>(deg);
            for (double height : {-3.0e6, -1.0e6, -32000.0, -11000.0, -5.0, 0.0, 8848.0, 31000.0, 32500.0, 1.0e5,
                                  2.0e7, 3.6e7, 1.0e9}) {
                // The radius of curvature in the prime vertical: it equals a on the equator and
                // grows to a / sqrt(1 - e2) at the poles.
                const long double n = a / std::sqrt(1.0L - e2 * std::sin(phi) * std::sin(phi));
                // Longitude zero keeps y at 0, so x alone is the distance from the axis. Rounding
                // to double moves the point slightly, which is why the reference latitude is
                // solved again from the rounded values instead of taking phi.
                const point3 xyz{static_cast<double>((n + height) * std::cos(phi)), 0.0,
                                 static_cast<double>(((1.0L - e2) * n + height) * std::sin(phi))};
                // The converged latitude and height of the rounded point.
                const long double p = xyz.x;
                // Here u is the tangent of the latitude, and this start value is already exact for
                // a point of height zero. The division needs p above zero, which holds because the
                // latitudes run from -89.99 to 89.93 and never reach the axis.
                long double u = xyz.z / p / (1.0L - e2);
                // A fixed number of rounds replaces a stopping test, so no tolerance of its own
                // limits the reference.
                for (int round = 0; round < 200; ++round) {
                    const long double q = std::sqrt(1.0L + u * u);
                    // The same radius of curvature as n above, written with the tangent u, where q
                    // is 1 / cos(phi).
                    const long double nu = a * q / std::sqrt(1.0L + (1.0L - e2) * u * u);
                    // With p * q - nu as the height, z divided by the bracket is the sine of the
                    // latitude, and multiplying by q makes it the tangent for the next round.
                    u = xyz.z * q / ((1.0L - e2) * nu + (p * q - nu));
                }
                const long double sin_phi = u / std::sqrt(1.0L + u * u);
                const long double cos_phi = 1.0L / std::sqrt(1.0L + u * u);
                // This form of the height divides by neither the sine nor the cosine of the
                // latitude, so it keeps its precision both near the poles and near the equator.
                const long double want_height =
                    p * cos_phi + xyz.z * sin_phi - a * std::sqrt(1.0L - e2 * sin_phi * sin_phi);
                // The limit falls between the tested heights 31000 and 32500. On the low side
                // -11000 counts as near the surface, while -32000 already has to meet the tighter
                // bound.
                const bool near_surface = std::fabs(height) < 31500.0;
                const point3 got = inverse.apply(xyz);
                // The looser bound of 2e-12 rad is still only about 0.013 mm on the surface.
                ASSERT_NEAR(got.y, static_cast<double>(std::atan(u)), near_surface ? 2e-12 : 1e-14)
                    << latitude << " " << height;
                // The allowance grows with height because doubles get coarser: near 1e9 m
                // neighbouring values are about 1.2e-7 m apart, and the bound there is about 1e-6
                // m.
                ASSERT_NEAR(got.z, static_cast<double>(want_height), 1e-8 + 1e-15 * std::fabs(height))
                    << latitude << " " << height;
            }
        }
    }
}

namespace {

// One parameter set from which both sides are built: helmert_pipeline writes it for cct and
// make_definition passes it to the code. A model of 0 means the full rotation matrix, which cct is
// asked for with +exact; 1 means the small-angle form.
struct helmert_case {
    point3 t;   // metres
    point3 r;   // arc-seconds
    double ds;  // ppm
    int32_t pv; // 1 position vector, 0 coordinate frame
    int32_t model;
};

std::string helmert_pipeline(const helmert_case& c)
{
    char text[512];
    // Seventeen significant digits let a double be read back as the same value, so cct works with
    // the very parameters the code gets.
    std::snprintf(text, sizeof text, "+proj=helmert +x=%.17g +y=%.17g +z=%.17g +rx=%.17g +ry=%.17g +rz=%.17g +s=%.17g "
                  "+convention=%s%s",
                  c.t.x, c.t.y, c.t.z, c.r.x, c.r.y, c.r.z, c.ds, c.pv ? "position_vector" : "coordinate_frame",
                  c.model == 0 ? " +exact" : "");
    return text;
}

transformation_matrix make_definition(const helmert_case& c)
{
    // The units have to match those written into the pipeline: metres, arc-seconds and parts per
    // million.
    return transformation_matrix(c.t, c.r, c.ds, unit_meter(), unit_arcsecond(), unit_part_per_million(), c.pv,
                                 c.model);
}

} // namespace

TEST(HelmertOracle, ForwardInverseAndReversedDefinitionAgreeWithCct)
{
    REQUIRE_CCT();
    const helmert_case cases[] = {
        {{-87.0, -98.0, -121.0}, {0.0, 0.0, 0.0}, 0.0, 0, 1},               // geocentric translations
        {{-89.5, -93.8, -123.1}, {0.0, 0.0, -0.156}, 1.2, 1, 1},             // ED50 (Norway) style
        {{565.417, 50.3319, 465.552}, {-0.398957, 0.343988, -1.8774}, 4.0725, 1, 0}, // Amersfoort, exact
        {{446.448, -125.157, 542.06}, {0.15, 0.247, 0.842}, -20.489, 1, 1},  // OSGB 36 style
        {{-446.448, 125.157, -542.06}, {-0.15, -0.247, -0.842}, 20.489, 0, 0},
        {{100.0, -200.0, 300.0}, {30.0, -45.0, 60.0}, 50.0, 0, 0},           // large rotations, exact
        {{100.0, -200.0, 300.0}, {30.0, -45.0, 60.0}, 50.0, 1, 1},           // the same, small-angle
        {{100.0, -200.0, 300.0}, {30.0, -45.0, 60.0}, 50.0, 1, 0},           // large, exact Position Vector
        {{0.0026, 0.001, -0.0023}, {0.0, 0.0, 0.0}, 0.00092, 1, 1},         // ITRF2014 -> ITRF2005: 0.92 ppb
        {{0.0, 0.0, 0.0}, {0.0001, 0.0, -0.0001}, 0.0, 0, 1},                // rotations of 0.0001"
        {{0.0, 0.0, 0.0}, {0.0002, 0.00015, 0.0}, 0.0004, 1, 0},             // the same, exact
    };
    const auto points = geocentric_points();
    for (const auto& c : cases) {
        const std::string pipeline = helmert_pipeline(c);
        const auto want = cct_oracle::run(pipeline, points);
        const auto want_inverse = cct_oracle::run(pipeline, points, true);
        ASSERT_EQ(want.size(), points.size()) << pipeline;
        ASSERT_EQ(want_inverse.size(), points.size()) << pipeline;
        transformation_matrix definition = make_definition(c);
        // Both transforms are made before reverse() changes the definition in place. They are
        // applied only afterwards, so they must not depend on the definition's later state.
        const auto forward = definition.make_transform();
        const auto inverse = forward->inverse();
        definition.reverse();
        const auto reversed = definition.make_transform();
        // The exact form inverts exactly. The small-angle forms' inverses (cct's transposed
        // rotation, our matrix inverse and the reversed parameters' negated angles) differ by
        // second-order terms bounded by |r|^2 |X| (r in radians).
        const double r2 =
            (c.r.x * c.r.x + c.r.y * c.r.y + c.r.z * c.r.z) * 4.84813681109536e-06 * 4.84813681109536e-06;
        const double tight = 1e-5; // 0.01 mm: a parameter rounded away shows as millimetres
        // The factor 7.2e6 exceeds the farthest test point, about 7.18e6 m from the centre. For
        // rotations of (30, -45, 60) arc-seconds r2 is 6525 * 2.35e-11, about 1.53e-7, which
        // allows 1.1 m; for the OSGB 36 style case the sum is only about 0.14 mm.
        const double tolerance = c.model == 0 ? tight : tight + r2 * 7.2e6;
        for (size_t i = 0; i < points.size(); ++i) {
            const point3 p{points[i][0], points[i][1], points[i][2]};
            // The forward direction gets no extra allowance, even for small angles, since both
            // sides evaluate the same formula.
            expect_near3(forward->apply(p), want[i], tight, pipeline);
            // The inverse is applied to the original points, not to the forward results, because
            // that is what cct was given for `want_inverse`.
            expect_near3(inverse->apply(p), want_inverse[i], tolerance, pipeline + " inverse");
            expect_near3(reversed->apply(p), want_inverse[i], tolerance, pipeline + " reversed");
        }
    }
}

TEST(HelmertOracle, MolodenskyBadekasAgreesWithCct)
{
    REQUIRE_CCT();
    // Rotation and scale act about this point instead of the Earth's centre.
    const point3 pivot{3999636.0, 1111000.0, 4803020.0};
    for (int32_t pv : {0, 1}) {
        const point3 t{-270.933, 115.599, -360.226};
        const point3 r{-5.266, -1.238, 2.381};
        const double ds = -5.109;
        char pipeline[512];
        std::snprintf(pipeline, sizeof pipeline,
                      "+proj=molobadekas +x=%g +y=%g +z=%g +rx=%g +ry=%g +rz=%g +s=%g +px=%g +py=%g +pz=%g "
                      "+convention=%s",
                      t.x, t.y, t.z, r.x, r.y, r.z, ds, pivot.x, pivot.y, pivot.z,
                      pv ? "position_vector" : "coordinate_frame");
        const auto points = geocentric_points();
        const auto want = cct_oracle::run(pipeline, points);
        ASSERT_EQ(want.size(), points.size()) << pipeline;
        transformation_matrix definition(t, r, pivot, ds, unit_meter(), unit_arcsecond(), unit_part_per_million(),
                                         pv, 1);
        // The rotation convention alone changes the method code here: 1061 for position vector,
        // 1034 for coordinate frame.
        EXPECT_EQ(definition.epsg_method(), pv ? 1061 : 1034);
        const auto forward = definition.make_transform();
        for (size_t i = 0; i < points.size(); ++i) {
            expect_near3(forward->apply({points[i][0], points[i][1], points[i][2]}), want[i], mm, pipeline);
        }
    }
}

TEST(HelmertOracle, TimeDependentAgreesWithCctAtTheEpoch)
{
    REQUIRE_CCT();
    // The values at 2010; a parameter at another epoch is its value plus its rate times the years
    // since then. At 2024.25 the x translation is 0.0016 + 0.01 * 14.25 = 0.1441 m, and at 1995.5
    // it is -0.1434 m.
    const point3 t{0.0016, 0.0019, 0.0024};
    const point3 r{0.0, 0.0, 0.0};
    const point3 t_rate{0.01, -0.02, 0.03};
    const point3 r_rate{0.001, 0.002, -0.003};
    const double ds = -0.02;
    const double ds_rate = 0.01;
    // At 2010.2 the x rotation is 0.0002" (1e-9 rad): a reversal that rounds it away is 6 mm off.
    for (double epoch : {1995.5, 2010.0, 2010.2, 2024.25}) {
        for (int32_t pv : {0, 1}) {
            char pipeline[512];
            std::snprintf(pipeline, sizeof pipeline,
                          "+proj=helmert +x=%g +y=%g +z=%g +rx=0 +ry=0 +rz=0 +s=%g +dx=%g +dy=%g +dz=%g +drx=%g "
                          "+dry=%g +drz=%g +ds=%g +t_epoch=2010 +convention=%s",
                          t.x, t.y, t.z, ds, t_rate.x, t_rate.y, t_rate.z, r_rate.x, r_rate.y, r_rate.z, ds_rate,
                          pv ? "position_vector" : "coordinate_frame");
            auto points = geocentric_points();
            for (auto& p : points) {
                // cct takes the epoch from the fourth column, so the 2020 of the shared points is
                // replaced.
                p[3] = epoch;
            }
            const auto want = cct_oracle::run(pipeline, points);
            const auto want_inverse = cct_oracle::run(pipeline, points, true);
            ASSERT_EQ(want.size(), points.size()) << pipeline;
            ASSERT_EQ(want_inverse.size(), points.size()) << pipeline;
            // The reference epoch 2010.0 must equal +t_epoch in the pipeline, and `epoch` must
            // equal the time column of the points.
            transformation_matrix_epoch definition(1, 2010.0, epoch, t, r, ds, t_rate, r_rate, ds_rate, unit_meter(),
                                                   unit_arcsecond(), unit_part_per_million(), pv, 1);
            const auto forward = definition.make_transform();
            definition.reverse();
            const auto reversed = definition.make_transform();
            // The epoch is not part of the pipeline text, so it is added to the failure message.
            const std::string what = std::string(pipeline) + " epoch " + std::to_string(epoch);
            for (size_t i = 0; i < points.size(); ++i) {
                const point3 p{points[i][0], points[i][1], points[i][2]};
                expect_near3(forward->apply(p), want[i], 1e-5, what);
                // Small-angle inverses agree this closely because the rotations are tiny: even
                // 14.5 years of the rates gives a second-order term of about 5e-7 m.
                expect_near3(reversed->apply(p), want_inverse[i], 1e-5, what + " reversed");
            }
        }
    }
}

TEST(AffineOracle, MatrixAndInverseAgreeWithCct)
{
    REQUIRE_CCT();
    // Rows of the linear part and the translation.
    const double s[3][3] = {{1.2, 0.1, -0.3}, {0.05, 0.9, 0.2}, {-0.1, 0.4, 1.1}};
    const point3 offset{100.5, -20.25, 3000.0};
    matrix4 m = identity_matrix();
    for (size_t i = 0; i < 3; ++i) {
        for (size_t j = 0; j < 3; ++j) {
            // The matrix is stored by columns, so row i and column j land at 4 * j + i: s[0][2] =
            // -0.3 goes to m[8]. The translation fills 12 to 14, and the bottom row stays as
            // identity_matrix made it.
            m[4 * j + i] = s[i][j];
        }
    }
    m[12] = offset.x;
    m[13] = offset.y;
    m[14] = offset.z;
    char pipeline[512];
    std::snprintf(pipeline, sizeof pipeline,
                  "+proj=affine +xoff=%g +yoff=%g +zoff=%g +s11=%g +s12=%g +s13=%g +s21=%g +s22=%g +s23=%g +s31=%g "
                  "+s32=%g +s33=%g",
                  offset.x, offset.y, offset.z, s[0][0], s[0][1], s[0][2], s[1][0], s[1][1], s[1][2], s[2][0], s[2][1],
                  s[2][2]);
    const auto points = geocentric_points();
    const auto want = cct_oracle::run(pipeline, points);
    const auto want_inverse = cct_oracle::run(pipeline, points, true);
    ASSERT_EQ(want.size(), points.size());
    ASSERT_EQ(want_inverse.size(), points.size());
    const affine a(m);
    // The linear part is not a rotation, so its transpose would not do as the inverse; only a real
    // matrix inversion can match cct.
    const auto inverse = a.inverse();
    for (size_t i = 0; i < points.size(); ++i) {
        const point3 p{points[i][0], points[i][1], points[i][2]};
        expect_near3(a.apply(p), want[i], mm, "affine");
        expect_near3(inverse->apply(p), want_inverse[i], mm, "affine inverse");
    }
}

namespace {

// Geographic on the International ellipsoid to geocentric, the Helmert step, then back to
// geographic on WGS 84. The parameters must stay equal to those in two_datum_setup.
const char* const ed50_pipeline =
    "+proj=pipeline +step +proj=cart +ellps=intl +step +proj=helmert +x=-89.5 +y=-93.8 +z=-123.1 +rx=0 +ry=0 "
    "+rz=-0.156 +s=1.2 +convention=position_vector +step +inv +proj=cart +ellps=WGS84";

// ED50 and WGS 84 joined by a Helmert definition.
struct two_datum_setup : two_datum_chain {
    // The closing arguments 1, 1 select the position vector convention and the small-angle
    // rotation, as in ed50_pipeline, which has no +exact.
    two_datum_setup()
        : two_datum_chain(geodetic_datum("ED50", international_1924(), greenwich()), wgs84_datum(),
                          std::make_unique<transformation_matrix>(
                              point3{-89.5, -93.8, -123.1}, point3{0.0, 0.0, -0.156}, 1.2, unit_meter(),
                              unit_arcsecond(), unit_part_per_million(), 1, 1))
    {
    }
};

} // namespace

TEST(ChainOracle, DatumChainAgreesWithCctBothWays)
{
    REQUIRE_CCT();
    two_datum_setup setup;
    const auto want = cct_oracle::run(ed50_pipeline, geographic_points);
    const auto want_inverse = cct_oracle::run(ed50_pipeline, geographic_points, true);
    ASSERT_EQ(want.size(), geographic_points.size());
    ASSERT_EQ(want_inverse.size(), geographic_points.size());
    datum_transformation forward = setup.chain(true);
    datum_transformation backward = setup.chain(false);
    for (size_t i = 0; i < geographic_points.size(); ++i) {
        // Datum number 0 is the source and 1 the target, so the forward run starts at 0 and the
        // backward run below starts at 1. Both use the same coordinates as start values, as cct
        // does for its inverse.
        position_item p("", 0, kind_geographic_radians, radians(geographic_points[i]));
        forward.run(p, 1, kind_geographic_radians);
        EXPECT_TRUE(p.is_at(1, kind_geographic_radians));
        EXPECT_TRUE(p.is_valid());
        expect_geographic(p.point, want[i], "chain forward");

        position_item q("", 1, kind_geographic_radians, radians(geographic_points[i]));
        backward.run(q, 0, kind_geographic_radians);
        EXPECT_TRUE(q.is_at(0, kind_geographic_radians));
        expect_geographic(q.point, want_inverse[i], "chain backward");
    }
}

TEST(ChainOracle, GeocentricTargetStopsAtTheTransformation)
{
    REQUIRE_CCT();
    two_datum_setup setup;
    // The steps of ed50_pipeline without the last one, so cct's output stays in geocentric metres
    // on the target datum.
    const std::string pipeline =
        "+proj=pipeline +step +proj=cart +ellps=intl +step +proj=helmert +x=-89.5 +y=-93.8 +z=-123.1 +rx=0 +ry=0 "
        "+rz=-0.156 +s=1.2 +convention=position_vector";
    const auto want = cct_oracle::run(pipeline, geographic_points);
    ASSERT_EQ(want.size(), geographic_points.size());
    datum_transformation forward = setup.chain(true);
    for (size_t i = 0; i < geographic_points.size(); ++i) {
        position_item p("", 0, kind_geographic_radians, radians(geographic_points[i]));
        // Asking for the geocentric form means the chain can end once the Helmert step is done,
        // with no conversion to latitude and longitude.
        forward.run(p, 1, kind_geocentric_metres);
        EXPECT_TRUE(p.is_at(1, kind_geocentric_metres));
        expect_near3(p.point, want[i], mm, "geocentric target");
        // The target datum's operation was not run for this point.
        EXPECT_FALSE(setup.target_op->has_result_at(1, kind_geographic_radians) &&
                     setup.target_op->input().is_near(radians(geographic_points[i])));
    }
}
