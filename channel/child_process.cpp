#include "channel/child_process.h"

#include "foundation/system/os_environment.h"
#include "foundation/system/processes.h"
#include "foundation/system/thread_names.h"
#include "foundation/base/format.h"
#include "platform/ipc/namespace.h"

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstring>

#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

const char* const kEventSuffix[6] = {"_UPDATE_READY", "_TRIGGER_DSP", "_NEW_SETTINGS",
                                     "_SETTINGS_READ", "_CLOSE", "_FIX_READY"};

constexpr int kCommandRecordSize = 40;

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

} // namespace

CIpcEvent::CIpcEvent(const CString& name) : m_strName(name), m_pEvent(ipc::Event::Create(name.str())) {}

BOOL CIpcEvent::Set()
{
    const BOOL r = m_pEvent ? m_pEvent->Set() : FALSE;
    sched_yield();
    return r;
}

CString GetEventName(int index)
{
    static const char* const names[6] = {"EVT_UPDATE_READY", "EVT_TRIGGER_DSP", "EVT_NEW_SETTINGS",
                                         "EVT_SETTINGS_READ", "EVT_CLOSE", "EVT_FIX_READY"};
    return CString(index >= 0 && index < 6 ? names[index] : "EVT unknown");
}

CString GetCommandName(int code)
{
    static const char* const names[17] = {
        "CMD_UNDEFINED", "CMD_INIT", "CMD_PLAY", "CMD_TRIGGER", "CMD_RESET", "CMD_SETTINGS",
        "CMD_STOP", "CMD_PAUSE", "CMD_EXIT", "CMD_RES_UPDATE", "CMD_RAW_UPDATE", "CMD_RECORD",
        "CMD_FIX_UPDATE", "CMD_SPLIT", "CMD_HEARTBEAT", "CMD_DEVICE_SETTINGS", "CMD_MONITOR_SETTINGS"};
    return CString(code >= 0 && code < 17 ? names[code] : "CMD unknown");
}

void CChildProcess::open_events()
{
    for (int i = 0; i < 6; ++i) {
        m_arrEvents.push_back(std::make_unique<CIpcEvent>(m_strPrefix + kEventSuffix[i]));
        if (!m_arrEvents.back()->Handle() && m_strFailure.empty())
            m_strFailure = format_string("the event \"%s\" could not be made (error %u) in \"%s\"",
                                         m_arrEvents.back()->Name().GetString(), static_cast<unsigned>(ipc::last_error()),
                                         ipc::namespace_dir().c_str());
    }
}

CChildProcess::CChildProcess(const CString& prefix) : m_strPrefix(prefix)
{
    open_events();
    m_pSettings = std::make_unique<CIpcRecordBuffer>(m_strPrefix + "_SETTINGS", 0);
    m_bOpen = 1;
}

CChildProcess::CChildProcess(const CString& command_line, DWORD owner_process_id, int child_index,
                             int /*show_window*/, DWORD priority_class, int /*thread_priority*/,
                             const CString& working_folder)
    : m_strCommandLine(command_line), m_nHost(1)
{
    m_strPrefix = CString(format_string("%08X_%04d", owner_process_id, child_index));
    UsePrivateFolderWhenDefaultRefused();
    m_pSettings = std::make_unique<CIpcRecordBuffer>(m_strPrefix + "_SETTINGS", 1);
    open_events();
    // The owner must be a process we may signal.
    if (owner_process_id == 0 || kill(static_cast<pid_t>(owner_process_id), 0) != 0)
        return;
    const std::vector<std::string> args = SplitCommandLine(command_line.str());
    if (args.empty())
        return;
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The child's environment is ours with "Prefix" set, and the folder of the named objects
    // that this process uses, so that both sides meet there whatever chose it here; ours stays
    // as it was.
    const std::string folder_entry = std::string(ipc::kNamespaceEnv) + "=";
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "Prefix=", 7) != 0 && std::strncmp(*e, folder_entry.c_str(), folder_entry.size()) != 0)
            env_text.emplace_back(*e);
    env_text.push_back("Prefix=" + m_strPrefix.str());
    env_text.push_back(folder_entry + ipc::namespace_dir());
    std::vector<char*> envp;
    for (auto& e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!working_folder.IsEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, working_folder.GetString());
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return;
    m_nChildPid = pid;
    m_nChildThreadId = pid; // the main thread's id is the process id
    m_bOpen = 1;
    if (const int nice_value = nice_of_priority_class(priority_class); nice_value != 0)
        setpriority(PRIO_PROCESS, static_cast<id_t>(pid), nice_value);
}

