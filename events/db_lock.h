// The cross-process lock of the event database between the processes of one user. A process
// that wants the file sets the request event "EVENT_DBLOCK_EVT" and waits for the lock
// "EVENT_DBLOCK_MTX"; the holder sees the request, closes the file and releases the lock.
//
// The lock is an exclusive flock on a file of mode 0600 in the user's IPC folder (the folder of
// the named objects, platform/ipc/namespace.h): the kernel releases it when the holder ends,
// also when it is killed, and no other user can reach it. Every wait has a time-out.
#pragma once

#include "platform/ipc/objects.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Vexlo::Event {

constexpr char kDbLockEventName[] = "EVENT_DBLOCK_EVT";
constexpr char kDbLockMutexName[] = "EVENT_DBLOCK_MTX";

class CDbLock {
public:
    // Opens (creates) the request event and the lock file; Valid() tells whether both exist.
    CDbLock();
    virtual ~CDbLock();
    CDbLock(const CDbLock&) = delete;
    CDbLock& operator=(const CDbLock&) = delete;

    bool Valid() const { return m_request != nullptr && m_fd >= 0; }
    // Sets the request, then tries for the lock until the time-out (ms); on success resets the
    // request. False (the request left set) when the time ran out or the lock is not usable.
    bool Acquire(uint32_t timeout_ms);
    void Release();
    bool Held() const { return m_held; }
    // Whether another process (or object) asks for the database.
    bool Requested() const;
    // The request event, for a holder that waits on it (null when not Valid); only Acquire and
    // the asking processes set or reset it.
    ipc::Event* RequestEvent() const { return m_request.get(); }
    // The lock file's path.
    static std::string LockPath();

private:
    std::unique_ptr<ipc::Event> m_request;
    int m_fd = -1;
    bool m_held = false;
};

} // namespace Vexlo::Event
