// Between two processes (the second is forked per run):
//  - ring records writer -> reader, 160 B and 64 KiB, with the shared buffer's ring, its lock and
//    two events for flow control, against boost::interprocess::message_queue;
//  - event round trips (set, wake, set back) against a pipe ping-pong, p50 and p99 in µs;
//  - the CPU time a process uses while it waits for an event or for the lock for one second.
#include "driver/ipc/ipc_record_buffer.h"
#include "platform/ipc/objects.h"

#include <benchmark/benchmark.h>
#include <boost/interprocess/ipc/message_queue.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace bip = boost::interprocess;

// Every run in its own object folder.
struct Folder {
    Folder()
    {
        char tmpl[] = "/dev/shm/vexlo-ipc-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        setenv(ipc::kNamespaceEnv, (dir + "/ns").c_str(), 1);
    }
    ~Folder()
    {
        std::string cmd = "rm -rf '" + dir + "'";
        if (std::system(cmd.c_str()) != 0)
            std::abort();
    }
    std::string dir;
};

template <class F>
pid_t fork_peer(F&& body)
{
    pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(0);
    }
    return pid;
}

int wait_peer(pid_t pid, rusage* usage = nullptr)
{
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    if (usage)
        *usage = ru;
    return status;
}

// Consumed count of the reader, so that the writer never laps it.
struct Progress {
    uint64_t consumed;
};

constexpr int kRingCapacity(int size) { return size <= 1024 ? 256 : 16; }
constexpr int kRecords(int size) { return size <= 1024 ? 100000 : 4000; }

double seconds_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Moves `total` records of `size` bytes from a forked writer to this process through a ring
// block; returns the seconds taken.
double ring_transfer(int size, int total)
{
    const int capacity = kRingCapacity(size);
    std::vector<uint8_t> out(static_cast<size_t>(size));
    CIpcRecordBuffer reader("RING", 0);
    CIpcRecordBuffer layout("RING", 1);
    layout.Lock();
    layout.Buffer().TruncateBlocks(0);
    layout.Buffer().AddRingBlock(1, capacity * size, size);
    layout.Unlock();
    auto data = ipc::Event::Create("RING_DATA");
    auto space = ipc::Event::Create("RING_SPACE");
    auto progress_map = ipc::FileMapping::Create("RING_PROGRESS", sizeof(Progress));
    auto* progress = static_cast<Progress*>(progress_map->data());
    std::atomic_ref<uint64_t>(progress->consumed).store(0);
    data->Reset();
    space->Reset();
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t writer = fork_peer([&] {
        CIpcRecordBuffer w("RING", 1);
        std::vector<uint8_t> record(static_cast<size_t>(size), 0x5A);
        uint64_t written = 0;
        while (written < static_cast<uint64_t>(total)) {
            const uint64_t consumed = std::atomic_ref<uint64_t>(progress->consumed).load();
            uint64_t room = capacity - (written - consumed);
            if (room == 0) {
                space->Wait(INFINITE);
                space->Reset();
                continue;
            }
            // Published in eighths of the ring, so that the reader copies out while the
            // writer fills the next part.
            room = std::min<uint64_t>({room, total - written, static_cast<uint64_t>(std::max(capacity / 8, 1))});
            w.Lock();
            for (uint64_t k = 0; k < room; ++k)
                w.Buffer().AddRingRecord(0, record.data(), size);
            w.Unlock();
            written += room;
            data->Set();
        }
    });
    Vexlo::IpcRing::RingSnapshot previous;
    uint64_t received = 0;
    while (received < static_cast<uint64_t>(total)) {
        data->Wait(INFINITE);
        data->Reset();
        if (!reader.Lock())
            continue;
        Vexlo::IpcRing::RingSnapshot now;
        now.Take(reader.Buffer(), 0);
        Vexlo::IpcRing::CBlockIterator it(previous, now);
        for (int i = it.First(); i >= 0; i = it.Next()) {
            reader.ReadRecord(1, i + 1, out.data(), out.size());
            ++received;
        }
        reader.Unlock();
        previous = now;
        std::atomic_ref<uint64_t>(progress->consumed).store(received);
        space->Set();
    }
    wait_peer(writer);
    benchmark::DoNotOptimize(out.data());
    return seconds_since(t0);
}

// The same transfer through a Boost.Interprocess message queue of the same capacity.
double queue_transfer(int size, int total)
{
    const char* name = "vexlo_bench_mq";
    std::vector<uint8_t> out(static_cast<size_t>(size));
    bip::message_queue::remove(name);
    bip::message_queue queue(bip::create_only, name, static_cast<size_t>(kRingCapacity(size)), static_cast<size_t>(size));
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t writer = fork_peer([&] {
        bip::message_queue q(bip::open_only, name);
        std::vector<uint8_t> record(static_cast<size_t>(size), 0x5A);
        for (int k = 0; k < total; ++k)
            q.send(record.data(), record.size(), 0);
    });
    for (int k = 0; k < total; ++k) {
        size_t got = 0;
        unsigned priority = 0;
        queue.receive(out.data(), out.size(), got, priority);
    }
    wait_peer(writer);
    const double s = seconds_since(t0);
    bip::message_queue::remove(name);
    benchmark::DoNotOptimize(out.data());
    return s;
}

