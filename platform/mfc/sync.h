// Locks of the classic code. CCriticalSection is a re-entrant lock of one process (the same
// thread may lock it again and must unlock it as often). CSyncObject is the base that named
// kernel objects of other modules derive from.
#pragma once

#include "platform/mfc/object.h"
#include "platform/win32/win32_types.h"

#include <mutex>

class CSyncObject : public CObject {
    DECLARE_DYNAMIC(CSyncObject)

public:
    explicit CSyncObject(const char* name = nullptr) { (void)name; }
    ~CSyncObject() override = default;
    CSyncObject(const CSyncObject&) = delete;
    CSyncObject& operator=(const CSyncObject&) = delete;

    // TRUE when the object was acquired within timeout_ms (INFINITE waits for ever).
    virtual BOOL Lock(DWORD timeout_ms = INFINITE) = 0;
    virtual BOOL Unlock() = 0;
    virtual BOOL Unlock(LONG count, LONG* previous_count = nullptr)
    {
        (void)count;
        (void)previous_count;
        return Unlock();
    }
};

class CCriticalSection : public CSyncObject {
    DECLARE_DYNAMIC(CCriticalSection)

public:
    CCriticalSection() = default;
    ~CCriticalSection() override = default;

    BOOL Lock() { return Lock(INFINITE); }
    BOOL Lock(DWORD timeout_ms) override;
    // Only the thread that holds the lock may unlock it.
    BOOL Unlock() override;

private:
    std::recursive_mutex m_mutex;
};

// Holds a sync object for a scope: unlocks in the destructor what it locked.
class CSingleLock {
public:
    explicit CSingleLock(CSyncObject* object, BOOL initial_lock = FALSE);
    ~CSingleLock();
    CSingleLock(const CSingleLock&) = delete;
    CSingleLock& operator=(const CSingleLock&) = delete;

    BOOL Lock(DWORD timeout_ms = INFINITE);
    BOOL Unlock();
    BOOL IsLocked() const { return m_locked; }

private:
    CSyncObject* m_object;
    BOOL m_locked = FALSE;
};
