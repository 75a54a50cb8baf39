#include "spd2/records/node.h"

#include "spd2/records/record_io.h"
#include "spd2/records/system.h"
#include "spd2/records/transducer.h"

namespace Vexlo::Spd2 {

namespace {

constexpr const char* kNodeWriteTag = "SPDNODE";
constexpr const char* kNodeReadTag = "SPD NODE";

// Stored sample sizes: layout 5 with the default node set's 20 value bytes, and layout 3.
constexpr uint64_t kLayout5Bytes = 99 + 20;
constexpr uint64_t kLayout3Bytes = 75;

} // namespace

CSPDNode::CSPDNode(const CSPDNode& other)
    : object_id(other.object_id), node_id(other.node_id), flag(other.flag), index_(other.index_)
{
    records_.reserve(other.records_.size());
    for (const auto& record : other.records_) {
        records_.push_back(std::make_shared<CSPDNodeData>(*record));
    }
}

CSPDNode& CSPDNode::operator=(const CSPDNode& other)
{
    if (this != &other) {
        CSPDNode copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void CSPDNode::serialize_to(IArchive& archive, int32_t version) const
{
    if (version != 0 && version != 1 && version != 2) {
        archive.fail(7, kNodeWriteTag);
    }
    const int32_t layout = version == 1 ? 1 : 2;
    archive.write_uint8(static_cast<uint8_t>(layout));
    archive.write_uint32(object_id).write_uint32(node_id);
    archive.write_int32(static_cast<int32_t>(records_.size()));
    for (const auto& record : records_) {
        record->serialize_to(archive, layout == 2 ? 5 : 3);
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
    const size_t n = CheckedCount(archive, count, layout == 2 ? kLayout5Bytes : kLayout3Bytes, kNodeReadTag);
    object_id = stored_object;
    node_id = stored_node;
    // Times indexed before this read belong to samples this read replaces.
    index_.clear();
    records_.clear();
    records_.reserve(n);
    const AttributeSet set = MakeNodeAttributeSet();
    for (size_t i = 0; i < n; ++i) {
        auto record = std::make_shared<CSPDNodeData>();
        record->Read(archive, layout == 2 ? 5 : 3, set);
        const double t = record->time.GetTotalSeconds();
        if (index_.count(t) == 0) {
            index_.emplace(t, static_cast<int32_t>(records_.size()));
            records_.push_back(std::move(record));
        }
    }
}

bool CSPDNode::AddNodeData(const CSPDNodeData& sample, bool index_only)
{
    return AddNodeData(CSPDNodeData(sample), index_only);
}

bool CSPDNode::AddNodeData(CSPDNodeData&& sample, bool index_only)
{
    if (index_.empty()) {
        RebuildTimeIndex();
    }
    const double t = sample.time.GetTotalSeconds();
    const int32_t position = index_only ? -1 : static_cast<int32_t>(records_.size());
    if (!index_.empty() && index_.rbegin()->first < t) {
        // Samples come in time order: after the last one, no search.
        index_.emplace_hint(index_.end(), t, position);
    } else if (!index_.try_emplace(t, position).second) {
        return false;
    }
    if (!index_only) {
        records_.push_back(std::make_shared<CSPDNodeData>(std::move(sample)));
    }
    return true;
}

bool CSPDNode::AddNodeData(const CSPDNode& other, bool index_only)
{
    bool added = false;
    for (const auto& record : other.records_) {
        added = AddNodeData(*record, index_only) || added;
    }
    return added;
}

int32_t CSPDNode::IndexOfTime(double total_seconds)
{
    if (index_.empty()) {
        RebuildTimeIndex();
    }
    return FindIndexedTime(total_seconds);
}

int32_t CSPDNode::FindIndexedTime(double total_seconds) const
{
    const auto found = index_.find(total_seconds);
    return found == index_.end() ? -1 : found->second;
}

void CSPDNode::RebuildTimeIndex()
{
    for (size_t i = 0; i < records_.size(); ++i) {
        index_[records_[i]->time.GetTotalSeconds()] = static_cast<int32_t>(i);
    }
}

CSPDNodeData CSPDNode::NodeDataAt(double t) const
{
    if (records_.empty()) {
        return CSPDNodeData();
    }
    const size_t count = records_.size();
    if (t < records_.front()->time.GetTotalSeconds()) {
        return *records_.front();
    }
    if (t > records_.back()->time.GetTotalSeconds()) {
        return *records_.back();
    }
    size_t lo = 0;
    size_t hi = count - 1;
    do {
        const size_t mid = lo + (hi - lo) / 2;
        const double tm = records_[mid]->time.GetTotalSeconds();
        if (t > tm) {
            lo = mid;
        } else {
            hi = mid;
            if (t == tm) {
                lo = mid;
            }
        }
    } while (hi - lo > 1);
    return CSPDNodeData::Interpolate(t, *records_[lo], *records_[hi]);
}

void CSPDNode::Clear()
{
    object_id = 0;
    node_id = 0;
    flag = false;
    records_.clear();
    index_.clear();
}

bool CSPDNode::operator==(const CSPDNode& other) const
{
    if (object_id != other.object_id || node_id != other.node_id || records_.size() != other.records_.size() ||
        index_ != other.index_) {
        return false;
    }
    for (size_t i = 0; i < records_.size(); ++i) {
        if (*records_[i] != *other.records_[i]) {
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
