// A stream file: numbered record streams, each named by a StreamKey and chained through the
// next/previous offsets of its record headers, with a fixed-size stream index record at the
// data start (rewritten in place) and a metadata record of key (1, 0, 0).
//
// Layout (little-endian; offsets are absolute and 32-bit):
//   0    256-byte file header: int32 1, int32 format version, char[20] format name, int32
//        container version (3 when created here, 2 also read), int32 index offset (0 until
//        the index is first written, then 256), 220 bytes owned by the format.
//        Legacy version 1 (read only): char[20] name, int32 format version, int32 1, int64
//        directory offset (< 512), 218 format bytes; 254 bytes in all.
//   256  the index record (stream id 0): payload version, count and 256 entries of 56 bytes.
//   ...  data records: header (14 bytes in version 3: uint16 id, uint32 length, uint32 next,
//        uint32 previous; 20 in version 2 adding uint16 type code and a version byte; 72 in
//        version 1) and payload.
//
// Results are booleans; nothing is logged. One thread at a time.
#pragma once

#include "serialization/genbin2/file_format.h"
#include "serialization/genbin2/file_io.h"
#include "serialization/genbin2/file_io_readahead.h"
#include "serialization/genbin2/stream_index.h"
#include "serialization/genbin2/types.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace Vexlo::GenBin2 {

class File {
    // A link that recovery clears: the next (or previous) link of the record at position.
    struct LinkFix {
        uint32_t position = 0;
        bool next = true;
    };

public:
    // io_type: 0 FileIO_fStream, 1 FileIO_Std, 2 FileIO_mapped (read only), 3
    // FileIO_readahead (read only); others throw
    // std::invalid_argument. Without a formatter the file uses its own DummyFormatter; a
    // given formatter is borrowed.
    explicit File(int32_t io_type);
    File(IFileFormat* formatter, int32_t io_type);
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // mode 1 write (continue an existing file, create a missing one; truncate starts anew),
    // 2 read, 3 raw read (nothing loaded). An existing file that does not load is never
    // initialised over: open fails, unless the file is empty or holds nothing beyond an
    // empty index record. A legacy version-1 file does not open for writing.
    bool open(const std::filesystem::path& path, int32_t mode, bool truncate);
    bool reopen();
    // Writes metadata and index of a changed file in mode 1; the mode stays for reopen. With
    // `sync` (mode 1) every byte written is on the disk (IFileIO::sync) before it returns true.
    bool close(bool sync = false);
    bool read_file_info(int32_t& format_version, int32_t& container_version, std::string& name);
    bool flush(bool with_index);
    // flush (with the index), then the file's bytes reach the disk (IFileIO::sync): what was
    // written before is kept whatever a power loss takes after. Mode 1 only.
    bool sync();
    // Until the next flush, appended records stay in memory and reach the system together
    // (the links from records before them follow them); see IFileIO::hold_writes.
    void hold_writes()
    {
        if (io_) {
            io_->hold_writes();
            // A group that fails to reach the file is cut off from here as a whole.
            holding_ = true;
            held_from_ = end_;
        }
    }
    bool write_meta();
    const StreamEntry* find_stream(const StreamKey& key) const { return index_.find_by_key(key); }
    const StreamEntry* find_stream_by_id(uint32_t stream_id) const { return index_.find(stream_id); }
    bool update_header();
    bool write_raw(const void* bytes, size_t length);
    bool read_raw(void* bytes, size_t length)
    {
        // Bytes the read-only back-end's window holds are copied here, without a call.
        if (readahead_ != nullptr && bytes != nullptr) {
            if (const uint8_t* held = readahead_->take(length)) {
                std::memcpy(bytes, held, length);
                return true;
            }
        }
        return read_raw_through(bytes, length);
    }
    bool write_record_header(const RecordHeader& header);
    bool read_record_header(RecordHeader& header);
    // The same, with the position the header was read at. A version 3 header the read-only
    // back-end's window holds is decoded here, inline; any other through the general decoder.
    bool read_record_header(RecordHeader& header, int64_t& position)
    {
        constexpr uint32_t kSize = 14; // container version 3
        if (readahead_ != nullptr && header_.container_version == 3) {
            const int64_t here = readahead_->tell();
            if (const uint8_t* bytes = here >= 0 ? readahead_->take(kSize) : nullptr) {
                position = here;
                return decode_header3(bytes, here, header);
            }
        }
        return read_record_header_any(header, position);
    }
    // What a header read at position makes of its record_header_size() bytes: the same checks
    // (a stream the index holds, the whole record inside the file), nothing read.
    bool parse_record_header(const uint8_t* bytes, int64_t position, RecordHeader& header);
    bool seek_data_start();
    bool seek_stream_first(const StreamKey& key);
    bool seek_stream_last(const StreamKey& key);
    bool seek_first(const StreamEntry& entry);
    bool seek_last(const StreamEntry& entry);
    bool seek_next(const RecordHeader& header);
    bool seek_prev(const RecordHeader& header);
    bool step_back_header();
    // Absolute seek (clears the at-end state that appending relies on).
    bool seek_to(int64_t position);
    // Moves forward by count bytes from the current position.
    bool skip(uint32_t count);
    uint32_t record_header_size() const;
    uint32_t data_start() const;

