/*
 * Reads and writes one file of keyed record streams, turning typed records into packets and back.
 * Open settles the mode, then fills the attribute registry and the count of stored streams from
 * the file's index; Close empties the registry. Single-packet streams mostly go through ReadFirst
 * and Replace, growing ones through Append, which extends a chain that ForEachPacketOf walks link
 * by link and DecodePacket turns back into objects. WritePing relies on the registry to know which
 * stream takes which attribute column. Packet counts and stream groups come from the index alone.
 */
#include "spd2/file/spd_file.h"

#include "serialization/byte_vector_archive.h"
#include "serialization/genbin2/chain_reader.h"
#include "session/survey_line.h"
#include "spd2/records/coverage.h"
#include "spd2/records/fix_data.h"
#include "spd2/records/history.h"
#include "spd2/records/metadata.h"
#include "spd2/records/node_data.h"
#include "spd2/records/ping.h"
#include "spd2/records/ping_index.h"
#include "spd2/records/pipe_marker.h"
#include "spd2/records/recording_id.h"
#include "spd2/records/system.h"
#include "spd2/records/system_extents.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <stdexcept>
#include <system_error>

namespace Vexlo::Spd2 {

namespace {

// Record versions the streams are written with.
constexpr uint32_t kVersionMetaData = 1;
constexpr uint32_t kVersionExtents = 2;
constexpr uint32_t kVersionHistory = 3;
constexpr uint32_t kVersionSurveyLine = 6;
constexpr uint32_t kVersionCoverage = 2;
constexpr uint32_t kVersionPingIndex = 1;
constexpr uint32_t kVersionFix = 2;
constexpr uint32_t kVersionNodeData = 5;
constexpr uint32_t kVersionPing = 9;
constexpr uint32_t kVersionRaw = 3;
constexpr uint32_t kVersionTpu = 1;
constexpr uint32_t kVersionLaunch = 2;
constexpr uint32_t kVersionPipeMarkers = 1;
constexpr uint32_t kVersionAttribute = 1;

// The recording identifier begins 25 bytes into the Meta Data payload (after the version
// byte, two doubles and two int32) and is read with 28 bytes available.
constexpr int64_t kRecordingIdOffset = 25;
constexpr size_t kRecordingIdRead = 28;
// ReadRecordingId trims its buffer to this size before parsing, and WriteRecordingId asks for a
// payload of at least 25 + 21 = 46 bytes before it overwrites anything.
constexpr size_t kRecordingIdBytes = 21;

// Streams without sub keys use 0 for both. Signed ids wrap on the way in, so -1 is stored as
// 0xFFFFFFFF, and casting the key back to int32_t gives -1 again.
GenBin2::StreamKey Key(uint32_t stream, int32_t a = 0, int32_t b = 0)
{
    return {stream, static_cast<uint32_t>(a), static_cast<uint32_t>(b)};
}

} // namespace

// ---- registry -------------------------------------------------------------------------------

void AttributeStreamRegistry::Add(const Entry& entry)
{
    entries_.push_back(entry);
}

// Ordinals here are the file's own stream numbers, so they may have gaps and need not start at 1.
// Clearing first keeps a second call from listing the same streams twice.
void AttributeStreamRegistry::Rebuild(const GenBin2::File& file)
{
    Clear();
    for (const GenBin2::StreamEntry& stream : file.index().list()) {
        // The test for a description must come before the lookup with at(), so that a stream
        // lacking one is passed over instead of failing the open.
        if (stream.key1 < kStreamFirstAttribute || !file.stream_meta().contains(stream.key())) {
            continue;
        }
        const auto definition = MatchAttributeDescription(file.stream_meta().at(stream.key()));
        if (!definition) {
            continue;
        }
        Entry entry;
        entry.ordinal = static_cast<int32_t>(stream.stream_id);
        entry.stream_id = static_cast<int32_t>(stream.key1);
        entry.system_id = static_cast<int32_t>(stream.key2);
        entry.transducer_id = static_cast<int32_t>(stream.key3);
        entry.definition = *definition;
        Add(entry);
    }
}

// WritePing takes a count of zero as the sign that the pair's attribute list is not fixed yet.
size_t AttributeStreamRegistry::CountFor(int32_t system_id, int32_t transducer_id) const
{
    return static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return e.system_id == system_id && e.transducer_id == transducer_id;
    }));
}

void AttributeStreamRegistry::Register(int32_t stream_id, int32_t system_id, int32_t transducer_id,
                                       const AttributeDefinition& definition)
{
    // The new ordinal is one above the highest in use, and gaps are not refilled: with ordinals 4
    // and 9 present the next is 10.
    int32_t ordinal = 0;
    for (const Entry& e : entries_) {
        ordinal = std::max(ordinal, e.ordinal);
    }
    Add({ordinal + 1, stream_id, system_id, transducer_id, definition});
}

