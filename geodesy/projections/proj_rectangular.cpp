// Plate Carree and Equirectangular on a sphere of the given radius.
#include "geodesy/projections/projection_helpers.h"

#include <cmath>
#include <ostream>

using namespace classic_projection;

// Maps latitude and longitude linearly to a grid on a sphere, with eastings shrunk by the cosine
// of a reference latitude. SetParameters has to come before Initialise, which folds radius, k0 and
// that cosine into the two factors Forward and Inverse share; a later change has no effect on them
// until Initialise runs again.
void ProjRectangular::SetParameters(double reference_latitude, double r)
{
    // At a pole the cosine vanishes and Inverse would divide by it, so such a latitude falls back
    // to the plain form, as does 0.
    if (reference_latitude == 0.0 || std::fabs(reference_latitude) >= kPi / 2) {
        variant = 0;
        phi1 = 0.0;
        cos_phi1 = 1.0;
    } else {
        variant = 1;
        phi1 = reference_latitude;
        cos_phi1 = std::cos(reference_latitude);
    }
    // A zero or negative radius leaves the earlier one in place.
    if (r > 0) {
        radius = r;
    }
}

void ProjRectangular::Initialise()
{
    rk_ = radius * k0;
    // With phi1 at 60 degrees the cosine is 0.5, so a degree of longitude is drawn half as long as
    // one of latitude.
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
    const double dl = (e - fe) / rk_cos_;
    if (!WithinHalfTurn(dl)) {
        NoPosition(out.latitude, out.longitude, kBeyondAntimeridian);
        out.height = in.height;
        return;
    }
    StoreGeographic((n - fn) / rk_ + phi0, dl + lambda0, in.height, out);
}

std::ostream& ProjRectangular::Print(std::ostream& out) const
{
    char buffer[24];
    CProjection::Print(out);
    out << "Reference latitude:   " << FormatDms(1, phi1, buffer, sizeof buffer) << "\n";
    out << "Radius earth sphere:  " << radius << "\n";
    return out;
}