    // Records (writing, replacing, reading).
    bool write_record(const StreamKey& key, uint32_t version, const void* object);
    bool append_record(const StreamKey& key, uint32_t version, const void* object);
    bool append_record_bytes(const StreamKey& key, uint32_t version, const ByteVector& bytes, const ::Json::Value& meta);
    bool write_record_at(const StreamRecords& records, size_t index, uint32_t version, const void* object);
    bool read_record(void* object, RecordHeader& header, const StreamKey& key);
    bool read_last_record(void* object, RecordHeader& header, const StreamKey& key);
    bool read_first_bytes(const StreamKey& key, RecordHeader& header, ByteVector& bytes);
    bool read_last_bytes(const StreamKey& key, RecordHeader& header, ByteVector& bytes);
    // The stream's records in chain order; only the key is filled in (false) for a stream
    // that is not in the index. A record that cannot be read, or that belongs to another
    // stream, ends the walk.
    bool stream_records(const StreamKey& key, StreamRecords& out);
    // The stream's metadata value, created null when missing; the stream must exist
    // (std::out_of_range otherwise).
    ::Json::Value& meta(uint32_t stream_id);
    // Without creating: std::out_of_range("invalid map<K, T> key") when missing.
    ::Json::Value& meta_at(const StreamKey& key);
    ::Json::Value& meta_at(uint32_t stream_id);
    // Erases the stream's metadata and index entry. In mode 1 its records are blanked, so that
    // sequential readers step over them and a later stream given the same id never inherits
    // them.
    bool remove_stream(uint32_t stream_id);
    bool append(const StreamKey& key, uint32_t version, const void* bytes, uint32_t length);
    // Replaces the stream's record at position (0: its first record). A payload of the
    // stored length is written in place; a shorter one is written in place with its own
    // length and the freed rest becomes a blank record; a longer one (or a shorter one whose
    // freed rest cannot hold a blank header) moves to the end and the old place is blanked.
    bool rewrite(const StreamKey& key, uint32_t version, uint32_t position, const void* bytes, uint32_t length);
    bool write_zeros(uint64_t count);
    bool blank_record();
    // Writes the next (or previous) link of the record at position; the current position stays.
    bool write_link(uint32_t position, uint32_t value, bool next);

    // State.
    int32_t mode() const { return mode_; }
    // The read-only back-end answers without a virtual call: readers ask for every record.
    bool is_open() const { return readahead_ != nullptr ? readahead_->is_open() : io_ && io_->is_open(); }
    // True when reads are served from the read-only back-end's own window (no system call per read).
    bool reads_through_window() const { return readahead_ != nullptr; }
    // The back-end, for telling positions; seek through the File so that appending knows.
    IFileIO& io() { return *io_; }
    IFileFormat* formatter() const { return formatter_; }
    bool owns_formatter() const { return owns_formatter_; }
    const HeaderInfo& header_info() const { return header_; }
    HeaderInfo& header_info() { return header_; }
    const StreamIndex& index() const { return index_; }
    const StreamMeta& stream_meta() const { return meta_; }
    // Position of the last record header written (also the position reopen returns to).
    int64_t saved_position() const { return saved_position_; }
    bool changed() const { return changed_; }
    // Where loading found the file cut short: the position of the first record that is not
    // complete (or the file's end when a chain leads past it); 0 when nothing is missing.
    // Records before it stay readable. Recovery keeps every complete record that a stream's
    // chain reaches from either end; a stream none of whose records survived stays in the
    // index as a valid empty stream (first = last = count = 0, id, key, version and metadata
    // kept), and the next append starts its chain afresh. In mode 1, before anything is
    // appended: an index record cut short is written out in full, the file is cut back to
    // the end of the last complete record of the sequential walk, dangling links are
    // cleared, and complete records of streams the index does not hold (created after its
    // last write, so no reader can reach them) become blanks that sequential readers step
    // over.
    uint32_t cut_position() const { return cut_position_; }
    // Size of the file as far as this object knows (end of the data written or found).
    int64_t known_size() const { return end_; }

