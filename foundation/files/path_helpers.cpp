/*
 * Answers questions about paths, creates folders, and searches and copies files, on top of
 * std::filesystem and a few POSIX calls. Path arguments pass through generic() before the file
 * system sees them, so callers may mix both separators. The checks and create_folders collect
 * errors in an error_code, while find_files and copy_file_from_folders also call overloads that
 * throw. find_files_in_folders runs find_files folder by folder, and is_path_inside compares
 * element lists from normal_elements without touching the disk. Nothing is kept between calls
 * except the compiled expressions in is_path_inside.
 */
#include "foundation/files/path_helpers.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/text/string_edit.h"

#include <boost/regex.hpp>


namespace fs = std::filesystem;

namespace {

std::string generic(const std::string& path)
{
    std::string result(path);
    // A byte-wise swap is enough for UTF-8, where the backslash byte does not occur inside a
    // multi-byte character.
    std::replace(result.begin(), result.end(), '\\', '/');
    return result;
}

// The elements of a lexically normalised path without trailing "" or "." elements, so that a
// trailing separator does not make a path longer than the folder it names.
std::vector<fs::path> normal_elements(const std::string& text)
{
    std::vector<fs::path> elements;
    for (const fs::path& e : fs::path(text).lexically_normal()) {
        elements.push_back(e);
    }
    // Normalising "a/./b/" gives "a", "b" and an empty element, which goes here; a lone "." leaves
    // an empty list.
    while (!elements.empty() && (elements.back().empty() || elements.back() == ".")) {
        elements.pop_back();
    }
    return elements;
}

}  // namespace

bool path_is_directory(const std::string& path)
{
    std::error_code ec;
    return fs::is_directory(generic(path), ec) && !ec;
}

bool path_exists(const std::string& path)
{
    std::error_code ec;
    const fs::file_status status = fs::status(generic(path), ec);
    // A missing path gives false whether the library reports it through ec or through the status
    // type.
    return !ec && fs::exists(status);
}

std::string regular_file_any_case(const std::string& path)
{
    const std::string g = generic(path);
    std::error_code ec;
    // An exact match wins before the folder is listed, so a differently spelt neighbour cannot
    // take its place.
    if (fs::is_regular_file(g, ec)) {
        return g;
    }
    const fs::path wanted(g);
    const std::string name = wanted.filename().string();
    if (name.empty()) {
        return {};
    }
    // Folding ASCII letters alone is independent of the locale and keeps the length, so the size
    // test in the loop can reject a name before it is folded.
    const auto lower = [](std::string text) {
        for (char& c : text) {
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        return text;
    };
    const std::string folded = lower(name);
    // A bare file name has an empty parent path, which cannot be listed; "." stands for the
    // current folder.
    const fs::path folder = wanted.has_parent_path() ? wanted.parent_path() : fs::path(".");
    std::string best;
    // Opening and stepping both report through ec, so an unreadable folder ends the loop instead
    // of throwing.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string candidate = it->path().filename().string();
        // Folders are listed in no fixed order, so keeping the smallest name makes the choice
        // repeatable: of "Grid.gsb" and "GRID.GSB" the second wins, since 'R' sorts before 'r'.
        if (candidate.size() != name.size() || lower(candidate) != folded || (!best.empty() && candidate >= best)) {
            continue;
        }
        // A separate error code, because an entry that cannot be examined must not end the loop,
        // which stops on ec.
        std::error_code kind;
        if (fs::is_regular_file(it->path(), kind)) {
            best = candidate;
        }
    }
    if (best.empty()) {
        return {};
    }
    // A bare name comes back bare, without the "." that was used for listing.
    return wanted.has_parent_path() ? (wanted.parent_path() / best).string() : best;
}

std::string path_file_name(const std::string& path)
{
    const std::string g = generic(path);
    if (g.size() > 1 && g.back() == '/') {
        return ".";
    }
    // The root has no file name in std::filesystem terms and would give an empty text, so it is
    // returned as it is.
    if (g == "/") {
        return g;
    }
    return fs::path(g).filename().string();
}

