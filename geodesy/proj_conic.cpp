/*
 * Converts between geographic positions in radians and plane eastings and northings on a cone,
 * conformally for the Lambert classes and with equal area for Albers. Initialise turns the
 * parallels, origin, scale and false easting into cone constants, so it must run after those
 * parameters are set and before a conversion. Forward finds a radius and a polar angle, forms
 * plane coordinates and applies the grid correction last; Inverse removes that correction first
 * and retraces the steps.
 */
#include "geodesy/projections.h"

#include <cmath>
#include <numbers>
#include <ostream>

namespace {
constexpr double kPiCone = std::numbers::pi;

void StoreGeographicCone(double phi, double lon, double height, sGeoPoint& out)
{
    out.latitude = phi;
    // The longitude is passed as a variable because the call may change it; when it returns false,
    // out.longitude keeps its previous value.
    if (BringLongitudeIntoRange(lon)) {
        out.longitude = lon;
    }
    out.height = height;
}
} // namespace

// ---- Lambert conic conformal ----

ProjLambert1::ProjLambert1(const sDatumEllipsoid* ellipsoid) : CProjection(ellipsoid), e_(std::sqrt(ellipsoid->e2))
{
}

const char* ProjLambert1::GetName() const
{
    return variant == 2 ? "Lambert Conic Conformal (1SP West Orientated)"
                        : "Lambert Conic Conformal (One Standard Parallel)";
}

void ProjLambert1::Initialise()
{
    // Forward negates the finished easting, so the stored false easting is negated too. With fe
    // 1000 and r sin(theta) 200, Forward gets 200 - 1000 = -800 and returns 800. A second call
    // would flip the sign back, so run this once per set of parameters.
    if (variant == 2) {
        fe = -fe;
    }
    n_ = std::sin(phi1);
    if (std::fabs(n_) < 1e-8) {
        n_ = 1.0;
    }
    // Scaled so that k_ / exp(n_ * psi) at phi1 equals k0 * N * cos(phi1) / n_, with psi the
    // isometric latitude and N the prime vertical radius. A negative n_ makes k_, and with it each
    // radius, negative.
    k_ = std::exp(n_ * IsometricLatitude(phi1, e_)) * std::cos(phi1) *
         ellipsoid_->PrimeVerticalRadius(std::sin(phi1)) * k0 / n_;
    r0_ = k_ / std::exp(n_ * IsometricLatitude(phi0, e_));
}

void ProjLambert1::Forward(const sGeoPoint& in, sGridPoint& out) const
{
    const double dl = FoldLongitudeDifference(in.longitude - lambda0);
    const double r = k_ / std::exp(n_ * IsometricLatitude(in.latitude, e_));
    const double theta = n_ * dl - delta_;
    double e = r * std::sin(theta) + fe;
    // At latitude phi0 with theta zero, r equals r0_ and the northing is exactly fn.
    const double n = fn - r * std::cos(theta) + r0_;
    if (variant == 2) {
        e = -e;
    }
    out.easting = e;
    out.northing = n;
    out.height = in.height;
    out.projection = this;
    CorrectForward(out);
}

void ProjLambert1::Inverse(const sGridPoint& in, sGeoPoint& out) const
{
    double e = in.easting;
    double n = in.northing;
    // The correction was added after the westward sign change, so it has to come off before that
    // change is undone.
    CorrectInverse(e, n);
    if (variant == 2) {
        e = -e;
    }
    double x = e - fe;
    double y = r0_ - (n - fn);
    double r = std::sqrt(x * x + y * y);
    const bool southern = phi0 <= 0 && phi1 < 0;
    // Within a metre of the apex the angle is poorly defined and log(k_ / r) grows without bound,
    // so the pole on the central meridian is returned.
    if (std::fabs(r) < 1.0) {
        StoreGeographicCone(southern ? -kPiCone / 2 : kPiCone / 2, lambda0, in.height, out);
        return;
    }
    // The square root lost the negative sign of the southern radius. Restoring it keeps k_ / r
    // positive for the logarithm, and flipping x and y gives atan2 the angle Forward used.
    if (southern) {
        r = -r;
        x = -x;
        y = -y;
    }
    const double theta = std::atan2(x, y);
    const double phi = InverseIsometricLatitude(std::log(k_ / r) / n_, e_);
    StoreGeographicCone(phi, (theta + delta_) / n_ + lambda0, in.height, out);
}

double ProjLambert1::GetConvergence(const sGeoPoint& point) const
{
    const double dl = FoldLongitudeDifference(point.longitude - lambda0);
    double g = std::fabs(n_ * dl);
    if (g > kPiCone) {
        g = 2 * kPiCone - g;
    }
    // The sign follows the side of the meridian, then the hemisphere: n_ 0.7 and dl -0.02 give
    // -0.014 in the north and +0.014 in the south.
    if (dl < 0) {
        g = -g;
    }
    if (point.latitude < 0) {
        g = -g;
    }
    return g;
}

std::ostream& ProjLambert1::Print(std::ostream& out) const
{
    char buffer[24];
    CProjection::Print(out);
    out << "Standard parallel 1:  " << FormatDms(1, phi1, buffer, sizeof buffer) << "\n";
    return out;
}

const char* ProjLambert2::GetName() const
{
    if (variant == 4) {
        return "Lambert Conic Conformal (2SP Belgium)";
    }
    if (variant == 5) {
        return "Lambert Conic Conformal (2SP Michigan)";
    }
    return "Lambert Conic Conformal (Two Standard Parallels)";
}

