/*
 * Keeps a ring of up to 100 time-stamped update rectangles and shares it between a writer and its
 * readers through one record of a named IPC buffer. The writer calls OpenForWriting once, then
 * Publish, which inserts into its own ring and writes the whole ring out under the buffer's lock.
 * A reader calls GetUpdatedArea, which opens the buffer when needed, refreshes the local ring if
 * the shared record changed, and returns the bounds of the rectangles later than a given time.
 */
#include "driver/results/grid_update_buffer.h"

#include "foundation/time/time_conversions.h"
#include "foundation/time/vexlo_time.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace {

constexpr const char* kBufferName = "GRID_UPDATE_RECTANGLE";

// The shared record's image of a ring.
void encode(const CGridUpdateRectangleBuffer::Ring& ring, uint8_t* out)
{
    // Publish passes an uninitialised stack array, so the bytes behind the last entry must be
    // cleared here.
    std::memset(out, 0, CGridUpdateRectangleBuffer::kRecordSize);
    const int32_t n = ring.m_nCount;
    std::memcpy(out, &n, 4);
    std::memcpy(out + 4, &ring.m_nNewest, 4);
    std::memcpy(out + 8, ring.m_keys.data(), sizeof(double) * static_cast<size_t>(n));
    // Keys are packed to the count, not to capacity, so the rectangles move with it: with 3
    // entries they start at byte 8 + 24 = 32. decode must use the same offsets.
    std::memcpy(out + 8 + 8 * n, ring.m_items.data(), sizeof(sUpdateRectangle) * static_cast<size_t>(n));
}

// The ring of a shared record; false, the ring untouched, when its count or newest slot lies
// outside the ring's 100 slots.
bool decode(const uint8_t* in, CGridUpdateRectangleBuffer::Ring& ring)
{
    int32_t n = 0;
    int32_t newest = 0;
    std::memcpy(&n, in, 4);
    std::memcpy(&newest, in + 4, 4);
    constexpr int32_t cap = CGridUpdateRectangleBuffer::Ring::kCapacity;
    // An empty ring passes only with newest -1, a partly filled one only with newest below the
    // count, a full one with any slot from 0 to 99. This check comes before the copies because the
    // count sets their length.
    if (n < 0 || n > cap || newest < -1 || newest >= cap || (n > 0 && newest < 0) || (n < cap && newest >= n)) {
        return false;
    }
    ring.Reset();
    ring.m_nCount = n;
    ring.m_nNewest = newest;
    std::memcpy(ring.m_keys.data(), in + 8, sizeof(double) * static_cast<size_t>(n));
    std::memcpy(ring.m_items.data(), in + 8 + 8 * n, sizeof(sUpdateRectangle) * static_cast<size_t>(n));
    return true;
}

} // namespace

// Seconds since the start of the Unix epoch day, so 30 s into the following day gives 86430.0. An
// invalid time gives 0.0.
double CGridUpdateRectangleBuffer::KeyOf(const CVEXLOTime& t)
{
    if (!t.IsValid()) {
        return 0.0;
    }
    return (t.GetDay() - kMjdUnixEpoch) * 86400.0 + t.GetSeconds();
}

CGridUpdateRectangleBuffer::CGridUpdateRectangleBuffer() : m_name(kBufferName) {}

CGridUpdateRectangleBuffer::~CGridUpdateRectangleBuffer() { drop_handle(); }

void CGridUpdateRectangleBuffer::drop_handle() { m_pBuffer.reset(); }

void CGridUpdateRectangleBuffer::Close()
{
    drop_handle();
    m_nState = kClosed;
}

bool CGridUpdateRectangleBuffer::OpenForWriting()
{
    drop_handle();
    m_nState = kClosed;
    try {
        m_pBuffer = std::make_unique<CIpcRecordBuffer>(m_name, 1);
        CIpcRecordLock lock(*m_pBuffer, false);
        if (lock.held()) {
            auto& m = m_pBuffer->Buffer();
            if (m.GetBlockCount() == 0) {
                m.AddBlock(0, kRecordSize, kRecordSize);
            } else if (m.GetBlockSize(0) < kRecordSize || m.GetRecordSize(0) < kRecordSize) {
                // The block only ever grows: a larger existing one keeps its size.
                m.ResizeBlock(0, std::max(m.GetBlockSize(0), kRecordSize), false);
                m.SetRecordSize(0, kRecordSize);
            }
            // Set only once the layout is settled under the lock; until then Publish refuses with
            // 0.
            m_nState = kWriting;
        }
    } catch (const std::exception&) {
        drop_handle();
        m_nState = kClosed;
    }
    return m_nState == kWriting;
}

