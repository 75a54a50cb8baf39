/*
 * Turns folder ids into full paths and searches those folders for definition and settings files. A
 * table row gives each id a base kind and a sub-path; GetSuiteBaseFolder finds the base from the
 * environment or a shell folder, and GetSuiteFolder joins the two and checks the disk. The
 * searches walk lists of ids, skip folders that do not exist, and depend on the order of the ids
 * to decide which of several files with the same name is used.
 */
#include "foundation/system/suite_folders.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <system_error>

#include "foundation/files/path_helpers.h"
#include "foundation/files/path_text.h"
#include "foundation/system/os_environment.h"

namespace fs = std::filesystem;

namespace {

// Rows are found by position and the id field is not read, so row n must describe id n and new
// rows belong at the end. Each sub-path is appended to the base as it stands, so it needs its
// leading '/' unless it is empty.
constexpr std::array<SuiteFolderEntry, 35> suite_folder_table = {{
    {0, 0, "/Drivers/Settings"},
    {1, 1, ""},
    {2, 1, "/Drivers/Settings"},
    {3, 1, "/Drivers/Definitions/Input"},
    {4, 0, "/Drivers/Definitions/Input"},
    {5, 1, "/Ini Files"},
    {6, 1, "/Drivers/Definitions/Output"},
    {7, 0, "/Drivers/Definitions/Output"},
    {8, 1, "/XML/Driver"},
    {9, 1, "/Drivers"},
    {10, 0, "/Drivers"},
    {11, 1, ""},
    {12, 1, "/XML/Eventing"},
    {13, 0, "/Eventing"},
    {14, 1, ""},
    {15, 1, "/Settings"},
    {16, 0, "/Settings"},
    {17, 2, "/Drivers/Settings"},
    {18, 3, "/Drivers/Settings"},
    {19, 0, ""},
    {20, 2, "/CadIcons"},
    {21, 4, "/CadIcons"},
    {22, 1, ""},
    {23, 2, "/GeodeticResources"},
    {24, 4, "/GeodeticResources"},
    {25, 2, "/Geo"},
    {26, 4, "/Geo"},
    {27, 3, "/Geo"},
    {28, 3, "/Geo/Geoid"},
    {29, 3, "/Geo/Shift"},
    {30, 1, "/XML/Driver/Tide"},
    {31, 2, "/Tide"},
    {32, 3, "/Tide"},
    {33, 1, "/Drivers/Schema"},
    {34, 3, "/ColorMaps/Default"},
}};

// The error_code form does not throw for a missing or unreadable path; it just gives false.
bool is_folder(const std::string& path)
{
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// The folder behind a shell folder id; false for an id this platform does not know.
bool shell_folder(int folder_id, std::string& folder)
{
    switch (folder_id) {
    case CSIDL_PERSONAL:
        folder = GetDocumentsFolder().str();
        return true;
    case CSIDL_LOCAL_APPDATA:
        folder = GetLocalAppDataFolder(false).str();
        return true;
    case CSIDL_PROGRAM_FILES_COMMON:
    case CSIDL_PROGRAM_FILES_COMMONX86:
        folder = GetCommonFilesFolder().str();
        return true;
    case CSIDL_COMMON_DOCUMENTS:
        folder = EnvironmentText("VEXLO_COMMON_DOCUMENTS_DIR");
        // An empty value counts as not set.
        if (folder.empty()) {
            folder = GetCommonFilesFolder().str();
        }
        return true;
    default:
        return false;
    }
}

// Success is judged by the folder being there afterwards, so one that already existed counts too.
bool make_folders(const std::string& path)
{
    create_folders(path, 0755); // never open to others, whatever the umask
    return is_folder(path);
}

}  // namespace

bool GetKnownFolderPath(int folder_id, const char* sub_path, CString& path, bool create)
{
    std::string folder;
    if (!shell_folder(folder_id, folder) || folder.empty()) {
        return false;
    }
    if (create) {
        make_folders(folder);
    }
    // Set before the existence check, so the caller gets the full path even when the result is
    // false because the folder is missing.
    path = CombinePath(folder.c_str(), sub_path);
    if (is_folder(path.str())) {
        return true;
    }
    return create && make_folders(path.str());
}

bool GetSuiteBaseFolder(BaseKind kind, std::string& folder)
{
    struct Shell {
        int folder_id;
        const char* suffix;
    };
    static const std::map<BaseKind, Shell> shells = {
        {0, {CSIDL_COMMON_DOCUMENTS, "/VEXLO/NIVRa"}},
        {2, {CSIDL_PROGRAM_FILES_COMMON, "/VEXLO"}},
        {3, {CSIDL_COMMON_DOCUMENTS, "/VEXLO/Shared"}},
        {4, {CSIDL_PROGRAM_FILES_COMMONX86, "/VEXLO"}},
    };
    if (const auto it = shells.find(kind); it != shells.end()) {
        CString shell;
        // Create is always true here, so even a plain lookup may create the shell folder. The
        // suffix below it is joined without a check or creation.
        if (!GetKnownFolderPath(it->second.folder_id, "", shell, true)) {
            return false;
        }
        folder = CombinePath(shell, it->second.suffix).str();
        return true;
    }
    if (kind == 1) {
        folder = EnvironmentText("VEXLO_PROGRAM_DIR");
        if (folder.empty()) {
            folder = GetProgramFolder(true).str();
        }
        // The table's sub-paths start with '/', so "/opt/app/" is cut to "/opt/app" to avoid a
        // double slash. The size test keeps a lone "/".
        while (folder.size() > 1 && folder.back() == '/') {
            folder.pop_back();
        }
        return true;
    }
    folder.clear();
    return true;
}

bool GetSuiteFolder(int id, const char* sub_folder, CString& path, bool create, bool trailing_separator)
{
    if (id < 0 || id >= static_cast<int>(suite_folder_table.size())) {
        return false;
    }
    const SuiteFolderEntry& entry = suite_folder_table[static_cast<size_t>(id)];
    std::string base;
    // The empty test catches unknown kinds, for which the base lookup returns true with no text;
    // without it the sub-path would be taken from the file system root.
    if (!GetSuiteBaseFolder(entry.base, base) || base.empty()) {
        return false;
    }
    // With the base "/opt/app", id 5, sub-folder "Old" and a trailing separator, this builds
    // "/opt/app/Ini Files/Old/".
    std::string full = base + entry.sub_path;
    if (sub_folder != nullptr && *sub_folder != '\0') {
        full += "/";
        full += sub_folder;
    }
    if (create && !is_folder(full)) {
        make_folders(full);
    }
    const bool exists = is_folder(full);
    if (trailing_separator) {
        full += "/";
    }
    // Also set when the folder does not exist, so a caller can use the path after a false result.
    path = CString(full);
    return exists;
}

bool GetSuiteFolder(int id, CString& path, bool create, bool trailing_separator)
{
    return GetSuiteFolder(id, nullptr, path, create, trailing_separator);
}

DefinitionSearch GetDefinitionSearch(DefinitionKind kind)
{
    // The order of the ids is the search order. For kind 1 the program's folders 5 and 3 come
    // before product data folder 4, so in a list with one file per name the product data file
    // wins.
    switch (kind) {
    case 0:
        return {{"*\\DRIVERS.IO", "*\\DRIVERS.IO.json"}, {11, 9, 10}};
    case 1:
        return {{"*.ini"}, {5, 3, 4}};
    case 2:
        return {{"*.XML"}, {8, 6, 7}};
    case 3:
        return {{"*.XML"}, {12, 13}};
    case 4:
        return {{"*.json"}, {33}};
    default:
        throw std::invalid_argument("");
    }
}

// Adds to what the caller already has in the list; an unknown kind leaves it untouched.
std::vector<std::string>& GetDefinitionFolders(DefinitionKind kind, std::vector<std::string>& folders)
{
    DefinitionSearch search;
    try {
        search = GetDefinitionSearch(kind);
    } catch (const std::invalid_argument&) {
        return folders;
    }
    for (int id : search.folder_ids) {
        CString path;
        if (GetSuiteFolder(id, path, false, true)) {
            folders.push_back(path.str());
        }
    }
    return folders;
}

// Unlike GetDefinitionFolders this replaces the contents of the list, except for an unknown kind,
// which leaves it as it was.
std::vector<std::string>& ListDefinitionFiles(DefinitionKind kind, std::vector<std::string>& files, bool one_per_name)
{
    DefinitionSearch search;
    try {
        search = GetDefinitionSearch(kind);
    } catch (const std::invalid_argument&) {
        return files;
    }
    std::vector<std::string> folders;
    GetDefinitionFolders(kind, folders);
    std::vector<std::string> collected;
    // Folders form the outer loop so that the collected paths stay in folder order, which the rule
    // that a later folder wins relies on.
    for (const std::string& folder : folders) {
        for (const std::string& pattern : search.patterns) {
            find_files(collected, folder, pattern, false, true);
        }
    }
    if (!one_per_name) {
        files = collected;
        return files;
    }
    // Keyed by the file name, byte for byte; a later folder replaces an earlier one.
    std::map<std::string, std::string> by_name;
    for (const std::string& path : collected) {
        // The whole file name is the key, so DRIVERS.IO and DRIVERS.IO.json are both kept.
        by_name[path_file_name(path)] = path;
    }
    files.clear();
    for (const auto& [name, path] : by_name) {
        files.push_back(path);
    }
    return files;
}

// Here the earliest folder wins, the reverse of ListDefinitionFiles, so ids must be given with the
// preferred folder first. The path is written only when a file is found.
bool FindDefinitionFile(std::string& path, const std::vector<int>& folder_ids, const std::string& file_name)
{
    std::vector<std::string> folders;
    for (int id : folder_ids) {
        CString folder;
        if (GetSuiteFolder(id, folder, false, true)) {
            folders.push_back(folder.str());
        }
    }
    std::vector<std::string> found;
    if (!find_files_in_folders(found, folders, "*/" + file_name, false, true, true)) {
        return false;
    }
    path = found.front();
    return true;
}

bool FindDriverFile(std::string& path, const std::string& file_name)
{
    // All three ids lie below the program's own folder.
    return FindDefinitionFile(path, {2, 1, 8}, file_name);
}

bool FindSettingsFile(std::string& path, const std::string& file_name)
{
    // Product data settings (16) take precedence over the program's Settings folder (15) and the
    // program folder itself (14).
    return FindDefinitionFile(path, {16, 15, 14}, file_name);
}

std::vector<int> GetDataFolderIds()
{
    // None of these ids has base kind 1 or 4, so the program's own folder is not among them.
    return {0, 4, 7, 13, 16, 17, 18, 19, 28, 29, 32, 34};
}
