// Cassini-Soldner: the series forward and the refined inverse, within 90 degrees of the central
// meridian.
#include "geodesy/projections/projection_helpers.h"

#include <cmath>

using namespace classic_projection;

namespace {

// The series' residual beyond which the inverse has found no point (metres).
constexpr double kCassiniClosed = 0.001;

constexpr const char* kBeyondCassiniMeridians =
    "the point lies more than 90 degrees of longitude from the Cassini-Soldner's central meridian, where its "
    "series give no position";
constexpr const char* kNoCassiniInverse = "the grid point lies where the Cassini-Soldner's series give no position";

} // namespace

ProjCassini::ProjCassini(const sDatumEllipsoid* ellipsoid)
    : ProjTM(ellipsoid), arc_(ellipsoid->a, ellipsoid->f)
{
    m0_ = 0.0;
}

void ProjCassini::Initialise()
{
    m0_ = phi0 == 0.0 ? 0.0 : Arc(phi0);
    variant = phi0 >= 0 ? 1 : 2;
}

void ProjCassini::SeriesXY(double phi, double dl, double& x, double& y) const
{
    // One sine and cosine: tan phi and the arc's multiple angles come from them.
    const double sp = std::sin(phi);
    const double cp = std::cos(phi);
    const double tp = sp / cp;
    const double a1 = dl * cp;
    const double a2 = a1 * a1;
    const double t = tp * tp;
    const double c = ellipsoid_->ep2 * cp * cp;
    const double nu = ellipsoid_->PrimeVerticalRadius(sp);
    x = nu * a1 * (1 - t * a2 / 6 - (8 - t + 8 * c) * t * a2 * a2 / 120);
    y = arc_.arc(phi, sp, cp) + nu * tp * (a2 / 2 + (5 - t + 6 * c) * a2 * a2 / 24);
}

bool ProjCassini::RefineInverse(double x, double y, double& phi, double& dl) const
{
    // The inverse series stops one order below the forward's and leaves millimetres to
    // centimetres a few degrees from the central meridian (0.2 mm at 1 degree and 45 S, 17 mm at
    // 3 degrees). Newton's method on the forward series closes the pair. The Jacobian is that of
    // the series' leading terms (x = nu cos(phi) dl (1 - T A^2 / 6), y = M + nu tan(phi) A^2 / 2),
    // off by a relative O(A^2 T): each step gains three digits or more within a few degrees of the
    // meridian, and one step from the series' estimate usually lands below a micrometre. A step
    // that does not shrink the residual keeps the last estimate; one left more than a millimetre
    // from the grid point is no inverse.
    constexpr double closed = 1e-6; // metres of residual
    double fx = 0.0;
    double fy = 0.0;
    SeriesXY(phi, dl, fx, fy);
    double residual = std::hypot(fx - x, fy - y);
    for (int step = 0; step < 8 && residual > closed; ++step) {
        const double sp = std::sin(phi);
        const double cp = std::cos(phi);
        const double nu = ellipsoid_->PrimeVerticalRadius(sp);
        const double rho = ellipsoid_->MeridianRadius(sp);
        const double a2 = dl * dl * cp * cp;
        const double t = sp * sp / (cp * cp);
        const double j11 = -rho * sp * dl;                                        // dx/dphi
        const double j12 = nu * cp * (1 - t * a2 / 2);                            // dx/dlambda
        const double j21 = rho + nu * dl * dl * (cp - sp) * (cp + sp) / 2;        // dy/dphi
        const double j22 = nu * sp * cp * dl;                                     // dy/dlambda
        const double det = j11 * j22 - j12 * j21;
        if (!(std::fabs(det) > 0.0) || !std::isfinite(det)) {
            return false;
        }
        const double next_phi = phi - ((fx - x) * j22 - (fy - y) * j12) / det;
        const double next_dl = dl - ((fy - y) * j11 - (fx - x) * j21) / det;
        double nx = 0.0;
        double ny = 0.0;
        SeriesXY(next_phi, next_dl, nx, ny);
        const double next_residual = std::hypot(nx - x, ny - y);
        if (!(next_residual < residual)) {
            break;
        }
        phi = next_phi;
        dl = next_dl;
        fx = nx;
        fy = ny;
        residual = next_residual;
    }
    return residual <= kCassiniClosed;
}

void ProjCassini::Forward(const sGeoPoint& in, sGridPoint& out) const
{
    const double dl = FoldLongitudeDifference(in.longitude - lambda0);
    const double phi = in.latitude;
    out.height = in.height;
    out.projection = this;
    // The series are written for points near the central meridian; more than 90 degrees from it
    // the point's foot lies beyond the pole, where they give nothing (they were once evaluated at
    // the point's mirror image there).
    if (!(std::fabs(dl) <= kPi / 2)) {
        NoPosition(out.easting, out.northing, kBeyondCassiniMeridians);
        return;
    }
    double x = 0.0;
    double y = 0.0;
    SeriesXY(phi, dl, x, y);
    out.easting = x * k0 + fe;
    out.northing = (y - m0_) * k0 + fn;
    out.height = in.height;
    out.projection = this;
    CorrectForward(out);
}

void ProjCassini::Inverse(const sGridPoint& in, sGeoPoint& out) const
{
    double e = in.easting;
    double n = in.northing;
    CorrectInverse(e, n);
    const double x = (e - fe) / k0;
    const double y = (n - fn) / k0 + m0_;
    const double phi1 = arc_.footpoint(y);
    out.height = in.height;
    if (!(std::fabs(phi1) <= kPi / 2)) {
        // The foot lies beyond a pole: a point more than 90 degrees from the central meridian.
        NoPosition(out.latitude, out.longitude, kBeyondCassiniMeridians);
        return;
    }
    const double tp1 = std::tan(phi1);
    const double t1 = tp1 * tp1;
    const double s1 = std::sin(phi1);
    const double nu1 = ellipsoid_->PrimeVerticalRadius(s1);
    const double rho1 = ellipsoid_->MeridianRadius(s1);
    const double d = x / nu1;
    const double d2 = d * d;
    double dl = d * (1 - t1 * d2 / 3 + (1 + 3 * t1) * t1 * d2 * d2 / 15) / std::cos(phi1);
    double phi = phi1 - (nu1 * tp1 / rho1) * d2 * (0.5 - (1 + 3 * t1) * d2 / 24);
    if (!RefineInverse(x, y, phi, dl) || !(std::fabs(dl) <= kPi / 2)) {
        NoPosition(out.latitude, out.longitude, kNoCassiniInverse);
        return;
    }
    StoreGeographic(phi, dl + lambda0, in.height, out);
}
