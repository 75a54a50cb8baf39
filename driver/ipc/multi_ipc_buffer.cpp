/*
 * Keeps a header, a table of block descriptors and the blocks' data in one shared mapping that can
 * change size. A size change creates a new mapping, a "generation", copies the contents over and
 * closes the old one; a small management mapping tells other processes the current size and
 * generation. They compare it whenever they take the lock and remap if it moved, so pointers and
 * references into the buffer do not outlive a lock or a size change. Ring blocks overwrite their
 * oldest slot, and RingSnapshot with CBlockIterator turns two looks at such a ring into the range
 * of slots that are new.
 */
#include "driver/ipc/multi_ipc_buffer.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Vexlo {

namespace {

// The data area follows the descriptor table: with two blocks it starts at 24 + 2 * 56 = 136.
// Block offsets count from there, so a longer table does not change them.
constexpr int32_t kHeaderSize = 24;
constexpr int32_t kDescriptorSize = 56;

// Shared by all processes under the name plus "_MNGT". Size 0 means that no generation has been
// laid out yet; the generation number is part of the data mapping's name.
struct Management {
    int32_t size;
    int32_t generation;
};
static_assert(sizeof(Management) == 8);

void throw_block_index() { throw std::out_of_range("IPCBuffer: Invalid block index"); }

// The %1% / %2% placeholders, filled in order.
std::string fill(std::string text, const std::string& a, const std::string& b = {})
{
    // Replaces the first match of a three-character key; a key that is missing from the text is
    // passed over.
    auto put = [&](const char* key, const std::string& value) {
        if (auto at = text.find(key); at != std::string::npos)
            text.replace(at, 3, value);
    };
    put("%1%", a);
    put("%2%", b);
    return text;
}

// Takes the sum in 64 bits so that an overflow is seen before narrowing. The result must hold at
// least the header and fit in int32_t.
int32_t checked_total(int64_t total)
{
    if (total < kHeaderSize || total > INT32_MAX)
        throw IpcBuffer::ResizeError(fill("Failed to create shared memory with size %1%: %2%", std::to_string(total),
                                          "size out of range"));
    return static_cast<int32_t>(total);
}

// An invalid time is stored as day 0, second 0, which differs from the -1 seconds of a slot that
// was never set.
IpcTimeSlot to_slot(const IpcTime& t)
{
    if (!t.IsValid())
        return IpcTimeSlot{0, 0, 0.0};
    return IpcTimeSlot{t.day, 0, t.seconds};
}

IpcTime from_slot(const IpcTimeSlot& s) { return IpcTime{s.day, s.seconds}; }

} // namespace

// ---- ResizableIPCBuffer

ResizableIPCBuffer::ResizableIPCBuffer(const std::string& name) : BaseIPCBuffer(name), name_(name)
{
    // SharedMemory copies this only when it creates the mapping, so opening an existing name keeps
    // its size and generation.
    const Management zero{0, 0};
    management_ = std::make_unique<SharedMemory>(name + "_MNGT", 8u, 0u, &zero);
    if (management_->GetSize() < sizeof(Management))
        throw std::runtime_error("Could not create shared memory: " + name + "_MNGT");
}

ResizableIPCBuffer::~ResizableIPCBuffer()
{
    // There is no data mapping while the managed size is 0.
    if (data_)
        data_->Close();
    management_->Close();
}

int32_t ResizableIPCBuffer::GetManagedSize() const
{
    return static_cast<const Management*>(management_->GetData())->size;
}
int32_t ResizableIPCBuffer::GetManagedGeneration() const
{
    return static_cast<const Management*>(management_->GetData())->generation;
}
void ResizableIPCBuffer::SetManagedSize(int32_t size) { static_cast<Management*>(management_->GetData())->size = size; }
void ResizableIPCBuffer::SetManagedGeneration(int32_t generation)
{
    static_cast<Management*>(management_->GetData())->generation = generation;
}

