// Text to number conversions that give the caller's default in place of throwing.
//
// Each reads a number from the start of the text like the standard library's std::stod,
// std::stoi and std::stoll (base 10): leading white space is skipped, a sign is accepted, whatever
// follows the number is ignored ("12abc" gives 12), and a text that does not begin with a number
// or a value outside the result's range (overflow and underflow alike for doubles) gives the
// default. The decimal point is always '.'; the integer forms read decimal digits only ("0x10"
// gives 0). The UTF-16 forms behave exactly as the narrow forms on the UTF-8 spelling of the same
// text. Nothing here throws for bad input.
#pragma once

#include <cstdint>
#include <string>

double to_double_or_default(const std::string& text, double fallback);
double to_double_or_default(const std::u16string& text, double fallback);
int32_t to_int_or_default(const std::string& text, int32_t fallback);
int32_t to_int_or_default(const std::u16string& text, int32_t fallback);
int64_t to_int64_or_default(const std::string& text, int64_t fallback);
int64_t to_int64_or_default(const std::u16string& text, int64_t fallback);

// The last run of ASCII digits in the text, taken whole ("EPSG:4326" gives 4326, "release 1.2.3"
// gives 3), when only non-digits follow it and no line break (LF or CR) comes before it: the
// whole-text match of the ECMAScript expression ".*?([0-9]+)[^0-9]*". No digits, a line break
// before the run, or a run too large for int32 give the default. Runs in linear time and constant
// stack, whatever the length of the text.
int32_t extract_number(const std::string& text, int32_t fallback);
int32_t extract_number(const std::u16string& text, int32_t fallback);
