#include "driver/ipc/child_process.h"

#include "foundation/text/format.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <unistd.h>

extern char** environ;

namespace {

const char* const kEventSuffix[6] = {"_UPDATE_READY", "_TRIGGER_DSP", "_NEW_SETTINGS",
                                     "_SETTINGS_READ", "_CLOSE", "_FIX_READY"};

constexpr int kCommandRecordSize = 40;

// Windows command-line rules, enough for program paths and arguments in double quotes:
// whitespace separates, quotes group, backslashes before a quote escape it.
std::vector<std::string> split_command_line(const std::string& line)
{
    std::vector<std::string> out;
    std::string cur;
    bool in_quotes = false, have = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\\') {
            size_t n = 0;
            while (i < line.size() && line[i] == '\\') {
                ++n;
                ++i;
            }
            if (i < line.size() && line[i] == '"') {
                cur.append(n / 2, '\\');
                if (n % 2) {
                    cur += '"';
                } else {
                    in_quotes = !in_quotes;
                }
            } else {
                cur.append(n, '\\');
                --i;
            }
            have = true;
        } else if (c == '"') {
            in_quotes = !in_quotes;
            have = true;
        } else if ((c == ' ' || c == '\t') && !in_quotes) {
            if (have)
                out.push_back(cur);
            cur.clear();
            have = false;
        } else {
            cur += c;
            have = true;
        }
    }
    if (have)
        out.push_back(cur);
    return out;
}

int nice_of_priority_class(DWORD priority_class)
{
    switch (priority_class) {
    case 0x40: return 19;     // IDLE_PRIORITY_CLASS
    case 0x4000: return 10;   // BELOW_NORMAL_PRIORITY_CLASS
    case 0x8000: return -5;   // ABOVE_NORMAL_PRIORITY_CLASS
    case 0x80: return -10;    // HIGH_PRIORITY_CLASS
    case 0x100: return -20;   // REALTIME_PRIORITY_CLASS
    default: return 0;        // NORMAL_PRIORITY_CLASS and anything else
    }
}

std::string program_file_name()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    path[n] = 0;
    std::string name = path;
    if (auto slash = name.rfind('/'); slash != std::string::npos)
        name.erase(0, slash + 1);
    if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

} // namespace

CIpcEvent::CIpcEvent(const std::string& name) : m_name(name), m_event(ipc::Event::Create(name)) {}

BOOL CIpcEvent::Set()
{
    const BOOL r = m_event ? m_event->Set() : FALSE;
    sched_yield();
    return r;
}

std::string GetEventName(int index)
{
    static const char* const names[6] = {"EVT_UPDATE_READY", "EVT_TRIGGER_DSP", "EVT_NEW_SETTINGS",
                                         "EVT_SETTINGS_READ", "EVT_CLOSE", "EVT_FIX_READY"};
    return index >= 0 && index < 6 ? names[index] : "EVT unknown";
}

std::string GetCommandName(int code)
{
    static const char* const names[17] = {
        "CMD_UNDEFINED", "CMD_INIT", "CMD_PLAY", "CMD_TRIGGER", "CMD_RESET", "CMD_SETTINGS",
        "CMD_STOP", "CMD_PAUSE", "CMD_EXIT", "CMD_RES_UPDATE", "CMD_RAW_UPDATE", "CMD_RECORD",
        "CMD_FIX_UPDATE", "CMD_SPLIT", "CMD_HEARTBEAT", "CMD_DEVICE_SETTINGS", "CMD_MONITOR_SETTINGS"};
    return code >= 0 && code < 17 ? names[code] : "CMD unknown";
}

void CChildProcess::open_events()
{
    for (int i = 0; i < 6; ++i)
        m_events.push_back(std::make_unique<CIpcEvent>(m_prefix + kEventSuffix[i]));
}

CChildProcess::CChildProcess(const std::string& prefix) : m_prefix(prefix)
{
    open_events();
    m_settings = std::make_unique<CIpcRecordBuffer>(m_prefix + "_SETTINGS", 0);
    m_open = 1;
}

