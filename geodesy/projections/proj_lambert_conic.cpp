// Lambert conic conformal, one and two standard parallels: forward and inverse.
#include "geodesy/projections/projection_helpers.h"

#include <cmath>
#include <ostream>

using namespace classic_projection;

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
    if (variant == 2) {
        fe = -fe;
    }
    n_ = std::sin(phi1);
    if (std::fabs(n_) < 1e-8) {
        n_ = 1.0;
    }
    k_ = std::exp(n_ * IsometricLatitude(phi1, e_)) * std::cos(phi1) *
         ellipsoid_->PrimeVerticalRadius(std::sin(phi1)) * k0 / n_;
    r0_ = k_ / std::exp(n_ * IsometricLatitude(phi0, e_));
}

void ProjLambert1::Forward(const sGeoPoint& in, sGridPoint& out) const
{
    out.height = in.height;
    out.projection = this;
    // The pole the cone does not close on lies infinitely far from its apex; within 1e-10 rad
    // (0.6 mm) of it the image is further than the latitude's last digits can place.
    if (!(std::copysign(1.0, n_) * in.latitude > -kPi / 2 + 1e-10)) {
        NoPosition(out.easting, out.northing,
                   "the point lies at the pole that the Lambert conic conformal's cone does not close on, which "
                   "has no image (it lies infinitely far)");
        return;
    }
    const double dl = FoldLongitudeDifference(in.longitude - lambda0);
    const double r = k_ / std::exp(n_ * IsometricLatitude(in.latitude, e_));
    const double theta = n_ * dl - delta_;
    double e = r * std::sin(theta) + fe;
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
    CorrectInverse(e, n);
    if (variant == 2) {
        e = -e;
    }
    double x = e - fe;
    double y = r0_ - (n - fn);
    double r = std::sqrt(x * x + y * y);
    const bool southern = phi0 <= 0 && phi1 < 0;
    // The apex is the pole; a grid point even a little off it has a latitude of its own (one
    // length unit off it was taken for the pole: 0.8 m on the ground).
    if (r == 0.0) {
        StoreGeographic(southern ? -kPi / 2 : kPi / 2, lambda0, in.height, out);
        return;
    }
    if (southern) {
        r = -r;
        x = -x;
        y = -y;
    }
    const double theta = std::atan2(x, y);
    const double dl = (theta + delta_) / n_;
    if (!WithinHalfTurn(dl)) {
        // Outside the cone's sector.
        NoPosition(out.latitude, out.longitude, kBeyondAntimeridian);
        out.height = in.height;
        return;
    }
    const double phi = InverseIsometricLatitude(std::log(k_ / r) / n_, e_);
    StoreGeographic(phi, dl + lambda0, in.height, out);
}

double ProjLambert1::GetConvergence(const sGeoPoint& point) const
{
    const double dl = FoldLongitudeDifference(point.longitude - lambda0);
    double g = std::fabs(n_ * dl);
    if (g > kPi) {
        g = 2 * kPi - g;
    }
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
        // The ellipsoid scaling factor of the Michigan grid, whatever the set-up's scale factor.
        k0 = 1.0000382;
    }
    const double s1 = std::sin(phi1);
    const double s2 = std::sin(phi2);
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
