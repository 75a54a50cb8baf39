#include "channel/shared_memory.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace Vexlo {

namespace {

// The count record: the reader count at offset 0 as the protocol has it, then who holds the
// resource, so that holds of processes that died can be handed back, and the release counter
// that waiters for the resource sleep on.
struct HolderSlot {
    int32_t pid;
    int32_t holds;    // shared holds of this process
    uint64_t started; // process start time, tells a re-used pid apart
};
enum ExclusiveState : int32_t { kNoWriter = 0, kWriterHolding = 2 };
struct LockRecord {
    int32_t readers;
    int32_t exclusive_pid; // the writer holding the resource, 0 for none
    uint64_t exclusive_started;
    int32_t exclusive_state;
    int32_t untracked;         // shared holds of processes beyond the slots
    uint32_t release_sequence; // raised at every release of the resource (wraps)
    uint32_t sleepers;         // waiters asleep on release_sequence
    uint32_t holder_cpu;       // processor of the latest holder (ipc::current_cpu_tag)
    uint32_t reserved;
    HolderSlot slots[60];
};
static_assert(sizeof(HolderSlot) == 16);
static_assert(offsetof(LockRecord, readers) == 0 && offsetof(LockRecord, exclusive_pid) == 4
              && offsetof(LockRecord, exclusive_started) == 8 && offsetof(LockRecord, exclusive_state) == 16
              && offsetof(LockRecord, untracked) == 20 && offsetof(LockRecord, release_sequence) == 24
              && offsetof(LockRecord, sleepers) == 28 && offsetof(LockRecord, holder_cpu) == 32
              && offsetof(LockRecord, slots) == 40);
static_assert(sizeof(LockRecord) == 1000);

std::atomic<LockStepHook> g_step_hook{nullptr};

void step()
{
    if (LockStepHook hook = g_step_hook.load(std::memory_order_relaxed))
        hook();
}

// What /proc says of a process: its start time in clock ticks since boot (field 22 of
// /proc/<pid>/stat), whether it has ended (a zombie or gone), or that it could not be read.
struct ProcessState {
    bool readable = false;
    bool ended = false;
    uint64_t started = 0;
};

ProcessState read_process(int32_t pid)
{
    ProcessState out;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        out.readable = errno == ENOENT || errno == ESRCH;
        out.ended = out.readable;
        return out;
    }
    char buf[1024];
    ssize_t n;
    do {
        n = ::read(fd, buf, sizeof buf - 1);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n < 0) {
        out.readable = errno == ESRCH; // the process went away while we read
        out.ended = out.readable;
        return out;
    }
    buf[n] = 0;
    // The command name may hold spaces and parentheses: the fields follow the last ')'.
    const char* p = std::strrchr(buf, ')');
    char state = 0;
    unsigned long long start = 0;
    if (!p
        || std::sscanf(p + 1, " %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                       &state, &start)
               != 2)
        return out;
    out.readable = true;
    out.ended = state == 'Z' || state == 'X';
    out.started = start;
    return out;
}

struct Self {
    int32_t pid;
    uint64_t started;
};

// This process, read once (getpid is a system call): a forked child forgets it through the fork
// handler and reads its own.
std::atomic<int32_t> g_self_pid{0};
std::atomic<uint64_t> g_self_start{0};

void forget_self() { g_self_pid.store(0, std::memory_order_relaxed); }

Self self()
{
    int32_t pid = g_self_pid.load(std::memory_order_acquire);
    if (pid == 0) {
        static const bool registered = pthread_atfork(nullptr, nullptr, forget_self) == 0;
        (void)registered;
        pid = static_cast<int32_t>(getpid());
        g_self_start.store(read_process(pid).started, std::memory_order_relaxed);
        g_self_pid.store(pid, std::memory_order_release);
    }
    return {pid, g_self_start.load(std::memory_order_relaxed)};
}

// False only when the process recorded as (pid, started) has certainly ended: no such process,
// a zombie, another user's process, or another process under the re-used pid. What cannot be
// read counts as alive, so that a live holder never loses its hold.
bool alive(int32_t pid, uint64_t started)
{
    if (pid <= 0)
        return false;
    if (::kill(pid, 0) != 0 && (errno == ESRCH || errno == EPERM))
        return false;
    const ProcessState st = read_process(pid);
    if (!st.readable)
        return true;
    return !st.ended && st.started == started;
}

DWORD to_dword(int32_t timeout_ms)
{
    return timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
}

bool waited(DWORD r) { return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED; }

} // namespace

