// Starting and finding other programs, a process group that ends with this process, and
// questions about the rights of the running process.
//
// Programs start with an argument vector (posix_spawn), never through a shell, so no argument
// text can change what runs. A started or opened process is a ProcessHandle (a pidfd): it can be
// waited for, polled with others, and ended without the risk of hitting a reused process id.
#pragma once

#include "platform/mfc/cstring.h"
#include "platform/mfc/collections.h"
#include "platform/win32/win32_types.h"

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>


class ProcessHandle {
public:
    ~ProcessHandle();
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;

    // Opens a running process by id; null when it does not exist or cannot be opened.
    static std::unique_ptr<ProcessHandle> Open(pid_t pid);

    pid_t pid() const { return m_pid; }
    int fd() const { return m_fd; }
    // WAIT_OBJECT_0 when the process has ended, WAIT_TIMEOUT, or WAIT_FAILED.
    DWORD Wait(DWORD timeout_ms) const;
    // For a child of this process: STILL_ACTIVE while it runs, else its exit status (128 + the
    // signal number when a signal ended it). False for a process that is not our child.
    bool GetExitCode(DWORD& code);
    // Ends the process (SIGKILL: Linux cannot hand another process an exit code).
    bool Terminate();

private:
    friend std::unique_ptr<ProcessHandle> adopt_child(pid_t pid);
    ProcessHandle(pid_t pid, int fd, bool child) : m_pid(pid), m_fd(fd), m_child(child) {}
    pid_t m_pid;
    int m_fd;
    bool m_child;
    bool m_reaped = false;
    DWORD m_exitCode = STILL_ACTIVE;
};

// The standard handles given to a child: file descriptors, -1 for "inherit ours".
struct STARTUPINFO {
    DWORD cb = 0;
    DWORD dwFlags = 0;
    int hStdInput = -1;
    int hStdOutput = -1;
    int hStdError = -1;
};
constexpr DWORD STARTF_USESTDHANDLES = 0x00000100;

// The one place programs are started: argv[0] is the path; fds -1 inherit ours; an empty
// folder keeps ours. Descriptors of this process are not inherited (they are close-on-exec).
struct SpawnRequest {
    std::string path;
    std::vector<std::string> arguments; // after the program name
    const char* environment = nullptr;  // Windows-form block, or null for ours
    int std_input = -1;
    int std_output = -1;
    int std_error = -1;
    std::string folder;
    // A member of the process job from its start: it is forked by a thread that lives as long as
    // this process and asks the kernel to end it when this process dies in any way (SIGKILL
    // included), and it is assigned to the job (see GetProcessJob).
    bool job_member = false;
};
std::unique_ptr<ProcessHandle> SpawnProcess(const SpawnRequest& request);

// Splits a Windows command line into arguments the way programs read their command lines:
// blanks separate, double quotes group, 2n backslashes before a quote give n and the quote
// delimits, 2n+1 give n and a literal quote, other backslashes are literal.
std::vector<std::string> SplitCommandLine(const std::string& command_line);

// The environment block is the Windows form ("A=1\0B=2\0\0") or null for our own environment.
// The argument text, when not null, is handed to the program as one argument.
std::unique_ptr<ProcessHandle> StartProcess(const CString& path, const char* arguments, const char* environment);
std::unique_ptr<ProcessHandle> StartProcessWithArguments(const CString& path, const CStringArray& arguments,
                                                         STARTUPINFO& startup, const char* environment);
std::unique_ptr<ProcessHandle> StartProcessWithHandles(const CString& path, const CStringArray& arguments,
                                                       const char* environment, int std_output, int std_input,
                                                       int std_error);
// Linux has no elevation prompt: an already elevated process (effective uid 0) starts the program
// as StartProcess does and returns 0; any other returns -1 without starting anything.
int32_t StartProcessElevated(const CString& path, const char* arguments, std::unique_ptr<ProcessHandle>* process);

// The group of processes that end with this one. Members still running are killed when this
// process exits normally, and by the crash handler when it crashes. A process assigned after it
// was started cannot be reached when this process is killed outright (SIGKILL); one started with
// SpawnRequest::job_member can.
class ProcessJob;
ProcessJob* GetProcessJob();
bool AssignToProcessJob(const ProcessHandle& process);
// Kills every member of the job now. Async-signal-safe (the pidfds were prepared when the
// members were added): the crash handler calls it.
void EndProcessJobMembers();

// Waits until one of the processes has ended: its index in the whole array, WAIT_TIMEOUT (258) or
// WAIT_FAILED. Groups of 64 are polled in order; only the last group waits for the time-out.
DWORD WaitForAnyObject(DWORD count, ProcessHandle* const* handles, DWORD timeout_ms);

struct PROCESSENTRY32 {
    DWORD th32ProcessID = 0;
    DWORD th32ParentProcessID = 0;
    std::string szExeFile; // executable file name without folder
};

// Executable names are compared exactly: Linux file names are case-sensitive. Only processes of
// the calling user are considered.
bool FindProcessByName(const char* exe_name, PROCESSENTRY32& entry);
bool IsProcessRunning(const char* exe_name);
bool IsOtherInstanceRunning(const char* exe_name);
// Ends the first other process of this user with that executable name; never this process.
bool TerminateProcessByName(const char* exe_name);

// Administrator: effective uid 0, or membership of the "sudo", "wheel" or "admin" group.
bool IsUserAdministrator();
// Elevated: effective uid 0.
bool IsProcessElevated();
bool IsAdministratorByAccessCheck();
// Privileges are named the Windows way ("SeShutdownPrivilege") or as Linux capabilities
// ("CAP_SYS_BOOT"); held means present in the permitted set. An unknown name gives false.
bool ProcessHoldsPrivileges(const std::vector<std::string>& names);
bool ProcessHoldsPrivilege(const std::string& name);
// True when the C++ runtime library the programs need is present.
bool IsRuntimePackageInstalled();
