/*
 * Edits names and paths, with most of the work done in templates that serve both std::string and
 * std::u16string; the public overloads only forward to them. The templates turn each character
 * into its unsigned type before using the ASCII helpers, so units from 0x80 up keep their value.
 * Functions that return a string leave their input alone, while replace_all and
 * replace_suffix_ignore_case change the caller's text. Word splitting and wildcard conversion are
 * built on the simpler helpers here.
 */
#include "foundation/text/string_edit.h"

#include "foundation/text/string_compare.h"

namespace {

template <typename Str>
void replace_all_of(Str& text, const Str& search, const Str& replacement)
{
    if (search.empty()) {
        return; // every position would match, forever
    }
    size_t position = 0;
    while ((position = text.find(search, position)) != Str::npos) {
        text.replace(position, search.size(), replacement);
        // Skips the inserted text. Replacing "a" by "aa" in "aba" gives "aabaa"; without the skip
        // the new "a" would be found again and the loop would not end.
        position += replacement.size();
    }
}

template <typename Str>
bool ends_with_folded(const Str& text, const Str& suffix)
{
    // Keeps the start position below from wrapping around when the suffix is longer than the text.
    if (suffix.size() > text.size()) {
        return false;
    }
    const size_t start = text.size() - suffix.size();
    for (size_t i = 0; i < suffix.size(); ++i) {
        const auto x = static_cast<std::make_unsigned_t<typename Str::value_type>>(text[start + i]);
        const auto y = static_cast<std::make_unsigned_t<typename Str::value_type>>(suffix[i]);
        if (text_ascii::to_upper(x) != text_ascii::to_upper(y)) {
            return false;
        }
    }
    return true;
}

template <typename Str>
bool replace_suffix_of(Str& text, const Str& suffix, const Str& replacement)
{
    if (!ends_with_folded(text, suffix)) {
        return false;
    }
    // An empty suffix would otherwise turn the replacement into an append. Folding maps one
    // character to one, so the matched part is exactly as long as the suffix: "Map.TXT" with
    // ".txt" and ".csv" becomes "Map.csv".
    if (!suffix.empty()) {
        text.replace(text.size() - suffix.size(), suffix.size(), replacement);
    }
    return true;
}

template <typename Str>
Str normalize_folder_of(const Str& path, bool with_trailing_separator)
{
    using Unit = std::make_unsigned_t<typename Str::value_type>;
    Str out = path;
    while (!out.empty() && text_ascii::is_space(static_cast<Unit>(out.back()))) {
        out.pop_back();
    }
    // Must come before the calls to back() below, which need at least one character.
    if (out.empty()) {
        return out;
    }
    for (auto& c : out) {
        if (c == '\\') {
            c = '/';
        }
    }
    // The backslashes are already converted, so testing for '/' is enough. Only one separator is
    // removed: "a//" becomes "a/".
    if (with_trailing_separator) {
        if (out.back() != '/') {
            out.push_back('/');
        }
    } else if (out.back() == '/') {
        out.pop_back();
    }
    return out;
}

template <typename Str>
Str join_path_of(const Str& folder, const Str& name)
{
    // An empty name also ends up here, because an empty suffix always matches, so the folder comes
    // back without an added separator. Past this point the folder is not empty and back() is
    // valid.
    if (folder.empty() || ends_with_folded(folder, name)) {
        return folder.empty() ? name : folder;
    }
    if (folder.back() == '/' || folder.back() == '\\') {
        return folder + name;
    }
    // Follows the style the folder already uses: "C:\data" and "map.txt" give "C:\data\map.txt",
    // while "data" gives "data/map.txt".
    const typename Str::value_type separator = folder.find('\\') != Str::npos ? '\\' : '/';
    return folder + separator + name;
}

template <typename Str>
Str to_lower_of(const Str& text)
{
    using Unit = std::make_unsigned_t<typename Str::value_type>;
    Str out = text;
    for (auto& c : out) {
        c = static_cast<typename Str::value_type>(text_ascii::to_lower(static_cast<Unit>(c)));
    }
    return out;
}

template <typename Str>
bool is_printable_of(const Str& text)
{
    using Unit = std::make_unsigned_t<typename Str::value_type>;
    for (const auto c : text) {
        const auto u = static_cast<Unit>(c);
        // Tabs, line breaks and DEL (127) fail as well as everything beyond ASCII.
        if (u < 32 || u > 126) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string left(const std::string& text, size_t n)
{
    return n < text.size() ? text.substr(0, n) : text;
}

std::string right(const std::string& text, size_t n)
{
    // The comparison also protects the subtraction, which would wrap around for an n above the
    // length.
    return n < text.size() ? text.substr(text.size() - n) : text;
}

std::string mid(const std::string& text, size_t position, size_t count)
{
    // substr throws when the position lies beyond the end; the test turns that into an empty
    // result. A count reaching past the end is cut by substr itself.
    return position < text.size() ? text.substr(position, count) : std::string();
}

std::string mid(const std::string& text, size_t position)
{
    return mid(text, position, std::string::npos);
}

void replace_all(std::string& text, const std::string& search, const std::string& replacement)
{
    replace_all_of(text, search, replacement);
}

void replace_all(std::u16string& text, const std::u16string& search, const std::u16string& replacement)
{
    replace_all_of(text, search, replacement);
}

bool replace_suffix_ignore_case(std::string& text, const std::string& suffix, const std::string& replacement)
{
    return replace_suffix_of(text, suffix, replacement);
}

bool replace_suffix_ignore_case(std::u16string& text, const std::u16string& suffix,
                                const std::u16string& replacement)
{
    return replace_suffix_of(text, suffix, replacement);
}

std::string normalize_folder_path(const std::string& path, bool with_trailing_separator)
{
    return normalize_folder_of(path, with_trailing_separator);
}

std::u16string normalize_folder_path(const std::u16string& path, bool with_trailing_separator)
{
    return normalize_folder_of(path, with_trailing_separator);
}

std::string join_path(const std::string& folder, const std::string& name)
{
    return join_path_of(folder, name);
}

std::u16string join_path(const std::u16string& folder, const std::u16string& name)
{
    return join_path_of(folder, name);
}

std::string to_lower_copy(const std::string& text)
{
    return to_lower_of(text);
}

std::u16string to_lower_copy(const std::u16string& text)
{
    return to_lower_of(text);
}

std::string to_title_case(const std::string& text, const std::locale& locale)
{
    // The facet belongs to the locale, so the reference is good only while a locale holding it
    // exists.
    const auto& ctype = std::use_facet<std::ctype<char>>(locale);
    std::string out = text;
    bool word_start = true;
    for (char& c : out) {
        c = word_start ? ctype.toupper(c) : ctype.tolower(c);
        // Only white space starts a new word, so a hyphen does not: in the classic locale
        // "new-york CITY" becomes "New-york City".
        word_start = ctype.is(std::ctype_base::space, c);
    }
    return out;
}

std::string separate_letters_digits(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    // Zero is neither letter nor digit, so no space is put before the first character.
    unsigned previous = 0;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((text_ascii::is_alpha(previous) && text_ascii::is_digit(u)) ||
            (text_ascii::is_digit(previous) && text_ascii::is_alpha(u))) {
            out.push_back(' ');
        }
        out.push_back(c);
        previous = u;
    }
    return out;
}

std::vector<std::string> split_string(const std::string& text)
{
    const std::string separated = separate_letters_digits(text);
    // Starts with one empty word so that back() is valid from the first character on. "utm_zone32"
    // is first spaced to "utm_zone 32" and then splits into "utm", "zone" and "32".
    std::vector<std::string> words(1);
    for (const char c : separated) {
        if (c == ' ' || c == '_' || c == '-') {
            words.emplace_back();
        } else {
            words.back().push_back(c);
        }
    }
    return words;
}

bool is_printable_ascii(const std::string& text)
{
    return is_printable_of(text);
}

bool is_printable_ascii(const std::u16string& text)
{
    return is_printable_of(text);
}

std::string wildcard_to_regex(const std::string& pattern)
{
    std::string out = pattern.empty() ? std::string("*") : pattern;
    // The backslash first, so that the later escapes are not doubled.
    for (const char meta : std::string("\\^.$|()[]*+?/")) {
        const std::string plain(1, meta);
        replace_all(out, plain, "\\" + plain);
    }
    // The wildcards were escaped by the loop and are recognised here in that form. Rewriting them
    // earlier would get the new '.' and '*' escaped too. "*.shp" becomes "\*\.shp" and then
    // ".*\.shp". No anchors are added, so whether the whole name must match depends on how the
    // expression is applied.
    replace_all(out, "\\?", ".");
    replace_all(out, "\\*", ".*");
    return out;
}
