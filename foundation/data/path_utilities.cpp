/*
 * Compares, tests, joins and converts file paths, mostly on their text. Where a path is taken
 * apart, generic_path first turns backslashes into slashes, because the path class on this
 * platform splits at slashes only. relative_path builds on absolute_path, and the UTF-8 functions
 * rely on the converters in unicode.h to reject malformed text.
 */
#include "foundation/data/path_utilities.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "foundation/base/unicode.h"

namespace fs = std::filesystem;

namespace {

char ascii_lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

fs::path generic_path(const fs::path& path)
{
    return fs::path(to_generic_separators(path.native()));
}

}  // namespace

bool is_same_path(const fs::path& a, const fs::path& b)
{
    return to_generic_separators(a.native()) == to_generic_separators(b.native());
}

bool has_extension(const fs::path& path, std::string_view extension)
{
    std::string wanted(extension);
    if (wanted.empty() || wanted.front() != '.') {
        wanted.insert(wanted.begin(), '.');
    }
    // Converting separators first keeps a dot in a folder name out of the result: for dir.x\file
    // the extension is empty.
    const std::string actual = generic_path(path).extension().native();
    return actual.size() == wanted.size() &&
           std::equal(actual.begin(), actual.end(), wanted.begin(),
                      [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool file_status_exists(const fs::path& path)
{
    std::error_code ec;
    // The error_code form reports failure without throwing. Links are followed, so one whose
    // target is gone counts as missing.
    const fs::file_status status = fs::status(path, ec);
    return !ec && status.type() != fs::file_type::not_found && status.type() != fs::file_type::none;
}

// Works unit by unit, so characters stored as surrogate pairs match only when identical.
bool equals_no_case(std::u16string_view a, std::u16string_view b, const std::locale& locale)
{
    if (a.size() != b.size()) {
        return false;
    }
    const auto& ctype = std::use_facet<std::ctype<wchar_t>>(locale);
    auto upper = [&ctype](char16_t unit) {
        // Surrogate halves have no case of their own.
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            return static_cast<wchar_t>(unit);
        }
        return ctype.toupper(static_cast<wchar_t>(unit));
    };
    for (size_t i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i])) {
            return false;
        }
    }
    return true;
}

std::string to_generic_separators(std::string_view path)
{
    std::string result(path);
    std::replace(result.begin(), result.end(), '\\', '/');
    return result;
}

std::u16string to_generic_separators(std::u16string_view path)
{
    std::u16string result(path);
    std::replace(result.begin(), result.end(), u'\\', u'/');
    return result;
}

// With the current folder /work, base data and path a/b give /work/data/a/b.
fs::path absolute_path(const fs::path& path, const fs::path& base)
{
    const fs::path p = generic_path(path);
    if (p.is_absolute()) {
        return p;
    }
    return fs::absolute(generic_path(base)) / p;
}

// From /a/b/c to /a/d, the root and a are common, b and c each become "..", and the result is
// ../../d. Equal paths give an empty result.
fs::path relative_path(const fs::path& base, const fs::path& target)
{
    // Read once, so both paths are completed against the same folder.
    const fs::path current = fs::current_path();
    const fs::path from = absolute_path(base, current);
    const fs::path to = absolute_path(target, current);
    auto f = from.begin();
    auto t = to.begin();
    while (f != from.end() && t != to.end() && *f == *t) {
        ++f;
        ++t;
    }
    fs::path result;
    for (; f != from.end(); ++f) {
        // A trailing separator shows as an empty last element; like "." it climbs nowhere.
        if (!f->empty() && *f != ".") {
            result /= "..";
        }
    }
    for (; t != to.end(); ++t) {
        result /= *t;
    }
    return result;
}

// The caller closes the stream. A null mode passes the check as empty text and then returns null.
FILE* open_c_file(const fs::path& path, const char* mode)
{
    // Checked like every text that crosses into the C runtime; throws for invalid UTF-8.
    utf8_to_utf16(mode ? std::string(mode) : std::string());
    if (mode == nullptr) {
        return nullptr;
    }
    return std::fopen(path.c_str(), mode);
}

fs::path path_from_utf8(const std::string& text)
{
    return fs::path(utf8_to_utf16(text));
}

std::string path_to_utf8(const fs::path& path)
{
    // The round trip through UTF-16 is there for its check: a native path may hold arbitrary
    // bytes, and malformed ones throw here.
    return utf16_to_utf8(utf8_to_utf16(path.native()));
}
