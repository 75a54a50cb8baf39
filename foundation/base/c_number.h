// Decimal numbers read from text the same way whatever the process's locale: files, WKT, the
// host's texts and command lines always write '.' as the decimal point, while strtod, atof, stod
// and scanf's %f follow LC_NUMERIC (a comma locale reads "298.257223563" as 298).
#pragma once

// Reads a decimal number at the start of [first, last) as strtod does in the "C" locale: leading
// white space (space, \t, \n, \v, \f, \r), an optional '+' or '-', digits with an optional '.'
// fraction and an optional exponent, "inf", "infinity", "nan" in any case, or a hexadecimal form
// ("0x1.8p1" is 3; a bare "0x" reads as 0 and stops at 'x'). A value too large gives +-HUGE_VAL and one too
// small gives the nearest representable value (0 or a subnormal), as strtod does; *out_of_range
// (when given) is then set. *stop (when given) receives the first character not read: first when
// no number begins there, and then the result is 0.
double read_c_double(const char* first, const char* last, const char** stop = nullptr,
                     bool* out_of_range = nullptr);

// The same on a zero-terminated text.
double read_c_double(const char* text, const char** stop = nullptr, bool* out_of_range = nullptr);
