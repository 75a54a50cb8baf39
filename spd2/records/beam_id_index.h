// Beam id to beam index of one ping: an open-addressing table in one array, so that indexing
// the thousand-odd beams of a ping allocates nothing per beam and a cleared table keeps its
// storage for the next ping. Clearing costs nothing per slot (slots carry the generation they
// were written in). The first few slots live in the index itself, so a ping of one or two
// beams (a model holds millions of them) allocates nothing at all; a grown table's pointer takes
// their place, which keeps the index at 40 bytes (it is part of every ping).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vexlo::Spd2 {

class BeamIdIndex {
public:
    BeamIdIndex() = default;
    BeamIdIndex(const BeamIdIndex& other);
    BeamIdIndex& operator=(const BeamIdIndex& other);
    // The source is left empty and usable.
    BeamIdIndex(BeamIdIndex&& other) noexcept;
    BeamIdIndex& operator=(BeamIdIndex&& other) noexcept;
    ~BeamIdIndex() { release(); }

    void Clear();
    // Sets the index of the id, replacing an earlier one. Inline: a ping sets one per beam.
    void Set(uint16_t id, uint32_t index)
    {
        if ((count_ + 1) * 2 > SlotCount()) {
            Grow();
        }
        put(Slots(), SlotCount() - 1, shift_, generation_, count_, id, index);
    }
    // Sets ids one after another without looking for room each time, for a ping that sets all
    // its beams' ids in one walk: room for `room` more ids is made once, when the filler is
    // made (the table grows as Set would grow it), and the count goes back into the index when
    // the filler goes. At most `room` ids are set through it, and the index is not touched
    // otherwise while it lives. The table's place, size and generation are held in the filler
    // (in registers while the walk stores the beams' other fields, which the compiler must
    // otherwise assume may overwrite them).
    class Filler;

    // The index of the id; null when the id is not there.
    const uint32_t* Find(uint16_t id) const;
    size_t Size() const { return count_; }
    // The same ids with the same indices.
    bool operator==(const BeamIdIndex& other) const;
    bool operator!=(const BeamIdIndex& other) const { return !(*this == other); }

private:
    struct Slot {
        uint32_t index;
        uint16_t id;
        uint16_t generation; // used when equal to the table's
    };
    static_assert(sizeof(Slot) == 8);

    static constexpr size_t kInlineSlots = 4; // two ids at most half fill them
    static constexpr uint8_t kInlineShift = 30; // 32 - log2(kInlineSlots)

    static size_t Home(uint16_t id, uint8_t shift) { return (uint32_t{id} * 0x9E3779B1u) >> shift; }
    size_t Home(uint16_t id) const { return Home(id, shift_); }
    // Sets the index of the id in a table with room for it (mask = slots - 1), counting a new
    // id; the table's fields come as values so that a filler keeps them in registers.
    static void put(Slot* slots, size_t mask, uint8_t shift, uint16_t generation, uint32_t& count, uint16_t id,
                    uint32_t index)
    {
        for (size_t at = Home(id, shift);; at = (at + 1) & mask) {
            Slot& s = slots[at];
            if (s.generation != generation) {
                s = {index, id, generation};
                ++count;
                return;
            }
            if (s.id == id) {
                s.index = index;
                return;
            }
        }
    }
    void Grow();
    void TakeFrom(BeamIdIndex& other) noexcept;
    // Frees a grown table; the index is then to be reset or overwritten.
    void release() noexcept;
    bool OnHeap() const { return shift_ != kInlineShift; }
    // The table in use: the inline slots until the first growth, then the heap's.
    Slot* Slots() { return OnHeap() ? storage_.heap : storage_.slots; }
    const Slot* Slots() const { return OnHeap() ? storage_.heap : storage_.slots; }
    size_t SlotCount() const { return size_t{1} << (32 - shift_); }

    union Storage {
        Slot slots[kInlineSlots];
        Slot* heap; // new[]-allocated, SlotCount() long (a power of two above kInlineSlots), at most half used
    };
    Storage storage_ = {{}}; // the inline slots, all free
    uint32_t count_ = 0;      // at most 65536 ids
    uint16_t generation_ = 1; // slots of generation 0 are free after a wrap
    uint8_t shift_ = kInlineShift; // 32 - log2(slots)
};
static_assert(sizeof(BeamIdIndex) == 40, "every ping holds one");

class BeamIdIndex::Filler {
public:
    Filler(BeamIdIndex& index, size_t room) : index_(index)
    {
        while ((index.count_ + room) * 2 > index.SlotCount()) {
            index.Grow();
        }
        slots_ = index.Slots();
        mask_ = index.SlotCount() - 1;
        count_ = index.count_;
        generation_ = index.generation_;
        shift_ = index.shift_;
    }
    ~Filler() { index_.count_ = count_; }
    Filler(const Filler&) = delete;
    Filler& operator=(const Filler&) = delete;

    void Set(uint16_t id, uint32_t index) { put(slots_, mask_, shift_, generation_, count_, id, index); }

private:
    BeamIdIndex& index_;
    Slot* slots_;
    size_t mask_;
    uint32_t count_;
    uint16_t generation_;
    uint8_t shift_;
};

} // namespace Vexlo::Spd2
