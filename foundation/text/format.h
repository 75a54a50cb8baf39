// printf-style formatting into owned strings.
#pragma once

#include <cstdarg>
#include <string>


// Formats like printf into a std::string. Numbers always use the classic "C" conventions
// (decimal point '.', no grouping): the program never sets a C or stream locale.
// An encoding error or an empty result gives an empty string; it never throws on a bad format.
std::string format_string(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string format_string_v(const char* format, va_list args);
