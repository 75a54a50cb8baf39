// Hotine oblique Mercator: forward and inverse about the initial line.
#include "geodesy/projections/projection_helpers.h"

#include <algorithm>
#include <cmath>
#include <ostream>

using namespace classic_projection;

ProjOblMercator::ProjOblMercator(const sDatumEllipsoid* ellipsoid)
    : CProjection(ellipsoid), e_(std::sqrt(ellipsoid->e2))
{
}

const char* ProjOblMercator::GetName() const
{
    return variant == 0 ? "Hotine Oblique Mercator (Variant A)" : "Hotine Oblique Mercator (Variant B)";
}

void ProjOblMercator::Initialise()
{
    if (phi0 >= kPi / 2) {
        phi0 = geodesy::kPolarLimit;
    } else if (phi0 <= -kPi / 2) {
        phi0 = -geodesy::kPolarLimit;
    }
    const double e2 = ellipsoid_->e2;
    const double a = ellipsoid_->a;
    const double sp = std::sin(phi0);
    const double cp = std::cos(phi0);
    b_ = std::sqrt(1 + e2 * std::pow(cp, 4) / (1 - e2));
    ab_ = a * k0 * std::sqrt(1 - e2) / (1 - e2 * sp * sp);
    a_ = ab_ * b_;
    const double t0 = std::tan(kPi / 4 - phi0 / 2) / std::pow((1 - e_ * sp) / (1 + e_ * sp), e_ / 2);
    d_ = b_ * std::sqrt(1 - e2) / (cp * ellipsoid_->W(sp));
    double root = std::sqrt(std::max(d_ * d_, 1.0) - 1);
    if (phi0 < 0) {
        root = -root;
    }
    f_ = d_ + root;
    h_ = f_ * std::pow(t0, b_);
    const double gamma0 = std::asin(std::sin(alpha_c) / d_);
    ln_h_ = std::log(h_);
    sin_half_g0_ = std::sin(gamma0 / 2);
    cos_half_g0_ = std::cos(gamma0 / 2);
    sin_g0_ = std::sin(gamma0);
    cos_g0_ = std::cos(gamma0);
    sin_gc_ = std::sin(gamma_c);
    cos_gc_ = std::cos(gamma_c);
    const double g = (f_ - 1 / f_) / 2;
    // With a central line of azimuth 90 degrees G tan(gamma0) is 1 in exact arithmetic; the
    // arcsine's slope there turns a rounding error of 1e-16 into 1.4e-8 rad (9 cm on the Swiss
    // grid), so that case takes the exact value pi/2.
    const double ratio = std::min(std::max(g * std::tan(gamma0), -1.0), 1.0);
    const double offset = std::fabs(alpha_c - kPi / 2) < 1e-10 ? std::copysign(kPi / 2, ratio) : std::asin(ratio);
    lambda0n_ = lambda0 - offset / b_;
    if (variant == 1) {
        if (std::fabs(alpha_c - kPi / 2) < 1e-10) {
            uc_ = ab_ * alpha_c;
        } else {
            uc_ = ab_ * std::atan2(std::sqrt(std::max(d_ * d_, 1.0) - 1), std::cos(alpha_c));
        }
        uc_ = phi0 < 0 ? -std::fabs(uc_) : std::fabs(uc_);
    }
    if (lambda0n_ > kPi) {
        lambda0n_ -= 2 * kPi;
    }
    if (lambda0n_ < -kPi) {
        lambda0n_ += 2 * kPi;
    }
}

