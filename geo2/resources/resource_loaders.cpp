/*
 * Finds the definition files in the resource folders, turns each into a model or configuration
 * entry and collects what went wrong. definition_files picks the files. Geoid and shift models
 * then pass through read_model, whose reader may refuse or throw, while predefined configurations
 * are only checked for balanced brackets and quotes and named after their file. A refused file is
 * left out and goes through report_resource_problem into one process-wide queue behind a mutex,
 * which take_resource_problems empties. The default initializers wrap these steps in functions
 * that look up the folders when called, not when created.
 */
#include "geo2/resources/resource_loaders.h"

#include "geo2/grids/settings.h"

#include "foundation/base/unicode.h"
#include "foundation/data/hex_error.h"
#include "foundation/files/regular_file.h"
#include "foundation/logging/slog.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <mutex>
#include <regex>
#include <sstream>
#include <system_error>
#include <unordered_set>

#include <fcntl.h>
#include <unistd.h>

namespace Vexlo::geo2 {

namespace fs = std::filesystem;

namespace {

constexpr size_t kept_problems = 256;

std::mutex& problems_lock()
{
    static std::mutex m;
    return m;
}

std::deque<resource_problem>& problems()
{
    static std::deque<resource_problem> list;
    return list;
}

int32_t line_at(const std::string& text, size_t offset)
{
    return 1 + static_cast<int32_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(
                                                                               std::min(offset, text.size())),
                                               '\n'));
}

// The line of the first "VEXLO" identifier that is not a decimal or hexadecimal number: the
// identifiers the model readers decode; 0 when every one is a number.
int32_t bad_identifier_line(const std::string& text)
{
    static const std::regex identifier(R"re((AUTHORITY\s*\[\s*"VEXLO"\s*,|"vexlo_id"\s*,)\s*"?([^"\]]*))re",
                                       std::regex::icase);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), identifier); it != std::sregex_iterator(); ++it) {
        const std::string code = (*it)[2].str();
        // Only the characters are checked, not their number or order: "{12AB-3F}" passes and
        // "12G4" fails at the G. An empty code counts as bad.
        const bool hex = !code.empty() && std::all_of(code.begin(), code.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-' ||
                   c == '{' || c == '}';
        });
        if (!hex) {
            return line_at(text, static_cast<size_t>(it->position(2)));
        }
    }
    return 0;
}

std::vector<fs::path> resource_directories(int32_t kind)
{
    return settings::existing_model_folders(kind);
}

// The extension is compared as written, so "A.WKT" is not taken. A failed status query makes the
// entry count as no regular file instead of throwing.
bool is_definition_file(const fs::directory_entry& entry)
{
    std::error_code ec;
    return entry.is_regular_file(ec) && entry.path().extension() == ".wkt";
}

// The definition files of the folders in order, one per file name (the first found).
std::vector<fs::path> definition_files(const std::vector<fs::path>& folders)
{
    std::vector<fs::path> out;
    std::unordered_set<std::string> taken;
    for (const fs::path& folder : keep_existing_directories(folders)) {
        std::vector<fs::path> files;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            if (is_definition_file(entry)) {
                files.push_back(entry.path());
            }
        }
        // Directory iteration has no specified order, so sorting makes the result repeatable. Each
        // folder is sorted by itself, which keeps the order of the folders in front of that of the
        // names.
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            if (taken.insert(file.filename().string()).second) {
                out.push_back(file);
            }
        }
    }
    return out;
}

void report_refused(const fs::path& file, const std::string& text, const std::string& what)
{
    if (text.empty()) {
        report_resource_problem({file.string(), 0, "the definition file is empty or cannot be read"});
        return;
    }
    const int32_t line = wkt_fault_line(text);
    if (line > 0) {
        report_resource_problem({file.string(), line, "the WKT definition is malformed (brackets or quotes)"});
    } else {
        report_resource_problem({file.string(), 0, what});
    }
}

// Reads one model definition; the entry or null (the problem reported).
template <class Info, class Read>
std::shared_ptr<Info> read_model(const fs::path& file, Read read)
{
    // The result of the read can be ignored: a failure leaves the text empty, the reader is then
    // not called, and report_refused names the cause.
    std::string text;
    (void)read_file_text(file, text);
    auto entry = std::make_shared<Info>();
    try {
        if (!text.empty() && read(*entry, text)) {
            entry->path = file.string();
            return entry;
        }
    } catch (const hex_error& e) {
        // This handler has to stand before the general one, as the first that matches is taken.
        // The line is sought among the identifiers because the brackets may well balance here.
        const int32_t line = bad_identifier_line(text);
        report_resource_problem({file.string(), line, std::string("bad model identifier: ") + e.what()});
        return nullptr;
    } catch (const std::exception& e) {
        report_resource_problem({file.string(), wkt_fault_line(text), std::string("unreadable definition: ") + e.what()});
        return nullptr;
    }
    report_refused(file, text, "no usable TRANSFORM definition in the file");
    return nullptr;
}

} // namespace

std::string resource_problem::text() const
{
    std::ostringstream out;
    out << path << ": ";
    if (line > 0) {
        out << "line " << line << ": ";
    }
    out << message;
    return out.str();
}

void report_resource_problem(const resource_problem& problem)
{
    // Logged before the lock is taken, so that writing the log does not hold up other threads that
    // report or collect.
    SLog::log_text(SLog::Warning, "Geodetic resource file " + problem.text());
    const std::lock_guard lock(problems_lock());
    problems().push_back(problem);
    while (problems().size() > kept_problems) {
        problems().pop_front();
    }
}

