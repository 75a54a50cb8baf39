// Advice for blocks that are about to be filled from start to end at once (a loaded model's
// pings, node samples, footprints, a project's record array). Only advice: nothing in a block
// changes, and where the kernel refuses it the pages fault in as they are written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/mman.h>

namespace Vexlo {

// A large block backed by huge pages where the kernel allows it: one fault instead of one per
// 4 KiB page. Blocks under 4 MiB are left alone.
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

// Faults in, writable, the whole pages inside [data, data + bytes) with one call, for a block too
// small for huge pages: a fresh page costs a fault each when written one by one, about 13 us on
// the virtual machines measured, and one call took a fifth to a third less time. The pages the
// block shares with the memory around it are not touched, pages never written read as zero
// either way, and pages already present are left as they are. Blocks of fewer than two whole
// pages are left alone (a call would cost more than the faults it saves); the price elsewhere is
// one system call (about 2.5 us) where the allocator hands back pages it already holds. False
// where nothing was asked or the kernel refused (before Linux 5.14).
bool FaultInWholePages(void* data, size_t bytes);

} // namespace Vexlo
