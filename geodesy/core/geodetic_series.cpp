/*
 * Numerical groundwork for datum and projection work: ellipsoid constants, UTM zones, geodesics,
 * covariance rotation, complex arithmetic, auxiliary latitudes and a conformal sphere. The
 * geodesic routines move to reduced latitudes, solve the problem on a sphere, and use
 * GeodesicSeries to correct arc length and longitude for the ellipsoid; GeodesicIntersection in
 * turn iterates on GeodesicInverse. The isometric latitude underlies both the conformal latitude
 * and ConformalSphere, whose Setup has to run before its conversions. Apart from that object the
 * functions share no state and hand results back by value or through caller-owned pointers. Angles
 * are radians except in the UTM and packed-DMS helpers, which use degrees.
 */
#include "geodesy/core/geodetic_series.h"

#include "geodesy/core/ellipsoid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <numbers>
#include <vector>

using geodesy::kAngularTolerance;
using geodesy::kPolarLimit;

namespace {

constexpr double kPiSeries = std::numbers::pi;
constexpr double kTwoPiSeries = 2.0 * std::numbers::pi;

// Keeps an asin argument in range: rounding can turn a quotient that should be 1 into
// 1.0000000000000002, for which asin gives NaN.
double Clamp1(double v)
{
    return std::min(1.0, std::max(-1.0, v));
}

// Brings an atan2 result from [-pi, pi] into the azimuth range [0, 2pi), so -pi/2 (due west)
// becomes 3pi/2.
double Fold2Pi(double angle)
{
    NormaliseAngle2Pi(angle);
    return angle;
}

double ReducedLatitude(const sDatumEllipsoid& e, double phi)
{
    // tan(beta) = (b/a) tan(phi). Close to a pole the tangent grows without useful precision, and
    // the two latitudes coincide there, so phi is returned as it is.
    return std::fabs(phi) >= kPolarLimit ? phi : std::atan((e.b / e.a) * std::tan(phi));
}

// Steps 7 and 8 of the direct problem on a sphere: from (beta1, lambda1) along azimuth alpha1
// over the arc dsigma.
void SphereStep(double beta1, double lambda1, double alpha1, double dsigma, double* beta2, double* lambda2,
                double* alpha21)
{
    // At a pole longitude is undefined, so a due-north course that reaches it takes the start
    // longitude by convention, and the azimuth back is due south (pi).
    if (std::fabs(alpha1) < kAngularTolerance && beta1 + dsigma >= kPolarLimit) {
        *beta2 = kPiSeries / 2;
        *lambda2 = lambda1;
        *alpha21 = kPiSeries;
        return;
    }
    // The mirror case: a due-south course ending at the south pole, from where the way back is due
    // north.
    if (std::fabs(alpha1 - kPiSeries) < kAngularTolerance && beta1 - dsigma <= -kPolarLimit) {
        *beta2 = -kPiSeries / 2;
        *lambda2 = lambda1;
        *alpha21 = 0.0;
        return;
    }
    const double sb1 = std::sin(beta1);
    const double cb1 = std::cos(beta1);
    const double sd = std::sin(dsigma);
    const double cd = std::cos(dsigma);
    const double sa = std::sin(alpha1);
    const double ca = std::cos(alpha1);
    const double sin_b2 = sd * cb1 * ca + cd * sb1;
    // atan2 keeps the quadrant for arcs longer than a quarter circle. From the equator due east
    // over pi/2 the arguments are (1, 0) and omega is pi/2.
    const double omega = std::atan2(sa * sd, cd * cb1 - sd * sb1 * ca);
    const double b2 = std::asin(Clamp1(sin_b2));
    *beta2 = b2;
    *lambda2 = lambda1 + omega;
    *alpha21 = Fold2Pi(std::atan2(-std::sin(omega) * cb1, std::cos(b2) * sb1 - std::cos(omega) * std::sin(b2) * cb1));
}

} // namespace

// An inverse flattening of 0 marks a sphere here, and InverseFlattening returns the same marker
// when a equals b. With a = 300 and inverse_f = 300 this gives b = 299, and InverseFlattening(300,
// 299) gives 300 back.
double SemiMinorAxis(double a, double inverse_f)
{
    return inverse_f == 0.0 ? a : (1.0 - 1.0 / inverse_f) * a;
}

double InverseFlattening(double a, double b)
{
    return a == b ? 0.0 : a / (a - b);
}

double Flattening(double a, double b)
{
    return a == b ? 0.0 : (a - b) / a;
}

