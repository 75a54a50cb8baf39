#include "platform/ipc/objects.h"

#include "platform/ipc/futex.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace ipc {

namespace {

uint32_t load(uint32_t* w) { return std::atomic_ref<uint32_t>(*w).load(); }

// The processor of the last setter or releaser, or of the owner, so that a waiter on the same
// processor sleeps at once rather than watching for a peer that cannot run meanwhile. Objects
// made by an older layout have no room for it: 0, unknown.
uint32_t* cpu_word(const Storage& storage, size_t index)
{
    return storage.size() >= (index + 1) * sizeof(uint32_t) ? static_cast<uint32_t*>(storage.data()) + index : nullptr;
}
uint32_t load_cpu(uint32_t* w) { return w ? std::atomic_ref<uint32_t>(*w).load(std::memory_order_relaxed) : 0; }
// How the calling thread's last waits on each object went, by the object's first word (the
// first event of a wait on several): a thread that waits in turn for an object that answers at
// once (an acknowledgement) and for one that answers late (work done) keeps watching for the
// first. A few objects per thread; one that finds its slot taken by another starts afresh.
SpinGovernor& watch_of(const void* object)
{
    struct Slot {
        const void* object = nullptr;
        SpinGovernor governor;
    };
    constexpr size_t kSlots = 8;
    thread_local Slot slots[kSlots];
    const auto bits = reinterpret_cast<uintptr_t>(object);
    Slot& slot = slots[(bits >> 4 ^ bits >> 10) % kSlots];
    if (slot.object != object) {
        slot.object = object;
        slot.governor = SpinGovernor();
    }
    return slot.governor;
}

void store_cpu(uint32_t* w)
{
    if (w) {
        const uint32_t cpu = current_cpu_tag();
        if (std::atomic_ref<uint32_t>(*w).load(std::memory_order_relaxed) != cpu)
            std::atomic_ref<uint32_t>(*w).store(cpu, std::memory_order_relaxed);
    }
}

struct alignas(8) MutexState {
    pthread_mutex_t mutex;
    int32_t owner;      // thread id of the owner, 0 when free
    int32_t depth;      // re-entries of the owner
    uint32_t owner_cpu; // processor of the owner when it took the mutex (current_cpu_tag)
    uint32_t reserved;
};

int32_t this_thread_id()
{
    static thread_local const int32_t tid = static_cast<int32_t>(gettid());
    return tid;
}

void init_mutex(void* data, bool process_shared)
{
    auto* st = static_cast<MutexState*>(data);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    if (process_shared)
        pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutex_init(&st->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

} // namespace

std::unique_ptr<Storage> Storage::open(Kind kind, const std::string& name, size_t size,
                                       const std::function<void(void*, size_t)>& init)
{
    std::unique_ptr<Storage> s(new Storage);
    if (name.empty()) {
        if (size == 0) {
            set_last_error(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        s->local_ = ::operator new(size, std::align_val_t(64));
        std::memset(s->local_, 0, size);
        s->data_ = s->local_;
        s->size_ = size;
        if (init)
            init(s->data_, size);
        return s;
    }
    s->file_ = ObjectFile::open(kind, name, size, init);
    if (!s->file_)
        return nullptr;
    s->data_ = s->file_->data();
    s->size_ = s->file_->size();
    return s;
}

Storage::~Storage()
{
    if (local_)
        ::operator delete(local_, std::align_val_t(64));
}

// ---- Event: word 0 is the state (0 or 1), word 1 the number of sleeping waiters, word 2 the
// processor of the last setter.

std::unique_ptr<Event> Event::Create(const std::string& name)
{
    auto s = Storage::open(Kind::Event, name, 4 * sizeof(uint32_t), nullptr);
    if (!s)
        return nullptr;
    set_last_error(s->existed() ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return std::unique_ptr<Event>(new Event(std::move(s)));
}

uint32_t* Event::state() const { return static_cast<uint32_t*>(storage_->data()); }
uint32_t* Event::waiters() const { return static_cast<uint32_t*>(storage_->data()) + 1; }

bool Event::Set()
{
    store_cpu(cpu_word(*storage_, 2));
    // Only a change from 0 can have sleepers: they sleep on the value 0.
    if (std::atomic_ref<uint32_t>(*state()).exchange(1) == 0 && load(waiters()) != 0)
        futex::wake(state(), INT_MAX);
    return true;
}

bool Event::Reset()
{
    std::atomic_ref<uint32_t>(*state()).store(0);
    return true;
}

bool Event::IsSet() const { return load(state()) != 0; }

DWORD Event::Wait(DWORD timeout_ms)
{
    Event* self = this;
    return WaitForEvents(&self, 1, timeout_ms);
}

DWORD WaitForEvents(Event* const* events, size_t count, DWORD timeout_ms)
{
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    uint32_t* words[MAXIMUM_WAIT_OBJECTS];
    uint32_t expected[MAXIMUM_WAIT_OBJECTS] = {};
    for (size_t i = 0; i < count; ++i) {
        if (!events[i]) {
            set_last_error(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        words[i] = events[i]->state();
    }
    auto first_set = [&]() -> long {
        for (size_t i = 0; i < count; ++i)
            if (load(words[i]) != 0)
                return static_cast<long>(i);
        return -1;
    };
    if (long i = first_set(); i >= 0)
        return WAIT_OBJECT_0 + static_cast<DWORD>(i);
    if (timeout_ms == 0)
        return WAIT_TIMEOUT;
    // Watched unless every setter last ran on this processor.
    uint32_t peer_cpu = load_cpu(cpu_word(*events[0]->storage_, 2));
    for (size_t i = 1; i < count && peer_cpu != 0; ++i)
        if (load_cpu(cpu_word(*events[i]->storage_, 2)) != peer_cpu)
            peer_cpu = 0;
    SpinGovernor& governor = watch_of(words[0]);
    const bool watch = governor.should_watch();
    const int64_t limit_ns = spin_limit_ns(timeout_ms);
    if (watch && spin_briefly([&] { return first_set() >= 0; }, peer_cpu, limit_ns)) {
        governor.answered_soon();
        return WAIT_OBJECT_0 + static_cast<DWORD>(first_set());
    }
    const Deadline deadline = Deadline::after_ms(timeout_ms);
    for (size_t i = 0; i < count; ++i)
        std::atomic_ref<uint32_t>(*events[i]->waiters()).fetch_add(1);
    DWORD result = WAIT_TIMEOUT;
    for (;;) {
        // The waiter count is raised before this check, so a Set after it sees us and wakes.
        if (long i = first_set(); i >= 0) {
            result = WAIT_OBJECT_0 + static_cast<DWORD>(i);
            break;
        }
        bool in_time = count == 1 ? futex::wait(words[0], 0, deadline)
                                  : futex::wait_any(words, expected, count, deadline);
        if (!in_time) {
            if (long i = first_set(); i >= 0)
                result = WAIT_OBJECT_0 + static_cast<DWORD>(i);
            break;
        }
    }
    for (size_t i = 0; i < count; ++i)
        std::atomic_ref<uint32_t>(*events[i]->waiters()).fetch_sub(1);
    // Only a wait that ran out counts against watching: an answer, however late, brings the
    // watch back (a sleeper's wake-up alone may outlast the watch on a busy machine).
    if (result == WAIT_TIMEOUT) {
        if (watch)
            governor.watch_missed();
    } else {
        governor.answered_soon();
    }
    return result;
}

// ---- Mutex: a robust, re-entrant pthread mutex (process-shared when named).

std::unique_ptr<Mutex> Mutex::Create(const std::string& name, bool initially_owned)
{
    const bool shared = !name.empty();
    auto s = Storage::open(Kind::Mutex, name, sizeof(MutexState),
                           [shared](void* data, size_t) { init_mutex(data, shared); });
    if (!s)
        return nullptr;
    const bool existed = s->existed();
    std::unique_ptr<Mutex> m(new Mutex(std::move(s)));
    if (initially_owned && !existed)
        m->Wait(INFINITE);
    set_last_error(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return m;
}

DWORD Mutex::Wait(DWORD timeout_ms)
{
    auto* st = static_cast<MutexState*>(storage_->data());
    int r = pthread_mutex_trylock(&st->mutex);
    if (r == EBUSY && timeout_ms != 0) {
        // A holder that leaves within microseconds is waited for without sleeping.
        spin_briefly(
            [&] {
                if (std::atomic_ref<int32_t>(st->owner).load(std::memory_order_relaxed) != 0)
                    return false;
                r = pthread_mutex_trylock(&st->mutex);
                return r != EBUSY;
            },
            std::atomic_ref<uint32_t>(st->owner_cpu).load(std::memory_order_relaxed));
    }
    if (r != EBUSY || timeout_ms == 0) {
        // taken, abandoned to us, or failed
    } else if (timeout_ms == INFINITE) {
        r = pthread_mutex_lock(&st->mutex);
    } else {
        // timedlock measures against CLOCK_REALTIME.
        timespec at{};
        clock_gettime(CLOCK_REALTIME, &at);
        at.tv_sec += timeout_ms / 1000;
        at.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
        if (at.tv_nsec >= 1000000000L) {
            at.tv_nsec -= 1000000000L;
            at.tv_sec += 1;
        }
        r = pthread_mutex_timedlock(&st->mutex, &at);
    }
    std::atomic_ref<int32_t> owner(st->owner);
    switch (r) {
    case 0:
        if (owner.load() == this_thread_id()) {
            ++st->depth;
        } else {
            store_cpu(&st->owner_cpu);
            owner.store(this_thread_id());
            st->depth = 1;
        }
        return WAIT_OBJECT_0;
    case EOWNERDEAD:
        // The owner ended without releasing: the caller owns it now, and the mutex stays usable.
        pthread_mutex_consistent(&st->mutex);
        store_cpu(&st->owner_cpu);
        owner.store(this_thread_id());
        st->depth = 1;
        return WAIT_ABANDONED;
    case EBUSY:
    case ETIMEDOUT:
        return WAIT_TIMEOUT;
    default:
        set_last_error(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
}

bool Mutex::Release()
{
    auto* st = static_cast<MutexState*>(storage_->data());
    std::atomic_ref<int32_t> owner(st->owner);
    if (owner.load() != this_thread_id()) {
        set_last_error(ERROR_NOT_OWNER);
        return false;
    }
    if (--st->depth == 0)
        owner.store(0);
    pthread_mutex_unlock(&st->mutex);
    return true;
}

// ---- Semaphore: word 0 the count, word 1 the maximum, word 2 the number of sleeping waiters,
// word 3 the processor of the last releaser.

std::unique_ptr<Semaphore> Semaphore::Create(const std::string& name, LONG initial, LONG maximum)
{
    if (maximum <= 0 || initial < 0 || initial > maximum) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto s = Storage::open(Kind::Semaphore, name, 4 * sizeof(uint32_t), [=](void* data, size_t) {
        auto* w = static_cast<uint32_t*>(data);
        w[0] = static_cast<uint32_t>(initial);
        w[1] = static_cast<uint32_t>(maximum);
    });
    if (!s)
        return nullptr;
    set_last_error(s->existed() ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return std::unique_ptr<Semaphore>(new Semaphore(std::move(s)));
}

uint32_t* Semaphore::word(size_t i) const { return static_cast<uint32_t*>(storage_->data()) + i; }

LONG Semaphore::Count() const { return static_cast<LONG>(load(word(0))); }

DWORD Semaphore::Wait(DWORD timeout_ms)
{
    std::atomic_ref<uint32_t> count(*word(0));
    auto try_take = [&] {
        uint32_t c = count.load();
        while (c > 0) {
            if (count.compare_exchange_weak(c, c - 1))
                return true;
        }
        return false;
    };
    if (try_take())
        return WAIT_OBJECT_0;
    if (timeout_ms == 0)
        return WAIT_TIMEOUT;
    SpinGovernor& semaphore_watch = watch_of(word(0));
    const bool watch = semaphore_watch.should_watch();
    if (watch && spin_briefly([&] { return count.load(std::memory_order_relaxed) > 0 && try_take(); },
                              load_cpu(cpu_word(*storage_, 3)))) {
        semaphore_watch.answered_soon();
        return WAIT_OBJECT_0;
    }
    const Deadline deadline = Deadline::after_ms(timeout_ms);
    std::atomic_ref<uint32_t> waiters(*word(2));
    waiters.fetch_add(1);
    DWORD result = WAIT_TIMEOUT;
    for (;;) {
        if (try_take()) {
            result = WAIT_OBJECT_0;
            break;
        }
        if (!futex::wait(word(0), 0, deadline)) {
            if (try_take())
                result = WAIT_OBJECT_0;
            break;
        }
    }
    waiters.fetch_sub(1);
    if (result == WAIT_TIMEOUT) {
        if (watch)
            semaphore_watch.watch_missed();
    } else {
        semaphore_watch.answered_soon();
    }
    return result;
}

bool Semaphore::Release(LONG n, LONG* previous)
{
    if (n <= 0) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::atomic_ref<uint32_t> count(*word(0));
    const uint32_t maximum = load(word(1));
    uint32_t c = count.load();
    do {
        if (static_cast<uint64_t>(c) + static_cast<uint64_t>(n) > maximum) {
            set_last_error(ERROR_TOO_MANY_POSTS);
            return false;
        }
    } while (!count.compare_exchange_weak(c, c + static_cast<uint32_t>(n)));
    store_cpu(cpu_word(*storage_, 3));
    if (previous)
        *previous = static_cast<LONG>(c);
    if (load(word(2)) != 0)
        futex::wake(word(0), n);
    return true;
}

// ---- File mapping.

std::unique_ptr<FileMapping> FileMapping::Create(const std::string& name, size_t size)
{
    if (size == 0) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto s = Storage::open(Kind::Mapping, name, size, nullptr);
    if (!s)
        return nullptr;
    set_last_error(s->existed() ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return std::unique_ptr<FileMapping>(new FileMapping(std::move(s)));
}

} // namespace ipc

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer keys a mutex by its address in this process. A process-shared mutex is mapped
// at another address by each handle and may be locked by another process, or abandoned by one
// (EOWNERDEAD), none of which it can see: its reports of bad unlocks and double locks on these
// mutexes are about its model, not about the program. Data races are still reported.
extern "C" const char* __tsan_default_suppressions()
{
    return "mutex:ipc::Mutex::Release\n"
           "mutex:ipc::Mutex::Wait\n";
}
#endif