// The name of the generation this object has mapped; GetNextDataName instead starts from the
// shared record. With base name "abc" and generation 3 they give "abc_3" and "abc_4".
std::string ResizableIPCBuffer::GetDataName() const { return name_ + "_" + std::to_string(generation_); }
std::string ResizableIPCBuffer::GetNextDataName() const
{
    // Unsigned, so counting past the largest int32_t is defined.
    return name_ + "_" + std::to_string(static_cast<uint32_t>(GetManagedGeneration()) + 1);
}

// Follows the shared record to the current generation and returns true when it remapped. The lock
// must be held, or an exclusive holder could replace the generation between reading the number and
// the size.
bool ResizableIPCBuffer::Refresh()
{
    const uint32_t managed = static_cast<uint32_t>(GetManagedGeneration());
    if (managed == generation_)
        return false;
    if (data_)
        data_->Close();
    data_.reset();
    generation_ = managed;
    const int32_t size = GetManagedSize();
    if (size > 0)
        data_ = std::make_unique<SharedMemory>(name_ + "_" + std::to_string(managed), static_cast<uint32_t>(size), 0u,
                                               nullptr);
    // Runs even when no data mapping was made, because pointers into the old view must be
    // replaced.
    OnMapped();
    return true;
}

// Makes the next generation current and returns the previous mapping, still open, so the caller
// can copy from it and then close it. The new mapping does not yet hold the old contents, not even
// the header.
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
    // Published only after the new mapping exists and is large enough; a failure above leaves the
    // shared record and data_ as they were.
    SetManagedGeneration(GetManagedGeneration() + 1);
    SetManagedSize(total);
    generation_ = static_cast<uint32_t>(GetManagedGeneration());
    // From here data_ is the new mapping and next holds the old one. OnMapped must follow, since
    // header pointers still refer to the old view.
    std::swap(next, data_);
    OnMapped();
    return next;
}

void ResizableIPCBuffer::Resize(int32_t total)
{
    auto previous = CreateGeneration(total);
    // Copies the bytes common to both sizes, without regard to blocks. ResizeBlock moves
    // descriptors and data itself for that reason.
    if (previous && previous->GetData())
        std::memcpy(data_->GetData(), previous->GetData(), std::min(previous->GetSize(), ViewSize()));
    if (previous)
        previous->Close();
}

bool ResizableIPCBuffer::LockExclusive(int32_t timeout_ms)
{
    if (!lock_.LockExclusive(timeout_ms))
        return false;
    // Another process may have switched generations while this one waited, so the mapping is
    // checked after the lock is obtained, not before.
    Refresh();
    return true;
}

bool ResizableIPCBuffer::LockShared(int32_t timeout_ms)
{
    if (!lock_.LockShared(timeout_ms))
        return false;
    Refresh();
    return true;
}

bool ResizableIPCBuffer::Unlock()
{
    if (lock_.IsLockedShared()) {
        lock_.UnlockShared();
    } else if (lock_.IsLockedExclusive()) {
        // Must run before the release, as it writes to the shared header.
        OnUnlockExclusive();
        lock_.UnlockExclusive();
    } else {
        return false;
    }
    return true;
}

// ---- MultiIPCBuffer

MultiIPCBuffer::MultiIPCBuffer(const std::string& name) : ResizableIPCBuffer(name)
{
    // Held during the set-up so that two processes opening the same new name do not both lay it
    // out. The second one finds a managed size and keeps the existing buffer.
    lock_.LockExclusive(-1);
    try {
        Refresh();
        if (GetManagedSize() == 0) {
            // A new name: lay out the empty buffer as generation 1.
            SetManagedGeneration(GetManagedGeneration() + 1);
            SetManagedSize(kHeaderSize);
            data_ = std::make_unique<SharedMemory>(name + "_" + std::to_string(GetManagedGeneration()),
                                                   static_cast<uint32_t>(kHeaderSize), 0u, nullptr);
            generation_ = static_cast<uint32_t>(GetManagedGeneration());
            OnMapped();
            // Second -1 on day 0 lies before every time from day 0 on, so the first block time
            // that is set replaces it in SetBlockTime.
            if (header_)
                *header_ = IpcBufferHeader{0, 0, IpcTimeSlot{0, 0, -1.0}};
        }
    } catch (...) {
        // The lock is shared between processes, so it has to be released before the failure is
        // passed on, or others would keep waiting.
        lock_.UnlockExclusive();
        throw;
    }
    lock_.UnlockExclusive();
    changed_ = false;
}

