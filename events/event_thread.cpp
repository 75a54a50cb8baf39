#include "events/event_thread.h"

CEventThread::CEventThread() : CWorkerThread(0)
{
    for (int i = 0; i < kEventCommandCount; ++i) {
        AddCommandEvent();
    }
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
