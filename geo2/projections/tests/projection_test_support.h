// Constants the projection tests share (the test files are compiled together in one unit).
#pragma once

#include "geo2/items/datum_ellipsoid.h"

#include <numbers>

namespace projection_test {

inline constexpr double pi = std::numbers::pi;
inline constexpr double deg = pi / 180.0;
inline const Vexlo::geo2::datum_ellipsoid wgs84{};

} // namespace projection_test