void MultiIPCBuffer::OnMapped()
{
    // A view too small for the header gives a null pointer; the block count then reads as 0 and
    // header() throws.
    header_ = ViewSize() >= static_cast<size_t>(kHeaderSize) ? static_cast<IpcBufferHeader*>(data_->GetData()) : nullptr;
}

// Adds one step for the whole exclusive hold, however many changes desc_w recorded in changed_.
void MultiIPCBuffer::OnUnlockExclusive()
{
    if (changed_ && header_)
        ++header_->change_counter;
    changed_ = false;
}

IpcBufferHeader* MultiIPCBuffer::header() const
{
    if (!header_)
        throw std::out_of_range("IPCBuffer: Invalid block index");
    return header_;
}

int32_t MultiIPCBuffer::GetBlockCount() const { return header_ ? std::max(header_->block_count, 0) : 0; }
int32_t MultiIPCBuffer::GetChangeCounter() const { return header_ ? header_->change_counter : 0; }
IpcTime MultiIPCBuffer::GetTime() const { return header_ ? from_slot(header_->time) : IpcTime{}; }

uint8_t* MultiIPCBuffer::data_area() const
{
    return reinterpret_cast<uint8_t*>(header()) + kHeaderSize + kDescriptorSize * GetBlockCount();
}

// The layout comes from other processes: a block must lie inside the view before any address
// in it is handed out.
void MultiIPCBuffer::check_block(int32_t block) const
{
    const int64_t count = GetBlockCount();
    if (block < 0 || block >= count)
        throw_block_index();
    const int64_t view = static_cast<int64_t>(ViewSize());
    // The table itself must fit before a descriptor in it is read. The sums are in 64 bits because
    // count and offset come from shared memory and could overflow int32_t.
    if (kHeaderSize + kDescriptorSize * count > view)
        throw_block_index();
    const auto& d = reinterpret_cast<const IpcBlockDescriptor*>(reinterpret_cast<const uint8_t*>(header_) + kHeaderSize)[block];
    const int64_t start = kHeaderSize + kDescriptorSize * count + static_cast<int64_t>(d.offset);
    if (d.offset < 0 || d.size < 0 || d.record_size < 0 || start + d.size > view)
        throw std::out_of_range("IPCBuffer: Block outside the buffer");
}

// The reference points into the current mapping and is stale after the next CreateGeneration.
const IpcBlockDescriptor& MultiIPCBuffer::desc(int32_t block) const
{
    check_block(block);
    return reinterpret_cast<const IpcBlockDescriptor*>(reinterpret_cast<const uint8_t*>(header_) + kHeaderSize)[block];
}

// Each call under the exclusive lock counts as one change of the block, whether or not the caller
// then writes. Use desc() for plain reads.
IpcBlockDescriptor& MultiIPCBuffer::desc_w(int32_t block)
{
    auto& d = const_cast<IpcBlockDescriptor&>(desc(block));
    if (lock_.IsLockedExclusive()) {
        ++d.change_counter;
        changed_ = true;
    }
    return d;
}

// Returns the block count when no block has the id, so compare the result with GetBlockCount().
// With duplicate ids the lowest index wins.
int32_t MultiIPCBuffer::FindBlock(int32_t id) const
{
    const int32_t n = GetBlockCount();
    for (int32_t i = 0; i < n; ++i)
        if (desc(i).id == id)
            return i;
    return n;
}

IpcTime MultiIPCBuffer::GetBlockTime(int32_t block) const { return from_slot(desc(block).time); }

// Whole slots that fit: 100 bytes with 30-byte records give 3. A record size of 0 gives 0 instead
// of a division by zero.
int32_t MultiIPCBuffer::GetRingCapacity(int32_t block) const
{
    const auto& d = desc(block);
    return d.record_size > 0 ? d.size / d.record_size : 0;
}

