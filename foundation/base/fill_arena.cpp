#include "foundation/base/fill_arena.h"

#include "foundation/base/memory_advice.h"

#include <algorithm>

namespace Vexlo {

namespace {

// Blocks start on a huge page's boundary, so that all of a large one can be backed by huge pages.
constexpr std::align_val_t kBlockAlignment{size_t{2} << 20};

} // namespace

FillArena* FillArena::Create(size_t first_block, size_t largest_block, bool huge_pages)
{
    return new FillArena(std::max<size_t>(first_block, 1), std::max(first_block, largest_block), huge_pages);
}

FillArena::~FillArena()
{
    for (const Block& block : blocks_) {
        ::operator delete(block.begin, kBlockAlignment);
    }
}

void FillArena::Destroy() noexcept
{
    delete this;
}

bool FillArena::grow(size_t at_least)
{
    size_t size = blocks_.empty() ? first_block_ : std::min(blocks_.back().size * 2, largest_block_);
    size = std::max(size, at_least);
    blocks_.reserve(blocks_.size() + 1); // the entry of a block taken below cannot fail
    auto* begin = static_cast<uint8_t*>(::operator new(size, kBlockAlignment, std::nothrow));
    if (begin == nullptr) {
        return false;
    }
    blocks_.push_back({begin, size});
    if (huge_pages_) {
        AdviseFilledAtOnce(begin, size);
    }
    next_ = begin;
    end_ = begin + size;
    return true;
}

void* FillArena::Take(size_t bytes, size_t alignment)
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

bool FillArena::Holds(const void* p) const noexcept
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

size_t FillArena::ReservedBytes() const noexcept
{
    size_t total = 0;
    for (const Block& block : blocks_) {
        total += block.size;
    }
    return total;
}

} // namespace Vexlo
