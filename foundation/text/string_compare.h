// Comparison and search of byte strings, with an ignore-case flag.
//
// Case folding and the character classes are those of the classic locale, which the program never
// changes: only A-Z and a-z fold onto each other; white space is space, tab, LF, VT, FF and CR;
// punctuation is the 32 printable ASCII characters that are neither letters, digits nor space.
// Bytes from 0x80 up (UTF-8 sequences, for instance) never fold, belong to no class, and compare
// exactly.
#pragma once

#include <string>
#include <vector>

// Same length and same bytes; with ignore_case, ASCII letters fold.
bool equals(const std::string& a, const std::string& b, bool ignore_case);
// equals() after erasing white space and/or punctuation from copies of both texts.
bool equals_normalized(const std::string& a, const std::string& b, bool ignore_case, bool remove_white_space,
                       bool remove_punctuation);
// False when a or b is empty; else a equals b, or (a, b) equals the alternatives (c, d) or (d, c).
bool matches_pair(const std::string& a, const std::string& b, const std::string& c, const std::string& d,
                  bool ignore_case);
// An empty part is always contained.
bool contains(const std::string& text, const std::string& part, bool ignore_case);
// all: every part contained (an empty list: true); else any part contained (an empty list: false).
// Stops at the first part that decides the answer.
bool contains_all_or_any(const std::string& text, const std::vector<std::string>& parts, bool all, bool ignore_case);
// An empty prefix/suffix matches; one longer than the text does not.
bool starts_with(const std::string& text, const std::string& prefix, bool ignore_case);
bool starts_with_any(const std::string& text, const std::vector<std::string>& prefixes, bool ignore_case);
bool ends_with(const std::string& text, const std::string& suffix, bool ignore_case);
bool ends_with_any(const std::string& text, const std::vector<std::string>& suffixes, bool ignore_case);

// The classic-locale classes and folding, for the editing helpers.
namespace text_ascii {

constexpr bool is_space(unsigned c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}
constexpr bool is_alpha(unsigned c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
constexpr bool is_digit(unsigned c)
{
    return c >= '0' && c <= '9';
}
constexpr bool is_punct(unsigned c)
{
    return c > ' ' && c < 0x7F && !is_alpha(c) && !is_digit(c);
}
constexpr unsigned to_upper(unsigned c)
{
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}
// The same on a char; bytes above 0x7F stay as they are.
constexpr char to_upper_char(char c)
{
    return static_cast<char>(to_upper(static_cast<unsigned char>(c)));
}
constexpr unsigned to_lower(unsigned c)
{
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

} // namespace text_ascii
