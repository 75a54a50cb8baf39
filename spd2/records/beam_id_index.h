// Beam id to beam index of one ping: an open-addressing table in one array, so that indexing
// the thousand-odd beams of a ping allocates nothing per beam and a cleared table keeps its
// storage for the next ping. Clearing costs nothing per slot (slots carry the generation they
// were written in). The first few slots live in the index itself, so a ping of one or two
// beams (a model holds millions of them) allocates nothing at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vexlo::Spd2 {

class BeamIdIndex {
public:
    BeamIdIndex() = default;
    BeamIdIndex(const BeamIdIndex&) = default;
    BeamIdIndex& operator=(const BeamIdIndex&) = default;
    // The source is left empty and usable.
    BeamIdIndex(BeamIdIndex&& other) noexcept;
    BeamIdIndex& operator=(BeamIdIndex&& other) noexcept;
    ~BeamIdIndex() = default;

    void Clear();
    // Sets the index of the id, replacing an earlier one. Inline: a ping sets one per beam.
    void Set(uint16_t id, uint32_t index)
    {
        if ((count_ + 1) * 2 > SlotCount()) {
            Grow();
        }
        Slot* slots = Slots();
        const size_t mask = SlotCount() - 1;
        for (size_t at = Home(id);; at = (at + 1) & mask) {
            Slot& s = slots[at];
            if (s.generation != generation_) {
                s = {index, id, generation_};
                ++count_;
                return;
            }
            if (s.id == id) {
                s.index = index;
                return;
            }
        }
    }
    // The index of the id; null when the id is not there.
    const uint32_t* Find(uint16_t id) const;
    size_t Size() const { return count_; }
    // The same ids with the same indices.
    bool operator==(const BeamIdIndex& other) const;
    bool operator!=(const BeamIdIndex& other) const { return !(*this == other); }

private:
    struct Slot {
        uint32_t index = 0;
        uint16_t id = 0;
        uint16_t generation = 0; // used when equal to the table's
    };
    static_assert(sizeof(Slot) == 8);

    static constexpr size_t kInlineSlots = 4; // two ids at most half fill them
    static constexpr uint32_t kInlineShift = 30; // 32 - log2(kInlineSlots)

    size_t Home(uint16_t id) const { return (uint32_t{id} * 0x9E3779B1u) >> shift_; }
    void Grow();
    void TakeFrom(BeamIdIndex& other) noexcept;
    // The table in use: the inline slots until the first growth, then the heap's.
    Slot* Slots() { return heap_.empty() ? inline_ : heap_.data(); }
    const Slot* Slots() const { return heap_.empty() ? inline_ : heap_.data(); }
    size_t SlotCount() const { return heap_.empty() ? kInlineSlots : heap_.size(); }

    Slot inline_[kInlineSlots] = {};
    std::vector<Slot> heap_; // empty, or a power of two (above kInlineSlots) long; at most half used
    size_t count_ = 0;
    uint32_t shift_ = kInlineShift; // 32 - log2(slots)
    uint16_t generation_ = 1;       // slots of generation 0 are free after a wrap
};

} // namespace Vexlo::Spd2
