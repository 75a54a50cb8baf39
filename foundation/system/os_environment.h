// The machine and the running program: version records and their classification, environment
// variables, the program's own file, folder and arguments, the user's language, the current
// folder, the user's folders and system error texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/mfc/collections.h"
#include "platform/mfc/cstring.h"
#include "platform/win32/win32_types.h"

// The extended version record in its narrow form (156 bytes; the basic form ends after the
// service-pack text, 148 bytes).
struct OsVersionInfoEx {
    DWORD size;
    DWORD major_version;
    DWORD minor_version;
    DWORD build_number;
    DWORD platform_id;
    char service_pack[128];
    WORD service_pack_major;
    WORD service_pack_minor;
    WORD suite_mask;
    BYTE product_type;  // 1 workstation; 2 domain controller; 3 server
    BYTE reserved;
};
static_assert(sizeof(OsVersionInfoEx) == 156);
static_assert(offsetof(OsVersionInfoEx, service_pack) == 20);
static_assert(offsetof(OsVersionInfoEx, service_pack_major) == 148);
static_assert(offsetof(OsVersionInfoEx, product_type) == 154);

// The kernel's basic version record with a UTF-16 service-pack text (276 bytes).
struct RtlOsVersionInfo {
    DWORD size;
    DWORD major_version;
    DWORD minor_version;
    DWORD build_number;
    DWORD platform_id;
    WCHAR service_pack[128];
};
static_assert(sizeof(RtlOsVersionInfo) == 276);
static_assert(offsetof(RtlOsVersionInfo, service_pack) == 20);

// Platform id of the records that describe this system: the kernel's version as major, minor
// and patch level, the distribution's name as the service-pack text. No Windows release has it,
// so it classifies as 0.
constexpr DWORD kPlatformLinux = 0x4C4E5800;

// One Windows release (310 "Windows 3.1" ... 1004 "Windows Server 2022"); 0 not recognised.
using WindowsVersionCode = int32_t;

// The value of an environment variable; empty when it is not set.
std::string EnvironmentText(const char* name);

// The running system's records (kernel release and distribution here); all zero on failure.
OsVersionInfoEx GetOsVersionInfo();
RtlOsVersionInfo GetRtlOsVersionInfo();

// Pure classification of a version record's fields.
WindowsVersionCode ClassifyWindowsVersion(DWORD platform_id, WORD product_type, DWORD major, DWORD minor,
                                          DWORD build);
CString GetWindowsVersionName(WindowsVersionCode code);
// The release id of a Windows 10 build ("21H2" for 19044); empty for other builds.
CString GetWindowsReleaseId(DWORD build);
// "%u.%u.%u" of major, minor and build.
CString FormatVersionTriple(const OsVersionInfoEx& info);
CString FormatVersionTriple(const RtlOsVersionInfo& info);
// The major version when the platform id is 2 (NT), else 0.
DWORD GetNtMajorVersion(const OsVersionInfoEx& info);
DWORD GetNtMajorVersion(const RtlOsVersionInfo& info);
// Below major 10 "SP %d.%d" (the basic record: "SP %d", taken from the extended record of the
// running system); from 10 on "build %d" and " (%s)" with the release id when there is one.
CString FormatServicePackOrBuild(const OsVersionInfoEx& info);
CString FormatServicePackOrBuild(const RtlOsVersionInfo& info);
// "%s (%d.%d %s)": name, major, minor and the piece above. The basic-record form classifies as
// a workstation.
CString GetWindowsVersionText(const OsVersionInfoEx& info);
CString GetWindowsVersionText(const RtlOsVersionInfo& info);
// The running system: "Linux <kernel release> (<distribution>)".
CString GetWindowsVersionText();
// 0: there is no such browser on this system.
int32_t GetInternetExplorerVersion();

// Environment variables.
CString GetEnvironmentText(const char* name);
bool GetEnvironmentValue(const std::string& name, std::string& value);
bool SetEnvironmentValue(const std::string& name, const std::string& value);
bool RemoveEnvironmentValue(const std::string& name);
bool HasEnvironmentValue(const std::string& name);

// The program file's name (without the text from its last dot unless asked to keep it).
CString GetProgramFileName(bool keep_extension);
// The program's folder with a trailing '/', or its full path when `folder_only` is false.
CString GetProgramFolder(bool folder_only);
// The program's arguments as one text: the items after the program, those holding blanks in
// double quotes, separated by one space.
CString GetProgramArguments();
// Appends each item of the command line, the program first, with every double quote removed;
// true when at least one item was found.
bool GetCommandLineArguments(CStringArray& arguments);

// The user's interface language as a Windows language id from LC_ALL, LC_MESSAGES or LANG
// (0x0409 for en_US); 9 (English) when none is set or the language is not known.
WORD GetUserUiLanguage();

// The current folder; with the flag a '/' is appended (also after one already there).
CString GetCurrentFolder(bool add_separator);
// A null path changes nothing.
void SetCurrentFolder(const char* path);

// The suite's common program files: VEXLO_SHARE_DIR when set, else the "share" folder beside
// the program's folder ("<prefix>/bin/prog" gives "<prefix>/share").
CString GetCommonFilesFolder();
// The user's documents: XDG_DOCUMENTS_DIR when set, else "$HOME/Documents".
CString GetDocumentsFolder();
// The user's local application data: LOCALAPPDATA when set, else XDG_DATA_HOME, else
// "$HOME/.local/share". With the flag "/VEXLO" is appended and that one folder created when
// missing (its parents are not); the path is returned either way.
CString GetLocalAppDataFolder(bool create);

// The system's text of an error number (0: the calling thread's last error, errno); "Unknown
// error" when there is none. With the strip flag a final "\r\n" is removed.
CString& FormatSystemErrorMessage(CString& text, DWORD code, bool strip);

// The diagnostic trace of the classic code: formats nothing, writes nothing, returns 0.
int32_t DebugTrace(const char* format, ...);
