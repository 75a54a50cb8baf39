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
} // namespace ipc
