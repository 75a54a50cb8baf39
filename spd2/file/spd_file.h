// One processed-sounding file on disk: opens it for reading, for continued writing or for
// writing anew, and reads and writes the packets of every stream with the record version and
// write mode the stream requires (replace the single packet, append, or rewrite by position).
//
// Safety over the stored layout's limits: an existing file that does not load is never
// written over (opening it for continued writing fails); a stream without its stored
// description is left out, never an exception out of Open; per-ping packets are refused once
// the file passes its byte limit, which keeps the 32-bit offsets of the layout valid and
// leaves room for the packets written at closing (the writer may split there).
//
// One thread at a time.
#pragma once

#include "foundation/time/vexlo_time.h"
#include "serialization/genbin2/file.h"
#include "spd2/file/file_format.h"
#include "spd2/records/attributes.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>


namespace Vexlo {
class CSurveyLine;
}

namespace Vexlo::Spd2 {

class CFixData;
class CHistory;
class CHistoryItem;
class CPing;
class CSPDCoverageContainer;
class CSPDNodeData;
class CSystem;
class MetaData;
class PingIndex;
class PipeMarkerSourceDataContainer;
class RecordingId;
class SystemExtentsContainer;

// The attribute streams of a file: which predefined attribute each (system, transducer)
// stream 3000 + n holds.
class AttributeStreamRegistry {
public:
    struct Entry {
        int32_t ordinal = 0;
        int32_t stream_id = 0;
        int32_t system_id = 0;
        int32_t transducer_id = 0;
        AttributeDefinition definition;
    };

    void Clear() { entries_.clear(); }
    // From the file's stream index and stream descriptions; streams whose description is
    // missing or names no known attribute are left out.
    void Rebuild(const GenBin2::File& file);
    size_t CountFor(int32_t system_id, int32_t transducer_id) const;
    // Adds an entry with the next ordinal (1 in an empty registry).
    void Register(int32_t stream_id, int32_t system_id, int32_t transducer_id, const AttributeDefinition& definition);
    std::vector<Entry> ListFor(int32_t system_id, int32_t transducer_id) const;
    // In ordinal order.
    std::vector<Entry> ListAll() const;
    const Entry* FindByOrdinal(int32_t ordinal) const;
    std::vector<Entry> FindByPredefinedId(int32_t id) const;

private:
    void Add(const Entry& entry);
    std::vector<Entry> entries_; // in insertion order
};

// The streams of the pings of one (system, transducer): stream id (2010 to 2013) → its stream
// number and packet count, (-1, 0) for a stream the file lacks.
struct PingStreamGroup {
    int32_t system_id = 0;
    int32_t transducer_id = 0;
    std::map<int32_t, std::pair<int32_t, uint64_t>> streams;
};

class SpdFile {
public:
    enum Mode : int32_t { kRead = 0, kContinue = 1, kCreate = 2 };
    // Per-ping packets stop here: 256 MiB below the 4 GiB the offsets can address.
    static constexpr uint64_t kDefaultByteLimit = 0xFFFFFFFFull - (256ull << 20);

    // How a file opened for reading is read: through the standard stream, through the memory
    // map's back-end, or by positional reads into a growing window of its own (a walk front
    // to back costs a system call per MiB; the file may still grow and may be cut short under
    // the reader without a signal). The last two read only.
    enum class Reading : int32_t { kStream = 0, kMapped = 2, kWindowed = 3 };

    SpdFile() : SpdFile(false) {}
    // mapped: read through a memory map (reading only).
    explicit SpdFile(bool mapped);
    explicit SpdFile(Reading reading);
    ~SpdFile();
    SpdFile(const SpdFile&) = delete;
    SpdFile& operator=(const SpdFile&) = delete;