// The head is the slot to be written next, so the newest record lies just before it. With head 0
// it is the last counted slot: a full ring of 4 gives 3. An empty ring gives the capacity, which
// is not a valid slot.
int32_t MultiIPCBuffer::GetLastRecordIndex(int32_t block) const
{
    const auto& d = desc(block);
    const int32_t capacity = GetRingCapacity(block);
    if (d.record_count == 0)
        return capacity;
    return d.ring_head > 0 ? d.ring_head - 1 : d.record_count - 1;
}

const uint8_t* MultiIPCBuffer::GetBlockData(int32_t block) const { return data_area() + desc(block).offset; }
// Checks the block but not the record; the caller must keep the index within the capacity.
const uint8_t* MultiIPCBuffer::GetRecord(int32_t block, int32_t record) const
{
    return GetBlockData(block) + static_cast<int64_t>(record) * desc(block).record_size;
}
// Goes through desc_w, so fetching the address from a non-const buffer under the exclusive lock
// already marks the block as changed.
uint8_t* MultiIPCBuffer::GetBlockData(int32_t block) { return data_area() + desc_w(block).offset; }
uint8_t* MultiIPCBuffer::GetRecord(int32_t block, int32_t record)
{
    return GetBlockData(block) + static_cast<int64_t>(record) * desc(block).record_size;
}

void MultiIPCBuffer::SetRecordCount(int32_t block, int32_t count) { desc_w(block).record_count = count; }
void MultiIPCBuffer::SetRecordSize(int32_t block, int32_t size) { desc_w(block).record_size = size; }

void MultiIPCBuffer::SetBlockTime(int32_t block, const IpcTime& time)
{
    auto& d = desc_w(block);
    d.time = to_slot(time);
    auto& h = header()->time;
    // The buffer time follows the latest block time and does not go back: with the header at
    // second 100 and the block at second 50 of the same day, diff is 50 and the header stays.
    const double diff = static_cast<double>(h.day - d.time.day) * 86400.0 + (h.seconds - d.time.seconds);
    if (diff < 0)
        h = d.time;
}

// Takes the newest record's index and puts the head on the slot after it. With capacity 4, record
// 1 gives head 2 and record 3 gives head 0. Record 4 equals the capacity, which GetLastRecordIndex
// reports for an empty ring, and also gives 0. The record count does not change.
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

// Writes data and the optional second part one after the other into the slot at the head, then
// moves the head. Returns the record count, which stays as it was when there is nothing to write
// or the ring has no slots.
int32_t MultiIPCBuffer::AddRingRecord(int32_t block, const void* data, int32_t length, const void* second,
                                      int32_t second_length)
{
    if (length <= 0 || !data)
        return desc(block).record_count;
    if (!second || second_length < 0)
        second_length = 0;
    const int32_t capacity = GetRingCapacity(block);
    if (capacity <= 0)
        return desc(block).record_count;
    const int64_t m = static_cast<int64_t>(length) + second_length;
    if (desc(block).record_size < m) {
        try {
            // A tenth more room per slot; the number of slots stays.
            const int64_t slot = m + m / 10;
            if (slot * capacity > INT32_MAX)
                throw IpcBuffer::ResizeError(fill("Failed to create shared memory with size %1%: %2%",
                                                  std::to_string(slot * capacity), "size out of range"));
            ResizeBlock(block, static_cast<int32_t>(slot * capacity), true);
        } catch (const IpcBuffer::ResizeError& e) {
            throw IpcBuffer::AddError(fill("Failed to add ring record because resizing of the block failed: %1%", e.what()));
        }
    }
    // Fetched after the resize, because an earlier reference would point into the closed mapping.
    auto& d = desc_w(block);
    if (d.ring_head < 0 || d.ring_head >= capacity)
        d.ring_head = 0; // a head from elsewhere that points outside the ring
    uint8_t* slot = data_area() + d.offset + static_cast<int64_t>(d.ring_head) * d.record_size;
    std::memcpy(slot, data, static_cast<size_t>(length));
    if (second_length > 0)
        std::memcpy(slot + length, second, static_cast<size_t>(second_length));
    // The count stops at the capacity while the head goes round, so a full ring loses its oldest
    // record. The written counter keeps rising, which lets CBlockIterator work out how many
    // records were lost.
    d.ring_head = d.ring_head + 1 >= capacity ? 0 : d.ring_head + 1;
    if (d.record_count < capacity)
        ++d.record_count;
    ++d.written;
    return d.record_count;
}

