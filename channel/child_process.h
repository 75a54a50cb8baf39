// Named events and the channel between the host and this driver: a settings buffer that carries
// the command code, and six events, all named from a prefix the host hands to the driver.
#pragma once

#include "channel/ipc_record_buffer.h"
#include "platform/ipc/objects.h"
#include "platform/mfc/object.h"
#include "platform/win32/win32_types.h"

#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

// A named manual-reset event, created not signalled or opened with its state.
class CIpcEvent : public CObject {
public:
    explicit CIpcEvent(const CString& name);
    // Sets the event and yields the processor.
    BOOL Set();
    ipc::Event* Handle() const { return m_pEvent.get(); }
    const CString& Name() const { return m_strName; }

private:
    CString m_strName;
    std::unique_ptr<ipc::Event> m_pEvent;
};

enum ChannelEvent {
    EVT_UPDATE_READY = 0,
    EVT_TRIGGER_DSP = 1,
    EVT_NEW_SETTINGS = 2,
    EVT_SETTINGS_READ = 3,
    EVT_CLOSE = 4,
    EVT_FIX_READY = 5,
};

enum ChannelCommand {
    CMD_UNDEFINED = 0,
    CMD_INIT,
    CMD_PLAY,
    CMD_TRIGGER,
    CMD_RESET,
    CMD_SETTINGS,
    CMD_STOP,
    CMD_PAUSE,
    CMD_EXIT,
    CMD_RES_UPDATE,
    CMD_RAW_UPDATE,
    CMD_RECORD,
    CMD_FIX_UPDATE,
    CMD_SPLIT,
    CMD_HEARTBEAT,
    CMD_DEVICE_SETTINGS,
    CMD_MONITOR_SETTINGS,
};

// "EVT_UPDATE_READY" ... "EVT_FIX_READY", "EVT unknown" for any other index.
CString GetEventName(int index);
// "CMD_UNDEFINED" ... "CMD_MONITOR_SETTINGS", "CMD unknown" for any other code.
CString GetCommandName(int code);

class CChildProcess : public CObject {
public:
    // Driver role: opens the channel of `prefix` (events, then the settings buffer as reader).
    explicit CChildProcess(const CString& prefix);
    // Host role: prefix "%08X_%04d" of the owner process id and the child index; creates the
    // settings buffer as writer and the events, then starts the command line (split into
    // arguments, no shell) with "Prefix" in its environment, in the working folder. When the
    // default folder of the named objects is refused (another user's, a link, or open to
    // others), a private folder beside it is made and used, and removed again at the end.
    // `show_window` has no meaning here; `priority_class` (Win32 class) sets the child's nice
    // value; `thread_priority` has no meaning for another process here.
    CChildProcess(const CString& command_line, DWORD owner_process_id, int child_index, int show_window,
                  DWORD priority_class, int thread_priority, const CString& working_folder);
    ~CChildProcess() override;
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // False when an event of the channel could not be made; Failure() then says which and why.
    bool IsComplete() const { return m_strFailure.empty(); }
    const std::string& Failure() const { return m_strFailure; }

    BOOL SignalEvent(int index);
    BOOL ResetEventByIndex(int index);
    BOOL WaitEvent(int index, DWORD timeout_ms, DWORD* result);
    BOOL WaitEventSignalled(int index, DWORD timeout_ms);
    ipc::Event* GetEventHandle(int index);

    // Driver: the command code of the settings buffer (0 when it has no blocks yet).
    int ReadCommand();
    // Host: writes the 40-byte command record {code, 36 zero bytes}.
    BOOL WriteCommand(int code);
    // Host: resets "_SETTINGS_READ", sets "_NEW_SETTINGS", waits for "_SETTINGS_READ".
    BOOL PostSettingsAndWait(DWORD timeout_ms);

    BOOL TerminateChild();
    pid_t GetChildProcessId() const { return m_nHost ? m_nChildPid : 0; }
    pid_t GetChildThreadId() const { return m_nHost ? m_nChildThreadId : 0; }
    pid_t GetChildProcessHandle() const { return m_nHost ? m_nChildPid : 0; }
    BOOL OpenChildProcess() const { return m_bOpen; }
    // No window system here: there is never a main window to find.
    void* FindMainWindow() const { return nullptr; }
    const CString& Prefix() const { return m_strPrefix; }
    // The settings buffer of the channel (blocks counted from 1), to be read or written under its lock.
    CIpcRecordBuffer* SettingsBuffer() { return m_pSettings.get(); }

private:
    bool allowed(int index, bool set) const;
    void UsePrivateFolderWhenDefaultRefused();
    void open_events();

    std::unique_ptr<CIpcRecordBuffer> m_pSettings;
    std::vector<std::unique_ptr<CIpcEvent>> m_arrEvents;
    CString m_strCommandLine;
    CString m_strPrefix;
    int m_nHost = 0;
    pid_t m_nChildPid = 0;
    BOOL m_bOpen = 0;
    pid_t m_nChildThreadId = 0;
    std::string m_strFailure;
    std::string m_strOwnFolder;
};

// Names the calling thread "VEXLO.Nivra.<program>.<role>" through SetThreadName: the system
// keeps the first 15 characters, GetThreadName gives back the full name.
bool SetRoleThreadName(const char* role);
bool SetThreadNameApplication();
bool SetThreadNameWorker();
bool SetThreadNameDriver();
