/*
 * Keeps model files under their bare names, each with the outcome of one disk check. Adding strips
 * the directory, converts the name to UTF-16, resolves it through the settings, then replaces or
 * appends the entry. Removal reduces its argument the same way, so both match an entry whatever
 * folder it resolved to.
 */
#include "geo2/manager/model_file_list.h"

#include "foundation/base/unicode.h"
#include "foundation/text/string_edit.h"
#include "geo2/grids/settings.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

namespace Vexlo::geo2 {

namespace {

// Set-up texts name files the way the suite writes them: either separator may appear.
std::u16string file_name_part(const std::string& text)
{
    // The last separator of either sort counts: "a\b/c.gsb" gives "c.gsb", and a trailing one
    // gives an empty name.
    const size_t slash = text.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
    if (is_valid_utf8(name)) {
        return utf8_to_utf16(name);
    }
    // Bytes that are not valid UTF-8 are read as Windows-1252.
    return cp1252_to_utf16(name);
}

std::u16string file_name_part(const std::u16string& path)
{
    const size_t slash = path.find_last_of(u"/\\");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

bool same_file_name(const std::u16string& a, const std::u16string& b)
{
    // Only a is stripped of its directory, so b must already be a bare name.
    return to_lower_copy(file_name_part(a)) == to_lower_copy(b);
}

} // namespace

void model_file_list::add(const std::string& file, int32_t kind)
{
    const std::u16string name = file_name_part(file);
    const std::u16string found = settings::find_existing_model_file(name, settings::any_model_kind);
    model_file_entry entry;
    entry.path = found.empty() ? name : found;
    entry.kind = kind;
    std::error_code error;
    // The error_code overload reports a failed check as false instead of throwing, giving status
    // 2. An unresolved bare name is tested against the working directory.
    entry.status = !entry.path.empty() && std::filesystem::exists(std::filesystem::path(entry.path), error) ? 1 : 2;
    entry.time = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const model_file_entry& e) { return same_file_name(e.path, name); });
    if (it != entries_.end()) {
        *it = std::move(entry);
    } else {
        entries_.push_back(std::move(entry));
    }
}

size_t model_file_list::remove(const std::string& file)
{
    const std::u16string name = file_name_part(file);
    const size_t before = entries_.size();
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const model_file_entry& e) { return same_file_name(e.path, name); }),
                   entries_.end());
    return before - entries_.size();
}

} // namespace Vexlo::geo2