double FirstEccentricity(double inverse_f, int squared)
{
    if (inverse_f == 0.0) {
        return 1.0;
    }
    // e^2 = f (2 - f). A `squared` of 0 asks for e itself, any other value for e^2.
    const double f = 1.0 / inverse_f;
    const double e2 = (2.0 - f) * f;
    return squared == 0 ? std::sqrt(e2) : e2;
}

double SecondEccentricity(double inverse_f, int squared)
{
    const double e2 = inverse_f == 0.0 ? 1.0 : FirstEccentricity(inverse_f, 1);
    const double ep2 = e2 / (1.0 - e2);
    return squared == 0 ? std::sqrt(ep2) : ep2;
}

// Takes degrees, either -180..180 or 0..360, and answers -999 for a longitude that is not a zone's
// central meridian.
int32_t UtmZoneFromCentralMeridian(double lambda0)
{
    if (lambda0 < -180.0 || lambda0 > 360.0) {
        return -999;
    }
    if (std::fabs(std::trunc(lambda0) - lambda0) > 0.001) {
        return -999;
    }
    // Central meridians lie at 3 degrees plus a multiple of 6: 9 leaves a remainder of 0 and
    // passes, 10 leaves 1 and is rejected.
    if (std::fabs(std::fmod(lambda0 - 3.0, 6.0)) > 0.001) {
        return -999;
    }
    // Rounded, not truncated: a central meridian just west of a zone's (-177.0005) is that zone,
    // not the one before (which would be zone 0 west of -177).
    auto zone = static_cast<int32_t>(std::lround((lambda0 + 177.0) / 6.0)) + 1;
    // Central meridians 183..357 degrees east are those of zones 1..30 a turn later; the plain
    // rule would number them 61..90, which no zone has.
    if (zone > 60) {
        // Example: 183 degrees gives (183 + 177) / 6 + 1 = 61, which becomes zone 1, the same as
        // for -177.
        zone -= 60;
    }
    return zone;
}

double CentralMeridianFromUtmZone(int32_t zone)
{
    if (zone < 1 || zone > 60) {
        return -999.0;
    }
    // Zone 1 is centred on -177 and each further zone lies 6 degrees east, so zone 32 gives 31 * 6
    // - 177 = 9.
    return (zone - 1) * 6.0 - 177.0;
}

// Unpacks DDD.MMSSsss: 12.3045 splits into 12 degrees, 30 minutes and 45 seconds, giving 12.5125.
// Truncation is towards zero, so for a negative input all three parts carry the minus sign and add
// up correctly.
double PackedDmsToDegrees(double x)
{
    const double d = std::trunc(x);
    const double m = std::trunc(100.0 * x) - 100.0 * d;
    const double s = 10000.0 * x - (100.0 * m + 10000.0 * d);
    return d + m / 60.0 + s / 3600.0;
}

// Adds or subtracts at most one turn, so the input has to lie within [-2pi, 4pi) to end up in [0,
// 2pi).
void NormaliseAngle2Pi(double& angle)
{
    if (angle < 0.0) {
        angle += kTwoPiSeries;
    }
    // Tested after the addition and not as an alternative to it: a tiny negative angle such as
    // -1e-20 plus 2pi rounds to exactly 2pi, which this step turns into 0.
    if (angle >= kTwoPiSeries) {
        angle -= kTwoPiSeries;
    }
}

// Folds into (-pi, pi] with at most one turn, so -pi itself becomes +pi. The difference of two
// azimuths from [0, 2pi) always lies within the reach of that single turn.
void NormaliseAnglePi(double& angle)
{
    if (angle <= -kPiSeries) {
        angle += kTwoPiSeries;
    }
    if (angle > kPiSeries) {
        angle -= kTwoPiSeries;
    }
}

