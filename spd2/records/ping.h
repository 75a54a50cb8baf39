// One processed multibeam ping: its time, two reference positions, identifiers and ping-level
// values, and its beams with everything kept per beam (footprints, raw footprints, uncertainty,
// launch angles, extra attribute columns). It is the packet of the "Validated Pings" stream and
// the in-memory ping of every other user, who may also see a ping through IPing.
//
// Packet layouts (little-endian; "packed" is three int32 packed offsets, packed_offsets.h,
// read with the resolution bits of the flags of the same record):
//   1   uint8 1; double time; packed reduced; packed validated; int16 tide; uint32 flags;
//       int32 n; n combined beam records (footprints.h, ReadLegacyBeam)
//   2   as 1 with the applied shift (3 int32) after the validated position
//   3   as 2 with uint32 ping id after the flags
//   4   as 3 with the TPU input (16 bytes) after the ping id
//   5   uint8 5; double time; packed reduced; packed validated; applied shift; int16 tide;
//       uint32 flags; uint32 ping id; uint16 sound velocity; uint16 second sound velocity;
//       float first value; float second value; int32 m; when m > 0 the MFC count m
//       (uint16, or 0xFFFF and uint32) and m raw offsets (10 bytes); pipe-marker info
//       (pipe_marker.h); TPU input; int32 n; n combined beam records (version 4)
//   6, 7  uint8 v; double time; 3 doubles reduced; 3 doubles validated; applied shift; int16
//       tide; uint32 flags; uint32 ping id; uint32 ping number; uint16 sound velocity; uint16
//       second sound velocity; float first value; float second value; int32 m; m raw
//       offsets; pipe-marker info; TPU input; beam block
//   8, 9  as 6 and 7 up to the raw offsets; float ping value; TPU input; beam block
// Beam block: int32 n; the beams in per-beam layout 6, 7 or 8 for packet versions 6, 7 and 8,
//   for version 9 in columns (n int16 beam ids, n 9-byte 24-bit offsets, n status pairs of
//   two uint32); bool quality flag, when set n uint8 qualities; bool intensity flag, when
//   set float minimum, float scale and n uint16 steps.
// Intensities are kept as 16-bit steps between the smallest and the largest value, computed
// in single precision: scale = 65535 / (max - min) (0 when they are equal), step =
// trunc((value - min) * scale + 0.5) clamped to 0..65535 (NaN gives 0); read back as
// step * (1 / scale) + min (0 for a scale of 0). The flag is false only when min and max
// are both 0; without beams min and max stay at +-FLT_MAX and the scale is -0.0.
// Versions 1 and 2 keep the ping id as it was; 3 to 5 set the ping number to the ping id;
// versions before 8 keep the ping value, before 4 the TPU input.
//
// Flags word: 0x10000, 0x20000 inactive; 0x40000 active (derived); 0x80000 tide contained;
// 0x13F000 copied into every beam's status; 0x200000 mark; 0x400000 a second mark;
// 0x11800000 resolution of packed positions.
//
// A ping may be linked to a reference-node sample (node_data.h): its stored positions are then
// offsets from the sample's and every position query adds the sample's position back. The
// link is a shared owner of the sample, so it stays valid however the node holding the sample
// changes.
#pragma once

#include "foundation/time/vexlo_time.h"
#include "foundation/archive/archive.h"
#include "spd2/records/attributes.h"
#include "spd2/records/beam_id_index.h"
#include "spd2/records/footprints.h"
#include "spd2/records/launch_angles.h"
#include "spd2/records/node_data.h"
#include "spd2/records/pipe_marker.h"
#include "spd2/records/raw_footprint_collection.h"
#include "spd2/records/raw_ping_memory.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace Vexlo::GenBin2 {
class FilePool;
class RecordModifier;
} // namespace Vexlo::GenBin2

