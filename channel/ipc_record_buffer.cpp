/*
 * Gives callers numbers counted from 1 over a shared buffer indexed from 0, and bounds the copies
 * in and out of it. The reading and writing methods take no lock themselves: a caller brackets
 * them with Lock and Unlock so that sizes, counts and data belong together. HasData and
 * BufferExists handle their own locking. Record access goes through the block's record size, while
 * the block data methods treat a block as plain bytes.
 */
#include "channel/ipc_record_buffer.h"

#include "foundation/time/time_conversions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {
// The block of singlebeam event records (record type 85): its whole size is in use, whatever its
// record count says.
constexpr int kSinglebeamEventBlockId = 85;
} // namespace

CIpcRecordBuffer::CIpcRecordBuffer(const CString& name, int role)
    : m_bWriter(role == 1), m_strName(name), m_buffer(name.str())
{
}

bool CIpcRecordBuffer::Lock()
{
    // A writer succeeds even on a buffer without blocks, because it has to be able to add the
    // first ones.
    if (m_bWriter)
        return m_buffer.LockExclusive(-1);
    if (!m_buffer.LockShared(-1))
        return false;
    if (m_buffer.GetBlockCount() == 0) {
        // The count can only be trusted under the lock, so it is taken first and given back here.
        // After false the caller holds nothing and must not unlock.
        m_buffer.Unlock();
        return false;
    }
    return true;
}

bool CIpcRecordBuffer::HasData()
{
    // A handle that already holds the lock answers directly, so the caller's lock is neither taken
    // twice nor released here.
    if (m_buffer.IsLocked())
        return m_buffer.GetBlockCount() > 0;
    if (!Lock())
        return false;
    // Lock has already turned away a reader of an empty buffer; this test matters for a writer.
    const bool has = m_buffer.GetBlockCount() > 0;
    m_buffer.Unlock();
    return has;
}