// Integrates along the geodesic from sigma1 to sigma2 by a binomial series. Kind 0 gives the
// distance divided by b, that is the integral of sqrt(1 + ep2 cos^2(alpha0) sin^2(sigma)); kind 1
// gives the sum from which the callers form the longitude correction. Other kinds give 0. The
// result changes sign when the limits are swapped.
double GeodesicSeries(int kind, double ep2, double a_over_b, double cos_alpha0, double sigma1, double sigma2,
                      double tolerance)
{
    if (kind != 0 && kind != 1) {
        return 0.0;
    }
    const double delta = sigma2 - sigma1;
    const double c2 = cos_alpha0 * cos_alpha0;
    const double s1 = std::sin(sigma1);
    const double s2 = std::sin(sigma2);
    const double co1 = std::cos(sigma1);
    const double co2 = std::cos(sigma2);
    double j = delta;
    double b = 0.5;
    double ep2k = 1.0;
    double c2k = 1.0;
    double pow1 = s1; // sin^(2k-1)
    double pow2 = s2;
    // For kind 1 the factor is 1 - a/b plus the binomial terms so far. As a/b = sqrt(1 + ep2), it
    // is the negated remainder of that expansion and shrinks towards 0 as terms are added.
    double f = 1.0 - a_over_b;
    double sum = kind == 0 ? delta : f * delta;
    for (int k = 1; k <= 20; ++k) {
        // Reduction formula for the integral of sin^(2k) from the one of sin^(2k-2). It needs pow1
        // and pow2 at the power 2k-1, which is why they are raised only at the end of the pass.
        j = ((2 * k - 1) * j - co2 * pow2 + co1 * pow1) / (2 * k);
        ep2k *= ep2;
        c2k *= c2;
        double term;
        if (kind == 0) {
            term = b * ep2k * c2k * j;
        } else {
            f += b * ep2k;
            term = f * c2k * j;
        }
        sum += term;
        if (k < 20 && std::fabs(term) <= tolerance) {
            break;
        }
        // Next binomial coefficient of sqrt(1 + x): from 1/2 at k = 1 comes 1/2 * (-1/2) / 2 =
        // -1/8, then 1/16.
        b = b * (0.5 - k) / (k + 1);
        pow1 *= s1 * s1;
        pow2 *= s2 * s2;
    }
    return sum;
}

// Finds the arc on the auxiliary sphere that matches the distance s, steps along it with
// SphereStep, then converts latitude and longitude back to the ellipsoid. The end longitude is
// folded into [-pi, pi], while the back azimuth is in [0, 2pi).
void GeodesicDirect(const sDatumEllipsoid& e, double phi1, double lambda1, double alpha1, double s, double tolerance,
                    double* phi2, double* lambda2, double* alpha21)
{
    const double a_over_b = e.a / e.b;
    const double beta1 = ReducedLatitude(e, phi1);
    // Clairaut's relation: cos(beta) sin(alpha) is constant along a geodesic, so this start value
    // serves the whole line.
    const double sin_a0 = std::cos(beta1) * std::sin(alpha1);
    const double cos_a0 = std::sqrt(1.0 - sin_a0 * sin_a0);
    // Along the equator both sin(beta1) and cos_a0 vanish and the quotient is undefined. The
    // series then depends only on sigma2 - sigma1, so any start value will do.
    const double sigma1 = std::fabs(cos_a0) > 1e-8 ? std::asin(Clamp1(std::sin(beta1) / cos_a0)) : lambda1;
    NormaliseAngle2Pi(alpha1);
    double big_s = s / e.b;
    // asin gives a sigma that grows northwards, so a course with a southward component runs
    // backwards along it. The test relies on alpha1 having just been folded into [0, 2pi).
    if (alpha1 > kPiSeries / 2 && alpha1 < 3 * kPiSeries / 2) {
        big_s = -big_s;
    }
    double sigma2 = sigma1 + big_s;
    // Corrects sigma2 by the remaining distance error. With a small ep2 the series grows almost
    // one for one with sigma2, so each pass cuts the error sharply.
    for (int i = 0; i < 25; ++i) {
        const double d = GeodesicSeries(0, e.ep2, a_over_b, cos_a0, sigma1, sigma2, tolerance) - big_s;
        sigma2 -= d;
        if (std::fabs(d) <= tolerance) {
            break;
        }
    }
    // Only the length of the arc goes to the sphere step; its direction is already in alpha1.
    const double dsigma = std::fabs(sigma2 - sigma1);
    double beta2 = 0.0;
    double lon = lambda1;
    double back = 0.0;
    SphereStep(beta1, lambda1, alpha1, dsigma, &beta2, &lon, &back);
    double phi = std::fabs(beta2) >= kPolarLimit ? beta2 : std::atan(a_over_b * std::tan(beta2));
    if (std::fabs(beta2) < kPolarLimit) {
        phi = std::copysign(std::fabs(phi), beta2);
    }
    // The longitude difference on the ellipsoid is smaller than on the sphere. The absolute value
    // removes the sign of a southward arc, leaving sin_a0 to decide between east and west.
    lon -= std::fabs(GeodesicSeries(1, e.ep2, a_over_b, cos_a0, sigma1, sigma2, tolerance)) * sin_a0 / a_over_b;
    while (lon > kPiSeries) {
        lon -= kTwoPiSeries;
    }
    while (lon < -kPiSeries) {
        lon += kTwoPiSeries;
    }
    *phi2 = phi;
    *lambda2 = lon;
    *alpha21 = back;
}