std::vector<AttributeStreamRegistry::Entry> AttributeStreamRegistry::ListFor(int32_t system_id,
                                                                             int32_t transducer_id) const
{
    std::vector<Entry> out;
    for (const Entry& e : entries_) {
        if (e.system_id == system_id && e.transducer_id == transducer_id) {
            out.push_back(e);
        }
    }
    return out;
}

std::vector<AttributeStreamRegistry::Entry> AttributeStreamRegistry::ListAll() const
{
    std::vector<Entry> out = entries_;
    // Sorts a copy, so the registry keeps its insertion order, which is the order WritePing writes
    // the columns in. Entries with equal ordinals stay in that order too.
    std::stable_sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.ordinal < b.ordinal; });
    return out;
}

// The pointer goes into the registry's vector: adding an entry, rebuilding or clearing (and so
// Open and Close) can leave it dangling.
const AttributeStreamRegistry::Entry* AttributeStreamRegistry::FindByOrdinal(int32_t ordinal) const
{
    for (const Entry& e : entries_) {
        if (e.ordinal == ordinal) {
            return &e;
        }
    }
    return nullptr;
}

std::vector<AttributeStreamRegistry::Entry> AttributeStreamRegistry::FindByPredefinedId(int32_t id) const
{
    std::vector<Entry> out;
    for (const Entry& e : entries_) {
        if (e.definition.id == id) {
            out.push_back(e);
        }
    }
    return out;
}

// ---- file -----------------------------------------------------------------------------------

SpdFile::SpdFile(bool mapped) : file_(&format_, mapped ? 2 : 0) {}

// file_ is given the address of this object's own format_, so format_ has to stay declared before
// file_, to be built first and destroyed last. The enumerator's number is handed on as the read
// method, and 2 is also what the bool constructor passes for a mapped file.
SpdFile::SpdFile(Reading reading) : file_(&format_, static_cast<int32_t>(reading)) {}

// The result of this close is dropped and no sync is asked for. A writer that must know whether
// its file was finished has to call Close itself.
SpdFile::~SpdFile()
{
    if (IsOpen()) {
        Close();
    }
}

bool SpdFile::Open(const std::filesystem::path& path, int32_t mode)
{
    if (IsOpen()) {
        Close();
    }
    // Stays false for a mode outside the three. Both writing modes open file_ with mode 1, the
    // value that Sync, StoreIndexIfStreamsAdded and WriteRecordingId test for; only the last
    // argument tells continuing from starting anew.
    bool opened = false;
    switch (mode) {
    case kRead: opened = file_.open(path, 2, false); break;
    case kContinue: opened = file_.open(path, 1, false); break;
    case kCreate: opened = file_.open(path, 1, true); break;
    default: break;
    }
    registry_.Rebuild(file_);
    // The streams found at opening count as already stored, so StoreIndexIfStreamsAdded first
    // writes the index when a stream beyond these appears.
    stored_streams_ = file_.index().size();
    return opened;
}

// The checks run in a fixed order and the first that fails gives the answer, so a file with
// several problems reports one of them. No packet is decoded here.
std::string SpdFile::WholeFileProblem() const
{
    if (!IsOpen()) {
        return "it is not open";
    }
    if (const uint32_t cut = file_.cut_position(); cut != 0) {
        return "it is cut short: no record is whole from byte " + std::to_string(cut) + " on, of its " +
               std::to_string(file_.known_size()) +
               " bytes (a record there runs past the end of the file, or records of a stream are missing there)";
    }
    // An index entry alone is not enough: a first position of 0 means the stream has no record,
    // and it is then treated as missing. HasStream is looser and accepts such an entry.
    const auto holds = [this](uint32_t stream) {
        const GenBin2::StreamEntry* entry = file_.find_stream(Key(stream));
        return entry != nullptr && entry->first != 0;
    };
    // What the writer's close writes, in its order.
    static constexpr std::pair<uint32_t, const char*> kWrittenAtClose[] = {
        {kStreamHistory, "history"},
        {kStreamPingIndex, "ping index"},
        {kStreamSystemExtents, "system extents"},
        {kStreamCoverage, "coverage"},
    };
    // All missing streams are gathered before returning, so that one message names them together,
    // as in "it lacks its ping index, coverage, which its writer writes when it closes the file".
    std::string missing;
    for (const auto& [stream, name] : kWrittenAtClose) {
        if (!holds(stream)) {
            missing += (missing.empty() ? "" : ", ") + std::string(name);
        }
    }
    if (!missing.empty()) {
        return "it lacks its " + missing + ", which its writer writes when it closes the file";
    }
    if (!file_.stream_meta().rejected().empty()) {
        return "the descriptions of " + std::to_string(file_.stream_meta().rejected().size()) +
               " of its streams do not parse";
    }
    for (const GenBin2::StreamEntry& entry : file_.index().list()) {
        // Other streams are not held to this check. A stream of these kinds without records passes
        // as well, since there is nothing in it to decode.
        const bool described = entry.key1 == kStreamRefNodes || entry.key1 >= kStreamFirstAttribute;
        if (described && entry.first != 0 && !file_.stream_meta().contains(entry.key())) {
            return "it lacks the description of its stream " + std::to_string(entry.key1) + " (" +
                   std::to_string(entry.key2) + ", " + std::to_string(entry.key3) +
                   "), which its writer writes when it closes the file";
        }
    }
    return {};
}

