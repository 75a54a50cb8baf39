// Grows the per-system, per-transducer boxes of a SystemExtentsContainer (system_extents.h) by
// the beam positions of pings as they are written.
#pragma once

#include "spd2/records/ping.h"
#include "spd2/records/system_extents.h"

#include <cstdint>

namespace Vexlo::Spd2 {

class ExtentsFiller {
public:
    // The container is not owned and must outlive the filler.
    explicit ExtentsFiller(SystemExtentsContainer& container) : container_(&container) {}
    virtual ~ExtentsFiller() = default;

    // Grows the entry of the system and transducer by the ping's beams: every raw position
    // not exactly (0, 0, 0) into the raw box and count, every validated one into the
    // validated box and count when the beam is active (status bit 0x40000), else into the
    // inactive ones. The first position counted in a box sets both its corners.
    void Add(int32_t system_id, int32_t transducer_id, const IPing& ping);
    // The same with the ping's positions already unpacked (positions.Fill(ping)).
    void Add(int32_t system_id, int32_t transducer_id, const IPing& ping, const BeamPositions& positions);
    // The same with the ping's own system and transducer ids.
    void Add(const IPing& ping);
    // The entry of the pair, appended (version 2, empty boxes, counts 0) when missing.
    SystemExtents& FindOrAdd(int32_t system_id, int32_t transducer_id);

private:
    SystemExtentsContainer* container_;
};

} // namespace Vexlo::Spd2
