/*
 * Compares and searches byte strings through one character test, same_char, which either compares
 * exactly or folds ASCII letters. Whole-text, prefix and suffix checks go through equal_views on
 * string views, so no part of the text is copied; only equals_normalized works on copies, because
 * it erases characters. The list functions apply the single-text checks to one entry after another
 * and stop once the answer is known.
 */
#include "foundation/text/string_compare.h"

#include <algorithm>
#include <string_view>

namespace {

bool same_char(char x, char y, bool ignore_case)
{
    if (!ignore_case) {
        return x == y;
    }
    return text_ascii::to_upper(static_cast<unsigned char>(x)) == text_ascii::to_upper(static_cast<unsigned char>(y));
}

bool equal_views(std::string_view a, std::string_view b, bool ignore_case)
{
    // Also what makes b[i] valid in the loop, which runs over the length of a.
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (!same_char(a[i], b[i], ignore_case)) {
            return false;
        }
    }
    return true;
}

template <typename Class>
void erase_class(std::string& s, Class in_class)
{
    // remove_if only moves the kept characters to the front; the erase then cuts off the leftover
    // tail.
    s.erase(std::remove_if(s.begin(), s.end(), [&](char c) { return in_class(static_cast<unsigned char>(c)); }),
            s.end());
}

} // namespace

bool equals(const std::string& a, const std::string& b, bool ignore_case)
{
    return equal_views(a, b, ignore_case);
}

bool equals_normalized(const std::string& a, const std::string& b, bool ignore_case, bool remove_white_space,
                       bool remove_punctuation)
{
    // Works on copies, as the erasing is done in place. With both flags and ignore_case, "WGS 84"
    // and "wgs-84" become "WGS84" and "wgs84" and match. A text of nothing but erased characters
    // ends up empty and equals another such text.
    std::string x = a;
    std::string y = b;
    if (remove_white_space) {
        erase_class(x, text_ascii::is_space);
        erase_class(y, text_ascii::is_space);
    }
    if (remove_punctuation) {
        erase_class(x, text_ascii::is_punct);
        erase_class(y, text_ascii::is_punct);
    }
    return equals(x, y, ignore_case);
}

bool matches_pair(const std::string& a, const std::string& b, const std::string& c, const std::string& d,
                  bool ignore_case)
{
    // Only a and b are checked: an empty c or d simply cannot equal a non-empty text. "de", "en"
    // against "en", "de" matches through the swapped order.
    if (a.empty() || b.empty()) {
        return false;
    }
    return equals(a, b, ignore_case) || (equals(a, c, ignore_case) && equals(b, d, ignore_case)) ||
           (equals(a, d, ignore_case) && equals(b, c, ignore_case));
}

bool contains(const std::string& text, const std::string& part, bool ignore_case)
{
    if (part.empty()) {
        return true;
    }
    if (!ignore_case) {
        return text.find(part) != std::string::npos;
    }
    // Folds while comparing, so neither text needs a converted copy.
    const auto hit = std::search(text.begin(), text.end(), part.begin(), part.end(),
                                 [](char x, char y) { return same_char(x, y, true); });
    return hit != text.end();
}

bool contains_all_or_any(const std::string& text, const std::vector<std::string>& parts, bool all, bool ignore_case)
{
    for (const std::string& part : parts) {
        // One test serves both modes. With all set, the first missing part gives false; with all
        // clear, the first part found gives true. If no part decides, the answer is the value of
        // all itself.
        if (contains(text, part, ignore_case) != all) {
            return !all;
        }
    }
    return all;
}

bool starts_with(const std::string& text, const std::string& prefix, bool ignore_case)
{
    return prefix.size() <= text.size() && equal_views(std::string_view(text).substr(0, prefix.size()), prefix, ignore_case);
}

bool ends_with(const std::string& text, const std::string& suffix, bool ignore_case)
{
    // The size check must come first: with a longer suffix the subtraction would wrap around and
    // substr would throw.
    return suffix.size() <= text.size() &&
           equal_views(std::string_view(text).substr(text.size() - suffix.size()), suffix, ignore_case);
}

bool starts_with_any(const std::string& text, const std::vector<std::string>& prefixes, bool ignore_case)
{
    // An empty list gives false, while an empty prefix in the list matches whatever the text is.
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const std::string& p) { return starts_with(text, p, ignore_case); });
}

bool ends_with_any(const std::string& text, const std::vector<std::string>& suffixes, bool ignore_case)
{
    return std::any_of(suffixes.begin(), suffixes.end(),
                       [&](const std::string& s) { return ends_with(text, s, ignore_case); });
}
