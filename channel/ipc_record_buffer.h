// The everyday handle on a shared buffer: blocks and records counted from 1, bounded copies.
#pragma once

#include "channel/multi_ipc_buffer.h"
#include "foundation/data/record_blocks.h"
#include "foundation/time/vexlo_time.h"
#include "platform/mfc/cstring.h"
#include "platform/win32/win32_types.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CIpcRecordBuffer final : public CRecordBlocks {
public:
    // Role 1 makes a writer, any other value a reader. Creates the buffer when it is new.
    CIpcRecordBuffer(const CString& name, int role);
    ~CIpcRecordBuffer() override = default;
    CIpcRecordBuffer(const CIpcRecordBuffer&) = delete;
    CIpcRecordBuffer& operator=(const CIpcRecordBuffer&) = delete;

    // A writer locks exclusively, a reader shared, without time limit. A reader that finds no
    // blocks releases again and returns false. Release with Unlock().
    bool Lock();
    bool Unlock() { return m_buffer.Unlock(); }
    bool HasData();
    // Whether the handle was made as the writer (role 1).
    bool IsWriter() const { return m_bWriter; }

    // Bounded copies: never more than the record, the block, or the other side's size.
    // ReadRecord copies min(record size, destination size) bytes of record r; WriteRecord copies
    // min(record size, source length) bytes and zeroes the rest of the record. False for a bad
    // block or record number.
    bool ReadRecord(int b, int r, void* destination, size_t destination_size) override;
    bool WriteRecord(int b, int r, const void* source, size_t source_length) override;
    // Grows the block's records to `length` bytes first when they are smaller. Throws on bad
    // numbers.
    void WriteRecordGrow(int b, int r, const void* source, int length);

    // The buffer's time (latest block time); all zero when not set. SYSTEMTIME conversions are
    // the time library's (TimeValueToSystemTime: years 1601 to 30827, else all zero).
    bool GetTime(SYSTEMTIME* destination);
    bool GetTime(CVEXLOTime& destination);
    bool GetBlockTime(int b, SYSTEMTIME* destination);
    bool GetBlockTime(int b, CVEXLOTime& destination);
    // An all-zero date means no time.
    bool SetBlockTime(int b, const SYSTEMTIME& time);
    bool SetBlockTimeNow(int b);

    int AddBlocks(int n, const int* ids, const int* sizes, const int* record_sizes);
    int GetNextRecordNumber(int b);
    bool SetLastRecordNumber(int b, int r);
    int ClearAll();

    int GetBlockDataSize(int b);
    // Copies min(GetBlockDataSize, destination size) bytes from the start of the block.
    bool ReadBlockData(int b, void* destination, size_t destination_size);
    bool WriteBlockData(int b, const void* source, int length);
    // False, and nothing copied, when [offset, offset + length) is not inside the block.
    bool WriteBlockDataAt(int b, int offset, const void* source, int length);

    static bool BufferExists(const CString& name);

    Vexlo::MultiIPCBuffer& Buffer() { return m_buffer; }

    // The block header values and data of the shared buffer (blocks counted from 1).
    int32_t BlockSize(int b) override { return m_buffer.GetBlockSize(b - 1); }
    int32_t RecordCount(int b) override { return m_buffer.GetRecordCount(b - 1); }
    int32_t RecordSize(int b) override { return m_buffer.GetRecordSize(b - 1); }
    void SetRecordCount(int b, int32_t count) override { m_buffer.SetRecordCount(b - 1, count); }
    uint8_t* BlockData(int b) override { return m_buffer.GetBlockData(b - 1); }
    void ResizeBlock(int b, int32_t size, bool keep_record_size) override
    {
        m_buffer.ResizeBlock(b - 1, size, keep_record_size);
    }

private:
    bool m_bWriter;
    CString m_strName;
    Vexlo::MultiIPCBuffer m_buffer;
};

// The buffer's lock for one scope: taken here (CIpcRecordBuffer::Lock) unless the caller holds
// it already, and then released on leaving the scope only when taken here, also when the scope
// is left by an exception.
class CIpcRecordLock {
public:
    CIpcRecordLock(CIpcRecordBuffer& buffer, bool already_held) : buffer_(buffer)
    {
        if (!already_held) {
            taken_ = buffer_.Lock();
        }
        held_ = buffer_.Buffer().IsLocked();
    }
    ~CIpcRecordLock()
    {
        if (taken_) {
            buffer_.Unlock();
        }
    }
    CIpcRecordLock(const CIpcRecordLock&) = delete;
    CIpcRecordLock& operator=(const CIpcRecordLock&) = delete;
    bool held() const { return held_; }

private:
    CIpcRecordBuffer& buffer_;
    bool taken_ = false;
    bool held_ = false;
};
