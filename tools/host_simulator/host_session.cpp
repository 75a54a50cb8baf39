/*
 * Runs one driver process from the host's end: makes the result buffers, starts the driver through
 * the channel object, then fills the settings buffer under its lock. Send, the settings setters
 * and the buffer accessors dereference what Start creates, so Start comes first. WaitForDriver and
 * KillDriver share m_reaped, which keeps an ended process from being waited for or signalled
 * twice.
 */
#include "tools/host_simulator/host_session.h"

#include <chrono>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace host_sim {

HostSession::HostSession(const SessionOptions& options) : m_options(options)
{
    // Result buffer names fit the 16-byte records of block 2.
    const std::string tag = std::to_string(getpid() % 100000);
    // At most five digits follow the prefix, so the longest name has 11 characters; process
    // 1234567 gives "SimFix34567".
    m_names = {"SimAdj" + tag, "SimIE" + tag, "SimFix" + tag};
}

HostSession::~HostSession()
{
    if (!m_reaped && DriverPid() > 0) {
        KillDriver();
    }
}

bool HostSession::Start(SurveySetup& setup, const std::string& first_result_name, std::string& error,
                        const std::string& dtm_file)
{
    m_adj = std::make_unique<CIpcRecordBuffer>(CString(m_names[0]), 1);
    m_ie = std::make_unique<CIpcRecordBuffer>(CString(m_names[1]), 1);
    m_fix = std::make_unique<CIpcRecordBuffer>(CString(m_names[2]), 1);
    m_eventSettings = std::make_unique<CIpcRecordBuffer>(CString("SEvtSettings"), 1);
    const std::string command_line = "\"" + m_options.driverPath + "\" 1";
    m_channel = std::make_unique<CChildProcess>(CString(command_line), static_cast<DWORD>(getpid()),
                                                m_options.childIndex, 0, 0x20, 0, CString(m_options.workFolder));
    if (!m_channel->OpenChildProcess()) {
        error = "cannot start the driver '" + m_options.driverPath + "'";
        return false;
    }
    // The settings buffer is reached through the channel object, so it is filled after that
    // exists. A failed lock leaves the started driver to the destructor.
    CIpcRecordBuffer& settings = Settings();
    if (!settings.Lock()) {
        error = "cannot lock the settings buffer";
        return false;
    }
    setup.WriteSettings(settings, m_names, first_result_name, dtm_file);
    settings.Unlock();
    return true;
}

bool HostSession::Send(int command)
{
    if (!m_channel->WriteCommand(command)) {
        return false;
    }
    return m_channel->PostSettingsAndWait(m_options.commandTimeoutMs) != 0;
}

void HostSession::SetResultName(const std::string& name)
{
    CIpcRecordBuffer& settings = Settings();
    if (settings.Lock()) {
        WriteResultName(settings, name);
        settings.Unlock();
    }
}

void HostSession::SetDtmOutput(const std::string& dtm_file, int32_t sequence)
{
    CIpcRecordBuffer& settings = Settings();
    if (settings.Lock()) {
        WriteDtmOutput(settings, dtm_file, sequence);
        settings.Unlock();
    }
}

int HostSession::WaitForDriver(unsigned timeout_ms)
{
    const pid_t pid = DriverPid();
    if (pid <= 0 || m_reaped) {
        return -1;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int status = 0;
        // WNOHANG keeps the wait bounded by the deadline; a timeout of 0 still polls once.
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            m_reaped = true;
            // An exit status of 3 gives 3; an end by SIGKILL (9) gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (r < 0 || std::chrono::steady_clock::now() >= end) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void HostSession::KillDriver()
{
    const pid_t pid = DriverPid();
    if (pid > 0 && !m_reaped) {
        kill(pid, SIGKILL);
        // Reaping frees the pid for reuse, so m_reaped must then bar further signals to it.
        waitpid(pid, nullptr, 0);
        m_reaped = true;
    }
}

} // namespace host_sim
