#include "geodesy/projections.h"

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

void ProjTM::SeriesForward(double phi, double dl, double& n, double& e) const
{
    const bool far = std::fabs(dl) > kPiTm / 2;
    if (far) {
        dl = dl >= 0 ? kPiTm - dl : -kPiTm - dl;
    }
    const double chi = ConformalLatitude(phi, e_);
    const double cos_chi = std::cos(chi);
    const double sin_dl = std::sin(dl);
    double xi = std::atan(std::tan(chi) / std::cos(dl));
    const double eta = 0.5 * std::log((1 + cos_chi * sin_dl) / (1 - cos_chi * sin_dl));
    if (far && std::fabs(xi) <= geodesy::kPolarLimit) {
        if (xi >= 0) {
            xi = kPiTm - xi;
        } else {
            xi = (variant == utm_north || variant == north_orientated) ? kPiTm - xi : -kPiTm - xi;
        }
    }
    const double x2 = 2 * xi;
    const double y2 = 2 * eta;
    n = c_[0] * xi + c_[1] * std::sin(x2) * std::cosh(y2) + c_[2] * std::sin(2 * x2) * std::cosh(2 * y2) +
        c_[3] * std::sin(3 * x2) * std::cosh(3 * y2);
    e = c_[0] * eta + c_[1] * std::cos(x2) * std::sinh(y2) + c_[2] * std::cos(2 * x2) * std::sinh(2 * y2) +
        c_[3] * std::cos(3 * x2) * std::sinh(3 * y2);
}

void ProjTM::SeriesInverse(double n, double e, double& phi, double& dl) const
{
    const double xi0 = n / c_[0];
    const double eta0 = e / c_[0];
    const double x2 = 2 * xi0;
    const double y2 = 2 * eta0;
    const double xi = xi0 - c_[4] * std::sin(x2) * std::cosh(y2) - c_[5] * std::sin(2 * x2) * std::cosh(2 * y2) -
                      c_[6] * std::sin(3 * x2) * std::cosh(3 * y2);
    const double eta = eta0 - c_[4] * std::cos(x2) * std::sinh(y2) - c_[5] * std::cos(2 * x2) * std::sinh(2 * y2) -
                       c_[6] * std::cos(3 * x2) * std::sinh(3 * y2);
    const bool far = std::fabs(xi) > kPiTm / 2;
    // A point carried on beyond the pole is mirrored back before its latitude and longitude
    // difference are solved (solving the mirrored xi itself gives the point's mirror image:
    // the latitude negated and the longitude on the other side).
    double xi_near = xi;
    if (far) {
        xi_near = xi >= 0 ? kPiTm - xi : -kPiTm - xi;
    }
    const double g = 2 * std::atan(std::exp(eta)) - kPiTm / 2;
    dl = std::atan(std::tan(g) / std::cos(xi_near));
    const double chi =
        std::atan(std::sin(xi_near) / (std::sin(dl) * std::tan(g) + std::cos(dl) * std::cos(xi_near)));
    phi = InverseConformalLatitude(chi, e_);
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
