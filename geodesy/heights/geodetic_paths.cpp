/*
 * Finds geoid and shift files by bare name: any folder in the given path is dropped and the name
 * is tried in the suite's resource folders, in a fixed order. The Resolve functions for geoid and
 * shift files hand back the bare name when the search fails, so a caller that needs certainty has
 * to test for existence, as FindShiftFile and ResolveProjectGeoidFile do. The latter goes on to
 * the project's own folders. The file extension settings come from the registry with built-in
 * defaults.
 */
#include "geodesy/heights/geodetic_paths.h"

#include "foundation/settings/project_settings.h"
#include "foundation/settings/registry_settings.h"
#include "foundation/system/suite_folders.h"

#include <strings.h>

#include <filesystem>
#include <memory>

namespace {

bool PathExists(const std::string& path)
{
    // With the error code overload a path that cannot be examined counts as absent instead of
    // throwing.
    std::error_code error;
    return !path.empty() && std::filesystem::exists(path, error);
}

// Separators go wherever they stand, so "\Geoid\" becomes "Geoid", but "a/b" becomes "ab": a
// sub-folder can be one level deep only.
std::string WithoutBackslashes(std::string text)
{
    std::string out;
    for (char c : text) {
        if (c != '\\' && c != '/') {
            out += c;
        }
    }
    return out;
}

std::string ExtensionText(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// The four resource folders in search order, each asked for <folder>/<name>.
std::string FindInResourceFolders(const std::string& folder, const std::string& name)
{
    // The order is the priority: a file in folder 27 hides one of the same name in 23, 25 or 22.
    // The name is appended directly, so the folder text has to end in a separator.
    for (int id : {27, 23, 25, 22}) {
        CString base;
        if (!GetSuiteFolder(id, folder.c_str(), base, false, true)) {
            continue;
        }
        const std::string candidate = std::string(base.GetString()) + name;
        if (PathExists(candidate)) {
            return candidate;
        }
    }
    return "";
}

std::string ReadCoreText(const char* name, const char* fallback)
{
    CVEXLORegistry registry(2, 1, HKEY_CURRENT_USER, 0);
    CString value;
    registry.ReadValue(CString(name), value, fallback);
    const std::string text = value.GetString();
    // A value stored as empty text counts as not set and gives the fallback too.
    return text.empty() ? std::string(fallback) : text;
}

} // namespace

std::string GetPathFileName(const std::string& path, bool without_extension)
{
    std::string name = path;
    const size_t separator = name.find_last_of("\\/");
    if (separator != std::string::npos) {
        name = name.substr(separator + 1);
    }
    if (without_extension) {
        const size_t dot = name.rfind('.');
        // A dot in first place does not start an extension, so ".gtx" stays whole, while "a.b.gtx"
        // gives "a.b".
        if (dot != std::string::npos && dot > 0) {
            name.resize(dot);
        }
    }
    return name;
}

std::string ChangeFileExtension(const std::string& path, const std::string& extension)
{
    if (extension.empty()) {
        return GetPathFileName(path, false);
    }
    // The folder is lost as well: "geo/egm.bin" with "gtx" gives "egm.gtx".
    const std::string stem = GetPathFileName(path, true);
    return extension[0] == '.' ? stem + extension : stem + "." + extension;
}

std::string ResolveGeoidFile(const std::string& path, const std::string& sub_folder)
{
    const std::string name = GetPathFileName(path, false);
    if (name.empty()) {
        return name;
    }
    // The last three characters are compared without the dot and in these two spellings only; a
    // name ending in "Dll" goes through the folder search.
    if (name.size() >= 3 && (name.compare(name.size() - 3, 3, "dll") == 0 || name.compare(name.size() - 3, 3, "DLL") == 0)) {
        return name;
    }
    std::string folder = WithoutBackslashes(sub_folder);
    if (folder.empty()) {
        folder = GetDefaultGeoidFolder();
    }
    const std::string found = FindInResourceFolders(folder, name);
    return found.empty() ? name : found;
}

std::string ResolveProjectGeoidFile(const std::string& path, const CProjectSettings* settings)
{
    const std::string name = GetPathFileName(path, false);
    if (name.empty()) {
        return name;
    }
    const std::string resolved = ResolveGeoidFile(name, "");
    // The resolved text may be just the bare name, so existence is tested before it is accepted. A
    // bare name is then looked up relative to the working directory.
    if (PathExists(resolved)) {
        return resolved;
    }
    if (settings == nullptr) {
        return "";
    }
    const auto data = settings->Snapshot();
    // A clear kFolderGeoid bit means the geoid folder is shared, so the shared root is tried
    // before the project folder. A missing snapshot or an empty root just skips this step.
    if (data && (data->m_nFolderMask & kFolderGeoid) == 0 && !data->m_strSharedRoot.IsEmpty()) {
        const std::string candidate = std::string(data->m_strSharedRoot.GetString()) + "/Geoid/" + name;
        if (PathExists(candidate)) {
            return candidate;
        }
    }
    const std::string project = settings->GetProjectFolder().GetString();
    if (!project.empty()) {
        const std::string candidate = project + "/Geoid/" + name;
        if (PathExists(candidate)) {
            return candidate;
        }
    }
    return "";
}

std::string ResolveShiftFile(const std::string& given, const std::string& sub_folder)
{
    const std::string name = GetPathFileName(given, false);
    if (name.empty()) {
        return name;
    }
    std::string folder = WithoutBackslashes(sub_folder);
    // Without a sub-folder the extension chooses it: "conus.LAS" is sought in "NadCon", other
    // extensions in "Shift".
    if (folder.empty()) {
        folder = GetShiftFolderName(name);
    }
    const std::string found = FindInResourceFolders(folder, name);
    return found.empty() ? name : found;
}

std::string FindShiftFile(const std::string& path)
{
    const std::string name = GetPathFileName(path, false);
    if (name.empty()) {
        return name;
    }
    const std::string resolved = ResolveShiftFile(name, "");
    // Turns the bare name of a failed search into an empty text.
    return PathExists(resolved) ? resolved : std::string();
}

std::string GetShiftFolderName(const std::string& name)
{
    const std::string extension = ExtensionText(GetPathFileName(name, false));
    if (extension.size() > 2 && (strcasecmp(extension.c_str(), "las") == 0 || strcasecmp(extension.c_str(), "los") == 0)) {
        return "NadCon";
    }
    return "Shift";
}

std::string GetDefaultGeoidFolder() { return "Geoid"; }

std::string GetProjectGeoidFileExt() { return ReadCoreText("ProjectGeoidFileExt", "sgfvom"); }

std::string GetProjectShiftFileExt() { return ReadCoreText("ProjectShiftFileExt", "sgfhom"); }
