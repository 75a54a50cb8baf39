// Storage for the per-beam lists of the pings a model load makes (beams, raw footprints): a
// few large blocks that pings take their lists from one after another, instead of two heap
// blocks per ping, so that a model of a million pings touches fewer fresh pages and gives all
// of it back at once.
//
// The arena stays alive while any list made from it exists (each allocator that names it holds
// a reference), so pings copied or moved out of a model, a model moved or cleared, and lists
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

namespace Vexlo::Spd2 {

class ModelArena {
public:
    // A new arena, held by the one reference the caller gets (give it back with Release).
    static ModelArena* Create();
    ModelArena(const ModelArena&) = delete;
    ModelArena& operator=(const ModelArena&) = delete;

    void AddReference() noexcept { references_.fetch_add(1, std::memory_order_relaxed); }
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
    // No more storage is taken from the arena.
    void Seal() noexcept { sealed_ = true; }
    bool Sealed() const noexcept { return sealed_; }
    // Bytes in the arena's blocks.
    size_t ReservedBytes() const noexcept;

private:
    struct Block {
        uint8_t* begin;
        size_t size;
    };

    ModelArena() = default;
    ~ModelArena();
    void Destroy() noexcept;
    bool grow(size_t at_least);

    std::atomic<size_t> references_{1};
    std::vector<Block> blocks_;
    uint8_t* next_ = nullptr; // free space of the last block
    uint8_t* end_ = nullptr;
    bool sealed_ = false;
};

// A standard allocator that takes storage from an arena while it is filled, and from the heap
// otherwise (no arena, or a sealed one). Copies of a list get a heap allocator; moves and swaps
// take the arena along, and a list moved from keeps it as well. Storage is given back to the
// heap unless it lies in the arena, so a list moved into a ping of another arena, or none, is
// still given back where it came from.
template <class T>
class ModelAllocator {
public:
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using propagate_on_container_copy_assignment = std::false_type;
    using is_always_equal = std::false_type;

    ModelAllocator() noexcept = default;
    explicit ModelAllocator(ModelArena* arena) noexcept : arena_(arena)
    {
        if (arena_ != nullptr) {
            arena_->AddReference();
        }
    }
    ModelAllocator(const ModelAllocator& other) noexcept : ModelAllocator(other.arena_) {}
    template <class U>
    ModelAllocator(const ModelAllocator<U>& other) noexcept : ModelAllocator(other.arena())
    {
    }
    ModelAllocator& operator=(const ModelAllocator& other) noexcept
    {
        if (arena_ != other.arena_) {
            ModelAllocator copy(other);
            std::swap(arena_, copy.arena_);
        }
        return *this;
    }
    // A move is a copy: the allocator moved from keeps its arena (and its own reference) and
    // compares equal to the new one, as standard allocators must, so storage taken through
    // either may be given back through the other.
    ModelAllocator(ModelAllocator&& other) noexcept : ModelAllocator(other.arena_) {}
    ModelAllocator& operator=(ModelAllocator&& other) noexcept { return *this = other; }
    // Lists swap their allocators through this: the references are exchanged, not counted.
    friend void swap(ModelAllocator& a, ModelAllocator& b) noexcept { std::swap(a.arena_, b.arena_); }
    ~ModelAllocator()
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
    ModelAllocator select_on_container_copy_construction() const noexcept { return ModelAllocator(); }

    ModelArena* arena() const noexcept { return arena_; }
    template <class U>
    bool operator==(const ModelAllocator<U>& other) const noexcept
    {
        return arena_ == other.arena();
    }

private:
    ModelArena* arena_ = nullptr;
};

} // namespace Vexlo::Spd2
