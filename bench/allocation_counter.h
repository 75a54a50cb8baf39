// Counts every allocation of a benchmark program, so a benchmark can report how many happened
// inside its timed loops. Include it in exactly one source file of the program: it replaces the
// global operator new and delete.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace vexlo_bench {
inline std::atomic<size_t> allocation_count{0};
}

void* operator new(std::size_t size)
{
    vexlo_bench::allocation_count.fetch_add(1, std::memory_order_relaxed);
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
