/*
 * Keeps numbered blocks of records in named shared memory that several processes use under one
 * read/write lock. A small management mapping names the current data mapping; taking the lock runs
 * Refresh, which follows it, and OnMapped then points m_pHeader into the new view. Adding,
 * removing or resizing a block goes through CreateGeneration: positions are read from the old view
 * first, the content is copied across, the old mapping is closed and the block count is stored
 * last. RingSnapshot and CBlockIterator, at the end, turn two looks at a ring into the slots
 * written between them.
 */
#include "channel/multi_ipc_buffer.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace Vexlo {

namespace {

// Positions are computed from these two sizes with byte arithmetic, so they must stay equal to the
// struct sizes asserted in the header.
constexpr int32_t kHeaderSize = 24;
constexpr int32_t kDescriptorSize = 56;

struct Management {
    int32_t size;
    int32_t generation;
};
static_assert(sizeof(Management) == 8);

void throw_block_index() { throw std::out_of_range("IPCBuffer: Invalid block index"); }

// Counters and offsets in shared memory hold whatever another process wrote: arithmetic on them
// wraps modulo 2^32, as a counter should, instead of overflowing.
int32_t wrapping_add(int32_t value, int32_t delta)
{
    // Unsigned arithmetic is defined on overflow where signed is not: INT32_MAX plus 1 becomes
    // INT32_MIN here.
    return static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(delta));
}
int32_t wrapping_sub(int32_t value, int32_t delta)
{
    return static_cast<int32_t>(static_cast<uint32_t>(value) - static_cast<uint32_t>(delta));
}
void bump(int32_t& counter) { counter = wrapping_add(counter, 1); }

// The %1% / %2% placeholders, filled in order.
std::string fill(std::string text, const std::string& a, const std::string& b = {})
{
    // Replaces the first occurrence only; the 3 in the replace call is the length of a key such as
    // %1%.
    auto put = [&](const char* key, const std::string& value) {
        if (auto at = text.find(key); at != std::string::npos)
            text.replace(at, 3, value);
    };
    put("%1%", a);
    put("%2%", b);
    return text;
}

// Takes the sum in 64 bits so that a total beyond INT32_MAX is seen and refused instead of
// wrapping to a small or negative size. The lower bound leaves room for the buffer header.
int32_t checked_total(int64_t total)
{
    if (total < kHeaderSize || total > INT32_MAX)
        throw IpcBuffer::ResizeError(fill("Failed to create shared memory with size %1%: %2%", std::to_string(total),
                                          "size out of range"));
    return static_cast<int32_t>(total);
}

sDaySeconds to_slot(const CVEXLOTime& t)
{
    if (!t.IsValid())
        return sDaySeconds{0, 0, 0.0};
    return sDaySeconds{t.GetDay(), 0, t.GetSeconds()};
}

CVEXLOTime from_slot(const sDaySeconds& s) { return CVEXLOTime(s); }

// A structural change fills a new, zeroed generation and writes its block count last, so that a
// writer that dies in the middle of the change leaves a buffer without blocks, never a block
// count that contradicts the descriptors and data copied so far. This copies the rest of the
// header.
void copy_header_but_count(uint8_t* now, const uint8_t* old)
{
    // Skips bytes 0 to 3, the block count, and copies the other 20: the change counter and the
    // buffer time.
    constexpr size_t count = sizeof(IpcBufferHeader::block_count);
    std::memcpy(now + count, old + count, kHeaderSize - count);
}

} // namespace

// ---- ResizableIPCBuffer

ResizableIPCBuffer::ResizableIPCBuffer(const std::string& name) : BaseIPCBuffer(name), m_strName(name)
{
    // A managed size of 0 means that no data generation has been laid out yet; the MultiIPCBuffer
    // constructor tests for it.
    const Management zero{0, 0};
    m_pManagement = std::make_unique<SharedMemory>(name + "_MNGT", 8u, 0u, &zero);
    if (m_pManagement->GetSize() < sizeof(Management))
        throw std::runtime_error("Could not create shared memory: " + name + "_MNGT");
}

ResizableIPCBuffer::~ResizableIPCBuffer()
{
    if (m_pData)
        m_pData->Close();
    m_pManagement->Close();
}

int32_t ResizableIPCBuffer::GetManagedSize() const
{
    return static_cast<const Management*>(m_pManagement->GetData())->size;
}
int32_t ResizableIPCBuffer::GetManagedGeneration() const
{
    return static_cast<const Management*>(m_pManagement->GetData())->generation;
}
void ResizableIPCBuffer::SetManagedSize(int32_t size) { static_cast<Management*>(m_pManagement->GetData())->size = size; }
void ResizableIPCBuffer::SetManagedGeneration(int32_t generation)
{
    static_cast<Management*>(m_pManagement->GetData())->generation = generation;
}