namespace Vexlo::Spd2 {

namespace PingFlags {
inline constexpr uint32_t kInactive = 0x00030000;    // either bit: rejected
inline constexpr uint32_t kActive = 0x00040000;
inline constexpr uint32_t kTideContained = 0x00080000;
inline constexpr uint32_t kCopiedToBeams = 0x0013F000;
inline constexpr uint32_t kNodeFlags = 0x000B0000;   // taken from a linked sample
inline constexpr uint32_t kMark = 0x00200000;
inline constexpr uint32_t kSecondMark = 0x00400000;
inline constexpr uint32_t kPointsReset = 0x02000000; // set by CTransducer::ResetFirstTriple
} // namespace PingFlags

struct Position3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// The ping's uncertainty inputs, 16 bytes as stored.
struct sTpuInput {
    uint32_t sound_velocity = 0; // 1/100 m/s
    uint16_t horizontal_tpu = 0; // 1/100 m
    uint16_t vertical_tpu = 0;   // 1/100 m
    int16_t roll = 0;            // 1/10000 rad
    int16_t pitch = 0;           // 1/10000 rad
    uint16_t heading = 0;        // 1/10000 rad
    uint16_t reserved = 0;
    bool operator==(const sTpuInput&) const = default;
};
static_assert(sizeof(sTpuInput) == 16);
static_assert(offsetof(sTpuInput, horizontal_tpu) == 4 && offsetof(sTpuInput, roll) == 8);
static_assert(offsetof(sTpuInput, heading) == 12 && offsetof(sTpuInput, reserved) == 14);

// A beam's transducer position relative to the ping's reduced position, 10 bytes as stored.
struct sRawOffset {
    int16_t dx = 0; // centimetres
    int16_t dy = 0;
    int16_t dz = 0;
    int16_t angle1 = 0; // 1/182 degree
    int16_t angle2 = 0;
    bool operator==(const sRawOffset&) const = default;
};
static_assert(sizeof(sRawOffset) == 10);
static_assert(offsetof(sRawOffset, dy) == 2 && offsetof(sRawOffset, dz) == 4 && offsetof(sRawOffset, angle1) == 6 &&
              offsetof(sRawOffset, angle2) == 8);

// What a ping's write-back needs of the readers' file collection: the pool that holds the
// ping's file (by the file index of its shared file information) and the pool's record
// modifier.
class IPingFileAccess {
public:
    virtual ~IPingFileAccess() = default;
    virtual GenBin2::FilePool& GetFilePool() = 0;
    virtual GenBin2::RecordModifier& GetRecordModifier() = 0;
};

// The access interface of a ping, implemented by CPing and by the readers' own ping views.
// i is a beam index below GetBeamCount(); positions are metres in the survey's coordinates.
class IPing {
public:
    virtual ~IPing() = default;

