// The reading end of the host's shared buffer "MBE_Results" and the codec of its ping records.
//
// Buffer layout (blocks and records counted from 1 at CIpcRecordBuffer):
//   block 1  directory: one sMbeRingEntry (20 bytes) per producing source
//   block k  ring of one source: 70 record slots, positions 1 to 70, written in order and
//            wrapping; the newest record sits before the entry's next write position
// Ping records (little-endian, packed; a time is int32 MJD day, 4 reserved bytes, double
// seconds of day):
//   common (type 0): fixed part of 1617 bytes, the node-data block (249 bytes) at 1617, the
//     beams (sXYZData, 160 bytes each) from 1866; offsets in mbe_buffer_reader.cpp
//   snippet (type 1): fixed part of 57 bytes, the samples (32 bytes each) from 57
//
// Outside bytes are never trusted: the directory's record count, a source's block number,
// record length and write position are checked against the buffer before use, and a record
// whose counts run past its slot is skipped and logged (an empty pointer takes its place, as
// for an unknown record type). The walk of one source ends after at most 70 records.
#pragma once

#include "channel/ipc_record_buffer.h"
#include "recording/mberesult/mbe_ping.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace Vexlo::MbeResult {

using PingQueue = std::deque<std::shared_ptr<PingBase>>;

inline constexpr int32_t kRingCapacity = 70;
inline constexpr size_t kCommonFixedSize = 1617;
inline constexpr size_t kNodeDataSize = 249;
inline constexpr size_t kBeamOffset = kCommonFixedSize + kNodeDataSize; // 1866
inline constexpr size_t kSnippetFixedSize = 57;

struct sMbeRingEntry {
    int32_t data_block;       // from 1
    int32_t key;              // the source's key
    int32_t record_length;    // bytes; 0: nothing readable
    int32_t write_counter;    // compared for equality only
    int32_t next_write;       // 1 to 70
    bool operator==(const sMbeRingEntry&) const = default;
};
static_assert(sizeof(sMbeRingEntry) == 20);
static_assert(offsetof(sMbeRingEntry, record_length) == 8 && offsetof(sMbeRingEntry, next_write) == 16);

using RingDirectory = std::map<int32_t, sMbeRingEntry>;

// Released common pings kept for reuse, so that a reader that runs for hours allocates and
// zero-fills no ping once it has read its first batch (a ping of 1024 beams holds 160 kB of
// beams). A ping taken here goes back when its last holder drops it, from whatever thread; the
// pool lives as long as a ping taken from it. At most `keep` released pings are kept, the rest
// are freed: with `keep` at the pings of one look, the memory kept is never more than what the
// reader's caller held at once already.
class CommonPingPool : public std::enable_shared_from_this<CommonPingPool> {
    struct Tag {};

public:
    CommonPingPool(Tag, size_t keep);
    static std::shared_ptr<CommonPingPool> Create(size_t keep) { return std::make_shared<CommonPingPool>(Tag{}, keep); }

    // A released ping, its fields as its last holder left them and its beams keeping their
    // storage, or a new one. Throws std::bad_alloc.
    std::shared_ptr<CommonPing> Take();
    // Released pings kept now.
    size_t Kept() const;

private:
    void Return(CommonPing* ping) noexcept;

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<CommonPing>> free_; // capacity reserved: returning never allocates
    size_t keep_;
};

// The decoded ping, or an empty pointer for a length of 0, an unknown type byte, or a record
// that does not fit in `length` bytes (its fixed part or its beam or sample count). A common
// ping comes from the pool when one is given (every field written, as in a new ping).
std::shared_ptr<PingBase> DecodePingRecord(const uint8_t* record, size_t length, bool* bad_record = nullptr,
                                           CommonPingPool* pool = nullptr);
// bad_record, when given, tells a record that is too short for its counts from one that is no ping.
// Writes the ping as a record into `length` bytes (snippet form for data kind 98, else common
// form); the beam or sample count is lowered to what fits. False when even the fixed part
// (with the node-data block for the common form) does not fit. Every byte of the record up to
// its last beam or sample is written (reserved bytes zero).
bool EncodePingRecord(uint8_t* buffer, size_t length, const CommonPing& ping);
// 57 + 32 n for data kind 98, else 1913 + 160 n (47 spare bytes behind a common record).
size_t GetPingRecordSize(const CommonPing& ping);