bool SpdFile::StoreIndexIfStreamsAdded()
{
    if (!IsOpen() || file_.mode() != 1) {
        return false;
    }
    const size_t streams = file_.index().size();
    // Comparing counts is enough because streams are not removed while writing: an equal count
    // means the same streams.
    if (streams == stored_streams_) {
        return true;
    }
    // The argument true has the index written along with the held bytes; HandOverWrites passes
    // false and leaves the index as it is on disk.
    if (!file_.flush(true)) {
        return false;
    }
    // Updated only after the flush succeeded, so a failed write is tried again on the next call.
    stored_streams_ = streams;
    return true;
}

// The registry is emptied even when closing the file then fails; the result speaks for the file
// alone.
bool SpdFile::Close(bool sync)
{
    registry_.Clear();
    return file_.close(sync);
}

bool SpdFile::Sync()
{
    if (!IsOpen() || file_.mode() != 1 || !file_.sync()) {
        return false;
    }
    // The sync wrote the index as well, so the next StoreIndexIfStreamsAdded has nothing to do
    // until another stream is added.
    stored_streams_ = file_.index().size();
    return true;
}

bool SpdFile::WithinLimit() const
{
    // The size is tested before a packet is written, not after, so the last accepted packet may
    // end beyond the limit. The default limit is 4294967295 - 268435456 = 4026531839 bytes, and
    // the room above it takes up that overrun. A negative size is refused before the cast to
    // unsigned.
    return file_.known_size() >= 0 && static_cast<uint64_t>(file_.known_size()) <= byte_limit_;
}

bool SpdFile::HasStream(uint32_t stream) const
{
    return file_.find_stream(Key(stream)) != nullptr;
}

// The object is untyped, so the caller must pass the very type that the format decodes for this
// key; nothing here checks it. A closed file or a missing stream returns before the object is
// touched, but a read that fails later gives no such promise.
bool SpdFile::ReadFirst(uint32_t, void* object, const GenBin2::StreamKey& key)
{
    if (!IsOpen() || file_.find_stream(key) == nullptr) {
        return false;
    }
    GenBin2::RecordHeader header;
    return file_.read_record(object, header, key);
}

// For streams that hold one packet under the key (stream, 0, 0). Using Append for them instead
// would lengthen the chain, while ReadFirst would go on returning the old first packet.
bool SpdFile::Replace(uint32_t stream, uint32_t version, const void* object)
{
    return IsOpen() && file_.write_record(Key(stream), version, object);
}

bool SpdFile::Append(const GenBin2::StreamKey& key, uint32_t version, const void* object)
{
    return IsOpen() && file_.append_record(key, version, object);
}

bool SpdFile::ReadMetaData(MetaData& out) { return ReadFirst(kStreamMetaData, &out, Key(kStreamMetaData)); }
bool SpdFile::WriteMetaData(const MetaData& value) { return Replace(kStreamMetaData, kVersionMetaData, &value); }
bool SpdFile::ReadSystemExtents(SystemExtentsContainer& out)
{
    return ReadFirst(kStreamSystemExtents, &out, Key(kStreamSystemExtents));
}
bool SpdFile::WriteSystemExtents(const SystemExtentsContainer& value)
{
    return Replace(kStreamSystemExtents, kVersionExtents, &value);
}
bool SpdFile::HasSystemExtents() const { return HasStream(kStreamSystemExtents); }
bool SpdFile::ReadSurveyLine(Vexlo::CSurveyLine& out) { return ReadFirst(kStreamSurveyLine, &out, Key(kStreamSurveyLine)); }
bool SpdFile::WriteSurveyLine(const Vexlo::CSurveyLine& value)
{
    return Replace(kStreamSurveyLine, kVersionSurveyLine, &value);
}
bool SpdFile::ReadCoverage(CSPDCoverageContainer& out) { return ReadFirst(kStreamCoverage, &out, Key(kStreamCoverage)); }
bool SpdFile::WriteCoverage(const CSPDCoverageContainer& value) { return Replace(kStreamCoverage, kVersionCoverage, &value); }
bool SpdFile::HasCoverage() const { return HasStream(kStreamCoverage); }

