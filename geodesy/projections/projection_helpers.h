// Helpers shared by the classic projections' files: pi, storing a geographic result with its
// longitude brought into range, and mirroring a point beyond 90 degrees of longitude.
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

// Mirrors a point more than 90 degrees of longitude from the central meridian (Cassini and
// Polyconic): the longitude difference and the latitude carried on beyond the pole.
inline void MirrorFar(double& dl, double& phi, int32_t variant)
{
    if (std::fabs(dl) <= kPi / 2) {
        return;
    }
    dl = dl >= 0 ? kPi - dl : -kPi - dl;
    if (std::fabs(phi) <= geodesy::kPolarLimit) {
        if (phi >= 0) {
            phi = kPi - phi;
        } else {
            phi = (variant == 1 || variant == 3) ? kPi - phi : -kPi - phi;
        }
    }
}

} // namespace classic_projection
