/*
 * Turns positions in metres into three integers of one shared unit and back again. Both packing
 * widths run through the same routine, which works in doubles and differs only in its limits, and
 * each caller then casts the result to its own width. Packing may end in a coarser unit than the
 * one asked for, so the returned resolution has to travel with the integers: unpacking them with
 * the requested bits would give values wrong by powers of ten.
 */
#include "spd2/records/packed_offsets.h"

#include "spd2/records/record_io.h"

#include <algorithm>
#include <cmath>

namespace Vexlo::Spd2 {

uint32_t ResolutionFromCode(uint8_t code)
{
    switch (code) {
    case 1: return Resolution::kMillimetre;
    case 2: return Resolution::kCentimetre;
    case 3: return Resolution::kDecimetre;
    case 4: return Resolution::kMetre;
    case 5: return Resolution::kLargeHeight;
    default: return 0;
    }
}

uint8_t CodeFromResolution(uint32_t bits)
{
    switch (bits & Resolution::kMask) {
    case Resolution::kMillimetre: return 1;
    case Resolution::kDecimetre: return 3;
    case Resolution::kMetre: return 4;
    case Resolution::kLargeHeight: return 5;
    default: return 2;
    }
}

namespace {

// Doubles serve both widths because they hold each int32 value exactly, so the later casts lose
// nothing.
struct Packed {
    double v[3];
    uint32_t resolution;
};

double clamp_limit(double v, double limit)
{
    return std::clamp(v, -limit, limit);
}

// The common walk of both widths; v[] ends as integral values within +-limit.
Packed pack(double x, double y, double z, uint32_t bits, double limit, double large_limit)
{
    // NaN has to go first: it compares false with the limit, so the loop below would let it
    // through to an integer cast that is undefined for it.
    Packed p{{std::isnan(x) ? 0.0 : x, std::isnan(y) ? 0.0 : y, std::isnan(z) ? 0.0 : z}, bits & Resolution::kMask};
    if (p.resolution == Resolution::kLargeHeight) {
        const double n = clamp_limit(RoundHalfAway(p.v[2] * 100.0), large_limit);
        const int64_t whole = static_cast<int64_t>(n);
        // Division truncates toward zero, so both parts carry the sign of z: 400 m is 40000,
        // stored as 1 and 7233, and -400 m is stored as -1 and -7233.
        const int64_t high = whole / 32767;
        p.v[0] = 0.0;
        p.v[1] = static_cast<double>(high);
        p.v[2] = static_cast<double>(whole - high * 32767);
        return p;
    }
    double scale = 1.0;
    switch (p.resolution) {
    case Resolution::kMillimetre: scale = 1000.0; break;
    case Resolution::kCentimetre: scale = 100.0; break;
    case Resolution::kDecimetre: scale = 10.0; break;
    default: break;
    }
    for (double& v : p.v) {
        v *= scale;
    }
    auto exceeds = [&] {
        return std::fabs(p.v[0]) > limit || std::fabs(p.v[1]) > limit || std::fabs(p.v[2]) > limit;
    };
    // One value that is too large coarsens all three, since they share the unit. With 16 bits, 500
    // m in millimetres is 500000, then 50000 centimetres, then 5000 decimetres, which fits.
    while (exceeds()) {
        switch (p.resolution) {
        case Resolution::kMetre:
            for (double& v : p.v) {
                v = clamp_limit(RoundHalfAway(v), limit);
            }
            return p;
        case Resolution::kMillimetre: p.resolution = Resolution::kCentimetre; break;
        case Resolution::kCentimetre: p.resolution = Resolution::kDecimetre; break;
        case Resolution::kDecimetre: p.resolution = Resolution::kMetre; break;
        default:
            // Unknown bits stay; tenths bring every finite value within the limit, infinity
            // never, so it is clamped here.
            if (std::isinf(p.v[0]) || std::isinf(p.v[1]) || std::isinf(p.v[2])) {
                for (double& v : p.v) {
                    v = clamp_limit(RoundHalfAway(v), limit);
                }
                return p;
            }
            break;
        }
        for (double& v : p.v) {
            v *= 0.1;
        }
    }
    for (double& v : p.v) {
        v = RoundHalfAway(v);
    }
    return p;
}

} // namespace

PackedOffsets16 PackOffsets16(double x, double y, double z, uint32_t bits)
{
    // The large-height limit is the greatest total whose two parts, 32767 and 32766, both still
    // fit an int16.
    const Packed p = pack(x, y, z, bits, 32767.0, 32767.0 * 32767.0 + 32766.0);
    return {static_cast<int16_t>(p.v[0]), static_cast<int16_t>(p.v[1]), static_cast<int16_t>(p.v[2]), p.resolution};
}

PackedOffsets32 PackOffsets32(double x, double y, double z, uint32_t bits)
{
    const Packed p = pack(x, y, z, bits, 2147483647.0, 2147483647.0);
    return {static_cast<int32_t>(p.v[0]), static_cast<int32_t>(p.v[1]), static_cast<int32_t>(p.v[2]), p.resolution};
}

void UnpackOffsets(int32_t a, int32_t b, int32_t c, uint32_t bits, double& x, double& y, double& z)
{
    switch (bits & Resolution::kMask) {
    case Resolution::kMillimetre:
        x = a * 0.001;
        y = b * 0.001;
        z = c * 0.001;
        break;
    case Resolution::kCentimetre:
        x = a * 0.01;
        y = b * 0.01;
        z = c * 0.01;
        break;
    case Resolution::kDecimetre:
        x = a * 0.1;
        y = b * 0.1;
        z = c * 0.1;
        break;
    case Resolution::kMetre:
        x = a;
        y = b;
        z = c;
        break;
    case Resolution::kLargeHeight: {
        // Unsigned arithmetic makes an overflowing product wrap, where signed overflow would be
        // undefined. Negative parts still work: -1 and -7233 give -40000, which is -400 m.
        const auto sum = static_cast<int32_t>(static_cast<uint32_t>(b) * 32767u + static_cast<uint32_t>(c));
        x = a * 0.01;
        y = 0.0;
        z = sum * 0.01;
        break;
    }
    default:
        x = y = z = 0.0;
        break;
    }
}

void UnpackOffsets(const PackedOffsets16& packed, double& x, double& y, double& z)
{
    UnpackOffsets(packed.x, packed.y, packed.z, packed.resolution, x, y, z);
}

void UnpackOffsets(const PackedOffsets32& packed, double& x, double& y, double& z)
{
    UnpackOffsets(packed.x, packed.y, packed.z, packed.resolution, x, y, z);
}

} // namespace Vexlo::Spd2
