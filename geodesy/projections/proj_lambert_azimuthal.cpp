// Lambert azimuthal equal area: forward and inverse. The scale factor k0 is not used.
#include "geodesy/projections/projection_helpers.h"

#include <cmath>

using namespace classic_projection;

namespace {

// q_p - q(phi), q the authalic function (AuthalicQ), without the cancellation of the two near
// the north pole: with s = sin(phi) and u = 1 - s = 2 sin^2(pi/4 - phi/2),
// q_p - q = u (1 + e^2 s) / (1 - e^2 s^2) + (1 - e^2) atanh(e u / (1 - e^2 s)) / e.
// Of -phi it is q_p + q(phi), the same near the south pole.
double FromNorthPole(double phi, double e)
{
    const double s = std::sin(phi);
    const double h = std::sin(kPi / 4 - phi / 2);
    const double u = 2 * h * h;
    const double e2 = e * e;
    const double first = u * (1 + e2 * s) / (1 - e2 * s * s);
    if (e == 0.0) {
        return first + u;
    }
    return first + (1 - e2) * std::atanh(e * u / (1 - e2 * s)) / e;
}

// The authalic latitude's sine and cosine: sin(beta) = q / q_p, and its cosine from the products
// above (the square root of 1 - sin^2 lost half the digits near a pole: 0.1 m there).
void Authalic(double phi, double e, double qp, double& sin_b, double& cos_b)
{
    sin_b = AuthalicQ(phi, e) / qp;
    cos_b = std::sqrt(FromNorthPole(phi, e) * FromNorthPole(-phi, e)) / qp;
}

// The latitude of the authalic latitude beta: the series' estimate refined by Newton's method on
// beta(phi) (d beta / d phi = 2 (1 - e^2) cos(phi) / ((1 - e^2 sin^2(phi))^2 q_p cos(beta)),
// finite up to the poles), which keeps every digit up to the poles.
double LatitudeOfAuthalic(double beta, double e, double qp)
{
    double phi = InverseAuthalicLatitude(beta, e, 6);
    if (e == 0.0 || !std::isfinite(phi)) {
        return phi;
    }
    const double e2 = e * e;
    for (int i = 0; i < 4; ++i) {
        double sin_b = 0.0;
        double cos_b = 0.0;
        Authalic(phi, e, qp, sin_b, cos_b);
        if (!(cos_b > 0.0)) {
            break; // at a pole
        }
        const double s = std::sin(phi);
        const double w = 1 - e2 * s * s;
        const double slope = 2 * (1 - e2) * std::cos(phi) / (w * w * qp * cos_b);
        const double step = std::remainder(beta - std::atan2(sin_b, cos_b), 2 * kPi) / slope;
        phi = std::fmax(-kPi / 2, std::fmin(kPi / 2, phi + step));
        if (std::fabs(step) < 1e-15) {
            break;
        }
    }
    return phi;
}

constexpr const char* kAntipode =
    "the point lies at the antipode of the Lambert azimuthal equal area's centre (or all but at it), which the "
    "plane draws as a whole circle";

} // namespace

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
    Authalic(phi0, e_, qp_, sin_b0_, cos_b0_);
    d_ = a * std::cos(phi0) / (ellipsoid_->W(std::sin(phi0)) * cos_b0_ * rq_);
}

void ProjLambert::Forward(const sGeoPoint& in, sGridPoint& out) const
{
    const double dl = FoldLongitudeDifference(in.longitude - lambda0);
    const double a = ellipsoid_->a;
    out.height = in.height;
    out.projection = this;
    double x = 0.0;
    double y = 0.0;
    // The antipode of the centre has no single image; PROJ refuses within 1e-10 of it too.
    if (variant == 1 || variant == 2) {
        const double towards = variant == 1 ? in.latitude : -in.latitude;
        if (!(towards > -kPi / 2 + 1e-10)) {
            NoPosition(out.easting, out.northing, kAntipode);
            return;
        }
        const double rho = a * std::sqrt(FromNorthPole(towards, e_));
        x = rho * std::sin(dl);
        y = variant == 1 ? -rho * std::cos(dl) : rho * std::cos(dl);
    } else {
        double sb = 0.0;
        double cb = 0.0;
        Authalic(in.latitude, e_, qp_, sb, cb);
        // 1 + cos of the distance from the centre, and cos(beta0) sin(beta) - sin(beta0) cos(beta)
        // cos(dl), written without cancellation: the first tends to 0 at the antipode (as its
        // square), the second there and at the centre; summed as they stand they kept too few
        // digits within a kilometre of the antipode (0.6 m off).
        const double beta = std::atan2(sb, cb);
        const double beta0 = std::atan2(sin_b0_, cos_b0_);
        const double half_sum = std::sin((beta + beta0) / 2);
        const double half_dl_cos = std::cos(dl / 2);
        const double half_dl_sin = std::sin(dl / 2);
        const double near = 2 * (half_sum * half_sum + cos_b0_ * cb * half_dl_cos * half_dl_cos);
        if (!(near >= 1e-10)) {
            NoPosition(out.easting, out.northing, kAntipode);
            return;
        }
        const double north = half_dl_cos * half_dl_cos >= 0.5
                                 ? std::sin(beta - beta0) + 2 * sin_b0_ * cb * half_dl_sin * half_dl_sin
                                 : std::sin(beta + beta0) - 2 * sin_b0_ * cb * half_dl_cos * half_dl_cos;
        const double b = rq_ * std::sqrt(2 / near);
        x = b * d_ * cb * std::sin(dl);
        y = (b / d_) * north;
    }
    out.easting = x + fe;
    out.northing = y + fn;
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
    double beta = 0.0;
    double dl = 0.0;
    if (variant == 1 || variant == 2) {
        // 1 - sin(beta) = t and cos(beta) = sqrt(t (2 - t)), t = (rho / a)^2 / q_p, towards the pole.
        const double t = (rho / a) * (rho / a) / qp_;
        beta = std::atan2(1 - t, std::sqrt(t * (2 - t)));
        if (variant == 1) {
            dl = std::atan2(x, -y);
        } else {
            beta = -beta;
            dl = std::atan2(x, y);
        }
    } else {
        const double ce = 2 * std::asin(rho / (2 * rq_));
        // The latitude by atan2 of its sine and cosine (times rho), as the longitude: the arcsine
        // of the sine alone left the square root of its rounding near a pole.
        const double east = x * std::sin(ce);
        const double north = rho * cos_b0_ * std::cos(ce) - y * sin_b0_ * std::sin(ce);
        beta = std::atan2(rho * std::cos(ce) * sin_b0_ + y * std::sin(ce) * cos_b0_, std::hypot(east, north));
        dl = std::atan2(east, north);
    }
    StoreGeographic(LatitudeOfAuthalic(beta, e_, qp_), dl + lambda0, in.height, out);
}
