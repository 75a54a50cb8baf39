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

#include <cstdint>

namespace Vexlo::Spd2 {

// Magnitudes from 2^-15 up to below 2^16 keep the float's exponent (e = exponent field - 111)
// and the upper 18 bits of its mantissa (cut, not rounded); smaller ones are stored as
// m = round(|x| * 2^33), half away from zero, which may carry into e = 1 (2^-15 exactly).
// 2^16 and more, infinity and NaN become +-infinity. A value of [2^15, 2^15 (1 + 2^-18)),
// whose cut mantissa would be 0 and so read as infinity, is stored as the next finite value
// 2^15 (1 + 2^-18) instead.
void pack_float24(float value, uint8_t out[3]);
uint32_t pack_float24(float value);

float unpack_float24(const uint8_t in[3]);
float unpack_float24(uint32_t code);

} // namespace Vexlo::Spd2
