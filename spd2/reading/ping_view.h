// A ping read in place: the IPing operations answered from the stored packet bytes of a ping
// (RawPingMemory) without decoding them, in the stored layout of the file's format version:
//
//   format 12: layout 9 (footprints in columns, 24-bit offsets), raw ping data in columns,
//              launch angles in two columns
//   format 11: layout 8 (19-byte footprints with 24-bit offsets), raw records of 19 bytes,
//              launch angles in pairs
//   format 9, 10: layout 7 (16-byte footprints with packed offsets, pipe-marker block), raw
//              records of 17 bytes, launch angles in pairs
//
// Every section is located once, in the constructor, and checked against the packet's end;
// a packet too short for its layout throws View::memory_range_error. Setters change the
// shared bytes in place (every view of the same RawPingMemory sees it); nothing reaches the
// file before WriteBack. Per-footprint accessors check the index against the count of the
// column they read (std::out_of_range) in every layout.
//
// Values with no stored place answer as a decoded ping would without them: no raw packet,
// zero raw offsets and travel times; no TPU or launch-angle packet, zeros.
#pragma once

#include "spd2/records/ping.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace Vexlo::View {

class memory_range_error : public std::length_error {
public:
    memory_range_error() : std::length_error("the calculated size is greater than the provided memory range") {}
};

} // namespace Vexlo::View

namespace Vexlo::Spd2 {

// The view layout (7, 8 or 9) of a file's GenBin2 format version; nothing for a version
// without one (its pings are decoded instead).
std::optional<int32_t> PingViewLayout(int32_t format_version);

class PingView final : public IPing {
public:
    // Throws View::memory_range_error when a packet does not hold its layout, and
    // std::invalid_argument for a layout other than 7, 8 or 9 or memory without a
    // validated-ping packet.
    PingView(const std::shared_ptr<RawPingMemory>& memory, int32_t layout);

    int32_t GetFileIndex() const override;
    uint32_t GetFileOffset() const override;
    uint32_t GetSystemId() const override { return memory_->system_id; }
    uint32_t GetTransducerId() const override { return memory_->transducer_id; }
    uint32_t GetPingId() const override;
    uint32_t GetPingNumber() const override;
    float GetPingValue() const override;
    CVEXLOTime GetTime() const override;
    double GetTotalSeconds() const override;
    double GetUnixTime() const override;
    float GetSoundVelocity() const override;
    float GetSoundVelocity2() const override;
    Position3 GetReducedTransducerPosition(uint32_t i) const override;
    Position3 GetReducedPosition() const override;
    Position3 GetTransducerPosition(uint32_t i) const override;
    Position3 GetValidatedPosition() const override;
    void GetTpuInput(double values[6]) const override;
    float GetFirstValue() const override;
    uint32_t GetFlags() const override;
    float GetTide() const override;
    const CSPDNodeData* GetNodeLink() const override { return node_.get(); }
    uint32_t GetBeamCount() const override { return n_; }
    Position3 GetRawBeamOffset(uint32_t i) const override;
    Position3 GetBeamOffset(uint32_t i) const override;
    Position3 GetLoweredTransducerPosition(uint32_t i) const override;
    Position3 GetRawBeamPosition(uint32_t i) const override;
    Position3 GetBeamPosition(uint32_t i) const override;
    uint16_t GetBeamId(uint32_t i) const override;
    // A copy of the stored pair (the bytes are not aligned for the struct): the reference
    // stays valid until the next call on this view.
    const FootprintStatus& GetBeamStatus(uint32_t i) const override;
    uint8_t GetBeamQuality(uint32_t i) const override;
    float GetBeamIntensity(uint32_t i) const override;
    double GetTravelTime(uint32_t i) const override;
    bool HasTpu() const override { return tpu_ != nullptr; }
    float GetHorizontalTpu(uint32_t i) const override;
    float GetVerticalTpu(uint32_t i) const override;
    bool HasLaunchAngles() const override { return angles_ != nullptr; }
    double GetLaunchAngle1(uint32_t i) const override;
    double GetLaunchAngle2(uint32_t i) const override;
    double GetMeanBeamHeight(uint32_t step) const override;
    void SetBeamStatus(uint32_t i, const FootprintStatus& status) override;
    void ApplyBeamStatusMask(const FootprintStatusChange& change) override;
    void SetRawBeamPosition(uint32_t i, double x, double y, double z, bool z_only) override;
    void SetBeamPosition(uint32_t i, double x, double y, double z, bool z_only) override;
    void SetBeamOffset(uint32_t i, double x, double y, double z, bool z_only) override;
    void ApplyShift(double dx, double dy, double dz) override;
    // Kept for the tide only: the stored positions are absolute.
    void SetNodeLink(std::shared_ptr<const CSPDNodeData> sample) override { node_ = std::move(sample); }
    // Rewrites the validated-ping record, and the attribute records when the view carries
    // "Classification", over their stored places; false when the file is closed, not open for
    // writing, or a record no longer matches.
    bool WriteBack(IPingFileAccess& files) override;

