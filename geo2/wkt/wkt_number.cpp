#include "geo2/wkt/wkt_number.h"

#include "foundation/base/format.h"

#include <algorithm>
#include <cmath>

namespace Vexlo::geo2::wkt {

std::string format_number(double value, int decimals, int extra_decimals)
{
    if (decimals >= 0) {
        return format_number(value, fixed_precision(decimals));
    }
    return format_number(value, balanced_precision(extra_decimals < 0 ? 0 : extra_decimals));
}

std::string format_number(double value, const precision& policy)
{
    if (std::fabs(value) <= 2.220446049250313e-16) {
        return "0";
    }
    const auto [count, notation] = policy.number_format_of(value);
    // A double never needs more than this many decimals; the cap keeps a wild policy from
    // asking for a huge text.
    const int decimals = std::clamp(count, 0, 340);
    if (notation == number_notation::scientific) {
        return format_string("%.*e", decimals, value);
    }
    std::string text = format_string("%.*f", decimals, value);
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') {
            text.pop_back();
        }
        while (!text.empty() && text.back() == '.') {
            text.pop_back();
        }
    }
    return text;
}

} // namespace Vexlo::geo2::wkt
