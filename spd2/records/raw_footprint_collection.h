// The raw footprints of one ping, one per beam in beam order, with the ping's time and id: the
// packet of the "Raw Ping Data" stream.
//
// Packet layout (little-endian):
//   uint8   version (1, 2 or 3)
//   double  time (total seconds)
//   uint32  ping id
//   int32   count n
//   versions 1, 2: n footprints in raw layout 1 or 2 (footprints.h)
//   version 3:     columns over the n footprints: 9-byte 24-bit offsets; int16 beam angles;
//                  int16 tilt angles; int16 rolls; uint32 travel times (no resolution code)
#pragma once

#include "foundation/archive/archive.h"
#include "spd2/records/footprints.h"

#include <cstdint>
#include <vector>

namespace Vexlo::Spd2 {

class CRawFootPrintCollection : public ISerializable {
public:
    static constexpr int32_t kCurrentVersion = 3;

    // Versions 1 to 3, 0 meaning 3; any other fails the archive with code 0 and
    // "SPD PING RAW FOOTPRINT".
    void serialize_to(IArchive& archive, int32_t version) const override;
    // Reads version 1, 2 or 3 (others fail with code 0, "SPD PING RAW FOOTPRINT"); the list
    // becomes count long, keeping its first elements (version 3 leaves their codes as they
    // were) and adding new footprints. A count that the packet cannot hold fails with code 7.
    void serialize_from(IArchive& archive) override;

    void Clear();
    void EraseAt(size_t index);

    // The footprint at index, or a new footprint (code 2, zeros) past the end.
    const RawFootprint& At(size_t index) const;

    double time = 0.0;
    uint32_t ping_id = 0;
    RawFootprints footprints;

    bool operator==(const CRawFootPrintCollection& other) const;
    bool operator!=(const CRawFootPrintCollection& other) const { return !(*this == other); }
};

} // namespace Vexlo::Spd2