    virtual int32_t GetFileIndex() const = 0;
    virtual uint32_t GetFileOffset() const = 0;
    virtual uint32_t GetSystemId() const = 0;
    virtual uint32_t GetTransducerId() const = 0;
    virtual uint32_t GetPingId() const = 0;
    virtual uint32_t GetPingNumber() const = 0;
    virtual float GetPingValue() const = 0;
    virtual CVEXLOTime GetTime() const = 0;
    virtual double GetTotalSeconds() const = 0;
    // Seconds since 1970-01-01: total seconds minus 40587 days.
    virtual double GetUnixTime() const = 0;
    virtual float GetSoundVelocity() const = 0;  // m/s
    virtual float GetSoundVelocity2() const = 0; // m/s
    virtual Position3 GetReducedTransducerPosition(uint32_t i) const = 0;
    virtual Position3 GetReducedPosition() const = 0;
    virtual Position3 GetTransducerPosition(uint32_t i) const = 0;
    virtual Position3 GetValidatedPosition() const = 0;
    // Sound velocity (m/s), horizontal and vertical TPU (m), roll, pitch, heading (rad).
    virtual void GetTpuInput(double values[6]) const = 0;
    virtual float GetFirstValue() const = 0;
    virtual uint32_t GetFlags() const = 0;
    virtual float GetTide() const = 0; // metres
    virtual const CSPDNodeData* GetNodeLink() const = 0;
    virtual uint32_t GetBeamCount() const = 0;
    virtual Position3 GetRawBeamOffset(uint32_t i) const = 0;
    virtual Position3 GetBeamOffset(uint32_t i) const = 0;
    virtual Position3 GetLoweredTransducerPosition(uint32_t i) const = 0;
    virtual Position3 GetRawBeamPosition(uint32_t i) const = 0;
    virtual Position3 GetBeamPosition(uint32_t i) const = 0;
    virtual uint16_t GetBeamId(uint32_t i) const = 0;
    virtual const FootprintStatus& GetBeamStatus(uint32_t i) const = 0;
    virtual uint8_t GetBeamQuality(uint32_t i) const = 0;
    virtual float GetBeamIntensity(uint32_t i) const = 0;
    virtual double GetTravelTime(uint32_t i) const = 0; // seconds
    virtual bool HasTpu() const = 0;
    virtual float GetHorizontalTpu(uint32_t i) const = 0;
    virtual float GetVerticalTpu(uint32_t i) const = 0;
    virtual bool HasLaunchAngles() const = 0;
    virtual double GetLaunchAngle1(uint32_t i) const = 0; // degrees, -180 .. 180
    virtual double GetLaunchAngle2(uint32_t i) const = 0; // degrees, 0 .. 180
    virtual double GetMeanBeamHeight(uint32_t step) const = 0;
    virtual void SetBeamStatus(uint32_t i, const FootprintStatus& status) = 0;
    virtual void ApplyBeamStatusMask(const FootprintStatusChange& change) = 0;
    virtual void SetRawBeamPosition(uint32_t i, double x, double y, double z, bool z_only) = 0;
    virtual void SetBeamPosition(uint32_t i, double x, double y, double z, bool z_only) = 0;
    virtual void SetBeamOffset(uint32_t i, double x, double y, double z, bool z_only) = 0;
    virtual void ApplyShift(double dx, double dy, double dz) = 0;
    virtual void SetNodeLink(std::shared_ptr<const CSPDNodeData> sample) = 0;
    virtual bool WriteBack(IPingFileAccess& files) = 0;
};

// Every beam's raw and validated position of one ping, unpacked once for the users that each
// walk all of them as a ping is written (extents, ping index); the same values the ping's
// GetRawBeamPosition and GetBeamPosition give.
struct BeamPositions {
    std::vector<Position3> raw;
    std::vector<Position3> validated;
    // Replaces the content with the ping's positions (storage kept for the next ping).
    void Fill(const IPing& ping);
};

// The two outermost beams of a swath by their validated offsets as GetOffsets reads them: the
// first beam of least x (of least y among those), and the first of greatest x (of greatest y
// among those). Take every beam's offsets in order from beam 0; a writer that makes the offsets
// beam by beam finds the ends in the same walk instead of unpacking them all again.
class SwathEnds {
public:
    void Take(uint32_t index, double x, double y)
    {
        if (count_ == 0) {
            low_x_ = high_x_ = x;
            low_y_ = high_y_ = y;
            first_ = second_ = index;
        } else {
            if (x < low_x_ || (x == low_x_ && y < low_y_)) {
                first_ = index;
                low_x_ = x;
                low_y_ = y;
            }
            if (x > high_x_ || (x == high_x_ && y > high_y_)) {
                second_ = index;
                high_x_ = x;
                high_y_ = y;
            }
        }
        ++count_;
    }
    void Clear() { count_ = first_ = second_ = 0; }
    // The beams taken so far.
    uint32_t Count() const { return count_; }
    uint32_t First() const { return first_; }
    uint32_t Second() const { return second_; }

private:
    double low_x_ = 0.0;
    double low_y_ = 0.0;
    double high_x_ = 0.0;
    double high_y_ = 0.0;
    uint32_t first_ = 0;
    uint32_t second_ = 0;
    uint32_t count_ = 0;
};

class CPing : public ISerializable, public IPing {
public:
    static int32_t CurrentVersion() { return 9; }

