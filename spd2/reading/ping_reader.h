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
// stored positions are absolute, and a linked sample would move them.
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
#include <set>
#include <unordered_map>

namespace Vexlo::Spd2 {

class SPDFileCollection;

class PingReader : public IPingFileAccess {
public:
    // Raw ping data read, TPU and launch angles not read, no attributes asked for.
    explicit PingReader(SPDFileCollection& collection, IProgress* progress = nullptr);
    ~PingReader() override;

    void SetRawPingData(bool on);
    void SetTpu(bool on);
    void SetLaunchAngles(bool on);
    void SetNodeDataNeeded(bool on);
    bool NodeDataNeeded() const { return node_data_ || NeedsNodesForAttributes(); }
    // The attributes asked for per footprint: attribute packets of those attributes are read.
    // Requesting "PositionRaw" or "TravelTime" turns raw ping data on, "TPU" the TPU packets,
    // "LaunchAngle" the launch angles; an option only the previous request had turned on is
    // turned off again.
    void SetAttributes(const AttributeSet& attributes);
    // Only pings of these systems (empty: every system).
    void SetSystems(std::set<uint32_t> systems) { systems_ = std::move(systems); }
    const AttributeSet& RequestedAttributes() const { return requested_; }
    // The attributes every ping read through this reader offers: the base catalogue, those
    // of the packets read, then the requested ones.
    const AttributeSet& Attributes() const { return effective_; }

    // Back to the first record of the first file.
    void Reset();
    // The next ping's packets; false at the end (and on until Reset) or when a record could
    // not be read (Failed() then tells).
    bool Next(std::shared_ptr<RawPingMemory>& ping);
    // A view over the packets in their file's layout, else the decoded ping; null when the
    // packets can be neither viewed nor decoded.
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
    bool MakeFileInfo(uint32_t file_index);
    bool LoadNodeData(uint32_t file_index);
    void AttachNodeData(IPing& ping, const RawPingMemory& packets) const;
    bool NeedsNodesForAttributes() const;
    void Recompute();
    void Report();

    SPDFileCollection* collection_;
    IProgress* progress_;
    std::unique_ptr<GenBin2::CFileReaderAll> records_;
    std::unique_ptr<GenBin2::RecordModifier> modifier_;
    bool raw_ = true;
    bool tpu_ = false;
    bool angles_ = false;
    bool node_data_ = false;
    std::map<uint32_t, std::shared_ptr<const FileNodes>> nodes_; // by file index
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
