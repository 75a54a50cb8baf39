// The numerical toolbox: zone rule, packed degrees, angle folding, geodesic special cases,
// spherical trigonometry, the covariance rotation, complex arithmetic, the latitude functions
// and the conformal sphere. (The geodesics themselves are checked against GeodSolve in the
// oracle tests.)
#include "geodesy/core/ellipsoid.h"
#include "geodesy/core/geodetic_series.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

namespace {

constexpr double kPiS = std::numbers::pi;
constexpr double kDegS = kPiS / 180.0;

TEST(UtmZone, FromCentralMeridian)
{
    // The expected zone is (cm + 183) / 6, after a meridian east of 180 has lost a full turn: 357
    // becomes -3 and gives 180 / 6 = 30. A value that is no zone's meridian, or is out of range,
    // gives -999. An excess of 0.0005 away from zero passes (3.0005, -177.0005), while 2.9995 is
    // refused.
    const struct {
        double cm;
        int32_t zone;
    } cases[] = {{3, 31},       {-177, 1},   {177, 60},  {183, 1},   {357, 30},     {2, -999},
                 {400, -999},   {-181, -999}, {3.0005, 31}, {2.9995, -999}, {-177.0005, 1}, {-3, 30}};
    for (const auto& c : cases) {
        EXPECT_EQ(UtmZoneFromCentralMeridian(c.cm), c.zone) << c.cm;
    }
    EXPECT_EQ(CentralMeridianFromUtmZone(31), 3.0);
    EXPECT_EQ(CentralMeridianFromUtmZone(0), -999.0);
    EXPECT_EQ(CentralMeridianFromUtmZone(61), -999.0);
}

TEST(Angles, PackedDegreesAndFolding)
{
    // The digits after the point are packed minutes and seconds: 12.3045 is 12 degrees 30 minutes
    // 45 seconds, so 12 + 30/60 + 45/3600 = 12.5125. A minus sign covers the whole value.
    EXPECT_NEAR(PackedDmsToDegrees(12.3045), 12.5125, 1e-9);
    EXPECT_NEAR(PackedDmsToDegrees(-12.3045), -12.5125, 1e-9);
    double a = -0.5;
    NormaliseAngle2Pi(a);
    EXPECT_DOUBLE_EQ(a, 2 * kPiS - 0.5);
    // A full turn folds to exactly 0, so the upper end is outside the range here. In
    // NormaliseAnglePi below it is the lower end that is outside, and -pi comes back as +pi.
    a = 2 * kPiS;
    NormaliseAngle2Pi(a);
    EXPECT_EQ(a, 0.0);
    a = -kPiS;
    NormaliseAnglePi(a);
    EXPECT_DOUBLE_EQ(a, kPiS);
    a = 3.5;
    NormaliseAnglePi(a);
    EXPECT_DOUBLE_EQ(a, 3.5 - 2 * kPiS);
    // 20 - 2 pi is about 13.72, still far beyond pi, so callers must bring angles that are already
    // within a turn of the range.
    a = 20.0; // one step only
    NormaliseAnglePi(a);
    EXPECT_DOUBLE_EQ(a, 20.0 - 2 * kPiS);
}

TEST(EllipsoidFunctions, Parameters)
{
    EXPECT_DOUBLE_EQ(SemiMinorAxis(6378137.0, 298.257223563), 6378137.0 * (1 - 1 / 298.257223563));
    // An inverse flattening of 0 stands for a sphere; the way back likewise gives 0 for equal axes
    // instead of dividing by their zero difference.
    EXPECT_EQ(SemiMinorAxis(6371000.0, 0.0), 6371000.0);
    EXPECT_NEAR(InverseFlattening(6378137.0, 6356752.314245), 298.257223563, 1e-6);
    EXPECT_EQ(InverseFlattening(1.0, 1.0), 0.0);
    EXPECT_EQ(Flattening(1.0, 1.0), 0.0);
    const double f = 1 / 298.257223563;
    // The second argument chooses the result: 1 returns the squared eccentricity, 0 its root.
    EXPECT_NEAR(FirstEccentricity(298.257223563, 1), 0.00669437999014, 1e-14);
    EXPECT_DOUBLE_EQ(FirstEccentricity(298.257223563, 0), std::sqrt((2 - f) * f));
    EXPECT_EQ(FirstEccentricity(0.0, 1), 1.0);
    EXPECT_NEAR(SecondEccentricity(298.257223563, 1), 0.00673949674228, 1e-14);
}

TEST(Geodesics, SpecialCases)
{
    const auto e = sDatumEllipsoid::FromInverseFlattening("WGS 84", 6378137.0, 298.257223563, 1.0);
    double phi = 0, lambda = 0, back = 0;
    // The pole is about 1117 km from latitude 80, so 2500 km due north would run past it. The
    // result stops at the pole, keeps the starting longitude and gives exactly pi as the azimuth
    // back.
    GeodesicDirect(*e, 80 * kDegS, 0.3, 0.0, 2500000.0, geodesy::kFineTolerance, &phi, &lambda, &back);
    EXPECT_EQ(phi, kPiS / 2);
    EXPECT_NEAR(lambda, 0.3, 1e-15);
    EXPECT_EQ(back, kPiS);
    GeodesicDirect(*e, -80 * kDegS, 0.3, kPiS, 2500000.0, geodesy::kFineTolerance, &phi, &lambda, &back);
    EXPECT_EQ(phi, -kPiS / 2);
    EXPECT_EQ(back, 0.0);

    double s = 0, a12 = 0, a21 = 0;
    ASSERT_TRUE(GeodesicInverse(*e, 10 * kDegS, 0.2, 20 * kDegS, 0.2, geodesy::kFineTolerance, &s, &a12, &a21));
    EXPECT_EQ(a12, 0.0);
    EXPECT_EQ(a21, kPiS);
    ASSERT_TRUE(GeodesicInverse(*e, 20 * kDegS, 0.2, 10 * kDegS, 0.2, geodesy::kFineTolerance, &s, &a12, &a21));
    EXPECT_EQ(a12, kPiS);
    EXPECT_EQ(a21, 0.0);
    // Coincident points count as success with both azimuths 0, so an azimuth is a direction only
    // when the distance is not 0.
    ASSERT_TRUE(GeodesicInverse(*e, 0.5, 0.2, 0.5, 0.2, geodesy::kFineTolerance, &s, &a12, &a21));
    EXPECT_EQ(s, 0.0);
    EXPECT_EQ(a12, 0.0);
    EXPECT_EQ(a21, 0.0);

    EXPECT_EQ(GeodesicSeries(0, e->ep2, e->a / e->b, 0.0, 0.1, 0.7, 1e-15), 0.7 - 0.1);
    EXPECT_EQ(GeodesicSeries(2, e->ep2, e->a / e->b, 0.5, 0.1, 0.7, 1e-15), 0.0);
}

// The intersection of a meridian and a parallel-crossing geodesic lands on the meridian.
TEST(Geodesics, IntersectionOfTwoLines)
{
    const auto e = sDatumEllipsoid::FromInverseFlattening("WGS 84", 6378137.0, 298.257223563, 1.0);
    // Line A runs north along 4 E: the azimuths to the estimate straddle 0 and 2 pi.
    const double a1[2] = {50 * kDegS, 4 * kDegS};
    const double a2[2] = {52 * kDegS, 4 * kDegS};
    const double b1[2] = {51 * kDegS, 3 * kDegS};
    const double b2[2] = {51.2 * kDegS, 5 * kDegS};
    // The start lies 0.1 degrees east of line A and off line B too, so the checks pass only if the
    // estimate was really moved. 1e-10 rad is below a millimetre on the ground.
    double estimate[2] = {51.05 * kDegS, 4.1 * kDegS};
    EXPECT_EQ(GeodesicIntersection(*e, a1, a2, b1, b2, 1, 1, estimate), 0);
    EXPECT_NEAR(estimate[1], 4 * kDegS, 1e-10);
    EXPECT_GT(estimate[0], 51.0 * kDegS);
    EXPECT_LT(estimate[0], 51.2 * kDegS);
}

// An estimate on a line's reference point gives no azimuth: the estimate is left as it was
// instead of turning into infinities.
TEST(Geodesics, IntersectionFromADegenerateEstimate)
{
    const auto e = sDatumEllipsoid::FromInverseFlattening("WGS 84", 6378137.0, 298.257223563, 1.0);
    const double a1[2] = {50 * kDegS, 4 * kDegS};
    const double a2[2] = {52 * kDegS, 4 * kDegS};
    const double b1[2] = {51 * kDegS, 3 * kDegS};
    const double b2[2] = {51.2 * kDegS, 5 * kDegS};
    double estimate[2] = {a1[0], a1[1]};
    GeodesicIntersection(*e, a1, a2, b1, b2, 1, 1, estimate);
    EXPECT_EQ(estimate[0], a1[0]);
    EXPECT_EQ(estimate[1], a1[1]);
}

TEST(Spherical, InverseAndDirectAgree)
{
    double sigma = 0, a12 = 0, a21 = 0;
    SphericalInverse(0.3, 0.1, 0.8, 1.2, &sigma, &a12, &a21);
    double phi = 0, lambda = 0, back = 0;
    SphericalDirect(0.3, 0.1, a12, sigma, &phi, &lambda, &back);
    EXPECT_NEAR(phi, 0.8, 1e-12);
    EXPECT_NEAR(lambda, 1.2, 1e-12);
    EXPECT_NEAR(back, a21, 1e-12);
}

TEST(Matrices, TransformAndRotation)
{
    // A B A^T with A a plain 2 x 2 matrix and B = [[2, 1], [1, 3]] packed.
    const double a[4] = {1, 2, 0, 1};
    // A symmetric matrix is packed as its lower triangle row by row, so the diagonal sits at 0, 2,
    // 5 and 9. The covariance and the indices compared below follow the same layout.
    const double b[3] = {2, 1, 3};
    double r[3];
    SymmetricTransform(2, a, b, r);
    // A B = [[4, 7], [1, 3]]; (A B) A^T = [[18, 7], [7, 3]].
    EXPECT_DOUBLE_EQ(r[0], 18);
    EXPECT_DOUBLE_EQ(r[1], 7);
    EXPECT_DOUBLE_EQ(r[2], 3);
    // A diagonal covariance rotated to north, east, up agrees with the variance-only rotation.
    const double cov[10] = {4, 0, 9, 0, 0, 16, 0, 0, 0, 25};
    double local[10];
    RotateCovarianceToLocal(0.3, 0.9, cov, local);
    const double xyz[3] = {4, 9, 16};
    double neu[3];
    RotateVariancesToLocal(0.3, 0.9, xyz, neu);
    EXPECT_NEAR(local[0], neu[0], 1e-12);
    EXPECT_NEAR(local[2], neu[1], 1e-12);
    EXPECT_NEAR(local[5], neu[2], 1e-12);
    EXPECT_EQ(local[9], 25);
    // The trace is kept.
    EXPECT_NEAR(local[0] + local[2] + local[5], 29, 1e-12);
}

TEST(Complex, Arithmetic)
{
    const double a[2] = {1, 2};
    const double b[2] = {3, -4};
    double r[2];
    ComplexMultiply(a, b, r);
    EXPECT_EQ(r[0], 11);
    EXPECT_EQ(r[1], 2);
    ComplexDivide(r, b, r); // back to a, result aliasing an input
    EXPECT_NEAR(r[0], 1, 1e-15);
    EXPECT_NEAR(r[1], 2, 1e-15);
    // These functions return the result array, so an element can be read straight off the call: 2
    // - (-4) = 6.
    EXPECT_EQ(ComplexSubtract(a, b, r)[1], 6);
    EXPECT_EQ(ComplexAdd(a, b, r)[0], 4);
    EXPECT_EQ(ComplexScale(a, 2, r)[1], 4);
}

TEST(LatitudeFunctions, InversesRoundTrip)
{
    const double e = std::sqrt(0.0066943799901976);
    for (double deg : {-89.0, -45.0, -1.0, 0.5, 30.0, 60.0, 85.0}) {
        const double phi = deg * kDegS;
        EXPECT_NEAR(InverseIsometricLatitude(IsometricLatitude(phi, e), e), phi, 1e-11) << deg;
        EXPECT_NEAR(InverseConformalLatitude(ConformalLatitude(phi, e), e), phi, 1e-11) << deg;
        // The last argument selects how the authalic latitude is computed: 0 is held to 1e-11 on
        // the round trip, 6 to 1e-8.
        EXPECT_NEAR(InverseAuthalicLatitude(AuthalicLatitude(phi, e, 0), e, 0), phi, 1e-11) << deg;
        EXPECT_NEAR(InverseAuthalicLatitude(AuthalicLatitude(phi, e, 6), e, 6), phi, 1e-8) << deg;
        EXPECT_NEAR(InverseIsometricLatitudeSphere(IsometricLatitudeSphere(phi)), phi, 1e-12) << deg;
    }
    // Near the equator psi = (1 - e^2) phi + O(phi^3): no cut-off that returns phi itself (0.4 mm
    // of Mercator northing at 1e-8 rad).
    EXPECT_NEAR(IsometricLatitude(5e-9, e), 5e-9 * (1 - e * e), 1e-23);
    // 5e-9 times e^2 is about 3.3e-11, vastly more than the 1e-23 allowed, so a function that
    // handed its argument back would fail.
    EXPECT_NEAR(InverseIsometricLatitude(5e-9 * (1 - e * e), e), 5e-9, 1e-23);
    EXPECT_NEAR(ConformalLatitude(-5e-9, e), -5e-9 * (1 - e * e), 1e-23);
    // Finite at the poles, and back.
    EXPECT_TRUE(std::isfinite(IsometricLatitude(kPiS / 2, e)));
    EXPECT_NEAR(InverseIsometricLatitude(IsometricLatitude(-kPiS / 2 + 1e-9, e), e), -kPiS / 2 + 1e-9, 1e-15);
    EXPECT_NEAR(InverseConformalLatitude(ConformalLatitude(kPiS / 2 - 1e-7, e), e), kPiS / 2 - 1e-7, 1e-15);
    EXPECT_NEAR(AuthalicLatitude(kPiS / 2, e, 0), kPiS / 2, 1e-8);
    // t of a southern latitude is that of its northern mirror.
    EXPECT_NEAR(PolarT(-0.4, e), PolarT(0.4, e), 1e-15);
}

TEST(FormatDms, Kinds)
{
    char buffer[24];
    // Kind 1 replaces the sign by a hemisphere letter; kind 2 does so too and pads the degrees to
    // three places.
    EXPECT_STREQ(FormatDms(1, -0.5, buffer, sizeof buffer), "28:38:52.4031S");
    EXPECT_STREQ(FormatDms(2, 0.001, buffer, sizeof buffer), "  0:03:26.2648E");
    // 0.001 rad is 206.2648 arc seconds, hence 3 minutes 26.2648 seconds. Kind 3 marks a positive
    // value with +, kind 4 with a blank, and an unknown kind puts ? in the sign's place.
    EXPECT_STREQ(FormatDms(3, 0.001, buffer, sizeof buffer), "+0:03:26.2648");
    EXPECT_STREQ(FormatDms(4, -0.001, buffer, sizeof buffer), "-0:03:26.2648");
    EXPECT_STREQ(FormatDms(4, 0.001, buffer, sizeof buffer), " 0:03:26.2648");
    EXPECT_STREQ(FormatDms(9, 0.001, buffer, sizeof buffer), "?0:03:26.2648");
    const double arcsec = kDegS / 3600;
    // Seconds are rounded to four decimals: 0.00002 goes down to 0.0000 and 0.00006 up to 0.0001.
    EXPECT_STREQ(FormatDms(0, 0.00002 * arcsec, buffer, sizeof buffer), "0:00:00.0000");
    EXPECT_STREQ(FormatDms(0, 0.00006 * arcsec, buffer, sizeof buffer), "0:00:00.0001");
}

TEST(ConformalSphere, RoundTripAndOrigin)
{
    const auto e = sDatumEllipsoid::FromInverseFlattening("Bessel 1841", 6377397.155, 299.1528128, 1.0);
    ConformalSphere sphere;
    sphere.Setup(e.get(), 52.156 * kDegS);
    EXPECT_GT(sphere.n, 1.0);
    for (double deg : {-60.0, 10.0, 52.156, 70.0}) {
        double chi = 0, l = 0, phi = 0, lambda = 0;
        sphere.ToSphere(deg * kDegS, 0.05, &chi, &l);
        // Longitude on the sphere is the ellipsoid's multiplied by n, so the way back has to
        // divide by the same n.
        EXPECT_NEAR(l, sphere.n * 0.05, 1e-15);
        sphere.FromSphere(chi, l, &phi, &lambda);
        EXPECT_NEAR(phi, deg * kDegS, 1e-11) << deg;
        EXPECT_NEAR(lambda, 0.05, 1e-15);
    }
    double chi = 0, l = 0;
    sphere.ToSphere(kPiS / 2, 0.0, &chi, &l);
    EXPECT_EQ(chi, kPiS / 2);
}

} // namespace