// Appends a descriptor and a data area and returns the new block's index. In an empty buffer a
// 100-byte block gives a total of 24 + 56 + 100 = 180 and offset 0; a 50-byte block after it gives
// 286 and offset 100.
int32_t MultiIPCBuffer::AddBlock(int32_t id, int32_t size, int32_t record_size)
{
    if (size < 0 || record_size < 0)
        throw std::out_of_range("IPCBuffer: Invalid block size");
    const int32_t n = GetBlockCount();
    const int32_t h = GetHeaderSize();
    const int32_t t = static_cast<int32_t>(ViewSize());
    const int32_t total = checked_total(static_cast<int64_t>(t) + size + kDescriptorSize);
    auto previous = CreateGeneration(total);
    const uint8_t* old = static_cast<const uint8_t*>(previous->GetData());
    uint8_t* now = static_cast<uint8_t*>(data_->GetData());
    std::memcpy(now, old, static_cast<size_t>(h));
    IpcBlockDescriptor d{};
    d.id = id;
    d.size = size;
    d.time = IpcTimeSlot{0, 0, -1.0};
    // A record size of 0 makes the whole block one record.
    d.record_size = record_size != 0 ? record_size : size;
    d.offset = t - h;
    std::memcpy(now + h, &d, sizeof d);
    // The old data move up by one descriptor; their offsets stay valid because they count from the
    // start of the data area.
    std::memcpy(now + h + kDescriptorSize, old + h, static_cast<size_t>(t - h));
    previous->Close();
    header_->block_count = n + 1;
    ++header_->change_counter;
    changed_ = true;
    return n;
}

// Only the flag differs from a plain block. It makes ResizeBlock keep the number of slots, so it
// must be set before the ring is used.
int32_t MultiIPCBuffer::AddRingBlock(int32_t id, int32_t size, int32_t record_size)
{
    int32_t index;
    try {
        index = AddBlock(id, size, record_size);
    } catch (const IpcBuffer::ResizeError& e) {
        throw IpcBuffer::AddError(fill("Failed to add ring block because resizing of the block failed: %1%", e.what()));
    }
    desc_w(index).flags = 1;
    return index;
}

void MultiIPCBuffer::RemoveBlock(int32_t block)
{
    // A copy, not a reference, since the mapping that holds the descriptor is closed further down.
    const IpcBlockDescriptor removed = desc(block);
    const int32_t n = GetBlockCount();
    const int32_t h = GetHeaderSize();
    const int32_t t = static_cast<int32_t>(ViewSize());
    const int32_t s = removed.size;
    auto previous = CreateGeneration(checked_total(static_cast<int64_t>(t) - s - kDescriptorSize));
    const uint8_t* old = static_cast<const uint8_t*>(previous->GetData());
    uint8_t* now = static_cast<uint8_t*>(data_->GetData());
    const size_t before_desc = static_cast<size_t>(kHeaderSize + kDescriptorSize * block);
    // Four pieces are copied around the gap: header and descriptors before the block, descriptors
    // after it, data before it and data after it. The new data area starts one descriptor earlier.
    std::memcpy(now, old, before_desc);
    std::memcpy(now + before_desc, old + before_desc + kDescriptorSize, static_cast<size_t>(kDescriptorSize * (n - block - 1)));
    const uint8_t* old_area = old + h;
    uint8_t* new_area = now + h - kDescriptorSize;
    std::memcpy(new_area, old_area, static_cast<size_t>(removed.offset));
    const int32_t after = removed.offset + s;
    std::memcpy(new_area + removed.offset, old_area + after, static_cast<size_t>(t - h - after));
    previous->Close();
    header_->block_count = n - 1;
    auto* descs = reinterpret_cast<IpcBlockDescriptor*>(now + kHeaderSize);
    for (int32_t i = block; i < n - 1; ++i) {
        // Blocks lie in index order without gaps, so those behind the removed one move down by its
        // size. With sizes 100, 50 and 30, removing the second changes the third's offset from 150
        // to 100.
        descs[i].offset -= s;
        if (lock_.IsLockedExclusive()) {
            ++descs[i].change_counter;
            changed_ = true;
        }
    }
}

