// New Zealand Map Grid: the published complex-polynomial forward and inverse.
#include "geodesy/projections/projection_helpers.h"

#include <complex>

namespace {
// New Zealand Map Grid coefficients (the published algorithm, Land Information New Zealand).
constexpr double kNzA[10] = {0.6399175073,  -0.1358797613, 0.063294409,  -0.02526853, 0.0117879,
                             -0.0055161,    0.0026906,     -0.001333,    0.00067,     -0.00034};
constexpr double kNzB[6][2] = {{0.7557853228, 0.0},          {0.249204646, 0.003371507},
                               {-0.001541739, 0.041058560},  {-0.10162907, 0.01727609},
                               {-0.26623489, -0.36249218},   {-0.6870983, -1.1651967}};
constexpr double kNzC[6][2] = {{1.3231270439, 0.0},          {-0.577245789, -0.007809598},
                               {0.508307513, -0.112208952},  {-0.15094762, 0.18200602},
                               {1.01418179, 1.64497696},     {1.9660549, 2.5127645}};
constexpr double kNzD[9] = {1.5627014243, 0.5185406398, -0.03333098, -0.1052906, -0.0368594,
                            0.007317,     0.01220,      0.00394,     -0.0013};

using Complex = std::complex<double>;

// Latitude differences in units of 1e5 arc-seconds per radian.
constexpr double kLatitudeUnit = 57.29577951308232 * 0.036;

// Newton's method on the complex series: where it stops (theta changes by less than this; a
// micrometre on the grid) and how many steps it may take. Two steps from the C series' estimate
// reach the published accuracy inside New Zealand; away from it more are needed, and where they do
// not settle there is no point.
constexpr double kNewtonSettled = 1e-13;
constexpr int kNewtonSteps = 30;

// The series hold only where each way returns what the other gave: the latitude series A (to
// the isometric latitude) and D (back) are truncated inverses of each other, and far from New
// Zealand the complex series B has other roots and no longer maps one to one. A point whose round
// trip misses by more than this (metres on the ground or the grid) has no position.
constexpr double kRoundTrip = 0.001;

constexpr const char* kOutsideGrid =
    "the point lies outside the area of the New Zealand Map Grid, where its series do not return it";
constexpr const char* kNoInverse = "the New Zealand Map Grid's inverse does not settle for the grid point";

// zeta = sum B_n z^n of z = (isometric latitude difference, longitude difference).
Complex GridOf(double phi, double dl, double phi0)
{
    const double dphi = (phi - phi0) * kLatitudeUnit;
    double dpsi = 0.0;
    for (int i = 9; i >= 0; --i) {
        dpsi = (dpsi + kNzA[i]) * dphi;
    }
    const Complex z(dpsi, dl);
    Complex zeta(0.0, 0.0);
    for (int i = 5; i >= 0; --i) {
        zeta = (zeta + Complex(kNzB[i][0], kNzB[i][1])) * z;
    }
    return zeta;
}

// The root theta of sum B_n theta^n = zeta from the C series' estimate; false where Newton's
// method does not settle.
bool SolveGrid(const Complex& zeta, Complex& theta)
{
    theta = Complex(0.0, 0.0);
    for (int i = 5; i >= 0; --i) {
        theta = (theta + Complex(kNzC[i][0], kNzC[i][1])) * zeta;
    }
    for (int step = 0; step < kNewtonSteps; ++step) {
        // theta' = (zeta + sum (n - 1) B_n theta^n) / (sum n B_n theta^(n - 1)).
        Complex num(0.0, 0.0);
        Complex den(0.0, 0.0);
        for (int i = 5; i >= 1; --i) {
            num = (num + static_cast<double>(i) * Complex(kNzB[i][0], kNzB[i][1])) * theta;
        }
        num = num * theta + zeta;
        for (int i = 5; i >= 0; --i) {
            den = den + static_cast<double>(i + 1) * Complex(kNzB[i][0], kNzB[i][1]);
            if (i > 0) {
                den = den * theta;
            }
        }
        const Complex next = num / den;
        if (!std::isfinite(next.real()) || !std::isfinite(next.imag())) {
            return false;
        }
        const bool settled = std::abs(next - theta) <= kNewtonSettled;
        theta = next;
        // Two steps at least, as the published method takes.
        if (settled && step >= 1) {
            return true;
        }
    }
    return false;
}

// The latitude from theta's isometric latitude difference.
double LatitudeOf(const Complex& theta, double phi0)
{
    const double dpsi = theta.real();
    double sum = 0.0;
    for (int i = 8; i >= 0; --i) {
        sum = sum * dpsi + kNzD[i];
    }
    return phi0 + (dpsi / 0.036) * sum * 0.017453292519943295;
}

} // namespace

using namespace classic_projection;

// The scale factor k0 is not used: the series give the grid at its published scale. The
// longitude difference is folded as every projection folds it: a point east of 180 degrees is
// the same point as its longitude less a turn.
void ProjNZMG::Forward(const sGeoPoint& in, sGridPoint& out) const
{
    const double a = ellipsoid_->a;
    const double dl = FoldLongitudeDifference(in.longitude - lambda0);
    const Complex zeta = GridOf(in.latitude, dl, phi0);
    out.height = in.height;
    out.projection = this;
    Complex theta;
    const bool back = SolveGrid(zeta, theta);
    const double phi = LatitudeOf(theta, phi0);
    if (!back || !(std::hypot(phi - in.latitude, (theta.imag() - dl) * std::cos(in.latitude)) * a <= kRoundTrip)) {
        NoPosition(out.northing, out.easting, kOutsideGrid);
        return;
    }
    out.northing = a * zeta.real() + fn;
    out.easting = a * zeta.imag() + fe;
    CorrectForward(out);
}

void ProjNZMG::Inverse(const sGridPoint& in, sGeoPoint& out) const
{
    double e = in.easting;
    double n = in.northing;
    CorrectInverse(e, n);
    out.height = in.height;
    if (!std::isfinite(e) || !std::isfinite(n)) {
        // The grid correction refused the point, and said why.
        out.latitude = e;
        out.longitude = n;
        return;
    }
    const double a = ellipsoid_->a;
    const Complex zeta((n - fn) / a, (e - fe) / a);
    Complex theta;
    if (!SolveGrid(zeta, theta)) {
        NoPosition(out.latitude, out.longitude, kNoInverse);
        return;
    }
    const double phi = LatitudeOf(theta, phi0);
    // Beyond a pole, or where the forward series do not come back to the grid point.
    if (!(std::fabs(phi) <= kPi / 2) || !(std::abs(GridOf(phi, theta.imag(), phi0) - zeta) * a <= kRoundTrip)) {
        NoPosition(out.latitude, out.longitude, kOutsideGrid);
        return;
    }
    StoreGeographic(phi, lambda0 + theta.imag(), in.height, out);
}
