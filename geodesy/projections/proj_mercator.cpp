// Mercator (variant A): forward, inverse and the point scale factor.
#include "geodesy/projections/projection_helpers.h"

#include <cmath>
#include <ostream>

using namespace classic_projection;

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
    const double dl = (e - fe) / r0_;
    if (!WithinHalfTurn(dl)) {
        NoPosition(out.latitude, out.longitude, kBeyondAntimeridian);
        out.height = in.height;
        return;
    }
    StoreGeographic(InverseIsometricLatitude((n - fn) / r0_, e_), dl + lambda0, in.height, out);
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