std::string ResizableIPCBuffer::GetDataName() const { return m_strName + "_" + std::to_string(m_nGeneration); }
std::string ResizableIPCBuffer::GetNextDataName() const
{
    // Counts from the managed generation, not from the one this handle has mapped. The unsigned
    // form keeps the name free of a minus sign: 2147483647 is followed by 2147483648.
    return m_strName + "_" + std::to_string(static_cast<uint32_t>(GetManagedGeneration()) + 1);
}

bool ResizableIPCBuffer::Refresh()
{
    // Tests for a difference, not for a greater number, so a handle that is several generations
    // behind goes straight to the current one and a wrapped counter still works. Call it with the
    // lock held, since the size and the generation are two separate reads.
    const uint32_t managed = static_cast<uint32_t>(GetManagedGeneration());
    if (managed == m_nGeneration)
        return false;
    // The new generation is mapped before anything changes: when that fails, this handle keeps
    // the generation it had and the next lock tries again.
    const int32_t size = GetManagedSize();
    std::unique_ptr<SharedMemory> next;
    if (size > 0)
        next = std::make_unique<SharedMemory>(m_strName + "_" + std::to_string(managed), static_cast<uint32_t>(size), 0u,
                                              nullptr);
    // From here on, addresses taken from the old view are invalid. With a managed size of 0 the
    // handle ends up with no mapping, and OnMapped must cope with that.
    if (m_pData)
        m_pData->Close();
    m_pData = std::move(next);
    m_nGeneration = managed;
    OnMapped();
    return true;
}

// The new mapping is made and its size checked before the management record changes, so a failure
// leaves both this handle and the other processes on the old generation. The caller must hold the
// exclusive lock, which is not tested here, and must copy what it needs from the returned mapping
// and close it.
std::unique_ptr<SharedMemory> ResizableIPCBuffer::CreateGeneration(int32_t total)
{
    std::unique_ptr<SharedMemory> next;
    try {
        next = std::make_unique<SharedMemory>(GetNextDataName(), static_cast<uint32_t>(total), 0u, nullptr);
    } catch (const std::exception& e) {
        throw IpcBuffer::ResizeError(fill("Failed to create shared memory with size %1%: %2%", std::to_string(total),
                                          e.what()));
    }
    if (next->GetSize() < static_cast<size_t>(total)) // a stale mapping of that name with another size
        throw IpcBuffer::ResizeError(fill("Failed to create shared memory with size %1%: %2%", std::to_string(total),
                                          "Could not create shared memory: " + GetNextDataName()));
    // The size first: a writer that dies between the two leaves the old generation current.
    SetManagedSize(total);
    SetManagedGeneration(wrapping_add(GetManagedGeneration(), 1));
    m_nGeneration = static_cast<uint32_t>(GetManagedGeneration());
    // After the swap, m_pData is the new mapping and next the old one, which is null when nothing
    // was mapped before.
    std::swap(next, m_pData);
    OnMapped();
    return next;
}

void ResizableIPCBuffer::Resize(int32_t total)
{
    // ViewSize already means the new mapping in the copy below: going from 136 to 80 bytes copies
    // 80, from 80 to 136 also 80.
    auto previous = CreateGeneration(total);
    if (previous && previous->GetData())
        std::memcpy(m_pData->GetData(), previous->GetData(), std::min(previous->GetSize(), ViewSize()));
    if (previous)
        previous->Close();
}

// Following a new generation may fail (its mapping cannot be made); the lock is then given back
// before the error leaves, so that a failed reader never blocks the writer of another process.
bool ResizableIPCBuffer::LockExclusive(int32_t timeout_ms)
{
    // A timeout returns before Refresh, because the management record may only be followed under
    // the lock.
    if (!m_lock.LockExclusive(timeout_ms))
        return false;
    try {
        Refresh();
    } catch (...) {
        m_lock.UnlockExclusive();
        throw;
    }
    return true;
}

bool ResizableIPCBuffer::LockShared(int32_t timeout_ms)
{
    if (!m_lock.LockShared(timeout_ms))
        return false;
    try {
        Refresh();
    } catch (...) {
        m_lock.UnlockShared();
        throw;
    }
    return true;
}

bool ResizableIPCBuffer::Unlock()
{
    if (m_lock.IsLockedShared()) {
        m_lock.UnlockShared();
    } else if (m_lock.IsLockedExclusive()) {
        // Runs before the lock is released, so the next holder already sees the raised change
        // counter.
        OnUnlockExclusive();
        m_lock.UnlockExclusive();
    } else {
        return false;
    }
    return true;
}

