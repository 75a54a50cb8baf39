// Multibeam and snippet ping results as the host publishes them: one object per ping, plain data
// with a few accessors, shared read-only between the writers once handed out.
//
// sXYZData (one beam) and sSnippetSampleData (one snippet sample) travel byte for byte from the
// host's ring record into these objects and on into the processed ping result, so their layouts
// are fixed (little-endian, offsets in the static_asserts below).
#pragma once

#include "foundation/time/vexlo_time.h"
#include "setup/records/result_records.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Vexlo::MbeResult {

// One beam point, 160 bytes.
struct sXYZData {
    double x;                 // 0   sounding, grid coordinates
    double y;                 // 8
    double z;                 // 16  height or depth, metres
    double intensity;         // 24
    int32_t head;             // 32  transducer head (2 = second head); type 27: sub-ping number from 1
    int32_t beam_number;      // 36  type 27: 1 position record, 2 sounding
    int32_t rejection;        // 40  0 accepted
    uint32_t status;          // 44  0x10000 / 0x20000: not for the grid
    double beam_angle;        // 48  degrees; the raw footprint's beam angle
    double tilt_angle;        // 56  degrees; the raw footprint's tilt angle
    double transducer_roll;   // 64  degrees; stored with the beam's transducer offset
    double footprint_roll;    // 72  degrees; the raw footprint's roll
    double transducer_heading; // 80 degrees, 0 to 360; stored with the beam's transducer offset
    double transducer_x;      // 88
    double transducer_y;      // 96
    double transducer_height; // 104
    double travel_time;       // 112 two-way, seconds
    double uncertainty1;      // 120 metres
    double carried_value;     // 128 carried unchanged
    double uncertainty2;      // 136 metres
    double launch_across;     // 144 degrees, -180 .. 180
    double launch_along;      // 152 degrees, -90 .. 90
};
static_assert(sizeof(sXYZData) == 160);
static_assert(offsetof(sXYZData, head) == 32 && offsetof(sXYZData, beam_number) == 36 &&
              offsetof(sXYZData, rejection) == 40 && offsetof(sXYZData, status) == 44 &&
              offsetof(sXYZData, beam_angle) == 48 && offsetof(sXYZData, transducer_heading) == 80 &&
              offsetof(sXYZData, transducer_x) == 88 && offsetof(sXYZData, travel_time) == 112 &&
              offsetof(sXYZData, uncertainty1) == 120 && offsetof(sXYZData, uncertainty2) == 136 &&
              offsetof(sXYZData, launch_across) == 144 && offsetof(sXYZData, launch_along) == 152);

// Bits of sXYZData::status that keep a beam out of the surface grid and out of the usable beams.
inline constexpr uint32_t kBeamInactiveBits = 0x00030000;

// One snippet sample, 32 bytes.
struct sSnippetSampleData {
    double x;          // 0
    double y;          // 8
    double value;      // 16 the intensity of the beam it was made from
    int32_t rejection; // 24
    uint32_t status;   // 28
};
static_assert(sizeof(sSnippetSampleData) == 32);
static_assert(offsetof(sSnippetSampleData, rejection) == 24 && offsetof(sSnippetSampleData, status) == 28);

// Position and attitude of the reference node at the ping (in memory; its 249-byte wire form is
// the ping-record codec's).
struct sPingNodeData {
    CVEXLOTime time;
    int32_t node_id = 0;
    int32_t node_status = 0;
    int32_t position_mode = 0;
    double position[3] = {0.0, 0.0, 0.0}; // x, y (grid), height: the validated position
    double motion[9] = {};                // six carried values, then pitch, roll, heading (degrees)
    double value_d = 0.0;
    double heave = 0.0;
    double tide = 0.0;                    // metres, taken off the height for the reduced position
    uint8_t tide_valid = 0;
    double heading_reference = 0.0;       // degrees, taken off the heading
    double after_heading_reference[2] = {0.0, 0.0};
    float realtime_sd[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // three angular SDs (degrees), a fourth value
    double six_values[6] = {};
    double reserved[4] = {};              // never filled from the wire
    double last_two[2] = {0.0, 0.0};

    double Pitch() const { return motion[6]; }
    double Roll() const { return motion[7]; }
    double Heading() const { return motion[8]; }
};

// The values of one transducer head. `after` holds, in order, the values of GetValue kinds 2, 4
// and 3 (the head's first, second and third per-head value).
struct HeadValues {
    double before[3] = {0.0, 0.0, 0.0};
    int32_t flag = 0; // 1 = set
    double after[3] = {0.0, 0.0, 0.0};
};

// Byte positions inside sFiltNodeResult that the ping results read.
namespace NodeResultField {
inline constexpr size_t kFlag = 8;           // int32
inline constexpr size_t kAdjustmentId = 28;  // int32, low 16 bits used
inline constexpr size_t kTime = 32;          // SYSTEMTIME
inline constexpr size_t kX = 176;            // double
inline constexpr size_t kY = 184;            // double
inline constexpr size_t kHeights[4] = {264, 296, 304, 312}; // doubles; 296 is the height
inline constexpr size_t kHeight = 296;
inline constexpr size_t kObservationIds = 424; // 4 x int32: heading, pitch, roll, height
} // namespace NodeResultField

double NodeResultDouble(const sFiltNodeResult& r, size_t offset);
void SetNodeResultDouble(sFiltNodeResult& r, size_t offset, double value);
int32_t NodeResultInt(const sFiltNodeResult& r, size_t offset);
void SetNodeResultInt(sFiltNodeResult& r, size_t offset, int32_t value);
// The node result's flag is set and its time is a valid time (milliseconds as 0.001 s).
bool NodeResultHasTime(const sFiltNodeResult& r);
// Adds `offset` to the four height values.
void OffsetNodeResultHeights(sFiltNodeResult& r, double offset);

class PingBase {
public:
    PingBase() = default;
    PingBase(const PingBase&) = default;
    PingBase& operator=(const PingBase&) = default;
    virtual ~PingBase() = default;