std::vector<resource_problem> take_resource_problems()
{
    const std::lock_guard lock(problems_lock());
    // Copied and cleared under one lock, so a problem reported meanwhile is neither lost nor
    // returned twice.
    std::vector<resource_problem> out(problems().begin(), problems().end());
    problems().clear();
    return out;
}

// Walks the text once with a stack of the positions of open brackets, ignoring brackets inside
// quotes. Square and round brackets share the stack and are not told apart when closed.
int32_t wkt_fault_line(const std::string& text)
{
    std::vector<size_t> open;
    bool in_quote = false;
    size_t quote_start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_quote) {
            if (c == '"') {
                // In "a""b" the quote after a is followed by another, so both are passed over and
                // the text ends only at the quote after b.
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    ++i; // a doubled quote inside a text
                } else {
                    in_quote = false;
                }
            }
            continue;
        }
        if (c == '"') {
            in_quote = true;
            quote_start = i;
        } else if (c == '[' || c == '(') {
            open.push_back(i);
        } else if (c == ']' || c == ')') {
            if (open.empty()) {
                return line_at(text, i);
            }
            open.pop_back();
        }
    }
    // An open quote is reported ahead of open brackets, since it has swallowed all that follows,
    // closing brackets included.
    if (in_quote) {
        return line_at(text, quote_start);
    }
    // The innermost bracket still open is reported: in GEOGCS[DATUM["x"] the single closing
    // bracket belongs to DATUM, so the line is that of the GEOGCS bracket.
    return open.empty() ? 0 : line_at(text, open.back());
}

std::vector<fs::path> keep_existing_directories(const std::vector<fs::path>& folders)
{
    std::vector<fs::path> out;
    for (const fs::path& folder : folders) {
        // With an error code, a folder that cannot be queried is left out instead of ending the
        // search with an exception.
        std::error_code ec;
        if (fs::is_directory(folder, ec) && !ec) {
            out.push_back(folder);
        }
    }
    return out;
}

bool read_file_text(const fs::path& path, std::string& text)
{
    text.clear();
    // A resource folder may be the project's, which others write to: a FIFO swapped in after the
    // folder was listed is refused instead of read for good.
    const int fd = open_regular_file_following_links(AT_FDCWD, path.c_str(), O_RDONLY);
    if (fd < 0) {
        return false;
    }
    // Read into a local first, so a read that fails midway still leaves the caller's text empty,
    // which the loaders take as the sign of failure.
    std::string content;
    const bool read = read_to_end(fd, content);
    ::close(fd);
    if (!read) {
        return false;
    }
    text = std::move(content);
    return true;
}

std::vector<std::shared_ptr<wkt::geoid_model_info>> load_geoid_model_files(const std::vector<fs::path>& folders)
{
    std::vector<std::shared_ptr<wkt::geoid_model_info>> out;
    for (const fs::path& file : definition_files(folders)) {
        auto entry = read_model<wkt::geoid_model_info>(
            file, [](wkt::geoid_model_info& info, const std::string& text) { return info.set_wkt(text); });
        if (entry) {
            out.push_back(std::move(entry));
        }
    }
    return out;
}

std::vector<std::shared_ptr<wkt::shift_model_info>> load_shift_model_files(const std::vector<fs::path>& folders)
{
    std::vector<std::shared_ptr<wkt::shift_model_info>> out;
    for (const fs::path& file : definition_files(folders)) {
        auto entry = read_model<wkt::shift_model_info>(
            file, [](wkt::shift_model_info& info, const std::string& text) { return info.read_wkt(text); });
        if (entry) {
            out.push_back(std::move(entry));
        }
    }
    return out;
}

std::vector<std::shared_ptr<wkt::predefined_configuration>> load_predefined_configuration_files(
    const std::vector<fs::path>& folders)
{
    std::vector<std::shared_ptr<wkt::predefined_configuration>> out;
    for (const fs::path& file : definition_files(folders)) {
        std::string text;
        (void)read_file_text(file, text);
        auto entry = std::make_shared<wkt::predefined_configuration_info>();
        if (!entry->set_wkt(text)) {
            report_resource_problem({file.string(), 0, "the definition file is empty or cannot be read"});
            continue;
        }
        // The definition is not parsed in this loader, so this check is what keeps unbalanced
        // texts out of the list.
        const int32_t fault = wkt_fault_line(text);
        if (fault > 0) {
            report_resource_problem({file.string(), fault, "the WKT definition is malformed (brackets or quotes)"});
            continue;
        }
        entry->set_from_file_path(file);
        out.push_back(std::move(entry));
    }
    return out;
}

geoid_loader default_geoid_models_wkts_initializer()
{
    return [] { return load_geoid_model_files(resource_directories(resource_geoid)); };
}

shift_loader default_shift_models_initializer()
{
    return [] {
        std::vector<fs::path> folders = resource_directories(resource_shift);
        const std::vector<fs::path> nadcon = resource_directories(resource_nadcon);
        // Both kinds go into one search with the NADCON folders last, so a shift file hides a
        // NADCON file of the same name.
        folders.insert(folders.end(), nadcon.begin(), nadcon.end());
        return load_shift_model_files(folders);
    };
}

predefined_loader default_predefined_initializer()
{
    return [] {
        auto entries = load_predefined_configuration_files(resource_directories(resource_setup));
        // The names are compared as converted: "predefined_info.wkt" has become "predefined info"
        // by now. As the files are loaded first, a malformed one is still reported.
        std::erase_if(entries, [](const std::shared_ptr<wkt::predefined_configuration>& e) {
            return e->name == "predefined info" || e->name == "gm coords";
        });
        return entries;
    };
}

std::u16string find_epsg_dataset_path()
{
    return settings::find_existing_model_file(utf8_to_utf16(epsg_dataset_file_name), resource_setup);
}

} // namespace Vexlo::geo2