CChildProcess::~CChildProcess()
{
    // The child keeps running; one that already ended is reaped so it leaves no zombie.
    if (m_nHost && m_nChildPid > 0)
        waitpid(m_nChildPid, nullptr, WNOHANG);
    // A folder of our own goes once its last object has gone (rmdir refuses a folder in use).
    m_arrEvents.clear();
    m_pSettings.reset();
    if (!m_strOwnFolder.empty())
        ::rmdir(m_strOwnFolder.c_str());
}

void CChildProcess::UsePrivateFolderWhenDefaultRefused()
{
    // Only the default folder: one named by the environment or the setting is the caller's choice.
    if (const char* env = std::getenv(ipc::kNamespaceEnv); (env && *env) || ipc::namespace_dir() != ipc::default_namespace_dir())
        return;
    const std::string dir = ipc::default_namespace_dir();
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0)
        return; // not there yet: the channel makes it, privately
    if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0)
        return;
    // Another user's, a link, or open to others: anybody could block or read our channel there.
    // A private folder beside it takes its place for this host and, through the environment it
    // hands over, for its driver.
    std::string pattern = dir + "-XXXXXX";
    if (const char* made = ::mkdtemp(pattern.data())) {
        m_strOwnFolder = made;
        ipc::set_namespace_dir(m_strOwnFolder);
    }
}

// The host sets only "_NEW_SETTINGS" and waits on the others; the driver the other way round.
bool CChildProcess::allowed(int index, bool set) const
{
    if (index < 0 || index > 5 || static_cast<size_t>(index) >= m_arrEvents.size())
        return false;
    const bool host_side = (index == EVT_NEW_SETTINGS) == set;
    return m_nHost ? host_side : !host_side;
}

BOOL CChildProcess::SignalEvent(int index)
{
    if (!allowed(index, true))
        return FALSE;
    return m_arrEvents[static_cast<size_t>(index)]->Set();
}

BOOL CChildProcess::ResetEventByIndex(int index)
{
    if (!allowed(index, false))
        return FALSE;
    auto* e = m_arrEvents[static_cast<size_t>(index)]->Handle();
    return e ? e->Reset() : FALSE;
}

BOOL CChildProcess::WaitEvent(int index, DWORD timeout_ms, DWORD* result)
{
    if (!allowed(index, false))
        return FALSE;
    auto* e = m_arrEvents[static_cast<size_t>(index)]->Handle();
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
    return m_arrEvents[static_cast<size_t>(index)]->Handle();
}

int CChildProcess::ReadCommand()
{
    if (m_nHost || !m_pSettings->Lock())
        return CMD_UNDEFINED;
    uint8_t record[kCommandRecordSize] = {};
    m_pSettings->ReadRecord(1, 1, record, sizeof record);
    m_pSettings->Unlock();
    int32_t code = 0;
    std::memcpy(&code, record, sizeof code);
    return code;
}

BOOL CChildProcess::WriteCommand(int code)
{
    if (!m_nHost || !m_pSettings->Lock())
        return FALSE;
    uint8_t record[kCommandRecordSize] = {};
    const int32_t value = code;
    std::memcpy(record, &value, sizeof value);
    m_pSettings->WriteRecord(1, 1, record, sizeof record);
    return m_pSettings->Unlock();
}

BOOL CChildProcess::PostSettingsAndWait(DWORD timeout_ms)
{
    if (!m_nHost)
        return FALSE;
    auto* read = m_arrEvents[EVT_SETTINGS_READ]->Handle();
    if (!read)
        return FALSE;
    read->Reset();
    m_arrEvents[EVT_NEW_SETTINGS]->Set();
    if (read->Wait(timeout_ms) != WAIT_OBJECT_0)
        return FALSE;
    read->Reset();
    return TRUE;
}

BOOL CChildProcess::TerminateChild()
{
    if (!m_nHost || m_nChildPid <= 0)
        return FALSE;
    return kill(m_nChildPid, SIGKILL) == 0;
}

bool SetRoleThreadName(const char* role)
{
    // The system keeps 15 characters; SetThreadName keeps the full name for GetThreadName.
    return SetThreadName(GetCurrentThreadIdValue(),
                         format_string("VEXLO.Nivra.%s.%s", GetProgramFileName(false).GetString(), role));
}

bool SetThreadNameApplication() { return SetRoleThreadName("Application"); }
bool SetThreadNameWorker() { return SetRoleThreadName("Worker"); }
bool SetThreadNameDriver() { return SetRoleThreadName("Driver"); }
