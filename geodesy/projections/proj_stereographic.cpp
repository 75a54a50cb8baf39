// Stereographic (oblique and polar): forward and inverse.
#include "geodesy/projections/projection_helpers.h"

#include <cmath>
#include <ostream>

using namespace classic_projection;

namespace {

// t of a latitude q measured towards the projection's pole (q = phi for the north pole, -phi
// for the south), tan(pi/4 - q/2) ((1 + e sin q)/(1 - e sin q))^(e/2), for -pi/2 < q <= pi/2:
// the distance from the pole is 2 a' k0 t. PolarT takes the magnitude of its latitude, so a point
// of the other hemisphere (q < 0) has the reciprocal of its mirror image's t: it lies beyond the
// equator, farther from the pole than any point of the pole's own hemisphere.
double TowardsPole(double q, double e)
{
    return q >= 0 ? PolarT(q, e) : 1 / PolarT(q, e);
}

constexpr const char* kOppositePole =
    "the point lies at the pole opposite the polar stereographic's own, which has no image (it lies "
    "infinitely far)";

} // namespace

ProjStereo::ProjStereo(const sDatumEllipsoid* ellipsoid) : CProjection(ellipsoid), e_(std::sqrt(ellipsoid->e2)) {}

const char* ProjStereo::GetName() const
{
    if (variant == 1) {
        return "North Polar Stereographic";
    }
    if (variant == 2) {
        return "South Polar Stereographic";
    }
    return "Oblique Stereographic";
}

void ProjStereo::Initialise()
{
    sphere_ = std::make_unique<ConformalSphere>();
    sphere_->Setup(ellipsoid_, phi0);
    if (variant == 0) {
        sphere_->ToSphere(phi0, lambda0, &chi0_, &lambda0_sphere_);
        sin_chi0_ = std::sin(chi0_);
        cos_chi0_ = std::cos(chi0_);
        return;
    }
    sin_chi0_ = variant == 1 ? 1.0 : -1.0;
    cos_chi0_ = 0.0;
    a_polar_ = ellipsoid_->a / std::sqrt(std::pow(1 + e_, 1 + e_) * std::pow(1 - e_, 1 - e_));
    if (std::fabs(phi_c) < geodesy::kPolarLimit) {
        const double s = std::sin(phi_c);
        k0 = std::cos(phi_c) * ellipsoid_->PrimeVerticalRadius(s) / (2 * a_polar_ * PolarT(phi_c, e_));
    }
}

void ProjStereo::Forward(const sGeoPoint& in, sGridPoint& out) const
{
    const double dl = FoldLongitudeDifference(in.longitude - lambda0);
    double x = 0.0;
    double y = 0.0;
    if (variant == 1 || variant == 2) {
        const double q = variant == 1 ? in.latitude : -in.latitude;
        if (!(q > -kPi / 2)) {
            NoPosition(out.easting, out.northing, kOppositePole);
            out.height = in.height;
            out.projection = this;
            return;
        }
        const double rho = 2 * a_polar_ * k0 * TowardsPole(q, e_);
        x = rho * std::sin(dl);
        y = variant == 1 ? -rho * std::cos(dl) : rho * std::cos(dl);
    } else {
        double chi = 0.0;
        double l = 0.0;
        sphere_->ToSphere(in.latitude, dl, &chi, &l);
        const double b =
            2 * sphere_->radius * k0 / (1 + sin_chi0_ * std::sin(chi) + cos_chi0_ * std::cos(chi) * std::cos(l));
        x = b * std::cos(chi) * std::sin(l);
        y = b * (cos_chi0_ * std::sin(chi) - sin_chi0_ * std::cos(chi) * std::cos(l));
    }
    out.easting = x + fe;
    out.northing = y + fn;
    out.height = in.height;
    out.projection = this;
    CorrectForward(out);
}

void ProjStereo::Inverse(const sGridPoint& in, sGeoPoint& out) const
{
    double e = in.easting;
    double n = in.northing;
    CorrectInverse(e, n);
    const double x = e - fe;
    const double y = n - fn;
    const double rho = std::sqrt(x * x + y * y);
    if (std::fabs(rho) <= 0.0001) {
        StoreGeographic(phi0, lambda0, in.height, out);
        return;
    }
    double phi = 0.0;
    double dl = 0.0;
    if (variant == 1) {
        const double chi = phi0 - 2 * std::atan(rho / (2 * a_polar_ * k0));
        phi = InverseConformalLatitude(chi, e_);
        dl = std::atan2(x, -y);
    } else if (variant == 2) {
        const double chi = 2 * std::atan(rho / (2 * a_polar_ * k0)) + phi0;
        phi = InverseConformalLatitude(chi, e_);
        dl = std::atan2(x, y);
    } else {
        const double c = 2 * std::atan(rho / (2 * sphere_->radius * k0));
        const double sc = std::sin(c);
        const double cc = std::cos(c);
        // The sphere's latitude by atan2 of its sine and cosine (times rho): the arcsine of the
        // sine alone left the square root of its rounding near a pole (0.4 mm at 89.9999 N).
        const double east = x * sc;
        const double north = rho * cos_chi0_ * cc - y * sin_chi0_ * sc;
        const double chi = std::atan2(rho * cc * sin_chi0_ + y * sc * cos_chi0_, std::hypot(east, north));
        const double l = std::atan2(east, north);
        sphere_->FromSphere(chi, l, &phi, &dl);
    }
    StoreGeographic(phi, dl + lambda0, in.height, out);
}

double ProjStereo::GetConvergence(const sGeoPoint& point) const
{
    const double dl = FoldLongitudeDifference(point.longitude - lambda0);
    if (variant == 1) {
        return dl;
    }
    if (variant == 2) {
        return -dl;
    }
    double chi = 0.0;
    double l = 0.0;
    sphere_->ToSphere(point.latitude, dl, &chi, &l);
    return std::atan2(std::sin(l) * (sin_chi0_ + std::sin(chi)),
                      std::cos(chi) * cos_chi0_ + (1 + sin_chi0_ * std::sin(chi)) * std::cos(l));
}

double ProjStereo::GetPointScaleFactor(const sGeoPoint& point) const
{
    const double phi = point.latitude;
    if (variant == 1 || variant == 2) {
        return 2 * a_polar_ * k0 * TowardsPole(variant == 1 ? phi : -phi, e_) /
               (std::cos(phi) * ellipsoid_->PrimeVerticalRadius(std::sin(phi)));
    }
    const double dl = FoldLongitudeDifference(point.longitude - lambda0);
    double chi = 0.0;
    double l = 0.0;
    sphere_->ToSphere(phi, dl, &chi, &l);
    return 2 * sphere_->n * sphere_->radius * k0 * std::cos(chi) /
           ((1 + sin_chi0_ * std::sin(chi) + cos_chi0_ * std::cos(chi) * std::cos(l)) * std::cos(phi) *
            sphere_->PrimeVerticalRadius(phi));
}

std::ostream& ProjStereo::Print(std::ostream& out) const
{
    char buffer[24];
    CProjection::Print(out);
    out << "Standard parallel:    " << FormatDms(1, phi_c, buffer, sizeof buffer) << "\n";
    return out;
}
