// Between two processes (the second is forked per run), each against baselines in the same run:
//  - ring records writer -> reader, 160 B and 64 KiB, with the shared buffer's ring, its lock and
//    two events for flow control, against boost::interprocess::message_queue one record per
//    message and (like the ring, which publishes up to 32 records per lock) 32 records per
//    message; with two cores also against reference rings of plain memcpy that spin instead of
//    sleeping: copies made under a spin lock, under the buffer's read/write lock, or without one;
//  - event round trips (set, wake, set back) against a pipe ping-pong and POSIX semaphores in
//    shared memory, p50 and p99 in µs;
//  - the CPU time a process uses while it waits for an event or for the lock for one second.
//
// Placement (the argument "placement"): 0 puts the two processes on two cores of their own, 1 on
// one shared core: the first two CPUs of the mask the benchmark is started with (run it under
// `taskset -c A,B`). Each iteration is one alternation of every contender; the counters give the
// median and the range of the per-alternation ratios ("..._med", "..._min", "..._max").
#include "channel/ipc_record_buffer.h"
#include "platform/ipc/objects.h"

#include <benchmark/benchmark.h>
#include <boost/interprocess/ipc/message_queue.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace bip = boost::interprocess;

// Every run in its own object folder, removed afterwards.
struct Folder {
    Folder()
    {
        char tmpl[] = "/dev/shm/vexlo-ipc-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        setenv(ipc::kNamespaceEnv, (dir + "/ns").c_str(), 1);
    }
    ~Folder()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string dir;
};

// The CPUs of the two processes, and this process's mask to restore afterwards.
class Placement {
public:
    explicit Placement(int64_t kind)
    {
        sched_getaffinity(0, sizeof m_saved, &m_saved);
        std::vector<int> cpus;
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &m_saved))
                cpus.push_back(c);
        m_ok = cpus.size() >= (kind == 0 ? 2u : 1u);
        if (!m_ok)
            return;
        m_here = cpus[0];
        m_there = kind == 0 ? cpus[1] : cpus[0];
        pin(m_here);
    }
    ~Placement() { sched_setaffinity(0, sizeof m_saved, &m_saved); }
    bool ok() const { return m_ok; }
    int there() const { return m_there; }
    static void pin(int cpu)
    {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_setaffinity(0, sizeof one, &one);
    }

private:
    cpu_set_t m_saved{};
    bool m_ok = false;
    int m_here = 0;
    int m_there = 0;
};

