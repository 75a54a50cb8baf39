// The host's side of the channel: the settings buffer and the six events (through the channel
// object in its host role), the three result buffers and the event settings buffer; starts the
// driver as a child and sends it commands, each acknowledged by the driver.
#pragma once

#include "channel/child_process.h"
#include "channel/ipc_record_buffer.h"
#include "tools/host_simulator/survey_setup.h"

#include <memory>
#include <string>
#include <vector>

namespace host_sim {

struct SessionOptions {
    std::string driverPath;   // the driver program
    std::string workFolder;   // the driver's working folder
    int childIndex = 0;
    unsigned commandTimeoutMs = 10000;
};

class HostSession {
public:
    explicit HostSession(const SessionOptions& options);
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    // Creates the buffers, fills the settings with the survey and starts the driver. False with
    // `error` set when the driver cannot be started.
    // `dtm_file`: the Spd2 file of the first survey line.
    bool Start(SurveySetup& setup, const std::string& first_result_name, std::string& error,
               const std::string& dtm_file = "");
    // Writes the command and waits for the driver's acknowledgement.
    bool Send(int command);
    // Writes a new result name into the settings (before CMD_SPLIT or CMD_SETTINGS).
    void SetResultName(const std::string& name);
    // Writes the next Spd2 file name and its recording id sequence number (before CMD_SPLIT).
    void SetDtmOutput(const std::string& dtm_file, int32_t sequence);

    CIpcRecordBuffer& AdjResults() { return *m_adj; }
    CIpcRecordBuffer& IeResults() { return *m_ie; }
    CIpcRecordBuffer& FixResults() { return *m_fix; }
    CIpcRecordBuffer& EventSettings() { return *m_eventSettings; }
    CIpcRecordBuffer& Settings() { return *m_channel->SettingsBuffer(); }
    pid_t DriverPid() const { return m_channel ? m_channel->GetChildProcessId() : 0; }
    // Waits up to `timeout_ms` for the driver to end; its exit status, or -1 when it did not end.
    int WaitForDriver(unsigned timeout_ms);
    // Kills the driver outright (SIGKILL) and reaps it.
    void KillDriver();
    const std::vector<std::string>& BufferNames() const { return m_names; }

private:
    SessionOptions m_options;
    std::vector<std::string> m_names;
    std::unique_ptr<CIpcRecordBuffer> m_adj;
    std::unique_ptr<CIpcRecordBuffer> m_ie;
    std::unique_ptr<CIpcRecordBuffer> m_fix;
    std::unique_ptr<CIpcRecordBuffer> m_eventSettings;
    std::unique_ptr<CChildProcess> m_channel;
    bool m_reaped = false;
};

} // namespace host_sim
