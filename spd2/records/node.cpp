/*
 * Keeps the samples of survey nodes in shared blocks and finds them by time. Adding a sample first
 * enters its time through InsertTime, which refuses one already present; only then does the sample
 * go into the last block and get a slot, so the position entered is the slot it receives. Exact
 * times are looked up in index_ and late_, while NodeDataAt halves its way through the slots
 * themselves and leaves the blending to CSPDNodeData::Interpolate. CSPDNodeList owns whole nodes
 * and joins the samples of nodes that share an id.
 */
#include "spd2/records/node.h"

#include "foundation/base/memory_advice.h"
#include "spd2/records/record_io.h"
#include "spd2/records/system.h"
#include "spd2/records/transducer.h"

#include <algorithm>
#include <iterator>
#include <new>

namespace Vexlo::Spd2 {

namespace {

constexpr const char* kNodeWriteTag = "SPDNODE";
constexpr const char* kNodeReadTag = "SPD NODE";

// Stored sample sizes: layout 5 with the default node set's 20 value bytes, and layout 3.
constexpr uint64_t kLayout5Bytes = 99 + 20;
// Version 1, time 8, nine packed integers 36, tide 2, four floats 16, and status, node status and
// position mode 12: 75 bytes.
constexpr uint64_t kLayout3Bytes = 75;

} // namespace

// Samples placed one after another in one allocation; destroyed with the block.
struct CSPDNode::SampleBlock {
    // The storage is raw: no sample is constructed here, and count says how many have been since.
    explicit SampleBlock(size_t room) : capacity(room), storage(std::allocator<CSPDNodeData>().allocate(room))
    {
        AdviseFilledAtOnce(storage, room * sizeof(CSPDNodeData));
    }
    SampleBlock(const SampleBlock&) = delete;
    SampleBlock& operator=(const SampleBlock&) = delete;
    // Destroys only the counted samples. One made by place_fresh and not yet kept is outside the
    // count, so drop_placed has to destroy it.
    ~SampleBlock()
    {
        for (size_t i = 0; i < count; ++i) {
            storage[i].~CSPDNodeData();
        }
        // The allocator must get back the size it was asked for, which is capacity even when the
        // block is partly filled.
        std::allocator<CSPDNodeData>().deallocate(storage, capacity);
    }

