// A store of numbered blocks of records, the form in which the set-up's lists hand themselves
// over between processes: each block has an id, a size in bytes, a record size and a record
// count. The host channel's shared record buffers implement it; the lists know only this.
// Blocks and records are counted from 1.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

class CRecordBlocks {
public:
    virtual ~CRecordBlocks() = default;

    // Bounded copies: never more than the record or the other side's size. ReadRecord copies
    // min(record size, destination size) bytes of record r; WriteRecord copies min(record size,
    // source length) bytes and zeroes the rest of the record. False for a bad block or record
    // number.
    virtual bool ReadRecord(int b, int r, void* destination, size_t destination_size) = 0;
    virtual bool WriteRecord(int b, int r, const void* source, size_t source_length) = 0;

    // The block's data size in bytes, record count and record size. These and the members below
    // throw for a block that does not exist.
    virtual int32_t BlockSize(int b) = 0;
    virtual int32_t RecordCount(int b) = 0;
    virtual int32_t RecordSize(int b) = 0;
    virtual void SetRecordCount(int b, int32_t count) = 0;
    // The block's BlockSize(b) bytes, valid while the store is held (locked) and not resized.
    virtual uint8_t* BlockData(int b) = 0;
    // Gives the block `size` bytes of data. keep_record_size keeps its record size (cut to `size`
    // when larger); otherwise the block keeps its number of records, which change size.
    virtual void ResizeBlock(int b, int32_t size, bool keep_record_size) = 0;

protected:
    CRecordBlocks() = default;
    CRecordBlocks(const CRecordBlocks&) = default;
    CRecordBlocks& operator=(const CRecordBlocks&) = default;
};

// The number of records a reader takes from a block: its record count, but never more than the
// block's data can hold at its record size (0 for a record size of 0). Throws for a block that
// does not exist.
inline int32_t ReadableRecordCount(CRecordBlocks& blocks, int block)
{
    const int32_t count = blocks.RecordCount(block);
    const int32_t size = blocks.RecordSize(block);
    const int32_t capacity = size > 0 ? blocks.BlockSize(block) / size : 0;
    return std::clamp(count, 0, capacity);
}