std::string path_parent(const std::string& path)
{
    const fs::path p(generic(path));
    // The parent of "/" would be "/" again, so the root gives an empty text. "/a" still gives "/",
    // and "a/b/" gives "a/b", since the trailing separator counts as an empty last element.
    if (p.relative_path().empty()) {
        return std::string();
    }
    return p.parent_path().string();
}

std::string path_without_extension(const std::string& path)
{
    const std::string g = generic(path);
    // The dot is looked for in the last element alone, so "v1.2/readme" stays whole. For
    // "a.b/x.tar.gz" the element starts at 4 and its last dot is at 5, so the first 9 characters
    // remain: "a.b/x.tar".
    const size_t element = g.rfind('/') == std::string::npos ? 0 : g.rfind('/') + 1;
    const std::string name = g.substr(element);
    // The dots of these two names are the name itself, not the start of an extension.
    if (name == "." || name == "..") {
        return g;
    }
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
        return g;
    }
    return g.substr(0, element + dot);
}

std::string current_folder()
{
    std::error_code ec;
    const fs::path p = fs::current_path(ec);
    return ec ? std::string() : p.string();
}

bool create_folders(const std::string& path, unsigned mode)
{
    std::error_code ec;
    // The cause is dropped here, so false means either that the folder was already there or that
    // creating it failed; callers who must tell these apart need the overload with the error code.
    return create_folders(path, ec, mode);
}

bool create_folders(const std::string& path, std::error_code& error, unsigned mode)
{
    error.clear();
    // The missing folders, deepest first, up to the first element that exists.
    std::vector<fs::path> missing;
    // Normalising first means that "a/../b" creates "b" alone and not "a" on the way.
    fs::path p = fs::path(generic(path)).lexically_normal();
    if (!p.has_filename() && p.has_parent_path()) {
        p = p.parent_path(); // "a/b/" names "a/b"
    }
    while (!p.empty()) {
        struct stat st {};
        // stat follows links, so a link to a folder counts as an existing folder.
        if (::stat(p.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                error = std::make_error_code(std::errc::not_a_directory);
                return false;
            }
            break;
        }
        // Going further up makes sense only when the element is missing. Another cause, such as a
        // denied search, ends the call before anything has been created.
        if (errno != ENOENT) {
            error = std::error_code(errno, std::generic_category());
            return false;
        }
        missing.push_back(p);
        const fs::path parent = p.parent_path();
        // The root is its own parent; without this test the walk would not end there.
        if (parent == p) {
            break;
        }
        p = parent;
    }
    bool created = false;
    // Topmost folder first, because mkdir makes one level at a time: with only "a" present,
    // "a/b/c" collects "a/b/c" then "a/b", and is created in the reverse order.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), static_cast<mode_t>(mode)) == 0) {
            created = true;
            // On the disk (its parent synced) before anything goes into it: a power loss never
            // takes the folder of files that reached the disk.
            const fs::path parent = it->has_parent_path() ? it->parent_path() : fs::path(".");
            const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd >= 0) {
                // EINVAL and EROFS mean that this file system does not sync folders, which is not
                // counted as a failure.
                const bool synced = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
                // Taken before close, which may change errno.
                const int cause = errno;
                ::close(fd);
                if (!synced) {
                    error = std::error_code(cause, std::generic_category());
                    return false;
                }
            }
        } else if (errno != EEXIST || !fs::is_directory(*it, error)) {
            // EEXIST with a folder in place means that another process made it after the stat
            // above; the loop goes on without counting it as created. A link that leads nowhere
            // also gives EEXIST, and is_directory then sets the error itself.
            if (!error) {
                error = std::error_code(errno == EEXIST ? ENOTDIR : errno, std::generic_category());
            }
            return false;
        }
    }
    // False with a cleared error means that nothing was missing.
    return created;
}

