// Small path helpers of the newer code: comparing path texts, testing extensions, separators,
// absolute and relative paths. Paths are std::filesystem paths (UTF-8 bytes on this platform);
// a backslash is accepted as a separator wherever a path is taken apart.
#pragma once

#include <cstdio>
#include <filesystem>
#include <locale>
#include <string>
#include <string_view>

// True when the two texts are equal once every backslash is a slash. Nothing else is
// normalised: a trailing separator or "." elements make two paths different. The comparison
// keeps case, as the file system does.
bool is_same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// True when the extension of the path's last element (from its last dot) equals the extension
// ignoring ASCII case; a dot is put in front of an extension that lacks one ("" becomes ".").
bool has_extension(const std::filesystem::path& path, std::string_view extension);

// True when the status of the path is neither an error nor "not found"; never throws.
bool file_status_exists(const std::filesystem::path& path);

// True when both texts have the same length and each pair of UTF-16 units is equal after
// upper-casing with the locale's character rules.
bool equals_no_case(std::u16string_view a, std::u16string_view b, const std::locale& locale);

// A C stream on the path; null when the open fails. A mode that is not valid UTF-8 throws the
// UTF conversion error.
FILE* open_c_file(const std::filesystem::path& path, const char* mode);

// Paths from and to UTF-8 texts; invalid UTF-8 (or an unpaired surrogate in a path made from
// UTF-16) throws the UTF conversion error.
std::filesystem::path path_from_utf8(const std::string& text);
std::string path_to_utf8(const std::filesystem::path& path);

// Copies with every backslash turned into a slash.
std::string to_generic_separators(std::string_view path);
std::u16string to_generic_separators(std::u16string_view path);

// The path made absolute against the base folder (itself made absolute against the current
// folder); an absolute path stays as it is.
std::filesystem::path absolute_path(const std::filesystem::path& path, const std::filesystem::path& base);

// The path that leads from the base to the target: both are made absolute against the current
// folder, the common leading elements (compared with case) are dropped, and every remaining
// base element other than "." becomes "..", followed by the remaining target elements.
// Elements are taken as written: ".." is not resolved against the element before it.
std::filesystem::path relative_path(const std::filesystem::path& base, const std::filesystem::path& target);