bool SpdFile::ReadPipeMarkers(PipeMarkerSourceDataContainer& out)
{
    if (!IsOpen()) {
        return false;
    }
    // On an open file the list is emptied before the read, so a missing stream leaves it empty
    // instead of holding the caller's earlier markers. On a closed file it is not touched.
    out.records.clear();
    return ReadFirst(kStreamPipeMarkers, &out, Key(kStreamPipeMarkers));
}

bool SpdFile::WritePipeMarkers(const PipeMarkerSourceDataContainer& value)
{
    if (!IsOpen()) {
        return false;
    }
    GenBin2::StreamRecords records;
    file_.stream_records(Key(kStreamPipeMarkers), records);
    // Slot 0 is the stream's first record, so markers written again take the place of the earlier
    // ones instead of adding a packet.
    return file_.write_record_at(records, 0, kVersionPipeMarkers, &value);
}

bool SpdFile::PipeMarkersExist() const { return HasStream(kStreamPipeMarkers); }

bool SpdFile::ReadPingIndex(PingIndex& out)
{
    // Decoded into a local and moved out only on success, which is what keeps the caller's index
    // intact on failure. ReadPingIndexPacket decodes straight into the caller's object and has no
    // such guarantee.
    PingIndex read;
    if (!ReadFirst(kStreamPingIndex, &read, Key(kStreamPingIndex))) {
        return false;
    }
    out = std::move(read);
    return true;
}

bool SpdFile::ReadPingIndexPacket(PingIndex& out) { return ReadFirst(kStreamPingIndex, &out, Key(kStreamPingIndex)); }
bool SpdFile::WritePingIndex(const PingIndex& value) { return Replace(kStreamPingIndex, kVersionPingIndex, &value); }
bool SpdFile::PingIndexExists() const { return HasStream(kStreamPingIndex); }

bool SpdFile::ReadHistoryItem(CHistoryItem& out) { return ReadFirst(kStreamHistory, &out, Key(kStreamHistory)); }

bool SpdFile::ReadHistory(CHistory& out)
{
    if (!IsOpen()) {
        return false;
    }
    out.version = 2;
    out.items.clear();
    // The result is ignored on purpose of the return value: an open file without a history stream
    // yields an empty list and true. Since undecodable items are stepped over, item n of the list
    // is record n of the chain only when nothing was skipped.
    ReadEach<CHistoryItem>(Key(kStreamHistory), [&](CHistoryItem&& item) { out.items.push_back(std::move(item)); });
    return true;
}

bool SpdFile::ForEachPacket(const GenBin2::StreamKey& key,
                            const std::function<bool(const GenBin2::RecordHeader&, const ByteVector&)>& visit,
                            uint64_t* skipped)
{
    // The stream is looked up here because the walk over several streams treats a missing one as
    // empty and would return true.
    if (!IsOpen() || file_.find_stream(key) == nullptr) {
        return false;
    }
    return ForEachPacketOf(
        {key}, [&](size_t, const GenBin2::RecordHeader& header, const ByteVector& payload) { return visit(header, payload); },
        skipped);
}

