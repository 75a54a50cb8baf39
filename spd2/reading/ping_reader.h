// Walks the records of every file of a collection in order and gathers them into pings: a
// validated-ping packet and the raw ping data, TPU, launch-angle and attribute packets of the
// same system and transducer that follow it. Which packets are read at all is the reader's
// choice (SetRawPingData and the others); packets not wanted are stepped over unread. A
// gathered ping is handed out as its stored bytes (RawPingMemory) or as a ping object: a view
// over the bytes in the file's layout (ping_view.h), or, where no view applies, the decoded
// ping.
//
// With node data needed (SetNodeDataNeeded, or "PositionMode" or "Motion" asked for), each
// file's metadata and reference-node samples are loaded when the reader enters the file, and
// every viewed ping gets the sample of its transducer's node at its time (its tide then comes
// from the node). Decoded pings (formats without a view) are handed out without it: their
// stored positions are absolute, and a linked sample would move them. A ping decoded through
// Next(CPing&) gets the sample with its positions kept as they are (CPing::AttachNodeData).
#pragma once

#include "foundation/data/progress.h"
#include "serialization/genbin2/readers.h"
#include "spd2/records/attributes.h"
#include "spd2/records/ping.h"
#include "spd2/records/raw_ping_memory.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

namespace Vexlo::Spd2 {

class SPDFileCollection;
class CTransducer;
class MetaData;

class PingReader : public IPingFileAccess {
public:
    // Raw ping data read, TPU and launch angles not read, no attributes asked for.
    explicit PingReader(SPDFileCollection& collection, IProgress* progress = nullptr);
    ~PingReader() override;

    // All options at once: raw ping data, TPU, the decode option and launch angles as given,
    // then the attributes asked for (SetAttributes: they may turn further options on). The
    // options given here count as set by the caller, whatever an earlier request had asked for.
    void Init(bool raw_ping_data, bool tpu, bool decode, bool launch_angles, const AttributeSet& attributes);
    void SetRawPingData(bool on);
    void SetTpu(bool on);
    void SetLaunchAngles(bool on);
    void SetNodeDataNeeded(bool on);
    bool NodeDataNeeded() const { return nodes_needed_; }
    // Offers "TransducerPosition" per footprint (also when it is asked for).
    void SetTransducerPositionNeeded(bool on);
    bool TransducerPositionNeeded() const;
    // Whether pings decoded by this reader are post-processed (beam index rebuilt, flags
    // recomputed; CPing's post_process). On by default.
    void SetDecodeOption(bool on) { decode_ = on; }
    bool DecodeOption() const { return decode_; }
    // The attributes asked for per footprint: attribute packets of those attributes are read.
    // Requesting "PositionRaw" or "TravelTime" turns raw ping data on, "TPU" the TPU packets,
    // "LaunchAngle" the launch angles; an option only the previous request had turned on is
    // turned off again.
    void SetAttributes(const AttributeSet& attributes);
    // Only pings of these systems (empty: every system).
    void SetSystems(std::set<uint32_t> systems) { systems_ = std::move(systems); }
    void SetSystem(uint32_t system) { systems_ = {system}; }
    const std::set<uint32_t>& Systems() const { return systems_; }
    // Whether the attributes asked for hold the predefined "Classification" (id 24, "uint8_t").
    bool ClassificationAsked() const { return classification_; }
    const AttributeSet& RequestedAttributes() const { return requested_; }
    // The attributes every ping read through this reader offers: the base catalogue, those
    // of the packets read, then the requested ones.
    const AttributeSet& Attributes() const { return effective_; }

    // Handed with every progress report (the fraction read, 0 to 1) to the receiver.
    void SetProgressTexts(std::string text, std::string title);