    CPing() = default;
    // Takes the raw memory and decodes its packets at once (post_process false leaves the
    // beam index and flags as read).
    CPing(std::shared_ptr<RawPingMemory> raw_memory, bool post_process);
    // Copies share the raw memory, the pipe-marker info and the node link with the source.
    CPing(const CPing&) = default;
    CPing& operator=(const CPing&) = default;
    CPing(CPing&&) noexcept = default;
    CPing& operator=(CPing&&) noexcept = default;
    ~CPing() override = default;

    // Versions 5 to 9 (0 meaning 9); another fails the archive with code 7, "SPD PING",
    // writing nothing. Version 5 packs both positions at one resolution (the coarser that
    // either needs), so that the one resolution of the flags reads both back.
    void serialize_to(IArchive& archive, int32_t version) const override;
    // Versions 1 to 9; another fails with code 7, "SPD PING". Counts the packet cannot hold
    // fail the same way before anything is allocated for them.
    void serialize_from(IArchive& archive) override;

    // Clear, take the raw memory, decode.
    void Reset(std::shared_ptr<RawPingMemory> raw_memory, bool post_process);
    void Clear();
    // Decodes the raw memory's packets in stored order: the ping packet, raw footprints, TPU,
    // launch angles, and the wanted attribute columns. An attribute packet whose index is not
    // in the file's attribute table, or whose column cannot be made, throws std::out_of_range
    // "attempting to access attribute not included".
    void DecodePackets();
    // Creates raw memory and shared file information (file index -1) when there is none, then
    // stores the stream's two ids. Raw memory other pings share is copied first when the ids
    // change, so that the others keep theirs.
    void SetStreamKeys(uint32_t system_id, uint32_t transducer_id);
    // For a decoder: takes the raw memory (without packets) that every ping it decodes from one
    // stream of one file shares, and that holds the stream's ids and the file's information.
    void ShareStreamMemory(std::shared_ptr<RawPingMemory> memory) { raw_memory_ = std::move(memory); }

    // The ping id of the ping and of its raw footprints, TPU, launch angles and attribute
    // columns.
    void SetPingId(uint32_t id);
    // The time of the ping and of its raw footprints, TPU and launch angles.
    void SetTime(const CVEXLOTime& t);
    void SetTime(double total_seconds);
    // which 1: reduced, 2: validated, 3: both; relative to a linked sample's position
    // (reduced for 1, validated otherwise).
    void SetPosition(uint32_t which, double x, double y, double z);
    // Every per-beam list but the raw offsets becomes n long; new beams are zero, new raw
    // footprints code 2, new TPU values 0, new attribute rows their defaults.
    void ResizeBeams(uint32_t n);
    void SetBeamIndex(uint16_t beam_id, uint32_t index) { beam_index_.Set(beam_id, index); }
    // Sets beam ids one after another with room for n more made at once (BeamIdIndex::Filler);
    // the ping's index is not to be changed otherwise while the filler lives.
    BeamIdIndex::Filler FillBeamIndex(uint32_t n) { return BeamIdIndex::Filler(beam_index_, n); }
    // beam id -> index for every beam; a later beam with the same id wins.
    void RebuildBeamIndex();

    // Links the sample and makes the positions relative to it; the tide becomes 0. A ping
    // already linked stays with its sample.
    void AttachNodeData(std::shared_ptr<const CSPDNodeData> sample);
    // Makes the positions absolute again and takes the sample's tide; unlinked: nothing.
    void DetachNodeData();
    // flags |= sample flags & 0xB0000, then RecomputeFlags; unlinked: nothing.
    void TakeNodeFlags();
    // The active bit from the inactive bits, and the bits 0x13F000 and 0x80000 into every
    // beam's status through the status rule.
    void RecomputeFlags();
    void SetMark();
    void ClearMark();
    uint32_t CountActiveBeams() const;
    // The two outermost beams (see the algorithm in ping.cpp); false without beams or when
    // the ping is not active.
    bool GetSwathEdges(Position3& first, Position3& second, uint32_t* first_status = nullptr,
                       uint32_t* second_status = nullptr) const;
    // The same with the beams' ends already found from the offsets this ping holds; `ends` that
    // took another number of beams than the ping holds are not used (the beams are walked).
    bool GetSwathEdges(Position3& first, Position3& second, const SwathEnds& ends, uint32_t* first_status = nullptr,
                       uint32_t* second_status = nullptr) const;
    // Adds the attribute to the set and, when it was added, a column of default values for
    // every beam; whether it was added.
    bool AddAttribute(const AttributeDefinition& definition);