// Merges the chains through a queue holding at most one pending packet for each. With packets at
// 100 and 500 in one stream and at 300 in another, visit sees 100, 300, 500. The answer of visit
// only feeds the skipped count; returning false does not stop the walk.
bool SpdFile::ForEachPacketOf(
    const std::vector<GenBin2::StreamKey>& keys,
    const std::function<bool(size_t, const GenBin2::RecordHeader&, const ByteVector&)>& visit, uint64_t* skipped)
{
    if (!IsOpen()) {
        return false;
    }
    struct Chain {
        GenBin2::StreamKey key;
        uint32_t stream_id = 0;
        uint64_t walked = 0;
    };
    std::vector<Chain> chains;
    chains.reserve(keys.size());
    // The next packet of every chain still walking, the first in the file on top (the lower
    // index among chains that name the same position).
    using Next = std::pair<uint32_t, size_t>; // (link, chain)
    std::priority_queue<Next, std::vector<Next>, std::greater<Next>> next;
    for (const GenBin2::StreamKey& key : keys) {
        const GenBin2::StreamEntry* found = file_.find_stream(key);
        // A missing stream gets its slot too, though it is never queued, so that a chain's index
        // stays equal to its key's index in keys, which visit receives.
        chains.push_back({key, found != nullptr ? found->stream_id : 0, 0});
        if (found != nullptr && found->first != 0) {
            next.emplace(found->first, chains.size() - 1);
        }
    }
    // A chain can hold no more packets than headers fit in the file: a loop ends there.
    const uint32_t header_size = std::max<uint32_t>(file_.record_header_size(), 1);
    // In a file of 1000 bytes with headers of 32 bytes, for example, the bound is 1000 / 32 + 1 =
    // 32 packets. The header size is kept at 1 or more to rule out a division by zero.
    const uint64_t bound = uint64_t(std::max<int64_t>(file_.known_size(), 0)) / header_size + 1;
    ByteVector payload;
    // The chains' records lie among each other's and those of other streams: read in blocks,
    // not one by one, and by taking the packet that comes first in the file each time, chains
    // that step forward (as written) are read in one walk through the file.
    GenBin2::ChainReader reader(file_);
    while (!next.empty()) {
        const auto [link, index] = next.top();
        next.pop();
        Chain& chain = chains[index];
        // Only the looping chain is dropped, without adding to skipped; the others walk on.
        if (chain.walked++ >= bound) {
            continue;
        }
        GenBin2::RecordHeader header;
        // A link that lands on another stream's record shows up as a differing stream number. The
        // length is checked against the file size before the buffer is resized, so a damaged
        // header cannot demand gigabytes of memory.
        if (!reader.read_header(link, header) || header.stream_id != chain.stream_id ||
            header.length > uint64_t(std::max<int64_t>(file_.known_size(), 0))) {
            if (skipped != nullptr) {
                ++*skipped;
            }
            continue; // the chain is cut here
        }
        // One buffer serves all packets. The reference given to visit is overwritten by the next
        // packet, so a visitor has to copy what it wants to keep.
        payload.resize(header.length);
        // The keys are filled in from the chain because DecodePacket uses them to find the
        // stream's description.
        header.key1 = chain.key.part1;
        header.key2 = chain.key.part2;
        header.key3 = chain.key.part3;
        const bool read = payload.empty() || reader.read_payload(payload.data(), payload.size());
        // Unlike a bad header, an unreadable or refused payload costs one packet only: the link to
        // the next one sits in the header, which has already been read.
        if ((!read || !visit(index, header, payload)) && skipped != nullptr) {
            ++*skipped;
        }
        if (header.next != 0) {
            next.emplace(header.next, index);
        }
    }
    return true;
}

bool SpdFile::DecodePacket(void* object, const GenBin2::RecordHeader& header, const ByteVector& payload)
{
    // The description is found through the keys in the header, which the packet walks set. A
    // header from elsewhere must have them filled in first.
    const GenBin2::StreamKey key{header.key1, header.key2, header.key3};
    ::Json::Value none;
    return DecodePacket(object, header, payload, file_.stream_meta().contains(key) ? file_.meta_at(key) : none);
}

bool SpdFile::DecodePacket(void* object, const GenBin2::RecordHeader& header, const ByteVector& payload,
                           ::Json::Value& description)
{
    // Archive failures become false so that one damaged packet does not end a walk. Exceptions of
    // other types pass through to the caller.
    try {
        return format_.decode(object, header, payload, description);
    } catch (const IArchiveException&) {
        return false;
    }
}

bool SpdFile::WriteHistoryItem(const CHistoryItem& item) { return Append(Key(kStreamHistory), kVersionHistory, &item); }

bool SpdFile::WriteHistory(const std::vector<CHistoryItem>& items)
{
    if (!IsOpen()) {
        return false;
    }
    // The record list is fetched anew for each item, because the write before may have added a
    // record. With two items stored and three given, items 0 and 1 are rewritten and item 2 is
    // appended. Records beyond the given items are not touched, and a failure leaves the items
    // before it written.
    for (size_t i = 0; i < items.size(); ++i) {
        GenBin2::StreamRecords records;
        file_.stream_records(Key(kStreamHistory), records);
        if (!file_.write_record_at(records, i, kVersionHistory, &items[i])) {
            return false;
        }
    }
    return true;
}

bool SpdFile::HasHistory() const { return HasStream(kStreamHistory); }

bool SpdFile::WriteNodeData(int32_t node_id, int32_t sub_key, const CSPDNodeData& sample)
{
    if (!WithinLimit()) {
        return false;
    }
    // A sub key of -1 and one of 0 therefore share one stream.
    return Append(Key(kStreamRefNodes, node_id, sub_key == -1 ? 0 : sub_key), kVersionNodeData, &sample);
}

std::vector<GenBin2::StreamEntry> SpdFile::ListNodeDataStreams() const
{
    std::vector<GenBin2::StreamEntry> out;
    for (const GenBin2::StreamEntry& entry : file_.index().list()) {
        if (entry.key1 == kStreamRefNodes) {
            out.push_back(entry);
        }
    }
    return out;
}

// Matches the node id alone, so of several streams that differ by sub key the first in index order
// is returned. Callers recognise the empty result by its stream number 0.
GenBin2::StreamEntry SpdFile::FindNodeDataStream(int32_t node_id) const
{
    for (const GenBin2::StreamEntry& entry : ListNodeDataStreams()) {
        if (entry.key2 == static_cast<uint32_t>(node_id)) {
            return entry;
        }
    }
    return {};
}

