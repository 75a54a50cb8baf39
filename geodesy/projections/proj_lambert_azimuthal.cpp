// Lambert azimuthal equal area: forward and inverse.
#include "geodesy/projections/projection_helpers.h"

#include <cmath>

using namespace classic_projection;

ProjLambert::ProjLambert(const sDatumEllipsoid* ellipsoid) : CProjection(ellipsoid), e_(std::sqrt(ellipsoid->e2)) {}

void ProjLambert::Initialise()
{
    qp_ = AuthalicQ(kPi / 2, e_);
    if (variant != 0) {
        d_ = 1.0;
        return;
    }
    const double a = ellipsoid_->a;
    rq_ = a * std::sqrt(qp_ / 2);
    inv_2rq_ = 1 / (2 * rq_);
    const double beta0 = std::asin(AuthalicQ(phi0, e_) / qp_);
    sin_b0_ = std::sin(beta0);
    cos_b0_ = std::cos(beta0);
    d_ = a * std::cos(phi0) / (ellipsoid_->W(std::sin(phi0)) * cos_b0_ * rq_);
}

void ProjLambert::Forward(const sGeoPoint& in, sGridPoint& out) const
{
    const double dl = FoldLongitudeDifference(in.longitude - lambda0);
    const double q = AuthalicQ(in.latitude, e_);
    const double a = ellipsoid_->a;
    double x = 0.0;
    double y = 0.0;
    if (variant == 1) {
        const double rho = a * std::sqrt(qp_ - q);
        x = rho * std::sin(dl);
        y = -rho * std::cos(dl);
    } else if (variant == 2) {
        const double rho = a * std::sqrt(qp_ + q);
        x = rho * std::sin(dl);
        y = rho * std::cos(dl);
    } else {
        const double beta = std::asin(q / qp_);
        const double sb = std::sin(beta);
        const double cb = std::cos(beta);
        const double b = rq_ * std::sqrt(2 / (1 + sin_b0_ * sb + cos_b0_ * cb * std::cos(dl)));
        x = b * d_ * cb * std::sin(dl);
        y = (b / d_) * (cos_b0_ * sb - sin_b0_ * cb * std::cos(dl));
    }
    out.easting = x + fe;
    out.northing = y + fn;
    out.height = in.height;
    out.projection = this;
    CorrectForward(out);
}

void ProjLambert::Inverse(const sGridPoint& in, sGeoPoint& out) const
{
    double e = in.easting;
    double n = in.northing;
    CorrectInverse(e, n);
    const double x = (e - fe) / d_;
    const double y = (n - fn) * d_;
    const double rho = std::sqrt(x * x + y * y);
    if (std::fabs(rho) <= 0.0001) {
        StoreGeographic(phi0, lambda0, in.height, out);
        return;
    }
    const double a = ellipsoid_->a;
    double phi = 0.0;
    double dl = 0.0;
    if (variant == 1 || variant == 2) {
        const double beta = std::asin((qp_ - (rho / a) * (rho / a)) / qp_);
        if (variant == 1) {
            phi = InverseAuthalicLatitude(beta, e_, 0);
            dl = std::atan2(x, -y);
        } else {
            phi = InverseAuthalicLatitude(-beta, e_, 0);
            dl = std::atan2(x, y);
        }
    } else {
        const double ce = 2 * std::asin(rho / (2 * rq_));
        const double beta = std::asin(std::cos(ce) * sin_b0_ + y * std::sin(ce) * cos_b0_ / rho);
        phi = InverseAuthalicLatitude(beta, e_, 0);
        dl = std::atan2(x * std::sin(ce), rho * cos_b0_ * std::cos(ce) - y * sin_b0_ * std::sin(ce));
    }
    StoreGeographic(phi, dl + lambda0, in.height, out);
}