// ---- MultiIPCBuffer

MultiIPCBuffer::MultiIPCBuffer(const std::string& name) : ResizableIPCBuffer(name)
{
    // The data mapping is made here and not in the base constructor: there the call of OnMapped
    // would reach the empty base version, and m_pHeader would stay null. Holding the lock across
    // the size test keeps two processes from both laying out the same new name.
    m_lock.LockExclusive(-1);
    try {
        Refresh();
        if (GetManagedSize() == 0) {
            // A new name: lay out the empty buffer as generation 1.
            SetManagedGeneration(wrapping_add(GetManagedGeneration(), 1));
            SetManagedSize(kHeaderSize);
            m_pData = std::make_unique<SharedMemory>(name + "_" + std::to_string(GetManagedGeneration()),
                                                   static_cast<uint32_t>(kHeaderSize), 0u, nullptr);
            m_nGeneration = static_cast<uint32_t>(GetManagedGeneration());
            OnMapped();
            // The time starts at second -1 of day 0, so that even the zero slot stored for an
            // invalid time compares as later in SetBlockTime.
            if (m_pHeader)
                *m_pHeader = IpcBufferHeader{0, 0, sDaySeconds{0, 0, -1.0}};
        }
    } catch (...) {
        m_lock.UnlockExclusive();
        throw;
    }
    m_lock.UnlockExclusive();
    m_bChanged = false;
}

void MultiIPCBuffer::OnMapped()
{
    // A missing mapping or one shorter than the header gives a null m_pHeader. The counters then
    // read as 0, while header() and check_block throw.
    m_pHeader = ViewSize() >= static_cast<size_t>(kHeaderSize) ? static_cast<IpcBufferHeader*>(m_pData->GetData()) : nullptr;
}

void MultiIPCBuffer::OnUnlockExclusive()
{
    // Adds one for the whole hold, however many blocks were changed in it; AddBlock adds its own
    // step besides. The block counters, in contrast, go up with each writable access.
    if (m_bChanged && m_pHeader)
        bump(m_pHeader->change_counter);
    m_bChanged = false;
}

IpcBufferHeader* MultiIPCBuffer::header() const
{
    if (!m_pHeader)
        throw std::out_of_range("IPCBuffer: Invalid block index");
    return m_pHeader;
}

int32_t MultiIPCBuffer::GetHeaderSize() const
{
    // Two blocks give 24 + 2 * 56 = 136. The sum is made in 64 bits because the count comes from
    // shared memory and may be absurdly large.
    return static_cast<int32_t>(std::min<int64_t>(kHeaderSize + int64_t{kDescriptorSize} * GetBlockCount(), INT32_MAX));
}

// A negative count from shared memory is read as 0, so loops and size sums can rely on a count of
// at least 0.
int32_t MultiIPCBuffer::GetBlockCount() const { return m_pHeader ? std::max(m_pHeader->block_count, 0) : 0; }
int32_t MultiIPCBuffer::GetChangeCounter() const { return m_pHeader ? m_pHeader->change_counter : 0; }
CVEXLOTime MultiIPCBuffer::GetTime() const { return m_pHeader ? from_slot(m_pHeader->time) : CVEXLOTime(); }

uint8_t* MultiIPCBuffer::data_area() const
{
    // Block offsets are relative to this address, not to the start of the view. Adding a
    // descriptor therefore moves the area by 56 bytes without touching the offsets already stored.
    return reinterpret_cast<uint8_t*>(header()) + kHeaderSize + int64_t{kDescriptorSize} * GetBlockCount();
}

// The layout comes from other processes: a block must lie inside the view before any address
// in it is handed out.
void MultiIPCBuffer::check_block(int32_t block) const
{
    const int64_t count = GetBlockCount();
    if (block < 0 || block >= count)
        throw_block_index();
    const int64_t view = static_cast<int64_t>(ViewSize());
    // The whole descriptor table must fit before one entry is read. With a view of 100 bytes and a
    // count of 2, the table would end at 136, so the call throws.
    if (kHeaderSize + kDescriptorSize * count > view)
        throw_block_index();
    const auto& d = reinterpret_cast<const IpcBlockDescriptor*>(reinterpret_cast<const uint8_t*>(m_pHeader) + kHeaderSize)[block];
    const int64_t start = kHeaderSize + kDescriptorSize * count + static_cast<int64_t>(d.offset);
    // The sum is 64 bits wide, so a large offset plus a large size cannot wrap and pass the test.
    // The record size is only tested for being negative; whether a record fits the block is left
    // to the capacity.
    if (d.offset < 0 || d.size < 0 || d.record_size < 0 || start + d.size > view)
        throw std::out_of_range("IPCBuffer: Block outside the buffer");
}