    // By beam id through the beam index: nothing (or -1, -1.0, false) for an unknown id.
    std::optional<FootprintStatus> GetBeamStatusById(uint16_t beam_id) const;
    bool SetBeamStatusById(uint16_t beam_id, const FootprintStatus& status);
    int32_t GetBeamQualityById(uint16_t beam_id) const;
    bool SetBeamQualityById(uint16_t beam_id, uint8_t quality);
    float GetBeamIntensityById(uint16_t beam_id) const;
    bool SetBeamIntensityById(uint16_t beam_id, float intensity);
    bool SetBeamPositionById(uint16_t beam_id, double x, double y, double z, bool z_only);
    // Removes the beam's row from every per-beam list and attribute column.
    bool RemoveBeamById(uint16_t beam_id);
    // The index of a beam id, -1 when unknown.
    int64_t FindBeam(uint16_t beam_id) const;

    // Positions rounded to 6 decimals, time, shift, flags, ids, sound velocities, values,
    // beams, raw footprints, tide, raw offsets, mark counter, beam index, TPU input and the
    // linked samples (by value); not the ping value, TPU, launch angles, attributes or
    // pipe-marker info.
    bool operator==(const CPing& other) const;
    bool operator!=(const CPing& other) const { return !(*this == other); }

    // IPing
    int32_t GetFileIndex() const override;
    uint32_t GetFileOffset() const override { return file_offset; }
    uint32_t GetSystemId() const override { return raw_memory_ ? raw_memory_->system_id : 0; }
    uint32_t GetTransducerId() const override { return raw_memory_ ? raw_memory_->transducer_id : 0; }
    uint32_t GetPingId() const override { return ping_id_; }
    uint32_t GetPingNumber() const override { return ping_number; }
    float GetPingValue() const override { return ping_value; }
    CVEXLOTime GetTime() const override;
    double GetTotalSeconds() const override { return time_; }
    double GetUnixTime() const override;
    float GetSoundVelocity() const override { return sound_velocity / 10.0f; }
    float GetSoundVelocity2() const override { return sound_velocity2 / 10.0f; }
    Position3 GetReducedTransducerPosition(uint32_t i) const override;
    Position3 GetReducedPosition() const override;
    Position3 GetTransducerPosition(uint32_t i) const override;
    Position3 GetValidatedPosition() const override;
    void GetTpuInput(double values[6]) const override;
    float GetFirstValue() const override { return first_value; }
    uint32_t GetFlags() const override { return flags; }
    float GetTide() const override;
    const CSPDNodeData* GetNodeLink() const override { return node_.get(); }
    uint32_t GetBeamCount() const override { return static_cast<uint32_t>(beams.size()); }
    Position3 GetRawBeamOffset(uint32_t i) const override;
    Position3 GetBeamOffset(uint32_t i) const override;
    Position3 GetLoweredTransducerPosition(uint32_t i) const override;
    Position3 GetRawBeamPosition(uint32_t i) const override;
    Position3 GetBeamPosition(uint32_t i) const override;
    uint16_t GetBeamId(uint32_t i) const override;
    const FootprintStatus& GetBeamStatus(uint32_t i) const override;
    uint8_t GetBeamQuality(uint32_t i) const override;
    float GetBeamIntensity(uint32_t i) const override;
    double GetTravelTime(uint32_t i) const override;
    bool HasTpu() const override { return rare_ && (!rare_->tpu.horizontal.empty() || !rare_->tpu.vertical.empty()); }
    float GetHorizontalTpu(uint32_t i) const override;
    float GetVerticalTpu(uint32_t i) const override;
    bool HasLaunchAngles() const override { return rare_ && !rare_->launch_angles.beams.empty(); }
    double GetLaunchAngle1(uint32_t i) const override;
    double GetLaunchAngle2(uint32_t i) const override;
    // The mean z of the beams 0, step, 2 step, ... (a step of 0 counts as 1); 0 without beams.
    double GetMeanBeamHeight(uint32_t step) const override;
    void SetBeamStatus(uint32_t i, const FootprintStatus& status) override;
    void ApplyBeamStatusMask(const FootprintStatusChange& change) override;
    void SetRawBeamPosition(uint32_t i, double x, double y, double z, bool z_only) override;
    void SetBeamPosition(uint32_t i, double x, double y, double z, bool z_only) override;
    void SetBeamOffset(uint32_t i, double x, double y, double z, bool z_only) override;
    // Packs the shift at the ping's resolution (moving to a coarser one when needed, which
    // carries the applied shift over into the new unit), adds the packed integers to the
    // applied shift and their value to the validated position.
    void ApplyShift(double dx, double dy, double dz) override;
    // Links without converting positions; a sample also brings its flags (TakeNodeFlags).
    void SetNodeLink(std::shared_ptr<const CSPDNodeData> sample) override;
    // Rewrites the ping's stored packet in place: false without raw memory, when the file
    // is not in the pool, not open or not open for writing, or when the record modifier
    // refuses. A linked sample is folded into the positions first.
    bool WriteBack(IPingFileAccess& files) override;