// Looks for the longitude on the auxiliary sphere that corresponds to lambda2 on the ellipsoid,
// starting from lambda2 itself. If 25 passes do not settle it, as can happen for nearly antipodal
// points, it returns false and leaves the outputs untouched. Coincident points converge at once
// with distance 0 and both azimuths 0.
bool GeodesicInverse(const sDatumEllipsoid& e, double phi1, double lambda1, double phi2, double lambda2,
                     double tolerance, double* s, double* alpha12, double* alpha21)
{
    const double a_over_b = e.a / e.b;
    const double beta1 = ReducedLatitude(e, phi1);
    const double beta2 = ReducedLatitude(e, phi2);
    double sigma1 = lambda1;
    double sigma2 = lambda1;
    double big_lambda = lambda2;
    double cos_a0 = 1.0;
    double a12 = 0.0;
    double a21 = 0.0;
    bool converged = false;
    for (int i = 0; i < 25 && !converged; ++i) {
        double sigma = 0.0;
        SphericalInverse(beta1, lambda1, beta2, big_lambda, &sigma, &a12, &a21);
        const double sin_a0 = std::sin(a12) * std::cos(beta1);
        cos_a0 = std::sqrt(1.0 - sin_a0 * sin_a0);
        // On an equatorial line sigma1 keeps its earlier value, which is harmless because only the
        // difference to sigma2 counts there.
        if (std::fabs(cos_a0) > 1e-8) {
            sigma1 = std::asin(Clamp1(std::sin(beta1) / cos_a0));
        }
        sigma2 = (a12 > kPiSeries / 2 && a12 < 3 * kPiSeries / 2) ? sigma1 - sigma : sigma1 + sigma;
        const double l = GeodesicSeries(1, e.ep2, a_over_b, cos_a0, sigma1, sigma2, tolerance);
        // Misclosure of the sphere longitude: how far it is from lambda2 plus the series
        // correction. It doubles as the step and the convergence test.
        const double h = big_lambda - lambda2 - std::fabs(l) * sin_a0 / a_over_b;
        big_lambda -= h;
        converged = std::fabs(h) <= tolerance;
    }
    if (!converged) {
        return false;
    }
    *s = e.b * std::fabs(GeodesicSeries(0, e.ep2, a_over_b, cos_a0, sigma1, sigma2, tolerance));
    *alpha12 = a12;
    *alpha21 = a21;
    return true;
}

void SphericalDirect(double phi1, double lambda1, double azimuth, double sigma, double* phi2, double* lambda2,
                     double* alpha21)
{
    SphereStep(phi1, lambda1, azimuth, sigma, phi2, lambda2, alpha21);
}

void SphericalInverse(double phi1, double lambda1, double phi2, double lambda2, double* sigma, double* alpha12,
                      double* alpha21)
{
    // On a common meridian the azimuths are set to exactly 0 or pi, and both to 0 when the points
    // coincide.
    if (std::fabs(lambda2 - lambda1) < kAngularTolerance) {
        const double d = phi2 - phi1;
        *sigma = std::fabs(d);
        *alpha12 = d >= 0 ? 0.0 : kPiSeries;
        *alpha21 = d <= 0 ? 0.0 : kPiSeries;
        return;
    }
    const double dl = lambda2 - lambda1;
    const double c1 = std::cos(phi1);
    const double c2 = std::cos(phi2);
    const double s1 = std::sin(phi1);
    const double s2 = std::sin(phi2);
    *alpha12 = Fold2Pi(std::atan2(std::sin(dl) * c2, c1 * s2 - s1 * c2 * std::cos(dl)));
    *alpha21 = Fold2Pi(std::atan2(-c1 * std::sin(dl), s1 * c2 - s2 * c1 * std::cos(dl)));
    // The haversine form keeps short distances accurate, where an arc cosine of a value near 1
    // would lose its digits.
    const double h = std::sin((phi2 - phi1) / 2);
    const double w = std::sin(dl / 2);
    *sigma = 2.0 * std::asin(std::min(1.0, std::sqrt(h * h + c1 * c2 * w * w)));
}