    // Back to the first record of the first file.
    void Reset();
    // The next ping's packets; false at the end (and on until Reset) or when a record could
    // not be read (Failed() then tells). When ping holds the last ping handed out and nothing
    // else does (no view made from it is alive), its memory is filled again in place; after
    // a failed read it is then left null.
    bool Next(std::shared_ptr<RawPingMemory>& ping);
    // The next ping decoded into the caller's ping (with the decode option), with its node
    // sample when node data is needed; false at the end, or when the packets cannot be read
    // or decoded (Failed() then tells, and the ping is left cleared).
    bool Next(CPing& ping);
    // The transducer of the ping the last Next gathered, from its file's metadata by the
    // ping's system and transducer; null before the first ping, after Reset, when the
    // metadata cannot be read, or when the system or transducer is not in it.
    const CTransducer* CurrentTransducer();
    // The metadata of the collection's file (read once per file until Reset, the walk's
    // position kept); null when the file is not open or its metadata cannot be read.
    std::shared_ptr<const MetaData> LoadMetaData(uint32_t file_index);
    // A view over the packets in their file's layout, else the ping decoded with the decode
    // option; null when the packets can be neither viewed nor decoded.
    std::unique_ptr<IPing> MakePing(const std::shared_ptr<RawPingMemory>& ping) const;
    // Every ping from the first: false when the walk stopped at a record or ping that could
    // not be read (the pings before it were visited).
    bool ForEachPing(const std::function<void(const IPing&)>& visit);
    bool Failed() const { return failed_; }

    GenBin2::FilePool& GetFilePool() override;
    GenBin2::RecordModifier& GetRecordModifier() override;

private:
    struct FileNodes;
    bool Advance();
    // The caller's reused ping refilled from the next validated-ping packet of a system asked
    // for, when a ping is that packet alone (no companion or attribute packet is gathered):
    // true when read, false when its bytes could not be read (failed), nothing when the
    // general walk must go on from where this stopped (the walk's end, another file).
    std::optional<bool> RefillAlone(RawPingMemory& ping);
    // The general walk of Next from the record the reader stands on; reuse: out may be
    // refilled in place.
    bool Gather(std::shared_ptr<RawPingMemory>& out, bool reuse);
    // The body of the record the reader stands on, read straight into the packet, and where it
    // came from; false when the bytes could not be read (no file, or the file refused).
    // Inline: one per packet of a walk.
    [[gnu::always_inline]] inline bool ReadPacket(GenBin2::File* file, const GenBin2::RecordHeader& header,
                                                  uint32_t type, int32_t attribute_slot, StoredPacket& packet);
    bool MakeFileInfo(uint32_t file_index);
    bool LoadNodeData(uint32_t file_index);
    // Out of line: MakePing is flattened, and most walks need no node data.
    [[gnu::noinline]] void AttachNodeData(IPing& ping, const RawPingMemory& packets) const;
    std::shared_ptr<const CSPDNodeData> NodeSample(const RawPingMemory& packets, double seconds) const;
    bool NeedsNodesForAttributes() const;
    void Recompute();
    void Report()
    {
        if (progress_ != nullptr) {
            ReportProgress();
        }
    }
    void ReportProgress();

    SPDFileCollection* collection_;
    IProgress* progress_;
    std::unique_ptr<GenBin2::CFileReaderAll> records_;
    std::unique_ptr<GenBin2::RecordModifier> modifier_;
    bool raw_ = true;
    bool tpu_ = false;
    bool angles_ = false;
    bool node_data_ = false;
    bool nodes_needed_ = false; // node_data_ or an attribute that needs the nodes (asked per ping)
    bool transducer_position_ = false;
    bool decode_ = true;
    bool classification_ = false;
    std::map<uint32_t, std::shared_ptr<const FileNodes>> nodes_;        // by file index
    std::map<uint32_t, std::shared_ptr<const MetaData>> metadata_;      // by file index; null: unreadable
    std::shared_ptr<RawPingMemory> current_ping_;                       // the last gathered
    std::string progress_text_;
    std::string progress_title_;
    AttributeSet requested_;
    AttributeSet effective_;
    std::set<uint32_t> systems_;
    std::shared_ptr<SharedFileInfo> info_;
    std::unordered_map<uint32_t, int32_t> slots_; // attribute table slot by stream number
    uint32_t expected_mask_ = 1;
    bool current_ = false; // records_ stands on a header not yet used
    bool ended_ = false;
    bool failed_ = false;
    double reported_ = -1.0;
};

} // namespace Vexlo::Spd2
