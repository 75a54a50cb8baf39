// Path helpers over narrow (UTF-8) path texts. Both '/' and '\\' separate path elements; results
// use '/'. The query functions never throw: a file-system error gives the neutral result named
// at each function. The searches let file-system errors pass to the caller.
#pragma once

#include <string>
#include <system_error>
#include <vector>

// True when the path names an existing folder; false on any error.
bool path_is_directory(const std::string& path);
// True when the path names anything that exists (file, folder, device, ...); false on any error.
bool path_exists(const std::string& path);
// The last element; "." for a path that ends in a separator.
std::string path_file_name(const std::string& path);
// The parent path; empty for a path of one element.
std::string path_parent(const std::string& path);
// The path without the extension of its last element (the text from its last dot, dot included).
std::string path_without_extension(const std::string& path);
// The regular file the path names, its last element spelt in any case: the path itself when it
// names one, else the path of the regular file in the same folder whose name differs from the
// path's last element only in the case of its ASCII letters (the first such name in byte order
// when there are several; grids copied from other installations come as "NTV2_0.GSB" or
// "conus.LAS"). Empty when there is none or on any error.
std::string regular_file_any_case(const std::string& path);
// The process's current folder; empty on error.
std::string current_folder();
// Creates the folder and every missing parent; true when at least one folder was created. Each
// new folder gets `mode` less the umask's bits: never more open than `mode`, also under umask
// 000 (results and logs must not lie in folders where others could plant files or links). Each
// new folder is on the disk (its parent synced) before the next is made in it.
bool create_folders(const std::string& path, unsigned mode = 0755);
// The same, with the cause of a failure in `error` (cleared on success).
bool create_folders(const std::string& path, std::error_code& error, unsigned mode = 0755);
// The path relative to the base folder (both resolved through existing links first). An empty
// relative result, or one that leaves the base when climbing is not allowed, gives the path
// unchanged.
std::string path_relative_to(const std::string& path, const std::string& base, bool allow_climbing);
// True when the path lies strictly below the folder, compared lexically and with case; "."
// elements are dropped and ".." elements resolved against the element before them first.
bool is_path_inside(const std::string& path, const std::string& folder);

// Appends to `found` the regular files of the folder (and of its subfolders when `recursive`)
// whose full path matches the wildcard pattern as a whole, case-insensitively; full paths or
// last elements. Linked folders are not descended into. True when the list grew. A missing
// folder gives false; a folder that cannot be listed throws std::filesystem::filesystem_error.
bool find_files(std::vector<std::string>& found, const std::string& folder, const std::string& pattern,
                bool recursive, bool full_paths);
// find_files over each folder in order; with `stop_at_first_folder`, stops after the first
// folder that added something. True when the list grew.
bool find_files_in_folders(std::vector<std::string>& found, const std::vector<std::string>& folders,
                           const std::string& pattern, bool recursive, bool full_paths,
                           bool stop_at_first_folder);
// Copies the file from the first folder that holds it as a regular file into the target folder
// under the same name, never overwriting; true when the copy succeeded.
bool copy_file_from_folders(const std::string& file_name, const std::vector<std::string>& folders,
                            const std::string& target_folder);