// Keeps the first count blocks. A count that is negative or not below the present number does
// nothing.
void MultiIPCBuffer::TruncateBlocks(int32_t count)
{
    const int32_t n = GetBlockCount();
    if (count < 0 || count >= n)
        return;
    // Data are packed in index order, so the sum of the kept sizes is also the end of their data,
    // and one copy moves them all.
    int64_t data = 0;
    for (int32_t i = 0; i < count; ++i)
        data += desc(i).size;
    const int32_t h = GetHeaderSize();
    auto previous = CreateGeneration(checked_total(kHeaderSize + kDescriptorSize * count + data));
    const uint8_t* old = static_cast<const uint8_t*>(previous->GetData());
    uint8_t* now = static_cast<uint8_t*>(data_->GetData());
    const int32_t nh = kHeaderSize + kDescriptorSize * count;
    std::memcpy(now, old, static_cast<size_t>(nh));
    std::memcpy(now + nh, old + h, static_cast<size_t>(data));
    previous->Close();
    // The copied header still holds the old count.
    header_->block_count = count;
}

// Changes one block's size and moves the data behind it. Rings, and calls with keep_record_size
// false, keep the number of records and change the record size; otherwise the record size stays,
// capped at the block size. The same size returns at once without a new generation.
void MultiIPCBuffer::ResizeBlock(int32_t block, int32_t size, bool keep_record_size)
{
    const IpcBlockDescriptor before = desc(block);
    if (size == before.size)
        return;
    if (size < 0)
        throw std::out_of_range("IPCBuffer: Invalid block size");
    const int32_t n = GetBlockCount();
    const int32_t h = GetHeaderSize();
    const int32_t t = static_cast<int32_t>(ViewSize());
    const int32_t delta = size - before.size;
    auto previous = CreateGeneration(checked_total(static_cast<int64_t>(t) + delta));
    const uint8_t* old = static_cast<const uint8_t*>(previous->GetData());
    uint8_t* now = static_cast<uint8_t*>(data_->GetData());
    std::memcpy(now, old, static_cast<size_t>(h));
    const uint8_t* old_area = old + h;
    uint8_t* new_area = now + h;
    std::memcpy(new_area, old_area, static_cast<size_t>(before.offset));
    const int32_t old_after = before.offset + before.size;
    // The data after the block shift by the difference in size; the block's own bytes are copied
    // record by record further down.
    std::memcpy(new_area + before.offset + size, old_area + old_after, static_cast<size_t>(t - h - old_after));

    auto* descs = reinterpret_cast<IpcBlockDescriptor*>(now + kHeaderSize);
    auto& d = descs[block];
    const int32_t old_capacity = before.record_size > 0 ? before.size / before.record_size : 0;
    int32_t record_size = before.record_size;
    if ((before.flags & 1) != 0 || !keep_record_size)
        record_size = old_capacity > 0 ? size / old_capacity : size; // the number of records stays
    else if (record_size > size)
        record_size = size;
    d.size = size;
    d.record_size = record_size;
    if (lock_.IsLockedExclusive()) {
        ++d.change_counter;
        changed_ = true;
    }
    // The block's data are zero in the new mapping; copy what fits of each old record.
    if (before.record_size > 0 && before.record_count != 0 && record_size > 0) {
        const int32_t new_capacity = size / record_size;
        const int32_t records = std::min(old_capacity, new_capacity);
        const int32_t each = std::min(before.record_size, record_size);
        // Old and new records can start at different distances, so one block copy would misplace
        // them. Slots are copied by position, up to the smaller capacity, and longer new records
        // keep zeros at their end.
        for (int32_t r = 0; r < records; ++r)
            std::memcpy(new_area + before.offset + static_cast<int64_t>(r) * record_size,
                        old_area + before.offset + static_cast<int64_t>(r) * before.record_size, static_cast<size_t>(each));
    }
    previous->Close();
    for (int32_t i = block + 1; i < n; ++i) {
        descs[i].offset += delta;
        if (lock_.IsLockedExclusive()) {
            ++descs[i].change_counter;
            changed_ = true;
        }
    }
}

