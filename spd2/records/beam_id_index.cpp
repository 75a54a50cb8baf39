/*
 * Holds the copying, clearing, growth, lookup and comparison of the beam id table. A slot counts
 * as used only while its generation equals the table's, so clearing just moves the generation on.
 * Ids are never removed singly, which lets a probe stop at the first free slot. The shift tells
 * both the slot count and whether the storage union holds inline slots or a heap pointer, so the
 * two must change together.
 */
#include "spd2/records/beam_id_index.h"

#include <algorithm>
#include <vector>

namespace Vexlo::Spd2 {

BeamIdIndex::BeamIdIndex(const BeamIdIndex& other)
    : count_(other.count_), generation_(other.generation_), shift_(other.shift_)
{
    if (other.OnHeap()) {
        storage_.heap = new Slot[other.SlotCount()];
        std::copy(other.storage_.heap, other.storage_.heap + other.SlotCount(), storage_.heap);
    } else {
        storage_ = other.storage_;
    }
}

BeamIdIndex& BeamIdIndex::operator=(const BeamIdIndex& other)
{
    if (this != &other) {
        // The copy is made first: if its allocation throws, this table is unchanged.
        BeamIdIndex copy(other);
        TakeFrom(copy);
    }
    return *this;
}

BeamIdIndex::BeamIdIndex(BeamIdIndex&& other) noexcept
{
    TakeFrom(other);
}

BeamIdIndex& BeamIdIndex::operator=(BeamIdIndex&& other) noexcept
{
    if (this != &other) {
        TakeFrom(other);
    }
    return *this;
}

void BeamIdIndex::release() noexcept
{
    if (OnHeap()) {
        delete[] storage_.heap;
    }
}

void BeamIdIndex::TakeFrom(BeamIdIndex& other) noexcept
{
    // Harmless in the move constructor, where the shift still says inline.
    release();
    storage_ = other.storage_; // the inline slots, or the pointer to the grown table
    count_ = other.count_;
    shift_ = other.shift_;
    generation_ = other.generation_;
    // The source falls back to empty inline slots: no slot may look used to its generation.
    other.storage_ = Storage{{}};
    other.count_ = 0;
    other.shift_ = kInlineShift;
    other.generation_ = 1;
}

void BeamIdIndex::Clear()
{
    count_ = 0;
    if (++generation_ == 0) {
        // After 65535 clears every slot is marked free again once, and the count restarts.
        std::fill(Slots(), Slots() + SlotCount(), Slot{});
        generation_ = 1;
    }
}

void BeamIdIndex::Grow()
{
    // Copied out because storing the heap pointer overwrites the inline slots, and release frees a
    // grown table.
    const std::vector<Slot> old(Slots(), Slots() + SlotCount());
    const uint16_t old_generation = generation_;
    const size_t size = std::max<size_t>(16, old.size() * 2);
    Slot* table = new Slot[size];
    std::fill(table, table + size, Slot{});
    release();
    storage_.heap = table;
    // 16 slots take four halvings, giving shift 28 and homes 0 to 15.
    uint8_t shift = 32;
    for (size_t n = size; n > 1; n >>= 1) {
        --shift;
    }
    shift_ = shift;
    generation_ = 1;
    count_ = 0;
    for (const Slot& s : old) {
        if (s.generation == old_generation) {
            // Cannot grow again: the old table was at most half used, so the new one is at most a
            // quarter.
            Set(s.id, s.index);
        }
    }
}

const uint32_t* BeamIdIndex::Find(uint16_t id) const
{
    if (count_ == 0) {
        return nullptr;
    }
    const Slot* slots = Slots();
    const size_t mask = SlotCount() - 1;
    // Ends because at least half the slots are free. The pointer returned goes stale once the
    // table grows.
    for (size_t at = Home(id);; at = (at + 1) & mask) {
        const Slot& s = slots[at];
        if (s.generation != generation_) {
            return nullptr;
        }
        if (s.id == id) {
            return &s.index;
        }
    }
}

// Slot order, table size and generation may differ; with equal counts and unique ids, a one-way
// check is enough.
bool BeamIdIndex::operator==(const BeamIdIndex& other) const
{
    if (count_ != other.count_) {
        return false;
    }
    const Slot* slots = Slots();
    for (size_t i = 0; i < SlotCount(); ++i) {
        const Slot& s = slots[i];
        if (s.generation == generation_) {
            const uint32_t* found = other.Find(s.id);
            if (found == nullptr || *found != s.index) {
                return false;
            }
        }
    }
    return true;
}

} // namespace Vexlo::Spd2