const IpcBlockDescriptor& MultiIPCBuffer::desc(int32_t block) const
{
    check_block(block);
    return reinterpret_cast<const IpcBlockDescriptor*>(reinterpret_cast<const uint8_t*>(m_pHeader) + kHeaderSize)[block];
}

IpcBlockDescriptor& MultiIPCBuffer::desc_w(int32_t block)
{
    auto& d = const_cast<IpcBlockDescriptor&>(desc(block));
    // Only changes made under the exclusive lock are counted. Each call counts one, even if the
    // caller then writes nothing, so use desc for plain reads.
    if (m_lock.IsLockedExclusive()) {
        bump(d.change_counter);
        m_bChanged = true;
    }
    return d;
}

// Returns the block count when no block has the id, so compare the result with GetBlockCount
// before using it. With duplicate ids the lowest index wins.
int32_t MultiIPCBuffer::FindBlock(int32_t id) const
{
    const int32_t n = GetBlockCount();
    for (int32_t i = 0; i < n; ++i)
        if (desc(i).id == id)
            return i;
    return n;
}

CVEXLOTime MultiIPCBuffer::GetBlockTime(int32_t block) const { return from_slot(desc(block).time); }

int32_t MultiIPCBuffer::GetRingCapacity(int32_t block) const
{
    const auto& d = desc(block);
    // Division drops a remainder: 1000 bytes with records of 300 give 3 slots, and the last 100
    // bytes stay unused.
    return d.record_size > 0 ? d.size / d.record_size : 0;
}

int32_t MultiIPCBuffer::GetLastRecordIndex(int32_t block) const
{
    const auto& d = desc(block);
    const int32_t capacity = GetRingCapacity(block);
    // An empty ring yields the capacity, one past the last slot. SetRingHead accepts that same
    // value and turns it into head 0.
    if (d.record_count == 0)
        return capacity;
    // The head is the next slot to write, so the newest record lies just before it. Head 3 gives
    // 2; head 0 in a full ring of 4 gives 4 - 1 = 3.
    return d.ring_head > 0 ? d.ring_head - 1 : wrapping_sub(d.record_count, 1);
}

const uint8_t* MultiIPCBuffer::FindRecord(int32_t block, int32_t record, int32_t& size) const
{
    const auto& d = desc(block);
    // The size is set even when the index is out of range and null is returned.
    size = d.record_size;
    const int32_t capacity = d.record_size > 0 ? d.size / d.record_size : 0;
    if (record < 0 || record >= capacity)
        return nullptr;
    return data_area() + d.offset + static_cast<int64_t>(record) * d.record_size;
}

uint8_t* MultiIPCBuffer::FindRecord(int32_t block, int32_t record, int32_t& size)
{
    // as_const selects the const overload; without it this function would call itself without end.
    const uint8_t* r = std::as_const(*this).FindRecord(block, record, size);
    if (!r)
        return nullptr;
    // Called for its counting alone, and only after the record was found, so a failed lookup does
    // not count as a change.
    desc_w(block);
    return const_cast<uint8_t*>(r);
}

const uint8_t* MultiIPCBuffer::GetBlockData(int32_t block) const { return data_area() + desc(block).offset; }
const uint8_t* MultiIPCBuffer::GetRecord(int32_t block, int32_t record) const
{
    return GetBlockData(block) + static_cast<int64_t>(record) * desc(block).record_size;
}
uint8_t* MultiIPCBuffer::GetBlockData(int32_t block) { return data_area() + desc_w(block).offset; }
uint8_t* MultiIPCBuffer::GetRecord(int32_t block, int32_t record)
{
    // GetBlockData has already counted the change, so the record size is read through desc to
    // avoid counting twice.
    return GetBlockData(block) + static_cast<int64_t>(record) * desc(block).record_size;
}

void MultiIPCBuffer::SetRecordCount(int32_t block, int32_t count) { desc_w(block).record_count = count; }
void MultiIPCBuffer::SetRecordSize(int32_t block, int32_t size) { desc_w(block).record_size = size; }

void MultiIPCBuffer::SetBlockTime(int32_t block, const CVEXLOTime& time)
{
    auto& d = desc_w(block);
    d.time = to_slot(time);
    auto& h = header()->time;
    // The difference in seconds, buffer time minus block time. Buffer at day 10, second 86000 and
    // block at day 11, second 100 give -86400 + 85900 = -500, so the buffer time is raised.
    const double diff = (static_cast<double>(h.day) - d.time.day) * 86400.0 + (h.seconds - d.time.seconds);
    if (diff < 0)
        h = d.time;
}

