// A named, growable shared buffer of numbered blocks (plain record arrays or rings), and the
// iterator over the ring records written since a reader's previous look.
//
// Shared layout of a buffer named N (little-endian):
//   N + "_MNGT" (8 bytes): int32 total size of the current data mapping, int32 its generation.
//   N + "_" + generation: 24-byte header, one 56-byte descriptor per block, the data area.
// A structural change writes a new generation; other holders follow at their next lock.
#pragma once

#include "channel/shared_memory.h"
#include "foundation/time/vexlo_time.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace Vexlo {

struct IpcBufferHeader {
    int32_t block_count;
    int32_t change_counter;
    sDaySeconds time;
};
static_assert(sizeof(IpcBufferHeader) == 24 && offsetof(IpcBufferHeader, time) == 8);

struct IpcBlockDescriptor {
    int32_t id;
    int32_t size;
    int32_t change_counter;
    int32_t unused;
    sDaySeconds time;
    int32_t record_count;
    int32_t ring_head;
    int32_t record_size;
    int32_t flags; // bit 0: ring block
    int32_t offset;
    // Ring blocks: records written since the block was laid out, modulo 2^32. It lets a
    // reader count records that the writer overwrote before it looked (0 from writers that do
    // not keep it).
    uint32_t written;
};
static_assert(sizeof(IpcBlockDescriptor) == 56);
static_assert(offsetof(IpcBlockDescriptor, time) == 16 && offsetof(IpcBlockDescriptor, record_count) == 32
              && offsetof(IpcBlockDescriptor, ring_head) == 36 && offsetof(IpcBlockDescriptor, record_size) == 40
              && offsetof(IpcBlockDescriptor, flags) == 44 && offsetof(IpcBlockDescriptor, offset) == 48
              && offsetof(IpcBlockDescriptor, written) == 52);

namespace IpcBuffer {
class ResizeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class AddError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
} // namespace IpcBuffer

class BaseIPCBuffer {
public:
    explicit BaseIPCBuffer(const std::string& name) : m_lock(name) {}
    virtual ~BaseIPCBuffer() = default;

protected:
    std::unique_ptr<SharedMemory> m_pData;
    IpcReadWriteLock m_lock;
};

class ResizableIPCBuffer : public BaseIPCBuffer, public virtual ILockable {
public:
    explicit ResizableIPCBuffer(const std::string& name);
    ~ResizableIPCBuffer() override;

    // Follows the management mapping to its current generation; true when it re-mapped.
    bool Refresh();
    // Makes a new generation of `total` bytes current and returns the previous mapping.
    std::unique_ptr<SharedMemory> CreateGeneration(int32_t total);
    // The same, copying the first min(old, new) bytes.
    void Resize(int32_t total);
    std::string GetDataName() const;
    std::string GetNextDataName() const;
    int32_t GetManagedSize() const;
    int32_t GetManagedGeneration() const;
    void SetManagedSize(int32_t size);
    void SetManagedGeneration(int32_t generation);

    bool LockExclusive(int32_t timeout_ms) override;
    bool LockShared(int32_t timeout_ms) override;
    bool Unlock() override;
    bool IsLocked() override { return m_lock.IsLocked(); }

protected:
    virtual void OnMapped() {}
    virtual void OnUnlockExclusive() {}
    size_t ViewSize() const { return m_pData ? m_pData->GetSize() : 0; }
    std::unique_ptr<SharedMemory> m_pManagement;
    std::string m_strName;
    uint32_t m_nGeneration = 0;
};

class MultiIPCBuffer : public ResizableIPCBuffer {
public:
    explicit MultiIPCBuffer(const std::string& name);
    ~MultiIPCBuffer() override = default;

    int32_t GetBlockCount() const;
    int32_t GetChangeCounter() const;
    CVEXLOTime GetTime() const;
    // 24 + 56 x the block count (at most INT32_MAX for a count no view can hold).
    int32_t GetHeaderSize() const;
    int32_t FindBlock(int32_t id) const;

