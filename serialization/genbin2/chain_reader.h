// Reads the records of one stream's chain through blocks of the file. The records of a
// stream written beside others lie interleaved with theirs, a few hundred bytes apart; read one
// by one, every record costs a seek and a read of the back-end (with the standard stream, a
// buffer refill and system calls). Once a chain is seen stepping forward by little, one read
// takes in the next kBlock bytes and the records found inside them are served from memory.
// Whatever the block cannot serve (the chain's first record, steps backward or far ahead,
// a record reaching past the block's end that is read again, the end of the file) is read as
// File::seek_to, File::read_record_header and File::read_raw read it, so the headers and
// payloads handed out, and which of them fail, are those of the record-by-record reads.
// The file's position afterwards is unspecified. One thread at a time, like the File.
#pragma once

#include "serialization/genbin2/file.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vexlo::GenBin2 {

class ChainReader {
public:
    // Bytes read at once, and the largest forward step between records that still reads a
    // block (a block then serves at least eight records).
    static constexpr size_t kBlock = size_t{256} << 10;
    static constexpr int64_t kNearStep = int64_t{32} << 10;

    explicit ChainReader(File& file, size_t block = kBlock) : file_(file), block_size_(block) {}

    // The header of the record at position: false where seek_to(position) and
    // read_record_header would fail.
    bool read_header(int64_t position, RecordHeader& header);
    // length bytes of the payload of the record whose header was read last (the first call
    // after read_header starts at the payload's first byte): false where read_raw would fail.
    bool read_payload(void* bytes, size_t length);
    // Reads served from a block, and reads of the file made (blocks and single records).
    uint64_t served_from_block() const { return served_; }
    uint64_t file_reads() const { return file_reads_; }

private:
    bool in_block(int64_t position, size_t length) const
    {
        return position >= block_from_ && position - block_from_ <= int64_t(block_length_) &&
               length <= block_length_ - size_t(position - block_from_);
    }
    bool fill(int64_t position);

    File& file_;
    size_t block_size_;
    std::vector<uint8_t> block_;
    int64_t block_from_ = 0;
    size_t block_length_ = 0;
    int64_t last_header_ = -1; // position of the header read last
    // Position of the next payload byte when the payload is served from the block or read
    // again from the file; -1 when the file stands there already (the header was read from it).
    int64_t payload_at_ = -1;
    uint64_t served_ = 0;
    uint64_t file_reads_ = 0;
};

} // namespace Vexlo::GenBin2
