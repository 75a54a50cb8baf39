// Scanning numbers and time fields out of free text, shared by the date and angle text readers.
#pragma once

#include "foundation/base/c_number.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace text_scan {

// Reads the number that starts at the next character of the set, moving past it; gives 0
// and stays when no such character is left.
inline long next_integer(const char*& position, const char* set)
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

inline double next_real(const char*& position, const char* set)
{
    const char* start = std::strpbrk(position, set);
    if (start == nullptr) {
        return 0.0;
    }
    const char* end = nullptr;
    const double value = read_c_double(start, &end);
    position = end == start ? start : end;
    return value;
}

struct TimeFields {
    int hour = 0;
    int minute = 0;
    int whole_seconds = 0; // from a run of five or six digits
    double seconds = 0.0;  // from separated numbers or a run with a fraction
};

// Hours, minutes and seconds of a time text: separated numbers ("12:30:15.5"), or one run of
// digits read by its length ("930", "1230", "93015", "123015", "123015.5"). The text must hold a
// digit or a point.
inline TimeFields split_time_fields(const char* text)
{
    const char* set = "0123456789.";
    const char* first = std::strpbrk(text, set);
    const char* position = text;
    TimeFields f;
    f.hour = static_cast<int>(next_integer(position, set));
    if (*position != '\0' && *position != '.') {
        f.minute = static_cast<int>(next_integer(position, set));
        f.seconds = next_real(position, set);
        return f;
    }
    switch (std::strlen(first)) {
    case 3:
        std::sscanf(first, "%1d%2d", &f.hour, &f.minute);
        break;
    case 4:
        std::sscanf(first, "%2d%2d", &f.hour, &f.minute);
        break;
    case 5:
        std::sscanf(first, "%1d%2d%2d", &f.hour, &f.minute, &f.whole_seconds);
        break;
    case 6:
        std::sscanf(first, "%2d%2d%2d", &f.hour, &f.minute, &f.whole_seconds);
        break;
    default:
        // hhmm then the seconds with their fraction ('.' whatever the locale).
        int used = 0;
        if (std::sscanf(first, "%2d%2d%n", &f.hour, &f.minute, &used) == 2) {
            f.seconds = read_c_double(first + used);
        }
        break;
    }
    return f;
}

} // namespace text_scan