    // Mode 0 read (header, index and descriptions must load and name this format); 1 continue
    // writing (a missing file is created; an existing one must load); 2 write a new file,
    // discarding any content. Another mode opens nothing. The attribute registry is rebuilt
    // from the file's own streams in every case.
    bool Open(const std::filesystem::path& path, int32_t mode);
    // With `sync`, a file open for writing is on the disk (fsync) before it returns true.
    bool Close(bool sync = false);
    // Writes the stored index and puts every byte written so far on the disk (fsync): a power
    // loss after it keeps them. False when not writing, or when a write or the sync fails.
    bool Sync();
    bool IsOpen() const { return file_.is_open(); }
    // The strict reading of a finished file (one its writer closed), which Open and the reads
    // do not make: they take a file cut short, or one a killed writer left, with what is whole
    // in it. Empty when the file ends where its last record ends, every stream's records are
    // whole and chained, the packets written at the close are there (history, ping index,
    // system extents, coverage) and every stream whose packets are read through a stored
    // description (reference nodes, attribute columns) has one; otherwise what is not so, as a
    // phrase ("it is cut short: ...", "it lacks its ping index, ..."). For a file open for
    // reading.
    std::string WholeFileProblem() const;
    // A file written for hours must open after a crash or a kill: the stored stream index is
    // what a reader starts from, and records reach it only through streams it holds (a
    // stream's later records are found through the links from its indexed last one). So when
    // streams were added since the index was last written, this writes it in place and hands
    // every byte written so far to the system; otherwise it does nothing. A writer calls it
    // after each unit of work (a ping with its packets), which costs a few index writes per
    // file. True when nothing needed writing or the index was written; false when closed or
    // not writing.
    bool StoreIndexIfStreamsAdded();
    // One unit of work (a ping with its packets) in one write: packets written after
    // HoldWrites stay in memory (the links that chain them to earlier packets go to the file
    // at once) until HandOverWrites gives all of them to the system. A kill in between loses
    // only the packets of that unit; everything before it stays readable.
    void HoldWrites() { file_.hold_writes(); }
    // True when every held byte was written (or none was held); false when closed.
    bool HandOverWrites() { return file_.flush(false); }
    // The position of the header of the last packet written.
    int64_t LastPacketPosition() const { return file_.saved_position(); }

    // Single-packet streams: reads take the first packet (false when closed, missing or not
    // readable); writes replace it or create the stream.
    bool ReadMetaData(MetaData& out);
    bool WriteMetaData(const MetaData& value);
    bool ReadSystemExtents(SystemExtentsContainer& out);
    bool WriteSystemExtents(const SystemExtentsContainer& value);
    bool HasSystemExtents() const;
    bool ReadSurveyLine(Vexlo::CSurveyLine& out);
    bool WriteSurveyLine(const Vexlo::CSurveyLine& value);
    bool ReadCoverage(CSPDCoverageContainer& out);
    bool WriteCoverage(const CSPDCoverageContainer& value);
    bool HasCoverage() const;
    bool ReadPipeMarkers(PipeMarkerSourceDataContainer& out);
    bool WritePipeMarkers(const PipeMarkerSourceDataContainer& value);
    bool PipeMarkersExist() const;
    // Leaves out untouched on any failure.
    bool ReadPingIndex(PingIndex& out);
    bool ReadPingIndexPacket(PingIndex& out);
    bool WritePingIndex(const PingIndex& value);
    bool PingIndexExists() const;

    // History (stream 1010).
    bool ReadHistoryItem(CHistoryItem& out);
    // Every item in chain order; items that do not decode are stepped over. True when open.
    bool ReadHistory(CHistory& out);
    bool WriteHistoryItem(const CHistoryItem& item);
    // Rewrites the stream item by item (appending past its end); false at the first failure.
    bool WriteHistory(const std::vector<CHistoryItem>& items);
    bool HasHistory() const;
    // The recording period: the first history item's times when it is a recording item, else
    // those of the first recording item from the second item on; false (times untouched)
    // without one.
    bool GetTimeSpanFromHistory(CVEXLOTime& start, CVEXLOTime& end);
    // The earliest first and latest last sample time over the reference-node streams; both
    // invalid first. True when both are valid and in order.
    bool GetTimeSpanFromNodeData(CVEXLOTime& start, CVEXLOTime& end);

    // Reference-node samples (stream 2005, key node id and sub key; -1 is stored as 0).
    bool WriteNodeData(int32_t node_id, int32_t sub_key, const CSPDNodeData& sample);
    // The first and last sample of the node's first stream; both reset and false when either
    // does not read; untouched and false for a stream without packets.
    bool ReadNodeDataRange(int32_t node_id, CSPDNodeData& first, CSPDNodeData& last);
    bool ReadNodeDataRange(CSPDNodeData& first, CSPDNodeData& last) { return ReadNodeDataRange(1, first, last); }
    std::vector<GenBin2::StreamEntry> ListNodeDataStreams() const;
    // All zero when there is none.
    GenBin2::StreamEntry FindNodeDataStream(int32_t node_id) const;
    // node id → attribute set of its stream's description (the later stream wins); streams
    // without a description are left out.
    std::map<int32_t, AttributeSet> ReadNodeAttributeSets() const;

    // The recording identifier inside the first Meta Data packet, read and rewritten in place.
    bool ReadRecordingId(RecordingId& out);
    bool WriteRecordingId(const RecordingId& value);
    // Stamps a finished file with its recording: true when it already carries the identifier;
    // writes it when the stored one is nil or differs only in the last flag; false for
    // another recording, for a missing file, and for a file that does not load, which is
    // never opened for writing.
    static bool StampRecordingId(const std::filesystem::path& path, const RecordingId& value);
    // The ids of the systems of the Meta Data packet; empty when closed or not readable.
    std::set<int32_t> GetSystemIds();

