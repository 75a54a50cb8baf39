#include "geodesy/projections.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
constexpr double kPiTm = std::numbers::pi;
constexpr double kRadToDegTm = 57.29577951308232;
} // namespace

ProjTM::ProjTM(const sDatumEllipsoid* ellipsoid) : CProjection(ellipsoid)
{
    const double a = ellipsoid->a;
    const double e2 = ellipsoid->e2;
    e_ = std::sqrt(e2);
    const double f = 1.0 - std::sqrt(1.0 - e2);
    c_[0] = a * (1 - f / 2 + f * f / 16 + f * f * f / 32);
    c_[1] = a * f * (1.0 / 4 - f / 6 - 11 * f * f / 384);
    c_[2] = a * f * f * (13.0 / 192 - 79 * f / 1920);
    c_[3] = a * f * f * f * 61 / 1920;
    c_[4] = f * (1.0 / 4 - f / 24 - 43 * f * f / 768);
    c_[5] = f * f * (1.0 / 192 + 13 * f / 960);
    c_[6] = f * f * f * 17 / 3840;
    c_[7] = 0.0;
}

const char* ProjTM::GetName() const
{
    switch (variant) {
    case utm_north:
        return "Universal Transverse Mercator (North Hemisphere)";
    case utm_south:
        return "Universal Transverse Mercator (South Hemisphere)";
    case north_orientated:
        return "Transverse Mercator (North Orientated)";
    case south_orientated:
        return "Transverse Mercator (South Orientated)";
    default:
        return "Transverse Mercator";
    }
}

int32_t ProjTM::GetZone() const
{
    return UtmZoneFromCentralMeridian(lambda0 * kRadToDegTm);
}

// The conformal latitude enters as tan(chi) = tau' (Karney 2011, eq. 7-9), which equals the
// closed form of ConformalLatitude and InverseConformalLatitude's fixed point; the multiple-angle
// terms of the series come from one sine, cosine and exponential by the double-angle rules. This
// keeps a forward and an inverse pair near ten elementary functions.
namespace {

// atanh(x) for |x| <= 0.2 (x = e sin(phi), e of the earth's ellipsoids below 0.1) by its Taylor
// series to x^19 (relative error below 1e-17), and sinh(y) of the small result times e likewise:
// these two dominate the conversions when left to the library.
double SmallAtanh(double x)
{
    if (std::fabs(x) > 0.2) {
        return std::atanh(x);
    }
    const double x2 = x * x;
    double sum = 1.0 / 19;
    for (int k = 17; k >= 1; k -= 2) {
        sum = sum * x2 + 1.0 / k;
    }
    return x * sum;
}

double SmallSinh(double y)
{
    if (std::fabs(y) > 0.1) {
        return std::sinh(y);
    }
    const double y2 = y * y;
    return y * (1 + y2 / 6 * (1 + y2 / 20 * (1 + y2 / 42 * (1 + y2 / 72 * (1 + y2 / 110)))));
}

// tan(chi) of tan(phi).
double ConformalTau(double tau, double e)
{
    const double sec = std::sqrt(1.0 + tau * tau);
    const double sig = SmallSinh(e * SmallAtanh(e * tau / sec));
    return std::sqrt(1.0 + sig * sig) * tau - sig * sec;
}

// tan(phi) of tan(chi) by Newton's method (two or three steps to the last bit).
double GeodeticTau(double taup, double e)
{
    const double e2m = 1.0 - e * e;
    double tau = taup / e2m;
    // Newton's convergence is quadratic: after a step below sqrt(epsilon) / 10 the error left
    // is below epsilon.
    const double stol = 1.4901161193847656e-9 * std::max(1.0, std::fabs(taup));
    for (int i = 0; i < 8; ++i) {
        const double taupa = ConformalTau(tau, e);
        const double dtau = (taup - taupa) * (1 + e2m * tau * tau) /
                            (e2m * std::sqrt((1.0 + tau * tau) * (1.0 + taupa * taupa)));
        tau += dtau;
        if (!(std::fabs(dtau) >= stol)) {
            break;
        }
    }
    return tau;
}

struct MultipleAngles {
    double s2, c2, s4, c4, s6, c6;     // sin, cos of 2x, 4x, 6x
    double sh2, ch2, sh4, ch4, sh6, ch6; // sinh, cosh of 2y, 4y, 6y
    // From sin 2x, cos 2x and exp 2y.
    MultipleAngles(double sin2x, double cos2x, double exp2y)
    {
        s2 = sin2x;
        c2 = cos2x;
        sh2 = (exp2y - 1 / exp2y) / 2;
        ch2 = (exp2y + 1 / exp2y) / 2;
        s4 = 2 * s2 * c2;
        c4 = c2 * c2 - s2 * s2;
        s6 = s2 * c4 + c2 * s4;
        c6 = c2 * c4 - s2 * s4;
        sh4 = 2 * sh2 * ch2;
        ch4 = ch2 * ch2 + sh2 * sh2;
        sh6 = sh2 * ch4 + ch2 * sh4;
        ch6 = ch2 * ch4 + sh2 * sh4;
    }
};

} // namespace

