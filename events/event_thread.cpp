#include "events/event_thread.h"

#include "channel/child_process.h"

CEventThread::CEventThread(const char* role) : CWorkerThread(0), m_role(role)
{
    for (int i = 0; i < kEventCommandCount; ++i) {
        AddCommandEvent();
    }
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
        std::lock_guard<std::mutex> guard(m_orderLock);
        m_order.push_back(command);
    }
    return PostCommand(command);
}

void CEventThread::TakeCommands(DWORD timeout_ms)
{
    int code = -1;
    WaitForCommand(code, timeout_ms);
    for (;;) {
        EventThreadCommand command;
        {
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