template <class F>
pid_t fork_peer(int cpu, F&& body)
{
    pid_t pid = fork();
    if (pid == 0) {
        Placement::pin(cpu);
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

double seconds_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Holds a forked writer at the start until the reader starts its clock, so that a transfer's time
// covers moving the records only: not the fork (milliseconds on some virtual machines), the
// writer's set-up or its exit, which would weigh the same in every contender and pull their
// ratios towards 1.
class StartLine {
public:
    StartLine()
    {
        if (pipe(ready_) != 0 || pipe(go_) != 0)
            std::abort();
    }
    ~StartLine()
    {
        for (int fd : {ready_[0], ready_[1], go_[0], go_[1]})
            close(fd);
    }
    StartLine(const StartLine&) = delete;
    StartLine& operator=(const StartLine&) = delete;
    // In the writer, once it is set up.
    void ready_and_wait()
    {
        char c = 1;
        if (write(ready_[1], &c, 1) != 1 || read(go_[0], &c, 1) != 1)
            _exit(1);
    }
    // In the reader: waits for the writer to be set up, lets it start and returns the start time.
    std::chrono::steady_clock::time_point go()
    {
        char c = 0;
        if (read(ready_[0], &c, 1) != 1)
            std::abort();
        const auto t0 = std::chrono::steady_clock::now();
        if (write(go_[1], &c, 1) != 1)
            std::abort();
        return t0;
    }

private:
    int ready_[2] = {-1, -1};
    int go_[2] = {-1, -1};
};

// Median and range of a series, as benchmark counters named prefix + "_med", "_min", "_max".
void report(benchmark::State& state, const std::string& prefix, std::vector<double> v)
{
    if (v.empty())
        return;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    state.counters[prefix + "_med"] = median;
    state.counters[prefix + "_min"] = v.front();
    state.counters[prefix + "_max"] = v.back();
}

// ---- Ring records

// Consumed count of the reader, so that the writer never laps it.
struct Progress {
    uint64_t consumed;
};

constexpr int kRingCapacity(int size) { return size <= 1024 ? 256 : 16; }
constexpr int kRecords(int size) { return size <= 1024 ? 200000 : 4000; }
constexpr int kBatch = 32;

// Moves `total` records of `size` bytes from a forked writer to this process through a ring
// block; returns the seconds taken.
double ring_transfer(int size, int total, int cpu)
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
    StartLine start;
    const pid_t writer = fork_peer(cpu, [&] {
        CIpcRecordBuffer w("RING", 1);
        std::vector<uint8_t> record(static_cast<size_t>(size), 0x5A);
        start.ready_and_wait();
        uint64_t written = 0;
        while (written < static_cast<uint64_t>(total)) {
            const uint64_t consumed = std::atomic_ref<uint64_t>(progress->consumed).load();
            uint64_t room = capacity - (written - consumed);
            if (room == 0) {
                space->Wait(INFINITE);
                space->Reset();
                continue;
            }
            // Published in batches, so that the reader copies out while the writer fills on.
            room = std::min<uint64_t>({room, total - written, static_cast<uint64_t>(std::min(capacity / 2, kBatch))});
            w.Lock();
            for (uint64_t k = 0; k < room; ++k)
                w.Buffer().AddRingRecord(0, record.data(), size);
            w.Unlock();
            written += room;
            data->Set();
        }
    });
    const auto t0 = start.go();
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
    const double s = seconds_since(t0);
    wait_peer(writer);
    benchmark::DoNotOptimize(out.data());
    return s;
}

// The same transfer through a Boost.Interprocess message queue of the same capacity in records,
// `batch` records per message (sent from and received into a buffer of `batch` records).
double queue_transfer(int size, int total, int batch, int cpu)
{
    const char* name = "vexlo_bench_mq";
    const size_t message = static_cast<size_t>(size) * static_cast<size_t>(batch);
    std::vector<uint8_t> out(message);
    bip::message_queue::remove(name);
    bip::message_queue queue(bip::create_only, name, static_cast<size_t>(std::max(kRingCapacity(size) / batch, 1)),
                             message);
    const int messages = total / batch;
    StartLine start;
    const pid_t writer = fork_peer(cpu, [&] {
        bip::message_queue q(bip::open_only, name);
        std::vector<uint8_t> records(message, 0x5A);
        start.ready_and_wait();
        for (int k = 0; k < messages; ++k)
            q.send(records.data(), records.size(), 0);
    });
    const auto t0 = start.go();
    for (int k = 0; k < messages; ++k) {
        size_t got = 0;
        unsigned priority = 0;
        queue.receive(out.data(), out.size(), got, priority);
    }
    const double s = seconds_since(t0);
    wait_peer(writer);
    bip::message_queue::remove(name);
    benchmark::DoNotOptimize(out.data());
    return s;
}

// Reference rings that show what any ring can reach here, whatever its protocol: an anonymous
// shared mapping of the same slots, plain memcpy per record, the writer publishing up to as many
// records per batch as the ring contender, and both sides spinning (pause) instead of sleeping.
// Locked (spin lock or the shared buffer's read/write lock): the writer's copy-and-publish and
// the reader's copy-out each hold the lock, as the system's ring holds its lock (writers add under
// the exclusive lock, readers read under the shared one), so that the two copies cannot overlap;
// the form with the buffer's own lock shows what that lock costs by itself. Not locked: a
// single-producer, single-consumer ring without a lock, where the reader copies out while the
// writer fills on. Only meaningful with a core for each side: spinning peers on one core wait out
// time slices.
enum class ReferenceLock { spin, buffer_lock, none };

struct alignas(64) ReferenceRing {
    alignas(64) uint64_t written;
    alignas(64) uint64_t consumed;
    alignas(64) uint32_t lock;
};

double reference_transfer(int size, int total, int cpu, ReferenceLock kind)
{
    // Each process opens the named lock objects itself, as the ring's writer and reader do.
    Vexlo::IpcReadWriteLock reader_lock("REFERENCE_LOCK");
    Vexlo::IpcReadWriteLock* buffer_lock = &reader_lock;
    const size_t capacity = static_cast<size_t>(kRingCapacity(size));
    const size_t bytes = sizeof(ReferenceRing) + capacity * static_cast<size_t>(size);
    void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED)
        std::abort();
    auto* ring = static_cast<ReferenceRing*>(map);
    uint8_t* slots = static_cast<uint8_t*>(map) + sizeof(ReferenceRing);
    std::atomic_ref<uint64_t> written(ring->written), consumed(ring->consumed);
    std::atomic_ref<uint32_t> lock_word(ring->lock);
    auto lock = [&](bool writer) {
        if (kind == ReferenceLock::none)
            return;
        if (kind == ReferenceLock::buffer_lock) {
            if (!(writer ? buffer_lock->LockExclusive(-1) : buffer_lock->LockShared(-1)))
                std::abort();
            return;
        }
        uint32_t free = 0;
        while (!lock_word.compare_exchange_weak(free, 1, std::memory_order_acquire)) {
            free = 0;
            __builtin_ia32_pause();
        }
    };
    auto unlock = [&](bool writer) {
        if (kind == ReferenceLock::buffer_lock)
            writer ? buffer_lock->UnlockExclusive() : buffer_lock->UnlockShared();
        else if (kind == ReferenceLock::spin)
            lock_word.store(0, std::memory_order_release);
    };
    const uint64_t batch = static_cast<uint64_t>(std::min<size_t>(capacity / 2, kBatch));
    StartLine start;
    const pid_t writer = fork_peer(cpu, [&] {
        std::vector<uint8_t> record(static_cast<size_t>(size), 0x5A);
        Vexlo::IpcReadWriteLock writer_lock("REFERENCE_LOCK");
        buffer_lock = &writer_lock;
        start.ready_and_wait();
        uint64_t w = 0;
        while (w < static_cast<uint64_t>(total)) {
            const uint64_t room = capacity - (w - consumed.load(std::memory_order_acquire));
            if (room == 0) {
                __builtin_ia32_pause();
                continue;
            }
            const uint64_t n = std::min<uint64_t>({room, total - w, batch});
            lock(true);
            for (uint64_t k = w; k < w + n; ++k)
                std::memcpy(slots + (k % capacity) * static_cast<size_t>(size), record.data(), record.size());
            w += n;
            written.store(w, std::memory_order_release);
            unlock(true);
        }
    });
    std::vector<uint8_t> out(static_cast<size_t>(size));
    const auto t0 = start.go();
    uint64_t r = 0;
    while (r < static_cast<uint64_t>(total)) {
        lock(false);
        const uint64_t w = written.load(std::memory_order_acquire);
        for (uint64_t k = r; k < w; ++k)
            std::memcpy(out.data(), slots + (k % capacity) * static_cast<size_t>(size), out.size());
        unlock(false);
        if (w == r)
            __builtin_ia32_pause();
        r = w;
        consumed.store(r, std::memory_order_release);
    }
    const double s = seconds_since(t0);
    wait_peer(writer);
    munmap(map, bytes);
    benchmark::DoNotOptimize(out.data());
    return s;
}