void ProjLambert2::Initialise()
{
    if (variant == 4) {
        delta_ = 0.0001420431363598774; // 29.2985 arc seconds
    } else if (variant == 5) {
        // Replaces whatever k0 was set before; k_ and r0_ below both take it in.
        k0 = 1.0000382;
    }
    const double s1 = std::sin(phi1);
    const double s2 = std::sin(phi2);
    // Equal parallels would make the quotient below 0 / 0; its limit is the sine of the common
    // parallel.
    if (std::fabs(phi1 - phi2) < 1e-8) {
        n_ = s1;
    } else {
        n_ = std::log(std::cos(phi1) * ellipsoid_->PrimeVerticalRadius(s1) /
                      (std::cos(phi2) * ellipsoid_->PrimeVerticalRadius(s2))) /
             (IsometricLatitude(phi2, e_) - IsometricLatitude(phi1, e_));
    }
    if (std::fabs(n_) < 1e-8) {
        n_ = 1.0;
    }
    k_ = std::exp(n_ * IsometricLatitude(phi1, e_)) * std::cos(phi1) * ellipsoid_->PrimeVerticalRadius(s1) * k0 / n_;
    r0_ = k_ / std::exp(n_ * IsometricLatitude(phi0, e_));
}

std::ostream& ProjLambert2::Print(std::ostream& out) const
{
    char buffer[24];
    CProjection::Print(out);
    out << "Standard parallel 1:  " << FormatDms(1, phi1, buffer, sizeof buffer) << "\n";
    out << "Standard parallel 2:  " << FormatDms(1, phi2, buffer, sizeof buffer) << "\n";
    return out;
}

// ---- Albers equal area ----

ProjAlbers::ProjAlbers(const sDatumEllipsoid* ellipsoid) : CProjection(ellipsoid), e_(std::sqrt(ellipsoid->e2)) {}

void ProjAlbers::Initialise()
{
    // Equal parallels would divide by q2 - q1 = 0. The early return leaves n_ as it was, and while
    // n_ is near zero Forward and Inverse return without writing to out.
    if (std::fabs(phi1 - phi2) < 1e-8) {
        return;
    }
    const double e2 = ellipsoid_->e2;
    const double c = (1 / e_ - e_) / 2;
    // The value of q at the pole, which Inverse divides by to get the sine of the authalic
    // latitude. It needs a nonzero e_.
    qp_ = 1 - c * std::log((1 - e_) / (1 + e_));
    const double q1 = AuthalicQ(phi1, e_);
    const double q2 = AuthalicQ(phi2, e_);
    const double s1 = std::sin(phi1);
    const double s2 = std::sin(phi2);
    const double m1 = std::cos(phi1) / std::sqrt(1 - e2 * s1 * s1);
    const double m2 = std::cos(phi2) / std::sqrt(1 - e2 * s2 * s2);
    const double n = (m1 * m1 - m2 * m2) / (q2 - q1);
    const double cc = m1 * m1 + n * q1;
    if (std::fabs(n) < 1e-8) {
        return;
    }
    // Stored only once n has passed the test, so these four members always change together.
    n_ = n;
    c_ = cc;
    a_n_ = ellipsoid_->a / n_;
    rho0_ = a_n_ * std::sqrt(c_ - n_ * AuthalicQ(phi0, e_));
}

void ProjAlbers::Forward(const sGeoPoint& in, sGridPoint& out) const
{
    if (std::fabs(n_) < 1e-8) {
        return;
    }
    const double dl = FoldLongitudeDifference(in.longitude - lambda0);
    const double rho = a_n_ * std::sqrt(c_ - n_ * AuthalicQ(in.latitude, e_));
    const double theta = n_ * dl;
    out.easting = rho * std::sin(theta) + fe;
    out.northing = fn - rho * std::cos(theta) + rho0_;
    out.height = in.height;
    out.projection = this;
    CorrectForward(out);
}

void ProjAlbers::Inverse(const sGridPoint& in, sGeoPoint& out) const
{
    if (std::fabs(n_) < 1e-8) {
        return;
    }
    double e = in.easting;
    double n = in.northing;
    CorrectInverse(e, n);
    double x = e - fe;
    double y = rho0_ - (n - fn);
    const double s = std::sqrt(x * x + y * y) / a_n_;
    if (std::fabs(s) <= 0.0001) {
        StoreGeographicCone(phi0, lambda0, in.height, out);
        return;
    }
    // A negative n_ makes a_n_ and Forward's rho negative, which turns x and y half a circle; this
    // undoes it before the angle is taken.
    if (n_ < 0) {
        x = -x;
        y = -y;
    }
    const double theta = std::atan2(x, y);
    // Solves s * s = c_ - n_ * q for q: with c_ 1.3, n_ 0.6 and s 1, q is 0.5.
    const double beta = std::asin(((c_ - s * s) / n_) / qp_);
    StoreGeographicCone(InverseAuthalicLatitude(beta, e_, 0), theta / n_ + lambda0, in.height, out);
}

std::ostream& ProjAlbers::Print(std::ostream& out) const
{
    char buffer[24];
    CProjection::Print(out);
    out << "Standard parallel 1:  " << FormatDms(1, phi1, buffer, sizeof buffer) << "\n";
    out << "Standard parallel 2:  " << FormatDms(1, phi2, buffer, sizeof buffer) << "\n";
    return out;
}