    // Views are made and dropped once per ping of a walk: each thread keeps the memory of one
    // dropped view for the next.
    static void* operator new(size_t size);
    static void operator delete(void* memory, size_t size);

    int32_t Layout() const { return layout_; }
    // The attributes of the accepted attribute packets.
    const AttributeSet& Attributes() const;

private:
    // The reader makes a view per ping with the constructor and LocatePing inlined; the two
    // locators of the rarer cases stay out of line.
    // Every packet of the memory (the constructor's general case).
    [[gnu::noinline]] void LocatePackets();
    void LocatePing(StoredPacket& packet);
    // Layout 7: the pipe-marker block walked step by step.
    [[gnu::noinline]] void LocatePing7(StoredPacket& packet);
    void LocateRaw(StoredPacket& packet);
    void LocateTpu(StoredPacket& packet);
    void LocateAngles(StoredPacket& packet);
    [[noreturn]] static void ThrowOutOfRange();
    void Check(size_t index, size_t count) const
    {
        if (index >= count) [[unlikely]] {
            ThrowOutOfRange();
        }
    }
    // Defined in the source, inline: every beam position read goes through them.
    [[gnu::always_inline]] inline Position3 TransducerPositionAt(uint32_t i) const;
    [[gnu::always_inline]] inline Position3 BeamOffsetAt(uint32_t i) const;
    size_t FootprintAt(uint32_t i) const; // start of footprint i (layouts 7 and 8)
    uint32_t ResolutionBits() const;

    std::shared_ptr<RawPingMemory> memory_;
    int32_t layout_;
    uint8_t* ping_ = nullptr; // the validated-ping packet
    // Where the sections of the validated-ping packet start (from ping_): set, every one, by
    // LocatePing or LocatePing7, which every view constructed has gone through, so not
    // cleared first (views are made once per ping of a walk).
    uint32_t m_;           // per-footprint offsets
    uint32_t n_;           // footprints
    size_t aux_;           // auxiliary float (layouts 8, 9)
    size_t tpu_input_;
    size_t footprints_;    // first footprint, or the beam-id column (layout 9)
    size_t offsets_;       // layout 9 columns
    size_t statuses_;
    size_t quality_;       // the flag byte
    size_t intensity_;     // the flag byte
    size_t beam_offsets_;  // beam 0's offsets: 24-bit floats (layouts 8, 9), packed (layout 7)
    uint32_t beam_stride_; // bytes from one beam's offsets to the next
    uint8_t* raw_ = nullptr;    // raw-ping-data packet from its count
    uint32_t raw_n_ = 0;
    uint8_t* tpu_ = nullptr;    // TPU packet from its count
    uint32_t tpu_n_ = 0;
    uint8_t* angles_ = nullptr; // launch-angle packet from its count
    uint32_t angles_n_ = 0;
    std::unique_ptr<AttributeSet> attributes_; // made for the first attribute packet only
    std::shared_ptr<const CSPDNodeData> node_;
    mutable FootprintStatus status_;
};

} // namespace Vexlo::Spd2