// Newton iteration for the point seen from one reference point of each line at that line's own
// azimuth. A positive selector makes the first point of a line the reference, otherwise the
// second. Points are (latitude, longitude), and `estimate` must hold a start value, which is
// refined in place.
int GeodesicIntersection(const sDatumEllipsoid& e, const double a1[2], const double a2[2], const double b1[2],
                         const double b2[2], int selector_a, int selector_b, double estimate[2])
{
    const double* ref_a = selector_a > 0 ? a1 : a2;
    const double* far_a = selector_a > 0 ? a2 : a1;
    const double* ref_b = selector_b > 0 ? b1 : b2;
    const double* far_b = selector_b > 0 ? b2 : b1;
    double s = 0.0;
    double alpha_a = 0.0;
    double alpha_b = 0.0;
    double back = 0.0;
    GeodesicInverse(e, ref_a[0], ref_a[1], far_a[0], far_a[1], kAngularTolerance, &s, &alpha_a, &back);
    GeodesicInverse(e, ref_b[0], ref_b[1], far_b[0], far_b[1], kAngularTolerance, &s, &alpha_b, &back);
    double dphi = 0.0;
    double dlambda = 0.0;
    for (int step = 0; step < 25; ++step) {
        double sa = 0.0;
        double sb = 0.0;
        double aa = 0.0;
        double ab = 0.0;
        // An estimate that a reference point sees at its antipode, or on itself, gives no usable
        // azimuth: the estimate stays as it is.
        if (!GeodesicInverse(e, ref_a[0], ref_a[1], estimate[0], estimate[1], kAngularTolerance, &sa, &aa, &back) ||
            !GeodesicInverse(e, ref_b[0], ref_b[1], estimate[0], estimate[1], kAngularTolerance, &sb, &ab, &back) ||
            sa == 0.0 || sb == 0.0) {
            break;
        }
        // Azimuths lie in [0, 2pi): a line near north would see a misclosure of a whole turn
        // and the step would run away, so the misclosures are folded into (-pi, pi].
        double ma = aa - alpha_a;
        double mb = ab - alpha_b;
        NormaliseAnglePi(ma);
        NormaliseAnglePi(mb);
        const double sp = std::sin(estimate[0]);
        const double m = e.MeridianRadius(sp);
        const double p = e.PrimeVerticalRadius(sp) * std::cos(estimate[0]);
        // ca and da are the negated changes of the azimuth per radian of latitude and longitude: a
        // shift of the estimate across the line of sight turns it by shift / distance. The step
        // therefore solves ca * dphi + da * dlambda = ma, and the same for line b.
        const double ca = std::sin(aa) * m / sa;
        const double da = -std::cos(aa) * p / sa;
        const double cb = std::sin(ab) * m / sb;
        const double db = -std::cos(ab) * p / sb;
        // Proportional to the sine of the angle between the two lines of sight, so it approaches 0
        // for near-parallel lines, where no step is taken and the loop ends.
        const double det = ca * db - da * cb;
        if (std::fabs(det) > 1e-10) {
            dphi = (db * ma - da * mb) / det;
            dlambda = (ca * mb - cb * ma) / det;
            estimate[0] += dphi;
            estimate[1] += dlambda;
        }
        if ((std::fabs(dphi) <= kAngularTolerance && std::fabs(dlambda) <= kAngularTolerance) ||
            std::fabs(det) <= kAngularTolerance) {
            break;
        }
    }
    return 0;
}

double DotProduct(int n, const double* x, const double* y)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        sum += x[i] * y[i];
    }
    return sum;
}

// Computes A B A^T for a row-major n by n matrix A and a symmetric B. B and the result hold the
// lower triangle row by row, element (i, j) at i(i+1)/2 + j, so (2, 1) is at index 4. The result
// must not overlap B, because every later row still reads all of it.
void SymmetricTransform(int n, const double* a, const double* b_packed, double* result_packed)
{
    auto b = [&](int i, int j) { return i >= j ? b_packed[i * (i + 1) / 2 + j] : b_packed[j * (j + 1) / 2 + i]; };
    std::vector<double> row(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        for (int l = 0; l < n; ++l) {
            double t = 0.0;
            for (int k = 0; k < n; ++k) {
                t += a[i * n + k] * b(k, l);
            }
            row[static_cast<size_t>(l)] = t;
        }
        for (int j = 0; j <= i; ++j) {
            result_packed[i * (i + 1) / 2 + j] = DotProduct(n, row.data(), a + j * n);
        }
    }
}

