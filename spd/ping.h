// Pings and their beam footprints.
//
// CFootPrint, version uint8 4 (30 bytes): int16 beam number, 3*int16 raw offset, 3*int16
//   validated offset, int32 flags, uint8 quality, int16 beam angle, int16 tilt angle, int16 roll
//   (degrees * 182), int32 travel time (1e-7 s). Version 1 ends after the flags; versions 2 and 3
//   after the quality.
// CPing, version uint8 5: double time, 3*int32 raw position, 3*int32 validated position,
//   3*int32 validated shift (v2+), int16 tide (cm), int32 flags, int32 ping number (v3+),
//   int16 value A, int16 value B, float value C, float value D, int32 delta count n, when n > 0
//   the deltas as a generic array (count form, n * 10 bytes), the pipe-marker source info (all
//   v5), the 16-byte motion block (v4+), int32 footprint count, the footprints.
// Positions are offsets from the linked node data's positions (absolute without one), packed
// under the resolution code of the record's flags (record.h); footprint offsets are relative to
// the ping's position at the beam, packed into 16 bits (limit 32767), or as a large height.
#pragma once

#include "foundation/time/vexlo_time.h"
#include "platform/mfc/archive.h"
#include "foundation/base/fill_arena.h"
#include "spd/node_data.h"
#include "spd/record.h"
#include "spd/source_info.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <type_traits>
#include <vector>

struct SpdPoint {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// A beam footprint as a ping holds it: plain data without a vtable, 32 bytes in memory, so that
// a loaded file of millions of footprints takes a fifth less fresh memory than the serializable
// form (every fresh page costs a fault and a clear). Pings keep their footprints in this form;
// CFootPrint below is the same data as a serializable object, made where one is wanted.
struct SpdFootPrint {
    static constexpr int kRaw = 0x1;
    static constexpr int kValidated = 0x2;

    void Reset() { *this = SpdFootPrint(); }

    // Packs metres into the selected offsets (limit 32767), starting from the footprint's code;
    // the offset of the other kind is re-encoded when the code changes. Returns the stored z.
    int16_t SetOffsets(int kinds, double x, double y, double z);
    // Large-height code: x 0, y cm / 32767, z cm % 32767 in the selected kinds. Returns z.
    int16_t SetLargeHeight(int kinds, int32_t cm);
    void UpdateValidFlag();
    SpdPoint RawOffset() const;
    SpdPoint ValidatedOffset() const;
    // Interpolates between two footprints of the same beam: false when their flags or beam
    // numbers differ. Raw offsets blend the raw offsets, validated the validated ones.
    bool Interpolate(const SpdFootPrint& a, const SpdFootPrint& b, double ta, double tb, double t);
    bool AnyOf5000() const { return (m_nFlags & 0x5000u) != 0; }
    bool AnyOf8A000() const { return (m_nFlags & 0x8A000u) != 0; }

