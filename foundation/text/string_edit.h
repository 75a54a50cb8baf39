// Small editing helpers for names and paths: pieces of a text, replacing, case, splitting into
// words, folder paths, and file-name wildcards as regular expressions.
//
// Letters, digits, white space and case changes concern ASCII only (the classic locale); bytes
// from 0x80 up, and UTF-16 units from 0x80 up, are neither letters nor digits and keep their case.
#pragma once

#include <locale>
#include <string>
#include <vector>

// The first / last n characters, or the whole text when n is not smaller than its length.
std::string left(const std::string& text, size_t n);
std::string right(const std::string& text, size_t n);
// From position on, at most count characters (all of them without count); empty when position
// is not inside the text.
std::string mid(const std::string& text, size_t position, size_t count);
std::string mid(const std::string& text, size_t position);

// Replaces every occurrence, left to right; the search resumes after each inserted replacement, so
// a replacement that holds the search text is not searched again. An empty search text changes
// nothing.
void replace_all(std::string& text, const std::string& search, const std::string& replacement);
void replace_all(std::u16string& text, const std::u16string& search, const std::u16string& replacement);

// When the text ends with the suffix (ASCII letters folded), that trailing occurrence is replaced
// and the result is true; otherwise the text is unchanged and the result false. An empty suffix
// counts as present and changes nothing.
bool replace_suffix_ignore_case(std::string& text, const std::string& suffix, const std::string& replacement);
bool replace_suffix_ignore_case(std::u16string& text, const std::u16string& suffix,
                                const std::u16string& replacement);

// Trailing white space removed, backslashes turned into '/', then one final '/' ensured (flag set)
// or one final '/' removed (flag clear). A path that is empty after the trim stays empty.
std::string normalize_folder_path(const std::string& path, bool with_trailing_separator);
std::u16string normalize_folder_path(const std::u16string& path, bool with_trailing_separator);

// folder + separator + name. An empty folder gives the name; a folder that already ends with the
// name (ASCII letters folded) is returned as it is; a folder ending in '/' or '\' takes the name
// directly; otherwise the separator is '\' when the folder holds one anywhere, else '/'.
std::string join_path(const std::string& folder, const std::string& name);
std::u16string join_path(const std::u16string& folder, const std::u16string& name);

// A-Z become a-z; everything else is kept (in the UTF-16 form too).
std::string to_lower_copy(const std::string& text);
std::u16string to_lower_copy(const std::u16string& text);

// Each white-space separated word starts upper case and continues lower case, through the given
// locale's classification and case mapping of single bytes.
std::string to_title_case(const std::string& text, const std::locale& locale);

// One space inserted where a letter follows a digit or a digit follows a letter ("WGS84" gives
// "WGS 84").
std::string separate_letters_digits(const std::string& text);

// separate_letters_digits(), then split at every space, underscore and hyphen: adjacent separators
// give empty words between them, a separator at either end an empty first or last word, and an
// empty text one empty word.
std::vector<std::string> split_string(const std::string& text);

// Every character in 32..126; an empty text is printable.
bool is_printable_ascii(const std::string& text);
bool is_printable_ascii(const std::u16string& text);

// A file-name wildcard as a regular expression: regex metacharacters escaped, '?' any one
// character, '*' any run; an empty pattern matches everything (".*").
std::string wildcard_to_regex(const std::string& pattern);