    const std::shared_ptr<RawPingMemory>& RawMemory() const { return raw_memory_; }
    const std::shared_ptr<const CSPDNodeData>& NodeLink() const { return node_; }
    const BeamIdIndex& BeamIndex() const { return beam_index_; }
    // The set of the attribute columns (empty for most pings).
    const AttributeSet& Attributes() const;
    // One per column of the attribute set, in column order.
    std::vector<AttributeContainer>& AttributeColumns() { return attributes_.Made().columns; }
    const std::vector<AttributeContainer>& AttributeColumns() const;
    // Null when the ping has none (most pings: only packets before version 8 carry it).
    const std::shared_ptr<FootPrintInfo::Container>& PipeMarkerInfo() const;
    void SetPipeMarkerInfo(std::shared_ptr<FootPrintInfo::Container> info);

    // The rarely filled parts: per-beam uncertainty (TPU), launch angles and raw offsets. A ping
    // holds them in one block of its own, made when one of them is first written (a Mutable
    // call, decoding such a part, ResizeBeams to a non-zero count) and kept until the ping goes;
    // a ping without the block (most loaded pings) reads them as empty. Their records' headers
    // are exact either way: the TPU record carries the id and time the ping last gave it
    // (SetPingId, SetTime, decoding), and the launch-angle record version 2 with the id and
    // time last set through SetPingId and SetTime.
    // Copies of the records (empty lists without the block).
    CTpuContainer Tpu() const;
    LaunchAngles Angles() const;
    // The records the ping holds; null without the block.
    const CTpuContainer* HeldTpu() const { return rare_ ? &rare_->tpu : nullptr; }
    const LaunchAngles* HeldAngles() const { return rare_ ? &rare_->launch_angles : nullptr; }
    CTpuContainer& MutableTpu() { return Rare().tpu; }
    LaunchAngles& MutableAngles() { return Rare().launch_angles; }
    // Empty or one per beam.
    const std::vector<sRawOffset>& RawOffsets() const;
    std::vector<sRawOffset>& MutableRawOffsets() { return Rare().raw_offsets; }
    // Whether the ping holds the block of its rare parts.
    bool HoldsRareParts() const { return rare_ != nullptr; }

