#include "spd2/records/float24.h"

#include <bit>
#include <cmath>
#include <limits>

namespace Vexlo::Spd2 {

uint32_t pack_float24(float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint32_t sign = (bits >> 31) << 23;
    const uint32_t exponent = (bits >> 23) & 0xFF;
    if (exponent >= 127 + 16) {
        // 2^16 and above, infinity and NaN: the infinity code.
        return sign | (31u << 18);
    }
    if (exponent >= 127 - 15) {
        const uint32_t e = exponent - 111;
        uint32_t m = (bits & 0x7FFFFF) >> 5;
        if (e == 31 && m == 0) {
            m = 1; // e = 31, m = 0 is infinity: keep the value finite
        }
        return sign | (e << 18) | m;
    }
    // Below 2^-15: |x| * 2^33 is below 2^18 and exact in a double. A result of 2^18 carries
    // into the exponent field and is read as 2^-15, the correctly rounded value.
    const double scaled = std::ldexp(std::fabs(static_cast<double>(value)), 33);
    return sign | static_cast<uint32_t>(std::floor(scaled + 0.5));
}

void pack_float24(float value, uint8_t out[3])
{
    const uint32_t code = pack_float24(value);
    out[0] = static_cast<uint8_t>(code);
    out[1] = static_cast<uint8_t>(code >> 8);
    out[2] = static_cast<uint8_t>(code >> 16);
}

float unpack_float24(uint32_t code)
{
    const bool negative = (code & 0x800000) != 0;
    const uint32_t e = (code >> 18) & 31;
    const uint32_t m = code & 0x3FFFF;
    if (e == 31 && m == 0) {
        return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    }
    // (1 + m / 2^18) * 2^(e - 16) is the float whose exponent field is e + 111 and whose
    // mantissa is m followed by five zero bits; m * 2^-33 is exact in a float (m has 18 bits).
    // Both are built without a library call: positions of every footprint go through here.
    const float magnitude = e == 0 ? static_cast<float>(m) * 0x1p-33f : std::bit_cast<float>(((e + 111) << 23) | (m << 5));
    return negative ? -magnitude : magnitude;
}

float unpack_float24(const uint8_t in[3])
{
    return unpack_float24(uint32_t{in[0]} | (uint32_t{in[1]} << 8) | (uint32_t{in[2]} << 16));
}

} // namespace Vexlo::Spd2