    int32_t GetBlockId(int32_t block) const { return desc(block).id; }
    int32_t GetBlockSize(int32_t block) const { return desc(block).size; }
    int32_t GetBlockChangeCounter(int32_t block) const { return desc(block).change_counter; }
    CVEXLOTime GetBlockTime(int32_t block) const;
    int32_t GetRecordCount(int32_t block) const { return desc(block).record_count; }
    int32_t GetRecordSize(int32_t block) const { return desc(block).record_size; }
    bool IsRingBlock(int32_t block) const { return (desc(block).flags & 1) != 0; }
    int32_t GetRingCapacity(int32_t block) const;
    uint32_t GetRingWritten(int32_t block) const { return desc(block).written; }
    int32_t GetLastRecordIndex(int32_t block) const;

    // Addresses in the current view, valid until the end of the hold. GetRecord does not test
    // the record index; the bounded copies of the record handle do.
    // Record `record` of the block when it lies within the block's capacity, else null; `size`
    // receives the record size. The writable form counts as a change like GetRecord.
    const uint8_t* FindRecord(int32_t block, int32_t record, int32_t& size) const;
    uint8_t* FindRecord(int32_t block, int32_t record, int32_t& size);
    const uint8_t* GetBlockData(int32_t block) const;
    const uint8_t* GetRecord(int32_t block, int32_t record) const;
    uint8_t* GetBlockData(int32_t block);
    uint8_t* GetRecord(int32_t block, int32_t record);

    void SetRecordCount(int32_t block, int32_t count);
    void SetRecordSize(int32_t block, int32_t size);
    // Stores the time (an invalid one as 16 zero bytes) and raises the buffer time to it when
    // it is later.
    void SetBlockTime(int32_t block, const CVEXLOTime& time);
    void SetRingHead(int32_t block, int32_t record);
    int32_t AddRingRecord(int32_t block, const void* data, int32_t length, const void* second = nullptr,
                          int32_t second_length = 0);

    int32_t AddBlock(int32_t id, int32_t size, int32_t record_size);
    int32_t AddRingBlock(int32_t id, int32_t size, int32_t record_size);
    void RemoveBlock(int32_t block);
    void TruncateBlocks(int32_t count);
    void ResizeBlock(int32_t block, int32_t size, bool keep_record_size);

protected:
    void OnMapped() override;
    void OnUnlockExclusive() override;

private:
    const IpcBlockDescriptor& desc(int32_t block) const;
    IpcBlockDescriptor& desc_w(int32_t block);
    IpcBufferHeader* header() const;
    uint8_t* data_area() const;
    void check_block(int32_t block) const;

    IpcBufferHeader* m_pHeader = nullptr;
    bool m_bChanged = false;
};

namespace IpcRing {

// What a reader saw of a ring block at one look. `newest` is −1 for an empty ring.
struct RingSnapshot {
    int32_t change_counter = 0;
    int32_t count = 0;
    int32_t capacity = 0;
    int32_t newest = 0;
    uint32_t written = 0;

    // Takes the snapshot of ring block `block` (0-based) of a buffer this thread holds locked.
    // False, all fields 0, for a plain block.
    bool Take(const MultiIPCBuffer& buffer, int32_t block);
};

// The slots written between two looks, oldest first.
class CBlockIterator {
public:
    CBlockIterator(const RingSnapshot& previous, const RingSnapshot& current);
    int32_t First();
    int32_t Next();
    int32_t Last();
    int32_t Count() const;
    // Records the writer overwrote before this look (it went round the ring more than once).
    uint32_t Lost() const { return m_nLost; }
    bool Split(CBlockIterator& first, CBlockIterator& second) const;
    bool IsValid() const { return m_bValid; }

private:
    CBlockIterator() = default;
    int32_t m_nBegin = 0;
    int32_t m_nEnd = -1;
    int32_t m_nLength = 0;
    bool m_bWrap = false;
    bool m_bValid = false;
    int32_t m_nPos = -1;
    bool m_bDone = true;
    uint32_t m_nLost = 0;
};

} // namespace IpcRing
} // namespace Vexlo
