/*
 * Runs a CWinThread on a detached std::thread and follows it through a State block shared by the
 * object and the thread. The flags in State are guarded by one mutex, and changes to them are
 * announced through one condition variable. CreateThread returns once the thread has published its
 * id; the thread then waits until it is not suspended, calls the instance hooks and stores its
 * exit code last. A self-deleting object is gone before that last step, which is why the thread
 * keeps its own reference to State.
 */
#include "platform/mfc/thread.h"

#include "platform/mfc/exceptions.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
#include <unistd.h>

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)
IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)

struct CWinThread::State {
    std::mutex mutex;
    std::condition_variable changed;
    bool suspended = false;
    bool started = false; // the thread id is known
    bool finished = false;
    DWORD exit_code = STILL_ACTIVE;
    DWORD thread_id = 0;
};

CWinThread::CWinThread() = default;

CWinThread::~CWinThread() = default;

BOOL CWinThread::CreateThread(DWORD create_flags, UINT, void*)
{
    // The state stays set after the thread has ended, so one object can start just one thread.
    if (m_state) {
        return FALSE;
    }
    auto state = std::make_shared<State>();
    state->suspended = (create_flags & CREATE_SUSPENDED) != 0;
    m_state = state;
    // The handle is merely the address of the state, not a system handle.
    m_hThread = state.get();
    try {
        std::thread([this, state] {
            {
                std::unique_lock<std::mutex> lock(state->mutex);
                state->thread_id = static_cast<DWORD>(::syscall(SYS_gettid));
                m_nThreadID = state->thread_id;
                // Set before the suspend wait; otherwise CreateThread would never return for a
                // suspended thread.
                state->started = true;
                state->changed.notify_all();
                state->changed.wait(lock, [&] { return !state->suspended; });
            }
            int result = 0;
            try {
                // Run is not followed by ExitInstance here, so an override of Run has to call it
                // itself, as its result is the exit code.
                result = InitInstance() ? Run() : ExitInstance();
            } catch (CException* e) {
                e->Delete();
                result = -1;
            }
            // The flag is copied first because it is a member of the object about to be deleted.
            // After the delete just the local state is used.
            const bool auto_delete = m_bAutoDelete != FALSE;
            if (auto_delete) {
                delete this;
            }
            std::lock_guard<std::mutex> lock(state->mutex);
            state->exit_code = static_cast<DWORD>(result);
            state->finished = true;
            state->changed.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // Clearing both members lets the caller try again after a failed start.
        m_state.reset();
        m_hThread = nullptr;
        return FALSE;
    }
    // The thread may end and delete this object as soon as it started: touch no member here.
    std::unique_lock<std::mutex> lock(state->mutex);
    state->changed.wait(lock, [&] { return state->started; });
    return TRUE;
}

DWORD CWinThread::ResumeThread()
{
    if (!m_state) {
        return 0xFFFFFFFFu;
    }
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // Suspension is a flag and not a counter, so one call is enough to resume and the result is 1
    // or 0.
    const DWORD previous = m_state->suspended ? 1 : 0;
    m_state->suspended = false;
    m_state->changed.notify_all();
    return previous;
}

BOOL CWinThread::SetThreadPriority(int priority)
{
    m_priority = priority;
    return TRUE;
}

BOOL CWinThread::WaitForExit(DWORD timeout_ms) const
{
    // An object that was never started counts as ended here, although GetExitCode reports
    // STILL_ACTIVE for it.
    if (!m_state) {
        return TRUE;
    }
    std::unique_lock<std::mutex> lock(m_state->mutex);
    if (timeout_ms == INFINITE) {
        m_state->changed.wait(lock, [&] { return m_state->finished; });
        return TRUE;
    }
    // The condition is checked before waiting and after each wake-up, so a thread that has already
    // ended returns TRUE even with a timeout of 0.
    return m_state->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return m_state->finished; })
               ? TRUE
               : FALSE;
}

DWORD CWinThread::GetExitCode() const
{
    if (!m_state) {
        return STILL_ACTIVE;
    }
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->exit_code;
}
