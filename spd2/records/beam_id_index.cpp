#include "spd2/records/beam_id_index.h"

#include <algorithm>

namespace Vexlo::Spd2 {

void BeamIdIndex::Clear()
{
    count_ = 0;
    if (++generation_ == 0) {
        // After 65535 clears every slot is marked free again once, and the count restarts.
        std::fill(slots_.begin(), slots_.end(), Slot{});
        generation_ = 1;
    }
}

void BeamIdIndex::Grow()
{
    std::vector<Slot> old;
    old.swap(slots_);
    const uint16_t old_generation = generation_;
    const size_t size = std::max<size_t>(16, old.size() * 2);
    slots_.assign(size, Slot{});
    shift_ = 32;
    for (size_t n = size; n > 1; n >>= 1) {
        --shift_;
    }
    generation_ = 1;
    count_ = 0;
    for (const Slot& s : old) {
        if (s.generation == old_generation) {
            Set(s.id, s.index);
        }
    }
}

void BeamIdIndex::Set(uint16_t id, uint32_t index)
{
    if ((count_ + 1) * 2 > slots_.size()) {
        Grow();
    }
    const size_t mask = slots_.size() - 1;
    for (size_t at = Home(id);; at = (at + 1) & mask) {
        Slot& s = slots_[at];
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

const uint32_t* BeamIdIndex::Find(uint16_t id) const
{
    if (count_ == 0) {
        return nullptr;
    }
    const size_t mask = slots_.size() - 1;
    for (size_t at = Home(id);; at = (at + 1) & mask) {
        const Slot& s = slots_[at];
        if (s.generation != generation_) {
            return nullptr;
        }
        if (s.id == id) {
            return &s.index;
        }
    }
}

bool BeamIdIndex::operator==(const BeamIdIndex& other) const
{
    if (count_ != other.count_) {
        return false;
    }
    for (const Slot& s : slots_) {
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