    // One value of beam (or sample) `index`; see the derived classes.
    virtual double GetValue(int32_t kind, int64_t index) const = 0;
    virtual bool IsValid() const = 0;

    int32_t observation_id = 0;
    int32_t system_id = 0;
    CVEXLOTime time;
    uint32_t sample_flag = 0; // snippet pings only
    double sample_value = 0.0;
    float ping_value = 0.0f;
    int32_t tide_strategy_id = -1;
    // Where the ring reader found the ping: the source's key and the source's write counter as
    // it stood just after this record was written. In memory only; `from_ring` false for a ping
    // made any other way.
    bool from_ring = false;
    int32_t ring_key = 0;
    uint32_t ring_count = 0;
};

class CommonPing : public PingBase {
public:
    static constexpr int32_t kSnippetDataKind = 98;
    static constexpr int32_t kSubPingSystemType = 27;
    static constexpr size_t kTextRoom[3] = {75, 35, 16}; // characters the wire holds

    CommonPing();
    CommonPing(const CommonPing&) = default;
    CommonPing& operator=(const CommonPing&) = default;

    // Kinds: 0 z, 1 intensity, 2/4/3 the first/second/third value of the beam's head (head 2
    // for head number 2, head 1 otherwise), 5 and 6 the beam's uncertainties, 7 the sum of
    // their squares, 8 surface sound velocity, 9 tide, 10 heave, 11/12/13 the transducer heading, transducer roll and footprint roll,
    // 14 position mode; other kinds 0. Throws std::invalid_argument for an index outside the
    // beams, whatever the kind.
    double GetValue(int32_t kind, int64_t index) const override;
    bool IsValid() const override { return valid; }

    void Reset();
    int64_t CountAcceptedBeams() const;
    // which: 1 or 2.
    bool HasNodeResultTime(int which) const;
    // Adds the offset to the node results' heights and to every beam's z and transducer height;
    // the node-data height becomes 0.
    void ApplyHeightOffset(double offset);
    const HeadValues& HeadOf(const sXYZData& beam) const { return beam.head == 2 ? head[1] : head[0]; }

    int32_t object_id = 0;
    int32_t system_type = 0;
    int32_t data_kind = 0;
    int32_t ping_id = 0;
    int32_t ping_number = 0;
    std::array<std::string, 3> texts;
    std::array<int32_t, 15> source_ids{};
    bool valid = false;
    int32_t skip_flag = 0;
    int32_t common_sample_flag = 0;
    double common_sample_value = 0.0;
    sFiltNodeResult node_result[2]{};
    sPingNodeData node_data;
    double tpu_sv_htpu_vtpu[3] = {0.0, 0.0, 0.0}; // TPU input: sound velocity (m/s), horizontal and vertical TPU (m)
    double tpu_roll_pitch_heading[3] = {0.0, 0.0, 0.0}; // TPU input: roll, pitch, heading (radians)
    uint8_t sound_velocity_valid = 0;
    uint8_t beam_transducer_data = 0;
    double surface_sound_velocity = 0.0; // m/s
    double values_after_sv[2] = {0.0, 0.0};
    double ping_level_value = 0.0;
    // A value the host carries with its presence flag, and the values that follow it in the record;
    // their meaning is the host's. The first-generation SPD writer stores them in its ping header.
    int32_t flagged_value_present = 0;
    double flagged_value = 0.0;
    int32_t value_after_flag = 0;
    HeadValues head[2];
    double value_after_heads = 0.0;
    int32_t sub_ping_count = 0;
    std::vector<sXYZData> beams;
};

class SnippetPing : public PingBase {
public:
    // Kind 1 with an index below the sample count: the sample value; otherwise 0. A negative
    // index throws std::invalid_argument.
    double GetValue(int32_t kind, int64_t index) const override;
    bool IsValid() const override { return false; }

    std::vector<sSnippetSampleData> samples;
};

} // namespace Vexlo::MbeResult
