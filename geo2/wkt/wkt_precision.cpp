#include "geo2/wkt/wkt_precision.h"

#include <cmath>

namespace Vexlo::geo2::wkt {

std::pair<int, number_notation> precision::number_format_of(double x) const
{
    const double magnitude = std::fabs(x);
    if (magnitude <= 1e-16) {
        return {0, number_notation::fixed};
    }
    const number_notation notation =
        (magnitude < 1e-5 || magnitude > 1e8) ? number_notation::scientific : number_notation::fixed;
    return {decimals(magnitude), notation};
}

int fixed_precision::decimals(double) const { return decimals_; }

int balanced_precision::decimals(double x) const
{
    int base;
    if (std::fabs(x) <= 1e-16) {
        base = 12;
    } else if (x < 1e-5 || x > 1e8) {
        base = 9;
    } else if (x > 1e5) {
        base = 4;
    } else if (x > 1000.0) {
        base = 6;
    } else if (x > 1.0) {
        base = 10;
    } else {
        base = 12;
    }
    return base + extra_decimals;
}

int unit_based_precision::decimals(double x) const
{
    const int kind = unit.kind;
    if (kind == 0 || kind == 10) {
        return balanced_precision(extra_decimals).decimals(x);
    }
    double tolerance = unit_factor_tolerance;
    if (kind == 1 || kind == 11) {
        tolerance = 1e-4;
    } else if (kind == 4 || kind == 14) {
        tolerance = 5e-7;
    }
    const double count = std::ceil(std::log10(0.95) - std::log10(tolerance / unit.factor));
    return static_cast<int>(std::lround(count)) + extra_decimals;
}

} // namespace Vexlo::geo2::wkt
