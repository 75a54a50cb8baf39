/*
 * Runs a derived class's MainLoop() on its own std::thread until the owner sets the stop event.
 * For a command, PostCommand() sets the numbered event; WaitForCommand() on the worker finds it,
 * resets it and sets the one acknowledge event that the commands share. The command list has no
 * lock, so add the events before the two sides start using it.
 */
#include "driver/ipc/worker_thread.h"

namespace {
constexpr DWORD kAcknowledgeMs = 1000;
}

CWorkerThread::CWorkerThread(void* owner_window) : m_owner_window(owner_window)
{
    m_stop = ipc::Event::Create("");
    m_done = ipc::Event::Create("");
    m_acknowledge = ipc::Event::Create("");
}

CWorkerThread::CWorkerThread(int context) : m_context(context)
{
    m_stop = ipc::Event::Create("");
    m_done = ipc::Event::Create("");
    m_acknowledge = ipc::Event::Create("");
}

CWorkerThread::~CWorkerThread()
{
    // A thread still running here would use a destroyed object: stop it first.
    if (m_thread.joinable())
        Stop();
}

bool CWorkerThread::CreateThread()
{
    // A thread whose body has returned stays joinable until Stop() joins it, so it too blocks a
    // new start.
    if (m_thread.joinable())
        return false;
    try {
        m_thread = std::thread([this] { body(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CWorkerThread::body()
{
    // m_done is set on this path too; otherwise Stop() would wait on it without limit.
    if (!InitInstance()) {
        ExitInstance();
        m_done->Set();
        return;
    }
    Run();
}

BOOL CWorkerThread::InitInstance() { return TRUE; }

int CWorkerThread::ExitInstance() { return 0; }

int CWorkerThread::Run()
{
    // Wait(0) only polls: a stop takes effect between two MainLoop() calls, so a long call delays
    // Stop().
    while (m_stop->Wait(0) == WAIT_TIMEOUT)
        MainLoop();
    m_done->Set();
    return ExitInstance();
}

void CWorkerThread::Stop()
{
    m_stop->Set();
    if (m_thread.joinable()) {
        m_done->Wait(INFINITE);
        m_thread.join();
    }
}

int CWorkerThread::AddCommandEvent()
{
    m_commands.push_back(ipc::Event::Create(""));
    return static_cast<int>(m_commands.size()) - 1;
}

bool CWorkerThread::WaitForCommand(int& command, DWORD timeout_ms)
{
    if (m_commands.empty() || m_commands.size() > ipc::MAXIMUM_WAIT_OBJECTS)
        return false;
    std::vector<ipc::Event*> events;
    for (auto& e : m_commands)
        events.push_back(e.get());
    const DWORD r = ipc::WaitForEvents(events.data(), events.size(), timeout_ms);
    // With 3 events, results 0 to 2 name a command; a time-out (258) lies above them.
    if (r >= WAIT_OBJECT_0 + events.size())
        return false;
    const size_t i = r - WAIT_OBJECT_0;
    events[i]->Reset();
    command = static_cast<int>(i);
    m_acknowledge->Set();
    return true;
}

bool CWorkerThread::PostCommand(int command)
{
    if (command < 0 || static_cast<size_t>(command) >= m_commands.size())
        return false;
    m_commands[static_cast<size_t>(command)]->Set();
    const bool taken = m_acknowledge->Wait(kAcknowledgeMs) == WAIT_OBJECT_0;
    m_acknowledge->Reset();
    return taken;
}
