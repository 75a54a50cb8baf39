/*
 * Blocks on or polls a recursive mutex, and wraps one lock in a scope guard whose flag records
 * whether it holds the object. The guard calls its object only when that flag has to change.
 */
#include "platform/mfc/sync.h"

#include "platform/mfc/exceptions.h"

#include <chrono>
#include <thread>

IMPLEMENT_DYNAMIC(CSyncObject, CObject)
IMPLEMENT_DYNAMIC(CCriticalSection, CSyncObject)

BOOL CCriticalSection::Lock(DWORD timeout_ms)
{
    if (timeout_ms == INFINITE) {
        m_mutex.lock();
        return TRUE;
    }
    // Polling with try_lock keeps to the calls every thread checker understands; timed waits on
    // a critical section are rare (the classic class ignores the time-out altogether).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (m_mutex.try_lock()) {
            return TRUE;
        }
        // The deadline is checked after the attempt, so a time-out of 0 still tries once.
        if (std::chrono::steady_clock::now() >= deadline) {
            return FALSE;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

BOOL CCriticalSection::Unlock()
{
    m_mutex.unlock();
    return TRUE;
}

CSingleLock::CSingleLock(CSyncObject* object, BOOL initial_lock) : m_object(object)
{
    if (!object) {
        AfxThrowInvalidArgException();
    }
    if (initial_lock) {
        Lock();
    }
}

CSingleLock::~CSingleLock()
{
    if (m_locked) {
        Unlock();
    }
}

BOOL CSingleLock::Lock(DWORD timeout_ms)
{
    // A second Lock is not passed on, so one Unlock releases the guard even on a re-entrant
    // object.
    if (m_locked) {
        return TRUE;
    }
    m_locked = m_object->Lock(timeout_ms);
    return m_locked;
}

BOOL CSingleLock::Unlock()
{
    if (!m_locked) {
        return TRUE;
    }
    // After a failed unlock the flag stays set.
    m_locked = m_object->Unlock() ? FALSE : TRUE;
    return m_locked ? FALSE : TRUE;
}
