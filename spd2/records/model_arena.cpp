#include "spd2/records/model_arena.h"

#include "foundation/base/memory_advice.h"

#include <algorithm>

namespace Vexlo::Spd2 {

namespace {

// Blocks double from the first size to the largest: a small file's model takes little, a
// large one few blocks, each aligned and advised for huge pages.
constexpr size_t kFirstArenaBlock = size_t{64} << 10;
constexpr size_t kLargestArenaBlock = size_t{64} << 20;
constexpr std::align_val_t kBlockAlignment{size_t{2} << 20};

} // namespace

ModelArena* ModelArena::Create()
{
    return new ModelArena();
}

ModelArena::~ModelArena()
{
    for (const Block& block : blocks_) {
        ::operator delete(block.begin, block.size, kBlockAlignment);
    }
}

void ModelArena::Destroy() noexcept
{
    delete this;
}

bool ModelArena::grow(size_t at_least)
{
    size_t size = blocks_.empty() ? kFirstArenaBlock : std::min(blocks_.back().size * 2, kLargestArenaBlock);
    size = std::max(size, at_least);
    auto* begin = static_cast<uint8_t*>(::operator new(size, kBlockAlignment, std::nothrow));
    if (begin == nullptr) {
        return false;
    }
    blocks_.push_back({begin, size});
    AdviseFilledAtOnce(begin, size);
    next_ = begin;
    end_ = begin + size;
    return true;
}

void* ModelArena::Take(size_t bytes, size_t alignment)
{
    if (sealed_) {
        return nullptr;
    }
    if (bytes == 0) {
        bytes = 1; // distinct storage for every request, as the heap gives
    }
    const auto aligned = [&] {
        const uintptr_t at = reinterpret_cast<uintptr_t>(next_);
        return reinterpret_cast<uint8_t*>((at + alignment - 1) & ~(uintptr_t{alignment} - 1));
    };
    uint8_t* at = next_ != nullptr ? aligned() : nullptr;
    if (at == nullptr || at > end_ || size_t(end_ - at) < bytes) {
        if (!grow(bytes)) {
            return nullptr;
        }
        at = aligned();
    }
    next_ = at + bytes;
    return at;
}

bool ModelArena::Holds(const void* p) const noexcept
{
    const auto* q = static_cast<const uint8_t*>(p);
    // The last block first: it is also the largest.
    for (auto block = blocks_.rbegin(); block != blocks_.rend(); ++block) {
        if (q >= block->begin && q < block->begin + block->size) {
            return true;
        }
    }
    return false;
}

size_t ModelArena::ReservedBytes() const noexcept
{
    size_t total = 0;
    for (const Block& block : blocks_) {
        total += block.size;
    }
    return total;
}

} // namespace Vexlo::Spd2
