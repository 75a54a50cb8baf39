/*
 * Answers questions about the running system, the program and its environment from uname,
 * os-release, /proc/self, environment variables and errno. For version texts a record is
 * classified into a code, the code is looked up in a table of names, and the name is joined with
 * the version and build. Classification uses only its arguments, so it also serves records that
 * describe a Windows system. The folder lookups prefer an environment variable and fall back on
 * the program's path or the home folder. No result is cached here, so a changed environment
 * variable shows at the next call.
 */
#include "foundation/system/os_environment.h"

#include "platform/win32/user_home.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace {

struct Release {
    DWORD build;
    const char* id;
};

// Builds are matched exactly, not as ranges: 19045 has no row and so gives an empty release id.
constexpr Release release_ids[] = {
    {10240, "1507"}, {10586, "1511"}, {14393, "1607"}, {15063, "1703"}, {16299, "1709"},
    {17134, "1803"}, {17763, "1809"}, {18362, "1903"}, {18363, "1909"}, {19041, "2004"},
    {19042, "20H2"}, {19043, "21H1"}, {19044, "21H2"},
};

struct VersionName {
    WindowsVersionCode code;
    const char* name;
};

// A code without a row, such as 0 or 640, is named "Unknown Windows", so a new code in
// ClassifyWindowsVersion needs a row here too.
constexpr VersionName version_names[] = {
    {310, "Windows 3.1"}, {400, "Windows 95"}, {410, "Windows 98"}, {490, "Windows ME"},
    {499, "Windows NT"}, {500, "Windows 2000"}, {510, "Windows XP"}, {520, "Windows XP 64-Bit"},
    {521, "Windows Server 2003"}, {522, "Windows Server 2003 R2"}, {600, "Windows Vista"},
    {601, "Windows Server 2008"}, {610, "Windows 7"}, {611, "Windows Server 2008 R2"},
    {620, "Windows 8"}, {621, "Windows Server 2012"}, {630, "Windows 8.1"},
    {631, "Windows Server 2012 R2"}, {1000, "Windows 10"}, {1001, "Windows Server 2016"},
    {1002, "Windows Server 2019"}, {1003, "Windows 11"}, {1004, "Windows Server 2022"},
};

// The distribution's display name from os-release; empty when there is none.
std::string distribution_name()
{
    // The second file is read only when the first is missing or has no PRETTY_NAME line; an empty
    // value in the first still ends the search.
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("PRETTY_NAME=", 0) != 0) {
                continue;
            }
            std::string value = line.substr(12);
            // Only a matching pair of quotes is removed. The size test keeps a lone quote from
            // counting as both ends.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
                value = value.substr(1, value.size() - 2);
            }
            return value;
        }
    }
    return std::string();
}

std::string kernel_release()
{
    utsname names{};
    return uname(&names) == 0 ? std::string(names.release) : std::string();
}

// Fills the common fields of both records from the kernel release ("6.1.0-18-amd64" gives
// 6, 1, 0); false when the kernel cannot be asked.
template <typename Record>
bool fill_from_kernel(Record& record)
{
    const std::string release = kernel_release();
    if (release.empty()) {
        return false;
    }
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;
    // Scanning stops at the first part that does not fit, and the rest stay 0: "6.1-rc3" gives 6,
    // 1, 0.
    std::sscanf(release.c_str(), "%u.%u.%u", &major, &minor, &patch);
    record.major_version = major;
    record.minor_version = minor;
    record.build_number = patch;
    record.platform_id = kPlatformLinux;
    return true;
}

std::string program_path()
{
    std::vector<char> buffer(PATH_MAX + 1);
    // readlink writes no terminator, so the string is built from the returned length. Failure
    // gives an empty path, which the callers must expect.
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return length > 0 ? std::string(buffer.data(), static_cast<size_t>(length)) : std::string();
}

std::string home_folder()
{
    return GetUserHomeFolder();
}

CString version_text(const char* name, DWORD major, DWORD minor, const CString& piece)
{
    CString text;
    text.Format("%s (%d.%d %s)", name, static_cast<int>(major), static_cast<int>(minor), piece.GetString());
    return text;
}

}  // namespace

OsVersionInfoEx GetOsVersionInfo()
{
    OsVersionInfoEx info{};
    if (!fill_from_kernel(info)) {
        // On failure even the size field is 0, which tells this record from a filled one.
        return OsVersionInfoEx{};
    }
    info.size = sizeof(OsVersionInfoEx);
    const std::string distribution = distribution_name();
    // Cuts the name to 127 bytes and terminates it. The numeric service-pack fields stay 0.
    std::snprintf(info.service_pack, sizeof(info.service_pack), "%s", distribution.c_str());
    info.product_type = 1;
    return info;
}

