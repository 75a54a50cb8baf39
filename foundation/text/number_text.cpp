/*
 * Builds display texts by printing numbers into CString objects and, where needed, editing the
 * printed text. Functions with variable decimals and a unit or sign print twice: the first Format
 * writes a format string, the second applies it to the value. The scaled byte sizes share one
 * divide-by-1024 loop, while FormatTrimmed prints a fixed number of decimals and then cuts zeros
 * off. Kilobyte grouping follows the system locale and zero trimming the user locale. The degree
 * text is the one value kept between calls.
 */
#include "foundation/text/number_text.h"
#include "foundation/base/c_number.h"

#include "foundation/text/text_fields.h"
#include "foundation/time/win32_time.h"
#include "foundation/base/numeric_basics.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace W = Vexlo::Win32Time;

namespace {

// Counts the terminating zero, so 11 characters fit. With groups of three and two decimals,
// "999,999.00" fits, but "1,234,567.00" does not and comes out ungrouped as "1234567KB".
constexpr int kNumberBuffer = 12;

char locale_decimal(W::LCID locale)
{
    // A return of 0 means the query failed; that and an empty separator both fall back to the
    // point, so callers get a usable character to search for.
    char buffer[8] = {};
    if (W::GetLocaleInfoA(locale, W::LOCALE_SDECIMAL, buffer, sizeof buffer) == 0 || buffer[0] == 0) {
        return '.';
    }
    return buffer[0];
}

// The units array needs at least three entries, and the format must take a double and then a
// string. The step limit keeps the index at 2 or below, so larger values stay in the last unit:
// 5,242,880 KB becomes 5.0 GB, and 2048 GB is still printed in GB.
CString scaled_text(double value, const char* const* units, const char* format)
{
    int step = 0;
    while (value >= 1024.0 && step < 2) {
        value /= 1024.0;
        ++step;
    }
    CString out;
    out.Format(format, value, units[step]);
    return out;
}

CString kilobytes(double bytes, bool scaled)
{
    static const char* const kUnits[] = {"KB", "MB", "GB"};
    const double kb = bytes / 1024.0;
    if (scaled) {
        return scaled_text(kb, kUnits, "%.1lf%s");
    }
    // Rounds up so that a started kilobyte counts: 2,000,000 bytes are 1953.125 KB and give 1954,
    // printed as "1954.000000", then grouped as, say, "1,954.00" and cut to "1,954".
    const double whole = std::ceil(kb);
    CString plain;
    plain.Format("%lf", whole);
    char buffer[kNumberBuffer] = {};
    CString grouped;
    if (W::GetNumberFormatA(W::LOCALE_SYSTEM_DEFAULT, 0, plain.GetString(), nullptr, buffer, kNumberBuffer) > 0) {
        grouped = buffer;
        // The separator must come from the same locale that did the grouping, or the cut could
        // miss the decimals or fall on a grouping mark. A result without decimals is left whole.
        const int cut = grouped.ReverseFind(locale_decimal(W::LOCALE_SYSTEM_DEFAULT));
        if (cut >= 0) {
            grouped = grouped.Left(cut);
        }
    } else {
        // Too long for the locale buffer: the whole number without grouping.
        grouped.Format("%.0f", whole);
    }
    return grouped + "KB";
}

bool in_listed_language(WORD language)
{
    // Only the low byte of the language identifier is compared, so regional variants fall
    // together: 0x0407 and 0x0807 both reduce to 0x07.
    switch (language & 0xFF) {
    case 0x06:
    case 0x07:
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x10:
    case 0x13:
    case 0x16:
    case 0x1D:
        return true;
    default:
        return false;
    }
}

const CString& degree_sign()
{
    // Built once per process from the system language.
    static const CString sign = GetSpecialCharacterText(W::GetSystemDefaultLangID(), 3);
    return sign;
}

} // namespace

char GetDecimalSeparator()
{
    return locale_decimal(W::LOCALE_USER_DEFAULT);
}

CString FormatKilobytes(uint32_t bytes, bool scaled)
{
    return kilobytes(static_cast<double>(bytes), scaled);
}

CString FormatKilobytes(uint64_t bytes, bool scaled)
{
    return kilobytes(static_cast<double>(bytes), scaled);
}

CString FormatByteSize(double bytes)
{
    if (bytes < 1024.0) {
        CString out;
        // Truncates first because "%.0f" rounds: 1023.9 would otherwise print as "1024 bytes"
        // although it is below the limit.
        out.Format("%.0f bytes", std::trunc(bytes));
        return out;
    }
    static const char* const kUnits[] = {"KB", "MB", "GB"};
    return scaled_text(bytes / 1024.0, kUnits, "%.1lf %s");
}

CString FormatByteCount(int32_t bytes)
{
    CString out;
    if (bytes > 1048576) {
        out.Format("%.2f %s", bytes / 1048576.0, "MB");
    } else if (bytes >= 1024) {
        out.Format("%.2f %s", bytes / 1024.0, "KB");
    } else {
        out.Format("%.2f %s", static_cast<double>(bytes), "B");
    }
    return out;
}

int32_t AutoDecimals(double value)
{
    // Zero needs its own answer, since it would otherwise pass the first threshold below and get 6
    // decimals.
    if (value == 0.0) {
        return 1;
    }
    const double a = std::fabs(value);
    // The thresholds must stay in ascending order because the first match wins. They keep the
    // leading digit of a small value visible: 0.003 is below 0.01, gets 3 decimals and prints as
    // "0.003".
    if (a < 0.00001) return 6;
    if (a < 0.0001) return 5;
    if (a < 0.001) return 4;
    if (a < 0.01) return 3;
    if (a < 0.1) return 2;
    if (a < 1.0) return 1;
    return 0;
}

