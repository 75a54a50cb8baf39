#include "platform/mfc/sync.h"

#include "platform/mfc/exceptions.h"

#include <chrono>

IMPLEMENT_DYNAMIC(CSyncObject, CObject)
IMPLEMENT_DYNAMIC(CCriticalSection, CSyncObject)

BOOL CCriticalSection::Lock(DWORD timeout_ms)
{
    if (timeout_ms == INFINITE) {
        m_mutex.lock();
        return TRUE;
    }
    return m_mutex.try_lock_for(std::chrono::milliseconds(timeout_ms)) ? TRUE : FALSE;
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
    m_locked = m_object->Unlock() ? FALSE : TRUE;
    return m_locked ? FALSE : TRUE;
}
