#include "foundation/text/format.h"

#include <cstdio>

std::string format_string_v(const char* format, va_list args)
{
    // Measure first, then format into a buffer of exactly that size; the list is read twice.
    va_list measure;
    va_copy(measure, args);
    const int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (n <= 0) {
        return {};
    }
    std::string out(static_cast<size_t>(n) + 1, '\0');
    va_list fill;
    va_copy(fill, args);
    std::vsnprintf(out.data(), out.size(), format, fill);
    va_end(fill);
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string format_string(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string out = format_string_v(format, args);
    va_end(args);
    return out;
}
