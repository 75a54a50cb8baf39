// The crash handler: fatal signals (on an alternate stack) and uncaught C++ exceptions leave a
// readable crash log in the user's crash folder, a core file where the system allows it, and end
// the process with a non-zero status (the signal's own default action).
//
// Everything the handler needs (folder, program names, system texts, the 8192-byte text buffer)
// is prepared by InstallCrashHandler; at crash time only async-signal-safe system calls run.
#pragma once

#include <cstdint>
#include <string>

#include <signal.h>
#include <ucontext.h>

struct CrashDumpState {
    // Raise the soft core-file limit to the hard one at install, so the kernel leaves a core
    // file (the full memory image) where the system allows it.
    bool full_dump = true;
    // Cleared by the first crash handling; while clear nothing more is written.
    bool once = true;
};
CrashDumpState& GetCrashDumpState();

// What a crash handling is given: the fault code of the crash log (Access Violation 0xC0000005,
// C++ exception 0xE06D7363, ...), and the signal's details and context when there are any.
struct CrashInfo {
    uint32_t code = 0;
    const siginfo_t* info = nullptr;
    const ucontext_t* context = nullptr;
};

// Prepares the crash folder and texts, keeps at most `keep_logs` - 1 older crash logs of this
// program, and installs the signal and terminate handlers. Call once at start-up.
bool InstallCrashHandler(int keep_logs = 10);

// Writes the crash log once per process (later calls do nothing); returns 0.
int HandleUnhandledException(const CrashInfo& crash);
// Writes one crash log to `path` (async-signal-safe); returns 0.
int WriteCrashLog(const char* path, const CrashInfo& crash, const char* caller);

// "an Access Violation", ... for the fault codes; "an Unknown exception type" for others.
const char* GetExceptionDescription(uint32_t code);
// The fault code that a signal stands for.
uint32_t GetSignalExceptionCode(int signal, int si_code);

// <local app data>/VEXLO/CrashDumps/<program file name>, created with its parents on request.
std::string GetCrashDumpFolder(bool create);
// The program file name, without its extension on request; "Unknown" when empty.
std::string GetProgramTitle(bool strip_extension);
// Local time as "YYYYMMDD-hhmmss".
std::string GetTimeStampText();
// The part of a path after its last '/' or '\\'; the whole path without one.
std::string GetFileTitleFromPath(const std::string& path);