void SetLockStepHook(LockStepHook hook) { g_step_hook.store(hook); }

// ---- SharedMemory

SharedMemory::SharedMemory(const std::string& name, uint32_t size_low, uint32_t size_high, const void* initial)
{
    // Every creation of this name in every process runs under this mutex.
    auto ctor_mutex = ipc::Mutex::Create(name + "CTOR_MUX");
    if (ctor_mutex)
        ctor_mutex->Wait(INFINITE);
    auto release = [&] {
        if (ctor_mutex)
            ctor_mutex->Release();
    };
    const uint64_t size = (static_cast<uint64_t>(size_high) << 32) | size_low;
    if (size == 0) {
        release();
        return;
    }
    m_pMapping = ipc::FileMapping::Create(name, static_cast<size_t>(size));
    if (!m_pMapping) {
        // A refused folder or object file is named with the reason and the remedy.
        const std::string refusal = ipc::last_refusal();
        release();
        throw std::runtime_error("Could not create shared memory: " + name + (refusal.empty() ? "" : ": " + refusal));
    }
    m_pView = m_pMapping->data();
    m_bExisted = m_pMapping->existed();
    if (!m_bExisted) {
        // Only the low word's count of bytes, as the creator gives it (bounded by the view).
        const size_t n = std::min<size_t>(size_low, m_pMapping->size());
        if (initial)
            std::memcpy(m_pView, initial, n);
        else
            std::memset(m_pView, 0, n);
    }
    release();
}

void SharedMemory::Close()
{
    m_pMapping.reset();
    m_pView = nullptr;
}

// ---- IpcReadWriteLock

namespace {

LockRecord* record_of(int32_t* count) { return reinterpret_cast<LockRecord*>(count); }
std::atomic_ref<int32_t> readers_of(LockRecord* rec) { return std::atomic_ref<int32_t>(rec->readers); }
std::atomic_ref<uint32_t> sequence_of(LockRecord* rec) { return std::atomic_ref<uint32_t>(rec->release_sequence); }

} // namespace

IpcReadWriteLock::IpcReadWriteLock(const std::string& name) : m_strName(name)
{
    m_pCountMutex = ipc::Mutex::Create(name + "_MUX1");
    m_pResource = ipc::Semaphore::Create(name + "_SEM1", 1, 1);
    m_pTurnstile = ipc::Mutex::Create(name + "_MUX2");
    LockRecord initial{};
    m_pCountMemory = std::make_unique<SharedMemory>(name + "_MEM1", static_cast<uint32_t>(sizeof(LockRecord)), 0u,
                                                    &initial);
    if (m_pCountMemory->GetSize() >= sizeof(LockRecord))
        m_pCount = static_cast<int32_t*>(m_pCountMemory->GetData());
    if (!m_pCountMutex || !m_pResource || !m_pTurnstile || !m_pCount)
        throw std::runtime_error("Could not create the lock objects of " + name);
}

IpcReadWriteLock::~IpcReadWriteLock()
{
    if (m_pCountMemory)
        m_pCountMemory->Close();
}

int32_t IpcReadWriteLock::ReaderCount() const { return readers_of(record_of(m_pCount)).load(); }

std::string IpcReadWriteLock::Describe() const
{
    const LockRecord* rec = record_of(m_pCount);
    auto ld32 = [](const int32_t& v) { return std::atomic_ref<const int32_t>(v).load(); };
    auto ldu32 = [](const uint32_t& v) { return std::atomic_ref<const uint32_t>(v).load(); };
    char line[256];
    std::snprintf(line, sizeof line,
                  "resource count %ld, readers %d, writer pid %d started %llu state %d, untracked %d, "
                  "releases %u, sleepers %u, slots:",
                  static_cast<long>(m_pResource->Count()), ld32(rec->readers), ld32(rec->exclusive_pid),
                  static_cast<unsigned long long>(rec->exclusive_started), ld32(rec->exclusive_state),
                  ld32(rec->untracked), ldu32(rec->release_sequence), ldu32(rec->sleepers));
    std::string out = line;
    for (const HolderSlot& slot : rec->slots) {
        if (ld32(slot.pid) == 0)
            continue;
        std::snprintf(line, sizeof line, " pid %d started %llu holds %d;", ld32(slot.pid),
                      static_cast<unsigned long long>(slot.started), ld32(slot.holds));
        out += line;
    }
    return out;
}