    size_t capacity;
    size_t count = 0;
    CSPDNodeData* storage;
};

namespace {

// Block sizes: a node's first samples take a small block, later blocks grow with the node.
constexpr size_t kFirstBlock = 16;
// Limits only the growth by doubling; a larger Reserve still gets its samples in one block.
constexpr size_t kLargestBlock = 16384;

// Times are matched as an ordered map matches its keys (0.0 and -0.0 are one time).
bool SameTime(double a, double b)
{
    return !(a < b) && !(b < a);
}

} // namespace

// The index tables can be copied as they are, entries at -1 included, because the samples are
// appended in the same order and so keep their positions. Reserve comes first so that they all
// land in one block: 40000 samples give one block of 40000.
CSPDNode::CSPDNode(const CSPDNode& other)
    : object_id(other.object_id), node_id(other.node_id), flag(other.flag), index_(other.index_), late_(other.late_)
{
    Reserve(other.slots_.size());
    for (const Slot& slot : other.slots_) {
        Append(CSPDNodeData(*slot.sample));
    }
}

CSPDNode& CSPDNode::operator=(const CSPDNode& other)
{
    if (this != &other) {
        // The copy is complete before this node changes, so an exception while copying leaves it
        // as it was.
        CSPDNode copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// count is a total, not an addition, and one no larger than the samples held does nothing. No
// block is allocated here: reserved_ is kept for make_room, which uses it when the last block is
// full.
void CSPDNode::Reserve(size_t count)
{
    if (count > slots_.size()) {
        slots_.reserve(count);
        index_.reserve(count);
        reserved_ = count;
        // Both lists are filled in order, one entry per sample (16 bytes each): a loaded node of
        // a million samples holds 32 MB of them.
        AdviseFilledAtOnce(slots_.data() + slots_.size(), (slots_.capacity() - slots_.size()) * sizeof(Slot));
        AdviseFilledAtOnce(index_.data() + index_.size(), (index_.capacity() - index_.size()) * sizeof(IndexEntry));
    }
}

// Leaves the time index alone: callers enter the time first, with slots_.size() as its position.
void CSPDNode::Append(CSPDNodeData&& sample)
{
    make_room();
    SampleBlock& block = *blocks_.back();
    // Constructed before the count is raised, so if the constructor throws, the block does not
    // later destroy a sample that was never made.
    CSPDNodeData* placed = new (block.storage + block.count) CSPDNodeData(std::move(sample));
    ++block.count;
    slots_.push_back(Slot{placed, static_cast<uint32_t>(blocks_.size() - 1)});
}

void CSPDNode::make_room()
{
    if (blocks_.empty() || blocks_.back()->count == blocks_.back()->capacity) {
        const size_t held = slots_.size();
        // Without a reservation a new block is as large as all samples held so far, within the
        // limits: 16, 16, 32, 64 and so on, which doubles the total each time. With Reserve(1000)
        // on an empty node the first block has room for 1000.
        size_t room = std::clamp(held, kFirstBlock, kLargestBlock);
        if (reserved_ > held) {
            room = std::max(room, reserved_ - held);
        }
        blocks_.push_back(std::make_shared<SampleBlock>(room));
    }
}

// The sample is not counted yet, so its place still looks free. It must go to keep_placed or
// drop_placed before anything else is added to this node, or the next sample would be constructed
// over it.
CSPDNodeData* CSPDNode::place_fresh()
{
    make_room();
    SampleBlock& block = *blocks_.back();
    return new (block.storage + block.count) CSPDNodeData();
}

bool CSPDNode::keep_placed(CSPDNodeData& sample)
{
    if (IndexEmpty()) {
        RebuildTimeIndex();
    }
    // The position is the one the push_back below will give. On a duplicate time neither the count
    // nor the slots have changed, and the caller destroys the sample.
    if (!InsertTime(sample.time.GetTotalSeconds(), static_cast<int32_t>(slots_.size()))) {
        return false;
    }
    ++blocks_.back()->count;
    slots_.push_back(Slot{&sample, static_cast<uint32_t>(blocks_.size() - 1)});
    return true;
}

// The count was never raised for this sample, so its place is used again by the next one.
void CSPDNode::drop_placed(CSPDNodeData* sample) noexcept
{
    sample->~CSPDNodeData();
}

std::shared_ptr<const CSPDNodeData> CSPDNode::SharedRecord(size_t position) const
{
    const Slot& slot = slots_.at(position);
    // The pointer shares ownership of the block but points at the sample, so no separate
    // allocation or count per sample is needed.
    return std::shared_ptr<const CSPDNodeData>(blocks_[slot.block], slot.sample);
}

// A time indexed without a sample gives a pointer to -1, not null. The pointer leads into one of
// the tables, and a later insertion or merge may make it invalid.
const int32_t* CSPDNode::FindTime(double t) const
{
    const auto at = std::lower_bound(index_.begin(), index_.end(), t,
                                     [](const IndexEntry& e, double v) { return e.first < v; });
    if (at != index_.end() && SameTime(at->first, t)) {
        return &at->second;
    }
    const auto late = late_.find(t);
    return late == late_.end() ? nullptr : &late->second;
}

// With 1, 2 and 5 indexed, 7 is appended to index_ at once, 3 goes to late_, and 2 is refused.
bool CSPDNode::InsertTime(double t, int32_t position)
{
    if (index_.empty() || index_.back().first < t) {
        // Samples come in time order: after the last one, no search. Every late time lies
        // below the last indexed one.
        if (late_.empty() || late_.rbegin()->first < t) {
            index_.emplace_back(t, position);
            return true;
        }
    }
    if (FindTime(t) != nullptr) {
        return false;
    }
    late_.emplace(t, position);
    // Merged once the side table holds a fair share of the index: each merge is linear, and
    // their number grows only with the logarithm of the index.
    if (late_.size() > std::max<size_t>(1024, index_.size() / 4)) {
        // An index of 1000 times merges at the 1025th late one, an index of 8000 at the 2001st.
        MergeLate();
    }
    return true;
}

// Unlike InsertTime, it overwrites the position of a known time, so an entry at -1 gets the held
// sample's position.
void CSPDNode::AssignTime(double t, int32_t position)
{
    if (const int32_t* found = FindTime(t)) {
        *const_cast<int32_t*>(found) = position;
        return;
    }
    InsertTime(t, position);
}

void CSPDNode::MergeLate()
{
    if (late_.empty()) {
        return;
    }
    std::vector<IndexEntry> merged;
    // Keeps the capacity Reserve obtained, so that later times can still be appended without a
    // reallocation.
    merged.reserve(std::max(index_.capacity(), index_.size() + late_.size()));
    // Both tables are sorted and share no time, so the result is strictly ascending, as the binary
    // search in FindTime needs.
    std::merge(index_.begin(), index_.end(), late_.begin(), late_.end(), std::back_inserter(merged),
               [](const IndexEntry& a, const IndexEntry& b) { return a.first < b.first; });
    index_ = std::move(merged);
    late_.clear();
}

// Merges into a new vector and leaves both tables as they are, so the result does not depend on
// which table a time waits in.
std::vector<std::pair<double, int32_t>> CSPDNode::TimeIndex() const
{
    if (late_.empty()) {
        return index_;
    }
    std::vector<IndexEntry> merged;
    merged.reserve(index_.size() + late_.size());
    std::merge(index_.begin(), index_.end(), late_.begin(), late_.end(), std::back_inserter(merged),
               [](const IndexEntry& a, const IndexEntry& b) { return a.first < b.first; });
    return merged;
}

void CSPDNode::serialize_to(IArchive& archive, int32_t version) const
{
    if (version != 0 && version != 1 && version != 2) {
        archive.fail(7, kNodeWriteTag);
    }
    const int32_t layout = version == 1 ? 1 : 2;
    archive.write_uint8(static_cast<uint8_t>(layout));
    archive.write_uint32(object_id).write_uint32(node_id);
    // Only held samples are counted and written; times indexed without a sample are not stored.
    archive.write_int32(static_cast<int32_t>(slots_.size()));
    for (const Slot& slot : slots_) {
        slot.sample->serialize_to(archive, layout == 2 ? 5 : 3);
    }
}

void CSPDNode::serialize_from(IArchive& archive)
{
    uint8_t layout = 0;
    archive.read_uint8(layout);
    if (layout != 1 && layout != 2) {
        archive.fail(7, kNodeReadTag);
    }
    uint32_t stored_object = 0;
    uint32_t stored_node = 0;
    int32_t count = 0;
    archive.read_uint32(stored_object).read_uint32(stored_node).read_int32(count);
    // Checked before the ids and samples are replaced. A hundred samples need 11900 bytes in
    // layout 2 and 7500 in layout 1.
    const size_t n = CheckedCount(archive, count, layout == 2 ? kLayout5Bytes : kLayout3Bytes, kNodeReadTag);
    object_id = stored_object;
    node_id = stored_node;
    // Times indexed before this read belong to samples this read replaces. Pings linked to
    // the old samples keep their blocks.
    index_.clear();
    late_.clear();
    slots_.clear();
    blocks_.clear();
    // A reservation left from the old samples would otherwise set the size of the new blocks, as
    // Reserve(0) changes nothing.
    reserved_ = 0;
    Reserve(n);
    const AttributeSet set = MakeNodeAttributeSet();
    CSPDNodeData record;
    for (size_t i = 0; i < n; ++i) {
        record.Read(archive, layout == 2 ? 5 : 3, set);
        if (InsertTime(record.time.GetTotalSeconds(), static_cast<int32_t>(slots_.size()))) {
            // A copy, because record is reused for the next sample. When a time occurs twice the
            // first sample stays, so fewer than n may be held.
            Append(CSPDNodeData(record));
        }
    }
}

bool CSPDNode::AddNodeData(const CSPDNodeData& sample, bool index_only)
{
    if (IndexEmpty()) {
        RebuildTimeIndex();
    }
    const int32_t position = index_only ? -1 : static_cast<int32_t>(slots_.size());
    if (!InsertTime(sample.time.GetTotalSeconds(), position)) {
        return false;
    }
    if (!index_only) {
        Append(CSPDNodeData(sample));
    }
    return true;
}

bool CSPDNode::AddNodeData(CSPDNodeData&& sample, bool index_only)
{
    if (IndexEmpty()) {
        RebuildTimeIndex();
    }
    const int32_t position = index_only ? -1 : static_cast<int32_t>(slots_.size());
    if (!InsertTime(sample.time.GetTotalSeconds(), position)) {
        return false;
    }
    if (!index_only) {
        // Moved only after its time was accepted, so a refused sample is still whole for the
        // caller.
        Append(std::move(sample));
    }
    return true;
}

bool CSPDNode::AddNodeData(const CSPDNode& other, bool index_only)
{
    bool added = false;
    for (const Slot& slot : other.slots_) {
        // The call stands left of the ||, so it is made for every sample even after one was added.
        added = AddNodeData(*slot.sample, index_only) || added;
    }
    return added;
}

int32_t CSPDNode::IndexOfTime(double total_seconds)
{
    if (IndexEmpty()) {
        RebuildTimeIndex();
    }
    return FindIndexedTime(total_seconds);
}

// A time that is indexed without a sample gives -1 as well, so the result does not tell it from an
// unknown time.
int32_t CSPDNode::FindIndexedTime(double total_seconds) const
{
    const int32_t* found = FindTime(total_seconds);
    return found == nullptr ? -1 : *found;
}

void CSPDNode::RebuildTimeIndex()
{
    for (size_t i = 0; i < slots_.size(); ++i) {
        AssignTime(slots_[i].sample->time.GetTotalSeconds(), static_cast<int32_t>(i));
    }
}

// Searches by position, not through the index, and so relies on the samples lying in ascending
// time.
CSPDNodeData CSPDNode::NodeDataAt(double t) const
{
    if (slots_.empty()) {
        return CSPDNodeData();
    }
    const size_t count = slots_.size();
    const auto at = [&](size_t i) -> const CSPDNodeData& { return *slots_[i].sample; };
    if (t < at(0).time.GetTotalSeconds()) {
        return at(0);
    }
    if (t > at(count - 1).time.GetTotalSeconds()) {
        return at(count - 1);
    }
    size_t lo = 0;
    size_t hi = count - 1;
    // Narrows lo and hi to neighbours around t. With times 0, 10, 20, 30 and t = 12, lo becomes 1,
    // then hi becomes 2, and samples 10 and 20 are blended. An exact hit sets both to mid; a
    // single sample also ends with lo equal to hi.
    do {
        const size_t mid = lo + (hi - lo) / 2;
        const double tm = at(mid).time.GetTotalSeconds();
        if (t > tm) {
            lo = mid;
        } else {
            hi = mid;
            if (t == tm) {
                lo = mid;
            }
        }
    } while (hi - lo > 1);
    return CSPDNodeData::Interpolate(t, at(lo), at(hi));
}

void CSPDNode::Clear()
{
    object_id = 0;
    node_id = 0;
    flag = false;
    // Slots point into the blocks without owning them, so both lists must be emptied together.
    slots_.clear();
    blocks_.clear();
    reserved_ = 0;
    index_.clear();
    late_.clear();
}

// Neither the division into blocks nor that between the two time tables counts.
bool CSPDNode::operator==(const CSPDNode& other) const
{
    if (object_id != other.object_id || node_id != other.node_id || slots_.size() != other.slots_.size() ||
        TimeIndex() != other.TimeIndex()) {
        return false;
    }
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (*slots_[i].sample != *other.slots_[i].sample) {
            return false;
        }
    }
    return true;
}

CSPDNodeList::CSPDNodeList(const CSPDNodeList& other)
{
    nodes_.reserve(other.nodes_.size());
    for (const auto& node : other.nodes_) {
        nodes_.push_back(std::make_unique<CSPDNode>(*node));
    }
}

CSPDNodeList& CSPDNodeList::operator=(const CSPDNodeList& other)
{
    if (this != &other) {
        CSPDNodeList copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CSPDNode* CSPDNodeList::FindNode(int32_t node_id) const
{
    // Without this, -1 would be converted to 4294967295 and could match a node with that id.
    if (node_id < 0) {
        return nullptr;
    }
    for (const auto& node : nodes_) {
        if (node->node_id == static_cast<uint32_t>(node_id)) {
            return node.get();
        }
    }
    return nullptr;
}

CSPDNode* CSPDNodeList::FindNodeFor(const CTransducer& transducer) const
{
    return FindNode(static_cast<int32_t>(transducer.node_id));
}

CSPDNode* CSPDNodeList::FindNodeForSystem(const CSystem& system) const
{
    for (const auto& transducer : system.Transducers()) {
        if (CSPDNode* node = FindNodeFor(*transducer)) {
            return node;
        }
    }
    return nullptr;
}

// index_only matters only for a known id: an unknown node is copied with its samples either way,
// and an empty one is appended too.
bool CSPDNodeList::AddNode(const CSPDNode& node, bool index_only)
{
    for (const auto& known : nodes_) {
        if (known->node_id == node.node_id) {
            return node.RecordCount() != 0 && known->AddNodeData(node, index_only);
        }
    }
    nodes_.push_back(std::make_unique<CSPDNode>(node));
    return true;
}

} // namespace Vexlo::Spd2
