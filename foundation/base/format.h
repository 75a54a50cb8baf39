// printf-style formatting into owned strings, numbers to text, and a scanf-style reader.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <ios>
#include <string>


// Formats like printf into a std::string. Numbers always use the classic "C" conventions
// (decimal point '.', no grouping): the program never sets a C or stream locale.
// An encoding error or an empty result gives an empty string; it never throws on a bad format.
std::string format_string(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string format_string_v(const char* format, va_list args);

// vsnprintf into buffer (size bytes, at least 1): the result's full length, as vsnprintf gives
// it (the text is cut to size - 1 bytes and zero-terminated), negative for an encoding error.
// The common conversions are formatted here, byte for byte as the C library formats them and
// several times faster for reals: %d %i %u %x %X %c %s %f and %%, with the flags '-' and '0',
// a width, a precision for %f and %s, and the sizes h, l, ll and z. Any other format goes to
// vsnprintf.
int format_into(char* buffer, size_t size, const char* format, va_list args);

// Formats like printf into a UTF-16 string, from a UTF-16 format. Conversions, flags, widths
// ('*' included) and precisions are those of printf, numbers printed as format_string prints
// them. Strings and characters are taken as UTF-16 wherever no narrow size is asked for:
//   %s, %ls   const char16_t*  (UTF-16, zero-terminated; with a precision, at most that many
//                               units are read, and a surrogate pair is never cut in half)
//   %hs       const char*      (UTF-8, zero-terminated; converted to UTF-16 before width and
//                               precision apply)
//   %c, %lc   one UTF-16 unit passed as int (char16_t promotes to it)
// Widths and precisions of strings count UTF-16 units. A null string pointer prints "(null)".
// An empty result gives an empty string, and so does anything that printf would reject or
// that cannot be honoured safely: an unknown conversion, positional arguments ("%1$d"), "%n",
// or invalid UTF-8 behind %hs. Never throws on a bad format; memory exhaustion surfaces as
// std::bad_alloc.
std::u16string format_wstring(const char16_t* format, ...);
std::u16string format_wstring_v(const char16_t* format, va_list args);

// Fixed notation with exactly `decimals` digits after the point (rounded like "%.*f"; 0 prints
// no point). The float overloads print the value widened to double.
std::string to_string_fixed(double value, int32_t decimals);
std::string to_string_fixed(float value, int32_t decimals);
std::u16string to_wstring_fixed(double value, int32_t decimals);
std::u16string to_wstring_fixed(float value, int32_t decimals);

// `notation` is a stream format flag: std::ios_base::scientific gives scientific notation with
// `precision` digits after the point, std::ios_base::fixed fixed notation as to_string_fixed,
// and any other value (none, or both together) general notation with `precision` significant
// digits and no trailing zeros.
std::string to_string_notation(double value, int32_t precision, std::ios_base::fmtflags notation);
std::string to_string_notation(float value, int32_t precision, std::ios_base::fmtflags notation);
std::u16string to_wstring_notation(double value, int32_t precision, std::ios_base::fmtflags notation);
std::u16string to_wstring_notation(float value, int32_t precision, std::ios_base::fmtflags notation);

// Plain decimal digits, '-' for negative values, no grouping.
std::string to_string_int(int32_t value);
std::string to_string_int(int64_t value);
std::u16string to_wstring_int(int32_t value);
std::u16string to_wstring_int(int64_t value);

// sscanf on a zero-terminated text: the number of fields assigned, or EOF when the text ends
// before the first conversion. Variables whose conversion did not take place keep their values.
int32_t scan_string(const char* text, const char* format, ...) __attribute__((format(scanf, 2, 3)));
