/*
 * Implements the field access and value queries behind the decoded ping objects. Node results are
 * handled as raw bytes: the free functions read and write numbers at given byte offsets, and the
 * ping methods build their time check and height shift on them. GetValue maps a numeric kind to a
 * beam, head or ping value, while Reset gives a common ping its starting state. Nothing here
 * locks, so changes to a ping must be finished before other threads read it.
 */
#include "recording/mberesult/mbe_ping.h"

#include "foundation/time/time_conversions.h"

#include <cstring>
#include <stdexcept>

namespace Vexlo::MbeResult {

// Copying with memcpy avoids alignment and aliasing trouble when a double is read at a byte
// offset. The offset is not checked: offset + 8 must stay within the struct, so kHeight (296)
// reads bytes 296 to 303.
double NodeResultDouble(const sFiltNodeResult& r, size_t offset)
{
    double v = 0.0;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&r) + offset, sizeof v);
    return v;
}

void SetNodeResultDouble(sFiltNodeResult& r, size_t offset, double value)
{
    std::memcpy(reinterpret_cast<uint8_t*>(&r) + offset, &value, sizeof value);
}

int32_t NodeResultInt(const sFiltNodeResult& r, size_t offset)
{
    int32_t v = 0;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&r) + offset, sizeof v);
    return v;
}

void SetNodeResultInt(sFiltNodeResult& r, size_t offset, int32_t value)
{
    std::memcpy(reinterpret_cast<uint8_t*>(&r) + offset, &value, sizeof value);
}

// The flag is tested first, so the time bytes are neither read nor converted while it is 0, as it
// is after CommonPing::Reset.
bool NodeResultHasTime(const sFiltNodeResult& r)
{
    if (NodeResultInt(r, NodeResultField::kFlag) == 0) {
        return false;
    }
    SYSTEMTIME t{};
    std::memcpy(&t, reinterpret_cast<const uint8_t*>(&r) + NodeResultField::kTime, sizeof t);
    return CVEXLOTime(SystemTimeToTimeValue(t)).IsValid();
}

// Each call adds to the stored heights, so a second call with 2.0 shifts them by 4.0 in total. The
// flag is not consulted.
void OffsetNodeResultHeights(sFiltNodeResult& r, double offset)
{
    for (const size_t at : NodeResultField::kHeights) {
        SetNodeResultDouble(r, at, NodeResultDouble(r, at) + offset);
    }
}

// Reset also sets what the member initialisers do not, such as the source ids, which become -1
// instead of 0.
CommonPing::CommonPing()
{
    Reset();
}

void CommonPing::Reset()
{
    observation_id = system_id = 0;
    time = CVEXLOTime();
    sample_flag = 0;
    sample_value = 0.0;
    ping_value = 0.0f;
    tide_strategy_id = -1;
    object_id = system_type = data_kind = ping_id = ping_number = 0;
    for (auto& t : texts) {
        t.clear();
    }
    source_ids.fill(-1);
    valid = false;
    skip_flag = common_sample_flag = 0;
    common_sample_value = 0.0;
    // Zeroing the bytes clears both flags too, so HasNodeResultTime returns false until a result
    // is filled in.
    std::memset(static_cast<void*>(node_result), 0, sizeof node_result);
    node_data = sPingNodeData{};
    for (int i = 0; i < 3; ++i) {
        tpu_sv_htpu_vtpu[i] = tpu_roll_pitch_heading[i] = 0.0;
    }
    sound_velocity_valid = beam_transducer_data = 0;
    surface_sound_velocity = 0.0;
    values_after_sv[0] = values_after_sv[1] = 0.0;
    ping_level_value = 0.0;
    flagged_value_present = 0;
    flagged_value = 0.0;
    value_after_flag = 0;
    head[0] = head[1] = HeadValues{};
    value_after_heads = 0.0;
    sub_ping_count = 0;
    // Clearing drops the beams but keeps the vector's capacity, so refilling a reused ping with no
    // more beams than before needs no allocation.
    beams.clear();
}

double CommonPing::GetValue(int32_t kind, int64_t index) const
{
    // The negative test must come before the unsigned cast. A ping without beams throws for every
    // index, even for ping-wide kinds such as 8.
    if (index < 0 || static_cast<uint64_t>(index) >= beams.size()) {
        throw std::invalid_argument("invalid beam index");
    }
    const sXYZData& b = beams[static_cast<size_t>(index)];
    switch (kind) {
    case 0: return b.z;
    case 1: return b.intensity;
    case 2: return HeadOf(b).after[0];
    case 3: return HeadOf(b).after[2];
    case 4: return HeadOf(b).after[1];
    case 5: return b.uncertainty1;
    case 6: return b.uncertainty2;
    // A sum of squares without a root: uncertainties of 0.3 and 0.4 give 0.25, not 0.5.
    case 7: return b.uncertainty1 * b.uncertainty1 + b.uncertainty2 * b.uncertainty2;
    case 8: return surface_sound_velocity;
    case 9: return node_data.tide;
    case 10: return node_data.heave;
    case 11: return b.transducer_heading;
    case 12: return b.transducer_roll;
    case 13: return b.footprint_roll;
    case 14: return static_cast<double>(node_data.position_mode);
    default: return 0.0;
    }
}

int64_t CommonPing::CountAcceptedBeams() const
{
    int64_t n = 0;
    for (const sXYZData& b : beams) {
        n += b.rejection == 0 ? 1 : 0;
    }
    return n;
}

bool CommonPing::HasNodeResultTime(int which) const
{
    // The range test short-circuits, so 0 or 3 returns false before the array is indexed; 2 reads
    // node_result[1].
    return (which == 1 || which == 2) && NodeResultHasTime(node_result[which - 1]);
}

void CommonPing::ApplyHeightOffset(double offset)
{
    OffsetNodeResultHeights(node_result[0], offset);
    OffsetNodeResultHeights(node_result[1], offset);
    for (sXYZData& b : beams) {
        b.z += offset;
        b.transducer_height += offset;
    }
    node_data.position[2] = 0.0;
}

double SnippetPing::GetValue(int32_t kind, int64_t index) const
{
    if (index < 0) {
        throw std::invalid_argument("invalid sample index");
    }
    // Unlike CommonPing, an index past the end gives 0 rather than an exception.
    if (kind == 1 && static_cast<uint64_t>(index) < samples.size()) {
        return samples[static_cast<size_t>(index)].value;
    }
    return 0.0;
}

} // namespace Vexlo::MbeResult