    int16_t m_nBeam = 0;
    int16_t m_Raw[3] = {0, 0, 0};
    int16_t m_Validated[3] = {0, 0, 0};
    uint32_t m_nFlags = 0;
    uint8_t m_nQuality = 0;
    int16_t m_nBeamAngle = 0;
    int16_t m_nTiltAngle = 0;
    int16_t m_nRoll = 0;
    int32_t m_nTravelTime = 0;

protected:
    friend class CPing;
    // The stored form, version byte first.
    static constexpr size_t kStoredFootPrintBytes = 30;
    void store_to(uint8_t* out) const;
    // The fields from the stored bytes after the version byte (a version of 1 to 4).
    void load_from(const uint8_t* body, uint8_t version);
    void recode_other(int kinds, uint32_t old_code, uint32_t new_code);
};

static_assert(sizeof(SpdFootPrint) == 32 && alignof(SpdFootPrint) == 4);
static_assert(std::is_trivially_copyable_v<SpdFootPrint> && !std::is_polymorphic_v<SpdFootPrint>);
// A version-4 footprint is read in three blocks: beam to validated offsets, flags and quality,
// the angles and the travel time, each in stored order without gaps.
static_assert(std::is_standard_layout_v<SpdFootPrint>);
static_assert(offsetof(SpdFootPrint, m_nBeam) == 0 && offsetof(SpdFootPrint, m_Raw) == 2 &&
              offsetof(SpdFootPrint, m_Validated) == 8);
static_assert(offsetof(SpdFootPrint, m_nFlags) == 16 && offsetof(SpdFootPrint, m_nQuality) == 20);
static_assert(offsetof(SpdFootPrint, m_nBeamAngle) == 22 && offsetof(SpdFootPrint, m_nTiltAngle) == 24 &&
              offsetof(SpdFootPrint, m_nRoll) == 26 && offsetof(SpdFootPrint, m_nTravelTime) == 28);

// The serializable footprint (version uint8 4, layout above): the data of SpdFootPrint behind a
// CObject. Converts both ways, so a ping's footprint can be read or written through it.
class CFootPrint final : public CObject, public SpdFootPrint {
    DECLARE_SERIAL(CFootPrint)
public:
    CFootPrint() = default;
    CFootPrint(const CFootPrint& other) = default;
    CFootPrint& operator=(const CFootPrint& other) = default;
    CFootPrint(const SpdFootPrint& data) : SpdFootPrint(data) {}
    void Serialize(CArchive& ar) override;
};

class CPing : public CObject {
    DECLARE_SERIAL(CPing)
public:
    // A ping's footprints: on the heap, or in the arena of the file they were loaded from.
    using FootPrintAllocator = Vexlo::FillArenaAllocator<SpdFootPrint>;
    using FootPrints = std::vector<SpdFootPrint, FootPrintAllocator>;
    static constexpr int kRaw = 0x1;
    static constexpr int kValidated = 0x2;

    // The beam's own reference position minus the ping's raw position (cm), an angle and the
    // heading at the beam (degrees * 182); 10 bytes as stored.
    struct sDeltaTd {
        int16_t dx = 0;
        int16_t dy = 0;
        int16_t dz = 0;
        int16_t angle = 0;
        uint16_t heading = 0;
    };
    // Sound velocity (m/s * 100), TPU inputs (m * 100), roll and pitch (rad * 10000), heading
    // (rad * 10000); 16 bytes as stored.
    struct sMotion {
        int32_t soundVelocity = 0;
        uint16_t horizontalTpu = 0;
        uint16_t verticalTpu = 0;
        int16_t roll = 0;
        int16_t pitch = 0;
        uint16_t heading = 0;
        uint16_t spare = 0;
    };

    CPing() = default;
    CPing(const CPing& other) = default;
    CPing& operator=(const CPing& other) = default;
    CPing(CPing&& other) noexcept = default;
    CPing& operator=(CPing&& other) noexcept = default;
    void Serialize(CArchive& ar) override;
    // Loads as Serialize does, with a new footprint array taken from `place` (a file's arena).
    void Load(CArchive& ar, const FootPrintAllocator& place);
    void Reset() { *this = CPing(); }

    CVEXLOTime GetTime() const;
    int32_t SetPosition(int kinds, double x, double y, double z);
    SpdPoint GetRawPosition() const;
    SpdPoint GetValidatedPosition() const;
    SpdPoint GetRawPositionAt(int i) const;
    SpdPoint GetValidatedPositionAt(int i) const;

    void SetBeamMapping(int index, int beam) { m_BeamMap.set(static_cast<uint16_t>(beam), static_cast<uint16_t>(index)); }
    void RebuildBeamMap();
    // Index of the footprint of a beam, or -1.
    int FindBeam(int beam) const;

