// Base of the long-running service threads that take orders from the main thread. The thread
// runs MainLoop() over and over until stopped; the owner posts numbered commands (one event
// each) and waits up to 1000 ms for the thread to take them.
#pragma once

#include "platform/ipc/objects.h"
#include "platform/win32/win32_types.h"

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CWorkerThread {
public:
    explicit CWorkerThread(void* owner_window);
    explicit CWorkerThread(int context);
    virtual ~CWorkerThread();
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;

    // Starts the thread (InitInstance, then Run); false when it could not start.
    bool CreateThread();
    virtual BOOL InitInstance();
    virtual int ExitInstance();
    // The thread body: MainLoop until the stop event is set, then the done event.
    virtual int Run();
    virtual void MainLoop() = 0;

    // Owner: sets the stop event and waits for the thread to end.
    void Stop();
    // Owner: sets command event `command` and waits up to 1000 ms for its acknowledgement.
    bool PostCommand(int command);
    // Worker: takes the lowest-numbered pending command within the time-out.
    bool WaitForCommand(int& command, DWORD timeout_ms);

protected:
    // Derived classes append one event per command; the index is the command number.
    int AddCommandEvent();

    void* m_owner_window = nullptr;
    int m_context = 0;
    // For the derived class; usable between InitInstance and ExitInstance.
    std::recursive_mutex m_critical_section;

private:
    void body();

    std::unique_ptr<ipc::Event> m_stop;
    std::unique_ptr<ipc::Event> m_done;
    std::unique_ptr<ipc::Event> m_acknowledge;
    std::vector<std::unique_ptr<ipc::Event>> m_commands;
    std::thread m_thread;
};