bool SpdFile::ReadNodeDataRange(int32_t node_id, CSPDNodeData& first, CSPDNodeData& last)
{
    if (!IsOpen()) {
        return false;
    }
    const GenBin2::StreamEntry entry = FindNodeDataStream(node_id);
    if (entry.stream_id == 0 || entry.count == 0) {
        return false;
    }
    GenBin2::RecordHeader header;
    const bool ok = file_.read_record(&first, header, entry.key()) && file_.read_last_record(&last, header, entry.key());
    // Both are reset even if only one failed, so the caller never pairs a fresh first sample with
    // a stale last one.
    if (!ok) {
        first = CSPDNodeData();
        last = CSPDNodeData();
    }
    return ok;
}

std::map<int32_t, AttributeSet> SpdFile::ReadNodeAttributeSets() const
{
    std::map<int32_t, AttributeSet> out;
    for (const GenBin2::StreamEntry& entry : ListNodeDataStreams()) {
        if (file_.stream_meta().contains(entry.key())) {
            out[static_cast<int32_t>(entry.key2)] = ReadNodeAttributeLayout(file_.stream_meta().at(entry.key()));
        }
    }
    return out;
}

bool SpdFile::RecordingIdPosition(int64_t& position) const
{
    const GenBin2::StreamEntry* entry = IsOpen() ? file_.find_stream(Key(kStreamMetaData)) : nullptr;
    if (entry == nullptr || entry->first == 0) {
        return false;
    }
    // With the packet at 64 and headers of 32 bytes, for example, the identifier starts at 64 + 32
    // + 25 = 121.
    position = int64_t(entry->first) + file_.record_header_size() + kRecordingIdOffset;
    return true;
}

bool SpdFile::ReadRecordingId(RecordingId& out)
{
    int64_t position = 0;
    if (!RecordingIdPosition(position) || !file_.seek_to(position)) {
        return false;
    }
    ByteVector bytes(kRecordingIdRead);
    if (!file_.read_raw(bytes.data(), bytes.size())) {
        return false;
    }
    // Only the identifier's own bytes go to the archive; the surplus read behind them is dropped.
    // Parsing into a local keeps the caller's value unchanged should it throw.
    bytes.resize(kRecordingIdBytes);
    ByteVectorArchive archive(bytes);
    RecordingId read;
    read.serialize_from(archive);
    out = read;
    return true;
}

bool SpdFile::WriteRecordingId(const RecordingId& value)
{
    int64_t position = 0;
    if (file_.mode() != 1 || !RecordingIdPosition(position)) {
        return false;
    }
    // Only over a packet that holds a whole identifier there.
    const GenBin2::StreamEntry* entry = file_.find_stream(Key(kStreamMetaData));
    GenBin2::RecordHeader header;
    // Over a shorter payload the raw write would run into whatever follows the packet. The check
    // counts on the serialized identifier being 21 bytes, so a change to its layout has to change
    // that constant too.
    if (!file_.seek_to(entry->first) || !file_.read_record_header(header) ||
        header.length < kRecordingIdOffset + kRecordingIdBytes) {
        return false;
    }
    ByteVector bytes;
    ByteVectorArchive archive(bytes);
    value.serialize_to(archive, 0);
    // Seeks again because reading the header moved the file position. Only identifier bytes
    // change; the packet's header and length stay as they are.
    return file_.seek_to(position) && file_.write_raw(bytes.data(), bytes.size());
}

bool SpdFile::StampRecordingId(const std::filesystem::path& path, const RecordingId& value)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return false; // never create a file to stamp
    }
    RecordingId stored;
    {
        // Read first: a file that does not load is never opened for writing.
        SpdFile reader;
        if (!reader.Open(path, kRead) || !reader.ReadRecordingId(stored)) {
            return false;
        }
    }
    // An equal identifier returns before the file is opened for writing, so stamping twice leaves
    // the file alone the second time.
    if (stored == value) {
        return true;
    }
    const bool nil = stored.identifier.is_nil();
    // Both the identifier and the split sequence must agree: the second part of a split recording
    // cannot be stamped as its third.
    const bool same_file = stored.identifier == value.identifier && stored.split_sequence == value.split_sequence;
    if (!nil && !same_file) {
        return false; // another recording
    }
    SpdFile writer;
    if (!writer.Open(path, kContinue)) {
        return false;
    }
    const bool written = writer.WriteRecordingId(value);
    // Close stands first so that it runs even when the write failed, and a failed close also makes
    // the stamp fail.
    return writer.Close() && written;
}

std::set<int32_t> SpdFile::GetSystemIds()
{
    std::set<int32_t> out;
    MetaData meta;
    if (ReadMetaData(meta)) {
        for (const CSystem& system : meta.systems) {
            out.insert(system.system_id);
        }
    }
    return out;
}