    // Used by FileInfo: loads header and index afresh into the given objects.
    bool load_header(HeaderInfo& header);
    // complete (optional) tells whether the whole stored payload was there to be read.
    bool load_index_into(StreamIndex& index, const HeaderInfo& header, uint32_t* stored_length,
                         bool* complete = nullptr);

private:
    bool read_raw_through(void* bytes, size_t length);
    bool read_record_header_any(RecordHeader& header, int64_t& position);
    // The 14 bytes of a version 3 header read at position: stream id, length, next and
    // previous links, the rest from the stream's index entry. False for a stream the index
    // does not hold or a record running past the file's end.
    bool decode_header3(const uint8_t* bytes, int64_t position, RecordHeader& header)
    {
        // The fields are loaded straight from the window, the two links as one 8-byte load.
        // Copied as a block into a local array first, the links were read back as one load
        // across two narrower stores, which the processor cannot forward (a stall per record);
        // four 4-byte fields were merged into one vector store, which the caller's 4-byte loads
        // of the header cannot forward from either.
        static_assert(std::endian::native == std::endian::little, "the stored fields are little-endian");
        uint16_t id = 0;
        uint32_t length = 0;
        uint64_t links = 0; // next, then previous
        std::memcpy(&id, bytes, 2);
        std::memcpy(&length, bytes + 2, 4);
        std::memcpy(&links, bytes + 6, 8);
        const StreamEntry* entry = index_.find_walking(id);
        if (entry == nullptr || position + 14 + int64_t(length) > end_) {
            return false; // a record cut short is not read
        }
        header.stream_id = id;
        header.length = length;
        header.next = static_cast<uint32_t>(links);
        header.previous = static_cast<uint32_t>(links >> 32);
        header.version = entry->version;
        header.key1 = entry->key1;
        header.key2 = entry->key2;
        header.key3 = entry->key3;
        return true;
    }
    bool read_header() { return load_header(header_); }
    bool check_format() const;
    bool read_index();
    bool read_meta();
    bool write_header();
    bool write_index();
    bool load_existing();
    bool initialise();
    void fail_open();
    bool recover_streams(bool index_complete);
    uint32_t recover_chain(const StreamEntry& entry, std::vector<uint32_t>& missing, std::vector<LinkFix>& fixes,
                           uint32_t& furthest);
    uint32_t walk_tail(uint32_t from, std::vector<uint32_t>& orphans);
    // The position of the first byte at or after from that is not zero; the known end when none.
    int64_t next_nonzero(int64_t from);
    bool cut_file_at(uint32_t position);
    bool record_complete(uint32_t position, RecordHeader& header);
    bool size_rule(int64_t position, uint32_t length) const;
    uint16_t type_code_for(uint32_t stream_id) const;
    bool read_stream_bytes(const StreamEntry& entry, bool last, RecordHeader& header, ByteVector& bytes);
    bool decode_stream(void* object, RecordHeader& header, const StreamKey& key, bool last);
    bool encode(const StreamKey& key, uint32_t version, const void* object);
    bool write_blank_at(uint32_t position, uint32_t length);
    // The entry of a stream about to take its first record, after it exchanged ids with the
    // stream without records that has the lowest id, if that is lower than its own.
    const StreamEntry* settle_stream_id(const StreamEntry* entry);
    // After a write that did not reach the file whole (a full disk): cuts off what is
    // incomplete, clears links to it and writes the index to match. False when that failed too.
    bool recover_after_failed_write();
    void track_end();

    StreamIndex index_;
    StreamMeta meta_;
    int32_t mode_ = 0;
    std::unique_ptr<IFileIO> io_;
    FileIO_readahead* readahead_ = nullptr; // io_ when it is the read-only back-end
    IFileFormat* formatter_ = nullptr;
    bool owns_formatter_ = false;
    HeaderInfo header_;
    int64_t saved_position_ = 0;
    bool at_end_ = false;
    bool changed_ = false;
    ByteVector buffer_;
    int64_t end_ = 0;
    uint32_t cut_position_ = 0;
    // Old places of moved records that the index on disk may still name (as a stream's first
    // or last record): blanked only once the index has been written without them.
    struct DeferredBlank {
        uint32_t position;
        uint32_t length;
    };
    std::vector<DeferredBlank> deferred_blanks_;
    bool holding_ = false;  // from hold_writes to the next flush
    int64_t held_from_ = 0; // where the held group starts
};

} // namespace Vexlo::GenBin2
