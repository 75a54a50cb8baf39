#include "spd2/records/extents_filler.h"

#include <algorithm>
#include <typeinfo>

namespace Vexlo::Spd2 {

namespace {

bool is_origin(const Position3& p)
{
    return p.x == 0.0 && p.y == 0.0 && p.z == 0.0;
}

// A box (min x, y, z, max x, y, z) being grown by a ping's beams, kept apart from the entry
// (in registers) while the beams are walked. The first point of an empty count sets both
// corners; a later one lowers the minimum when below it, else raises the maximum when above
// it.
// A box that already counts points and whose minimum lies at or below its maximum on every
// axis (no NaN) is "ordered": a point below the minimum then cannot lie above the maximum, and
// the box stays ordered, so each corner takes min or max of the point without the first-point
// test or the chain of comparisons (std::min(low, v) and std::max(high, v): v where it is
// below or above, NaN passing by, as the chain has it). Other boxes take the chain.
struct GrowingBox {
    double low[3];
    double high[3];
    uint32_t count;
    bool ordered;

    GrowingBox(const Box& box, uint32_t n)
        : low{box[0], box[1], box[2]}, high{box[3], box[4], box[5]}, count(n),
          ordered(n > 0 && box[0] <= box[3] && box[1] <= box[4] && box[2] <= box[5])
    {
    }

    [[gnu::always_inline]] void Take(const Position3& p)
    {
        const double v[3] = {p.x, p.y, p.z};
        if (ordered) {
            for (int k = 0; k < 3; ++k) {
                low[k] = std::min(low[k], v[k]);
                high[k] = std::max(high[k], v[k]);
            }
            ++count;
            return;
        }
        for (int k = 0; k < 3; ++k) {
            if (count == 0) {
                low[k] = high[k] = v[k];
            } else if (v[k] < low[k]) {
                low[k] = v[k];
            } else if (v[k] > high[k]) {
                high[k] = v[k];
            }
        }
        ++count;
    }
    void Store(Box& box, uint32_t& n) const
    {
        box = {low[0], low[1], low[2], high[0], high[1], high[2]};
        n = count;
    }
};

// The walk of Add over n beams, beam j's status word being status(j).
template <class StatusOf>
void grow(SystemExtents& entry, const BeamPositions& positions, uint32_t n, StatusOf status)
{
    GrowingBox raw(entry.raw_box, entry.raw_count);
    GrowingBox validated(entry.validated_box, entry.validated_count);
    GrowingBox inactive(entry.inactive_box, entry.inactive_count);
    const Position3* const raw_positions = positions.raw.data();
    const Position3* const validated_positions = positions.validated.data();
    for (uint32_t j = 0; j < n; ++j) {
        const Position3& r = raw_positions[j];
        if (!is_origin(r)) {
            raw.Take(r);
        }
        const Position3& v = validated_positions[j];
        if (!is_origin(v)) {
            if (status(j) & StatusBits::kActive) {
                validated.Take(v);
            } else {
                inactive.Take(v);
            }
        }
    }
    raw.Store(entry.raw_box, entry.raw_count);
    validated.Store(entry.validated_box, entry.validated_count);
    inactive.Store(entry.inactive_box, entry.inactive_count);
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
    if (typeid(ping) == typeid(CPing)) {
        // The ping's own footprints (j stays below their count), without a call through the
        // interface for every beam.
        const BeamFootprint* const beams = static_cast<const CPing&>(ping).beams.data();
        grow(entry, positions, n, [beams](uint32_t j) { return beams[j].Status().status; });
    } else {
        grow(entry, positions, n, [&ping](uint32_t j) { return ping.GetBeamStatus(j).status; });
    }
}

void ExtentsFiller::Add(const IPing& ping)
{
    Add(static_cast<int32_t>(ping.GetSystemId()), static_cast<int32_t>(ping.GetTransducerId()), ping);
}

} // namespace Vexlo::Spd2
