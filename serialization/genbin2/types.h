// The plain records shared by the stream file, its index and its readers.
#pragma once

#include "serialization/byte_vector.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Vexlo::GenBin2 {

// Names a stream: part 1 is the kind of stream (0 names no stream), parts 2 and 3 tell apart
// several streams of one kind. (1, 0, 0) is the metadata stream.
struct StreamKey {
    uint32_t part1 = 0;
    uint32_t part2 = 0;
    uint32_t part3 = 0;
    auto operator<=>(const StreamKey&) const = default;
};

inline constexpr StreamKey kMetaKey{1, 0, 0};

// One record header as the file reports it. Key parts (and, in container version 3, the
// version) come from the stream's index entry, not from the bytes.
struct RecordHeader {
    uint32_t stream_id = 0;
    uint32_t length = 0;   // payload bytes after the header
    uint32_t next = 0;     // position of the stream's next record, 0: none
    uint32_t previous = 0; // position of the stream's previous record, 0: none
    uint32_t key1 = 0;
    uint32_t key2 = 0;
    uint32_t key3 = 0;
    uint32_t version = 0;  // a byte value
    bool operator==(const RecordHeader&) const = default;
};

// The in-memory image of the 256-byte file header.
struct HeaderInfo {
    int32_t format_version = 0;
    std::string format_name;
    int32_t container_version = 0;
    int32_t index_offset = 0;
    ByteVector format_header;
};

// One stream of the index. The struct is the 56-byte stored form (little-endian host).
struct StreamEntry {
    uint32_t stream_id = 0; // 1 upwards
    uint32_t key1 = 0;
    uint32_t key2 = 0;
    uint32_t key3 = 0;
    uint32_t first = 0;     // position of the first record, 0: none
    uint32_t last = 0;      // position of the last record, 0: none
    uint32_t count = 0;     // records appended to the stream
    uint32_t version = 0;   // record version given with the first record
    uint8_t reserved[16] = {};
    int64_t reserved2 = 0;

    StreamKey key() const { return {key1, key2, key3}; }
    bool operator==(const StreamEntry&) const = default;
};
static_assert(sizeof(StreamEntry) == 56);
static_assert(offsetof(StreamEntry, key1) == 4 && offsetof(StreamEntry, first) == 16);
static_assert(offsetof(StreamEntry, count) == 24 && offsetof(StreamEntry, version) == 28);
static_assert(offsetof(StreamEntry, reserved) == 32 && offsetof(StreamEntry, reserved2) == 48);

// A record as found by a walk: which file of a set, where, and its header.
struct RecordInfo {
    uint32_t file_index = 0;
    uint32_t position = 0;
    RecordHeader header;
    uint32_t reserved = 0;
};

// A stream's index entry and its records in chain order.
struct StreamRecords {
    StreamEntry entry;
    std::vector<RecordInfo> records;
};

} // namespace Vexlo::GenBin2
