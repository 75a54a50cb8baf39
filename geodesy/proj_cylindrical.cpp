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
    double phi = in.latitude;
    if (std::fabs(phi) >= kPiCyl / 2) {
        phi = std::copysign(geodesy::kPolarLimit, phi);
    }
    const double sp = std::sin(phi);
    const double t = std::tan(kPiCyl / 4 - phi / 2) / std::pow((1 - e_ * sp) / (1 + e_ * sp), e_ / 2);
    const double q = h_ / std::pow(t, b_);
    const double s = (q - 1 / q) / 2;
    const double tt = (q + 1 / q) / 2;
    const double v = std::sin(b_ * dl);
    const double u_big = (s * sin_g0_ - v * cos_g0_) / tt;
    const double vv = ab_ * 0.5 * std::log((1 - u_big) / (1 + u_big));
    double u = ab_ * std::atan2(s * cos_g0_ + v * sin_g0_, std::cos(b_ * dl));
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
    const double q = std::exp(-v1 / ab_);
    const double s = (q - 1 / q) / 2;
    const double t = (q + 1 / q) / 2;
    const double v = std::sin(u1 / ab_);
    const double u = (v * cos_g0_ + s * sin_g0_) / t;
    const double t1 = std::pow(h_ / std::sqrt((1 + u) / (1 - u)), 1 / b_);
    const double chi = kPiCyl / 2 - 2 * std::atan(t1);
    const double phi = InverseConformalLatitude(chi, e_);
    const double lon = lambda0n_ - std::atan2(s * cos_g0_ - v * sin_g0_, std::cos(u1 / ab_)) / b_;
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

ProjCassini::ProjCassini(const sDatumEllipsoid* ellipsoid) : ProjTM(ellipsoid)
{
    const double a = ellipsoid->a;
    const double e2 = ellipsoid->e2;
    const double e4 = e2 * e2;
    const double e6 = e4 * e2;
    c_[0] = a * (1 - e2 / 4 - 3 * e4 / 64 - 5 * e6 / 256);
    c_[1] = -a * (3 * e2 / 8 + 3 * e4 / 32 + 45 * e6 / 1024);
    c_[2] = a * (15 * e4 / 256 + 45 * e6 / 1024);
    c_[3] = -a * 35 * e6 / 3072;
    const double r = std::sqrt(1 - e2);
    const double e1 = (1 - r) / (1 + r);
    c_[4] = 3 * e1 / 2 - 27 * std::pow(e1, 3) / 32 + 269 * std::pow(e1, 5) / 512;
    c_[5] = 21 * e1 * e1 / 16 - 55 * std::pow(e1, 4) / 32;
    c_[6] = 151 * std::pow(e1, 3) / 96 - 417 * std::pow(e1, 5) / 128;
    c_[7] = 1097 * std::pow(e1, 4) / 512;
    m0_ = 0.0;
}

double ProjCassini::Arc(double phi) const
{
    return c_[0] * phi + c_[1] * std::sin(2 * phi) + c_[2] * std::sin(4 * phi) + c_[3] * std::sin(6 * phi);
}

void ProjCassini::Initialise()
{
    m0_ = phi0 == 0.0 ? 0.0 : Arc(phi0);
    variant = phi0 >= 0 ? 1 : 2;
}

