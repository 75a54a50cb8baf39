#include "geodesy/projections.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>

namespace {
constexpr double kPiCyl = std::numbers::pi;

// Mirrors a point more than 90 degrees of longitude from the central meridian (Cassini and
// Polyconic): the longitude difference and the latitude carried on beyond the pole.
void MirrorFar(double& dl, double& phi, int32_t variant)
{
    if (std::fabs(dl) <= kPiCyl / 2) {
        return;
    }
    dl = dl >= 0 ? kPiCyl - dl : -kPiCyl - dl;
    if (std::fabs(phi) <= geodesy::kPolarLimit) {
        if (phi >= 0) {
            phi = kPiCyl - phi;
        } else {
            phi = (variant == 1 || variant == 3) ? kPiCyl - phi : -kPiCyl - phi;
        }
    }
}

void StoreGeographic(double phi, double lon, double height, sGeoPoint& out)
{
    out.latitude = phi;
    if (BringLongitudeIntoRange(lon)) {
        out.longitude = lon;
    }
    out.height = height;
}
} // namespace

// ---- Mercator ----

ProjMercator::ProjMercator(const sDatumEllipsoid* ellipsoid) : CProjection(ellipsoid), e_(std::sqrt(ellipsoid->e2))
{
}

void ProjMercator::Initialise()
{
    if (phi0 == 0.0 || k0 != 1.0) {
        r0_ = ellipsoid_->a * k0;
    } else {
        r0_ = ellipsoid_->a * std::cos(phi0) / ellipsoid_->W(std::sin(phi0));
        phi0 = 0.0;
    }
    sGeoPoint origin(ellipsoid_);
    origin.latitude = phi0;
    double lon = lambda0;
    BringLongitudeIntoRange(lon);
    origin.longitude = lon;
    // The origin's grid position without the grid correction, which is not part of the origin.
    const double dl = FoldLongitudeDifference(origin.longitude - lambda0);
    const double e0 = r0_ * dl + fe;
    const double n0 = r0_ * IsometricLatitude(origin.latitude, e_) + fn;
    fe = 2 * fe - e0;
    fn = 2 * fn - n0;
}

void ProjMercator::Forward(const sGeoPoint& in, sGridPoint& out) const
{
    const double dl = FoldLongitudeDifference(in.longitude - lambda0);
    out.easting = r0_ * dl + fe;
    out.northing = r0_ * IsometricLatitude(in.latitude, e_) + fn;
    out.height = in.height;
    out.projection = this;
    CorrectForward(out);
}

void ProjMercator::Inverse(const sGridPoint& in, sGeoPoint& out) const
{
    double e = in.easting;
    double n = in.northing;
    CorrectInverse(e, n);
    StoreGeographic(InverseIsometricLatitude((n - fn) / r0_, e_), (e - fe) / r0_ + lambda0, in.height, out);
}

double ProjMercator::GetPointScaleFactor(const sGeoPoint& point) const
{
    // The scale at the equator is R0 / a: k0 when a scale factor was given, cos / W of the
    // latitude of true scale when that was given (taking k0 = 1 there would make the scale at
    // the latitude of true scale differ from 1, by 15 % at 30 degrees).
    return (r0_ / ellipsoid_->a) * ellipsoid_->W(std::sin(point.latitude)) / std::cos(point.latitude);
}

std::ostream& ProjMercator::Print(std::ostream& out) const
{
    CProjection::Print(out);
    out << "Scale:                " << r0_ << "\n";
    return out;
}

