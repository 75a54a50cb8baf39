// The tangent plane at a point of the ellipsoid: forward and inverse.
#include "geodesy/projections/projection_helpers.h"

#include <cmath>
#include <ostream>

using namespace classic_projection;

// Projects points onto a plane touching the ellipsoid by way of geocentric coordinates. Initialise
// stores the origin's geocentric position and the sines and cosines that turn axes into east,
// north and up, so it must run before the other two. Forward subtracts the origin, rotates,
// shifts, turns by theta and divides by k0; Inverse undoes these steps in reverse order.
void ProjTangent::Initialise()
{
    sin_t_ = std::sin(theta);
    cos_t_ = std::cos(theta);
    sl_ = std::sin(lambda0);
    cl_ = std::cos(lambda0);
    sp_ = std::sin(phi0);
    cp_ = std::cos(phi0);
    const double nu = ellipsoid_->PrimeVerticalRadius(sp_);
    x0_ = (nu + h0) * cp_ * cl_;
    y0_ = (nu + h0) * cp_ * sl_;
    z0_ = ((1 - ellipsoid_->e2) * nu + h0) * sp_;
}

void ProjTangent::Forward(const sGeoPoint& in, sGridPoint& out) const
{
    sGeoPoint scaled = in;
    // Scaled here because the up component is divided by k0 at the end: with h0 = 0 and k0 =
    // 0.9996, a height of 100 above the origin becomes 99.96 and comes out as 100 again.
    scaled.height *= k0;
    const sDatumEllipsoid* e = in.ellipsoid != nullptr ? in.ellipsoid : ellipsoid_;
    sGeocentricPoint xyz(e);
    e->ToGeocentric(scaled, xyz);
    const double dx = xyz.x - x0_;
    const double dy = xyz.y - y0_;
    const double dz = xyz.z - z0_;
    const double el = -sl_ * dx + cl_ * dy;
    const double nl = -sp_ * cl_ * dx - sp_ * sl_ * dy + cp_ * dz;
    const double ul = cp_ * cl_ * dx + cp_ * sl_ * dy + sp_ * dz;
    // The false offsets come off before the turn by theta, so they lie along true east and north,
    // not along the grid axes.
    const double h = el - fe;
    const double l = nl - fn;
    out.easting = (cos_t_ * h - sin_t_ * l) / k0;
    out.northing = (cos_t_ * l + sin_t_ * h) / k0;
    out.height = ul / k0;
    out.projection = this;
}

void ProjTangent::Inverse(const sGridPoint& in, sGeoPoint& out) const
{
    const double es = k0 * in.easting;
    const double ns = k0 * in.northing;
    const double hs = k0 * in.height;
    // The transpose of Forward's turn: at theta = 90 degrees Forward gives (-l, h), and this
    // recovers h and l before adding the offsets.
    const double el = cos_t_ * es + sin_t_ * ns + fe;
    const double nl = cos_t_ * ns - sin_t_ * es + fn;
    sGeocentricPoint xyz(ellipsoid_);
    xyz.x = x0_ - sl_ * el - sp_ * cl_ * nl + cp_ * cl_ * hs;
    xyz.y = y0_ + cl_ * el - sp_ * sl_ * nl + cp_ * sl_ * hs;
    xyz.z = z0_ + cp_ * nl + sp_ * hs;
    ellipsoid_->ToGeographic(xyz, out);
    out.ellipsoid = ellipsoid_;
    out.name.clear();
    out.height /= k0;
}

// The end points are ignored, since scale and orientation are the same for every line; all six
// pointers are written, so none may be null.
int ProjTangent::ComputeLine(int, const sGridPoint&, const sGridPoint&, double* out1, double* out2, double* out3,
                             double* out4, double* out5, double* out6) const
{
    *out1 = k0;
    *out2 = k0;
    *out3 = theta;
    *out5 = theta;
    *out4 = 0.0;
    *out6 = 0.0;
    return 243;
}

std::ostream& ProjTangent::Print(std::ostream& out) const
{
    char buffer[24];
    CProjection::Print(out);
    out << "MeanSeaLevel height:  " << h0 << "\n";
    out << "Grid orientation:     " << FormatDms(4, theta, buffer, sizeof buffer) << "\n";
    return out;
}