    // Members are laid out without padding (a loaded model holds millions of pings): the short
    // ones sit beside each other between the 8-byte aligned ones.
    double reduced[3] = {0.0, 0.0, 0.0};   // validated position with the tide taken out of z
    double validated[3] = {0.0, 0.0, 0.0}; // the ping's reference position
    uint32_t flags = 0;
    int16_t tide = 0; // centimetres
    int16_t mark_counter = 0;
    BeamFootprints beams;
    CRawFootPrintCollection raw_footprints;
    int32_t applied_shift[3] = {0, 0, 0}; // packed at the flags' resolution
    uint32_t ping_number = 0;
    float ping_value = 0.0f;
    uint16_t sound_velocity = 0;  // 0.1 m/s
    uint16_t sound_velocity2 = 0; // 0.1 m/s
    float first_value = 0.0f;
    float second_value = 0.0f; // taken off the transducer height when lowered
    sTpuInput tpu_input;
    uint32_t file_offset = 0; // of the stored packet; 0 for a ping built in memory
    bool skip_post_processing = false;

private:
    friend struct BeamPositions;

    void write_beam_block(IArchive& archive, int32_t version) const;
    void read_beam_block(IArchive& archive, int32_t version);
    void read_legacy(IArchive& archive, int32_t version);
    void read_current(IArchive& archive, int32_t version);
    void add_column(const AttributeDefinition& definition);
    Position3 raw_offset(uint32_t i) const;

    // The rare parts (see Tpu); a copy of the ping copies them (the pipe-marker info shared).
    struct RareParts {
        CTpuContainer tpu;
        LaunchAngles launch_angles;
        std::vector<sRawOffset> raw_offsets;
        std::shared_ptr<FootPrintInfo::Container> pipe_marker;
    };
    // Owns a part of the ping when there is one; a copy of the ping copies it (deep: a ping's
    // parts are never shared between pings, only what they hold by shared pointer).
    template <class T>
    class CopiedBox {
    public:
        CopiedBox() = default;
        CopiedBox(const CopiedBox& other) : parts_(other.parts_ ? std::make_unique<T>(*other.parts_) : nullptr) {}
        CopiedBox& operator=(const CopiedBox& other)
        {
            if (this != &other) {
                parts_ = other.parts_ ? std::make_unique<T>(*other.parts_) : nullptr;
            }
            return *this;
        }
        CopiedBox(CopiedBox&&) noexcept = default;
        CopiedBox& operator=(CopiedBox&&) noexcept = default;
        ~CopiedBox() = default;

        T* Get() const { return parts_.get(); }
        T* operator->() const { return parts_.get(); }
        explicit operator bool() const { return parts_ != nullptr; }
        bool operator==(std::nullptr_t) const { return parts_ == nullptr; }
        void Make(std::unique_ptr<T> parts) { parts_ = std::move(parts); }
        // The part, made empty when there is none.
        T& Made()
        {
            if (!parts_) {
                parts_ = std::make_unique<T>();
            }
            return *parts_;
        }

    private:
        std::unique_ptr<T> parts_;
    };
    // The block, made when there is none with the headers the ping has given its records.
    RareParts& Rare() { return rare_ ? *rare_.Get() : make_rare(); }
    RareParts& make_rare();
    // The attribute set to change: made when there is none, copied first when a copy of the
    // ping still shares it.
    AttributeSet& writable_attributes();

    uint32_t ping_id_ = 0;
    // Without the rare block: the id and time last set on the launch-angle record.
    int32_t angles_ping_id_ = 0;
    std::shared_ptr<RawPingMemory> raw_memory_;
    double time_ = 0.0; // total seconds
    double angles_time_ = 0.0;
    BeamIdIndex beam_index_;
    std::shared_ptr<const CSPDNodeData> node_;
    // The attribute columns and their set, held apart so that a ping without attribute columns
    // (most of them) carries one null pointer for both.
    struct AttributeParts {
        std::vector<AttributeContainer> columns;
        // Null is the empty ping set; copies of the ping share it until one changes it.
        std::shared_ptr<AttributeSet> set;
    };
    // The attribute columns, none when there are no parts.
    std::span<AttributeContainer> attribute_columns() const
    {
        AttributeParts* parts = attributes_.Get();
        return parts != nullptr ? std::span<AttributeContainer>(parts->columns) : std::span<AttributeContainer>();
    }

    // Copies of the ping copy the parts: columns by value, the attribute set shared.
    CopiedBox<AttributeParts> attributes_;
    CopiedBox<RareParts> rare_;
};

} // namespace Vexlo::Spd2