    // Fixes and pings.
    bool WriteFix(const CFixData& fix);
    // Part 0 the ping (2010), 1 its TPU (2012), 2 its raw footprints (2011), 3 its launch
    // angles (2013), 4 its attribute columns (3000 up: the pair's first ping with columns fixes
    // the list; a registered attribute the ping lacks throws std::out_of_range); another part
    // writes nothing. False once the file holds more than its byte limit.
    bool WritePing(int32_t system_id, int32_t transducer_id, const CPing& ping, int32_t part);

    // Packet counts from the stream index: all streams of an id (-1: every stream), those of
    // an id and key a, or one exact stream (0 when missing).
    uint64_t CountPackets(int32_t stream_id) const;
    uint64_t CountPackets(int32_t stream_id, int32_t key_a) const;
    uint64_t GetPacketCount(int32_t stream_id, int32_t key_a, int32_t key_b) const;

    // Whether the pings of a multibeam system (type 2) carry their uncertainty inputs: the
    // TPU or launch-angle stream of the system's first transducer has a packet, else the
    // first stored ping has a sound velocity. False for every other type, for a system
    // without transducers and when that ping does not read.
    bool PingSupplementsPresent(const CSystem& system);
    // True for type 10; for type 2 the negation of the above where it can tell (false
    // when the first ping does not read); false for every other type.
    bool PingSupplementsAbsent(const CSystem& system);
    // One group per Validated Pings stream in index order, with the raw, TPU and launch-angle
    // streams of the same system and transducer (the last in index order when repeated).
    std::vector<PingStreamGroup> ListPingStreamGroups() const;
    // (file number, position of the first packet) of every Validated Pings stream in index
    // order.
    std::vector<std::pair<int32_t, uint32_t>> ListPingStreamStarts(int32_t file_number) const;

    // Walks the stream's packets in chain order, handing each header and payload to visit,
    // which answers whether it took the packet; packets that do not read, or that visit
    // refuses, are counted in skipped. A cut or looping chain ends the walk. False when
    // closed or the stream is missing.
    bool ForEachPacket(const GenBin2::StreamKey& key,
                       const std::function<bool(const GenBin2::RecordHeader&, const ByteVector&)>& visit,
                       uint64_t* skipped = nullptr);
    // Walks the chains of several streams at once: each stream's packets are handed to visit
    // with the stream's index in keys, in the stream's chain order and with the same reads,
    // skips and cut chains as ForEachPacket gives, while the streams' packets interleave in
    // file order (the packet of any stream that comes first in the file next), so that streams
    // written side by side are read in one walk through the file. Missing streams walk
    // nothing. False when closed.
    bool ForEachPacketOf(const std::vector<GenBin2::StreamKey>& keys,
                         const std::function<bool(size_t, const GenBin2::RecordHeader&, const ByteVector&)>& visit,
                         uint64_t* skipped = nullptr);
    // Decodes one packet of the stream into object with the stream's description; false for a
    // packet that does not decode (archive failures included).
    bool DecodePacket(void* object, const GenBin2::RecordHeader& header, const ByteVector& payload);
    // The same with the stream's description (null when it has none) looked up by the caller,
    // once per stream instead of once per packet.
    bool DecodePacket(void* object, const GenBin2::RecordHeader& header, const ByteVector& payload,
                      ::Json::Value& description);
    // Every packet of the stream decoded into a fresh T and handed to take.
    template <class T, class Take>
    bool ReadEach(const GenBin2::StreamKey& key, Take&& take, uint64_t* skipped = nullptr)
    {
        return ForEachPacket(
            key,
            [&](const GenBin2::RecordHeader& header, const ByteVector& payload) {
                T object;
                if (!DecodePacket(&object, header, payload)) {
                    return false;
                }
                take(std::move(object));
                return true;
            },
            skipped);
    }

    void SetByteLimit(uint64_t limit) { byte_limit_ = limit; }
    uint64_t ByteLimit() const { return byte_limit_; }

    GenBin2::File& File() { return file_; }
    FileFormat& Format() { return format_; }
    const AttributeStreamRegistry& Registry() const { return registry_; }

private:
    bool ReadFirst(uint32_t stream, void* object, const GenBin2::StreamKey& key);
    bool Replace(uint32_t stream, uint32_t version, const void* object);
    bool Append(const GenBin2::StreamKey& key, uint32_t version, const void* object);
    bool HasStream(uint32_t stream) const;
    // The Meta Data packet's recording identifier position; false when it has none.
    bool RecordingIdPosition(int64_t& position) const;
    bool WithinLimit() const;

    FileFormat format_;
    GenBin2::File file_;
    AttributeStreamRegistry registry_;
    uint64_t byte_limit_ = kDefaultByteLimit;
    // Streams the index on disk holds (streams are only ever added while writing).
    size_t stored_streams_ = 0;
};

} // namespace Vexlo::Spd2