int32_t CGridUpdateRectangleBuffer::Publish(const CVEXLOTime& time, const CRealRectBase& r)
{
    if (m_nState != kWriting || !m_pBuffer) {
        return 0;
    }
    const sUpdateRectangle item{static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
                                static_cast<float>(r.bottom)};
    // The local ring takes the rectangle before the lock is tried. If the shared write does not
    // happen, the next successful Publish carries it along, since the whole ring is written each
    // time. The return value 1 therefore does not confirm a shared write.
    m_ring.Insert(KeyOf(time), item);
    try {
        CIpcRecordLock lock(*m_pBuffer, false);
        if (lock.held()) {
            uint8_t record[kRecordSize];
            encode(m_ring, record);
            m_pBuffer->WriteRecord(1, 1, record, sizeof record);
            m_pBuffer->SetBlockTimeNow(1);
        }
    } catch (const std::exception&) {
        // A buffer that another writer laid out wrongly keeps the shared record as it was.
    }
    return 1;
}

bool CGridUpdateRectangleBuffer::OpenForReading()
{
    drop_handle();
    try {
        m_pBuffer = std::make_unique<CIpcRecordBuffer>(m_name, 0);
        if (m_pBuffer->HasData()) {
            m_nState = kReading;
            return true;
        }
    } catch (const std::exception&) {
    }
    // A buffer without data is released again, so the next GetUpdatedArea finds no buffer and
    // retries the opening.
    drop_handle();
    m_nState = kClosed;
    return false;
}

// The caller must hold the buffer's lock, so that time, change counter and record belong together.
void CGridUpdateRectangleBuffer::copy_from_shared()
{
    auto& m = m_pBuffer->Buffer();
    CVEXLOTime time;
    m_pBuffer->GetTime(time);
    const int32_t change = m.GetChangeCounter();
    if (m_bSeen && time == m_tLastSeen && change == m_nLastChange) {
        return;
    }
    uint8_t record[kRecordSize] = {};
    // The time and counter are remembered only after a successful decode; a failed one leaves the
    // ring as it was and is tried again on the next call.
    if (m_pBuffer->ReadRecord(1, 1, record, sizeof record) && decode(record, m_ring)) {
        m_bSeen = true;
        m_tLastSeen = time;
        m_nLastChange = change;
    }
}

// Without a buffer or its lock, the answer comes from the ring as last copied.
CRealRectPosUp CGridUpdateRectangleBuffer::GetUpdatedArea(const CVEXLOTime& since)
{
    if (!m_pBuffer) {
        OpenForReading();
    }
    if (m_pBuffer) {
        try {
            CIpcRecordLock lock(*m_pBuffer, false);
            if (lock.held()) {
                copy_from_shared();
            }
        } catch (const std::exception&) {
        }
    }
    // The small offset leaves out an entry stamped exactly `since`, which the caller already has.
    const double lower = KeyOf(since + 0.0001);
    const int32_t cap = Ring::kCapacity;
    const int32_t newest = m_ring.m_nNewest;
    const double upper = newest >= 0 && newest < cap ? m_ring.m_keys[static_cast<size_t>(newest)] : 0.0;
    const int32_t n = std::min(cap, m_ring.m_nCount);
    // A full ring is walked from the slot after the newest, wrapping round: with newest 41 it
    // starts at 42, and step 58 reaches slot 0.
    const int32_t start = (n == cap && newest >= 0 && newest != cap - 1) ? newest + 1 : 0;
    CRealRectPosUp area;
    for (int32_t i = 0; i < n; ++i) {
        const size_t slot = static_cast<size_t>((start + i) % cap);
        const double key = m_ring.m_keys[slot];
        if (key < lower || key > upper) {
            continue;
        }
        const sUpdateRectangle& r = m_ring.m_items[slot];
        area.Include(r.left, r.top);
        area.Include(r.right, r.bottom);
    }
    return area;
}
