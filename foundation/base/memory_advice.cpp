#include "foundation/base/memory_advice.h"

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace Vexlo {

bool FaultInWholePages(void* data, size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    static const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    if (data == nullptr) {
        return false;
    }
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(page - 1);
    // Kernels before 5.14 answer EINVAL: the pages then fault in as they are written.
    return end >= begin + 2 * page && ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE) == 0;
#else
    (void)data;
    (void)bytes;
    return false;
#endif
}

} // namespace Vexlo
