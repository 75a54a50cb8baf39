/*
 * Runs an event thread's commands in the order they were posted. Post puts the code into m_order
 * and then signals the worker; TakeCommands waits, then empties m_order through OnCommand.
 */
#include "events/event_thread.h"

#include "channel/child_process.h"

CEventThread::CEventThread(const char* role) : CWorkerThread(0), m_role(role)
{
    for (int i = 0; i < kEventCommandCount; ++i) {
        AddCommandEvent();
    }
    m_wake = ipc::Event::Create("");
}

BOOL CEventThread::InitInstance()
{
    if (!CWorkerThread::InitInstance()) {
        return FALSE;
    }
    SetRoleThreadName(m_role);
    return TRUE;
}

bool CEventThread::Start()
{
    return CreateThread() != FALSE;
}

bool CEventThread::Post(EventThreadCommand command)
{
    {
        // Queued before the signal, so that a worker that wakes at once already finds the command.
        std::lock_guard<std::mutex> guard(m_orderLock);
        m_order.push_back(command);
    }
    return PostCommand(command);
}

void CEventThread::Wake()
{
    if (m_wake) {
        m_wake->Set();
    }
}

void CEventThread::TakeCommands(DWORD timeout_ms, ipc::Event* watched)
{
    ipc::Event* also[2] = {};
    size_t count = 0;
    for (ipc::Event* e : {m_wake.get(), watched}) {
        if (e != nullptr) {
            also[count++] = e;
        }
    }
    int code = -1;
    // The code only ends the wait; what is run comes from m_order.
    WaitForCommand(code, timeout_ms, also, count);
    // Reset before the pass: a Wake from now on is seen by the next wait.
    if (m_wake) {
        m_wake->Reset();
    }
    ++m_passes;
    for (;;) {
        EventThreadCommand command;
        {
            // Held only while one code is taken: OnCommand runs unlocked, so Post is not held up
            // meanwhile.
            std::lock_guard<std::mutex> guard(m_orderLock);
            if (m_order.empty()) {
                return;
            }
            command = m_order.front();
            m_order.pop_front();
        }
        OnCommand(command);
    }
}