bool SpdFile::WriteFix(const CFixData& fix)
{
    return WithinLimit() && Append(Key(kStreamFixes), kVersionFix, &fix);
}

bool SpdFile::WritePing(int32_t system_id, int32_t transducer_id, const CPing& ping, int32_t part)
{
    // The limit is tested for each part, so a ping that crosses it can have its first part stored
    // and a later one refused. Callers need to check every result.
    if (!IsOpen() || !WithinLimit()) {
        return false;
    }
    switch (part) {
    case 0: return Append(Key(kStreamPings, system_id, transducer_id), kVersionPing, &ping);
    case 1: {
        // A ping without the block of its rare parts gives an empty record with its header.
        if (const CTpuContainer* held = ping.HeldTpu()) {
            return Append(Key(kStreamTpu, system_id, transducer_id), kVersionTpu, held);
        }
        const CTpuContainer record = ping.Tpu();
        return Append(Key(kStreamTpu, system_id, transducer_id), kVersionTpu, &record);
    }
    case 2: return Append(Key(kStreamRawPings, system_id, transducer_id), kVersionRaw, &ping.raw_footprints);
    case 3: {
        if (const LaunchAngles* held = ping.HeldAngles()) {
            return Append(Key(kStreamLaunchAngles, system_id, transducer_id), kVersionLaunch, held);
        }
        const LaunchAngles record = ping.Angles();
        return Append(Key(kStreamLaunchAngles, system_id, transducer_id), kVersionLaunch, &record);
    }
    case 4: break;
    default: return false;
    }
    // Column n of the pair's first ping goes to stream 3000 + n, so three attributes take 3000,
    // 3001 and 3002. Other pairs reuse these ids and differ by key. When a file is continued, the
    // entries rebuilt from its descriptions already fix the list. A ping without attributes
    // registers nothing and leaves the choice to a later one.
    if (registry_.CountFor(system_id, transducer_id) == 0) {
        const AttributeSet& set = ping.Attributes();
        for (int32_t n = 0; n < set.Count(); ++n) {
            registry_.Register(static_cast<int32_t>(kStreamFirstAttribute) + n, system_id, transducer_id, set.At(n));
        }
    }
    for (const AttributeStreamRegistry::Entry& entry : registry_.ListFor(system_id, transducer_id)) {
        // The column is found by its definition, not its place, so a ping that lists the same
        // attributes in another order still writes each to the right stream. Attributes that are
        // not registered for the pair are not written.
        const int32_t column = ping.Attributes().IndexOf(entry.definition);
        if (column < 0 || static_cast<size_t>(column) >= ping.AttributeColumns().size()) {
            throw std::out_of_range("attempting to access attribute not included");
        }
        const AttributeContainer& values = ping.AttributeColumns()[static_cast<size_t>(column)];
        if (!Append(Key(static_cast<uint32_t>(entry.stream_id), system_id, transducer_id), kVersionAttribute, &values)) {
            return false;
        }
    }
    return true;
}

uint64_t SpdFile::CountPackets(int32_t stream_id) const
{
    uint64_t total = 0;
    for (const GenBin2::StreamEntry& entry : file_.index().list()) {
        if (stream_id == -1 || entry.key1 == static_cast<uint32_t>(stream_id)) {
            total += entry.count;
        }
    }
    return total;
}

uint64_t SpdFile::CountPackets(int32_t stream_id, int32_t key_a) const
{
    uint64_t total = 0;
    for (const GenBin2::StreamEntry& entry : file_.index().list()) {
        // Only the stream id has a wildcard. A key of -1 is compared as 0xFFFFFFFF like any other
        // value.
        if ((stream_id == -1 || entry.key1 == static_cast<uint32_t>(stream_id)) &&
            entry.key2 == static_cast<uint32_t>(key_a)) {
            total += entry.count;
        }
    }
    return total;
}

uint64_t SpdFile::GetPacketCount(int32_t stream_id, int32_t key_a, int32_t key_b) const
{
    const GenBin2::StreamEntry* entry = file_.find_stream(Key(static_cast<uint32_t>(stream_id), key_a, key_b));
    return entry == nullptr ? 0 : entry->count;
}

bool SpdFile::GetTimeSpanFromHistory(CVEXLOTime& start, CVEXLOTime& end)
{
    CHistoryItem first;
    // When the first item is a recording item, one packet read settles the answer; otherwise the
    // whole chain is walked.
    if (ReadHistoryItem(first) && first.action == kHistoryRecording) {
        start = first.start;
        end = first.end;
        return true;
    }
    CHistory history;
    if (!ReadHistory(history)) {
        return false;
    }
    for (size_t i = 1; i < history.items.size(); ++i) {
        if (history.items[i].action == kHistoryRecording) {
            start = history.items[i].start;
            end = history.items[i].end;
            return true;
        }
    }
    return false;
}

