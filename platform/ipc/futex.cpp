#include "platform/ipc/futex.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ipc {

namespace {

// futex_waitv (syscall 449) and its constants; the system headers of the build machines lack
// some of them, so they are spelled out here as the kernel defines them.
constexpr long kSysFutexWaitv = 449;
constexpr uint32_t kFutex2SizeU32 = 0x02;

struct WaitvEntry {
    uint64_t val;
    uint64_t uaddr;
    uint32_t flags;
    uint32_t reserved;
};
static_assert(sizeof(WaitvEntry) == 24);

std::atomic<bool> g_waitv_missing{false};

timespec now_monotonic()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

bool before(const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

} // namespace

Deadline Deadline::after_ms(DWORD ms)
{
    Deadline d;
    if (ms == INFINITE)
        return d;
    d.infinite_ = false;
    d.at_ = now_monotonic();
    d.at_.tv_sec += ms / 1000;
    d.at_.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (d.at_.tv_nsec >= 1000000000L) {
        d.at_.tv_nsec -= 1000000000L;
        d.at_.tv_sec += 1;
    }
    return d;
}

bool Deadline::passed() const
{
    return !infinite_ && !before(now_monotonic(), at_);
}

DWORD Deadline::remaining_ms() const
{
    if (infinite_)
        return INFINITE;
    const timespec now = now_monotonic();
    if (!before(now, at_))
        return 0;
    const int64_t ns = (at_.tv_sec - now.tv_sec) * 1000000000LL + (at_.tv_nsec - now.tv_nsec);
    return static_cast<DWORD>((ns + 999999) / 1000000);
}

uint32_t current_cpu_tag()
{
    const int cpu = sched_getcpu();
    return cpu < 0 ? 0u : static_cast<uint32_t>(cpu) + 1u;
}

void yield_processor() { sched_yield(); }

int64_t monotonic_ns()
{
    const timespec t = now_monotonic();
    return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

namespace futex {

bool wait(uint32_t* word, uint32_t expected, const Deadline& deadline)
{
    if (deadline.passed())
        return false;
    // FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC time; shared (not private) so that
    // waiters in other processes that map the same file meet here.
    long r = syscall(SYS_futex, word, FUTEX_WAIT_BITSET, expected, deadline.at(), nullptr,
                     FUTEX_BITSET_MATCH_ANY);
    if (r == -1 && errno == ETIMEDOUT)
        return false;
    return true;
}

void wake(uint32_t* word, int count)
{
    syscall(SYS_futex, word, FUTEX_WAKE, count, nullptr, nullptr, 0);
}

bool wait_any(uint32_t* const* words, const uint32_t* expected, size_t n, const Deadline& deadline)
{
    if (n == 0 || n > 128)
        return false;
    if (deadline.passed())
        return false;
    if (!g_waitv_missing.load(std::memory_order_relaxed)) {
        WaitvEntry entries[128];
        for (size_t i = 0; i < n; ++i)
            entries[i] = WaitvEntry{expected[i], reinterpret_cast<uintptr_t>(words[i]), kFutex2SizeU32, 0};
        long r = syscall(kSysFutexWaitv, entries, static_cast<unsigned>(n), 0u, deadline.at(), CLOCK_MONOTONIC);
        if (r >= 0)
            return true;
        if (errno == ETIMEDOUT)
            return false;
        if (errno != ENOSYS)
            return true; // EAGAIN (a word changed), EINTR: the caller re-checks
        g_waitv_missing.store(true, std::memory_order_relaxed);
    }
    // Older kernels: wait on the first word in short slices and let the caller re-check all.
    Deadline slice = Deadline::after_ms(1);
    if (!deadline.infinite() && before(*deadline.at(), *slice.at()))
        slice = deadline;
    wait(words[0], expected[0], slice);
    return !deadline.passed();
}

} // namespace futex
} // namespace ipc
