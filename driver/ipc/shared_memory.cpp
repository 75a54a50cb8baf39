#include "driver/ipc/shared_memory.h"

#include "platform/ipc/futex.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <unistd.h>

namespace Vexlo {

namespace {

// The count mapping: the reader count at offset 0 as the protocol has it, then who holds the
// resource, so that holds of processes that died can be handed back.
struct HolderSlot {
    int32_t pid;
    int32_t holds;     // shared holds of this process
    uint64_t started;  // process start time, tells a re-used pid apart
};
struct LockRecord {
    int32_t readers;
    int32_t exclusive_pid;
    uint64_t exclusive_started;
    HolderSlot slots[62];
};
static_assert(sizeof(HolderSlot) == 16);
static_assert(offsetof(LockRecord, readers) == 0 && offsetof(LockRecord, slots) == 16);
static_assert(sizeof(LockRecord) == 1008);

// How long a waiter for the resource sleeps before it checks whether the holders still live.
constexpr DWORD kHolderCheckMs = 100;

// Start time of a process in clock ticks since boot (field 22 of /proc/<pid>/stat); 0 when the
// process does not exist or has ended (zombie).
uint64_t process_start(int32_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    FILE* f = std::fopen(path, "re");
    if (!f)
        return 0;
    char buf[1024];
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    // The command name may hold spaces and parentheses: fields follow the last ')'.
    const char* p = std::strrchr(buf, ')');
    if (!p)
        return 0;
    char state = 0;
    unsigned long long start = 0;
    if (std::sscanf(p + 1, " %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                    &state, &start) != 2)
        return 0;
    if (state == 'Z' || state == 'X')
        return 0;
    return start;
}

struct Self {
    int32_t pid;
    uint64_t started;
};

Self self()
{
    static std::atomic<int32_t> cached_pid{0};
    static std::atomic<uint64_t> cached_start{0};
    const int32_t pid = static_cast<int32_t>(getpid());
    if (cached_pid.load() != pid) {
        cached_start.store(process_start(pid));
        cached_pid.store(pid);
    }
    return {pid, cached_start.load()};
}

bool alive(int32_t pid, uint64_t started)
{
    return pid > 0 && process_start(pid) == started;
}

DWORD to_dword(int32_t timeout_ms)
{
    return timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
}

bool waited(DWORD r) { return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED; }

} // namespace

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
    mapping_ = ipc::FileMapping::Create(name, static_cast<size_t>(size));
    if (!mapping_) {
        release();
        throw std::runtime_error("Could not create shared memory: " + name);
    }
    view_ = mapping_->data();
    existed_ = mapping_->existed();
    if (!existed_) {
        // Only the low word's count of bytes, as the creator gives it (bounded by the view).
        const size_t n = std::min<size_t>(size_low, mapping_->size());
        if (initial)
            std::memcpy(view_, initial, n);
        else
            std::memset(view_, 0, n);
    }
    release();
}

void SharedMemory::Close()
{
    mapping_.reset();
    view_ = nullptr;
}

// ---- IpcReadWriteLock

IpcReadWriteLock::IpcReadWriteLock(const std::string& name) : name_(name)
{
    count_mutex_ = ipc::Mutex::Create(name + "_MUX1");
    resource_ = ipc::Semaphore::Create(name + "_SEM1", 1, 1);
    turnstile_ = ipc::Mutex::Create(name + "_MUX2");
    LockRecord initial{};
    count_memory_ = std::make_unique<SharedMemory>(name + "_MEM1", static_cast<uint32_t>(sizeof(LockRecord)), 0u, &initial);
    if (count_memory_->GetSize() >= sizeof(LockRecord))
        count_ = static_cast<int32_t*>(count_memory_->GetData());
    if (!count_mutex_ || !resource_ || !turnstile_ || !count_)
        throw std::runtime_error("Could not create the lock objects of " + name);
}

IpcReadWriteLock::~IpcReadWriteLock()
{
    if (count_memory_)
        count_memory_->Close();
}

int32_t IpcReadWriteLock::ReaderCount() const
{
    return std::atomic_ref<int32_t>(*count_).load();
}

// Called with "_MUX1" held: forgets the holds of processes that ended and hands the resource
// back when they were its last holders.
void IpcReadWriteLock::reclaim_from_dead()
{
    auto* rec = reinterpret_cast<LockRecord*>(count_);
    bool reader_died = false;
    for (auto& slot : rec->slots) {
        if (slot.pid != 0 && !alive(slot.pid, slot.started)) {
            rec->readers -= slot.holds;
            slot = HolderSlot{};
            reader_died = true;
        }
    }
    if (rec->readers < 0)
        rec->readers = 0;
    if (reader_died && rec->readers == 0 && rec->exclusive_pid == 0)
        resource_->Release();
    std::atomic_ref<int32_t> owner(rec->exclusive_pid);
    const int32_t pid = owner.load();
    if (pid != 0 && !alive(pid, std::atomic_ref<uint64_t>(rec->exclusive_started).load())) {
        owner.store(0);
        resource_->Release();
    }
}

// Waits for the semaphore; while it is held, looks every kHolderCheckMs for holders that died.
DWORD IpcReadWriteLock::wait_resource(DWORD timeout_ms, bool holding_count_mutex)
{
    const ipc::Deadline deadline = ipc::Deadline::after_ms(timeout_ms);
    DWORD r = resource_->Wait(std::min(timeout_ms, kHolderCheckMs));
    while (r == WAIT_TIMEOUT) {
        if (holding_count_mutex) {
            reclaim_from_dead();
        } else if (waited(count_mutex_->Wait(0))) {
            reclaim_from_dead();
            count_mutex_->Release();
        }
        if (deadline.passed())
            return resource_->Wait(0);
        r = resource_->Wait(std::min(deadline.remaining_ms(), kHolderCheckMs));
    }
    return r;
}

// Called with "_MUX1" held: counts this process's shared holds in its slot.
void IpcReadWriteLock::register_reader(int delta)
{
    auto* rec = reinterpret_cast<LockRecord*>(count_);
    const Self me = self();
    HolderSlot* free_slot = nullptr;
    for (auto& slot : rec->slots) {
        if (slot.pid == me.pid && slot.started == me.started) {
            slot.holds += delta;
            if (slot.holds <= 0)
                slot = HolderSlot{};
            return;
        }
        if (slot.pid == 0 && !free_slot)
            free_slot = &slot;
    }
    // More reader processes than slots: the extra ones are not tracked.
    if (delta > 0 && free_slot)
        *free_slot = HolderSlot{me.pid, delta, me.started};
}

bool IpcReadWriteLock::LockShared(int32_t timeout_ms)
{
    const DWORD t = to_dword(timeout_ms);
    // Readers only pass through the turnstile; a waiting writer keeps them out.
    if (!waited(turnstile_->Wait(t)))
        return false;
    turnstile_->Release();
    const DWORD mux = count_mutex_->Wait(t);
    if (!waited(mux))
        return false;
    if (mux == WAIT_ABANDONED)
        reclaim_from_dead();
    auto* rec = reinterpret_cast<LockRecord*>(count_);
    if (rec->readers == 0) {
        if (!waited(wait_resource(t, true))) {
            count_mutex_->Release();
            return false;
        }
    }
    ++rec->readers;
    register_reader(1);
    state_ = 2;
    count_mutex_->Release();
    return true;
}

void IpcReadWriteLock::UnlockShared()
{
    if (count_mutex_->Wait(INFINITE) == WAIT_ABANDONED)
        reclaim_from_dead();
    auto* rec = reinterpret_cast<LockRecord*>(count_);
    register_reader(-1);
    if (rec->readers > 0 && --rec->readers == 0)
        resource_->Release(); // the last reader out hands the resource back
    state_ = 0;
    count_mutex_->Release();
}

bool IpcReadWriteLock::LockExclusive(int32_t timeout_ms)
{
    const DWORD t = to_dword(timeout_ms);
    if (!waited(turnstile_->Wait(t)))
        return false;
    if (!waited(wait_resource(t, false))) {
        turnstile_->Release();
        return false;
    }
    auto* rec = reinterpret_cast<LockRecord*>(count_);
    const Self me = self();
    std::atomic_ref<uint64_t>(rec->exclusive_started).store(me.started);
    std::atomic_ref<int32_t>(rec->exclusive_pid).store(me.pid);
    state_ = 1;
    return true;
}

void IpcReadWriteLock::UnlockExclusive()
{
    auto* rec = reinterpret_cast<LockRecord*>(count_);
    std::atomic_ref<int32_t>(rec->exclusive_pid).store(0);
    resource_->Release();
    turnstile_->Release();
    state_ = 0;
}

} // namespace Vexlo