CString FormatDistance(double nautical_miles, int32_t decimals, int32_t unit)
{
    // Decimals are chosen from the nautical miles, before any conversion: 0.05 NM gets 2 decimals
    // and then prints as "92.60 m".
    if (decimals == kAutoDecimals) {
        decimals = AutoDecimals(nautical_miles);
    }
    if (unit == kDistanceAutomatic) {
        // 0.54 NM is 1000.08 m, so the automatic unit changes at about one kilometre.
        unit = nautical_miles < 0.54 ? kDistanceMetres : kDistanceNauticalMiles;
    }
    CString format;
    CString out;
    switch (unit) {
    case kDistanceNauticalMiles:
        // "%%" survives the first pass as a single "%": with 2 decimals the format becomes "%.2lf
        // NM".
        format.Format("%%.%dlf NM", decimals);
        out.Format(format.GetString(), nautical_miles);
        break;
    case kDistanceMetres:
        format.Format("%%.%dlf m", decimals);
        out.Format(format.GetString(), nautical_miles * 1852.0);
        break;
    case kDistanceKilometres:
        format.Format("%%.%dlf km", decimals);
        out.Format(format.GetString(), nautical_miles * 1.852);
        break;
    default:
        break;
    }
    return out;
}

CString FormatValueUnit(double value, int32_t decimals, const char* unit)
{
    if (decimals == kAutoDecimals) {
        decimals = AutoDecimals(value);
    }
    CString format;
    // A null unit counts as empty text, but the space after the number stays.
    format.Format("%%.%dlf %s", decimals, unit != nullptr ? unit : "");
    CString out;
    out.Format(format.GetString(), value);
    return out;
}

CString FormatAngleDegrees(double degrees, int32_t decimals)
{
    CString format;
    // The sign becomes part of the format string, so its text must not contain a "%".
    format.Format("%%.%dlf%s", decimals, degree_sign().GetString());
    CString out;
    out.Format(format.GetString(), NormalizeAngle360(degrees));
    return out;
}

void TrimTrailingZeros(CString& text, int32_t min_decimals)
{
    // The user's separator is tried first, then the point, which printed or stored texts may use
    // whatever the locale. Without either, the text is a whole number and its zeros must stay:
    // "100" is unchanged.
    int separator = text.ReverseFind(GetDecimalSeparator());
    if (separator < 0) {
        separator = text.ReverseFind('.');
    }
    if (separator < 0) {
        return;
    }
    int end = text.GetLength();
    while (end > separator + 1 && text[end - 1] == '0') {
        --end;
    }
    if (end == separator + 1) {
        end = separator; // only zeros followed: the separator goes too
    }
    if (min_decimals > 0) {
        // May move the end forward again and so bring back zeros and separator: "3.0000000000" is
        // first cut to "3", and with min_decimals 2 the end moves from 1 to 4, giving "3.00".
        end = std::max(end, std::min(text.GetLength(), separator + 1 + min_decimals));
    }
    text.Truncate(end);
}

CString FormatTrimmed(double value, int32_t min_decimals)
{
    CString out;
    out.Format("%.10lf", value);
    TrimTrailingZeros(out, min_decimals);
    return out;
}

CString FormatTrimmed(float value, int32_t min_decimals)
{
    CString out;
    // Six decimals rather than ten, because a widened float shows its rounding error further out:
    // 0.1f with ten decimals reads "0.1000000015" and could not be trimmed to "0.1".
    out.Format("%.6lf", static_cast<double>(value));
    TrimTrailingZeros(out, min_decimals);
    return out;
}

CString FormatStation(double kilometres, int32_t decimals)
{
    const double h = std::trunc(kilometres * 10.0);
    const char sign = kilometres < 0.0 ? '-' : '+';
    // The metres left after the whole hectometres: for 12.3456 km, h is 123 and 12345.6 - 12300
    // leaves 45.6.
    const double metres = std::fabs(kilometres) * 1000.0 - std::fabs(h) * 100.0;
    // Two digits before the point, the point itself and the decimals, so that 5 m with one decimal
    // is padded to "05.0".
    const int width = decimals > 0 ? decimals + 3 : 2;
    CString format;
    // Whole hectometres print with %.0f: the text of %d without an int conversion.
    format.Format("%%.0f%%c%%0%d.%dlf", width, decimals);
    CString out;
    out.Format(format.GetString(), h, sign, metres);
    return out;
}

void ReformatDecimals(CString& text, int32_t decimals)
{
    if (!IsNumberText(text.GetString()) || decimals < 0 || text.Find('.') < 0) {
        return;
    }
    // Single precision shows once many decimals are asked for: "0.1" with 10 decimals becomes
    // "0.1000000015".
    const float value = static_cast<float>(read_c_double(text.GetString()));
    text.Format("%.*f", decimals, static_cast<double>(value));
}

CString GetSpecialCharacterText(WORD language, int32_t index)
{
    // Both tables are read with the same index and must stay aligned, with 11 entries each to
    // match the range check. degree_sign() relies on entry 3.
    static const unsigned char kCharacters[] = {0xA6, 0xA9, 0xAE, 0xB0, 0xB1, 0xDF, 0xDC, 0xFC, 0xD6, 0xF6, 0xB2};
    static const char* const kSpelled[] = {"|", "(c)", "(r)", "deg", "+/-", "B", "UE", "ue", "OE", "oe", "2"};
    if (index < 0 || index > 10) {
        return CString();
    }
    if (in_listed_language(language)) {
        return CString(static_cast<char>(kCharacters[index]));
    }
    return CString(kSpelled[index]);
}
