// The two number helpers that text formatting and unit conversion need below the numerics
// library; numerics/numeric_helpers.h declares the rest of the family and includes this file.
#pragma once

#include <cstdint>

// Angle constants of the whole system (the doubles nearest to the exact values).
namespace NumericConstants {
inline constexpr double kDegPerRad = 57.29577951308232;
inline constexpr double kRadPerDeg = 0.017453292519943295;
inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = 6.283185307179586;
inline constexpr double kHalfPi = 1.5707963267948966;
} // namespace NumericConstants

// Rounds half away from zero to `decimals` places (negative: to tens, hundreds, ...). A result
// that rounds to zero is +0, never -0.
double RoundToDecimals(double x, int32_t decimals);

// An angle in degrees wrapped into [0, 360); a negative angle too small to move 360.0 gives
// 360.0 itself.
double NormalizeAngle360(double x);
