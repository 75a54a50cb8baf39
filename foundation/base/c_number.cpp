#include "foundation/base/c_number.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The magnitude of a decimal text that std::from_chars called out of range: an exponent field
// or integer digits that make it large overflow, anything else underflows.
bool overflows(const char* digits, const char* end)
{
    long exponent = 0;
    bool negative_exponent = false;
    long integer_digits = 0;
    bool leading = true;
    const char* p = digits;
    for (; p < end && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            break;
        }
        if (leading && *p == '0') {
            continue;
        }
        leading = false;
        ++integer_digits;
    }
    if (integer_digits == 0) {
        // 0.000ddd: count the zeros after the point as a negative exponent.
        if (p < end && *p == '.') {
            ++p;
            long zeros = 0;
            while (p < end && *p == '0') {
                ++zeros;
                ++p;
            }
            integer_digits = -zeros;
        }
    }
    while (p < end && *p != 'e' && *p != 'E') {
        ++p;
    }
    if (p < end) {
        ++p;
        if (p < end && (*p == '+' || *p == '-')) {
            negative_exponent = *p == '-';
            ++p;
        }
        for (; p < end && *p >= '0' && *p <= '9'; ++p) {
            if (exponent < 100000000) {
                exponent = exponent * 10 + (*p - '0');
            }
        }
    }
    const long magnitude = integer_digits + (negative_exponent ? -exponent : exponent);
    return magnitude > 0;
}

} // namespace

double read_c_double(const char* first, const char* last, const char** stop, bool* out_of_range)
{
    if (out_of_range != nullptr) {
        *out_of_range = false;
    }
    const char* p = first;
    while (p < last && is_c_space(*p)) {
        ++p;
    }
    bool negative = false;
    if (p < last && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // from_chars takes no '+' and reads the sign itself only as '-': the sign is applied here, so
    // "-+1" and "--1" stay unread as with strtod.
    if (p < last && (*p == '+' || *p == '-')) {
        if (stop != nullptr) {
            *stop = first;
        }
        return 0.0;
    }
    double value = 0.0;
    if (last - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        const std::from_chars_result h = std::from_chars(p + 2, last, value, std::chars_format::hex);
        if (h.ptr != p + 2) {
            if (h.ec == std::errc::result_out_of_range) {
                if (out_of_range != nullptr) {
                    *out_of_range = true;
                }
                // A binary exponent field decides: 'p' followed by a non-negative power overflows.
                const char* e = static_cast<const char*>(std::memchr(p + 2, 'p', static_cast<size_t>(h.ptr - p - 2)));
                if (e == nullptr) {
                    e = static_cast<const char*>(std::memchr(p + 2, 'P', static_cast<size_t>(h.ptr - p - 2)));
                }
                value = e != nullptr && e + 1 < h.ptr && e[1] == '-' ? 0.0 : HUGE_VAL;
            }
            if (stop != nullptr) {
                *stop = h.ptr;
            }
            return negative ? -value : value;
        }
    }
    const std::from_chars_result r = std::from_chars(p, last, value, std::chars_format::general);
    if (r.ptr == p) {
        if (stop != nullptr) {
            *stop = first;
        }
        return 0.0;
    }
    if (r.ec == std::errc::result_out_of_range) {
        if (out_of_range != nullptr) {
            *out_of_range = true;
        }
        value = overflows(p, r.ptr) ? HUGE_VAL : 0.0;
    }
    if (stop != nullptr) {
        *stop = r.ptr;
    }
    return negative ? -value : value;
}

double read_c_double(const char* text, const char** stop, bool* out_of_range)
{
    return read_c_double(text, text + std::strlen(text), stop, out_of_range);
}
