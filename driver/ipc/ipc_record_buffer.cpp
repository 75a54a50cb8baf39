/*
 * Offers numbered records in shared-memory blocks and converts between SYSTEMTIME and the buffer's
 * day-and-seconds time. Block and record numbers start at 1 here and are turned into the
 * zero-based indexes of m_buffer, which does the storage. Lock() takes an exclusive lock for a
 * writer and a shared one for a reader; the read and write methods do not lock by themselves, so
 * callers hold the lock around them. ReadRecord and WriteRecord turn exceptions into false, while
 * the other methods let them through.
 */
#include "driver/ipc/ipc_record_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <vector>

namespace {

// Days between 1970-01-01 and the civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d)
{
    // January and February count as the end of the previous year, so a leap day is the last day of
    // its year and needs no special case below.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Months run from March = 0. For 1970-01-01 the year is 1969, so era 4, yoe 369, doy 306 and
    // doe 135080; 4 * 146097 + 135080 - 719468 gives 0.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of days_from_civil, with the same years that start in March. Day 0 gives era 4, doe
// 135080, yoe 369 and doy 306, so mp is 10, which is January, and the last line moves the year
// from 1969 to 1970.
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d)
{
    z += 719468;
    // Division truncates towards zero, so negative days are shifted first to get the era rounded
    // down.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

constexpr int64_t kMjdOfUnixEpoch = 40587; // 1970-01-01

} // namespace

Vexlo::IpcTime IpcTimeFromSystemTime(const SYSTEMTIME& t)
{
    // An all-zero SYSTEMTIME stands for "no time", the same value SystemTimeFromIpcTime returns
    // when it cannot convert.
    if (t.wYear == 0 && t.wMonth == 0 && t.wDay == 0)
        return {};
    if (t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 || t.wDay > 31)
        return {};
    Vexlo::IpcTime out;
    out.day = static_cast<int32_t>(days_from_civil(t.wYear, t.wMonth, t.wDay) + kMjdOfUnixEpoch);
    // Seconds since midnight with the milliseconds as a fraction: 12:30:15.250 becomes 45015.25.
    out.seconds = t.wHour * 3600.0 + t.wMinute * 60.0 + t.wSecond + t.wMilliseconds / 1000.0;
    return out;
}

SYSTEMTIME SystemTimeFromIpcTime(const Vexlo::IpcTime& time)
{
    SYSTEMTIME st{};
    // Written as a negated "less than" so that NaN is refused too; the bound also keeps the
    // product with 1000 within what llround can return.
    if (!time.IsValid() || !(time.seconds < 86400.0 * 366))
        return st;
    int64_t unix_days = time.day - kMjdOfUnixEpoch;
    // Rounding to milliseconds comes before the split into days, so 86399.9996 s becomes 86400000
    // ms and carries into the next day instead of giving hour 24.
    int64_t ms = std::llround(time.seconds * 1000.0);
    unix_days += ms / 86400000;
    ms %= 86400000;
    int64_t y;
    unsigned m, d;
    civil_from_days(unix_days, y, m, d);
    // SYSTEMTIME covers the years 1601 to 30827; outside them the result stays all zero.
    if (y < 1601 || y > 30827)
        return st;
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(m);
    st.wDay = static_cast<WORD>(d);
    // The remainder can be negative for days before 1970; adding 11 makes it positive. Day 0 gives
    // 4 and day -1 gives 10 % 7 = 3, with Sunday as 0.
    st.wDayOfWeek = static_cast<WORD>(((unix_days % 7) + 11) % 7); // 1970-01-01 was a Thursday
    st.wHour = static_cast<WORD>(ms / 3600000);
    st.wMinute = static_cast<WORD>(ms / 60000 % 60);
    st.wSecond = static_cast<WORD>(ms / 1000 % 60);
    st.wMilliseconds = static_cast<WORD>(ms % 1000);
    return st;
}

// Role 1 makes a writer; every other value makes a reader.
CIpcRecordBuffer::CIpcRecordBuffer(const std::string& name, int role)
    : m_writer(role == 1), m_name(name), m_buffer(name)
{
}

// Waits without limit. A reader also fails when there are no blocks yet, and the lock is given
// back first, so false means that no lock is held.
bool CIpcRecordBuffer::Lock()
{
    if (m_writer)
        return m_buffer.LockExclusive(-1);
    if (!m_buffer.LockShared(-1))
        return false;
    if (m_buffer.GetBlockCount() == 0) {
        m_buffer.Unlock();
        return false;
    }
    return true;
}

bool CIpcRecordBuffer::HasData()
{
    // With a lock already held the answer comes from the current mapping; locking again here would
    // be a second, nested hold.
    if (m_buffer.IsLocked())
        return m_buffer.GetBlockCount() > 0;
    if (!Lock())
        return false;
    const bool has = m_buffer.GetBlockCount() > 0;
    m_buffer.Unlock();
    return has;
}

bool CIpcRecordBuffer::ReadRecord(int b, int r, void* destination, size_t destination_size)
{
    try {
        const int block = b - 1;
        const int size = m_buffer.GetRecordSize(block);
        // The limit is the number of slots that fit in the block, not the count of records
        // written, so a slot not yet filled can be read.
        const int capacity = size > 0 ? m_buffer.GetBlockSize(block) / size : 0;
        if (r < 1 || r > capacity || !destination)
            return false;
        // Copies the shorter of the two sizes; when the destination is larger than the record, its
        // remaining bytes are left as they were.
        std::memcpy(destination, m_buffer.GetRecord(block, r - 1), std::min<size_t>(static_cast<size_t>(size), destination_size));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool CIpcRecordBuffer::WriteRecord(int b, int r, const void* source, size_t source_length)
{
    try {
        const int block = b - 1;
        const int size = m_buffer.GetRecordSize(block);
        const int capacity = size > 0 ? m_buffer.GetBlockSize(block) / size : 0;
        if (r < 1 || r > capacity || !source)
            return false;
        uint8_t* record = m_buffer.GetRecord(block, r - 1);
        const size_t n = std::min<size_t>(static_cast<size_t>(size), source_length);
        std::memcpy(record, source, n);
        // Clears the rest of the slot so nothing of an earlier, longer record remains: 10 bytes
        // written to a 16-byte record are followed by 6 zeros.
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
        const int size = m_buffer.GetRecordSize(block);
        const int capacity = size > 0 ? m_buffer.GetBlockSize(block) / size : 0;
        // The number of slots is kept: 10 slots of 8 bytes and a length of 12 need a block of 120
        // bytes. The product is taken in 64 bits so it can be checked before it is narrowed.
        const int64_t grown = static_cast<int64_t>(length) * capacity;
        if (grown > INT32_MAX)
            throw Vexlo::IpcBuffer::ResizeError("Failed to create shared memory with size " + std::to_string(grown)
                                                + ": size out of range");
        m_buffer.ResizeBlock(block, static_cast<int>(grown), true);
        m_buffer.SetRecordSize(block, length);
    }
    const int size = m_buffer.GetRecordSize(block);
    const int capacity = size > 0 ? m_buffer.GetBlockSize(block) / size : 0;
    if (r < 1 || r > capacity)
        throw std::out_of_range("IPCBuffer: Invalid record index");
    std::memcpy(m_buffer.GetRecord(block, r - 1), source, static_cast<size_t>(length));
}

// A time that cannot be converted arrives as an all-zero SYSTEMTIME; the return value does not
// tell.
bool CIpcRecordBuffer::GetTime(SYSTEMTIME* destination)
{
    *destination = SystemTimeFromIpcTime(m_buffer.GetTime());
    return true;
}

bool CIpcRecordBuffer::GetBlockTime(int b, SYSTEMTIME* destination)
{
    *destination = SystemTimeFromIpcTime(m_buffer.GetBlockTime(b - 1));
    return true;
}

bool CIpcRecordBuffer::SetBlockTime(int b, const SYSTEMTIME& time)
{
    m_buffer.SetBlockTime(b - 1, IpcTimeFromSystemTime(time));
    return true;
}

bool CIpcRecordBuffer::SetBlockTimeNow(int b)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    Vexlo::IpcTime t;
    t.day = static_cast<int32_t>(now.tv_sec / 86400 + kMjdOfUnixEpoch);
    // Integer division drops what is below a millisecond: 123456789 ns becomes 0.123 s.
    t.seconds = static_cast<double>(now.tv_sec % 86400) + static_cast<double>(now.tv_nsec / 1000000) / 1000.0;
    m_buffer.SetBlockTime(b - 1, t);
    return true;
}

// The arrays must each hold n entries. Returns the total number of blocks, including those that
// were there before.
int CIpcRecordBuffer::AddBlocks(int n, const int* ids, const int* sizes, const int* record_sizes)
{
    for (int i = 0; i < n; ++i)
        m_buffer.AddBlock(ids[i], sizes[i], record_sizes[i]);
    return m_buffer.GetBlockCount();
}

// For a ring with records this is the newest slot's index plus one, so it follows the ring
// position rather than the count; otherwise it is the record count.
int CIpcRecordBuffer::GetNextRecordNumber(int b)
{
    const int block = b - 1;
    if (m_buffer.IsRingBlock(block) && m_buffer.GetRecordCount(block) > 0)
        return m_buffer.GetLastRecordIndex(block) + 1;
    return m_buffer.GetRecordCount(block);
}

// r is the 1-based number of the newest record; the ring head is set from it. Blocks that are not
// rings are refused.
bool CIpcRecordBuffer::SetLastRecordNumber(int b, int r)
{
    if (!m_buffer.IsRingBlock(b - 1))
        return false;
    m_buffer.SetRingHead(b - 1, r - 1);
    return true;
}

// Zeroes the data bytes alone; record counts, times and ring heads are not reset here.
int CIpcRecordBuffer::ClearAll()
{
    const int n = m_buffer.GetBlockCount();
    for (int i = 0; i < n; ++i)
        std::memset(m_buffer.GetBlockData(i), 0, static_cast<size_t>(m_buffer.GetBlockSize(i)));
    return n;
}

// Number of bytes in use: records times record size, capped at the block size. Three records of 40
// bytes in a 100-byte block give 100. Blocks with id 85 report their whole size, and without a
// lock the result is 0.
int CIpcRecordBuffer::GetBlockDataSize(int b)
{
    if (!m_buffer.IsLocked())
        return 0;
    const int block = b - 1;
    const int size = m_buffer.GetBlockSize(block);
    if (m_buffer.GetBlockId(block) == 85)
        return size;
    const int64_t used = static_cast<int64_t>(std::max(m_buffer.GetRecordCount(block), 0)) * m_buffer.GetRecordSize(block);
    return static_cast<int>(std::min<int64_t>(used, size));
}

bool CIpcRecordBuffer::ReadBlockData(int b, void* destination, size_t destination_size)
{
    // Without a lock GetBlockDataSize gives 0, so nothing is copied although the result is still
    // true.
    const size_t n = std::min(static_cast<size_t>(GetBlockDataSize(b)), destination_size);
    if (n > 0)
        std::memcpy(destination, m_buffer.GetBlockData(b - 1), n);
    return true;
}

bool CIpcRecordBuffer::WriteBlockData(int b, const void* source, int length)
{
    const int size = m_buffer.GetBlockSize(b - 1);
    // A length that is too long is cut to the block and a negative one becomes 0; WriteBlockDataAt
    // refuses such lengths instead.
    const int n = std::clamp(length, 0, size);
    if (n > 0)
        std::memcpy(m_buffer.GetBlockData(b - 1), source, static_cast<size_t>(n));
    return true;
}

bool CIpcRecordBuffer::WriteBlockDataAt(int b, int offset, const void* source, int length)
{
    const int size = m_buffer.GetBlockSize(b - 1);
    // The sum is taken in 64 bits so a large offset plus length cannot overflow. In a 100-byte
    // block, offset 90 with length 20 is refused.
    if (offset < 0 || length < 0 || static_cast<int64_t>(offset) + length > size)
        return false;
    if (length > 0)
        std::memcpy(m_buffer.GetBlockData(b - 1) + offset, source, static_cast<size_t>(length));
    return true;
}

bool CIpcRecordBuffer::BufferExists(const std::string& name)
{
    CIpcRecordBuffer reader(name, 0);
    // Locks m_buffer directly because Lock() would wait without limit. No lock within a second
    // also counts as "does not exist", as does a buffer without blocks.
    if (!reader.m_buffer.LockShared(1000))
        return false;
    const bool has = reader.m_buffer.GetBlockCount() > 0;
    reader.m_buffer.Unlock();
    return has;
}
