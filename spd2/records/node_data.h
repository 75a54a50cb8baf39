// One time-stamped sample of a reference node: two positions, attitude, tide, status and a
// small block of extra attribute values. Written in layouts 3, 4 and 5, read in 1 to 5.
//
// Layout 5 (no version byte; 99 bytes and the value block, 119 with the default set):
//   0 double time (total seconds)   8 uint16 object id   10 int16 adjustment id
//   12 int32 node id   16 3 doubles reduced x, y, z   40 3 doubles validated x, y, z
//   64 int16 tide (cm)   66 float heading   70 float pitch   74 float roll   78 float heave
//   82 float depth below waterline   86 uint32 status flags   90 uint32 node status
//   94 int32 position mode   98 uint8 update   99 the attribute values, packed in column order
// Layout 4 (88 bytes):
//   0 uint8 4   1 double time   9 uint16 object id   11 int16 adjustment id   13 int32 node id
//   17 3 int32 packed reduced position   29 3 int32 packed validated position
//   41 3 int32 validated minus reduced   53 int16 tide   55 5 floats heading, pitch, roll,
//   heave, depth   75 uint32 status flags with the resolution   79 uint32 node status
//   83 int32 position mode   87 uint8 update
// Layout 3 (75 bytes): uint8 3, time, the three packed triples, tide, 4 floats heading, pitch,
//   roll, heave, status flags with the resolution, node status, position mode.
// Read only: layout 1 (67 bytes: layout 3 without node status and position mode) and layout 2
//   (71 bytes: layout 3 without position mode).
// Packed positions are 32-bit packed offsets (packed_offsets.h) whose resolution is kept in
// the status flags (bits 0x11800000).
#pragma once

#include "foundation/time/vexlo_time.h"
#include "foundation/archive/archive.h"
#include "spd2/records/attributes.h"

#include <cstdint>
#include <string>

namespace Vexlo::Spd2 {

namespace NodeFlags {
inline constexpr uint32_t kInactive = 0x00030000; // either bit marks inactive
inline constexpr uint32_t kActive = 0x00040000;
inline constexpr uint32_t kTideContained = 0x00080000;
} // namespace NodeFlags

class CSPDNodeData : public ISerializable {
public:
    static int32_t Version() { return 5; }

    // Time invalid, every number 0, adjustment id 0, the default node attribute set.
    CSPDNodeData();
    CSPDNodeData(const CSPDNodeData&) = default;
    CSPDNodeData& operator=(const CSPDNodeData&) = default;
    CSPDNodeData(CSPDNodeData&&) noexcept = default;
    CSPDNodeData& operator=(CSPDNodeData&&) noexcept = default;
    ~CSPDNodeData() override = default;

    // Layout 5 for version 0 or 5, layouts 4 and 3 for 4 and 3; any other version fails the
    // archive with code 7, "SPDNODEDATA", writing nothing.
    void serialize_to(IArchive& archive, int32_t version) const override;
    // Reads nothing: a stored sample is read with Read, which knows its attribute set.
    void serialize_from(IArchive&) override {}
    // Takes the set (values zeroed and defaulted) and reads a body of layout 1 to 5. A version
    // outside 1..5 fails with code 7, "SPD NODE DATA", after the reset of the ids; a set whose
    // values the packet cannot hold fails the same way before anything changes. After every
    // read the active bit is set exactly when neither inactive mark is.
    void Read(IArchive& archive, int32_t version, const AttributeSet& set);
    // The same for the samples of one stream, which share one set and one layout rather than
    // each holding copies of its own: row is the caller's, kept from sample to sample, either
    // not a packed row (it is made a packed row of set on first use) or one made here from
    // this same set. Each sample still has its own values.
    void Read(IArchive& archive, int32_t version, const AttributeSet& set, AttributeTable& row);

    // The sample at time t (total seconds) between a (earlier) and b (later): a copy of a at or
    // before a's time, of b at or after b's, else a new sample with the default set (values
    // zero): ids and position mode of a, flags, node status and update of a AND b, positions,
    // tide (truncated toward zero), pitch, roll, heave and depth interpolated linearly, and the
    // heading along the shorter way round (350 to 10 passes 0).
    static CSPDNodeData Interpolate(double t, const CSPDNodeData& a, const CSPDNodeData& b);
    static CSPDNodeData Interpolate(const CVEXLOTime& t, const CSPDNodeData& a, const CSPDNodeData& b);

    // Time invalid, numbers and positions 0, status 0, attribute values reset to defaults.
    void Reset();
    // mask bit 1: reduced position, bit 2: validated position.
    void SetPosition(uint32_t mask, double x, double y, double z);
    void SetPosition(uint32_t mask, const double point[3]);
    // Adds the offsets to the validated position.
    void Translate(double dx, double dy, double dz);
    // With the tide-contained flag: takes tide * 0.01f out of the validated z, clears the flag
    // and the tide field.
    void ApplyTide();
    // ApplyTide, then adds tide (metres) to the validated z, sets the flag and stores the tide
    // as round(tide * 100) centimetres (clamped to the int16 range).
    void SetTide(double tide);
    // The validated position becomes the reduced one plus, with the flag, the tide.
    void RestoreValidated();
    // Sets 0x40000 when neither 0x10000 nor 0x20000 is set, clears it otherwise.
    void RecomputeActive();

    std::string NodeStatusName() const;

    bool operator==(const CSPDNodeData& other) const;
    bool operator!=(const CSPDNodeData& other) const { return !(*this == other); }
    // Earlier first.
    static bool EarlierThan(const CSPDNodeData& a, const CSPDNodeData& b) { return a.time < b.time; }

    // The short members sit beside the ids, so that the sample has no padding (a loaded model
    // holds one per ping).
    int32_t object_id = 0;     // stored as uint16
    int32_t adjustment_id = 0; // stored as int16; -1 after reading a layout without it
    int32_t node_id = 0;
    int16_t tide = 0; // centimetres
    uint8_t update = 0;
    CVEXLOTime time;
    double reduced[3] = {0.0, 0.0, 0.0};
    double validated[3] = {0.0, 0.0, 0.0};
    uint32_t node_status = 0;
    uint32_t status = 0;
    int32_t position_mode = 0;
    float heading = 0.0f; // degrees, [0, 360)
    float roll = 0.0f;
    float pitch = 0.0f;
    float heave = 0.0f;
    float depth_below_waterline = 0.0f;
    AttributeTable attributes; // one packed row of the sample's node attribute set

private:
    void read_body(IArchive& archive, int32_t version, const AttributeSet& set, AttributeTable* row);
};

} // namespace Vexlo::Spd2
