#include "spd/fresh_pages.h"

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace Spd {

void FaultInWholePages(void* data, size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    static const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    if (data == nullptr) {
        return;
    }
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(page - 1);
    if (end >= begin + 2 * page) {
        // Kernels before 5.14 answer EINVAL: the pages then fault in as they are written.
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
    }
#else
    (void)data;
    (void)bytes;
#endif
}

} // namespace Spd
