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
    // Per worker: its process start time (/proc), written before its first holder word, so that
    // a pid on the board is not taken for another process that re-used it.
    uint64_t started[kWorkers];
};

inline int64_t now_ns()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

inline uint64_t load(const uint64_t& w) { return std::atomic_ref<const uint64_t>(w).load(); }
inline void store(uint64_t& w, uint64_t v) { std::atomic_ref<uint64_t>(w).store(v); }

// What /proc/<pid>/stat says of a process: state letter, kernel flags (field 9) and start time in
// clock ticks since boot (field 22). False when there is no such process or the line does not read.
struct ProcStat {
    char state = 0;
    unsigned long flags = 0;
    unsigned long long started = 0;
};

inline bool read_stat(int pid, ProcStat& out)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[1024];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return false;
    buf[n] = 0;
    const char* p = std::strrchr(buf, ')'); // the command name may hold spaces and parentheses
    return p
           && std::sscanf(p + 1, " %c %*d %*d %*d %*d %*d %lu %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                          &out.state, &out.flags, &out.started)
                  == 3;
}

// The kernel's flag of a process that has begun to exit (PF_EXITING): it never runs its own code
// again, and its mappings and files go before it becomes a zombie.
constexpr unsigned long kExiting = 0x4;

// A process that can no longer hold anything: gone, a zombie not yet reaped by the test, one that
// has begun to exit (killed by the test: once its files are closed, the objects it alone held
// are made anew by the next opener, before it is a zombie), or another process under the re-used
// pid (start time `started`).
inline bool ended(int pid, uint64_t started)
{
    ProcStat st;
    return !read_stat(pid, st) || st.state == 'Z' || st.state == 'X' || (st.flags & kExiting) != 0
           || st.started != started;
}

} // namespace ipc_stress