// Ring records against the message queue, the two alternating within each iteration so that
// both meet the same machine load. Reports records per second of each and their ratio.
void BM_RingRecordsVsMessageQueue(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    const int total = kRecords(size);
    Folder folder;
    double ring_s = 0, queue_s = 0;
    for (auto _ : state) {
        ring_s += ring_transfer(size, total);
        queue_s += queue_transfer(size, total);
    }
    const double n = static_cast<double>(state.iterations()) * total;
    state.counters["ring_rec_per_s"] = n / ring_s;
    state.counters["queue_rec_per_s"] = n / queue_s;
    state.counters["ring_over_queue"] = queue_s / ring_s;
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(static_cast<double>(v.size() - 1) * p)];
}

constexpr int kRoundTripsPerBlock = 2000;

// Round trips set -> wake -> set back between this process and a forked one, in µs each.
void event_round_trips(std::vector<double>& us)
{
    auto ping = ipc::Event::Create("PING");
    auto pong = ipc::Event::Create("PONG");
    const pid_t peer = fork_peer([&] {
        for (int k = 0; k < kRoundTripsPerBlock; ++k) {
            ping->Wait(INFINITE);
            ping->Reset();
            pong->Set();
        }
    });
    for (int k = 0; k < kRoundTripsPerBlock; ++k) {
        const auto t0 = std::chrono::steady_clock::now();
        ping->Set();
        pong->Wait(INFINITE);
        pong->Reset();
        us.push_back(seconds_since(t0) * 1e6);
    }
    wait_peer(peer);
}

void pipe_round_trips(std::vector<double>& us)
{
    int there[2], back[2];
    if (pipe(there) != 0 || pipe(back) != 0)
        std::abort();
    const pid_t peer = fork_peer([&] {
        char c;
        for (int k = 0; k < kRoundTripsPerBlock; ++k) {
            if (read(there[0], &c, 1) != 1 || write(back[1], &c, 1) != 1)
                _exit(1);
        }
    });
    char c = 'x';
    for (int k = 0; k < kRoundTripsPerBlock; ++k) {
        const auto t0 = std::chrono::steady_clock::now();
        if (write(there[1], &c, 1) != 1 || read(back[0], &c, 1) != 1)
            std::abort();
        us.push_back(seconds_since(t0) * 1e6);
    }
    wait_peer(peer);
    for (int fd : {there[0], there[1], back[0], back[1]})
        close(fd);
}

// Event round trips against pipe ping-pong, alternating blocks of each.
void BM_EventRoundTripVsPipe(benchmark::State& state)
{
    Folder folder;
    std::vector<double> events, pipes;
    for (auto _ : state) {
        event_round_trips(events);
        pipe_round_trips(pipes);
    }
    state.counters["event_p50_us"] = percentile(events, 0.50);
    state.counters["event_p99_us"] = percentile(events, 0.99);
    state.counters["pipe_p50_us"] = percentile(pipes, 0.50);
    state.counters["pipe_p99_us"] = percentile(pipes, 0.99);
    state.counters["p99_event_over_pipe"] = percentile(events, 0.99) / percentile(pipes, 0.99);
}

// CPU time of a process that waits one second: for an event (arg 0) or for the lock that this
// process holds exclusively (arg 1).
void BM_WaitingCpu(benchmark::State& state)
{
    Folder folder;
    const bool lock_wait = state.range(0) == 1;
    double cpu_ms = 0;
    for (auto _ : state) {
        auto go = ipc::Event::Create("GO");
        auto started = ipc::Event::Create("STARTED");
        Vexlo::IpcReadWriteLock lock("WAITLOCK");
        lock.LockExclusive(-1);
        const pid_t peer = fork_peer([&] {
            Vexlo::IpcReadWriteLock mine("WAITLOCK");
            started->Set();
            if (lock_wait) {
                if (mine.LockExclusive(-1))
                    mine.UnlockExclusive();
            } else {
                go->Wait(INFINITE);
            }
        });
        started->Wait(INFINITE);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        go->Set();
        lock.UnlockExclusive();
        rusage ru{};
        wait_peer(peer, &ru);
        cpu_ms += (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
    }
    state.counters["cpu_ms_per_1s_wait"] = cpu_ms / static_cast<double>(state.iterations());
}

} // namespace

BENCHMARK(BM_RingRecordsVsMessageQueue)->Arg(160)->Arg(64 * 1024)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EventRoundTripVsPipe)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WaitingCpu)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
