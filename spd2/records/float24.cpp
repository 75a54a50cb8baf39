#include "spd2/records/float24.h"

#include <cmath>

namespace Vexlo::Spd2 {

uint32_t pack_small_float24(float value)
{
    // Below 2^-15: |x| * 2^33 is below 2^18 and exact in a double. A result of 2^18 carries
    // into the exponent field and is read as 2^-15, the correctly rounded value.
    const double scaled = std::ldexp(std::fabs(static_cast<double>(value)), 33);
    return static_cast<uint32_t>(std::floor(scaled + 0.5));
}

} // namespace Vexlo::Spd2
