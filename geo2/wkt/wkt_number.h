// Numbers as WKT text, in the notation and with the decimals a precision policy chooses.
#pragma once

#include "geo2/wkt/wkt_precision.h"

#include <string>

namespace Vexlo::geo2::wkt {

// Decimals of 0 or more select a fixed policy; negative decimals a balanced one with the
// extra decimals (0 when those are negative).
std::string format_number(double value, int decimals, int extra_decimals);

// "0" for magnitudes up to 2.220446049250313e-16; fixed text loses its trailing zeros and
// point, scientific text keeps its mantissa as formatted. Never throws.
std::string format_number(double value, const precision& policy);

} // namespace Vexlo::geo2::wkt
