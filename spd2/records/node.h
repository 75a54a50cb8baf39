// A reference node of the survey vehicle with its samples (node_data.h) in the order added, a
// time index for finding the sample of an exact time, and the list of the nodes of one run or
// file.
//
// Node layouts (little-endian):
//   field         layout 2                            layout 1
//   version       uint8 2                             uint8 1
//   object id     uint32                              uint32
//   node id       uint32                              uint32
//   count         int32                               int32
//   each sample   node-data layout 5 (no version      node-data layout 3 (its own version
//                 byte), the default node attribute   byte first)
//                 set's values
//
// Samples live in blocks of many samples each, held through shared owners, so that a ping
// linked to one (ping.h) keeps a valid sample while the node grows, is read again or goes
// away (the link keeps the sample's whole block). A sample never moves once added.
// The time index is a vector sorted by time; times that arrive out of order wait in a small
// ordered side table until enough of them are merged in at once.
#pragma once

#include "foundation/archive/archive.h"
#include "spd2/records/node_data.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace Vexlo::Spd2 {

class CTransducer;
class CSystem;

class CSPDNode : public ISerializable {
public:
    CSPDNode() = default;
    // Copies ids, flag, index and the samples themselves (the copy owns new samples).
    CSPDNode(const CSPDNode& other);
    CSPDNode& operator=(const CSPDNode& other);
    CSPDNode(CSPDNode&&) noexcept = default;
    CSPDNode& operator=(CSPDNode&&) noexcept = default;
    ~CSPDNode() override = default;

    // Version 0 or 2 writes layout 2, version 1 layout 1; another fails the archive with
    // code 7, "SPDNODE", writing nothing.
    void serialize_to(IArchive& archive, int32_t version) const override;
    // Layout 1 or 2 (another fails with code 7, "SPD NODE"). The time index is emptied first;
    // a stored sample whose time is already indexed is dropped. A negative count, or one the
    // packet cannot hold, fails with code 7, "SPD NODE", before anything changes.
    void serialize_from(IArchive& archive) override;

    // Adds a copy of the sample unless its time (total seconds, exact) is indexed already
    // (false, nothing changes). With index_only only the time is indexed, at position -1: no
    // sample of that time is held, and the time still counts as present.
    bool AddNodeData(const CSPDNodeData& sample, bool index_only);
    // The same, taking the sample over instead of copying it (a loader's samples).
    bool AddNodeData(CSPDNodeData&& sample, bool index_only);
    // The same for a sample decoded in its place (a loader's: no sample to move in and destroy
    // per packet): decode(sample) fills a new sample already in the node's storage and tells
    // whether it succeeded. The sample is kept when it did and its time is not indexed yet;
    // otherwise (or when decode throws) it is destroyed again and nothing changes.
    template <class Decode>
    bool AddDecodedNodeData(Decode&& decode)
    {
        CSPDNodeData* sample = place_fresh();
        bool kept = false;
        try {
            kept = decode(*sample) && keep_placed(*sample);
        } catch (...) {
            drop_placed(sample);
            throw;
        }
        if (!kept) {
            drop_placed(sample);
        }
        return kept;
    }
    // Offers every sample of other in order; true when at least one was added.
    bool AddNodeData(const CSPDNode& other, bool index_only);
    // Room for count samples and times in all (a loader that knows how many follow).
    void Reserve(size_t count);

    // The position of the held sample with exactly the time, -1 when none; an empty index is
    // rebuilt first.
    int32_t IndexOfTime(double total_seconds);
    // The same without rebuilding an empty index (for readers that index while adding).
    int32_t FindIndexedTime(double total_seconds) const;
    // Enters every held sample's time with its position (a later sample of one time wins);
    // entries already present for other times stay.
    void RebuildTimeIndex();

    // The sample at the time: a copy of the first before it, of the last after it, else the
    // interpolation of the two samples around it (a copy of a sample at its exact time).
    // A node without samples gives a default sample.
    CSPDNodeData NodeDataAt(double total_seconds) const;

    // Ids 0, no samples, empty index, flag false.
    void Clear();

    size_t RecordCount() const { return slots_.size(); }
    const CSPDNodeData& Record(size_t position) const { return *slots_.at(position).sample; }
    // Changes are seen by the pings linked to the sample.
    CSPDNodeData& MutableRecord(size_t position) { return *slots_.at(position).sample; }
    // The sample for a ping's node link (std::out_of_range past the end).
    std::shared_ptr<const CSPDNodeData> SharedRecord(size_t position) const;
    // Every indexed time with its position, earliest first.
    std::vector<std::pair<double, int32_t>> TimeIndex() const;

    // Ids, the samples pairwise and the index entries; not the flag.
    bool operator==(const CSPDNode& other) const;
    bool operator!=(const CSPDNode& other) const { return !(*this == other); }

    uint32_t object_id = 0;
    uint32_t node_id = 0;
    bool flag = false; // not stored; no operation here reads it

private:
    struct SampleBlock;
    struct Slot {
        CSPDNodeData* sample;
        uint32_t block; // in blocks_
    };
    using IndexEntry = std::pair<double, int32_t>;

    void Append(CSPDNodeData&& sample);
    // A default sample after the last block's samples, not yet counted (a new block when the
    // last is full); keep_placed adds it as Append would (false, nothing kept, when its time is
    // indexed already), drop_placed destroys it.
    void make_room();
    CSPDNodeData* place_fresh();
    bool keep_placed(CSPDNodeData& sample);
    void drop_placed(CSPDNodeData* sample) noexcept;
    // Enters the time: false (nothing changes) when it is there already.
    bool InsertTime(double t, int32_t position);
    // Enters or replaces the time's position.
    void AssignTime(double t, int32_t position);
    // The entry of the time, null when none (either table).
    const int32_t* FindTime(double t) const;
    bool IndexEmpty() const { return index_.empty() && late_.empty(); }
    void MergeLate();

    std::vector<Slot> slots_;                         // by position
    std::vector<std::shared_ptr<SampleBlock>> blocks_;
    size_t reserved_ = 0;                             // samples Reserve asked room for
    // Sample time (total seconds) -> position, -1: time only. index_ holds unique times in
    // ascending order; late_ holds times that came below index_'s last one.
    std::vector<IndexEntry> index_;
    std::map<double, int32_t> late_;
};

// The nodes of one run or file, each held through its own allocation; a node id occurs once
// when nodes are only added through AddNode.
class CSPDNodeList {
public:
    CSPDNodeList() = default;
    CSPDNodeList(const CSPDNodeList& other);
    CSPDNodeList& operator=(const CSPDNodeList& other);
    CSPDNodeList(CSPDNodeList&&) noexcept = default;
    CSPDNodeList& operator=(CSPDNodeList&&) noexcept = default;

    void Clear() { nodes_.clear(); }
    // The first node with the id; null for none or a negative id.
    CSPDNode* FindNode(int32_t node_id) const;
    // The node of the transducer's node id (taken as int32: none when negative).
    CSPDNode* FindNodeFor(const CTransducer& transducer) const;
    // The node of the first of the system's transducers that has one.
    CSPDNode* FindNodeForSystem(const CSystem& system) const;
    // A known node id: false for a node without samples, else its samples are offered to the
    // known node (AddNodeData) and the result says whether one was added. An unknown id: a
    // copy of the node is appended, true.
    bool AddNode(const CSPDNode& node, bool index_only);

    size_t Size() const { return nodes_.size(); }
    CSPDNode& At(size_t index) const { return *nodes_.at(index); }

private:
    std::vector<std::unique_ptr<CSPDNode>> nodes_;
};

} // namespace Vexlo::Spd2
