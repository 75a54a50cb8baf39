/*
 * Reads dates, times of day and angles out of loosely punctuated text, and writes angles back as
 * text. The date and angle readers move one cursor through the text, so the order of the scanner
 * calls decides which number becomes which field. The seconds reader builds on the time reader.
 */
#include "foundation/text/dms_text.h"

#include "foundation/base/format.h"
#include "foundation/text/number_scan.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kDigits = "0123456789";
constexpr const char* kDigitsAndPoint = "0123456789.";

using text_scan::next_integer;
using text_scan::next_real;

} // namespace

CVEXLOTime parse_date_text(const std::string& text)
{
    const char* s = text.c_str();
    const char* first = std::strpbrk(s, kDigits);
    if (text.empty() || first == nullptr) {
        return CVEXLOTime();
    }
    const char* position = s;
    const uint16_t lead = static_cast<uint16_t>(next_integer(position, kDigits));
    uint16_t year = 0, month = 0, day = 0;
    // Text left after the first number means separated fields; a run that ends the text goes to
    // the fixed-width split below, where lead is not used.
    if (*position != '\0') {
        if (lead > 1000) {
            year = lead;
            month = static_cast<uint16_t>(next_integer(position, kDigits));
            day = static_cast<uint16_t>(next_integer(position, kDigits));
        } else {
            day = lead;
            month = static_cast<uint16_t>(next_integer(position, kDigits));
            year = static_cast<uint16_t>(next_integer(position, kDigits));
        }
    } else {
        int d = 0, m = 0, y = 0;
        const size_t count = std::strlen(first);
        // Any other length leaves day, month and year at 0, and the year then becomes 2000 below.
        if (count == 6) {
            std::sscanf(first, "%2d%2d%2d", &d, &m, &y);
        } else if (count == 8) {
            std::sscanf(first, "%2d%2d%4d", &d, &m, &y);
        }
        day = static_cast<uint16_t>(d);
        month = static_cast<uint16_t>(m);
        year = static_cast<uint16_t>(y);
    }
    if (year <= 99) {
        year = static_cast<uint16_t>(year + 2000);
    }
    CVEXLOTime t;
    t.SetDateTime(year, month, day, 0, 0, 0.0);
    return t;
}

CVEXLOTime parse_time_text(const std::string& text)
{
    const char* s = text.c_str();
    if (std::strpbrk(s, kDigitsAndPoint) == nullptr) {
        return CVEXLOTime();
    }
    const text_scan::TimeFields f = text_scan::split_time_fields(s);
    double seconds = f.seconds;
    if (seconds == 0.0) {
        seconds = f.whole_seconds;
    }
    CVEXLOTime t;
    t.SetDateTime(0, 0, 0, f.hour, f.minute, seconds);
    return t;
}

double parse_time_of_day_seconds(const std::string& text)
{
    return parse_time_text(text).GetSeconds();
}

std::string format_dms(double degrees, int32_t decimals, bool latitude)
{
    const char letter = degrees >= 0.0 ? (latitude ? 'N' : 'E') : (latitude ? 'S' : 'W');
    const double a = std::fabs(degrees);
    double d = std::floor(a);
    const double m = (a - d) * 60.0;
    double minutes = std::floor(m);
    double seconds = (m - minutes) * 60.0;
    const double unit = std::pow(10.0, -decimals);
    // Seconds that would print as 60 are carried first: with no decimals, 10.99999 splits into 10,
    // 59 and 59.964, which is at least 59.5, so the text reads 11;00;00. The remainder, here
    // -0.036, is why the print call takes the absolute value.
    if (seconds >= 60.0 - 0.5 * unit) {
        seconds -= 60.0;
        minutes += 1.0;
        if (minutes >= 60.0) {
            minutes -= 60.0;
            d += 1.0;
        }
    }
    // Two digits, the point and the decimals: 2 decimals need width 5, as in 05.25.
    const int width = decimals > 0 ? decimals + 3 : 2;
    // Whole degrees and minutes print with %.0f: the text of %d without an int conversion.
    return format_string("%2.0f;%02.0f;%0*.*lf%c", d, minutes, width, decimals, std::fabs(seconds), letter);
}

double parse_dms(const std::string& text)
{
    const char* s = text.c_str();
    double sign = 1.0;
    const char* mark = std::strpbrk(s, "nNeEsSwW+-");
    if (mark != nullptr && std::strchr("-SWsw", *mark) != nullptr) {
        sign = -1.0;
    }
    const char* position = s;
    const double d = next_real(position, kDigits);
    const double m = next_real(position, kDigits);
    const double sec = next_real(position, kDigits);
    // The sign is applied after the sum so that minutes and seconds count the same way as the
    // degrees: 12;30;00S gives -12.5, not -11.5.
    return (d + m / 60.0 + sec / 3600.0) * sign;
}
