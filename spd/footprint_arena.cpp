#include "spd/footprint_arena.h"

#include <algorithm>

#include <sys/mman.h>

namespace Spd {

namespace {
constexpr size_t kHuge = size_t{2} << 20;
// The first block fits a small file's footprints; each next one doubles, up to the largest, so
// that a file of gigabytes takes about a dozen blocks and a small one wastes no address space.
constexpr size_t kFirstBlock = size_t{8} << 20;
constexpr size_t kLargestBlock = size_t{256} << 20;
constexpr size_t kAlign = 16;

// A block of `size` bytes (a multiple of 2 MiB) starting on a 2 MiB boundary, so that all of it
// can be backed by huge pages; null when the system refuses.
uint8_t* map_block(size_t size)
{
    void* raw =
        ::mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED) {
        return nullptr;
    }
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kHuge - 1) & ~(kHuge - 1);
    // The unaligned head and the tail beyond the block go back at once.
    if (aligned > start) {
        ::munmap(raw, aligned - start);
    }
    const uintptr_t tail = aligned + size;
    const uintptr_t mapped_end = start + size + kHuge;
    if (mapped_end > tail) {
        ::munmap(reinterpret_cast<void*>(tail), mapped_end - tail);
    }
#ifdef MADV_HUGEPAGE
    // Only advice: where the kernel refuses, the pages fault in one by one as they are written.
    ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<uint8_t*>(aligned);
}
} // namespace

FootPrintArena::~FootPrintArena()
{
    for (const Block& b : m_Blocks) {
        ::munmap(b.base, b.size);
    }
}

void* FootPrintArena::take(size_t bytes)
{
    if (!m_bFilling || bytes > kLargestBlock) {
        return nullptr;
    }
    const size_t rounded = (std::max<size_t>(bytes, 1) + kAlign - 1) & ~(kAlign - 1);
    if (static_cast<size_t>(m_pEnd - m_pNext) < rounded) {
        // The rest of the current block stays unused (never written, so never backed).
        const size_t size = m_Blocks.empty() ? kFirstBlock : std::min(kLargestBlock, 2 * m_Blocks.back().size);
        m_Blocks.reserve(m_Blocks.size() + 1); // the entry of a mapped block cannot fail
        uint8_t* base = map_block(size);
        if (base == nullptr) {
            return nullptr;
        }
        m_Blocks.push_back({base, size});
        m_pNext = base;
        m_pEnd = base + size;
    }
    void* p = m_pNext;
    m_pNext += rounded;

    return p;
}

bool FootPrintArena::holds(const void* p) const
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    for (const Block& b : m_Blocks) {
        if (at - reinterpret_cast<uintptr_t>(b.base) < b.size) {
            return true;
        }
    }
    return false;
}

size_t FootPrintArena::reserved() const
{
    size_t n = 0;
    for (const Block& b : m_Blocks) {
        n += b.size;
    }
    return n;
}

} // namespace Spd