class BufferIterator;

class BufferReader {
public:
    BufferReader() = default;
    virtual ~BufferReader();
    BufferReader(const BufferReader&) = delete;
    BufferReader& operator=(const BufferReader&) = delete;

    // Opens the named buffer as a reader (creating it empty when the host has not yet); whether
    // it holds data. The snapshots are kept.
    bool Open(const std::string& name, bool start_mode);
    bool IsOpen() const { return m_buffer != nullptr; }

    // Appends the pings written since the last look (for every wanted key; empty = all) to the
    // queue, empty pointers for records that are not pings. Whether the buffer holds a block.
    bool ReadPings(PingQueue& queue, bool newest_only, const std::set<int32_t>& keys);
    // The same, filed by the pings' observation ids in the order read (empty pointers dropped).
    bool ReadPingsBySystem(std::map<int32_t, PingQueue>& target, bool newest_only, const std::set<int32_t>& keys);

    // The write counter of every source as the host's directory holds it now, by key; the
    // snapshots are unchanged, so the next ReadPings still delivers everything written since
    // the previous look. Empty when the buffer or its lock is not there.
    std::map<int32_t, uint32_t> PublishedCounters();

    // Takes the shared lock and reads the directory into the current snapshot (the old one
    // becoming the previous); false, lock released and snapshots unchanged, when not granted.
    bool Refresh();
    void Unlock();
    bool TryLock();

    bool Changed() const { return m_changed; }
    const RingDirectory& Previous() const { return m_previous; }
    const RingDirectory& Current() const { return m_current; }
    // Records and directory entries skipped as bad since construction.
    uint64_t BadRecords() const { return m_badRecords; }
    // Pings the host overwrote before this reader looked (it wrote more than a ring holds
    // between two looks, by the entry's write counter), since construction.
    uint64_t LostPings() const { return m_lostPings; }

private:
    friend class BufferIterator;
    // Record `position` (1..70) of the entry's ring, or null; `length` gets the bytes that can be
    // read (the entry's record length clamped to the block's record size).
    const uint8_t* RecordAt(const sMbeRingEntry& entry, int32_t position, size_t& length) const;
    // A directory entry the ring walk can use: its block exists and holds 70 slots, its write
    // position lies in 1..70.
    bool UsableEntry(const sMbeRingEntry& entry) const;
    // The directory's entries, the lock held; `note_bad`: count and log bad directory layouts.
    RingDirectory ReadDirectory(bool note_bad);
    void NoteBad(const char* what, int32_t key, int32_t value);

    bool m_startMode = false;
    bool m_changed = false;
    RingDirectory m_previous;
    RingDirectory m_current;
    std::unique_ptr<CIpcRecordBuffer> m_buffer;
    uint64_t m_badRecords = 0;
    uint64_t m_lostPings = 0;
    // Pings of one look at one source, at most.
    std::shared_ptr<CommonPingPool> m_pool = CommonPingPool::Create(kRingCapacity);
};

// The walk over the records written since the previous snapshot, sources in ascending key order.
class BufferIterator {
public:
    BufferIterator(BufferReader& reader, bool newest_only, const std::set<int32_t>& keys);

    bool AtEnd() const { return m_source == m_reader.m_current.end(); }
    // The current record as a ping (possibly empty), then Advance.
    std::shared_ptr<PingBase> TakePing();
    void Advance();
    void Restart();

private:
    // Moves to the first due source from m_source on (inclusive) and sets its positions.
    void SeekDue();
    bool Wanted(int32_t key) const { return m_keys.empty() || m_keys.count(key) != 0; }

    BufferReader& m_reader;
    bool m_newestOnly;
    std::set<int32_t> m_keys;
    RingDirectory::const_iterator m_source;
    int32_t m_position = 0;
    int32_t m_last = 0;
    int32_t m_remaining = 0; // records left in this source, at most 70
};

} // namespace Vexlo::MbeResult
