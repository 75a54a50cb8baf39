// New Zealand Map Grid: the published complex-polynomial forward and inverse.
#include "geodesy/projections/projection_helpers.h"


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
} // namespace

using namespace classic_projection;

void ProjNZMG::Forward(const sGeoPoint& in, sGridPoint& out) const
{
    const double dphi = (in.latitude - phi0) * 57.29577951308232 * 0.036;
    double dpsi = 0.0;
    for (int i = 9; i >= 0; --i) {
        dpsi = (dpsi + kNzA[i]) * dphi;
    }
    const double z[2] = {dpsi, in.longitude - lambda0};
    double zeta[2] = {0.0, 0.0};
    for (int i = 5; i >= 0; --i) {
        ComplexAdd(zeta, kNzB[i], zeta);
        ComplexMultiply(zeta, z, zeta);
    }
    const double a = ellipsoid_->a;
    out.northing = a * zeta[0] + fn;
    out.easting = a * zeta[1] + fe;
    out.height = in.height;
    out.projection = this;
    CorrectForward(out);
}

void ProjNZMG::Inverse(const sGridPoint& in, sGeoPoint& out) const
{
    double e = in.easting;
    double n = in.northing;
    CorrectInverse(e, n);
    const double a = ellipsoid_->a;
    const double zeta[2] = {(n - fn) / a, (e - fe) / a};
    double theta[2] = {0.0, 0.0};
    for (int i = 5; i >= 0; --i) {
        ComplexAdd(theta, kNzC[i], theta);
        ComplexMultiply(theta, zeta, theta);
    }
    for (int step = 0; step < 2; ++step) {
        // Numerator zeta + sum (n - 1) B_n theta^n; denominator sum n B_n theta^(n - 1).
        double num[2] = {0.0, 0.0};
        double den[2] = {0.0, 0.0};
        for (int i = 5; i >= 1; --i) {
            double term[2];
            ComplexScale(kNzB[i], static_cast<double>(i), term);
            ComplexAdd(num, term, num);
            ComplexMultiply(num, theta, num);
        }
        ComplexMultiply(num, theta, num);
        ComplexAdd(num, zeta, num);
        for (int i = 5; i >= 0; --i) {
            double term[2];
            ComplexScale(kNzB[i], static_cast<double>(i + 1), term);
            ComplexAdd(den, term, den);
            if (i > 0) {
                ComplexMultiply(den, theta, den);
            }
        }
        ComplexDivide(num, den, theta);
    }
    const double dpsi = theta[0];
    double sum = 0.0;
    for (int i = 8; i >= 0; --i) {
        sum = sum * dpsi + kNzD[i];
    }
    const double phi = phi0 + (dpsi / 0.036) * sum * 0.017453292519943295;
    StoreGeographic(phi, lambda0 + theta[1], in.height, out);
}