// Ring records against the message queue per record and per 32 records; each iteration is one
// alternation of the three, and with two cores also of the three reference rings. Counters:
// records per second (millions) of each, and the ratios ring ÷ queue and reference ring ÷ queue
// with 32 records per message per alternation.
void BM_RingRecordsVsMessageQueue(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    const int total = kRecords(size);
    Folder folder;
    Placement placement(state.range(1));
    if (!placement.ok()) {
        state.SkipWithError("needs two CPUs in the affinity mask");
        return;
    }
    struct Reference {
        ReferenceLock kind;
        const char* name;
        std::vector<double> rate, over32;
    };
    std::vector<Reference> references;
    if (state.range(1) == 0)
        references = {{ReferenceLock::spin, "ref_locked", {}, {}},
                      {ReferenceLock::buffer_lock, "ref_buffer_lock", {}, {}},
                      {ReferenceLock::none, "ref_lockfree", {}, {}}};
    std::vector<double> ring, queue, queue32, over, over32;
    for (auto _ : state) {
        const double r = total / ring_transfer(size, total, placement.there()) / 1e6;
        const double q = total / queue_transfer(size, total, 1, placement.there()) / 1e6;
        const double q32 = total / queue_transfer(size, total, kBatch, placement.there()) / 1e6;
        ring.push_back(r);
        queue.push_back(q);
        queue32.push_back(q32);
        over.push_back(r / q);
        over32.push_back(r / q32);
        for (Reference& reference : references) {
            reference.rate.push_back(total / reference_transfer(size, total, placement.there(), reference.kind) / 1e6);
            reference.over32.push_back(reference.rate.back() / q32);
        }
    }
    report(state, "ring_Mrec_s", ring);
    report(state, "queue_Mrec_s", queue);
    report(state, "queue32_Mrec_s", queue32);
    report(state, "ring_over_queue", over);
    report(state, "ring_over_queue32", over32);
    for (const Reference& reference : references) {
        report(state, std::string(reference.name) + "_Mrec_s", reference.rate);
        report(state, std::string(reference.name) + "_over_queue32", reference.over32);
    }
}