// Takes the index of the newest record, not the head itself, and stores the slot after it. With a
// capacity of 4, record 1 sets head 2, while record 3 and the empty value 4 both set head 0.
void MultiIPCBuffer::SetRingHead(int32_t block, int32_t record)
{
    const int32_t capacity = GetRingCapacity(block);
    if (record < 0 || record > capacity)
        throw std::out_of_range("IPCBuffer: Invalid record index");
    auto& d = desc_w(block);
    if (record == capacity)
        d.ring_head = 0;
    else
        d.ring_head = record + 1 == capacity ? 0 : record + 1;
}

int32_t MultiIPCBuffer::AddRingRecord(int32_t block, const void* data, int32_t length, const void* second,
                                      int32_t second_length)
{
    // The descriptor is checked once per record; it stays valid until a resize maps a new view.
    IpcBlockDescriptor* d = &const_cast<IpcBlockDescriptor&>(desc(block));
    // Without a first part nothing is written, even if a second part is given; the unchanged
    // record count is returned.
    if (length <= 0 || !data)
        return d->record_count;
    if (!second || second_length < 0)
        second_length = 0;
    const int32_t capacity = d->record_size > 0 ? d->size / d->record_size : 0;
    if (capacity <= 0)
        return d->record_count;
    const int64_t m = static_cast<int64_t>(length) + second_length;
    if (d->record_size < m) {
        try {
            // A tenth more room per slot; the number of slots stays.
            const int64_t slot = m + m / 10;
            // A record of 100 bytes gets a slot of 110, so a ring of 4 slots needs 440 bytes. The
            // product is tested in 64 bits before it is narrowed for ResizeBlock.
            if (slot * capacity > INT32_MAX)
                throw IpcBuffer::ResizeError(fill("Failed to create shared memory with size %1%: %2%",
                                                  std::to_string(slot * capacity), "size out of range"));
            ResizeBlock(block, static_cast<int32_t>(slot * capacity), true);
        } catch (const IpcBuffer::ResizeError& e) {
            throw IpcBuffer::AddError(fill("Failed to add ring record because resizing of the block failed: %1%", e.what()));
        }
        // ResizeBlock closed the mapping that d pointed into, so the descriptor must be fetched
        // again from the new one.
        d = &const_cast<IpcBlockDescriptor&>(desc(block));
    }
    // A change of the block, as desc_w counts it.
    if (m_lock.IsLockedExclusive()) {
        bump(d->change_counter);
        m_bChanged = true;
    }
    if (d->ring_head < 0 || d->ring_head >= capacity)
        d->ring_head = 0; // a head from elsewhere that points outside the ring
    uint8_t* const area = data_area() + d->offset;
    const int32_t record_size = d->record_size;
    uint8_t* slot = area + static_cast<int64_t>(d->ring_head) * record_size;
    // The two parts are stored end to end in one slot. Bytes of the slot beyond them keep what an
    // earlier record left there, and the length of this record is not stored.
    std::memcpy(slot, data, static_cast<size_t>(length));
    if (second_length > 0)
        std::memcpy(slot + length, second, static_cast<size_t>(second_length));
    const int32_t head = d->ring_head + 1 >= capacity ? 0 : d->ring_head + 1;
    d->ring_head = head;
    // The count stops at the capacity, while written goes on. Their difference in behaviour is
    // what lets CBlockIterator tell a full round from no change.
    if (d->record_count < capacity)
        ++d->record_count;
    ++d->written;
    // Records are usually added in runs, into slots a reader in another process read last: ask
    // for the next slot's first lines now, so that their transfer overlaps this return.
    const uint8_t* next = area + static_cast<int64_t>(head) * record_size;
    // Touches at most four steps of 64 bytes; a record of 100 bytes asks for offsets 0 and 64. The
    // prefetch is only a hint and changes no data.
    for (int32_t line = 0; line < std::min<int32_t>(record_size, 256); line += 64)
        __builtin_prefetch(next + line, 1);
    return d->record_count;
}

