/*
 * Holds one multibeam ping's values and beams, and fills them from a common ping, either whole or
 * without the beams. Each fill overwrites the scalar fields and empties the beam vector before any
 * beams are copied, so one object can be reused ping after ping. The usable-beam count and the
 * height offset then work on whatever beams the object holds at that moment.
 */
#include "recording/es/ping_result.h"

#include <cstring>

namespace Vexlo::Es {

void PingResult::Reset()
{
    observation_id = object_id = system_id = system_type = data_kind = ping_id = ping_number = 0;
    time = CVEXLOTime();
    ping_value = 0.0f;
    source_ids.fill(-1);
    skip_flag = sample_flag = 0;
    sample_value = 0.0;
    std::memset(static_cast<void*>(node_result), 0, sizeof node_result);
    // The whole struct is value-initialised first; in the other order the two 1.0 values would be
    // lost.
    node_data = MbeResult::sPingNodeData{};
    node_data.last_two[0] = node_data.last_two[1] = 1.0;
    for (int i = 0; i < 3; ++i) {
        tpu_sv_htpu_vtpu[i] = tpu_roll_pitch_heading[i] = 0.0;
    }
    sound_velocity_valid = beam_transducer_data = 0;
    surface_sound_velocity = 0.0;
    values_after_sv[0] = values_after_sv[1] = 0.0;
    ping_level_value = 0.0;
    flagged_value_present = false;
    flagged_value = 0.0;
    value_after_flag = 0;
    head[0] = head[1] = PingHeadValues{};
    value_after_heads = 0.0;
    sub_ping_count = 0;
    tide_strategy_id = -1;
    beams.clear();
}

void PingResult::FillFrom(const MbeResult::CommonPing& p)
{
    // Must run before the beam copy, since it ends by clearing the beams.
    FillHeaderFrom(p);
    beams = p.beams;
}

void PingResult::FillHeaderFrom(const MbeResult::CommonPing& p)
{
    observation_id = p.observation_id;
    object_id = p.object_id;
    system_id = p.system_id;
    system_type = p.system_type;
    data_kind = p.data_kind;
    ping_id = p.ping_id;
    ping_number = p.ping_number;
    time = p.time;
    ping_value = p.ping_value;
    source_ids = p.source_ids;
    skip_flag = p.skip_flag;
    sample_flag = p.common_sample_flag;
    sample_value = p.common_sample_value;
    std::memcpy(static_cast<void*>(node_result), p.node_result, sizeof node_result);
    node_data = p.node_data;
    for (int i = 0; i < 3; ++i) {
        tpu_sv_htpu_vtpu[i] = p.tpu_sv_htpu_vtpu[i];
        tpu_roll_pitch_heading[i] = p.tpu_roll_pitch_heading[i];
    }
    sound_velocity_valid = p.sound_velocity_valid;
    beam_transducer_data = p.beam_transducer_data;
    surface_sound_velocity = p.surface_sound_velocity;
    values_after_sv[0] = p.values_after_sv[0];
    values_after_sv[1] = p.values_after_sv[1];
    ping_level_value = p.ping_level_value;
    // Exactly 1 counts as present: a stored 2 becomes false.
    flagged_value_present = p.flagged_value_present == 1;
    flagged_value = p.flagged_value;
    value_after_flag = p.value_after_flag;
    for (int h = 0; h < 2; ++h) {
        for (int i = 0; i < 3; ++i) {
            head[h].before[i] = p.head[h].before[i];
            head[h].after[i] = p.head[h].after[i];
        }
        head[h].flag = p.head[h].flag == 1;
    }
    value_after_heads = p.value_after_heads;
    sub_ping_count = p.sub_ping_count;
    tide_strategy_id = p.tide_strategy_id;
    beams.clear();
}

int64_t PingResult::CountUsableBeams() const
{
    int64_t n = 0;
    for (const MbeResult::sXYZData& b : beams) {
        // Both tests must hold: rejection 256 with status 0 adds 1, rejection 256 with status
        // 0x10000 adds 0.
        n += (b.rejection == 0 || b.rejection == 256) && (b.status & MbeResult::kBeamInactiveBits) == 0 ? 1 : 0;
    }
    return n;
}

bool PingResult::HasNodeResultTime(int which) const
{
    // The range test comes first so that which - 1 stays within the two elements; other values
    // give false.
    return (which == 1 || which == 2) && MbeResult::NodeResultHasTime(node_result[which - 1]);
}

// Adds to the present heights, so a second call shifts them again. Beams that a caller keeps
// outside after FillHeaderFrom are not reached.
void PingResult::ApplyHeightOffset(double offset)
{
    MbeResult::OffsetNodeResultHeights(node_result[0], offset);
    MbeResult::OffsetNodeResultHeights(node_result[1], offset);
    for (MbeResult::sXYZData& b : beams) {
        b.z += offset;
        b.transducer_height += offset;
    }
    node_data.position[2] = 0.0;
}

} // namespace Vexlo::Es