bool SpdFile::GetTimeSpanFromNodeData(CVEXLOTime& start, CVEXLOTime& end)
{
    start = CVEXLOTime();
    end = CVEXLOTime();
    if (!IsOpen()) {
        return false;
    }
    for (const GenBin2::StreamEntry& entry : ListNodeDataStreams()) {
        if (entry.count == 0) {
            continue;
        }
        CSPDNodeData first;
        CSPDNodeData last;
        GenBin2::RecordHeader header;
        // Only the two ends of each stream are read, which gives its true span as long as its
        // samples were written in time order. If either end fails, the stream counts for nothing,
        // not even with the end that did read.
        if (!file_.read_record(&first, header, entry.key()) || !file_.read_last_record(&last, header, entry.key())) {
            continue;
        }
        // An invalid time stands for "nothing found yet". Streams covering 10 to 50 and 5 to 40
        // give 5 to 50.
        if (!start.IsValid() || first.time < start) {
            start = first.time;
        }
        if (!end.IsValid() || last.time > end) {
            end = last.time;
        }
    }
    return start.IsValid() && end.IsValid() && !(start > end);
}

namespace {

// What the stored pings of a multibeam system's first transducer say about their uncertainty
// inputs: 1 present, 0 absent, -1 unknown (no transducer, or the first ping does not read).
int32_t SupplementState(SpdFile& file, const CSystem& system)
{
    if (system.Transducers().empty()) {
        return -1;
    }
    const int32_t transducer = system.Transducers().front()->transducer_id;
    // The packet counts come from the index and cost no read, so they are asked before a ping has
    // to be decoded.
    if (file.GetPacketCount(static_cast<int32_t>(kStreamTpu), system.system_id, transducer) > 0 ||
        file.GetPacketCount(static_cast<int32_t>(kStreamLaunchAngles), system.system_id, transducer) > 0) {
        return 1;
    }
    const GenBin2::StreamKey key = Key(kStreamPings, system.system_id, transducer);
    if (file.File().find_stream(key) == nullptr) {
        return -1;
    }
    CPing ping;
    GenBin2::RecordHeader header;
    if (!file.File().read_record(&ping, header, key)) {
        return -1;
    }
    return ping.sound_velocity != 0 ? 1 : 0;
}

} // namespace

bool SpdFile::PingSupplementsPresent(const CSystem& system)
{
    // A state of -1 makes both this method and PingSupplementsAbsent false, so neither may be
    // replaced by the negation of the other.
    return IsOpen() && system.type == 2 && SupplementState(*this, system) == 1;
}

bool SpdFile::PingSupplementsAbsent(const CSystem& system)
{
    if (system.type == 10) {
        return true;
    }
    return IsOpen() && system.type == 2 && SupplementState(*this, system) == 0;
}

std::vector<PingStreamGroup> SpdFile::ListPingStreamGroups() const
{
    std::vector<PingStreamGroup> out;
    // One copy of the index list serves both the outer loop and the searches inside it.
    const std::vector<GenBin2::StreamEntry> all = file_.index().list();
    for (const GenBin2::StreamEntry& pings : all) {
        if (pings.key1 != kStreamPings) {
            continue;
        }
        PingStreamGroup group;
        group.system_id = static_cast<int32_t>(pings.key2);
        group.transducer_id = static_cast<int32_t>(pings.key3);
        group.streams[static_cast<int32_t>(kStreamPings)] = {static_cast<int32_t>(pings.stream_id), pings.count};
        for (uint32_t id : {kStreamRawPings, kStreamTpu, kStreamLaunchAngles}) {
            std::pair<int32_t, uint64_t> found{-1, 0};
            // The same system and transducer: a system's second transducer must not take the
            // first one's streams.
            for (const GenBin2::StreamEntry& entry : all) {
                if (entry.key1 == id && entry.key2 == pings.key2 && entry.key3 == pings.key3) {
                    // The search does not stop at a match, which is why the last of several equal
                    // entries wins.
                    found = {static_cast<int32_t>(entry.stream_id), entry.count};
                }
            }
            group.streams[static_cast<int32_t>(id)] = found;
        }
        out.push_back(std::move(group));
    }
    return out;
}

std::vector<std::pair<int32_t, uint32_t>> SpdFile::ListPingStreamStarts(int32_t file_number) const
{
    std::vector<std::pair<int32_t, uint32_t>> out;
    for (const GenBin2::StreamEntry& entry : file_.index().list()) {
        if (entry.key1 == kStreamPings) {
            // The file number is passed through unchanged, so lists from several files can be
            // joined and still be told apart. A stream without packets is listed with position 0.
            out.emplace_back(file_number, entry.first);
        }
    }
    return out;
}

} // namespace Vexlo::Spd2