int32_t MultiIPCBuffer::AddBlock(int32_t id, int32_t size, int32_t record_size)
{
    if (size < 0 || record_size < 0)
        throw std::out_of_range("IPCBuffer: Invalid block size");
    // These values must be taken before CreateGeneration: afterwards m_pHeader points to the new
    // view, whose block count is still 0.
    const int32_t n = GetBlockCount();
    const int32_t h = GetHeaderSize();
    const int32_t t = static_cast<int32_t>(ViewSize());
    // This also stops a handle without a mapping, where t is 0 and h is 24, so previous is not
    // null below.
    if (h > t) // a block count from elsewhere that the view cannot hold
        throw std::out_of_range("IPCBuffer: Block outside the buffer");
    // A first block of 1000 bytes in an empty buffer gives 24 + 1000 + 56 = 1080.
    const int32_t total = checked_total(static_cast<int64_t>(t) + size + kDescriptorSize);
    auto previous = CreateGeneration(total);
    const uint8_t* old = static_cast<const uint8_t*>(previous->GetData());
    uint8_t* now = static_cast<uint8_t*>(m_pData->GetData());
    copy_header_but_count(now, old);
    std::memcpy(now + kHeaderSize, old + kHeaderSize, static_cast<size_t>(h - kHeaderSize));
    IpcBlockDescriptor d{};
    d.id = id;
    d.size = size;
    d.time = sDaySeconds{0, 0, -1.0};
    // A record size of 0 makes the whole block one record.
    d.record_size = record_size != 0 ? record_size : size;
    // The data go behind the existing area, so the other offsets hold. After a first block of 1000
    // bytes, t is 1080 and h is 80, which gives the second block offset 1000.
    d.offset = t - h;
    std::memcpy(now + h, &d, sizeof d);
    // The old data area starts 56 bytes later now, because the new descriptor takes the place
    // where it began.
    std::memcpy(now + h + kDescriptorSize, old + h, static_cast<size_t>(t - h));
    previous->Close();
    m_pHeader->block_count = n + 1;
    bump(m_pHeader->change_counter);
    m_bChanged = true;
    return n;
}

int32_t MultiIPCBuffer::AddRingBlock(int32_t id, int32_t size, int32_t record_size)
{
    int32_t index;
    try {
        index = AddBlock(id, size, record_size);
    } catch (const IpcBuffer::ResizeError& e) {
        // A failed resize is passed on as AddError; the out_of_range errors of AddBlock go through
        // unchanged.
        throw IpcBuffer::AddError(fill("Failed to add ring block because resizing of the block failed: %1%", e.what()));
    }
    desc_w(index).flags = 1;
    return index;
}

void MultiIPCBuffer::RemoveBlock(int32_t block)
{
    // A copy, not a reference: the descriptor lives in the mapping that is closed further down.
    const IpcBlockDescriptor removed = desc(block);
    const int32_t n = GetBlockCount();
    const int32_t h = GetHeaderSize();
    const int32_t t = static_cast<int32_t>(ViewSize());
    const int32_t s = removed.size;
    auto previous = CreateGeneration(checked_total(static_cast<int64_t>(t) - s - kDescriptorSize));
    const uint8_t* old = static_cast<const uint8_t*>(previous->GetData());
    uint8_t* now = static_cast<uint8_t*>(m_pData->GetData());
    const size_t before_desc = static_cast<size_t>(kHeaderSize + kDescriptorSize * block);
    copy_header_but_count(now, old);
    std::memcpy(now + kHeaderSize, old + kHeaderSize, before_desc - kHeaderSize);
    // Closes the gap in the table. Removing block 1 of 3 copies one descriptor into its place, so
    // later blocks get an index one lower and callers must look up indices they kept.
    std::memcpy(now + before_desc, old + before_desc + kDescriptorSize, static_cast<size_t>(kDescriptorSize * (n - block - 1)));
    const uint8_t* old_area = old + h;
    uint8_t* new_area = now + h - kDescriptorSize;
    std::memcpy(new_area, old_area, static_cast<size_t>(removed.offset));
    const int32_t after = removed.offset + s;
    std::memcpy(new_area + removed.offset, old_area + after, static_cast<size_t>(t - h - after));
    previous->Close();
    auto* descs = reinterpret_cast<IpcBlockDescriptor*>(now + kHeaderSize);
    for (int32_t i = block; i < n - 1; ++i) {
        // AddBlock appends data in index order, so the blocks after the removed one also lie
        // behind it in the area. Sizes 100, 50 and 30 have offsets 0, 100 and 150; without the
        // middle block the last moves to 100.
        descs[i].offset = wrapping_sub(descs[i].offset, s);
        if (m_lock.IsLockedExclusive()) {
            bump(descs[i].change_counter);
            m_bChanged = true;
        }
    }
    m_pHeader->block_count = n - 1;
}

