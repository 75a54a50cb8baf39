// Named shared memory and the reader/writer lock that orders processes on it.
#pragma once

#include "platform/ipc/futex.h"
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
    // std::runtime_error ("Could not create shared memory: " + name, then the refused IPC folder or
    // object file with the reason and the remedy when that was the cause) on failure.
    SharedMemory(const std::string& name, uint32_t size_low, uint32_t size_high, const void* initial);
    void Close();
    void* GetData() const { return m_pView; }
    // Bytes of the view (the creator's size); 0 without a view.
    size_t GetSize() const { return m_pMapping ? m_pMapping->size() : 0; }
    // True when another handle had created the mapping.
    bool Existed() const { return m_bExisted; }

private:
    std::unique_ptr<ipc::FileMapping> m_pMapping;
    void* m_pView = nullptr;
    bool m_bExisted = false;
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
// (name + "_MUX2") and the shared count record (name + "_MEM1", the reader count at offset 0).
// Writers take precedence over readers that arrive after them: a writer owns the turnstile from
// the start of its wait to the end of its hold, and readers only pass through it. Not
// re-entrant; one object serves one thread at a time.
//
// Holders that die. The mutexes are robust: a dead owner makes the next wait succeed as
// abandoned. The semaphore is not, so every take and release of it happens under "_MUX1"
// together with the record of who holds it (the exclusive holder, and per process its number of
// shared holds). A process killed at any point therefore leaves either "_MUX1" abandoned or a
// record naming it as a holder. The repair, run under "_MUX1" when it was abandoned and by every
// waiter for the resource each kHolderCheckMs, drops the records of dead processes and then
// brings the semaphore in line with the records (free when no live process holds the resource).
// No wait, not even an infinite one, lasts while the holder it waits for is dead. Waits for the
// resource happen outside "_MUX1", on a release counter in the record (watched for a moment first
// when the holder runs on another processor).
//
// Limits: the record has room for 60 reader processes at once; the shared holds of further
// processes are only counted, and are not handed back if such a process dies while it holds.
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

    bool IsLocked() const { return m_nState == 1 || m_nState == 2; }
    bool IsLockedExclusive() const { return m_nState == 1; }
    bool IsLockedShared() const { return m_nState == 2; }

    // Shared reader count (for tests and diagnostics).
    int32_t ReaderCount() const;
    // One line on what the shared record and the resource say now, read without the count mutex
    // (for diagnostics: a racing holder may change it meanwhile).
    std::string Describe() const;

    // How long a waiter for the resource sleeps before it checks whether the holders still live.
    static constexpr DWORD kHolderCheckMs = 100;

private:
    bool enter_count(DWORD timeout_ms);
    void leave_count();
    bool await_release(const ipc::Deadline& deadline);
    bool take_resource();
    void release_resource();
    void reclaim_from_dead();
    void register_reader(int delta);

    std::string m_strName;
    int32_t m_nState = 0;
    std::unique_ptr<ipc::Mutex> m_pCountMutex;
    std::unique_ptr<ipc::Semaphore> m_pResource;
    std::unique_ptr<ipc::Mutex> m_pTurnstile;
    std::unique_ptr<SharedMemory> m_pCountMemory;
    int32_t* m_pCount = nullptr;
};

// Test support: when set, called after every step of the lock protocol that other processes can
// see (a mutex or the semaphore taken or released, the record written). A test counts the calls
// and ends its process at each step in turn, to show that no kill point loses the lock.
using LockStepHook = void (*)();
void SetLockStepHook(LockStepHook hook);

class SharedLockGuard {
public:
    SharedLockGuard(IpcReadWriteLock& lock, int32_t timeout_ms)
        : m_pLock(&lock), m_bLocked(lock.LockShared(timeout_ms)) {}
    virtual ~SharedLockGuard()
    {
        if (m_bLocked)
            m_pLock->UnlockShared();
    }
    bool IsLocked() const { return m_bLocked; }

private:
    IpcReadWriteLock* m_pLock;
    bool m_bLocked;
};

class ExclusiveLockGuard {
public:
    ExclusiveLockGuard(IpcReadWriteLock& lock, int32_t timeout_ms)
        : m_pLock(&lock), m_bLocked(lock.LockExclusive(timeout_ms)) {}
    virtual ~ExclusiveLockGuard()
    {
        if (m_bLocked)
            m_pLock->UnlockExclusive();
    }
    bool IsLocked() const { return m_bLocked; }

private:
    IpcReadWriteLock* m_pLock;
    bool m_bLocked;
};

} // namespace Vexlo
