// Memory for the footprints of a loaded file: a few large blocks advised for huge pages, filled
// front to back while the file is read, instead of one heap block per ping. A fresh huge page
// costs one fault and a clear of 2 MiB, where the heap's 4 KiB pages cost a fault each, so a
// loaded model of millions of footprints comes in several times cheaper.
//
// Ownership: every footprint array placed in an arena holds the arena (shared), so a ping copied
// or moved out of its model stays valid after the model is gone; the blocks are unmapped when
// the last array placed in them goes. Copies of an array take heap memory (they never hold the
// arena), and an array that grows after the load moves to the heap: the arena hands out memory
// only while it is filling, and never reuses what it handed out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace Spd {

class FootPrintArena {
public:
    FootPrintArena() = default;
    ~FootPrintArena();
    FootPrintArena(const FootPrintArena&) = delete;
    FootPrintArena& operator=(const FootPrintArena&) = delete;

    // `bytes` of memory aligned to 16, or null when the arena is closed or the system gives no
    // block (the caller then takes heap memory).
    void* take(size_t bytes);
    // Whether `p` lies in one of the blocks (arrays placed here give nothing back one by one).
    bool holds(const void* p) const;
    // No more memory is handed out: arrays that grow later take heap memory.
    void close() { m_bFilling = false; }
    bool IsFilling() const { return m_bFilling; }
    // Bytes mapped (reserved address space; pages count only once written).
    size_t reserved() const;
    size_t block_count() const { return m_Blocks.size(); }

private:
    struct Block {
        uint8_t* base = nullptr;
        size_t size = 0;
    };
    std::vector<Block> m_Blocks;
    uint8_t* m_pNext = nullptr;
    uint8_t* m_pEnd = nullptr;
    bool m_bFilling = true;
};

// The allocator of a ping's footprint array: from its arena while that fills, from the heap
// otherwise. A default-made one is plain heap memory. Moves and swaps take the arena along with
// the memory; copies start on the heap.
template <class T>
class ArenaAllocator {
public:
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using propagate_on_container_copy_assignment = std::false_type;
    using is_always_equal = std::false_type;

    ArenaAllocator() noexcept = default;
    explicit ArenaAllocator(std::shared_ptr<FootPrintArena> arena) noexcept : m_pArena(std::move(arena)) {}
    template <class U>
    ArenaAllocator(const ArenaAllocator<U>& other) noexcept : m_pArena(other.arena())
    {
    }

    T* allocate(size_t n)
    {
        static_assert(alignof(T) <= 16);
        if (m_pArena && m_pArena->IsFilling() && n <= SIZE_MAX / sizeof(T)) {
            if (void* p = m_pArena->take(n * sizeof(T))) {
                return static_cast<T*>(p);
            }
        }
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, size_t n) noexcept
    {
        if (m_pArena && m_pArena->holds(p)) {
            return;
        }
        std::allocator<T>().deallocate(p, n);
    }
    ArenaAllocator select_on_container_copy_construction() const { return ArenaAllocator(); }

    const std::shared_ptr<FootPrintArena>& arena() const { return m_pArena; }
    friend bool operator==(const ArenaAllocator& a, const ArenaAllocator& b) { return a.m_pArena == b.m_pArena; }

private:
    std::shared_ptr<FootPrintArena> m_pArena;
};

} // namespace Spd
