// The suite's folders by id and the search for driver definition files in them.
//
// Base folders here: the product's and the shared data folders live below the suite's common
// documents folder (VEXLO_COMMON_DOCUMENTS_DIR, else the suite's share folder); the suite's
// program folders below its share folder (VEXLO_SHARE_DIR, else "share" beside the program's
// folder); and the program's own folder (VEXLO_PROGRAM_DIR, else the folder of the running
// program) stands where the classic suite looked in the process's current folder, so that
// definitions are never picked up from wherever the program happened to be started.
#pragma once

#include <string>
#include <vector>

#include "platform/mfc/cstring.h"

// Shell folder ids understood by GetKnownFolderPath.
constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
constexpr int CSIDL_PROGRAM_FILES_COMMON = 0x002B;
constexpr int CSIDL_PROGRAM_FILES_COMMONX86 = 0x002C;
constexpr int CSIDL_COMMON_DOCUMENTS = 0x002E;

// Base kinds: 0 product data, 1 program folder, 2 suite program files, 3 shared data,
// 4 suite program files (32-bit; the same folder here).
using BaseKind = int;
// Definition kinds: 0 driver lists, 1 input driver definitions, 2 output driver definitions,
// 3 eventing definitions, 4 driver schemas.
using DefinitionKind = int;

struct SuiteFolderEntry {
    int id;
    BaseKind base;
    const char* sub_path;  // below the base folder, '/'-separated; "" for the base itself
};

// File patterns (matched against whole paths, see find_files) and the folder ids to look in.
struct DefinitionSearch {
    std::vector<std::string> patterns;
    std::vector<int> folder_ids;
};

// The shell folder joined with the sub-path; true when it names an existing folder afterwards
// (with `create`, missing folders are created). False, with `path` unchanged, for an unknown id.
bool GetKnownFolderPath(int folder_id, const char* sub_path, CString& path, bool create);
// The base folder of the kind (UTF-8); an unknown kind gives an empty text and true.
bool GetSuiteBaseFolder(BaseKind kind, std::string& folder);
// The full path of a suite folder (ids 0..34), optionally with a sub-folder; true when it
// exists at the end. An unknown id, or a base that cannot be found, leaves `path` unchanged.
bool GetSuiteFolder(int id, const char* sub_folder, CString& path, bool create, bool trailing_separator);
bool GetSuiteFolder(int id, CString& path, bool create, bool trailing_separator);

// The search of a kind; an unknown kind throws std::invalid_argument.
DefinitionSearch GetDefinitionSearch(DefinitionKind kind);
// Appends the existing folders of the kind, in search order, each with a trailing '/'.
std::vector<std::string>& GetDefinitionFolders(DefinitionKind kind, std::vector<std::string>& folders);
// The kind's definition files as full paths; with `one_per_name`, one per file name (a later
// folder wins), in ascending order of the names.
std::vector<std::string>& ListDefinitionFiles(DefinitionKind kind, std::vector<std::string>& files, bool one_per_name);
// The first file of that name in the first listed folder that holds one.
bool FindDefinitionFile(std::string& path, const std::vector<int>& folder_ids, const std::string& file_name);
// Folders 2, 1 and 8.
bool FindDriverFile(std::string& path, const std::string& file_name);
// Folders 16, 15 and 14.
bool FindSettingsFile(std::string& path, const std::string& file_name);
// The data folders: 0, 4, 7, 13, 16, 17, 18, 19, 28, 29, 32, 34.
std::vector<int> GetDataFolderIds();
