// Base of the long-running service threads that take orders from the main thread. The thread
// runs MainLoop() over and over until stopped; the owner posts numbered commands (one event
// each) and waits up to 1000 ms for the thread to take them.
#pragma once

#include "platform/ipc/objects.h"
#include "platform/mfc/sync.h"
#include "platform/mfc/thread.h"
#include "platform/win32/win32_types.h"

#include <atomic>
#include <memory>
#include <vector>

class CWorkerThread : public CWinThread {
    DECLARE_DYNAMIC(CWorkerThread)

public:
    // The owner keeps the object: it is not deleted when the thread ends.
    explicit CWorkerThread(void* owner_window);
    explicit CWorkerThread(int context);
    // Stops a thread that still runs, then closes the events.
    ~CWorkerThread() override;

    BOOL InitInstance() override;
    int ExitInstance() override;
    // The thread body: MainLoop until the stop event is set, then the done event.
    int Run() override;
    virtual void MainLoop() = 0;

    // Owner: sets the stop event and waits for the thread to end.
    void Stop();
    // Owner: sets command event `command` and waits up to 1000 ms for its acknowledgement; the
    // command stays pending when that time passes.
    bool PostCommand(int command);
    // Worker: takes the lowest-numbered pending command within the time-out. The wait also
    // ends, with no command taken, when the thread is asked to stop or when one of the `count`
    // events in `also` is set (those are left as they are: their owner resets them).
    bool WaitForCommand(int& command, DWORD timeout_ms, ipc::Event* const* also = nullptr, size_t count = 0);

protected:
    // Derived classes append one event per command; the index is the command number.
    int AddCommandEvent();

    void* m_pOwnerWindow = nullptr;
    int m_nContext = 0;
    CCriticalSection m_csSection;

private:
    std::unique_ptr<ipc::Event> m_pStop;
    std::unique_ptr<ipc::Event> m_pDone;
    std::unique_ptr<ipc::Event> m_pAcknowledge;
    std::vector<std::unique_ptr<ipc::Event>> m_arrCommands;
    std::atomic<bool> m_bRunning{false};
};