// ---- Hotine oblique Mercator ----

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
    if (phi0 >= kPiCyl / 2) {
        phi0 = geodesy::kPolarLimit;
    } else if (phi0 <= -kPiCyl / 2) {
        phi0 = -geodesy::kPolarLimit;
    }
    const double e2 = ellipsoid_->e2;
    const double a = ellipsoid_->a;
    const double sp = std::sin(phi0);
    const double cp = std::cos(phi0);
    b_ = std::sqrt(1 + e2 * std::pow(cp, 4) / (1 - e2));
    ab_ = a * k0 * std::sqrt(1 - e2) / (1 - e2 * sp * sp);
    a_ = ab_ * b_;
    const double t0 = std::tan(kPiCyl / 4 - phi0 / 2) / std::pow((1 - e_ * sp) / (1 + e_ * sp), e_ / 2);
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
    const double offset = std::fabs(alpha_c - kPiCyl / 2) < 1e-10 ? std::copysign(kPiCyl / 2, ratio) : std::asin(ratio);
    lambda0n_ = lambda0 - offset / b_;
    if (variant == 1) {
        if (std::fabs(alpha_c - kPiCyl / 2) < 1e-10) {
            uc_ = ab_ * alpha_c;
        } else {
            uc_ = ab_ * std::atan2(std::sqrt(std::max(d_ * d_, 1.0) - 1), std::cos(alpha_c));
        }
        uc_ = phi0 < 0 ? -std::fabs(uc_) : std::fabs(uc_);
    }
    if (lambda0n_ > kPiCyl) {
        lambda0n_ -= 2 * kPiCyl;
    }
    if (lambda0n_ < -kPiCyl) {
        lambda0n_ += 2 * kPiCyl;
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

// ---- Cassini-Soldner ----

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

void ProjCassini::RefineInverse(double x, double y, double& phi, double& dl) const
{
    // The inverse series stops one order below the forward's and leaves millimetres to
    // centimetres a few degrees from the central meridian (0.2 mm at 1 degree and 45 S, 17 mm at
    // 3 degrees). Newton's method on the forward series closes the pair. The Jacobian is that of
    // the series' leading terms (x = nu cos(phi) dl (1 - T A^2 / 6), y = M + nu tan(phi) A^2 / 2),
    // off by a relative O(A^2 T): each step gains three digits or more within a few degrees of the
    // meridian, and one step from the series' estimate usually lands below a micrometre. A step
    // that does not shrink the residual keeps the last estimate.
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
            return;
        }
        const double next_phi = phi - ((fx - x) * j22 - (fy - y) * j12) / det;
        const double next_dl = dl - ((fy - y) * j11 - (fx - x) * j21) / det;
        double nx = 0.0;
        double ny = 0.0;
        SeriesXY(next_phi, next_dl, nx, ny);
        const double next_residual = std::hypot(nx - x, ny - y);
        if (!(next_residual < residual)) {
            return;
        }
        phi = next_phi;
        dl = next_dl;
        fx = nx;
        fy = ny;
        residual = next_residual;
    }
}

void ProjCassini::Forward(const sGeoPoint& in, sGridPoint& out) const
{
    double dl = FoldLongitudeDifference(in.longitude - lambda0);
    double phi = in.latitude;
    MirrorFar(dl, phi, variant);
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
    const bool far = std::fabs(phi1) > kPiCyl / 2;
    const double tp1 = std::tan(phi1);
    const double t1 = tp1 * tp1;
    const double s1 = std::sin(phi1);
    const double nu1 = ellipsoid_->PrimeVerticalRadius(s1);
    const double rho1 = ellipsoid_->MeridianRadius(s1);
    const double d = x / nu1;
    const double d2 = d * d;
    double dl = d * (1 - t1 * d2 / 3 + (1 + 3 * t1) * t1 * d2 * d2 / 15) / std::cos(phi1);
    double phi = phi1 - (nu1 * tp1 / rho1) * d2 * (0.5 - (1 + 3 * t1) * d2 / 24);
    RefineInverse(x, y, phi, dl);
    if (far) {
        // A point the forward continued across the pole: back to its own side and latitude.
        dl = dl >= 0 ? kPiCyl - dl : -kPiCyl - dl;
        phi = phi >= 0 ? kPiCyl - phi : -kPiCyl - phi;
    }
    StoreGeographic(phi, dl + lambda0, in.height, out);
}

// ---- American Polyconic ----

ProjPolyconic::ProjPolyconic(const sDatumEllipsoid* ellipsoid) : ProjTM(ellipsoid), arc_(1.0, ellipsoid->f)
{
    e_ = std::sqrt(ellipsoid->e2);
    m0_ = 0.0;
}

void ProjPolyconic::Initialise()
{
    m0_ = phi0 == 0.0 ? 0.0 : ellipsoid_->a * Ma(phi0);
    variant = phi0 >= 0 ? 1 : 2;
}

void ProjPolyconic::Forward(const sGeoPoint& in, sGridPoint& out) const
{
    double dl = FoldLongitudeDifference(in.longitude - lambda0);
    double phi = in.latitude;
    const double a = ellipsoid_->a;
    double x = 0.0;
    double y = 0.0;
    if (std::fabs(phi) <= geodesy::kAngularTolerance) {
        x = a * dl;
    } else {
        MirrorFar(dl, phi, variant);
        const double sp = std::sin(phi);
        const double cp = std::cos(phi);
        const double e1 = dl * sp;
        const double nu_cot = ellipsoid_->PrimeVerticalRadius(sp) * cp / sp;
        // sin E and 1 - cos E = 2 sin^2(E/2) from the half angle: near the equator E falls below
        // 1e-8 and 1 - cos E would round to a multiple of 1.1e-16 times a radius nu cot(phi) of
        // 1e14 m and more.
        const double sh = std::sin(e1 / 2);
        const double ch = std::cos(e1 / 2);
        x = nu_cot * 2 * sh * ch;
        y = a * arc_.arc(phi, sp, cp) + nu_cot * 2 * sh * sh;
    }
    out.easting = x * k0 + fe;
    out.northing = (y - m0_) * k0 + fn;
    out.height = in.height;
    out.projection = this;
    CorrectForward(out);
}

