/*
 * Rounds decimals by scaling the magnitude, and wraps angles by whole turns.
 */
#include "foundation/base/numeric_basics.h"

#include <cmath>

double RoundToDecimals(double x, int32_t decimals)
{
    const double s = x < 0.0 ? -1.0 : 1.0;
    const double f = std::pow(10.0, decimals);
    const double r = std::floor(std::fabs(x) * f + 0.5);
    if (r == 0.0) {
        return 0.0;
    }
    return r * s / f;
}

double NormalizeAngle360(double x)
{
    // One step removes large turn counts; an infinity becomes NaN here, which ends both loops.
    if (x < -3600.0 || x > 3600.0) {
        x -= std::trunc(x / 360.0) * 360.0;
    }
    while (x >= 360.0) {
        x -= 360.0;
    }
    while (x < 0.0) {
        x += 360.0;
    }
    return x;
}
