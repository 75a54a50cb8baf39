// Replaces the global operator new and delete of a program with ones that count allocations, so
// a test or benchmark can show that a path allocates nothing. Include it in exactly one source
// of a program (replacement functions cannot be inline); the program then runs without the
// sanitizers' new/delete pairing checks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace vexlo_test {

// Allocations since the program started (or since the last reset by a caller).
inline std::atomic<size_t> allocation_count{0};

// Allocations made while f runs.
template <class F>
size_t allocations_in(F&& f)
{
    const size_t before = allocation_count.load();
    f();
    return allocation_count.load() - before;
}

} // namespace vexlo_test

void* operator new(std::size_t size)
{
    vexlo_test::allocation_count.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}

// GCC cannot see that these deletes pair with the replacement new above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
