// Where geoid model and datum-shift files lie on this machine: the suite's geodetic resource
// folders (suite folders 27, 23, 25 and 22, each with a sub-folder such as "Geoid"), and for
// project geoid models also the current project's "Geoid" folder. A file that is not found is
// reported through the result (the bare file name or an empty text). Both '/' and '\\' separate
// path parts in the names given.
#pragma once

#include <string>

class CProjectSettings;

// The last element of the path, without its extension when asked.
std::string GetPathFileName(const std::string& path, bool without_extension);
// The file name of the path with its extension replaced ("gtx" and ".gtx" alike); an empty
// extension leaves the file name unchanged.
std::string ChangeFileExtension(const std::string& path, const std::string& extension);
// The full path of the first resource folder's <sub-folder>/<name> that exists ("Geoid" when
// the sub-folder is empty); the bare name when none; a name ending in "dll" or "DLL" is
// returned unchanged (run-time height libraries are found by name in their own table).
std::string ResolveGeoidFile(const std::string& path, const std::string& sub_folder);
// The resource folders first, then the project's geoid folder (the shared root first when the
// project does not keep its geoid folder local); empty when not found. Settings may be null.
std::string ResolveProjectGeoidFile(const std::string& path, const CProjectSettings* settings);
std::string ResolveShiftFile(const std::string& name, const std::string& sub_folder);
// Empty when the file does not exist in any resource folder.
std::string FindShiftFile(const std::string& path);
// "NadCon" for ".las"/".los", else "Shift".
std::string GetShiftFolderName(const std::string& name);
std::string GetDefaultGeoidFolder();
// The registry values "ProjectGeoidFileExt" (default "sgfvom") and "ProjectShiftFileExt"
// (default "sgfhom"), read on every call.
std::string GetProjectGeoidFileExt();
std::string GetProjectShiftFileExt();