void MultiIPCBuffer::TruncateBlocks(int32_t count)
{
    const int32_t n = GetBlockCount();
    // Truncation only shrinks: a count that is negative or not below the current one leaves the
    // buffer as it is.
    if (count < 0 || count >= n)
        return;
    // The kept blocks stay where they are: the new data area reaches to the end of the furthest
    // of them. Blocks need not lie end to end from the start of the area: a writer that died in a
    // change leaves a generation without blocks whose data area the next added block follows.
    int64_t data = 0;
    // Measured while the old view is still current, since desc reads through m_pHeader. Each kept
    // descriptor is also checked here, so a bad one throws before a generation is made.
    for (int32_t i = 0; i < count; ++i)
        data = std::max<int64_t>(data, int64_t{desc(i).offset} + desc(i).size);
    const int32_t h = GetHeaderSize();
    auto previous = CreateGeneration(checked_total(kHeaderSize + kDescriptorSize * count + data));
    const uint8_t* old = static_cast<const uint8_t*>(previous->GetData());
    uint8_t* now = static_cast<uint8_t*>(m_pData->GetData());
    const int32_t nh = kHeaderSize + kDescriptorSize * count;
    copy_header_but_count(now, old);
    std::memcpy(now + kHeaderSize, old + kHeaderSize, static_cast<size_t>(nh - kHeaderSize));
    std::memcpy(now + nh, old + h, static_cast<size_t>(data));
    previous->Close();
    m_pHeader->block_count = count;
}

void MultiIPCBuffer::ResizeBlock(int32_t block, int32_t size, bool keep_record_size)
{
    const IpcBlockDescriptor before = desc(block);
    // An equal size returns at once, so the record size stays as it is whatever keep_record_size
    // says.
    if (size == before.size)
        return;
    if (size < 0)
        throw std::out_of_range("IPCBuffer: Invalid block size");
    const int32_t n = GetBlockCount();
    const int32_t h = GetHeaderSize();
    const int32_t t = static_cast<int32_t>(ViewSize());
    // Negative when the block shrinks. Both sizes are at least 0 here, so the subtraction cannot
    // overflow.
    const int32_t delta = size - before.size;
    auto previous = CreateGeneration(checked_total(static_cast<int64_t>(t) + delta));
    const uint8_t* old = static_cast<const uint8_t*>(previous->GetData());
    uint8_t* now = static_cast<uint8_t*>(m_pData->GetData());
    copy_header_but_count(now, old);
    std::memcpy(now + kHeaderSize, old + kHeaderSize, static_cast<size_t>(h - kHeaderSize));
    const uint8_t* old_area = old + h;
    uint8_t* new_area = now + h;
    std::memcpy(new_area, old_area, static_cast<size_t>(before.offset));
    const int32_t old_after = before.offset + before.size;
    // The data behind the block shift by delta; the offsets of the later blocks are adjusted to
    // match in the last loop.
    std::memcpy(new_area + before.offset + size, old_area + old_after, static_cast<size_t>(t - h - old_after));

    auto* descs = reinterpret_cast<IpcBlockDescriptor*>(now + kHeaderSize);
    auto& d = descs[block];
    const int32_t old_capacity = before.record_size > 0 ? before.size / before.record_size : 0;
    int32_t record_size = before.record_size;
    // Rings keep their number of slots whatever keep_record_size says, so the head and the count
    // stay meaningful: 4 slots in 400 bytes become 4 slots of 200 in 800. A plain block that keeps
    // its record size gets more or fewer records instead, and the record size is cut only when it
    // exceeds the block.
    if ((before.flags & 1) != 0 || !keep_record_size)
        record_size = old_capacity > 0 ? size / old_capacity : size; // the number of records stays
    else if (record_size > size)
        record_size = size;
    d.size = size;
    d.record_size = record_size;
    if (m_lock.IsLockedExclusive()) {
        bump(d.change_counter);
        m_bChanged = true;
    }
    // The block's data are zero in the new mapping; copy what fits of each old record.
    if (before.record_size > 0 && before.record_count != 0 && record_size > 0) {
        const int32_t new_capacity = size / record_size;
        const int32_t records = std::min(old_capacity, new_capacity);
        const int32_t each = std::min(before.record_size, record_size);
        for (int32_t r = 0; r < records; ++r)
            std::memcpy(new_area + before.offset + static_cast<int64_t>(r) * record_size,
                        old_area + before.offset + static_cast<int64_t>(r) * before.record_size, static_cast<size_t>(each));
    }
    previous->Close();
    for (int32_t i = block + 1; i < n; ++i) {
        descs[i].offset = wrapping_add(descs[i].offset, delta);
        if (m_lock.IsLockedExclusive()) {
            // These blocks moved although their content did not change; the raised counter tells
            // readers so.
            bump(descs[i].change_counter);
            m_bChanged = true;
        }
    }
    m_pHeader->block_count = n;
}

// ---- Ring snapshots and the iterator

