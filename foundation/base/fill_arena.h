// Storage for the many small lists a model load makes (a loaded file's pings each hold a few
// lists of beams or footprints): a few large blocks, advised for huge pages if asked, that the lists take
// their storage from one after another, instead of one heap block each, so that a model of
// millions of lists touches fewer fresh pages and gives all of it back at once.
//
// The arena stays alive while any list made from it exists (each allocator that names it holds
// a reference), so lists copied or moved out of a model, a model moved or cleared, and lists
// that outlive the load are all safe. Only the load takes storage from it: once sealed, lists
// that grow take their new storage from the heap, and giving back storage that lies in the
// arena does nothing (it goes with the arena).
//
// A list copied from an arena list is an ordinary heap list (the copy does not keep the arena).
// Filling (before Seal) is for one thread; after Seal the arena is only read, and references
// are counted atomically, so lists of one arena may be destroyed on different threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace Vexlo {

class FillArena {
public:
    // A new arena, held by the one reference the caller gets (give it back with Release). Its
    // first block takes first_block bytes, each next one twice the last, up to largest_block
    // (a block is larger when one request needs it). Blocks are advised for huge pages when
    // huge_pages is set (see AdviseFilledAtOnce).
    static FillArena* Create(size_t first_block, size_t largest_block, bool huge_pages);
    FillArena(const FillArena&) = delete;
    FillArena& operator=(const FillArena&) = delete;

    // A new reference: one of those banked, while any are left, else one more counted.
    void AddReference() noexcept
    {
        if (banked_ != 0) {
            --banked_;
            return;
        }
        references_.fetch_add(1, std::memory_order_relaxed);
    }
    // Counts count references at once for the lists the filling thread is about to make, which
    // then take one each without an atomic operation of their own (a load makes millions of lists,
    // and each atomic addition waits for the stores to fresh memory before it). For the filling
    // thread, before the seal; Seal gives back those not taken. Until the seal, only the filling
    // thread makes or copies allocators of the arena (after it, nothing is banked).
    void Bank(size_t count) noexcept
    {
        references_.fetch_add(count, std::memory_order_relaxed);
        banked_ += count;
    }
    // References held (by allocators and the creator, and banked ones); for tests and checks.
    size_t UseCount() const noexcept { return references_.load(std::memory_order_relaxed); }
    // Frees the arena with its last reference.
    void Release() noexcept
    {
        if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            Destroy();
        }
    }

    // bytes from the arena, aligned to alignment (at most 16); null once sealed.
    void* Take(size_t bytes, size_t alignment);
    // Whether p lies in one of the arena's blocks.
    bool Holds(const void* p) const noexcept;
    // No more storage is taken from the arena, and references banked but not taken are given
    // back. Called by a holder of a reference (so that this never gives back the last one).
    void Seal() noexcept
    {
        sealed_ = true;
        if (banked_ != 0) {
            references_.fetch_sub(banked_, std::memory_order_acq_rel);
            banked_ = 0;
        }
    }
    bool Sealed() const noexcept { return sealed_; }
    // Bytes in the arena's blocks.
    size_t ReservedBytes() const noexcept;

private:
    struct Block {
        uint8_t* begin;
        size_t size;
    };

    FillArena(size_t first_block, size_t largest_block, bool huge_pages)
        : first_block_(first_block), largest_block_(largest_block), huge_pages_(huge_pages)
    {
    }
    ~FillArena();
    void Destroy() noexcept;
    bool grow(size_t at_least);

    std::atomic<size_t> references_{1};
    size_t banked_ = 0; // counted in references_, not yet taken (filling thread only)
    std::vector<Block> blocks_;
    uint8_t* next_ = nullptr; // free space of the last block
    uint8_t* end_ = nullptr;
    bool sealed_ = false;
    size_t first_block_;
    size_t largest_block_;
    bool huge_pages_;
};

// The reference a load holds on the arena it fills: made with the arena, and at the end of the
// load's scope (however it ends) seals the arena and gives the reference back, so that the
// arena lives on only with the lists made from it.
class FillArenaLoad {
public:
    FillArenaLoad(size_t first_block, size_t largest_block, bool huge_pages)
        : arena_(FillArena::Create(first_block, largest_block, huge_pages))
    {
    }
    FillArenaLoad(const FillArenaLoad&) = delete;
    FillArenaLoad& operator=(const FillArenaLoad&) = delete;
    ~FillArenaLoad()
    {
        arena_->Seal();
        arena_->Release();
    }
    FillArena* arena() const noexcept { return arena_; }

private:
    FillArena* arena_;
};

// A standard allocator that takes storage from an arena while it is filled, and from the heap
// otherwise (no arena, or a sealed one). Copies of a list get a heap allocator; moves and swaps
// take the arena along, and a list moved from keeps it as well. Storage is given back to the
// heap unless it lies in the arena, so a list moved into a ping of another arena, or none, is
// still given back where it came from.
template <class T>
class FillArenaAllocator {
public:
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using propagate_on_container_copy_assignment = std::false_type;
    using is_always_equal = std::false_type;

    FillArenaAllocator() noexcept = default;
    explicit FillArenaAllocator(FillArena* arena) noexcept : arena_(arena)
    {
        if (arena_ != nullptr) {
            arena_->AddReference();
        }
    }
    FillArenaAllocator(const FillArenaAllocator& other) noexcept : FillArenaAllocator(other.arena_) {}
    template <class U>
    FillArenaAllocator(const FillArenaAllocator<U>& other) noexcept : FillArenaAllocator(other.arena())
    {
    }
    FillArenaAllocator& operator=(const FillArenaAllocator& other) noexcept
    {
        if (arena_ != other.arena_) {
            FillArenaAllocator copy(other);
            std::swap(arena_, copy.arena_);
        }
        return *this;
    }
    // A move is a copy: the allocator moved from keeps its arena (and its own reference) and
    // compares equal to the new one, as standard allocators must, so storage taken through
    // either may be given back through the other.
    FillArenaAllocator(FillArenaAllocator&& other) noexcept : FillArenaAllocator(other.arena_) {}
    FillArenaAllocator& operator=(FillArenaAllocator&& other) noexcept { return *this = other; }
    // Lists swap their allocators through this: the references are exchanged, not counted.
    friend void swap(FillArenaAllocator& a, FillArenaAllocator& b) noexcept { std::swap(a.arena_, b.arena_); }
    ~FillArenaAllocator()
    {
        if (arena_ != nullptr) {
            arena_->Release();
        }
    }

    T* allocate(size_t n)
    {
        if (arena_ != nullptr && !arena_->Sealed()) {
            static_assert(alignof(T) <= 16);
            if (void* p = arena_->Take(n * sizeof(T), alignof(T))) {
                return static_cast<T*>(p);
            }
        }
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, size_t n) noexcept
    {
        if (arena_ != nullptr && arena_->Holds(p)) {
            return; // goes with the arena
        }
        std::allocator<T>().deallocate(p, n);
    }
    // A copied list is an ordinary heap list.
    FillArenaAllocator select_on_container_copy_construction() const noexcept { return FillArenaAllocator(); }

    FillArena* arena() const noexcept { return arena_; }
    template <class U>
    bool operator==(const FillArenaAllocator<U>& other) const noexcept
    {
        return arena_ == other.arena();
    }

private:
    FillArena* arena_ = nullptr;
};

} // namespace Vexlo
