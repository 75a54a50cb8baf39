// Text matching of the coordinate manager: names split into words, and the word test on a datum.
#pragma once

#include "foundation/text/string_compare.h"
#include "geo2/operations/geodetic_datum.h"

#include <string>
#include <vector>

namespace Vexlo::geo2::manager_text {

// The words of a name, split at spaces, underscores and hyphens. Adjacent separators give empty
// words, which every text contains.
inline std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> out(1);
    for (const char c : text) {
        if (c == ' ' || c == '_' || c == '-') {
            out.emplace_back();
        } else {
            out.back().push_back(c);
        }
    }
    return out;
}

// The datum's name, or else its ellipsoid's name, holds every word (letter case ignored).
inline bool datum_holds_words(const geodetic_datum& d, const std::vector<std::string>& list)
{
    return contains_all_or_any(d.name, list, true, true) || contains_all_or_any(d.ellipsoid.name, list, true, true);
}

} // namespace Vexlo::geo2::manager_text