void ProjOblMercator::Forward(const sGeoPoint& in, sGridPoint& out) const
{
    const double dl = FoldLongitudeDifference(in.longitude - lambda0n_);
    // Q = H / t^B = exp(L) with L = ln H + B psi (psi the isometric latitude, finite up to the
    // poles). S / T and 1 / T are tanh L and sech L: each pole maps to its single point (a latitude
    // clamped 2e-5 rad short of the pole drew it as a circle of 400 m).
    const double big_l = ln_h_ + b_ * IsometricLatitude(in.latitude, e_);
    // tanh L and sech L from one exponential (|L| stays below 40 up to the poles).
    const double q = std::exp(big_l);
    const double q_sum = q + 1 / q;
    const double s_over_t = (q - 1 / q) / q_sum;
    const double one_over_t = 2 / q_sum;
    const double v = std::sin(b_ * dl);
    const double u_big = s_over_t * sin_g0_ - v * one_over_t * cos_g0_;
    const double vv = ab_ * 0.5 * std::log((1 - u_big) / (1 + u_big));
    // atan2(S cos g0 + V sin g0, cos(B dl)) with both arguments divided by T > 0.
    double u = ab_ * std::atan2(s_over_t * cos_g0_ + v * one_over_t * sin_g0_, std::cos(b_ * dl) * one_over_t);
    if (variant == 1) {
        u -= uc_;
    }
    out.easting = vv * cos_gc_ + u * sin_gc_ + fe;
    out.northing = u * cos_gc_ - vv * sin_gc_ + fn;
    out.height = in.height;
    out.projection = this;
    CorrectForward(out);
}

void ProjOblMercator::Inverse(const sGridPoint& in, sGeoPoint& out) const
{
    double e = in.easting;
    double n = in.northing;
    CorrectInverse(e, n);
    const double v1 = (e - fe) * cos_gc_ - (n - fn) * sin_gc_;
    double u1 = (n - fn) * cos_gc_ + (e - fe) * sin_gc_;
    if (variant == 1) {
        u1 += uc_;
    }
    // The forward's u is A/B times an angle of at most half a turn: beyond, the plane ends.
    if (!WithinHalfTurn(u1 / ab_)) {
        NoPosition(out.latitude, out.longitude, kBeyondAntimeridian);
        out.height = in.height;
        return;
    }
    const double w = -v1 / ab_;
    const double qw = std::exp(w);
    const double s = (qw - 1 / qw) / 2; // sinh w
    const double cosh_w = (qw + 1 / qw) / 2;
    const double sin_half_u = std::sin(u1 / ab_ / 2);
    const double cos_half_u = std::cos(u1 / ab_ / 2);
    const double v = 2 * sin_half_u * cos_half_u;                            // sin(u / ab)
    const double cos_u = (cos_half_u - sin_half_u) * (cos_half_u + sin_half_u); // cos(u / ab)
    // U' = (V' cos g0 + S' sin g0) / T' is the sine of the aposphere latitude, whose poles lie at
    // latitude +-gamma0 and longitude +-pi/2 of the sphere that (u, v) map conformally (latitude
    // beta = gd(w)). 1 - U' and 1 + U' are twice the haversines of the distances to those poles:
    // taken so, they keep their digits near the poles, where 1 -+ U' computed from U' left only
    // the square root of the rounding (10 cm at a pole).
    const double beta = std::atan(s);
    const double sin_half_b = std::sin(beta / 2);
    const double cos_half_b = std::cos(beta / 2);
    const double k = cos_g0_ / cosh_w;
    const double sn = sin_half_b * cos_half_g0_ - cos_half_b * sin_half_g0_; // sin((beta - g0) / 2)
    const double ss = sin_half_b * cos_half_g0_ + cos_half_b * sin_half_g0_; // sin((beta + g0) / 2)
    const double ln = (sin_half_u - cos_half_u) * std::numbers::sqrt2 / 2;   // sin((u - pi/2) / 2)
    const double ls = (sin_half_u + cos_half_u) * std::numbers::sqrt2 / 2;   // sin((u + pi/2) / 2)
    const double hav_north = sn * sn + k * ln * ln;
    const double hav_south = ss * ss + k * ls * ls;
    // t' = (H / sqrt((1 + U') / (1 - U')))^(1/B) = exp(-psi): psi the isometric latitude, infinite
    // at the poles.
    const double psi = -(ln_h_ + 0.5 * std::log(hav_north / hav_south)) / b_;
    const double phi = InverseIsometricLatitude(psi, e_);
    const double lon = lambda0n_ - std::atan2(s * cos_g0_ - v * sin_g0_, cos_u) / b_;
    StoreGeographic(phi, lon, in.height, out);
}

std::ostream& ProjOblMercator::Print(std::ostream& out) const
{
    char buffer[24];
    CProjection::Print(out);
    out << "Azimuth central line: " << FormatDms(4, alpha_c, buffer, sizeof buffer) << "\n";
    out << "Rectified skew angle: " << FormatDms(4, gamma_c, buffer, sizeof buffer) << "\n";
    return out;
}
