#include "foundation/text/dms_text.h"

#include "foundation/text/format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kDigits = "0123456789";
constexpr const char* kDigitsAndPoint = "0123456789.";

// Reads the number that starts at the next character of the set, moving past it; gives 0
// and stays when no such character is left.
long next_integer(const char*& position, const char* set)
{
    const char* start = std::strpbrk(position, set);
    if (start == nullptr) {
        return 0;
    }
    char* end = nullptr;
    const long value = std::strtol(start, &end, 10);
    position = end == start ? start : end;
    return value;
}

double next_real(const char*& position, const char* set)
{
    const char* start = std::strpbrk(position, set);
    if (start == nullptr) {
        return 0.0;
    }
    char* end = nullptr;
    const double value = std::strtod(start, &end);
    position = end == start ? start : end;
    return value;
}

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
    const char* first = std::strpbrk(s, kDigitsAndPoint);
    if (text.empty() || first == nullptr) {
        return CVEXLOTime();
    }
    const char* position = s;
    long hour_value = next_integer(position, kDigitsAndPoint);
    int hour = static_cast<int>(hour_value);
    int minute = 0;
    int whole_seconds = 0;
    double seconds = 0.0;
    if (*position != '\0' && *position != '.') {
        minute = static_cast<int>(next_integer(position, kDigitsAndPoint));
        seconds = next_real(position, kDigitsAndPoint);
    } else {
        switch (std::strlen(first)) {
        case 3:
            std::sscanf(first, "%1d%2d", &hour, &minute);
            break;
        case 4:
            std::sscanf(first, "%2d%2d", &hour, &minute);
            break;
        case 5:
            std::sscanf(first, "%1d%2d%2d", &hour, &minute, &whole_seconds);
            break;
        case 6:
            std::sscanf(first, "%2d%2d%2d", &hour, &minute, &whole_seconds);
            break;
        default:
            std::sscanf(first, "%2d%2d%lf", &hour, &minute, &seconds);
            break;
        }
    }
    if (seconds == 0.0) {
        seconds = whole_seconds;
    }
    CVEXLOTime t;
    t.SetDateTime(0, 0, 0, hour, minute, seconds);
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
    if (seconds >= 60.0 - 0.5 * unit) {
        seconds -= 60.0;
        minutes += 1.0;
        if (minutes >= 60.0) {
            minutes -= 60.0;
            d += 1.0;
        }
    }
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
    return (d + m / 60.0 + sec / 3600.0) * sign;
}
