// The processed form of one multibeam ping that the Spd2 DTM writer hands to the Spd2 result
// writer: the ping result's fields without its texts, valid flag and snippet sample fields, with
// the beams in a vector of the same 160-byte records.
#pragma once

#include "recording/mberesult/mbe_ping.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Vexlo::Es {

struct PingHeadValues {
    double before[3] = {0.0, 0.0, 0.0};
    bool flag = false;
    double after[3] = {0.0, 0.0, 0.0}; // first, second, third per-head value
};

class PingResult {
public:
    PingResult() { Reset(); }
    PingResult(const PingResult&) = default;
    PingResult& operator=(const PingResult&) = default;
    virtual ~PingResult() = default;

    // Every number 0, time invalid, source ids and tide strategy -1, the node data's last two
    // values 1.0, no beams.
    void Reset();
    // The Spd2 DTM writer's copy of a ping: field by field, flags equal to 1 becoming true, the
    // beams in order.
    void FillFrom(const MbeResult::CommonPing& ping);
    // The same without the beams, which are left empty: for a caller that hands the ping's own
    // beams on beside the result instead of copying them (160 bytes a beam).
    void FillHeaderFrom(const MbeResult::CommonPing& ping);

    // Beams with rejection code 0 or 256 and neither status bit 0x10000 nor 0x20000.
    int64_t CountUsableBeams() const;
    // which: 1 or 2.
    bool HasNodeResultTime(int which) const;
    void ApplyHeightOffset(double offset);

    int32_t observation_id = 0;
    int32_t object_id = 0;
    int32_t system_id = 0;
    int32_t system_type = 0;
    int32_t data_kind = 0;
    int32_t ping_id = 0;
    int32_t ping_number = 0;
    CVEXLOTime time;
    float ping_value = 0.0f;
    std::array<int32_t, 15> source_ids{};
    int32_t skip_flag = 0;
    int32_t sample_flag = 0;
    double sample_value = 0.0;
    sFiltNodeResult node_result[2]{};
    MbeResult::sPingNodeData node_data;
    double tpu_sv_htpu_vtpu[3] = {0.0, 0.0, 0.0}; // TPU input: sound velocity (m/s), horizontal and vertical TPU (m)
    double tpu_roll_pitch_heading[3] = {0.0, 0.0, 0.0}; // TPU input: roll, pitch, heading (radians)
    uint8_t sound_velocity_valid = 0;
    uint8_t beam_transducer_data = 0;
    double surface_sound_velocity = 0.0;
    double values_after_sv[2] = {0.0, 0.0};
    double ping_level_value = 0.0;
    // The ping's host-defined value with its presence flag and the values after it (copied from the
    // ping unchanged).
    bool flagged_value_present = false;
    double flagged_value = 0.0;
    int32_t value_after_flag = 0;
    PingHeadValues head[2];
    double value_after_heads = 0.0;
    int32_t sub_ping_count = 0;
    int32_t tide_strategy_id = -1;
    std::vector<MbeResult::sXYZData> beams;
};

} // namespace Vexlo::Es
