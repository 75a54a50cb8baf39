/*
 * Passes one flock back and forth between processes with the help of a request event. The
 * constructor opens the event and then the lock file, and a failure at either step leaves the
 * object not Valid, so Acquire refuses. Acquire raises the request and polls the lock; m_held
 * records success for Release and for a repeated Acquire.
 */
#include "events/db_lock.h"

#include "platform/ipc/namespace.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace Vexlo::Event {

std::string CDbLock::LockPath()
{
    // No '.' at the second character: the folder's sweep of stale objects leaves it alone.
    return ipc::namespace_dir() + "/dblock-" + kDbLockMutexName;
}

CDbLock::CDbLock()
{
    // The event creates the user's folder (0700) when it is missing.
    m_request = ipc::Event::Create(kDbLockEventName);
    if (!m_request) {
        return;
    }
    const int fd = ::open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return;
    }
    struct stat st {};
    // Mode 0600 passes, as 0600 & 077 is 0; 0640 leaves 040 and is refused.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        ::close(fd); // not this user's private lock file: never used
        return;
    }
    m_fd = fd;
}

CDbLock::~CDbLock()
{
    Release();
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool CDbLock::Acquire(uint32_t timeout_ms)
{
    // Acquires are not counted: one Release gives the lock up.
    if (m_held) {
        return true;
    }
    if (!Valid()) {
        return false;
    }
    m_request->Set();
    std::this_thread::yield();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            m_held = true;
            m_request->Reset();
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        // Tested after the attempt, so a time-out of 0 still tries once.
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void CDbLock::Release()
{
    if (m_held) {
        m_held = false;
        flock(m_fd, LOCK_UN);
    }
}

bool CDbLock::Requested() const
{
    return m_request != nullptr && m_request->IsSet();
}

} // namespace Vexlo::Event
