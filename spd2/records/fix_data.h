// One fix of the survey: its number, time and position; the packet of the "Fixes" stream.
//
// Version 2 (always written, 37 bytes): uint8 2; int32 fix number; double time (total
//   seconds); double x; double y; double z
// Version 1 (read only, 13 bytes): uint8 1; int32 fix number; double time
#pragma once

#include "foundation/time/vexlo_time.h"
#include "foundation/archive/archive.h"

#include <cstdint>

namespace Vexlo::Spd2 {

class CFixData : public ISerializable {
public:
    CFixData() = default;
    CFixData(int32_t number, double total_seconds) : fix_number(number), time(total_seconds) {}

    // Version 2 whatever version is asked for.
    void serialize_to(IArchive& archive, int32_t version) const override;
    // Version 1 (x, y, z kept) or 2; another fails with code 7, "SPD FIX".
    void serialize_from(IArchive& archive) override;

    // The time as total seconds, 0 for an invalid time.
    void Set(int32_t number, const CVEXLOTime& t);
    void Set(int32_t number, double total_seconds);
    void Reset() { *this = CFixData(); }

    // All five fields exactly equal.
    bool operator==(const CFixData& other) const;
    bool operator!=(const CFixData& other) const { return !(*this == other); }

    int32_t fix_number = 0;
    double time = 0.0; // total seconds
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

} // namespace Vexlo::Spd2
