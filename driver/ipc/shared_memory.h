// Named shared memory and the reader/writer lock that orders processes on it.
#pragma once

#include "platform/ipc/objects.h"
#include "platform/win32/win32_types.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Vexlo {

// One named shared mapping and its view. The first creator fixes size and contents.
class SharedMemory {
public:
    // Creates or opens the mapping `name` of size (high:low) bytes; a new mapping gets `initial`
    // (low-word many bytes) or zeros. Size 0 gives no mapping and a null view. Throws
    // std::runtime_error ("Could not create shared memory: " + name) on failure.
    SharedMemory(const std::string& name, uint32_t size_low, uint32_t size_high, const void* initial);
    void Close();
    void* GetData() const { return view_; }
    // Bytes of the view (the creator's size); 0 without a view.
    size_t GetSize() const { return mapping_ ? mapping_->size() : 0; }
    // True when another handle had created the mapping.
    bool Existed() const { return existed_; }

private:
    std::unique_ptr<ipc::FileMapping> mapping_;
    void* view_ = nullptr;
    bool existed_ = false;
};

// Lock interface of the shared buffers.
class ILockable {
public:
    virtual ~ILockable() = default;
    virtual bool LockExclusive(int32_t timeout_ms) = 0;
    virtual bool LockShared(int32_t timeout_ms) = 0;
    virtual bool Unlock() = 0;
    virtual bool IsLocked() = 0;
};

// Reader/writer lock across processes, made of named objects: the reader-count mutex
// (name + "_MUX1"), the resource semaphore (name + "_SEM1", count 1 of 1), the writer turnstile
// (name + "_MUX2") and the shared reader count (name + "_MEM1"). Writers take precedence over
// readers that arrive after them. Not re-entrant; one object serves one thread at a time.
//
// Holders that die: the mutexes come back as abandoned. The semaphore does not, so the shared
// count mapping also records which processes hold the resource (the exclusive holder, and per
// process its number of shared holds). A waiter that cannot get the semaphore checks in slices
// whether those holders still live, and hands back the holds of the dead ones.
class IpcReadWriteLock {
public:
    explicit IpcReadWriteLock(const std::string& name);
    ~IpcReadWriteLock();
    IpcReadWriteLock(const IpcReadWriteLock&) = delete;
    IpcReadWriteLock& operator=(const IpcReadWriteLock&) = delete;

    // Time-outs in ms apply to each wait; INFINITE (-1) waits without limit.
    bool LockShared(int32_t timeout_ms);
    void UnlockShared();
    bool LockExclusive(int32_t timeout_ms);
    void UnlockExclusive();

    bool IsLocked() const { return state_ == 1 || state_ == 2; }
    bool IsLockedExclusive() const { return state_ == 1; }
    bool IsLockedShared() const { return state_ == 2; }

    // Shared reader count (for tests and diagnostics).
    int32_t ReaderCount() const;

private:
    DWORD wait_resource(DWORD timeout_ms, bool holding_count_mutex);
    void reclaim_from_dead();
    void register_reader(int delta);

    std::string name_;
    int32_t state_ = 0;
    std::unique_ptr<ipc::Mutex> count_mutex_;
    std::unique_ptr<ipc::Semaphore> resource_;
    std::unique_ptr<ipc::Mutex> turnstile_;
    std::unique_ptr<SharedMemory> count_memory_;
    int32_t* count_ = nullptr;
};

class SharedLockGuard {
public:
    SharedLockGuard(IpcReadWriteLock& lock, int32_t timeout_ms)
        : lock_(&lock), locked_(lock.LockShared(timeout_ms)) {}
    virtual ~SharedLockGuard()
    {
        if (locked_)
            lock_->UnlockShared();
    }
    bool IsLocked() const { return locked_; }

private:
    IpcReadWriteLock* lock_;
    bool locked_;
};

class ExclusiveLockGuard {
public:
    ExclusiveLockGuard(IpcReadWriteLock& lock, int32_t timeout_ms)
        : lock_(&lock), locked_(lock.LockExclusive(timeout_ms)) {}
    virtual ~ExclusiveLockGuard()
    {
        if (locked_)
            lock_->UnlockExclusive();
    }
    bool IsLocked() const { return locked_; }

private:
    IpcReadWriteLock* lock_;
    bool locked_;
};

} // namespace Vexlo