void ProjTM::SeriesForward(double phi, double dl, double& n, double& e) const
{
    const bool far = std::fabs(dl) > kPiTm / 2;
    if (far) {
        dl = dl >= 0 ? kPiTm - dl : -kPiTm - dl;
    }
    const double taup = std::fabs(phi) < 1e-8 ? std::tan(phi) : ConformalTau(std::tan(phi), e_);
    const double cos_dl = std::cos(dl);
    const double sin_dl = std::sin(dl);
    // xi = atan(tan(chi) / cos(dl)), eta = atanh(cos(chi) sin(dl)); with r the norm of
    // (tan(chi), cos(dl)): sin(xi) = tan(chi) / r, cos(xi) = cos(dl) / r, sinh(eta) = sin(dl) / r.
    const double r = std::sqrt(taup * taup + cos_dl * cos_dl);
    double xi = std::atan2(taup, cos_dl);
    const double x = sin_dl / r;
    // exp(eta) = x + sqrt(1 + x^2), taken without cancellation on either side.
    const double root = std::sqrt(1.0 + x * x);
    const double exp_eta = x >= 0 ? x + root : 1.0 / (root - x);
    const double eta = std::log(exp_eta);
    double sin2 = 2 * taup * cos_dl / (r * r);
    double cos2 = (cos_dl * cos_dl - taup * taup) / (r * r);
    if (far && std::fabs(xi) <= geodesy::kPolarLimit) {
        if (xi >= 0) {
            xi = kPiTm - xi;
        } else {
            xi = (variant == utm_north || variant == north_orientated) ? kPiTm - xi : -kPiTm - xi;
        }
        // sin(2 (+-pi - xi)) = -sin(2 xi), cos unchanged.
        sin2 = -sin2;
    }
    const MultipleAngles m(sin2, cos2, exp_eta * exp_eta);
    n = c_[0] * xi + c_[1] * m.s2 * m.ch2 + c_[2] * m.s4 * m.ch4 + c_[3] * m.s6 * m.ch6;
    e = c_[0] * eta + c_[1] * m.c2 * m.sh2 + c_[2] * m.c4 * m.sh4 + c_[3] * m.c6 * m.sh6;
}

void ProjTM::SeriesInverse(double n, double e, double& phi, double& dl) const
{
    const double xi0 = n / c_[0];
    const double eta0 = e / c_[0];
    const MultipleAngles m(std::sin(2 * xi0), std::cos(2 * xi0), std::exp(2 * eta0));
    const double xi = xi0 - c_[4] * m.s2 * m.ch2 - c_[5] * m.s4 * m.ch4 - c_[6] * m.s6 * m.ch6;
    const double eta = eta0 - c_[4] * m.c2 * m.sh2 - c_[5] * m.c4 * m.sh4 - c_[6] * m.c6 * m.sh6;
    const bool far = std::fabs(xi) > kPiTm / 2;
    // A point carried on beyond the pole is mirrored back before its latitude and longitude
    // difference are solved (solving the mirrored xi itself gives the point's mirror image:
    // the latitude negated and the longitude on the other side).
    double xi_near = xi;
    if (far) {
        xi_near = xi >= 0 ? kPiTm - xi : -kPiTm - xi;
    }
    const double exp_eta = std::exp(eta);
    const double sinh_eta = (exp_eta - 1 / exp_eta) / 2;
    const double cos_xi = std::cos(xi_near);
    dl = std::atan2(sinh_eta, cos_xi);
    const double taup = std::sin(xi_near) / std::sqrt(sinh_eta * sinh_eta + cos_xi * cos_xi);
    phi = std::fabs(taup) < 1e-8 ? std::atan(taup) : std::atan(GeodeticTau(taup, e_));
    if (far) {
        dl = dl >= 0 ? kPiTm - dl : -kPiTm - dl;
    }
}

