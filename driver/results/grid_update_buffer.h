// The changed areas of the surface grid, published for the suite's other processes: the last
// 100 rectangles with the times of their changes, copied whole into one record of the shared
// buffer "GRID_UPDATE_RECTANGLE" at every publication. A reader asks for the area updated after
// a time and gets the union of the matching rectangles.
//
// Shared record (2408 bytes, record 1 of block 1): int32 count n (0..100), int32 newest slot
// (-1 when none), n double keys (seconds since 1970-01-01 UTC, 0 for an invalid time) in slot
// order, then n 16-byte rectangles (four float: left, top, right, bottom) in slot order. The
// block's time is stamped with the system time (UTC) of each publication.
//
// One object serves one thread; writer and readers meet only under the buffer's lock.
#pragma once

#include "channel/ipc_record_buffer.h"
#include "foundation/time/vexlo_time.h"
#include "numerics/real_rect.h"
#include "platform/mfc/cstring.h"

#include <array>
#include <cstdint>
#include <memory>

struct sUpdateRectangle {
    float left;
    float top;
    float right;
    float bottom;
};
static_assert(sizeof(sUpdateRectangle) == 16);

// A fixed ring of N items with keys: slots fill 0, 1, 2, ... and, once full, the oldest slot is
// overwritten.
template <class T, class K, int N> class CGPRingBuffer {
public:
    static constexpr int kCapacity = N;

    CGPRingBuffer() { Reset(); }
    virtual ~CGPRingBuffer() = default;

    void Reset()
    {
        m_items.fill(T{});
        m_keys.fill(K{});
        m_nNewest = -1;
        m_nCount = 0;
    }
    void Insert(const K& key, const T& item)
    {
        if (m_nCount < N) {
            ++m_nCount;
        } else if (m_nNewest == N - 1) {
            m_nNewest = -1;
        }
        ++m_nNewest;
        m_items[static_cast<size_t>(m_nNewest)] = item;
        m_keys[static_cast<size_t>(m_nNewest)] = key;
    }

    std::array<T, N> m_items;
    std::array<K, N> m_keys;
    int32_t m_nNewest;  // -1 when empty
    int32_t m_nCount;   // at most N
};

class CGridUpdateRectangleBuffer {
public:
    using Ring = CGPRingBuffer<sUpdateRectangle, double, 100>;
    static constexpr int32_t kRecordSize = 100 * 24 + 8;
    static constexpr int32_t kClosed = 1;
    static constexpr int32_t kReading = 2;
    static constexpr int32_t kWriting = 3;

    CGridUpdateRectangleBuffer();
    virtual ~CGridUpdateRectangleBuffer();
    CGridUpdateRectangleBuffer(const CGridUpdateRectangleBuffer&) = delete;
    CGridUpdateRectangleBuffer& operator=(const CGridUpdateRectangleBuffer&) = delete;

    // Opens the buffer as its writer. The record's block is made when the buffer has none yet
    // and reused (grown to the record when smaller) when it has: opening again adds nothing.
    bool OpenForWriting();
    // 0 unless open for writing; else the rectangle is kept locally and, when the lock is
    // obtained, the whole ring is copied into the shared record; 1.
    int32_t Publish(const CVEXLOTime& time, const CRealRectBase& rectangle);
    bool OpenForReading();
    // The union of the rectangles published after `since` (up to the newest); empty when there
    // is no buffer or none matches. A shared record whose count or newest slot lies outside the
    // ring is not taken.
    CRealRectPosUp GetUpdatedArea(const CVEXLOTime& since);
    void Close();

    int32_t GetState() const { return m_nState; }
    const Ring& GetRing() const { return m_ring; }
    const CString& GetName() const { return m_name; }

    // Seconds since 1970-01-01 UTC of a time; 0 for an invalid one.
    static double KeyOf(const CVEXLOTime& time);

private:
    void drop_handle();
    void copy_from_shared();

    Ring m_ring;
    CString m_name;
    std::unique_ptr<CIpcRecordBuffer> m_pBuffer;
    int32_t m_nState = kClosed;
    // What a reader saw last: the buffer's time and change counter; none at construction, so a
    // reader's first look always copies.
    bool m_bSeen = false;
    CVEXLOTime m_tLastSeen;
    int32_t m_nLastChange = 0;
};