void ProjPolyconic::Inverse(const sGridPoint& in, sGeoPoint& out) const
{
    double e = in.easting;
    double n = in.northing;
    CorrectInverse(e, n);
    const double a = ellipsoid_->a;
    const double e2 = ellipsoid_->e2;
    const double y1 = (n - fn) / k0 + m0_;
    const double x1 = (e - fe) / k0;
    double phi = 0.0;
    double dl = 0.0;
    if (std::fabs(y1) <= 0.0001) {
        dl = x1 / a;
    } else {
        const double big_a = y1 / a;
        const double x_ratio2 = x1 * x1 / (a * a);
        phi = big_a;
        for (int i = 0; i < 50 && std::fabs(phi) >= geodesy::kAngularTolerance; ++i) {
            // One sine and cosine a step: tan, sin 2phi, the arc and its slope come from them.
            const double sp = std::sin(phi);
            const double cp = std::cos(phi);
            const double w2 = 1 - e2 * sp * sp;
            const double c = std::sqrt(w2) * sp / cp;
            const double ma = arc_.arc(phi, sp, cp);
            const double mp = (1 - e2) / (w2 * std::sqrt(w2));
            // A (C Ma + 1) - Ma - C (Ma^2 + B) / 2 written as d - C (d^2 + X^2) / 2 with d = A - Ma
            // and X^2 = B - A^2: near a pole C = W tan(phi) exceeds 1e5 and the expanded form
            // lost millimetres to the cancellation of its large terms.
            const double d = big_a - ma;
            const double h = (d * d + x_ratio2) / 2;
            const double s2 = 2 * sp * cp;
            const double den = h * e2 * s2 / (2 * c) + (mp * c - 2 / s2) * d - mp;
            if (std::fabs(den) < geodesy::kAngularTolerance) {
                break;
            }
            const double next = phi - (d - c * h) / den;
            const bool settled = std::fabs(phi - next) < geodesy::kAngularTolerance;
            phi = next;
            if (settled) {
                break;
            }
        }
        // The longitude takes C = W tan(phi) of the final latitude: near the equator the last
        // step still moves phi by a large relative amount, and the C of the step before scaled
        // the longitude by that ratio (127 km off at 1e-8 degrees of latitude). On the equator
        // asin(x C) / sin(phi) tends to x W / cos(phi) = x.
        const double sp = std::sin(phi);
        if (sp == 0.0) {
            dl = x1 / a;
        } else {
            const double c = std::sqrt(1 - e2 * sp * sp) * sp / std::cos(phi);
            dl = std::asin(c * x1 / a) / sp;
        }
        if (std::fabs(phi) > kPiCyl / 2) {
            // A point the forward continued across the pole: back to its own side and latitude.
            dl = dl >= 0 ? kPiCyl - dl : -kPiCyl - dl;
            phi = phi >= 0 ? kPiCyl - phi : -kPiCyl - phi;
        }
    }
    StoreGeographic(phi, dl + lambda0, in.height, out);
}

// ---- Plate Carree and Equirectangular ----

void ProjRectangular::SetParameters(double reference_latitude, double r)
{
    if (reference_latitude == 0.0 || std::fabs(reference_latitude) >= kPiCyl / 2) {
        variant = 0;
        phi1 = 0.0;
        cos_phi1 = 1.0;
    } else {
        variant = 1;
        phi1 = reference_latitude;
        cos_phi1 = std::cos(reference_latitude);
    }
    if (r > 0) {
        radius = r;
    }
}

void ProjRectangular::Initialise()
{
    rk_ = radius * k0;
    rk_cos_ = radius * k0 * cos_phi1;
}

const char* ProjRectangular::GetName() const
{
    // The second name holds the code page 1252 byte of e-acute (0xE9).
    return variant == 1 ? "Equirectangular (Spherical Earth)" : "Plate Carr\xE9" "e (Spherical Earth)";
}

void ProjRectangular::Forward(const sGeoPoint& in, sGridPoint& out) const
{
    const double dl = FoldLongitudeDifference(in.longitude - lambda0);
    out.easting = dl * rk_cos_ + fe;
    out.northing = (in.latitude - phi0) * rk_ + fn;
    out.height = in.height;
    out.projection = this;
    CorrectForward(out);
}

void ProjRectangular::Inverse(const sGridPoint& in, sGeoPoint& out) const
{
    double e = in.easting;
    double n = in.northing;
    CorrectInverse(e, n);
    StoreGeographic((n - fn) / rk_ + phi0, (e - fe) / rk_cos_ + lambda0, in.height, out);
}

std::ostream& ProjRectangular::Print(std::ostream& out) const
{
    char buffer[24];
    CProjection::Print(out);
    out << "Reference latitude:   " << FormatDms(1, phi1, buffer, sizeof buffer) << "\n";
    out << "Radius earth sphere:  " << radius << "\n";
    return out;
}