void RotateCovarianceToLocal(double longitude, double latitude, const double* packed4, double* result_packed4)
{
    const double sp = std::sin(latitude);
    const double cp = std::cos(latitude);
    const double sl = std::sin(longitude);
    const double cl = std::cos(longitude);
    // The rows are the north, east and up directions in geocentric axes; the last row passes a
    // fourth quantity through, with its covariances to the other three rotated along. Both packed
    // arrays hold 10 values.
    const double rows[16] = {-sp * cl, -sp * sl, cp, 0, -sl, cl, 0, 0, cp * cl, cp * sl, sp, 0, 0, 0, 0, 1};
    SymmetricTransform(4, rows, packed4, result_packed4);
}

// Propagates variances alone, taking the covariances between x, y and z as zero. `neu` must not be
// the same array as `xyz`, whose elements are still read after neu[0] is written. At latitude and
// longitude 0 north takes z, east y and up x.
void RotateVariancesToLocal(double longitude, double latitude, const double xyz[3], double neu[3])
{
    const double sp2 = std::pow(std::sin(latitude), 2);
    const double cp2 = std::pow(std::cos(latitude), 2);
    const double sl2 = std::pow(std::sin(longitude), 2);
    const double cl2 = std::pow(std::cos(longitude), 2);
    neu[0] = sp2 * (cl2 * xyz[0] + sl2 * xyz[1]) + cp2 * xyz[2];
    neu[1] = sl2 * xyz[0] + cl2 * xyz[1];
    neu[2] = cp2 * (cl2 * xyz[0] + sl2 * xyz[1]) + sp2 * xyz[2];
}

double* ComplexAdd(const double a[2], const double b[2], double r[2])
{
    // Complex numbers are {real, imaginary}. Both parts are worked out before r is written, here
    // and in the next three functions, so r may be the same array as a or b.
    const double x = a[0] + b[0];
    const double y = a[1] + b[1];
    r[0] = x;
    r[1] = y;
    return r;
}

double* ComplexSubtract(const double a[2], const double b[2], double r[2])
{
    const double x = a[0] - b[0];
    const double y = a[1] - b[1];
    r[0] = x;
    r[1] = y;
    return r;
}

double* ComplexMultiply(const double a[2], const double b[2], double r[2])
{
    const double x = a[0] * b[0] - a[1] * b[1];
    const double y = a[1] * b[0] + a[0] * b[1];
    r[0] = x;
    r[1] = y;
    return r;
}

double* ComplexDivide(const double a[2], const double b[2], double r[2])
{
    // Multiplies by the conjugate of b and divides by its squared modulus, so b must not be zero.
    const double d = b[0] * b[0] + b[1] * b[1];
    const double x = (a[0] * b[0] + a[1] * b[1]) / d;
    const double y = (b[0] * a[1] - b[1] * a[0]) / d;
    r[0] = x;
    r[1] = y;
    return r;
}

double* ComplexScale(const double a[2], double factor, double r[2])
{
    r[0] = a[0] * factor;
    r[1] = a[1] * factor;
    return r;
}

// ---- latitude functions ----

// asinh(tan phi) is ln tan(pi/4 + phi/2) without its cancellation near the equator; at a pole tan
// phi is 1.6e16 in double precision and the value a finite 38. No cut-off is needed at either end
// (the old one returned phi itself below 1e-8 rad, 0.4 mm short of the ellipsoid's value).
double IsometricLatitudeSphere(double phi) { return std::asinh(std::tan(phi)); }

// With e = 0 the second term vanishes and the sphere's value remains.
double IsometricLatitude(double phi, double e) { return std::asinh(std::tan(phi)) - e * std::atanh(e * std::sin(phi)); }

double InverseIsometricLatitudeSphere(double psi) { return std::atan(std::sinh(psi)); }