RtlOsVersionInfo GetRtlOsVersionInfo()
{
    RtlOsVersionInfo info{};
    if (!fill_from_kernel(info)) {
        return RtlOsVersionInfo{};
    }
    info.size = sizeof(RtlOsVersionInfo);
    // os-release names are ASCII in practice; other bytes become '?'.
    const std::string distribution = distribution_name();
    for (size_t i = 0; i < distribution.size() && i < 127; ++i) {
        const unsigned char c = static_cast<unsigned char>(distribution[i]);
        info.service_pack[i] = c < 0x80 ? static_cast<WCHAR>(c) : u'?';
    }
    return info;
}

// Platform 0 gives 310 whatever the other fields say, and platform 1 needs an exact major and
// minor. Platform 2 goes by major version first, then by minor, product type or build.
// Combinations not covered give 0.
WindowsVersionCode ClassifyWindowsVersion(DWORD platform_id, WORD product_type, DWORD major, DWORD minor,
                                          DWORD build)
{
    switch (platform_id) {
    case 0:
        return 310;
    case 1:
        if (major == 4 && minor == 0) {
            return 400;
        }
        if (major == 4 && minor == 10) {
            return 410;
        }
        if (major == 4 && minor == 90) {
            return 490;
        }
        return 0;
    case 2:
        if (major <= 4) {
            return 499;
        }
        if (major == 5) {
            if (minor == 0) {
                return 500;
            }
            if (minor == 1) {
                return 510;
            }
            if (minor == 2) {
                return product_type == 1 ? 520 : product_type == 3 ? 521 : 0;
            }
            return 0;
        }
        if (major <= 9) {
            // For majors 6 to 9 the code is computed: 6.1 gives 610 for a workstation and 611 for
            // another product type. A result such as 640 may have no name in the table.
            return static_cast<WindowsVersionCode>(100 * major + 10 * minor + (product_type != 1 ? 1 : 0));
        }
        if (product_type == 1) {
            // From major 10 on the minor version no longer counts and the build decides: 19044
            // gives 1000, 22000 gives 1003.
            return build < 22000 ? 1000 : 1003;
        }
        // Builds below 17763 give 1001, 17763 to 20347 give 1002, and 20348 upwards give 1004.
        return build < 17763 ? 1001 : build < 20348 ? 1002 : 1004;
    default:
        return 0;
    }
}

CString GetWindowsVersionName(WindowsVersionCode code)
{
    for (const VersionName& v : version_names) {
        if (v.code == code) {
            return CString(v.name);
        }
    }
    return CString("Unknown Windows");
}

CString GetWindowsReleaseId(DWORD build)
{
    for (const Release& r : release_ids) {
        if (r.build == build) {
            return CString(r.id);
        }
    }
    return CString();
}

CString FormatVersionTriple(const OsVersionInfoEx& info)
{
    CString text;
    text.Format("%u.%u.%u", info.major_version, info.minor_version, info.build_number);
    return text;
}

CString FormatVersionTriple(const RtlOsVersionInfo& info)
{
    CString text;
    text.Format("%u.%u.%u", info.major_version, info.minor_version, info.build_number);
    return text;
}

// Records filled from the running kernel carry kPlatformLinux, so kernel 6.1 gives 0 here, not 6.
DWORD GetNtMajorVersion(const OsVersionInfoEx& info)
{
    return info.platform_id == 2 ? info.major_version : 0;
}

DWORD GetNtMajorVersion(const RtlOsVersionInfo& info)
{
    return info.platform_id == 2 ? info.major_version : 0;
}

namespace {

// Build 19044 gives "build 19044 (21H2)"; 22000 has no release id and gives just "build 22000".
CString build_piece(DWORD build)
{
    CString text;
    text.Format("build %d", static_cast<int>(build));
    const CString release = GetWindowsReleaseId(build);
    if (!release.IsEmpty()) {
        text.AppendFormat(" (%s)", release.GetString());
    }
    return text;
}

}  // namespace

CString FormatServicePackOrBuild(const OsVersionInfoEx& info)
{
    if (info.major_version >= 10) {
        return build_piece(info.build_number);
    }
    CString text;
    text.Format("SP %d.%d", info.service_pack_major, info.service_pack_minor);
    return text;
}

CString FormatServicePackOrBuild(const RtlOsVersionInfo& info)
{
    if (info.major_version >= 10) {
        return build_piece(info.build_number);
    }
    CString text;
    // The basic record has no numeric service-pack field. GetOsVersionInfo leaves its own at 0, so
    // this reads "SP 0".
    text.Format("SP %d", GetOsVersionInfo().service_pack_major);
    return text;
}

