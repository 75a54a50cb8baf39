// Scanning numbers out of free text, shared by the date and angle text readers.
#pragma once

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
    char* end = nullptr;
    const double value = std::strtod(start, &end);
    position = end == start ? start : end;
    return value;
}

} // namespace text_scan
