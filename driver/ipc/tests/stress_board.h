// The shared board of the random-kill stress test: what each worker holds and how far it got.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

namespace ipc_stress {

constexpr int kWorkers = 4;
constexpr const char* kBoardName = "STRESS_BOARD";
constexpr const char* kStopName = "STRESS_STOP";
constexpr const char* kBufferName = "STRESS";

// What a worker holds: 0 nothing, 1 shared, 2 exclusive.
enum Hold : uint32_t { kNone = 0, kShared = 1, kExclusive = 2 };

struct Board {
    // Per worker: (pid << 32) | hold, written in one store so that a reader never pairs one
    // worker's pid with another's hold.
    uint64_t holder[kWorkers];
    uint64_t rounds[kWorkers];     // locks taken and released
    int64_t last_round_ns[kWorkers]; // CLOCK_MONOTONIC of the last release
};

inline int64_t now_ns()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

inline uint64_t load(const uint64_t& w) { return std::atomic_ref<const uint64_t>(w).load(); }
inline void store(uint64_t& w, uint64_t v) { std::atomic_ref<uint64_t>(w).store(v); }

// A process that has ended: gone, or a zombie not yet reaped by the test.
inline bool ended(int pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true;
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return true;
    buf[n] = 0;
    const char* p = std::strrchr(buf, ')');
    return p && (p[2] == 'Z' || p[2] == 'X');
}

} // namespace ipc_stress