// ---- Ring snapshots and the iterator

namespace IpcRing {

// Reads several fields one by one, so the buffer must stay locked for them to belong together. A
// block that is not a ring leaves the snapshot at its defaults.
bool RingSnapshot::Take(const MultiIPCBuffer& buffer, int32_t block)
{
    *this = RingSnapshot{};
    if (!buffer.IsRingBlock(block))
        return false;
    change_counter = buffer.GetBlockChangeCounter(block);
    count = buffer.GetRecordCount(block);
    capacity = buffer.GetRingCapacity(block);
    // With -1 for an empty ring, the iterator's "slot after the previous newest" comes out as slot
    // 0.
    newest = count > 0 ? buffer.GetLastRecordIndex(block) : -1;
    written = buffer.GetRingWritten(block);
    return true;
}

// Finds the slots written between the earlier look p and the later look q, as a range from begin_
// to end_ that may pass the end of the ring.
CBlockIterator::CBlockIterator(const RingSnapshot& p, const RingSnapshot& q)
{
    length_ = std::clamp(q.count, 0, std::max(q.capacity, 0));
    // Unsigned subtraction, so the difference stays right when the counter wraps.
    const uint32_t written = q.written - p.written;
    if (q.count < p.count || q.capacity != p.capacity || q.change_counter < p.change_counter) {
        // Re-created or shrunk: every valid slot in slot order.
        begin_ = 0;
        end_ = length_ - 1;
        valid_ = true;
    } else if (written > 0 && written >= static_cast<uint32_t>(q.capacity) && q.count == q.capacity) {
        // The writer went round at least once since the previous look: all slots, oldest first;
        // what it overwrote before we looked is counted as lost.
        lost_ = written - static_cast<uint32_t>(q.capacity);
        end_ = q.newest;
        begin_ = q.newest + 1 >= q.capacity ? 0 : q.newest + 1;
        valid_ = true;
    } else if (q.count == p.count && q.newest == p.newest) {
        // Same count and same newest slot: nothing new. The full-ring case has to come first,
        // since a whole round also ends on the same slot.
        valid_ = false;
    } else {
        // With capacity 4, previous newest 2 and current newest 0, the range is 3, 0.
        begin_ = p.newest + 1 >= q.capacity ? 0 : p.newest + 1;
        end_ = q.newest;
        valid_ = true;
    }
    // Also catches an empty ring from the first case, where end_ is -1.
    if (valid_ && (begin_ < 0 || end_ < 0 || begin_ >= length_ || end_ >= length_))
        valid_ = false; // snapshots that do not describe this ring
    wrap_ = valid_ && end_ < begin_;
}

// Returns the oldest slot of the range, or -1 when there is none, and restarts the walk that Next
// continues.
int32_t CBlockIterator::First()
{
    if (!valid_ || length_ == 0) {
        done_ = true;
        return -1;
    }
    pos_ = begin_;
    done_ = false;
    return pos_;
}

int32_t CBlockIterator::Next()
{
    // Once the end is reached Next keeps returning -1 until First or Last sets a new position.
    if (done_ || pos_ == end_) {
        done_ = true;
        return -1;
    }
    pos_ = pos_ + 1 >= length_ ? 0 : pos_ + 1;
    return pos_;
}

// Places the walk on the newest slot, so a Next after it returns -1.
int32_t CBlockIterator::Last()
{
    if (!valid_ || length_ == 0)
        return -1;
    pos_ = end_;
    done_ = false;
    return pos_;
}

int32_t CBlockIterator::Count() const
{
    if (!valid_)
        return 0;
    // For 3, 0 in a ring of 4 this is 0 - 3 + 1 + 4 = 2.
    return end_ - begin_ + 1 + (wrap_ ? length_ : 0);
}

bool CBlockIterator::Split(CBlockIterator& first, CBlockIterator& second) const
{
    first = *this;
    second = *this;
    if (!wrap_)
        return false;
    first.end_ = length_ - 1;
    first.wrap_ = false;
    second.begin_ = 0;
    second.wrap_ = false;
    return true;
}

} // namespace IpcRing
} // namespace Vexlo