namespace IpcRing {

bool RingSnapshot::Take(const MultiIPCBuffer& buffer, int32_t block)
{
    *this = RingSnapshot{};
    if (!buffer.IsRingBlock(block))
        return false;
    change_counter = buffer.GetBlockChangeCounter(block);
    count = buffer.GetRecordCount(block);
    capacity = buffer.GetRingCapacity(block);
    // GetLastRecordIndex reports an empty ring as the capacity, so that case is replaced by -1,
    // which makes the next look start at slot 0.
    newest = count > 0 ? buffer.GetLastRecordIndex(block) : -1;
    written = buffer.GetRingWritten(block);
    return true;
}

CBlockIterator::CBlockIterator(const RingSnapshot& p, const RingSnapshot& q)
{
    m_nLength = std::clamp(q.count, 0, std::max(q.capacity, 0));
    // Unsigned subtraction stays right across a wrap: from 4294967290 to 4 is 10 records.
    const uint32_t written = q.written - p.written;
    // Change counters wrap: the later of two is the one a positive distance ahead.
    const bool counter_went_back = wrapping_sub(q.change_counter, p.change_counter) < 0;
    // A default-made snapshot has capacity 0, so a first look at a ring that has slots takes this
    // branch and gets all its records.
    if (q.count < p.count || q.capacity != p.capacity || counter_went_back) {
        // Re-created or shrunk: every valid slot in slot order.
        m_nBegin = 0;
        m_nEnd = m_nLength - 1;
        m_bValid = true;
    } else if (written > 0 && written >= static_cast<uint32_t>(q.capacity) && q.count == q.capacity) {
        // The writer went round at least once since the previous look: all slots, oldest first;
        // what it overwrote before we looked is counted as lost.
        m_nLost = written - static_cast<uint32_t>(q.capacity);
        m_nEnd = q.newest;
        m_nBegin = int64_t{q.newest} + 1 >= q.capacity ? 0 : q.newest + 1;
        m_bValid = true;
    } else if (q.count == p.count && q.newest == p.newest) {
        // Same count and same newest slot mean nothing new. A full round ends in the same place,
        // so the test of written has to come first.
        m_bValid = false;
    } else {
        // Starts after the last slot already seen: newest going from 2 to 0 in a ring of 4 gives
        // slots 3 and 0. The 64-bit sum avoids overflow for a bad index.
        m_nBegin = int64_t{p.newest} + 1 >= q.capacity ? 0 : p.newest + 1;
        m_nEnd = q.newest;
        m_bValid = true;
    }
    // Also catches an empty ring from the first branch, where m_nEnd is -1.
    if (m_bValid && (m_nBegin < 0 || m_nEnd < 0 || m_nBegin >= m_nLength || m_nEnd >= m_nLength))
        m_bValid = false; // snapshots that do not describe this ring
    m_bWrap = m_bValid && m_nEnd < m_nBegin;
}

// Starts or restarts the walk and must come before Next, which returns -1 until then. Loop while
// the result is not negative.
int32_t CBlockIterator::First()
{
    if (!m_bValid || m_nLength == 0) {
        m_bDone = true;
        return -1;
    }
    m_nPos = m_nBegin;
    m_bDone = false;
    return m_nPos;
}

int32_t CBlockIterator::Next()
{
    if (m_bDone || m_nPos == m_nEnd) {
        m_bDone = true;
        return -1;
    }
    m_nPos = m_nPos + 1 >= m_nLength ? 0 : m_nPos + 1;
    return m_nPos;
}

// Jumps to the newest slot; a Next after it returns -1, since that slot ends the range.
int32_t CBlockIterator::Last()
{
    if (!m_bValid || m_nLength == 0)
        return -1;
    m_nPos = m_nEnd;
    m_bDone = false;
    return m_nPos;
}

int32_t CBlockIterator::Count() const
{
    if (!m_bValid)
        return 0;
    // A wrapped range from 3 to 0 in a ring of 4 counts 0 - 3 + 1 + 4 = 2.
    return m_nEnd - m_nBegin + 1 + (m_bWrap ? m_nLength : 0);
}

// Cuts a wrapped range into two runs of adjacent slots, the older one first: 3 to 0 in a ring of 4
// becomes 3 to 3 and 0 to 0. On false both outputs hold the whole range, so use just one of them.
bool CBlockIterator::Split(CBlockIterator& first, CBlockIterator& second) const
{
    first = *this;
    second = *this;
    if (!m_bWrap)
        return false;
    first.m_nEnd = m_nLength - 1;
    first.m_bWrap = false;
    second.m_nBegin = 0;
    second.m_bWrap = false;
    return true;
}

} // namespace IpcRing
} // namespace Vexlo