double InverseIsometricLatitude(double psi, double e)
{
    // Newton's method on tau = tan phi (as GeographicLib solves it): tau' = sinh psi is
    // tau sqrt(1 + sigma^2) - sigma sqrt(1 + tau^2) with sigma = sinh(e atanh(e sin phi)), and
    // d tau' / d tau = (1 - e^2) sqrt(1 + tau'^2) sqrt(1 + tau^2) / (1 + (1 - e^2) tau^2). From
    // tau' / (1 - e^2) two steps reach full precision at any latitude, poles included.
    if (!std::isfinite(psi)) {
        return std::isnan(psi) ? psi : std::copysign(kPiSeries / 2, psi);
    }
    const double taup = std::sinh(psi);
    const double e2m = 1 - e * e;
    // Start value: beyond 70 the point is close to a pole, where tau / tau' tends to exp(e
    // atanh(e)); elsewhere the equatorial ratio 1 / (1 - e^2) is near enough.
    double tau = std::fabs(taup) > 70 ? taup * std::exp(e * std::atanh(e)) : taup / e2m;
    const double tolerance = 1.5e-9 * std::max(1.0, std::fabs(taup));
    for (int i = 0; i < 5; ++i) {
        const double tau1 = std::hypot(1.0, tau);
        const double sigma = std::sinh(e * std::atanh(e * tau / tau1));
        const double taupa = std::hypot(1.0, sigma) * tau - sigma * tau1;
        const double dtau = (taup - taupa) * (1 + e2m * tau * tau) / (e2m * tau1 * std::hypot(1.0, taupa));
        tau += dtau;
        // The negated comparison also ends the loop when the step is NaN.
        if (!(std::fabs(dtau) >= tolerance)) {
            break;
        }
    }
    return std::atan(tau);
}

// chi = gd(psi) = atan(sinh(psi)), finite and well-conditioned from the equator to the poles.
double ConformalLatitude(double phi, double e) { return std::atan(std::sinh(IsometricLatitude(phi, e))); }

double InverseConformalLatitude(double chi, double e)
{
    return InverseIsometricLatitude(std::asinh(std::tan(chi)), e);
}

double AuthalicQ(double phi, double e)
{
    const double s = std::sin(phi);
    const double e2 = e * e;
    // The general formula divides by e; 2 sin(phi) is its limit for a sphere.
    if (e == 0.0) {
        return 2.0 * s;
    }
    return (1 - e2) * (s / (1 - e2 * s * s) - (1 / (2 * e)) * std::log((1 - e * s) / (1 + e * s)));
}

double AuthalicLatitude(double phi, double e, int method)
{
    if (std::fabs(phi) < 1e-8) {
        return phi;
    }
    // Method 6 and above uses a series in e^2 cut off after e^6; lower values use the closed form,
    // the ratio of q to its value at the pole.
    if (method >= 6) {
        const double e2 = e * e;
        const double e4 = e2 * e2;
        const double e6 = e4 * e2;
        return phi - (e2 / 3 + 31 * e4 / 180 + 59 * e6 / 560) * std::sin(2 * phi) +
               (17 * e4 / 360 + 61 * e6 / 1260) * std::sin(4 * phi) - (383 * e6 / 45360) * std::sin(6 * phi);
    }
    return std::asin(Clamp1(AuthalicQ(phi, e) / AuthalicQ(kPiSeries / 2, e)));
}

double InverseAuthalicLatitude(double beta, double e, int method)
{
    if (std::fabs(beta) < 1e-8) {
        return beta;
    }
    const double e2 = e * e;
    if (method >= 6) {
        const double e4 = e2 * e2;
        const double e6 = e4 * e2;
        return beta + (e2 / 3 + 31 * e4 / 180 + 517 * e6 / 5040) * std::sin(2 * beta) +
               (23 * e4 / 360 + 251 * e6 / 3780) * std::sin(4 * beta) + (761 * e6 / 45360) * std::sin(6 * beta);
    }
    const double qp = AuthalicQ(kPiSeries / 2, e);
    const double q = qp * std::sin(beta);
    // On a sphere q = 2 sin(phi), so this is exact for e = 0 and otherwise a close start for the
    // Newton steps below.
    double phi = std::asin(Clamp1(q / 2));
    if (e == 0.0) {
        return phi;
    }
    for (int i = 0; i < 50; ++i) {
        const double s = std::sin(phi);
        const double w = 1 - e2 * s * s;
        const double dphi = w * w / (2 * std::cos(phi)) *
                            (q / (1 - e2) - s / w + (1 / (2 * e)) * std::log((1 - e * s) / (1 + e * s)));
        phi += dphi;
        if (std::fabs(dphi) < kAngularTolerance) {
            break;
        }
    }
    return phi;
}

// Uses the distance to the nearer pole, so t is 1 at the equator, falls towards 0 at both poles
// and is the same for phi and -phi. The hemisphere cannot be recovered from it.
double PolarT(double phi, double e)
{
    const double es = e * std::sin(phi);
    if (phi >= 0) {
        return std::tan(kPiSeries / 4 - phi / 2) * std::pow((1 + es) / (1 - es), e / 2);
    }
    return std::tan(kPiSeries / 4 + phi / 2) * std::pow((1 - es) / (1 + es), e / 2);
}

