// Readers that walk the records of the files of a FilePool by header, without loading whole
// streams: every record of every file, requested positions, one stream through all files,
// or several streams merged in file and position order. After a header the caller reads
// (read_payload, read_record) or skips (skip_payload) its payload before asking for the
// next one. One thread at a time; readers sharing a pool reposition its files.
#pragma once

#include "serialization/genbin2/file_pool.h"

#include <cstdint>
#include <map>
#include <vector>

namespace Vexlo::GenBin2 {

class IRecordInfoProvider {
public:
    virtual RecordInfo record_info() const = 0;
    virtual FilePool& file_pool() const = 0;

protected:
    ~IRecordInfoProvider() = default;
};

class CFileReader : public IRecordInfoProvider {
public:
    explicit CFileReader(FilePool& pool) : pool_(&pool) {}
    RecordInfo record_info() const override;
    FilePool& file_pool() const override { return *pool_; }
    virtual ~CFileReader() = default;

    // Positions the reader before its first record; true when there is something to read.
    virtual bool reset() = 0;
    // Reads the next record header; true when there is one.
    virtual bool next_header() = 0;
    // Reads the current payload and decodes it with the file's formatter and the stream's
    // metadata; false for no object.
    virtual bool read_record(void* object);
    // Reads exactly the current payload into payload(); false for an empty payload.
    virtual bool read_payload();
    virtual bool skip_payload();
    virtual uint64_t count_records() = 0;

    const RecordHeader& header() const { return header_; }
    uint32_t position() const { return position_; }
    uint32_t file_index() const { return file_index_; }
    const ByteVector& payload() const { return payload_; }
    uint64_t records_returned() const { return returned_; }
    uint64_t total_records() const { return total_; }

protected:
    File* file(uint32_t index) const { return pool_->UseFile(index); }

    uint32_t position_ = 0;
    RecordHeader header_;
    ByteVector payload_;
    FilePool* pool_;
    uint32_t file_index_ = 0;
    uint64_t returned_ = 0;
    uint64_t total_ = 1;
};

// Every complete record of every file in file order, the index record, the metadata record
// and blanks (stream id 0) included.
class CFileReaderAll : public CFileReader {
public:
    explicit CFileReaderAll(FilePool& pool);
    bool reset() override;
    // Inline: a walk takes one step per record.
    bool next_header() override
    {
        while (file_index_ < pool_->Size()) {
            File* f = file(file_index_);
            if (f != nullptr && f->is_open()) {
                // Straight into header_ (a header is stored only when it is read whole, never
                // at a negative position): a copy of a header just stored field by field would
                // wait on those stores.
                int64_t here = -1;
                if (f->read_record_header(header_, here)) {
                    position_ = static_cast<uint32_t>(here);
                    ++returned_;
                    return true;
                }
            }
            ++file_index_;
        }
        return false;
    }
    // Records the indexes count (index record and blanks excluded).
    uint64_t count_records() override;
};

// Records at requested positions: files in ascending index, positions ascending.
class CFileIterateRequestedRecords : public CFileReaderAll {
public:
    using Requests = std::map<uint32_t, std::vector<uint32_t>>;
    CFileIterateRequestedRecords(FilePool& pool, Requests requests);
    void set_requests(Requests requests);
    bool reset() override;
    bool next_requested();

private:
    void sort_requests();
    Requests requests_;
    Requests::iterator cursor_;
    size_t index_ = 0;
};

// One stream through all files: chain order within a file, files in pool order.
class CFileReaderStream : public CFileReader {
public:
    CFileReaderStream(FilePool& pool, const StreamKey& key);
    CFileReaderStream(FilePool& pool, uint32_t stream_id);
    bool set_stream(const StreamKey& key);
    bool set_stream(uint32_t stream_id);
    bool reset() override;
    bool next_header() override;
    uint64_t count_records() override;
    const StreamEntry& entry() const { return entry_; }

private:
    bool by_key_ = true;
    StreamEntry entry_;
    uint32_t first_file_ = 0;
    bool found_ = false;
};

// Several streams merged by (file index, position).
class CFileReaderMultiStream : public CFileReader {
public:
    struct State {
        StreamEntry entry;
        uint32_t file_index = 0;
        RecordHeader header; // next: position of the state's next record, 0 when exhausted
    };

    CFileReaderMultiStream(FilePool& pool, const std::vector<StreamEntry>& entries);
    CFileReaderMultiStream(FilePool& pool, const std::vector<StreamKey>& keys);
    CFileReaderMultiStream(FilePool& pool, uint32_t key1);
    bool set_entries(const std::vector<StreamEntry>& entries);
    bool reset() override;
    bool next_header() override;
    uint64_t count_records() override;
    // The state next_header would choose; null when none is active.
    const State* peek() const;
    const std::vector<State>& states() const { return states_; }

private:
    int choose() const;
    void advance(State& state, uint32_t from_file);
    std::vector<State> states_;
};

} // namespace Vexlo::GenBin2
