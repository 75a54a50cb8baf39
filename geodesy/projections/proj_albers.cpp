// Albers equal-area conic: forward and inverse. The scale factor k0 is not used.
#include "geodesy/projections/projection_helpers.h"

#include <cmath>
#include <ostream>

using namespace classic_projection;

ProjAlbers::ProjAlbers(const sDatumEllipsoid* ellipsoid) : CProjection(ellipsoid), e_(std::sqrt(ellipsoid->e2)) {}

// Derives the cone constants that Forward and Inverse share. An early return leaves n_, c_, a_n_
// and rho0_ at their previous values.
void ProjAlbers::Initialise()
{
    // Equal parallels would make n below zero over zero.
    if (std::fabs(phi1 - phi2) < 1e-8) {
        return;
    }
    const double e2 = ellipsoid_->e2;
    const double c = (1 / e_ - e_) / 2;
    // The authalic q at the pole, where sin(phi) is 1; Inverse divides by it to get sin(beta).
    qp_ = 1 - c * std::log((1 - e_) / (1 + e_));
    const double q1 = AuthalicQ(phi1, e_);
    const double q2 = AuthalicQ(phi2, e_);
    const double s1 = std::sin(phi1);
    const double s2 = std::sin(phi2);
    const double m1 = std::cos(phi1) / std::sqrt(1 - e2 * s1 * s1);
    const double m2 = std::cos(phi2) / std::sqrt(1 - e2 * s2 * s2);
    const double n = (m1 * m1 - m2 * m2) / (q2 - q1);
    const double cc = m1 * m1 + n * q1;
    // Parallels symmetric about the equator, such as 30 N and 30 S, give n = 0, and a_n_ would
    // divide by it.
    if (std::fabs(n) < 1e-8) {
        return;
    }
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
    // For a negative n_, a_n_ and with it rho are negative too, so the formulas below serve both
    // hemispheres.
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
    // Equals sqrt(c_ - n_ q); the sign of a_n_ drops out when it is squared.
    const double s = std::sqrt(x * x + y * y) / a_n_;
    if (std::fabs(s) <= 0.0001) {
        StoreGeographic(phi0, lambda0, in.height, out);
        return;
    }
    // Forward's rho is negative here, so both signs are turned to get its theta back from atan2.
    if (n_ < 0) {
        x = -x;
        y = -y;
    }
    const double theta = std::atan2(x, y);
    // With n_ = 0.5, a theta of 2 would mean a longitude difference of 4 radians, more than pi.
    if (!WithinHalfTurn(theta / n_)) {
        // Outside the cone's sector.
        NoPosition(out.latitude, out.longitude, kBeyondAntimeridian);
        out.height = in.height;
        return;
    }
    // Solves s * s = c_ - n_ q for q, then takes sin(beta) = q / qp_.
    const double beta = std::asin(((c_ - s * s) / n_) / qp_);
    StoreGeographic(InverseAuthalicLatitude(beta, e_, 0), theta / n_ + lambda0, in.height, out);
}

std::ostream& ProjAlbers::Print(std::ostream& out) const
{
    char buffer[24];
    CProjection::Print(out);
    out << "Standard parallel 1:  " << FormatDms(1, phi1, buffer, sizeof buffer) << "\n";
    out << "Standard parallel 2:  " << FormatDms(1, phi2, buffer, sizeof buffer) << "\n";
    return out;
}