bool CIpcRecordBuffer::ReadRecord(int b, int r, void* destination, size_t destination_size)
{
    try {
        int32_t size = 0;
        const uint8_t* record = std::as_const(m_buffer).FindRecord(b - 1, r - 1, size);
        if (!record || !destination)
            return false;
        // A 16-byte record read into 40 bytes leaves the last 24 untouched, so callers clear the
        // destination first if they use all of it.
        std::memcpy(destination, record, std::min<size_t>(static_cast<size_t>(size), destination_size));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool CIpcRecordBuffer::WriteRecord(int b, int r, const void* source, size_t source_length)
{
    try {
        if (!source)
            return false;
        int32_t size = 0;
        uint8_t* record = m_buffer.FindRecord(b - 1, r - 1, size);
        if (!record)
            return false;
        const size_t n = std::min<size_t>(static_cast<size_t>(size), source_length);
        std::memcpy(record, source, n);
        // Clears what a longer earlier record left behind: 40 bytes written to a 100-byte record
        // zero the other 60.
        std::memset(record + n, 0, static_cast<size_t>(size) - n);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void CIpcRecordBuffer::WriteRecordGrow(int b, int r, const void* source, int length)
{
    const int block = b - 1;
    if (length < 0)
        throw std::out_of_range("IPCBuffer: Invalid record length");
    if (m_buffer.GetRecordSize(block) < length) {
        // Capacity must be taken before the resize. A 400-byte block of 40-byte records holds 10,
        // so a length of 60 grows it to 600 bytes. The product is 64-bit so that the range check
        // sees the true size.
        const int size = m_buffer.GetRecordSize(block);
        const int capacity = size > 0 ? m_buffer.GetBlockSize(block) / size : 0;
        const int64_t grown = static_cast<int64_t>(length) * capacity;
        if (grown > INT32_MAX)
            throw Vexlo::IpcBuffer::ResizeError("Failed to create shared memory with size " + std::to_string(grown)
                                                + ": size out of range");
        m_buffer.ResizeBlock(block, static_cast<int>(grown), false); // the number of records stays
        m_buffer.SetRecordSize(block, length);
    }
    const int size = m_buffer.GetRecordSize(block);
    const int capacity = size > 0 ? m_buffer.GetBlockSize(block) / size : 0;
    // The limit is the room in the block, not its record count, which this method leaves alone.
    if (r < 1 || r > capacity)
        throw std::out_of_range("IPCBuffer: Invalid record index");
    // Unlike WriteRecord, a shorter source keeps the record's old bytes beyond length.
    std::memcpy(m_buffer.GetRecord(block, r - 1), source, static_cast<size_t>(length));
}

bool CIpcRecordBuffer::GetTime(SYSTEMTIME* destination)
{
    *destination = TimeValueToSystemTime(m_buffer.GetTime());
    return true;
}

bool CIpcRecordBuffer::GetTime(CVEXLOTime& destination)
{
    destination = m_buffer.GetTime();
    return true;
}

bool CIpcRecordBuffer::GetBlockTime(int b, SYSTEMTIME* destination)
{
    *destination = TimeValueToSystemTime(m_buffer.GetBlockTime(b - 1));
    return true;
}

bool CIpcRecordBuffer::GetBlockTime(int b, CVEXLOTime& destination)
{
    destination = m_buffer.GetBlockTime(b - 1);
    return true;
}

bool CIpcRecordBuffer::SetBlockTime(int b, const SYSTEMTIME& time)
{
    m_buffer.SetBlockTime(b - 1, CVEXLOTime(SystemTimeToTimeValue(time)));
    return true;
}

bool CIpcRecordBuffer::SetBlockTimeNow(int b)
{
    CVEXLOTime now;
    now.SetNowUtc();
    m_buffer.SetBlockTime(b - 1, now);
    return true;
}

// The three arrays run in parallel and need n entries each. The result is the buffer's total block
// count, not the number added.
int CIpcRecordBuffer::AddBlocks(int n, const int* ids, const int* sizes, const int* record_sizes)
{
    for (int i = 0; i < n; ++i)
        m_buffer.AddBlock(ids[i], sizes[i], record_sizes[i]);
    return m_buffer.GetBlockCount();
}

int CIpcRecordBuffer::GetNextRecordNumber(int b)
{
    const int block = b - 1;
    // The ring position is not wrapped: a last index of 9 gives 10 even in a ring of ten records.
    // An empty ring falls through to its record count.
    if (m_buffer.IsRingBlock(block) && m_buffer.GetRecordCount(block) > 0)
        return m_buffer.GetLastRecordIndex(block) + 1;
    return m_buffer.GetRecordCount(block);
}

bool CIpcRecordBuffer::SetLastRecordNumber(int b, int r)
{
    // Only a ring has a head to move; other blocks are left unchanged.
    if (!m_buffer.IsRingBlock(b - 1))
        return false;
    m_buffer.SetRingHead(b - 1, r - 1);
    return true;
}

int CIpcRecordBuffer::ClearAll()
{
    const int n = m_buffer.GetBlockCount();
    // Only the data bytes are zeroed here; no record count, size or time is set.
    for (int i = 0; i < n; ++i)
        std::memset(m_buffer.GetBlockData(i), 0, static_cast<size_t>(m_buffer.GetBlockSize(i)));
    return n;
}

int CIpcRecordBuffer::GetBlockDataSize(int b)
{
    if (!m_buffer.IsLocked())
        return 0;
    const int block = b - 1;
    const int size = m_buffer.GetBlockSize(block);
    if (m_buffer.GetBlockId(block) == kSinglebeamEventBlockId)
        return size;
    // A negative count is taken as 0, and the result never exceeds the block: 5 records of 40
    // bytes in a 160-byte block give 160.
    const int64_t used = static_cast<int64_t>(std::max(m_buffer.GetRecordCount(block), 0)) * m_buffer.GetRecordSize(block);
    return static_cast<int>(std::min<int64_t>(used, size));
}

bool CIpcRecordBuffer::ReadBlockData(int b, void* destination, size_t destination_size)
{
    // Without the lock the size is 0, so nothing is copied and the result is still true.
    const size_t n = std::min(static_cast<size_t>(GetBlockDataSize(b)), destination_size);
    if (n > 0)
        std::memcpy(destination, m_buffer.GetBlockData(b - 1), n);
    return true;
}

bool CIpcRecordBuffer::WriteBlockData(int b, const void* source, int length)
{
    const int size = m_buffer.GetBlockSize(b - 1);
    // An oversized length is cut, not refused: 500 bytes for a 300-byte block copy 300 and return
    // true.
    const int n = std::clamp(length, 0, size);
    if (n > 0)
        std::memcpy(m_buffer.GetBlockData(b - 1), source, static_cast<size_t>(n));
    return true;
}

bool CIpcRecordBuffer::WriteBlockDataAt(int b, int offset, const void* source, int length)
{
    const int size = m_buffer.GetBlockSize(b - 1);
    // The sum is widened to 64 bits so that a large offset cannot overflow and pass the test.
    if (offset < 0 || length < 0 || static_cast<int64_t>(offset) + length > size)
        return false;
    if (length > 0)
        std::memcpy(m_buffer.GetBlockData(b - 1) + offset, source, static_cast<size_t>(length));
    return true;
}

bool CIpcRecordBuffer::BufferExists(const CString& name)
{
    CIpcRecordBuffer reader(name, 0);
    // Opening the handle creates a missing buffer, so having blocks is what counts as existing.
    // The lock is requested directly because Lock would wait without limit; a timeout also gives
    // false.
    if (!reader.m_buffer.LockShared(1000))
        return false;
    const bool has = reader.m_buffer.GetBlockCount() > 0;
    reader.m_buffer.Unlock();
    return has;
}
