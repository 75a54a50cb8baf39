// The 24-bit floating-point form in which footprints keep their offsets: three bytes, low byte
// first.
//
//   bit 23      sign
//   bits 18-22  exponent field e (0..31)
//   bits 0-17   mantissa m
//
//   e = 0            +-m * 2^-33               (fixed point below 2^-15, zero keeps its sign)
//   e = 1..31        +-(1 + m / 2^18) * 2^(e - 16)
//   e = 31, m = 0    +-infinity
//
// Finite magnitudes run from 2^-33 up to 65535.875 (e = 31, m = 2^18 - 1); steps are 2^-33
// below 2^-15 and 18 mantissa bits above, so the relative error of a stored normal value is
// below 2^-18.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

namespace Vexlo::Spd2 {

// The code of a magnitude below 2^-15 (out of line: the library calls stay off the common path).
uint32_t pack_small_float24(float value);

// Magnitudes from 2^-15 up to below 2^16 keep the float's exponent (e = exponent field - 111)
// and the upper 18 bits of its mantissa (cut, not rounded); smaller ones are stored as
// m = round(|x| * 2^33), half away from zero, which may carry into e = 1 (2^-15 exactly).
// 2^16 and more, infinity and NaN become +-infinity. A value of [2^15, 2^15 (1 + 2^-18)),
// whose cut mantissa would be 0 and so read as infinity, is stored as the next finite value
// 2^15 (1 + 2^-18) instead.
// Inline, like unpack_float24: every offset of every footprint goes through them. The common
// magnitudes take integer operations and selects only: exponent field and mantissa shifted
// down together are e + 111 and m side by side, so one subtraction gives (e << 18) | m.
inline uint32_t pack_float24(float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint32_t sign = (bits >> 8) & 0x800000;
    const uint32_t magnitude = bits & 0x7FFFFFFF;
    if (magnitude < ((127u - 15) << 23)) {
        return sign | pack_small_float24(value);
    }
    uint32_t code = (magnitude >> 5) - (111u << 18);
    code += code == (31u << 18) ? 1 : 0; // e = 31, m = 0 is infinity: keep the value finite
    // 2^16 and above, infinity and NaN: the infinity code.
    code = magnitude >= ((127u + 16) << 23) ? 31u << 18 : code;
    return sign | code;
}

inline void pack_float24(float value, uint8_t out[3])
{
    const uint32_t code = pack_float24(value);
    out[0] = static_cast<uint8_t>(code);
    out[1] = static_cast<uint8_t>(code >> 8);
    out[2] = static_cast<uint8_t>(code >> 16);
}

// Selects, no branches: a reader unpacks three per footprint, and codes of every kind may sit
// side by side. Both forms are worked out and one kept:
//   e >= 1: (1 + m / 2^18) * 2^(e - 16) is the float whose exponent field is e + 111 and whose
//           mantissa is m followed by five zero bits: e lands in bits 23 to 27, m in 5 to 22;
//   e = 0:  m * 2^-33, exact in a float (m has 18 bits), never negative, so the sign is ORed in
//           (zero keeps its sign);
//   e = 31 with m = 0: infinity.
[[gnu::always_inline]] inline float unpack_float24(uint32_t code)
{
    const uint32_t magnitude = code & 0x7FFFFF; // e and m
    const uint32_t sign = (code & 0x800000) << 8;
    const uint32_t normal = (magnitude << 5) + (111u << 23);
    const uint32_t fixed = std::bit_cast<uint32_t>(static_cast<float>(static_cast<int32_t>(magnitude)) * 0x1p-33f);
    uint32_t bits = (magnitude >> 18) != 0 ? normal : fixed;
    bits = magnitude == (31u << 18) ? 0x7F800000u : bits;
    return std::bit_cast<float>(sign | bits);
}

inline float unpack_float24(const uint8_t in[3])
{
    return unpack_float24(uint32_t{in[0]} | (uint32_t{in[1]} << 8) | (uint32_t{in[2]} << 16));
}

// The code of a value and the value the code reads back as (unpack_float24 of it), in one
// step: a writer that keeps what it stored needs no unpacking.
struct Float24Stored {
    uint32_t code;
    float stored;
};

inline Float24Stored pack_float24_stored(float value)
{
    const uint32_t code = pack_float24(value);
    const uint32_t magnitude = code & 0x7FFFFF;
    if ((std::bit_cast<uint32_t>(value) & 0x7FFFFFFF) >= ((127u - 15) << 23)) {
        // e >= 1: the stored float is the code's e and m moved back into a float's fields,
        // infinity being e = 31 with m = 0 (exponent field 142 with an empty mantissa reads
        // as 2^15, so it takes its own select).
        const float normal = std::bit_cast<float>(((code & 0x800000) << 8) | ((magnitude << 5) + (111u << 23)));
        const float infinite = (code & 0x800000) != 0 ? -std::numeric_limits<float>::infinity()
                                                      : std::numeric_limits<float>::infinity();
        return {code, magnitude == (31u << 18) ? infinite : normal};
    }
    return {code, unpack_float24(code)};
}

} // namespace Vexlo::Spd2
