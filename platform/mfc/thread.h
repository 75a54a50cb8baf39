// Worker threads of the classic code on std::thread. CreateThread runs, on a new thread,
// InitInstance and then Run when it returned TRUE (ExitInstance otherwise); the value returned
// is the thread's exit code. With m_bAutoDelete (the default) the thread deletes its CWinThread
// object when it ends, so an owner that waits for the thread or reads its exit code clears
// m_bAutoDelete first. There is no message loop and no forced termination: a thread is
// stopped by asking it (an event, a flag) and waited for with a time-out.
// Thread priorities are recorded but not applied (Linux does not let an ordinary process raise
// them).
#pragma once

#include "platform/mfc/object.h"
#include "platform/win32/win32_types.h"

#include <memory>

constexpr DWORD CREATE_SUSPENDED = 0x00000004;
constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;

class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)
};

class CWinThread : public CCmdTarget {
    DECLARE_DYNAMIC(CWinThread)

public:
    CWinThread();
    ~CWinThread() override;
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;

    // FALSE when this object already started a thread or no thread can be made.
    BOOL CreateThread(DWORD create_flags = 0, UINT stack_size = 0, void* security = nullptr);
    // Lets a thread created with CREATE_SUSPENDED start; returns the previous suspend count
    // (1, then 0), or 0xFFFFFFFF when there is no thread.
    DWORD ResumeThread();

    virtual BOOL InitInstance() { return FALSE; }
    virtual int Run() { return ExitInstance(); }
    virtual int ExitInstance() { return 0; }

    BOOL SetThreadPriority(int priority);
    int GetThreadPriority() const { return m_priority; }

    // TRUE when the thread has ended, waiting up to timeout_ms (INFINITE: without limit).
    BOOL WaitForExit(DWORD timeout_ms) const;
    // STILL_ACTIVE while the thread runs, then its exit code.
    DWORD GetExitCode() const;

    BOOL m_bAutoDelete = TRUE;
    // Non-null once the thread was created (it identifies the thread; it is no kernel handle).
    HANDLE m_hThread = nullptr;
    DWORD m_nThreadID = 0;

private:
    struct State;
    std::shared_ptr<State> m_state;
    int m_priority = THREAD_PRIORITY_NORMAL;
};