// A workstation record with platform 2, version 10.0 and build 19044 gives "Windows 10 (10.0 build
// 19044 (21H2))".
CString GetWindowsVersionText(const OsVersionInfoEx& info)
{
    const WindowsVersionCode code = ClassifyWindowsVersion(info.platform_id, info.product_type, info.major_version,
                                                           info.minor_version, info.build_number);
    return version_text(GetWindowsVersionName(code), info.major_version, info.minor_version,
                        FormatServicePackOrBuild(info));
}

CString GetWindowsVersionText(const RtlOsVersionInfo& info)
{
    const WindowsVersionCode code =
        ClassifyWindowsVersion(info.platform_id, 1, info.major_version, info.minor_version, info.build_number);
    return version_text(GetWindowsVersionName(code), info.major_version, info.minor_version,
                        FormatServicePackOrBuild(info));
}

CString GetWindowsVersionText()
{
    // A part that cannot be read is left out with its punctuation, down to "Linux" alone.
    CString text("Linux");
    const std::string release = kernel_release();
    if (!release.empty()) {
        text.AppendFormat(" %s", release.c_str());
    }
    const std::string distribution = distribution_name();
    if (!distribution.empty()) {
        text.AppendFormat(" (%s)", distribution.c_str());
    }
    return text;
}

int32_t GetInternetExplorerVersion()
{
    return 0;
}

CString GetEnvironmentText(const char* name)
{
    if (name == nullptr || *name == '\0') {
        return CString();
    }
    return CString(std::getenv(name));
}

bool GetEnvironmentValue(const std::string& name, std::string& value)
{
    // A variable's name cannot contain '='. When false is returned the value is untouched, and a
    // variable set to empty text still counts as found, unlike with EnvironmentText.
    if (name.empty() || name.find('=') != std::string::npos) {
        return false;
    }
    const char* found = std::getenv(name.c_str());
    if (found == nullptr) {
        return false;
    }
    value = found;
    return true;
}

bool SetEnvironmentValue(const std::string& name, const std::string& value)
{
    // The 1 makes setenv replace an existing value. The environment belongs to the whole process,
    // so no other thread may be using it during the change.
    return !name.empty() && setenv(name.c_str(), value.c_str(), 1) == 0;
}

bool RemoveEnvironmentValue(const std::string& name)
{
    // unsetenv also succeeds for a name that is not set; this test turns that case into false.
    if (!HasEnvironmentValue(name)) {
        return false;
    }
    return unsetenv(name.c_str()) == 0;
}

bool HasEnvironmentValue(const std::string& name)
{
    std::string ignored;
    return GetEnvironmentValue(name, ignored);
}

CString GetProgramFileName(bool keep_extension)
{
    std::string path = program_path();
    std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    if (!keep_extension) {
        const size_t dot = name.rfind('.');
        // Only the last extension goes: "tool.v2.bin" becomes "tool.v2".
        if (dot != std::string::npos) {
            name.erase(dot);
        }
    }
    return CString(name);
}

CString GetProgramFolder(bool folder_only)
{
    const std::string path = program_path();
    if (!folder_only) {
        return CString(path);
    }
    const size_t slash = path.rfind('/');
    // The slash itself is kept: "/opt/x/bin/prog" gives "/opt/x/bin/".
    return CString(slash == std::string::npos ? path : path.substr(0, slash + 1));
}

namespace {

std::vector<std::string> command_line_items()
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> items;
    std::string item;
    // Each item ends in a zero byte, so reading up to it keeps blanks, line breaks and empty
    // arguments intact, and the final zero adds no extra item.
    while (std::getline(in, item, '\0')) {
        items.push_back(item);
    }
    return items;
}

}  // namespace

bool GetCommandLineArguments(CStringArray& arguments)
{
    const std::vector<std::string> items = command_line_items();
    for (std::string item : items) {
        item.erase(std::remove(item.begin(), item.end(), '"'), item.end());
        arguments.Add(CString(item));
    }
    return !items.empty();
}

CString GetProgramArguments()
{
    const std::vector<std::string> items = command_line_items();
    std::string text;
    for (size_t i = 1; i < items.size(); ++i) {
        if (i > 1) {
            text += ' ';
        }
        // An empty item is quoted as well, or it would vanish between the separators: the items a
        // b, an empty one and c give "a b" "" c.
        const bool quote = items[i].empty() || items[i].find_first_of(" \t") != std::string::npos;
        text += quote ? "\"" + items[i] + "\"" : items[i];
    }
    return CString(text);
}

