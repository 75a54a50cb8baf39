// Futex waits on 32-bit words that may lie in memory shared between processes.
#pragma once

#include "platform/win32/win32_types.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>

namespace ipc {

// A point in CLOCK_MONOTONIC time up to which a wait may last, or none (INFINITE).
class Deadline {
public:
    // From a Win32 time-out in ms: INFINITE waits without limit, 0 does not wait.
    static Deadline after_ms(DWORD ms);
    bool infinite() const { return infinite_; }
    bool passed() const;
    // Whole ms left (rounded up), 0 once passed; INFINITE without a limit.
    DWORD remaining_ms() const;
    const timespec* at() const { return infinite_ ? nullptr : &at_; }

private:
    bool infinite_ = true;
    timespec at_{};
};

namespace futex {

// Sleeps while *word equals `expected`, until woken or the deadline. Returns false only when the
// deadline passed; a wake, a changed value or a signal return true (callers re-check the word).
bool wait(uint32_t* word, uint32_t expected, const Deadline& deadline);

// Wakes up to `count` waiters of the word (every one for INT32_MAX).
void wake(uint32_t* word, int count);

// Sleeps while every words[i] equals expected[i] (at most 128 words). Same result as wait().
// Uses futex_waitv (kernel 5.16 and later); without it, falls back to short timed waits.
bool wait_any(uint32_t* const* words, const uint32_t* expected, size_t n, const Deadline& deadline);

} // namespace futex

// The processor the calling thread runs on, as the objects record it for their waiters: its
// number + 1, 0 when unknown.
uint32_t current_cpu_tag();

// Before a waiter sleeps it watches the words for up to kSpinNs: a peer that answers at once (a
// round trip, a lock held briefly) is then seen without the wake-up latency of a sleeping
// processor. Not when the peer it waits for (`peer_cpu_tag`, as recorded by the peer; 0 when
// unknown) last ran on this processor: that peer cannot run while this thread watches, so the
// wait goes to sleep at once. True when `ready()` became true.
inline constexpr int64_t kSpinNs = 20000;
inline constexpr int kYields = 8;

int64_t monotonic_ns();

void yield_processor();

// A waiter whose time-out is short watches for at most this share of it: a thread that looks for
// work every millisecond spends its time asleep, not watching (a 1 ms wait watches for 4 us),
// while waits of 5 ms and more (the command loop's) watch for the whole kSpinNs.
inline constexpr int64_t kSpinShareOfTimeout = 250;

inline int64_t spin_limit_ns(DWORD timeout_ms)
{
    if (timeout_ms == INFINITE) {
        return kSpinNs;
    }
    const int64_t share = static_cast<int64_t>(timeout_ms) * 1000000 / kSpinShareOfTimeout;
    return share < kSpinNs ? share : kSpinNs;
}

// Whether a waiting thread watches before it sleeps, learnt from its last waits (one per thread
// and object waited for). A thread idly waiting for work whose waits keep running out costs up to
// kSpinNs of processor time per wait for nothing, so after the second such wait in a row the next
// waits sleep at once: 1, 3, 7, ... up to 63 of them. Any answer brings the watch back at once,
// so a thread whose peer answers (a round trip, a ring under flow control) keeps watching.
class SpinGovernor {
public:
    // True when this wait should watch; a wait that does not uses up one of the skips.
    bool should_watch()
    {
        if (skips_ == 0)
            return true;
        --skips_;
        return false;
    }
    // The wait was answered.
    void answered_soon()
    {
        misses_ = 0;
        skips_ = 0;
    }
    // A watch ran for its whole time and the wait then ran out.
    void watch_missed()
    {
        if (misses_ < kMaxMisses)
            ++misses_;
        skips_ = (1u << (misses_ - 1)) - 1;
    }

    static constexpr uint32_t kMaxMisses = 7;

private:
    uint32_t misses_ = 0;
    uint32_t skips_ = 0;
};

template <class Ready>
bool spin_briefly(Ready&& ready, uint32_t peer_cpu_tag, int64_t limit_ns = kSpinNs)
{
    const int64_t start = monotonic_ns();
    if (peer_cpu_tag != 0 && peer_cpu_tag == current_cpu_tag()) {
        // The peer shares this processor: hand it over instead of watching, a few times and for
        // no longer than the watch would last (a peer that does not answer by then is not
        // running, and a sleeper is woken sooner than a thread that keeps yielding).
        for (int i = 0; i < kYields && monotonic_ns() - start <= limit_ns; ++i) {
            if (ready())
                return true;
            yield_processor();
        }
        return ready();
    }
    for (;;) {
        for (int i = 0; i < 32; ++i) {
            if (ready())
                return true;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        if (monotonic_ns() - start > limit_ns)
            return ready();
    }
}

} // namespace ipc
