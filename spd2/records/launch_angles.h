// The per-beam companions of a ping that travel as packets of their own: the launch angle of
// every beam ("Launch Angle Data") and the horizontal and vertical total propagated
// uncertainty of every beam ("TPU Data"). Both carry the ping's id and time so that a packet
// can be matched to its ping, and keep one entry per beam in beam order.
//
// LaunchAngles packet:
//   uint8   version (1 or 2)
//   double  time (total seconds)
//   int32   ping id
//   int16   beam count n
//   version 1: n pairs (int16 azimuth, uint16 depression)
//   version 2: n int16 azimuths, then n uint16 depressions
// Azimuth in 180/32768 degree (-180 up to just under +180), depression in 90/32768 degree
// (0 up to just under 180).
//
// CTpuContainer packet (version 1):
//   uint8 1; uint32 ping id; double time; int32 count n; uint16 horizontal scale Sh;
//   uint16 vertical scale Sv; n uint16 horizontal values; n uint16 vertical values
// A value v is stored as trunc(S * v) computed in single precision, S the largest of 1000,
// 100, 10 and 1 at which the list's largest value fits in 16 bits; it reads back as
// stored * (1 / S) in single precision.
#pragma once

#include "foundation/archive/archive.h"

#include <cstdint>
#include <vector>

namespace Vexlo::Spd2 {

class BeamLaunchAngle : public ISerializable {
public:
    BeamLaunchAngle() = default;
    BeamLaunchAngle(int16_t azimuth_, uint16_t depression_) : azimuth(azimuth_), depression(depression_) {}

    // int16 azimuth, then uint16 depression; no version.
    void serialize_to(IArchive& archive, int32_t version) const override;
    void serialize_from(IArchive& archive) override;

    int16_t azimuth = 0;
    uint16_t depression = 0;

    bool operator==(const BeamLaunchAngle& other) const
    {
        return azimuth == other.azimuth && depression == other.depression;
    }
};

class LaunchAngles : public ISerializable {
public:
    static int32_t CurrentVersion() { return 2; }

    // Version 1 or 2 (0 meaning 2); any other requested version writes the version byte,
    // time, ping id and count only. More than 32767 beams cannot be stored in the int16
    // count: the archive fails with code 7, "SPD LaunchAngles".
    void serialize_to(IArchive& archive, int32_t version) const override;
    // Reads version, time, ping id and count, then the beams of version 1 or 2. Another
    // version, a negative count or a count beyond the packet fail the archive with code 7,
    // "SPD LaunchAngles", keeping the fields already read.
    void serialize_from(IArchive& archive) override;

    void RemoveBeam(size_t index);

    double time = 0.0;
    int32_t ping_id = 0;
    uint8_t version = 2; // beside the id: no padding (every ping holds one)
    std::vector<BeamLaunchAngle> beams;
};

class CTpuContainer : public ISerializable {
public:
    static int32_t CurrentVersion() { return 1; }

    // Always version 1. Each stored value is trunc(S * v) in single precision clamped to
    // 0..65535 (negative and NaN give 0). Exactly n vertical values follow the n horizontal
    // ones, n being the horizontal count (a shorter vertical list is filled with 0).
    void serialize_to(IArchive& archive, int32_t version) const override;
    // Another version than 1, a negative count or a count beyond the packet fail the archive
    // with code 7, "SPD TPU CONTAINER".
    void serialize_from(IArchive& archive) override;

    void RemoveBeam(size_t index);
    void Clear();

    uint32_t ping_id = 0;
    double time = 0.0;
    std::vector<float> horizontal;
    std::vector<float> vertical;

    // Compares the two lists only (not ping id and time).
    bool operator==(const CTpuContainer& other) const;
    bool operator!=(const CTpuContainer& other) const { return !(*this == other); }
};

} // namespace Vexlo::Spd2