WORD GetUserUiLanguage()
{
    std::string locale;
    // The first variable that is not empty decides, even when its language is unknown: LC_ALL=C
    // with LANG=de_DE gives 9.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = EnvironmentText(name);
        if (!locale.empty()) {
            break;
        }
    }
    struct Language {
        const char* prefix;
        WORD id;
    };
    // Country-specific forms first, then each language's default form.
    static constexpr Language languages[] = {
        {"en_GB", 0x0809}, {"en_AU", 0x0C09}, {"en_CA", 0x1009}, {"nl_BE", 0x0813}, {"fr_BE", 0x080C},
        {"fr_CA", 0x0C0C}, {"de_AT", 0x0C07}, {"de_CH", 0x0807}, {"pt_BR", 0x0416}, {"zh_TW", 0x0404},
        {"en", 0x0409}, {"de", 0x0407}, {"nl", 0x0413}, {"fr", 0x040C}, {"es", 0x0C0A}, {"it", 0x0410},
        {"pt", 0x0816}, {"da", 0x0406}, {"nb", 0x0414}, {"no", 0x0414}, {"sv", 0x041D}, {"fi", 0x040B},
        {"pl", 0x0415}, {"ru", 0x0419}, {"ja", 0x0411}, {"ko", 0x0412}, {"zh", 0x0804},
    };
    // The first match wins, so a country row must stand before its language's general row, or "en"
    // would take "en_GB" as well.
    for (const Language& l : languages) {
        const size_t n = std::strlen(l.prefix);
        // The prefix must end at the end of the locale or at a separator: "de_DE.UTF-8" matches
        // "de", but "eng" does not match "en". A locale shorter than the prefix fails the
        // comparison, so locale[n] is not read out of range.
        if (locale.compare(0, n, l.prefix) == 0 &&
            (locale.size() == n || locale[n] == '_' || locale[n] == '.' || locale[n] == '@')) {
            return l.id;
        }
    }
    return 9;
}

CString GetCurrentFolder(bool add_separator)
{
    std::vector<char> buffer(PATH_MAX + 1);
    CString text(getcwd(buffer.data(), buffer.size()) ? buffer.data() : "");
    if (add_separator) {
        text += '/';
    }
    return text;
}

// The current folder belongs to the whole process, so a change affects relative paths in every
// thread.
void SetCurrentFolder(const char* path)
{
    if (path != nullptr) {
        if (chdir(path) != 0) {
            // Like the classic call: the result is not reported.
        }
    }
}

CString GetCommonFilesFolder()
{
    const std::string overridden = EnvironmentText("VEXLO_SHARE_DIR");
    if (!overridden.empty()) {
        return CString(overridden);
    }
    std::string folder = program_path();
    // The first round removes the program's name and the second its folder: "/opt/x/bin/prog"
    // becomes "/opt/x/bin", then "/opt/x".
    for (int up = 0; up < 2 && !folder.empty(); ++up) {
        const size_t slash = folder.rfind('/');
        folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
    }
    return CString(folder + "/share");
}

CString GetDocumentsFolder()
{
    const std::string overridden = EnvironmentText("XDG_DOCUMENTS_DIR");
    if (!overridden.empty()) {
        return CString(overridden);
    }
    const std::string home = home_folder();
    // Without a home folder the result is empty, not "/Documents" at the file-system root.
    return home.empty() ? CString() : CString(home + "/Documents");
}

CString GetLocalAppDataFolder(bool create)
{
    std::string folder = EnvironmentText("LOCALAPPDATA");
    if (folder.empty()) {
        folder = EnvironmentText("XDG_DATA_HOME");
    }
    if (folder.empty() && !home_folder().empty()) {
        folder = home_folder() + "/.local/share";
    }
    if (folder.empty()) {
        // No home folder at all: no per-user folder either (not one at the file-system root).
        return CString();
    }
    if (create) {
        folder += "/VEXLO";
        struct stat status {};
        // mkdir is tried unless a folder is already there. Mode 0700 gives access to the owner
        // only, and the result is ignored, so a caller must not take the returned path as proof
        // that the folder exists.
        if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            mkdir(folder.c_str(), 0700);
        }
    }
    return CString(folder);
}

CString& FormatSystemErrorMessage(CString& text, DWORD code, bool strip)
{
    // With code 0, call this directly after the failed operation, as any library call in between
    // may change errno.
    const int number = code == 0 ? errno : static_cast<int>(code);
    // Returns null for a number it does not know, and its texts are not translated to the user's
    // locale.
    const char* description = strerrordesc_np(number);
    text = description ? description : "Unknown error";
    if (strip && text.GetLength() >= 2 && text.Right(2) == "\r\n") {
        text.Truncate(text.GetLength() - 2);
    }
    return text;
}

// The arguments are still evaluated at the call, so their side effects and cost remain.
int32_t DebugTrace(const char* /*format*/, ...)
{
    return 0;
}

std::string EnvironmentText(const char* name)
{
    // An unset variable and an empty one look the same here, which is what sends the folder
    // lookups on to their defaults. The name must not be null. The value is copied because a later
    // change to the environment may invalidate the pointer.
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}
