// Advice for a large block that is about to be filled from start to end at once (a loaded
// model's pings, node samples, a project's record array): backed by huge pages where the kernel
// allows it, one fault instead of one per 4 KiB page. Only advice: nothing changes where it is
// refused, and blocks under 4 MiB are left alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/mman.h>

namespace Vexlo {

inline void AdviseFilledAtOnce(const void* data, size_t bytes)
{
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    if (data == nullptr || bytes < 2 * kHuge) {
        return;
    }
    // Only whole huge pages inside the block: the memory around it belongs to others.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
    if (end > begin) {
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
#else
    (void)data;
    (void)bytes;
#endif
}

} // namespace Vexlo