std::string path_relative_to(const std::string& path, const std::string& base, bool allow_climbing)
{
    std::error_code ec;
    const fs::path relative = fs::relative(generic(path), generic(base), ec);
    // The caller's text is returned as it came, with its own separators.
    if (ec || relative.empty()) {
        return path;
    }
    // Any result whose first element is ".." leaves the base, a bare ".." included.
    if (!allow_climbing && *relative.begin() == "..") {
        // For "/d/x" against "/d/maps" the result would be "../x", so the path stays as given. A
        // whole element is compared, so a name such as "..data" does not count as climbing.
        return path;
    }
    return relative.string();
}

bool is_path_inside(const std::string& path, const std::string& folder)
{
    static const boost::regex leading_dots(R"(^(\.[\\/]+)+)");
    static const boost::regex trailing_dots(R"((\.[\\/]+)*\.[\\/]*$)");
    auto clean = [](const std::string& text) {
        const std::string a = boost::regex_replace(text, leading_dots, "");
        return generic(boost::regex_replace(a, trailing_dots, ""));
    };
    const std::vector<fs::path> p = normal_elements(clean(path));
    const std::vector<fs::path> f = normal_elements(clean(folder));
    // Equal lengths mean the folder itself or a sibling, not something below it. The test also
    // keeps std::equal from reading past the end of p.
    if (f.size() >= p.size()) {
        return false;
    }
    // Comparing elements instead of characters keeps "a/bc/d" out of "a/b", although the text
    // starts the same.
    return std::equal(f.begin(), f.end(), p.begin());
}

bool find_files(std::vector<std::string>& found, const std::string& folder, const std::string& pattern,
                bool recursive, bool full_paths)
{
    const fs::path dir(generic(folder));
    std::error_code ec;
    const fs::file_status status = fs::status(dir, ec);
    if (ec || !fs::exists(status)) {
        return false;
    }
    // The list may already hold entries, so success is judged by its growth.
    const size_t before = found.size();
    // Patterns name separators as '\\' or '/'; full paths here use '/'.
    const boost::regex expression(wildcard_to_regex(generic(pattern)), boost::regex::perl | boost::regex::icase);
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        // Leaving linked folders out keeps a link to a parent folder from recursing without end. A
        // link to a regular file still passes the check below.
        if (recursive && entry.is_directory() && !entry.is_symlink()) {
            // The result can be ignored, since the size comparison at the end covers what the
            // subfolders added.
            find_files(found, entry.path().string(), pattern, recursive, full_paths);
            continue;
        }
        if (!entry.is_regular_file()) {
            continue;
        }
        const std::string full = entry.path().string();
        if (boost::regex_match(full, expression)) {
            found.push_back(full_paths ? full : entry.path().filename().string());
        }
    }
    return found.size() != before;
}

bool find_files_in_folders(std::vector<std::string>& found, const std::vector<std::string>& folders,
                           const std::string& pattern, bool recursive, bool full_paths,
                           bool stop_at_first_folder)
{
    const size_t before = found.size();
    for (const std::string& folder : folders) {
        // find_files reports its own additions, so entries found earlier do not stop the loop.
        if (find_files(found, folder, pattern, recursive, full_paths) && stop_at_first_folder) {
            break;
        }
    }
    return found.size() != before;
}

bool copy_file_from_folders(const std::string& file_name, const std::vector<std::string>& folders,
                            const std::string& target_folder)
{
    const fs::path target = fs::path(generic(target_folder)) / generic(file_name);
    for (const std::string& folder : folders) {
        const fs::path candidate = fs::path(generic(folder)) / generic(file_name);
        if (fs::exists(candidate) && fs::is_regular_file(candidate)) {
            std::error_code ec;
            // With copy_options::none an existing target is an error and gives false. The target's
            // folder must exist already, and later folders are not tried after a failed copy.
            fs::copy_file(candidate, target, fs::copy_options::none, ec);
            return !ec;
        }
    }
    return false;
}
