#include "foundation/text/suite_strings.h"

#include <algorithm>
#include <iterator>

namespace {

struct SuiteText {
    uint32_t id;
    const char* text;
};

// Sorted by number.
constexpr SuiteText kTexts[] = {
    // Position filter types 0-15 (15 is 20016; 20015 is not a filter type).
    {20000, "Filter type 0"},
    {20001, "Filter type 1"},
    {20002, "Filter type 2"},
    {20003, "Filter type 3"},
    {20004, "Filter type 4"},
    {20005, "Filter type 5"},
    {20006, "Filter type 6"},
    {20007, "Filter type 7"},
    {20008, "Filter type 8"},
    {20009, "Filter type 9"},
    {20010, "Filter type 10"},
    {20011, "Filter type 11"},
    {20012, "Filter type 12"},
    {20013, "Filter type 13"},
    {20014, "Filter type 14"},
    {20016, "Filter type 15"},
    // Quality classes of a filter length, coarsest first.
    {20060, "Very low quality (above 1 m)"},
    {20061, "Low quality (0.35 m to 1 m)"},
    {20063, "Medium quality (0.1375 m to 0.35 m)"},
    {20065, "High quality (0.05 m to 0.1375 m)"},
    {20066, "Very high quality (up to 0.05 m)"},
    // Code texts of the block file queries: none and unknown.
    {42806, "None"},
    {42808, "Unknown"},
    {43320, "Unknown"},
};

} // namespace

CString SRES_GetString(uint32_t id)
{
    const auto* end = std::end(kTexts);
    const auto* found = std::lower_bound(std::begin(kTexts), end, id,
                                         [](const SuiteText& t, uint32_t value) { return t.id < value; });
    if (found != end && found->id == id) {
        return found->text;
    }
    CString text;
    text.Format("Suite text %u", id);
    return text;
}
