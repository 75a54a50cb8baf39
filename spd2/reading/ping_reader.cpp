#include "spd2/reading/ping_reader.h"

#include "serialization/genbin2/record_modifier.h"
#include "spd2/file/file_format.h"
#include "spd2/file/spd_file.h"
#include "spd2/reading/file_collection.h"
#include "spd2/reading/guarded_read.h"
#include "spd2/reading/ping_view.h"
#include "spd2/reading/ref_position_reader.h"
#include "spd2/records/metadata.h"
#include "spd2/records/node.h"
#include "spd2/records/system.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace Vexlo::Spd2 {

namespace {

// Predefined ping attribute ids.
constexpr int32_t kPositionRaw = 1;
constexpr int32_t kTransducerPosition = 2;
constexpr int32_t kTpu = 14;
constexpr int32_t kPositionMode = 15;
constexpr int32_t kMotion = 23;
constexpr int32_t kLaunchAngle = 19;
constexpr int32_t kTravelTime = 21;
constexpr int32_t kClassification = 24;

bool asks(const AttributeSet& set, int32_t id)
{
    return set.ColumnOfId(id) >= 0;
}

constexpr int32_t kBaseCatalogue[] = {3, 4, 5, 6, 7, 8, 10, 9, 11, 12, 13, 0, 16, 18, 20, 22};

// The ping decoded; null when it cannot be.
[[gnu::noinline]] std::unique_ptr<IPing> decoded_ping(const std::shared_ptr<RawPingMemory>& ping, bool decode)
{
    try {
        return std::make_unique<CPing>(ping, decode);
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace

// A file's metadata and its reference nodes by node id (the key of their sample stream).
struct PingReader::FileNodes {
    std::shared_ptr<const MetaData> meta;
    std::map<int32_t, CSPDNode> nodes;
};

PingReader::PingReader(SPDFileCollection& collection, IProgress* progress)
    : collection_(&collection), progress_(progress),
      records_(std::make_unique<GenBin2::CFileReaderAll>(collection.Pool())),
      modifier_(std::make_unique<GenBin2::RecordModifier>(collection.Pool()))
{
    Recompute();
    Reset();
}

PingReader::~PingReader() = default;

void PingReader::Init(bool raw_ping_data, bool tpu, bool decode, bool launch_angles, const AttributeSet& attributes)
{
    raw_ = raw_ping_data;
    tpu_ = tpu;
    angles_ = launch_angles;
    // The options just given are the caller's own: no earlier request may take them back.
    requested_.Clear();
    SetAttributes(attributes);
    decode_ = decode;
}

void PingReader::SetTransducerPositionNeeded(bool on)
{
    transducer_position_ = on;
    Recompute();
}

bool PingReader::TransducerPositionNeeded() const
{
    return transducer_position_ || asks(requested_, kTransducerPosition);
}

void PingReader::SetProgressTexts(std::string text, std::string title)
{
    progress_text_ = std::move(text);
    progress_title_ = std::move(title);
}

void PingReader::SetRawPingData(bool on)
{
    raw_ = on;
    Recompute();
}

void PingReader::SetTpu(bool on)
{
    tpu_ = on;
    Recompute();
}

void PingReader::SetLaunchAngles(bool on)
{
    angles_ = on;
    Recompute();
}

void PingReader::SetNodeDataNeeded(bool on)
{
    node_data_ = on;
    Recompute();
}

bool PingReader::NeedsNodesForAttributes() const
{
    return asks(requested_, kPositionMode) || asks(requested_, kMotion);
}

std::shared_ptr<const MetaData> PingReader::LoadMetaData(uint32_t file_index)
{
    if (const auto known = metadata_.find(file_index); known != metadata_.end()) {
        return known->second;
    }
    GenBin2::File* file = file_index < collection_->Size() ? collection_->Pool().UseFile(file_index) : nullptr;
    if (file == nullptr || !file->is_open()) {
        return nullptr; // not remembered: the file may be opened later
    }
    // The metadata record is read through the file the walk stands in: its position is kept.
    auto meta = std::make_shared<MetaData>();
    const int64_t here = file->io().tell();
    const bool read = ReadGuarded([&] { return collection_->Entry(file_index).file->ReadMetaData(*meta); });
    file->seek_to(here);
    if (!read) {
        meta.reset();
    }
    metadata_[file_index] = meta;
    return meta;
}

bool PingReader::LoadNodeData(uint32_t file_index)
{
    auto loaded = std::make_shared<FileNodes>();
    loaded->meta = LoadMetaData(file_index);
    if (!loaded->meta) {
        return false;
    }
    // The samples through a collection of its own over the same path.
    SPDFileCollection own;
    if (!own.OpenFile(collection_->Entry(file_index).path, false)) {
        return false;
    }
    RefPositionReader samples(own, nullptr, false);
    samples.Reset();
    CSPDNodeData sample;
    while (samples.Next(sample)) {
        const int32_t node_id = static_cast<int32_t>(samples.LastRecord().header.key2);
        CSPDNode& node = loaded->nodes[node_id];
        node.node_id = node_id;
        node.AddNodeData(sample, false);
    }
    nodes_[file_index] = std::move(loaded);
    return true;
}

void PingReader::SetAttributes(const AttributeSet& attributes)
{
    auto keep = [&](bool option, bool before, bool now) { return (option && !before) || now; };
    raw_ = keep(raw_, asks(requested_, kPositionRaw) || asks(requested_, kTravelTime),
                asks(attributes, kPositionRaw) || asks(attributes, kTravelTime));
    tpu_ = keep(tpu_, asks(requested_, kTpu), asks(attributes, kTpu));
    angles_ = keep(angles_, asks(requested_, kLaunchAngle), asks(attributes, kLaunchAngle));
    const int32_t column = attributes.ColumnOfId(kClassification);
    const AttributeDefinition* classification =
        column >= 0 ? &attributes.Definitions()[static_cast<size_t>(column)] : nullptr;
    classification_ = classification != nullptr && classification->type == kAttributeUInt8 &&
                      std::string_view(classification->name) == "Classification";
    requested_ = attributes;
    Recompute();
}

void PingReader::Recompute()
{
    nodes_needed_ = node_data_ || NeedsNodesForAttributes();
    const auto& catalogue = GetPredefinedPingAttributes();
    effective_.Clear();
    for (int32_t id : kBaseCatalogue) {
        effective_.Add(catalogue[static_cast<size_t>(id)]);
    }
    if (raw_) {
        effective_.Add(catalogue[kPositionRaw]);
        effective_.Add(catalogue[kTravelTime]);
    }
    if (tpu_) {
        effective_.Add(catalogue[kTpu]);
    }
    if (angles_) {
        effective_.Add(catalogue[kLaunchAngle]);
    }
    if (TransducerPositionNeeded()) {
        effective_.Add(catalogue[kTransducerPosition]);
    }
    if (NodeDataNeeded()) {
        effective_.Add(catalogue[kPositionMode]);
        effective_.Add(catalogue[kMotion]);
    }
    for (const AttributeDefinition& definition : requested_.Definitions()) {
        effective_.Add(definition);
    }
}

void PingReader::Reset()
{
    records_->reset();
    info_.reset();
    current_ping_.reset();
    nodes_.clear();
    metadata_.clear();
    current_ = false;
    ended_ = false;
    failed_ = false;
    reported_ = -1.0;
    Report();
}

void PingReader::ReportProgress()
{
    const uint64_t total = records_->total_records();
    const double percent = total == 0 ? 0.0 : std::floor(static_cast<double>(records_->records_returned()) * 100.0 /
                                                         static_cast<double>(total));
    if (percent != reported_) {
        reported_ = percent;
        progress_->Progress(percent * 0.01, progress_text_, progress_title_);
    }
}

bool PingReader::Advance()
{
    // records_ is a CFileReaderAll made here: its own step, without the virtual call.
    current_ = records_->CFileReaderAll::next_header();
    if (!current_) {
        ended_ = true;
    }
    return current_;
}

bool PingReader::MakeFileInfo(uint32_t file_index)
{
    GenBin2::File* file = collection_->Pool().UseFile(file_index);
    if (file == nullptr || file_index >= collection_->Size()) {
        return false;
    }
    if (NodeDataNeeded() && nodes_.count(file_index) == 0 && !LoadNodeData(file_index)) {
        return false; // the pings of this file cannot be corrected with their nodes
    }
    auto info = std::make_shared<SharedFileInfo>();
    info->file_index = static_cast<int32_t>(file_index);
    info->format_version = file->header_info().format_version;
    // The attribute table: one slot per attribute stream of the file (the attribute it holds,
    // wanted when it was asked for), found by the stream's number. Slots, not numbers, index
    // it: a stored number can be as large as 2^32 - 1.
    slots_.clear();
    const SpdFile& spd = *collection_->Entry(file_index).file;
    for (const AttributeStreamRegistry::Entry& entry : spd.Registry().ListAll()) {
        // The registry's ordinal is the container's stream number.
        const uint32_t number = static_cast<uint32_t>(entry.ordinal);
        if (slots_.count(number) != 0) {
            continue;
        }
        slots_[number] = static_cast<int32_t>(info->attributes.size());
        info->attributes.push_back(FileAttribute{entry.definition, requested_.IndexOf(entry.definition) >= 0});
    }
    expected_mask_ = 1;
    if (tpu_ && file->index().find_by_kind(kStreamTpu) != nullptr) {
        expected_mask_ |= 2;
    }
    if (raw_ && file->index().find_by_kind(kStreamRawPings) != nullptr) {
        expected_mask_ |= 4;
    }
    if (angles_ && file->index().find_by_kind(kStreamLaunchAngles) != nullptr) {
        expected_mask_ |= 8;
    }
    info_ = std::move(info);
    return true;
}

bool PingReader::Next(std::shared_ptr<RawPingMemory>& out)
{
    if (ended_ || failed_) {
        return false;
    }
    if (!current_ && !Advance()) {
        return false;
    }
    // The caller's last ping is filled again in place when nobody else holds it (the caller
    // and this reader hold one reference each; a view made from it is gone): its packet
    // buffers are reused, and a walk allocates nothing per ping. Anyone still holding that
    // ping keeps it unchanged, and the new ping gets memory of its own.
    // Taken at the ping's first packet: a walk that ends leaves the caller's ping as it was.
    const bool reuse = out && out == current_ping_ && out.use_count() == 2;
    if (reuse && expected_mask_ == 1 && requested_.Empty()) {
        // Only validated-ping packets are gathered from this file (no companion is read), so
        // a ping is one record: refilled here without the general walk when the reader
        // stands on such a record of the file it has the table of.
        if (const std::optional<bool> read = RefillAlone(*out)) {
            if (!*read) {
                out.reset();
                current_ping_.reset(); // half filled: not the last ping gathered any more
            }
            return *read;
        }
    }
    return Gather(out, reuse);
}

bool PingReader::Gather(std::shared_ptr<RawPingMemory>& out, bool reuse)
{
    std::shared_ptr<RawPingMemory> ping;
    // Packets of the ping so far; the reused memory's packets beyond it are spare buffers.
    size_t count = 0;
    uint32_t mask = 0;
    while (current_) {
        const uint32_t file_index = records_->file_index();
        GenBin2::File* file = collection_->Pool().UseFile(file_index);
        if (!info_ || info_->file_index != static_cast<int32_t>(file_index)) {
            if (count != 0) {
                break; // a ping never spans two files
            }
            if (!MakeFileInfo(file_index)) {
                failed_ = true;
                return false;
            }
        }
        // A header is read only through its stream's index entry, whose keys it carries.
        const GenBin2::RecordHeader& header = records_->header();
        const uint32_t type = file != nullptr ? header.key1 : 0;
        const uint32_t system = file != nullptr ? header.key2 : 0xFFFFFFFFu;
        const uint32_t transducer = file != nullptr ? header.key3 : 0;
        if (count != 0 && (system != ping->system_id || transducer != ping->transducer_id)) {
            break;
        }
        bool wanted = false;
        uint32_t bit = 0;
        int32_t attribute_slot = -1;
        switch (type) {
        case kStreamPings: wanted = true; bit = 1; break;
        case kStreamRawPings: wanted = raw_; bit = 4; break;
        case kStreamTpu: wanted = tpu_; bit = 2; break;
        case kStreamLaunchAngles: wanted = angles_; bit = 8; break;
        default:
            if (type >= kStreamFirstAttribute) {
                const auto slot = slots_.find(header.stream_id);
                attribute_slot = slot != slots_.end() ? slot->second : -1;
                wanted = attribute_slot >= 0 && info_->attributes[static_cast<size_t>(attribute_slot)].wanted;
            }
            break;
        }
        if (type == kStreamPings && count != 0) {
            break; // the next ping begins
        }
        if (!wanted || (count == 0 && type != kStreamPings) || (!systems_.empty() && systems_.count(system) == 0)) {
            records_->CFileReaderAll::skip_payload();
            Advance();
            continue;
        }
        if (count == 0) {
            if (reuse) {
                // current_ping_ stays on it (no count to change); a failed read below drops it.
                ping = std::move(out);
            } else {
                ping = std::make_shared<RawPingMemory>();
            }
        }
        if (count == ping->packets.size()) {
            if (count == 0) {
                ping->packets.reserve(4);
            }
            ping->packets.emplace_back();
        }
        if (!ReadPacket(file, header, type, attribute_slot, ping->packets[count])) {
            if (current_ping_ == ping) {
                current_ping_.reset(); // half filled: not the last ping gathered any more
            }
            failed_ = true;
            return false;
        }
        ++count;
        ping->system_id = system;
        ping->transducer_id = transducer;
        if (ping->file_info != info_) {
            ping->file_info = info_; // once per ping a file: a reused ping mostly holds it already
        }
        mask |= bit;
        Advance();
        if (mask == expected_mask_ && requested_.Empty()) {
            break; // every packet kind the file holds is here
        }
    }
    Report();
    if (count == 0) {
        return false;
    }
    ping->packets.resize(count);
    if (current_ping_ != ping) {
        current_ping_ = ping;
    }
    out = std::move(ping);
    return true;
}

// Flattened: the record's payload and the next header are read in here, without a call per step
// (this is the whole walk of a file holding pings alone).
[[gnu::flatten]] std::optional<bool> PingReader::RefillAlone(RawPingMemory& ping)
{
    if (ping.packets.empty()) {
        return std::nullopt;
    }
    GenBin2::File* file = nullptr;
    for (;;) {
        // Records before a ping's first packet are stepped over as the general walk steps
        // over them; it takes the rest (the walk's end, another file, a file not open).
        const uint32_t file_index = records_->file_index();
        if (!current_ || !info_ || info_->file_index != static_cast<int32_t>(file_index)) {
            return std::nullopt;
        }
        file = collection_->Pool().UseFile(file_index);
        if (file == nullptr) {
            return std::nullopt;
        }
        const GenBin2::RecordHeader& at = records_->header();
        if (at.key1 == kStreamPings && (systems_.empty() || systems_.count(at.key2) != 0)) {
            break;
        }
        records_->CFileReaderAll::skip_payload();
        Advance();
    }
    const GenBin2::RecordHeader& header = records_->header();
    if (!ReadPacket(file, header, kStreamPings, -1, ping.packets.front())) {
        failed_ = true;
        return false;
    }
    ping.system_id = header.key2;
    ping.transducer_id = header.key3;
    if (ping.file_info != info_) {
        ping.file_info = info_;
    }
    Advance();
    Report();
    if (ping.packets.size() != 1) {
        ping.packets.resize(1);
    }
    return true;
}

inline bool PingReader::ReadPacket(GenBin2::File* file, const GenBin2::RecordHeader& header, uint32_t type,
                                   int32_t attribute_slot, StoredPacket& packet)
{
    packet.bytes.resize(header.length); // nothing to do when a reused packet keeps its size
    if (header.length > 0 && (file == nullptr || !file->read_raw(packet.bytes.data(), header.length))) {
        return false;
    }
    packet.position = records_->position();
    packet.stream_id = header.stream_id;
    packet.packet_type = type;
    packet.packet_version = header.version;
    packet.attribute_index = attribute_slot;
    return true;
}

bool PingReader::Next(CPing& ping)
{
    std::shared_ptr<RawPingMemory> packets;
    if (!Next(packets)) {
        ping.Clear();
        return false;
    }
    try {
        ping.Reset(packets, decode_);
    } catch (const std::exception&) {
        ping.Clear();
        failed_ = true;
        return false;
    }
    if (NodeDataNeeded()) {
        // The stored positions are absolute: linked this way they stay where they are, and
        // the tide comes from the node as with the views.
        if (auto sample = NodeSample(*packets, ping.GetTotalSeconds())) {
            ping.AttachNodeData(std::move(sample));
        }
    }
    return true;
}

const CTransducer* PingReader::CurrentTransducer()
{
    if (!current_ping_ || !current_ping_->file_info || current_ping_->file_info->file_index < 0) {
        return nullptr;
    }
    const std::shared_ptr<const MetaData> meta =
        LoadMetaData(static_cast<uint32_t>(current_ping_->file_info->file_index));
    const CSystem* system = meta ? meta->FindSystem(static_cast<int32_t>(current_ping_->system_id)) : nullptr;
    return system != nullptr ? system->FindTransducer(static_cast<int32_t>(current_ping_->transducer_id)) : nullptr;
}

// Flattened: the view is made in here, without a call per step (one view per ping of a walk);
// what is not made per ping stays out of line.
[[gnu::flatten]] std::unique_ptr<IPing> PingReader::MakePing(const std::shared_ptr<RawPingMemory>& ping) const
{
    if (!ping || ping->packets.empty()) {
        return nullptr;
    }
    const int32_t format = ping->file_info ? ping->file_info->format_version : 0;
    if (const std::optional<int32_t> layout = PingViewLayout(format)) {
        try {
            auto view = std::make_unique<PingView>(ping, *layout);
            if (NodeDataNeeded()) {
                AttachNodeData(*view, *ping);
            }
            return view;
        } catch (const View::memory_range_error&) {
            // Falls back to decoding.
        }
    }
    return decoded_ping(ping, decode_);
}

void PingReader::AttachNodeData(IPing& ping, const RawPingMemory& packets) const
{
    if (!NodeDataNeeded()) {
        return;
    }
    if (auto sample = NodeSample(packets, ping.GetTotalSeconds())) {
        ping.SetNodeLink(std::move(sample));
    }
}

// The sample of the ping's transducer node at the time; null when the file's nodes are not
// loaded or the system, transducer or node is unknown or has no samples.
std::shared_ptr<const CSPDNodeData> PingReader::NodeSample(const RawPingMemory& packets, double seconds) const
{
    if (!packets.file_info) {
        return nullptr;
    }
    auto found = nodes_.find(static_cast<uint32_t>(packets.file_info->file_index));
    if (found == nodes_.end()) {
        return nullptr;
    }
    const CSystem* system = found->second->meta->FindSystem(static_cast<int32_t>(packets.system_id));
    const CTransducer* transducer =
        system != nullptr ? system->FindTransducer(static_cast<int32_t>(packets.transducer_id)) : nullptr;
    if (transducer == nullptr) {
        return nullptr;
    }
    auto node = found->second->nodes.find(static_cast<int32_t>(transducer->node_id));
    if (node == found->second->nodes.end() || node->second.RecordCount() == 0) {
        return nullptr;
    }
    return std::make_shared<CSPDNodeData>(node->second.NodeDataAt(seconds));
}

bool PingReader::ForEachPing(const std::function<void(const IPing&)>& visit)
{
    Reset();
    std::shared_ptr<RawPingMemory> packets;
    while (Next(packets)) {
        const std::unique_ptr<IPing> ping = MakePing(packets);
        if (!ping) {
            failed_ = true;
            return false;
        }
        visit(*ping);
    }
    return !failed_;
}

GenBin2::FilePool& PingReader::GetFilePool()
{
    return collection_->Pool();
}

GenBin2::RecordModifier& PingReader::GetRecordModifier()
{
    return *modifier_;
}

} // namespace Vexlo::Spd2
