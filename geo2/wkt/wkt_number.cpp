#include "geo2/wkt/wkt_number.h"

#include "foundation/base/format.h"

#include <algorithm>
#include <charconv>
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
    // std::to_chars with a precision writes the bytes printf's "%.*e" and "%.*f" write in the C
    // locale, without the locale and stream set-up per number. The buffer holds the longest fixed
    // text a double can give (309 digits, the point and 340 decimals).
    char text[720];
    const bool scientific = notation == number_notation::scientific;
    const auto [end, error] = std::to_chars(text, text + sizeof text, value,
                                            scientific ? std::chars_format::scientific : std::chars_format::fixed,
                                            decimals);
    if (error != std::errc()) {
        return format_string(scientific ? "%.*e" : "%.*f", decimals, value);
    }
    const char* const first = text;
    const char* last = end;
    if (!scientific && std::find(first, last, '.') != last) {
        while (last != first && last[-1] == '0') {
            --last;
        }
        while (last != first && last[-1] == '.') {
            --last;
        }
    }
    return std::string(first, last);
}

} // namespace Vexlo::geo2::wkt