void ProjTM::Initialise()
{
    if (variant == south_orientated) {
        fe = -fe;
        fn = -fn;
    }
    m0_ = 0.0;
    if (phi0 != 0.0) {
        double e = 0.0;
        SeriesForward(phi0, 0.0, m0_, e);
    }
}

void ProjTM::Forward(const sGeoPoint& in, sGridPoint& out) const
{
    const double dl = FoldLongitudeDifference(in.longitude - lambda0);
    double n = 0.0;
    double e = 0.0;
    SeriesForward(in.latitude, dl, n, e);
    n = (n - m0_) * k0 + fn;
    e = e * k0 + fe;
    if (variant == south_orientated) {
        n = -n;
        e = -e;
    }
    out.northing = n;
    out.easting = e;
    out.height = in.height;
    out.projection = this;
    CorrectForward(out);
}

void ProjTM::Inverse(const sGridPoint& in, sGeoPoint& out) const
{
    double n = in.northing;
    double e = in.easting;
    CorrectInverse(e, n);
    if (variant == south_orientated) {
        n = -n;
        e = -e;
    }
    double phi = 0.0;
    double dl = 0.0;
    SeriesInverse((n - fn) / k0 + m0_, (e - fe) / k0, phi, dl);
    double lon = dl + lambda0;
    out.latitude = phi;
    if (BringLongitudeIntoRange(lon)) {
        out.longitude = lon;
    }
    out.height = in.height;
}

double ProjTM::GetConvergence(const sGeoPoint& point) const
{
    double dl = FoldLongitudeDifference(point.longitude - lambda0);
    const bool far = std::fabs(dl) > kPiTm / 2;
    if (far) {
        dl = dl >= 0 ? kPiTm - dl : -kPiTm - dl;
    }
    const double phi = point.latitude;
    const double t2 = std::pow(std::tan(phi), 2);
    const double c2 = std::pow(std::cos(phi), 2);
    const double psi = 1 + ellipsoid_->ep2 * c2;
    const double w = c2 * dl * dl;
    const double p = (((11 - 24 * t2) * psi - (11 - 36 * t2)) * psi + (2 - 14 * t2)) * psi + t2;
    double gamma = std::fabs(std::sin(phi) * dl *
                             (1 + w * ((2 * psi - 1) * psi / 3 +
                                       w * (p * psi / 15 + w * (17 - 26 * t2 + 2 * t2 * t2) / 315))));
    if (gamma > kPiTm) {
        gamma = 2 * kPiTm - gamma;
    }
    if (far) {
        gamma = kPiTm - gamma;
    }
    if (dl < 0) {
        gamma = -gamma;
    }
    if (phi < 0) {
        gamma = -gamma;
    }
    return gamma;
}

double ProjTM::GetPointScaleFactor(const sGeoPoint& point) const
{
    double dl = FoldLongitudeDifference(point.longitude - lambda0);
    if (std::fabs(dl) > kPiTm / 2) {
        dl = dl >= 0 ? kPiTm - dl : -kPiTm - dl;
    }
    const double phi = point.latitude;
    const double t2 = std::pow(std::tan(phi), 2);
    const double c2 = std::pow(std::cos(phi), 2);
    const double psi = 1 + ellipsoid_->ep2 * c2;
    const double w = c2 * dl * dl;
    return k0 * (1 + w * (psi / 2 + w * ((((4 - 24 * t2) * psi + (1 + 24 * t2)) * psi - 4 * t2) * psi / 24 +
                                         w * (61 - 148 * t2 + 16 * t2 * t2) / 720)));
}
