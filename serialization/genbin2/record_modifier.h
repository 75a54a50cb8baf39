// Rewrites records that are already stored in the files of a FilePool, in place: an object
// edited after reading is encoded again through its file's formatter and written over its
// stored record. A rewrite never moves or resizes a record; it succeeds only when the stored
// record still has the expected header and the new bytes fit in its payload. A shorter payload
// is followed by zero bytes up to the stored length, so no byte of the old payload stays
// behind and the stored header (and so the caller's expected header) is unchanged.
//
// Objects reach the formatter as the address of their ISerializable base, so a formatter of
// serialisable records casts the void pointer back to const ISerializable*.
//
// Results are booleans; nothing is thrown (an exception of an encoder gives false). One thread
// at a time.
#pragma once

#include "foundation/data/progress.h"
#include "foundation/archive/archive.h"
#include "serialization/genbin2/file_pool.h"

#include <cstdint>
#include <vector>

namespace Vexlo::GenBin2 {

struct RecordModification {
    uint32_t file_index = 0;      // into the pool
    uint32_t position = 0;        // file offset of the stored record's header
    RecordHeader header;          // as the record was read: stream id, length, key1 compared
    uint16_t version = 0;         // record version to encode with
    const ISerializable* object = nullptr; // not owned
};

class RecordModifier {
public:
    explicit RecordModifier(FilePool& pool) : pool_(&pool) {}

    // Encodes the object for the expected packet type (header.key1) and version with the
    // stream's metadata and writes it over the stored record. False for a file index outside
    // the pool, a null object, position 0, packet type 0, a file without formatter, a failed
    // encoding, and whatever WriteRecord refuses.
    bool ModifyRecord(const RecordModification& modification, bool restore_position);
    // Each modification in order, the overall result true only when all succeed. After each
    // one the share done so far (modifications before it * 100 / count, whole percent) is
    // reported as a fraction with "Modifying records..." when it changed; an answer of false
    // stops the run. Every file's position (0 for a closed one) is restored at the end. An
    // empty list gives false.
    bool ModifyRecords(const std::vector<RecordModification>& modifications, IProgress* progress);
    // Writes bytes over the payload of the record at position of file file_index: false
    // unless the file is open for writing (mode 1), the header there has the expected stream
    // id, length and packet type, and the bytes fit. The rest of a longer stored payload is
    // zeroed. With restore_position the file goes back to where it was (also on failure).
    bool WriteRecord(uint32_t file_index, uint32_t position, const RecordHeader& expected, const ByteVector& bytes,
                     bool restore_position);
    // The header and payload of the record at position; false when the file is closed, the
    // position cannot be reached, the header cannot be read, or the payload passes the end
    // of the file.
    bool ReadRecord(uint32_t file_index, uint32_t position, RecordHeader& header, ByteVector& bytes);
    // Exchanges the payloads of two records of the pool's first file when their lengths and
    // packet types are equal. Each position keeps its own header (stream id and chain links),
    // so both streams stay walkable; in container version 2 the record version byte travels
    // with its payload. The file position is restored.
    bool SwapRecords(uint32_t position_a, uint32_t position_b);

private:
    File* open_file(uint32_t index);

    FilePool* pool_;
};

} // namespace Vexlo::GenBin2
