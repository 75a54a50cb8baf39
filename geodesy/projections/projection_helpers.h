// Helpers shared by the classic projections' files: pi, the edge of the planes cut along the
// antimeridian, and storing a geographic result with its longitude brought into range.
#pragma once

#include "geodesy/projections/projections.h"

#include <cmath>
#include <numbers>

namespace classic_projection {

inline constexpr double kPi = std::numbers::pi;

// The planes that cut the globe along the antimeridian of the central meridian (cones,
// cylinders) end there: a grid point whose longitude difference from the central meridian would
// be more than half a turn (beyond the rounding) lies outside the plane, and has no position.
inline bool WithinHalfTurn(double dl)
{
    return std::fabs(dl) <= kPi + 1e-12;
}
inline constexpr const char* kBeyondAntimeridian =
    "the grid point lies outside the projection's plane (beyond the edge where it cuts the globe open)";

inline void StoreGeographic(double phi, double lon, double height, sGeoPoint& out)
{
    out.latitude = phi;
    if (BringLongitudeIntoRange(lon)) {
        out.longitude = lon;
    }
    out.height = height;
}

} // namespace classic_projection
