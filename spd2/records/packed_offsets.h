// Packed offsets: three integers in a unit that steps from millimetres to metres until the
// values fit, and the resolution that names the unit. The resolution travels as a code byte
// or as bits 23, 24 and 28 of a status word:
//
//   code  bits (mask 0x11800000)  unit of the integers
//   1     0x10000000              millimetre
//   2     0x00000000              centimetre
//   3     0x00800000              decimetre
//   4     0x01000000              metre
//   5     0x01800000              large height: z only, in centimetres, split over the second
//                                 and third integer as y * 32767 + z; x and y not stored
//
// Stored packed offsets are the three integers only (6 or 12 bytes, x first, little-endian).
#pragma once

#include <cstdint>

namespace Vexlo::Spd2 {

namespace Resolution {
inline constexpr uint32_t kMask = 0x11800000;
inline constexpr uint32_t kClear = 0xEE7FFFFF; // AND clears the resolution bits
inline constexpr uint32_t kMillimetre = 0x10000000;
inline constexpr uint32_t kCentimetre = 0x00000000;
inline constexpr uint32_t kDecimetre = 0x00800000;
inline constexpr uint32_t kMetre = 0x01000000;
inline constexpr uint32_t kLargeHeight = 0x01800000;
} // namespace Resolution

struct PackedOffsets16 {
    int16_t x = 0;
    int16_t y = 0;
    int16_t z = 0;
    uint32_t resolution = 0; // bits, within Resolution::kMask
};

struct PackedOffsets32 {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    uint32_t resolution = 0;
};

// Code 1..5 to bits; any other code gives 0 (centimetres).
uint32_t ResolutionFromCode(uint8_t code);
// Bits (masked with 0x11800000) to code; anything but the five gives 2.
uint8_t CodeFromResolution(uint32_t bits);

// Packs x, y, z (metres) starting at the resolution of bits & 0x11800000:
//  - large height: n = round(z * 100) (half away from zero), x = 0, y = n / 32767 (toward
//    zero), z = n - y * 32767; n is clamped to what the width can hold (+-1073709055, that
//    is 32767 * 32767 + 32766, for 16 bits; the int32 range for 32 bits);
//  - otherwise the values are scaled to the starting unit; while any magnitude exceeds the
//    limit (32767 or 2147483647, tested before rounding) the unit steps to the next coarser
//    one and the values are multiplied by 0.1; at metres each value is rounded and clamped to
//    +-limit. Unknown resolution bits keep stepping by tenths, and clamp at once when a value
//    is infinite.
// NaN packs as 0. Packing never fails.
PackedOffsets16 PackOffsets16(double x, double y, double z, uint32_t bits);
PackedOffsets32 PackOffsets32(double x, double y, double z, uint32_t bits);

// The integers (a, b, c) in metres under the resolution of bits & 0x11800000; large height
// gives x = a * 0.01, y = 0, z = (b * 32767 + c) * 0.01 with the sum taken modulo 2^32 as an
// int32; unknown bits give (0, 0, 0).
void UnpackOffsets(int32_t a, int32_t b, int32_t c, uint32_t bits, double& x, double& y, double& z);
void UnpackOffsets(const PackedOffsets16& packed, double& x, double& y, double& z);
void UnpackOffsets(const PackedOffsets32& packed, double& x, double& y, double& z);

} // namespace Vexlo::Spd2