// Takes "_MUX1"; when its previous owner died inside the bookkeeping, repairs first.
bool IpcReadWriteLock::enter_count(DWORD timeout_ms)
{
    const DWORD r = m_pCountMutex->Wait(timeout_ms);
    if (!waited(r))
        return false;
    step();
    if (r == WAIT_ABANDONED)
        reclaim_from_dead();
    return true;
}

void IpcReadWriteLock::leave_count()
{
    m_pCountMutex->Release();
    step();
}

bool IpcReadWriteLock::take_resource()
{
    if (m_pResource->Wait(0) != WAIT_OBJECT_0)
        return false;
    step();
    return true;
}

// With "_MUX1" held. A release of a free resource fails harmlessly (the maximum is 1).
void IpcReadWriteLock::release_resource()
{
    LockRecord* rec = record_of(m_pCount);
    m_pResource->Release();
    step();
    sequence_of(rec).fetch_add(1);
    if (std::atomic_ref<uint32_t>(rec->sleepers).load() != 0)
        ipc::futex::wake(&rec->release_sequence, INT_MAX);
}

// With "_MUX1" held. Drops the records of holders whose process has ended, then brings the
// resource in line with the records: free when no live process holds it, taken when one does.
// Every process keeps its records consistent whenever it does not own "_MUX1", so this is
// right whatever step a dead process was killed at.
void IpcReadWriteLock::reclaim_from_dead()
{
    LockRecord* rec = record_of(m_pCount);
    std::atomic_ref<int32_t> writer_pid(rec->exclusive_pid);
    if (writer_pid.load() != 0 && !alive(writer_pid.load(), rec->exclusive_started)) {
        writer_pid.store(0);
        rec->exclusive_started = 0;
        rec->exclusive_state = kNoWriter;
        step();
    }
    int64_t live = std::max(rec->untracked, 0);
    for (auto& slot : rec->slots) {
        if (slot.pid == 0)
            continue;
        if (!alive(slot.pid, slot.started)) {
            slot = HolderSlot{};
            step();
        } else {
            live += std::max(slot.holds, 0);
        }
    }
    readers_of(rec).store(static_cast<int32_t>(std::min<int64_t>(live, INT32_MAX)));
    const bool held = live > 0 || writer_pid.load() != 0;
    const LONG count = m_pResource->Count();
    if (!held && count == 0)
        release_resource();
    else if (held && count > 0)
        take_resource(); // on behalf of the live holders
}

// With "_MUX1" held: waits outside it for the next release of the resource, at most
// kHolderCheckMs before the holders are checked, then takes "_MUX1" again. False, with "_MUX1"
// not held, when the deadline passed first.
bool IpcReadWriteLock::await_release(const ipc::Deadline& deadline)
{
    if (deadline.passed()) {
        leave_count();
        return false;
    }
    LockRecord* rec = record_of(m_pCount);
    std::atomic_ref<uint32_t> sequence = sequence_of(rec);
    std::atomic_ref<uint32_t> sleepers(rec->sleepers);
    const uint32_t seen = sequence.load();
    leave_count();

    // A holder running on another processor is watched for a moment before this one sleeps.
    bool released = ipc::spin_briefly([&] { return sequence.load(std::memory_order_relaxed) != seen; },
                                      std::atomic_ref<uint32_t>(rec->holder_cpu).load(std::memory_order_relaxed));
    if (!released) {
        ipc::Deadline slice = ipc::Deadline::after_ms(kHolderCheckMs);
        if (!deadline.infinite() && deadline.remaining_ms() < kHolderCheckMs)
            slice = deadline;
        // The sleeper count is raised before the sequence is checked, and a release raises the
        // sequence before it reads the count: one of the two sees the other.
        sleepers.fetch_add(1);
        released = sequence.load() != seen;
        while (!released && ipc::futex::wait(&rec->release_sequence, seen, slice))
            released = sequence.load() != seen;
        sleepers.fetch_sub(1);
    }

    if (!enter_count(deadline.remaining_ms()))
        return false;
    if (!released)
        reclaim_from_dead();
    return true;
}