// ---- Event round trips

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(static_cast<double>(v.size() - 1) * p)];
}

constexpr int kRoundTripsPerBlock = 4000;

// Round trips set -> wake -> set back between this process and a forked one, in µs each.
std::vector<double> event_round_trips(int cpu)
{
    std::vector<double> us;
    auto ping = ipc::Event::Create("PING");
    auto pong = ipc::Event::Create("PONG");
    ping->Reset();
    pong->Reset();
    const pid_t peer = fork_peer(cpu, [&] {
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
    return us;
}

std::vector<double> pipe_round_trips(int cpu)
{
    std::vector<double> us;
    int there[2], back[2];
    if (pipe(there) != 0 || pipe(back) != 0)
        std::abort();
    const pid_t peer = fork_peer(cpu, [&] {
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
    return us;
}

// Two process-shared POSIX semaphores in an anonymous shared mapping.
std::vector<double> semaphore_round_trips(int cpu)
{
    std::vector<double> us;
    void* shared = mmap(nullptr, 2 * sizeof(sem_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        std::abort();
    auto* ping = static_cast<sem_t*>(shared);
    auto* pong = ping + 1;
    sem_init(ping, 1, 0);
    sem_init(pong, 1, 0);
    const pid_t peer = fork_peer(cpu, [&] {
        for (int k = 0; k < kRoundTripsPerBlock; ++k) {
            while (sem_wait(ping) != 0) {
            }
            sem_post(pong);
        }
    });
    for (int k = 0; k < kRoundTripsPerBlock; ++k) {
        const auto t0 = std::chrono::steady_clock::now();
        sem_post(ping);
        while (sem_wait(pong) != 0) {
        }
        us.push_back(seconds_since(t0) * 1e6);
    }
    wait_peer(peer);
    sem_destroy(ping);
    sem_destroy(pong);
    munmap(shared, 2 * sizeof(sem_t));
    return us;
}

// Event round trips against pipe ping-pong and POSIX semaphores; each iteration is one
// alternation of the three. Counters: p50 and p99 (µs) of each over the alternation medians,
// and the per-alternation ratios of the p99s.
void BM_EventRoundTripVsPipe(benchmark::State& state)
{
    Folder folder;
    Placement placement(state.range(0));
    if (!placement.ok()) {
        state.SkipWithError("needs two CPUs in the affinity mask");
        return;
    }
    std::vector<double> e50, e99, p50, p99, s50, s99, over_pipe, over_sem;
    for (auto _ : state) {
        const auto e = event_round_trips(placement.there());
        const auto p = pipe_round_trips(placement.there());
        const auto s = semaphore_round_trips(placement.there());
        e50.push_back(percentile(e, 0.50));
        e99.push_back(percentile(e, 0.99));
        p50.push_back(percentile(p, 0.50));
        p99.push_back(percentile(p, 0.99));
        s50.push_back(percentile(s, 0.50));
        s99.push_back(percentile(s, 0.99));
        over_pipe.push_back(e99.back() / p99.back());
        over_sem.push_back(e99.back() / s99.back());
    }
    report(state, "event_p50_us", e50);
    report(state, "event_p99_us", e99);
    report(state, "pipe_p50_us", p50);
    report(state, "pipe_p99_us", p99);
    report(state, "sem_p50_us", s50);
    report(state, "sem_p99_us", s99);
    report(state, "p99_event_over_pipe", over_pipe);
    report(state, "p99_event_over_sem", over_sem);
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
        const pid_t peer = fork();
        if (peer == 0) {
            Vexlo::IpcReadWriteLock mine("WAITLOCK");
            started->Set();
            if (lock_wait) {
                if (mine.LockExclusive(-1))
                    mine.UnlockExclusive();
            } else {
                go->Wait(INFINITE);
            }
            _exit(0);
        }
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

BENCHMARK(BM_RingRecordsVsMessageQueue)
    ->ArgNames({"size", "placement"})
    ->Args({160, 0})
    ->Args({160, 1})
    ->Args({64 * 1024, 0})
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_EventRoundTripVsPipe)
    ->ArgName("placement")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_WaitingCpu)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
