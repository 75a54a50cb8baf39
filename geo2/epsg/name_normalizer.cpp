/*
 * Cleans names in place for use as WKT identifiers and map keys, and strips style prefixes from
 * names read back. The other normalising functions all end in to_wkt_name, which replaces
 * characters, collapses and trims underscores, sets the case and adds the prefix, in that order.
 * No state is kept between calls.
 */
#include "geo2/epsg/name_normalizer.h"

#include <locale>

namespace Vexlo::geo2::epsg_db {

namespace {

// Works on single bytes, so each byte of a UTF-8 letter outside ASCII fails the test; the
// resulting run of '_' later collapses to one.
bool is_name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+';
}

void apply_case(std::string& name, int name_case)
{
    // The classic locale keeps the result independent of the program's global locale, so that keys
    // made at different times agree.
    const std::locale& locale = std::locale::classic();
    switch (name_case) {
    case name_case_upper:
        for (char& c : name) {
            c = std::toupper(c, locale);
        }
        break;
    case name_case_lower:
        for (char& c : name) {
            c = std::tolower(c, locale);
        }
        break;
    case name_case_words: {
        for (char& c : name) {
            c = std::tolower(c, locale);
        }
        size_t start = 0;
        // Each pass handles one word, and the last one sets start past the size, which ends the
        // loop. In "x_axis_translation" the one-letter word becomes "X", while "axis", with four
        // letters, only gets its first letter raised.
        while (start <= name.size()) {
            size_t end = name.find('_', start);
            if (end == std::string::npos) {
                end = name.size();
            }
            const size_t length = end - start;
            if (length > 3) {
                name[start] = std::toupper(name[start], locale);
            } else {
                for (size_t i = start; i < end; ++i) {
                    name[i] = std::toupper(name[i], locale);
                }
            }
            start = end + 1;
        }
        break;
    }
    default:
        break;
    }
}

} // namespace

void collapse_repeats(std::string& text, char c)
{
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        if (ch == c && !out.empty() && out.back() == c) {
            continue;
        }
        out.push_back(ch);
    }
    text.swap(out);
}

bool to_wkt_name(const std::string& prefix, std::string& name, int name_case)
{
    if (name.empty()) {
        return false;
    }
    for (char& c : name) {
        if (!is_name_char(c)) {
            c = '_';
        }
    }
    // Must follow the replacement, which creates the runs: "A / B" becomes "A___B" and then "A_B".
    // A leading '_' stays.
    collapse_repeats(name, '_');
    while (!name.empty() && name.back() == '_') {
        name.pop_back();
    }
    apply_case(name, name_case);
    // Added last, so the prefix escapes both the case change and the trimming.
    name.insert(0, prefix);
    return true;
}

std::string wkt_name(const std::string& prefix, const std::string& name, int name_case)
{
    std::string copy = name;
    to_wkt_name(prefix, copy, name_case);
    return copy;
}

std::string normalized_name(const std::string& name, int name_case)
{
    return wkt_name(std::string(), name, name_case);
}

bool normalize_name(std::string& name, int name_case)
{
    return to_wkt_name(std::string(), name, name_case);
}

void strip_name_prefix(std::string& name, bool datum)
{
    if (name.size() > 2) {
        if (name.compare(0, 2, "D_") == 0) {
            name.erase(0, 2);
        }
        if (name.compare(0, 2, "D ") == 0) {
            name.erase(0, 2);
        }
    }
    if (datum) {
        if (name.size() > 3 && name.compare(0, 3, "FD_") == 0) {
            name.erase(0, 3);
        }
        return;
    }
    // Any second character is accepted. The GCS_ test comes afterwards, so "FD_GCS_X1" loses both
    // prefixes and gives "X1".
    if (name.size() > 3 && name[0] == 'F' && name[2] == '_') {
        name.erase(0, 3);
    }
    if (name.size() > 4 && name.compare(0, 4, "GCS_") == 0) {
        name.erase(0, 4);
    }
}

} // namespace Vexlo::geo2::epsg_db