void ProjCassini::Forward(const sGeoPoint& in, sGridPoint& out) const
{
    double dl = FoldLongitudeDifference(in.longitude - lambda0);
    double phi = in.latitude;
    MirrorFar(dl, phi, variant);
    const double cp = std::cos(phi);
    const double a1 = dl * cp;
    const double t = std::pow(std::tan(phi), 2);
    const double c = ellipsoid_->ep2 * cp * cp;
    const double nu = ellipsoid_->PrimeVerticalRadius(std::sin(phi));
    const double x = nu * (a1 - t * std::pow(a1, 3) / 6 - (8 - t + 8 * c) * t * std::pow(a1, 5) / 120);
    const double y = Arc(phi) + nu * std::tan(phi) * (a1 * a1 / 2 + (5 - t + 6 * c) * std::pow(a1, 4) / 24);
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
    const double mu = ((n - fn) / k0 + m0_) / c_[0];
    const double phi1 = mu + c_[4] * std::sin(2 * mu) + c_[5] * std::sin(4 * mu) + c_[6] * std::sin(6 * mu) +
                        c_[7] * std::sin(8 * mu);
    const bool far = std::fabs(phi1) > kPiCyl / 2;
    const double t1 = std::pow(std::tan(phi1), 2);
    const double s1 = std::sin(phi1);
    const double nu1 = ellipsoid_->PrimeVerticalRadius(s1);
    const double rho1 = ellipsoid_->MeridianRadius(s1);
    const double d = ((e - fe) / k0) / nu1;
    double dl = (d - t1 * std::pow(d, 3) / 3 + (1 + 3 * t1) * t1 * std::pow(d, 5) / 15) / std::cos(phi1);
    if (far) {
        dl = dl >= 0 ? kPiCyl - dl : -kPiCyl - dl;
    }
    const double phi = phi1 - (nu1 * std::tan(phi1) / rho1) * (d * d / 2 - (1 + 3 * t1) * std::pow(d, 4) / 24);
    StoreGeographic(phi, dl + lambda0, in.height, out);
}

// ---- American Polyconic ----

ProjPolyconic::ProjPolyconic(const sDatumEllipsoid* ellipsoid) : ProjTM(ellipsoid)
{
    const double e2 = ellipsoid->e2;
    const double e4 = e2 * e2;
    const double e6 = e4 * e2;
    e_ = std::sqrt(e2);
    c_[0] = 1 - e2 / 4 - 3 * e4 / 64 - 5 * e6 / 256;
    c_[1] = -(3 * e2 / 8 + 3 * e4 / 32 + 45 * e6 / 1024);
    c_[2] = 15 * e4 / 256 + 45 * e6 / 1024;
    c_[3] = -35 * e6 / 3072;
    c_[4] = 2 * c_[1];
    c_[5] = 4 * c_[2];
    c_[6] = 6 * c_[3];
    c_[7] = 0.0;
    m0_ = 0.0;
}

double ProjPolyconic::Ma(double phi) const
{
    return c_[0] * phi + c_[1] * std::sin(2 * phi) + c_[2] * std::sin(4 * phi) + c_[3] * std::sin(6 * phi);
}

double ProjPolyconic::MaPrime(double phi) const
{
    return c_[0] + c_[4] * std::cos(2 * phi) + c_[5] * std::cos(4 * phi) + c_[6] * std::cos(6 * phi);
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
        const double e1 = dl * std::sin(phi);
        const double nu_cot = ellipsoid_->PrimeVerticalRadius(std::sin(phi)) / std::tan(phi);
        x = nu_cot * std::sin(e1);
        y = a * Ma(phi) + nu_cot * (1 - std::cos(e1));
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
        const double big_b = x1 * x1 / (a * a) + big_a * big_a;
        double phi_n = big_a;
        double c = 0.0;
        phi = phi_n;
        for (int i = 1; i <= 50 && std::fabs(phi_n) >= geodesy::kAngularTolerance; ++i) {
            const double sp = std::sin(phi_n);
            c = std::sqrt(1 - e2 * sp * sp) * std::tan(phi_n);
            const double ma = Ma(phi_n);
            const double mp = MaPrime(phi_n);
            const double g = (ma * ma + big_b) / 2;
            const double s2 = std::sin(2 * phi_n);
            const double den = (g - big_a * ma) * e2 * s2 / (2 * c) + (mp * c - 2 / s2) * (big_a - ma) - mp;
            if (std::fabs(den) < geodesy::kAngularTolerance) {
                phi = phi_n;
                break;
            }
            const double next = phi_n - (big_a * (c * ma + 1) - ma - g * c) / den;
            if (std::fabs(phi_n - next) < geodesy::kAngularTolerance || i == 50) {
                phi = next;
                break;
            }
            phi_n = next;
            phi = phi_n;
        }
        dl = std::asin(c * x1 / a) / std::sin(phi);
        if (std::fabs(phi) > kPiCyl / 2) {
            dl = dl >= 0 ? kPiCyl - dl : -kPiCyl - dl;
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
