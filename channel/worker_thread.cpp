/*
 * Runs a derived class's MainLoop on its own thread and hands it numbered commands through events.
 * The owner sets a command's event and waits for the acknowledgement, which the worker sets in
 * WaitForCommand on taking one. Stop sets the stop event that Run and WaitForCommand watch, and
 * Run sets the done event before it returns.
 */
#include "channel/worker_thread.h"

IMPLEMENT_DYNAMIC(CWorkerThread, CWinThread)

namespace {
constexpr DWORD kAcknowledgeMs = 1000;
}

CWorkerThread::CWorkerThread(void* owner_window) : m_pOwnerWindow(owner_window)
{
    m_bAutoDelete = FALSE;
    m_pStop = ipc::Event::Create("");
    m_pDone = ipc::Event::Create("");
    m_pAcknowledge = ipc::Event::Create("");
}

CWorkerThread::CWorkerThread(int context) : m_nContext(context)
{
    m_bAutoDelete = FALSE;
    m_pStop = ipc::Event::Create("");
    m_pDone = ipc::Event::Create("");
    m_pAcknowledge = ipc::Event::Create("");
}

CWorkerThread::~CWorkerThread()
{
    // A thread still running here would use a destroyed object.
    if (m_hThread && GetExitCode() == STILL_ACTIVE)
        Stop();
}

BOOL CWorkerThread::InitInstance() { return TRUE; }

int CWorkerThread::ExitInstance() { return 0; }

int CWorkerThread::Run()
{
    m_bRunning = true;
    while (m_pStop->Wait(0) == WAIT_TIMEOUT)
        MainLoop();
    m_pDone->Set();
    return ExitInstance();
}

void CWorkerThread::Stop()
{
    m_pStop->Set();
    SetThreadPriority(THREAD_PRIORITY_ABOVE_NORMAL);
    if (!m_hThread)
        return;
    // A thread that was created but has not reached Run yet is only waited for below; Run then
    // finds the stop event set and skips MainLoop.
    if (m_bRunning)
        m_pDone->Wait(INFINITE);
    WaitForExit(INFINITE);
}

int CWorkerThread::AddCommandEvent()
{
    // The list has no lock, so commands must be added before the thread starts to wait on it.
    m_arrCommands.push_back(ipc::Event::Create(""));
    return static_cast<int>(m_arrCommands.size()) - 1;
}

bool CWorkerThread::WaitForCommand(int& command, DWORD timeout_ms, ipc::Event* const* also, size_t count)
{
    // The commands first (their index is the command number), then the stop event, then the
    // caller's: a loop that waits long still ends at once when stopped.
    const size_t commands = m_arrCommands.size();
    if ((commands == 0 && count == 0) || commands + 1 + count > ipc::MAXIMUM_WAIT_OBJECTS)
        return false;
    std::vector<ipc::Event*> events;
    events.reserve(commands + 1 + count);
    for (auto& e : m_arrCommands)
        events.push_back(e.get());
    events.push_back(m_pStop.get());
    for (size_t i = 0; i < count; ++i)
        events.push_back(also[i]);
    const DWORD r = ipc::WaitForEvents(events.data(), events.size(), timeout_ms);
    // With 3 commands, results 0 to 2 are commands, 3 is the stop event and 4 onwards the
    // caller's; a time-out lies above them all.
    if (r >= WAIT_OBJECT_0 + commands)
        return false;
    const size_t i = r - WAIT_OBJECT_0;
    // Reset comes before the acknowledgement: the other way round, it could wipe out the same
    // command posted again.
    events[i]->Reset();
    command = static_cast<int>(i);
    m_pAcknowledge->Set();
    return true;
}

bool CWorkerThread::PostCommand(int command)
{
    if (command < 0 || static_cast<size_t>(command) >= m_arrCommands.size())
        return false;
    m_arrCommands[static_cast<size_t>(command)]->Set();
    const bool taken = m_pAcknowledge->Wait(kAcknowledgeMs) == WAIT_OBJECT_0;
    m_pAcknowledge->Reset();
    return taken;
}