CChildProcess::CChildProcess(const std::string& command_line, DWORD owner_process_id, int child_index,
                             int /*show_window*/, DWORD priority_class, int /*thread_priority*/,
                             const std::string& working_folder)
    : m_command_line(command_line), m_host(1)
{
    m_prefix = format_string("%08X_%04d", owner_process_id, child_index);
    m_settings = std::make_unique<CIpcRecordBuffer>(m_prefix + "_SETTINGS", 1);
    open_events();
    // The owner must be a process we may signal.
    if (owner_process_id == 0 || kill(static_cast<pid_t>(owner_process_id), 0) != 0)
        return;
    const std::vector<std::string> args = split_command_line(command_line);
    if (args.empty())
        return;
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The child's environment is ours with "Prefix" set; ours stays as it was.
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "Prefix=", 7) != 0)
            env_text.emplace_back(*e);
    env_text.push_back("Prefix=" + m_prefix);
    std::vector<char*> envp;
    for (auto& e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!working_folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return;
    m_child_pid = pid;
    m_child_thread_id = pid; // the main thread's id is the process id
    m_open = 1;
    if (const int nice_value = nice_of_priority_class(priority_class); nice_value != 0)
        setpriority(PRIO_PROCESS, static_cast<id_t>(pid), nice_value);
}

CChildProcess::~CChildProcess() = default;

// The host sets only "_NEW_SETTINGS" and waits on the others; the driver the other way round.
bool CChildProcess::allowed(int index, bool set) const
{
    if (index < 0 || index > 5 || static_cast<size_t>(index) >= m_events.size())
        return false;
    const bool host_side = (index == EVT_NEW_SETTINGS) == set;
    return m_host ? host_side : !host_side;
}

BOOL CChildProcess::SignalEvent(int index)
{
    if (!allowed(index, true))
        return FALSE;
    return m_events[static_cast<size_t>(index)]->Set();
}

BOOL CChildProcess::ResetEventByIndex(int index)
{
    if (!allowed(index, false))
        return FALSE;
    auto* e = m_events[static_cast<size_t>(index)]->Handle();
    return e ? e->Reset() : FALSE;
}

BOOL CChildProcess::WaitEvent(int index, DWORD timeout_ms, DWORD* result)
{
    if (!allowed(index, false))
        return FALSE;
    auto* e = m_events[static_cast<size_t>(index)]->Handle();
    const DWORD r = e ? e->Wait(timeout_ms) : WAIT_FAILED;
    if (result)
        *result = r;
    return TRUE;
}

BOOL CChildProcess::WaitEventSignalled(int index, DWORD timeout_ms)
{
    DWORD r = WAIT_FAILED;
    return WaitEvent(index, timeout_ms, &r) && r == WAIT_OBJECT_0;
}

ipc::Event* CChildProcess::GetEventHandle(int index)
{
    if (!allowed(index, false))
        return nullptr;
    return m_events[static_cast<size_t>(index)]->Handle();
}

int CChildProcess::ReadCommand()
{
    if (m_host || !m_settings->Lock())
        return CMD_UNDEFINED;
    uint8_t record[kCommandRecordSize] = {};
    m_settings->ReadRecord(1, 1, record, sizeof record);
    m_settings->Unlock();
    int32_t code = 0;
    std::memcpy(&code, record, sizeof code);
    return code;
}

BOOL CChildProcess::WriteCommand(int code)
{
    if (!m_host || !m_settings->Lock())
        return FALSE;
    uint8_t record[kCommandRecordSize] = {};
    const int32_t value = code;
    std::memcpy(record, &value, sizeof value);
    m_settings->WriteRecord(1, 1, record, sizeof record);
    return m_settings->Unlock();
}

BOOL CChildProcess::PostSettingsAndWait(DWORD timeout_ms)
{
    if (!m_host)
        return FALSE;
    auto* read = m_events[EVT_SETTINGS_READ]->Handle();
    if (!read)
        return FALSE;
    read->Reset();
    m_events[EVT_NEW_SETTINGS]->Set();
    if (read->Wait(timeout_ms) != WAIT_OBJECT_0)
        return FALSE;
    read->Reset();
    return TRUE;
}

BOOL CChildProcess::TerminateChild()
{
    if (!m_host || m_child_pid <= 0)
        return FALSE;
    return kill(m_child_pid, SIGKILL) == 0;
}

bool SetRoleThreadName(const char* role)
{
    const std::string full = format_string("VEXLO.Nivra.%s.%s", program_file_name().c_str(), role);
    // Linux keeps 15 characters of a thread name.
    return pthread_setname_np(pthread_self(), full.substr(0, 15).c_str()) == 0;
}

bool SetThreadNameApplication() { return SetRoleThreadName("Application"); }
bool SetThreadNameWorker() { return SetRoleThreadName("Worker"); }
bool SetThreadNameDriver() { return SetRoleThreadName("Driver"); }
