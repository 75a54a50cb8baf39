#include "foundation/text/number_parse.h"

#include "foundation/base/c_number.h"

#include <stdexcept>

namespace {

// The number syntax is pure ASCII, so a UTF-16 text reads as its ASCII units with every other
// unit standing for a character that is neither space, sign, digit, letter nor line break.
std::string ascii_view(const std::u16string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char16_t u : text) {
        out.push_back(u < 0x80 ? static_cast<char>(u) : '#');
    }
    return out;
}

template <typename T, typename Convert>
T or_default(const std::string& text, T fallback, Convert convert)
{
    try {
        return convert(text);
    } catch (...) {
        // Every failure of the conversion, of whatever kind, means "no number here".
        return fallback;
    }
}

} // namespace

double to_double_or_default(const std::string& text, double fallback)
{
    const char* begin = text.c_str();
    const char* stop = begin;
    bool out_of_range = false;
    const double value = read_c_double(begin, begin + text.size(), &stop, &out_of_range);
    return stop == begin || out_of_range ? fallback : value;
}

double to_double_or_default(const std::u16string& text, double fallback)
{
    return to_double_or_default(ascii_view(text), fallback);
}

int32_t to_int_or_default(const std::string& text, int32_t fallback)
{
    return or_default(text, fallback, [](const std::string& s) { return static_cast<int32_t>(std::stoi(s, nullptr, 10)); });
}

int32_t to_int_or_default(const std::u16string& text, int32_t fallback)
{
    return to_int_or_default(ascii_view(text), fallback);
}

int64_t to_int64_or_default(const std::string& text, int64_t fallback)
{
    return or_default(text, fallback, [](const std::string& s) { return static_cast<int64_t>(std::stoll(s, nullptr, 10)); });
}

int64_t to_int64_or_default(const std::u16string& text, int64_t fallback)
{
    return to_int64_or_default(ascii_view(text), fallback);
}

int32_t extract_number(const std::string& text, int32_t fallback)
{
    // The lazy ".*?" stops at the first position from which "[0-9]+[^0-9]*" reaches the end of
    // the text: the start of the last run of digits. It cannot cross a line terminator ('.'
    // matches neither LF nor CR), while "[^0-9]*" after the run can. A backtracking regex engine
    // would need stack in proportion to the text; this walk needs none.
    const size_t last_digit = text.find_last_of("0123456789");
    if (last_digit == std::string::npos) {
        return fallback;
    }
    size_t first_digit = last_digit;
    while (first_digit > 0 && text[first_digit - 1] >= '0' && text[first_digit - 1] <= '9') {
        --first_digit;
    }
    if (text.find_first_of("\n\r") < first_digit) {
        return fallback;
    }
    return to_int_or_default(text.substr(first_digit, last_digit - first_digit + 1), fallback);
}

int32_t extract_number(const std::u16string& text, int32_t fallback)
{
    return extract_number(ascii_view(text), fallback);
}
