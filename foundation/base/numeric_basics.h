// The two number helpers that text formatting and unit conversion need below the numerics
// library; numerics/numeric_helpers.h declares the rest of the family and includes this file.
#pragma once

#include <cstdint>

// Rounds half away from zero to `decimals` places (negative: to tens, hundreds, ...). A result
// that rounds to zero is +0, never -0.
double RoundToDecimals(double x, int32_t decimals);

// An angle in degrees wrapped into [0, 360); a negative angle too small to move 360.0 gives
// 360.0 itself.
double NormalizeAngle360(double x);
