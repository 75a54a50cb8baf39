// Beam id to beam index of one ping: an open-addressing table in one array, so that indexing
// the thousand-odd beams of a ping allocates nothing per beam and a cleared table keeps its
// storage for the next ping. Clearing costs nothing per slot (slots carry the generation they
// were written in).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vexlo::Spd2 {

class BeamIdIndex {
public:
    void Clear();
    // Sets the index of the id, replacing an earlier one.
    void Set(uint16_t id, uint32_t index);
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

    size_t Home(uint16_t id) const { return (uint32_t{id} * 0x9E3779B1u) >> shift_; }
    void Grow();

    std::vector<Slot> slots_; // a power of two long, at most half used
    size_t count_ = 0;
    uint32_t shift_ = 32;          // 32 - log2(slots)
    uint16_t generation_ = 1;      // slots of generation 0 are free after a wrap
};

} // namespace Vexlo::Spd2