// With "_MUX1" held: counts this process's shared holds in its slot.
void IpcReadWriteLock::register_reader(int delta)
{
    LockRecord* rec = record_of(m_pCount);
    if (delta > 0)
        std::atomic_ref<uint32_t>(rec->holder_cpu).store(ipc::current_cpu_tag(), std::memory_order_relaxed);
    const Self me = self();
    HolderSlot* free_slot = nullptr;
    for (auto& slot : rec->slots) {
        if (slot.pid == me.pid && slot.started == me.started) {
            slot.holds += delta;
            if (slot.holds <= 0)
                slot = HolderSlot{};
            step();
            return;
        }
        if (slot.pid == 0 && !free_slot)
            free_slot = &slot;
    }
    if (delta > 0 && free_slot)
        *free_slot = HolderSlot{me.pid, delta, me.started};
    else
        rec->untracked = std::max(rec->untracked + delta, 0); // more reader processes than slots
    step();
}

bool IpcReadWriteLock::LockShared(int32_t timeout_ms)
{
    const DWORD t = to_dword(timeout_ms);
    // Readers only pass through the turnstile; a waiting writer keeps them out.
    if (!waited(m_pTurnstile->Wait(t)))
        return false;
    step();
    m_pTurnstile->Release();
    step();
    const ipc::Deadline deadline = ipc::Deadline::after_ms(t);
    if (!enter_count(t))
        return false;
    LockRecord* rec = record_of(m_pCount);
    std::atomic_ref<int32_t> readers = readers_of(rec);
    for (;;) {
        // Readers inside hold the resource for all of them; the first one takes it.
        if (readers.load() > 0 || take_resource()) {
            register_reader(1);
            readers.store(readers.load() + 1);
            step();
            m_nState = 2;
            leave_count();
            return true;
        }
        if (!await_release(deadline))
            return false;
    }
}

void IpcReadWriteLock::UnlockShared()
{
    enter_count(INFINITE);
    LockRecord* rec = record_of(m_pCount);
    std::atomic_ref<int32_t> readers = readers_of(rec);
    register_reader(-1);
    const int32_t left = readers.load() - 1;
    if (left >= 0) {
        readers.store(left);
        step();
        if (left == 0)
            release_resource(); // the last reader out hands the resource back
    }
    m_nState = 0;
    leave_count();
}

bool IpcReadWriteLock::LockExclusive(int32_t timeout_ms)
{
    const DWORD t = to_dword(timeout_ms);
    if (!waited(m_pTurnstile->Wait(t)))
        return false;
    step();
    const ipc::Deadline deadline = ipc::Deadline::after_ms(t);
    if (!enter_count(t)) {
        m_pTurnstile->Release();
        step();
        return false;
    }
    LockRecord* rec = record_of(m_pCount);
    std::atomic_ref<int32_t> writer_pid(rec->exclusive_pid);
    // Past the turnstile this is the only writer: a writer still recorded has died holding.
    if (writer_pid.load() != 0)
        reclaim_from_dead();
    for (;;) {
        if (readers_of(rec).load() == 0 && take_resource()) {
            const Self me = self();
            rec->exclusive_started = me.started;
            rec->exclusive_state = kWriterHolding;
            std::atomic_ref<uint32_t>(rec->holder_cpu).store(ipc::current_cpu_tag(), std::memory_order_relaxed);
            writer_pid.store(me.pid);
            step();
            m_nState = 1;
            leave_count();
            return true;
        }
        if (!await_release(deadline)) {
            m_pTurnstile->Release();
            step();
            return false;
        }
    }
}

void IpcReadWriteLock::UnlockExclusive()
{
    enter_count(INFINITE);
    LockRecord* rec = record_of(m_pCount);
    std::atomic_ref<int32_t> writer_pid(rec->exclusive_pid);
    // Not recorded as ours: another process took this one for dead and handed the resource back.
    if (writer_pid.load() == self().pid) {
        writer_pid.store(0);
        rec->exclusive_started = 0;
        rec->exclusive_state = kNoWriter;
        step();
        release_resource();
    }
    leave_count();
    m_pTurnstile->Release();
    step();
    m_nState = 0;
}

} // namespace Vexlo