    void SetFootprintRaw(int i, double x, double y, double z, bool largeHeight);
    void SetFootprintValidated(int i, double x, double y, double z, bool largeHeight);
    void SetFootprintValidatedOffset(int i, double dx, double dy, double dz, bool largeHeight);
    bool SetBeamValidated(int beam, double x, double y, double z, bool largeHeight);
    SpdPoint GetFootprintRawPosition(int i) const;
    SpdPoint GetFootprintValidatedPosition(int i) const;
    bool GetBeamRawPosition(int beam, SpdPoint& out) const;
    bool GetBeamValidatedPosition(int beam, SpdPoint& out) const;
    SpdPoint GetFootprintRawOffset(int i) const { return footprint(i).RawOffset(); }
    SpdPoint GetFootprintValidatedOffset(int i) const { return footprint(i).ValidatedOffset(); }
    int32_t GetFootprintFlagsAt(int i) const { return static_cast<int32_t>(footprint(i).m_nFlags); }
    bool SetFootprintFlags(int beam, int32_t flags);
    int32_t GetFootprintFlags(int beam) const;
    bool SetFootprintQuality(int beam, int quality);
    int GetFootprintQuality(int beam) const;
    int GetValidFootprintCount() const;
    bool RemoveFootprintAt(int i);
    bool RemoveBeam(int beam);
    void UpdateOuterBeams();
    bool GetOuterBeams(SpdPoint& first, SpdPoint& last, int32_t* firstFlags = nullptr, int32_t* lastFlags = nullptr) const;
    double GetMeanHeight() const;
    double GetNadirHeight(bool validated) const;
    int32_t AddValidatedShift(double dx, double dy, double dz);
    void RemoveValidatedShift();
    void TakeNodeDataFlags();
    void PropagateFlags();
    void UpdateValidFlag();
    int Mark();
    int Unmark();
    int FlagAll();
    int UnflagAll();
    void Merge(CPing* other, bool takeTime);
    void Interpolate(const CPing& a, const CPing& b, double ta, double tb, double t);
    bool IsValid() const { return (m_nFlags & SpdFlag::kValid) != 0 && m_nFlags != 0xFFFFFFFFu; }

    double m_dTime = 0.0;
    int32_t m_RawPos[3] = {0, 0, 0};
    int32_t m_ValidatedPos[3] = {0, 0, 0};
    uint32_t m_nFlags = 0;
    int16_t m_nTide = 0;
    FootPrints m_FootPrints;
    int32_t m_ValidatedShift[3] = {0, 0, 0};
    int32_t m_nPingNumber = 0;
    std::vector<sDeltaTd> m_Deltas;
    int16_t m_nValueA = 0;
    int16_t m_nValueB = 0;
    float m_fValueC = 0.0f;
    float m_fValueD = 0.0f;
    int16_t m_nFirstOuterBeam = -1;
    int16_t m_nLastOuterBeam = -1;
    int16_t m_nMarkedCount = 0;
    Spd::KeyIndexMap m_BeamMap; // beam number (as unsigned) to footprint index
    sMotion m_Motion;
    CSPDNodeData* m_pNodeData = nullptr;
    FootPrintInfo::Container m_SourceInfo;

private:
    // Stores, or loads with the footprints in a new array from `place` when given.
    void serialize(CArchive& ar, const FootPrintAllocator* place);
    // Reads `count` stored footprints onto the end of the array, their flags settled to the
    // ping's as PropagateFlags settles them.
    void read_footprints(CArchive& ar, int32_t count);
    const SpdFootPrint& footprint(int i) const;
    SpdFootPrint& footprint(int i);
    SpdPoint reference(bool raw) const;
    SpdPoint delta_at(int i) const;
    void store_position(int kinds, double x, double y, double z, bool raw_reference);
    void set_footprint_offset(int i, int kind, double dx, double dy, double dz, bool largeHeight);
};

static_assert(sizeof(CPing::sDeltaTd) == 10);
static_assert(sizeof(CPing::sMotion) == 16);
static_assert(offsetof(CPing::sMotion, roll) == 8 && offsetof(CPing::sMotion, heading) == 12);
