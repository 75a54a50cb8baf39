// One single-beam sounding of a system: time, system and transducer numbers, raw and validated
// positions and tide in hundredths of the coordinate unit, and a status word.
//
// Version 2 (always written, 43 bytes):
//   0 uint8 2   1 double time (total seconds)   9 uint8 system   10 uint8 transducer
//   11 int16 number   13 3 int32 raw x, y, z   25 3 int32 validated x, y, z   37 int16 tide
//   39 uint32 status flags
// Version 1 (read only): uint8 1; 3 bytes not used; the time record (int32 1, int32 day,
//   double seconds of day); int32 system; uint32 transducer id; int32 number; 3 doubles raw;
//   3 doubles validated; 3 doubles of which the third is the tide; uint32 status. Reals are
//   stored as value * 100 truncated toward zero (clamped to the int32 range, NaN as 0); the
//   transducer number is (id mod 10000) & 0xFF.
#pragma once

#include "foundation/archive/archive.h"

#include <cstdint>

namespace Vexlo::Spd2 {

class CPointData : public ISerializable {
public:
    // Version 2 whatever version is asked for.
    void serialize_to(IArchive& archive, int32_t version) const override;
    // Version 1 or 2; another fails with code 7, "SPD Point data". The record changes only
    // when the whole body was read.
    void serialize_from(IArchive& archive) override;

    // which bit 1: raw position, bit 2: validated position, each (x, y, z) * 100 truncated
    // toward zero (clamped to the int32 range, NaN as 0).
    void SetPosition(uint32_t which, double x, double y, double z);
    // 0x40000 set when neither 0x10000 nor 0x20000 is, cleared otherwise.
    void RecomputeFlags();
    void Clear() { *this = CPointData(); }

    bool operator==(const CPointData& other) const;
    bool operator!=(const CPointData& other) const { return !(*this == other); }

    double time = 0.0;
    uint8_t system_number = 0;
    uint8_t transducer_number = 0;
    int16_t number = 0;
    int32_t raw[3] = {0, 0, 0};
    int32_t validated[3] = {0, 0, 0};
    int16_t tide = 0;
    uint32_t status = 0;
};

} // namespace Vexlo::Spd2
