#include "spd2/records/extents_filler.h"

#include <algorithm>

namespace Vexlo::Spd2 {

namespace {

// Widens box (min x, y, z, max x, y, z) by p; the first point of an empty count sets both
// corners.
void include(Box& box, uint32_t& count, const Position3& p)
{
    const double v[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) {
        if (count == 0) {
            box[k] = v[k];
            box[k + 3] = v[k];
        } else if (v[k] < box[k]) {
            box[k] = v[k];
        } else if (v[k] > box[k + 3]) {
            box[k + 3] = v[k];
        }
    }
    ++count;
}

bool is_origin(const Position3& p)
{
    return p.x == 0.0 && p.y == 0.0 && p.z == 0.0;
}

} // namespace

SystemExtents& ExtentsFiller::FindOrAdd(int32_t system_id, int32_t transducer_id)
{
    if (SystemExtents* entry = container_->Find(system_id, transducer_id)) {
        return *entry;
    }
    container_->entries.emplace_back(system_id, transducer_id);
    return container_->entries.back();
}

void ExtentsFiller::Add(int32_t system_id, int32_t transducer_id, const IPing& ping)
{
    if (ping.GetBeamCount() == 0) {
        FindOrAdd(system_id, transducer_id); // a stream of beamless pings still gets its entry
        return;
    }
    BeamPositions positions;
    positions.Fill(ping);
    Add(system_id, transducer_id, ping, positions);
}

void ExtentsFiller::Add(int32_t system_id, int32_t transducer_id, const IPing& ping, const BeamPositions& positions)
{
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(
        {ping.GetBeamCount(), positions.raw.size(), positions.validated.size()}));
    // The entry exists once the pair has written a ping, even one without beams, so that every
    // stream of pings is listed.
    SystemExtents& entry = FindOrAdd(system_id, transducer_id);
    for (uint32_t j = 0; j < n; ++j) {
        const Position3& raw = positions.raw[j];
        if (!is_origin(raw)) {
            include(entry.raw_box, entry.raw_count, raw);
        }
        const Position3& validated = positions.validated[j];
        if (!is_origin(validated)) {
            if (ping.GetBeamStatus(j).status & StatusBits::kActive) {
                include(entry.validated_box, entry.validated_count, validated);
            } else {
                include(entry.inactive_box, entry.inactive_count, validated);
            }
        }
    }
}

void ExtentsFiller::Add(const IPing& ping)
{
    Add(static_cast<int32_t>(ping.GetSystemId()), static_cast<int32_t>(ping.GetTransducerId()), ping);
}

} // namespace Vexlo::Spd2