// Kind 0 prints the magnitude only, 1 and 2 append a hemisphere letter, 3 shows '+' or '-', 4 a
// blank or '-', and others a leading '?'. For kind 1, -12.5125 degrees gives 12:30:45.0000S.
char* FormatDms(int kind, double angle, char* buffer, int size)
{
    if (buffer == nullptr || size <= 0) {
        return buffer;
    }
    const auto n = static_cast<size_t>(size);
    // Rounds to 0.0001 seconds before splitting, so 10 degrees 59 minutes 59.99996 seconds becomes
    // 11 whole degrees and not 60 seconds.
    const double v = std::floor(std::fabs(angle) * 57.29577951308232 * 3.6e7 + 0.5) / 3.6e7;
    const double degrees = std::floor(v);
    const double minutes_full = (v - degrees) * 60.0;
    const double minutes = std::floor(minutes_full);
    const double seconds = (minutes_full - minutes) * 60.0;
    const bool negative = angle < 0;
    char head[32];
    switch (kind) {
    case 0:
        std::snprintf(head, sizeof head, "%.0f", degrees);
        break;
    case 1:
        std::snprintf(head, sizeof head, "%2.0f", degrees);
        break;
    case 2:
        std::snprintf(head, sizeof head, "%3.0f", degrees);
        break;
    case 3:
        std::snprintf(head, sizeof head, "%c%.0f", negative ? '-' : '+', degrees);
        break;
    case 4:
        std::snprintf(head, sizeof head, "%c%.0f", negative ? '-' : ' ', degrees);
        break;
    default:
        std::snprintf(head, sizeof head, "?%.0f", degrees);
        break;
    }
    const char* letter = "";
    if (kind == 1) {
        letter = negative ? "S" : "N";
    } else if (kind == 2) {
        letter = negative ? "W" : "E";
    }
    char tail[32];
    std::snprintf(tail, sizeof tail, ":%02.0f:%07.4f%s", minutes, seconds, letter);
    std::string text = std::string(head) + tail;
    // Text too long for the buffer is cut, leaving room for the terminating NUL.
    const size_t length = std::min(text.size(), n - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return buffer;
}

// ---- conformal sphere ----

void ConformalSphere::Setup(const sDatumEllipsoid* e, double phi0)
{
    // Only the pointer is kept, and the later conversions read through it, so the ellipsoid has to
    // outlive this object.
    ellipsoid = e;
    const double s = std::sin(phi0);
    const double c = std::cos(phi0);
    // Geometric mean of the two principal radii at phi0, the radius of the sphere that fits the
    // ellipsoid best there.
    radius = std::sqrt(e->MeridianRadius(s) * e->PrimeVerticalRadius(s));
    n = std::sqrt(1.0 + e->ep2 * c * c * c * c);
    // n is at least 1, so the quotient stays in asin's range. The constant k below is chosen so
    // that phi0 maps exactly onto chi0.
    const double chi0 = std::asin(s / n);
    // The isometric latitudes of the sphere and of the ellipsoid, finite up to the poles.
    k = IsometricLatitudeSphere(chi0) - n * IsometricLatitude(phi0, std::sqrt(e->e2));
}

double ConformalSphere::PrimeVerticalRadius(double phi) const
{
    return ellipsoid->PrimeVerticalRadius(std::sin(phi));
}

void ConformalSphere::ToSphere(double phi, double lambda, double* chi, double* spherical_lambda) const
{
    // chi = gd(n psi + k): no cut-off near the poles, where taking chi = phi within 2e-5 rad of a
    // pole put points up to 0.4 m off.
    *chi = InverseIsometricLatitudeSphere(n * IsometricLatitude(phi, std::sqrt(ellipsoid->e2)) + k);
    *spherical_lambda = n * lambda;
}

// Undoes ToSphere in reverse order: remove k, divide by n, then return from isometric to geodetic
// latitude. Longitudes are only scaled, not folded into a range.
void ConformalSphere::FromSphere(double chi, double spherical_lambda, double* phi, double* lambda) const
{
    *phi = InverseIsometricLatitude((IsometricLatitudeSphere(chi) - k) / n, std::sqrt(ellipsoid->e2));
    *lambda = spherical_lambda / n;
}
