// Texts of numbers for display and files: byte sizes, distances held in nautical miles, values
// with units and automatic decimals, angles with the degree sign, number texts without trailing
// zeros, station texts, the locale's decimal separator and a few spelled special characters.
#pragma once

#include "platform/mfc/cstring.h"
#include "platform/win32/win32_types.h"

#include <cstdint>

// Distance units of FormatDistance.
constexpr int32_t kDistanceNauticalMiles = 0;
constexpr int32_t kDistanceMetres = 1;
constexpr int32_t kDistanceKilometres = 2;
constexpr int32_t kDistanceAutomatic = 3;
// Decimals -1: AutoDecimals of the value.
constexpr int32_t kAutoDecimals = -1;

// The first character of the user locale's decimal separator, or '.'.
char GetDecimalSeparator();
// Scaled: "1.5KB", "3.0GB". Not scaled: whole kilobytes rounded up, grouped by the system
// locale without decimals, then "KB" ("1,954KB").
CString FormatKilobytes(uint32_t bytes, bool scaled);
CString FormatKilobytes(uint64_t bytes, bool scaled);
// "1023 bytes", "1.5 KB", "2.0 MB".
CString FormatByteSize(double bytes);
// "10.00 B", "1024.00 KB", "1.00 MB".
CString FormatByteCount(int32_t bytes);
// 1 for 0; 6 down to 1 for magnitudes below 0.00001 .. 1; 0 from 1 on.
int32_t AutoDecimals(double value);
// Units 0 NM, 1 m, 2 km, 3 metres below 0.54 NM else NM; another unit gives "".
CString FormatDistance(double nautical_miles, int32_t decimals, int32_t unit);
CString FormatValueUnit(double value, int32_t decimals, const char* unit);
// The angle brought into 0..360, with the degree sign (or "deg") of the system language.
CString FormatAngleDegrees(double degrees, int32_t decimals);
// Drops zeros after the decimal separator, and the separator when only zeros followed it;
// keeps at least min_decimals characters after it.
void TrimTrailingZeros(CString& text, int32_t min_decimals);
CString FormatTrimmed(double value, int32_t min_decimals);
CString FormatTrimmed(float value, int32_t min_decimals);
// Hectometres, the sign, then the metres: 12.3456 km with one decimal gives "123+45.6".
CString FormatStation(double kilometres, int32_t decimals);
// A number text with a point becomes "%.*f" of its value taken in single precision.
void ReformatDecimals(CString& text, int32_t decimals);
// Entry 0..10 of the special characters: one code-page 1252 character for Danish, German,
// English, Spanish, Finnish, French, Italian, Dutch, Portuguese and Swedish, else ASCII.
CString GetSpecialCharacterText(WORD language, int32_t index);
