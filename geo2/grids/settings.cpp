#include "geo2/grids/settings.h"

#include "geo2/grids/xml_search.h"
#include "geo2/operations/geo_error.h"

#include "foundation/files/path_helpers.h"
#include "foundation/text/number_parse.h"
#include "foundation/text/string_compare.h"
#include "foundation/text/string_edit.h"
#include "foundation/base/unicode.h"

#include <fstream>
#include <mutex>
#include <set>

namespace Vexlo::geo2::settings {

namespace {

struct state_type {
    std::filesystem::path file{u"settings.xml"};
    bool loaded = false;
    std::string version;
    std::string date;
    std::map<std::string, std::u16string> values;
    std::map<int32_t, std::u16string> folders;
    std::map<int32_t, std::u16string> directories;
    std::map<std::u16string, std::u16string> placeholders;
    std::vector<std::u16string> extra_folders;
    // Paths where a model file was looked for and something else than a regular file stood.
    std::set<std::filesystem::path> refused;
};

// Re-entrant: a query loads the file, and loading stores folders through the public setters.
std::recursive_mutex& lock()
{
    static std::recursive_mutex m;
    return m;
}

state_type& state()
{
    static state_type s;
    return s;
}

using guard = std::lock_guard<std::recursive_mutex>;

constexpr const char* folder_kind_names[] = {"unspecified", "project", "support", "public",
                                             "settings",    "fallback", "program", "appdata"};
constexpr const char* model_kind_names[] = {"none", "geoid", "shift", "nadcon", "setup"};

std::filesystem::path to_path(const std::u16string& text)
{
    return std::filesystem::path(text);
}

std::u16string from_path(const std::filesystem::path& path)
{
    return path.u16string();
}

bool path_exists(const std::filesystem::path& path)
{
    std::error_code error;
    return !path.empty() && std::filesystem::exists(path, error);
}

// A file that a model can be read from: a regular file, links followed (the installed
// resources are links into the build or the data packages). The folders searched include the
// project's, which others may write to: a FIFO or a device there would keep the first read of a
// loader (or SQLite's open of the dataset) waiting for good, so it is passed over, and noted.
bool is_model_file(const std::filesystem::path& path)
{
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (path.empty() || error || !std::filesystem::exists(status)) {
        return false;
    }
    if (std::filesystem::is_regular_file(status)) {
        return true;
    }
    guard g(lock());
    state().refused.insert(path);
    return false;
}

std::u16string normalize(const std::u16string& text)
{
    return normalize_folder_path(text, true);
}

// The folders find_model_file searches for a model kind, in its order: the kind's directory as
// it stands, that directory below each folder in kind order, then the extra folders. A negative
// kind: those of every kind of the directory map in kind order.
std::vector<std::u16string> searched_folders(const state_type& s, int32_t model_kind)
{
    std::vector<std::u16string> out;
    const auto add_kind = [&s, &out](const std::u16string& directory_text) {
        out.push_back(directory_text);
        for (const auto& [kind, text] : s.folders) {
            out.push_back(from_path(to_path(text) / to_path(directory_text)));
        }
        out.insert(out.end(), s.extra_folders.begin(), s.extra_folders.end());
    };
    if (model_kind < 0) {
        for (const auto& [kind, directory_text] : s.directories) {
            add_kind(directory_text);
        }
        return out;
    }
    const auto d = s.directories.find(model_kind);
    add_kind(d == s.directories.end() ? std::u16string() : d->second);
    return out;
}

// A placeholder's folder ends in '\'; an expanded text is normalised again so that it is a
// usable folder here ('/' separators, one trailing '/').
void expand_all(std::map<int32_t, std::u16string>& entries)
{
    for (auto& entry : entries) {
        std::u16string expanded = expand_placeholders(entry.second);
        if (expanded != entry.second) {
            entry.second = normalize(expanded);
        }
    }
}

void store_entries(std::map<int32_t, std::u16string>& target, const entry_list& entries)
{
    target.clear();
    for (const auto& [kind, text] : entries) {
        target[kind] = is_placeholder(text) ? text : normalize(text);
    }
    expand_all(target);
}

// The (kind, text) list of the child elements of a "paths" or "directories" element, in
// document order. Comments and instructions among them are passed over.
entry_list section_entries(const xml::dom& document, xml::dom::vertex section, int32_t (*kind_of)(const std::string&))
{
    entry_list entries;
    for (const auto edge : boost::make_iterator_range(boost::out_edges(section, document.graph()))) {
        const xml::dom::vertex child = boost::target(edge, document.graph());
        const auto* e = std::get_if<xml::dom::element>(&document[child]);
        if (e != nullptr) {
            entries.emplace_back(kind_of(e->name), utf8_to_utf16(element_text(document, child)));
        }
    }
    return entries;
}

bool read_root_attributes(state_type& s)
{
    std::ifstream in(s.file, std::ios::binary);
    if (!in) {
        return false;
    }
    xml::reader reader(in);
    if (!find_element(reader, "geo_settings")) {
        return false;
    }
    return read_attribute(reader, "version", s.version) && read_attribute(reader, "date", s.date);
}

void read_document(state_type& s)
{
    std::ifstream in(s.file, std::ios::binary);
    if (!in) {
        return;
    }
    xml::reader reader(in);
    const xml::dom document(reader);
    if (boost::num_vertices(document.graph()) == 0) {
        return;
    }
    // Each name once, the first element of that name, visited in name order.
    std::map<std::string, xml::dom::vertex> children;
    for (const auto edge : boost::make_iterator_range(boost::out_edges(document.root(), document.graph()))) {
        const xml::dom::vertex child = boost::target(edge, document.graph());
        if (const auto* e = std::get_if<xml::dom::element>(&document[child])) {
            children.emplace(e->name, child);
        }
    }
    for (const auto& [name, child] : children) {
        const std::string text = element_text(document, child);
        if (!text.empty()) {
            s.values[name] = utf8_to_utf16(text);
        } else if (name == "paths") {
            set_folders(section_entries(document, child, folder_kind_of));
        } else if (name == "directories") {
            set_directories(section_entries(document, child, model_kind_of));
        }
    }
}

} // namespace

bool init(const std::filesystem::path& file)
{
    guard g(lock());
    state().file = file;
    if (!path_exists(file)) {
        throw geo_error("settings::init - Cannot find geodetic settings file: '" + file.string() + "'");
    }
    reset();
    return true;
}

bool init(const std::filesystem::path& folder, const std::u16string& file_name)
{
    return init(folder / to_path(file_name));
}

void reset()
{
    guard g(lock());
    state_type& s = state();
    s.loaded = false;
    s.version.clear();
    s.date.clear();
    s.values.clear();
    s.folders.clear();
}

bool load()
{
    guard g(lock());
    state_type& s = state();
    if (s.loaded || s.file.empty() || !path_exists(s.file)) {
        return s.loaded;
    }
    reset();
    try {
        if (!read_root_attributes(s)) {
            s.version.clear();
            s.date.clear();
            return false;
        }
        read_document(s);
    } catch (const std::exception&) {
        // A document that does not parse (or holds text that is no UTF-8) counts as missing.
        reset();
        return false;
    }
    s.loaded = true;
    return true;
}

std::filesystem::path file_path()
{
    guard g(lock());
    return state().file;
}

std::string version()
{
    guard g(lock());
    load();
    return state().version;
}

std::string date()
{
    guard g(lock());
    load();
    return state().date;
}

std::u16string value(const std::string& name)
{
    guard g(lock());
    load();
    const auto& values = state().values;
    const auto it = values.find(name);
    return it == values.end() ? std::u16string() : it->second;
}

std::string narrow_value(const std::string& name)
{
    return utf16_to_utf8(value(name));
}

std::u16string value_or(const std::string& name, const std::u16string& fallback)
{
    std::u16string v = value(name);
    return v.empty() ? fallback : v;
}

std::string text(const std::string& name, const std::string& fallback)
{
    const std::u16string v = value(name);
    return v.empty() ? fallback : utf16_to_utf8(v);
}

int32_t integer(const std::string& name, int32_t fallback)
{
    return to_int_or_default(value(name), fallback);
}

double number(const std::string& name, double fallback)
{
    return to_double_or_default(value(name), fallback);
}

void set_value(const std::string& name, const std::u16string& text)
{
    guard g(lock());
    state().values[name] = text;
}

void set_placeholder(const std::u16string& name, const std::u16string& folder)
{
    if (!is_placeholder(name) || folder.find(name) != std::u16string::npos) {
        return;
    }
    std::u16string f = folder;
    if (!f.empty()) {
        if (f.back() == u'/' || f.back() == u'\\') {
            f.pop_back();
        }
        f += u'\\';
    }
    guard g(lock());
    state_type& s = state();
    s.placeholders[name] = f;
    expand_all(s.folders);
    expand_all(s.directories);
}

void set_folder(int32_t folder_kind, const std::u16string& path)
{
    if (folder_kind == 0) {
        return;
    }
    guard g(lock());
    state().folders[folder_kind] = normalize(path);
}

void set_folders(const entry_list& entries)
{
    guard g(lock());
    store_entries(state().folders, entries);
}

void set_directory(int32_t model_kind, const std::u16string& directory)
{
    if (model_kind == 0) {
        return;
    }
    guard g(lock());
    state().directories[model_kind] = normalize(directory);
}

void set_directories(const entry_list& entries)
{
    guard g(lock());
    store_entries(state().directories, entries);
}

namespace {
std::u16string entry_of(const std::map<int32_t, std::u16string>& entries, int32_t kind)
{
    if (kind == 0) {
        return {};
    }
    const auto it = entries.find(kind);
    return it == entries.end() ? std::u16string() : it->second;
}

entry_list listed(const std::map<int32_t, std::u16string>& entries)
{
    entry_list out;
    for (const auto& [kind, text] : entries) {
        if (!text.empty() && !is_placeholder(text)) {
            out.emplace_back(kind, text);
        }
    }
    return out;
}

void remove_placeholders(std::map<int32_t, std::u16string>& entries)
{
    std::erase_if(entries, [](const auto& entry) { return entry.second.empty() || is_placeholder(entry.second); });
}
} // namespace

std::u16string folder(int32_t folder_kind)
{
    guard g(lock());
    return entry_of(state().folders, folder_kind);
}

std::u16string directory(int32_t model_kind)
{
    guard g(lock());
    return entry_of(state().directories, model_kind);
}

entry_list folders()
{
    guard g(lock());
    return listed(state().folders);
}

entry_list directories()
{
    guard g(lock());
    return listed(state().directories);
}

void remove_placeholder_folders()
{
    guard g(lock());
    remove_placeholders(state().folders);
}

void remove_placeholder_directories()
{
    guard g(lock());
    remove_placeholders(state().directories);
}

std::string folder_kind_name(int32_t folder_kind)
{
    return folder_kind_names[folder_kind >= 1 && folder_kind <= 7 ? folder_kind : 0];
}

std::string model_kind_name(int32_t model_kind)
{
    return model_kind_names[model_kind >= 1 && model_kind <= 4 ? model_kind : 0];
}

int32_t folder_kind_of(const std::string& name)
{
    for (int32_t kind = 1; kind <= 7; ++kind) {
        if (name == folder_kind_names[kind]) {
            return kind;
        }
    }
    return 0;
}

int32_t model_kind_of(const std::string& name)
{
    for (int32_t kind = 1; kind <= 4; ++kind) {
        if (name == model_kind_names[kind]) {
            return kind;
        }
    }
    return 0;
}

std::u16string combine(const std::u16string& folder, const std::u16string& directory)
{
    if (folder.empty()) {
        return {};
    }
    return from_path(to_path(folder) / to_path(directory));
}

std::u16string model_folder(int32_t folder_kind, int32_t model_kind)
{
    guard g(lock());
    const state_type& s = state();
    const auto f = s.folders.find(folder_kind);
    if (f == s.folders.end()) {
        return {};
    }
    std::u16string d;
    if (model_kind != 0) {
        const auto it = s.directories.find(model_kind);
        if (it == s.directories.end()) {
            return {};
        }
        d = it->second;
    }
    return combine(f->second, d);
}

std::u16string model_file_path(const std::u16string& file_name, int32_t folder_kind, int32_t model_kind)
{
    return from_path(to_path(model_folder(folder_kind, model_kind)) / to_path(file_name));
}

bool find_in_folder(const std::u16string& file_name, const std::u16string& folder, std::u16string& result)
{
    const std::u16string f = normalize(folder);
    if (!is_model_file(to_path(f + file_name))) {
        return false;
    }
    result = f;
    return true;
}

std::u16string find_model_file(const std::u16string& file_name, int32_t model_kind)
{
    guard g(lock());
    std::u16string found;
    for (const std::u16string& folder_text : searched_folders(state(), model_kind)) {
        if (find_in_folder(file_name, folder_text, found)) {
            return found;
        }
    }
    return {};
}

void set_extra_model_folders(const std::vector<std::u16string>& folders)
{
    guard g(lock());
    state_type& s = state();
    s.extra_folders.clear();
    for (const std::u16string& f : folders) {
        if (!f.empty()) {
            s.extra_folders.push_back(normalize(f));
        }
    }
}

std::vector<std::u16string> extra_model_folders()
{
    guard g(lock());
    return state().extra_folders;
}

std::u16string find_model_file_any_kind(const std::u16string& file_name)
{
    return find_model_file(file_name, any_model_kind);
}

std::u16string find_existing_model_file(const std::u16string& file_name, int32_t model_kind, std::u16string* folder)
{
    if (folder != nullptr) {
        folder->clear();
    }
    if (file_name.empty()) {
        return {};
    }
    guard g(lock());
    const state_type& s = state();
    // The folders find_model_file searches, the extra folders (also without a directory map),
    // then the name as it stands (relative to the working folder, or a path of its own).
    std::vector<std::u16string> folders = searched_folders(s, model_kind);
    folders.insert(folders.end(), s.extra_folders.begin(), s.extra_folders.end());
    folders.emplace_back();
    std::u16string found;
    for (const std::u16string& folder_text : folders) {
        if (find_in_folder(file_name, folder_text, found)) {
            if (folder != nullptr) {
                *folder = found;
            }
            return found + file_name;
        }
    }
    // The name's folder part as given, its last element as installed.
    const size_t cut = file_name.find_last_of(u"/\\");
    const std::u16string name_folder = file_name.substr(0, cut == std::u16string::npos ? 0 : cut + 1);
    for (const std::u16string& folder_text : folders) {
        const std::u16string f = normalize(folder_text);
        try {
            const std::string spelt = regular_file_any_case(utf16_to_utf8(f + file_name));
            if (spelt.empty()) {
                continue;
            }
            const std::u16string path = f + name_folder + from_path(to_path(utf8_to_utf16(spelt)).filename());
            if (is_model_file(to_path(path))) {
                if (folder != nullptr) {
                    *folder = f;
                }
                return path;
            }
        } catch (const std::exception&) {
            // A text that is no valid UTF-16 names no file.
        }
    }
    return {};
}

std::u16string installed_name_any_case(const std::u16string& file_name)
{
    std::u16string folder;
    const std::u16string path = find_existing_model_file(file_name, any_model_kind, &folder);
    return path.empty() ? std::u16string() : path.substr(folder.size());
}

std::vector<std::filesystem::path> existing_model_folders(int32_t model_kind)
{
    guard g(lock());
    const state_type& s = state();
    std::vector<std::filesystem::path> out;
    const auto d = s.directories.find(model_kind);
    if (d == s.directories.end()) {
        return out;
    }
    for (const auto& [kind, text] : s.folders) {
        if (text.empty() || is_placeholder(text)) {
            continue;
        }
        const std::filesystem::path p = to_path(combine(text, d->second));
        if (path_exists(p)) {
            out.push_back(p);
        }
    }
    return out;
}

std::u16string default_model_folder(int32_t model_kind, const std::u16string& file_name)
{
    const std::string extension = to_path(file_name).extension().string();
    if (model_kind == 1 && equals(extension, ".sgfvom", true)) {
        const std::u16string support = model_folder(2, 1);
        if (path_exists(to_path(support))) {
            return support;
        }
        return model_folder(1, 1);
    }
    if (model_kind == 2 && (equals(extension, ".las", true) || equals(extension, ".los", true))) {
        return model_folder(3, 3);
    }
    return model_folder(3, model_kind);
}

std::u16string expand_placeholders(const std::u16string& text)
{
    guard g(lock());
    std::u16string out = text;
    for (const auto& [name, folder_text] : state().placeholders) {
        // set_placeholder refuses a folder that holds its own name, so this ends.
        for (size_t at = out.find(name); at != std::u16string::npos; at = out.find(name)) {
            out.replace(at, name.size(), folder_text);
        }
    }
    return out;
}

bool is_placeholder(const std::u16string& text)
{
    return !text.empty() && text.front() == u'$' && text.back() == u'$';
}

std::map<std::string, std::string> child_elements(const xml::dom& document, xml::dom::vertex element)
{
    std::map<std::string, std::string> out;
    for (const auto edge : boost::make_iterator_range(boost::out_edges(element, document.graph()))) {
        const xml::dom::vertex child = boost::target(edge, document.graph());
        if (const auto* e = std::get_if<xml::dom::element>(&document[child])) {
            out.emplace(e->name, element_text(document, child));
        }
    }
    return out;
}

std::string element_text(const xml::dom& document, xml::dom::vertex element)
{
    std::string out;
    for (const auto edge : boost::make_iterator_range(boost::out_edges(element, document.graph()))) {
        const xml::dom::vertex child = boost::target(edge, document.graph());
        if (const auto* t = std::get_if<xml::dom::text>(&document[child])) {
            out += t->value;
        }
    }
    return out;
}

std::vector<std::filesystem::path> take_refused_model_files()
{
    guard g(lock());
    std::set<std::filesystem::path>& refused = state().refused;
    std::vector<std::filesystem::path> out(refused.begin(), refused.end());
    refused.clear();
    return out;
}

} // namespace Vexlo::geo2::settings
