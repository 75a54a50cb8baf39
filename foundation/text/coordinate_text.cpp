/*
 * Formats and reads coordinates outside the format table, with the number of decimals chosen by
 * the caller. The formatters build a printf format at run time and then apply it to the split
 * absolute value. Two kinds of reader exist: scan_dms picks numbers out of free text and never
 * fails, while parse_angle_text reads one angle, tests its range and reports failure. The public
 * functions mainly add the letters, limits and units of their axis.
 */
#include "foundation/text/coordinate_text.h"
#include "foundation/base/c_number.h"

#include "foundation/base/numeric_basics.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The first Format call builds the second one's format: with "%02.0f" and two decimals it yields
// "%02.0f %05.2lf %c", so 52.5 prints as "52 30.00 N". The width counts two digits, the point and
// the decimals.
CString format_dm(double value, int32_t decimals, const char* degree_format, char positive, char negative)
{
    const double a = std::fabs(value);
    const double d = std::floor(a);
    const int width = decimals > 0 ? decimals + 3 : 2;
    CString format;
    // Whole degrees print with %.0f: the text of %d without an int conversion.
    format.Format("%s %%0%d.%dlf %%c", degree_format, width, decimals);
    CString out;
    out.Format(format.GetString(), d, (a - d) * 60.0, value < 0.0 ? negative : positive);
    return out;
}

double scan_dms(const char* text)
{
    if (text == nullptr) {
        return 0.0;
    }
    double sign = 1.0;
    // The first sign mark anywhere in the text decides, whether it stands before or after the
    // numbers.
    const char* mark = std::strpbrk(text, "nNeEsSwW+-");
    if (mark != nullptr && std::strchr("-SWsw", *mark) != nullptr) {
        sign = -1.0;
    }
    double parts[3] = {0.0, 0.0, 0.0};
    const char* position = text;
    for (double& part : parts) {
        const char* start = std::strpbrk(position, "0123456789");
        if (start == nullptr) {
            break;
        }
        const char* end = nullptr;
        part = read_c_double(start, &end);
        // Moves on by at least one character when no number was read, so the scan makes progress.
        position = end == start ? start + 1 : end;
    }
    return (parts[0] + parts[1] / 60.0 + parts[2] / 3600.0) * sign;
}

// The shared reader; negative_letter and positive_letter are S/N or W/E.
bool parse_angle_text(const CString& text, char negative_letter, char positive_letter, double low, double high,
    bool range_before_sign, double& result)
{
    CString t(text);
    t.MakeUpper();
    t.Trim();
    double factor = 1.0;
    // A position above 0 is required, so a letter in front of the number is not taken as the
    // hemisphere.
    if (t.Find(negative_letter) > 0) {
        t.Remove(negative_letter);
        factor = -1.0;
    } else if (t.Find('-') < 0) {
        if (t.Find(positive_letter) > 0) {
            t.Remove(positive_letter);
        }
    } else {
        t.Remove('-');
        factor = -1.0;
    }
    t.Replace(',', '.');
    // s and end point into t, so t must not be changed from here on.
    const char* s = t.GetString();
    const char* end = nullptr;
    double value = read_c_double(s, &end);
    // A blank announces minutes: "52 30 S" reads 52, then 30 from the rest, and gives -52.5.
    if (t.Find(' ') >= 0) {
        CString rest(end);
        rest.Trim();
        const double minutes = read_c_double(rest.GetString());
        if (minutes >= 60.0) {
            return false;
        }
        value += minutes / 60.0;
    }
    const double signed_value = factor * value;
    // Longitudes are tested without their sign, so 270 passes. The negated comparison also rejects
    // a NaN, and result is written on success alone.
    const double tested = range_before_sign ? value : signed_value;
    if (!(tested >= low && tested <= high)) {
        return false;
    }
    result = signed_value;
    return true;
}

} // namespace

CString FormatLatitudeDm(double latitude, int32_t decimals)
{
    return format_dm(latitude, decimals, "%02.0f", 'N', 'S');
}

CString FormatLongitudeDm(double longitude, int32_t decimals)
{
    return format_dm(longitude, decimals, "%03.0f", 'E', 'W');
}

CString FormatLatLonDm(double latitude, double longitude, int32_t decimals)
{
    return FormatLatitudeDm(latitude, decimals) + "  " + FormatLongitudeDm(longitude, decimals);
}

CString FormatDmsDecimals(double degrees, int32_t decimals, bool latitude)
{
    const char letter = degrees >= 0.0 ? (latitude ? 'N' : 'E') : (latitude ? 'S' : 'W');
    const double a = std::fabs(degrees);
    double d = std::floor(a);
    const double m = (a - d) * 60.0;
    double f = std::floor(m);
    double s = (m - f) * 60.0;
    const float unit = static_cast<float>(std::pow(10.0, -decimals));
    // Half a unit of the last decimal is the rounding limit: with one decimal, 59.95. For 59.97
    // the seconds become -0.03, and the fabs below keep a minus sign out of the printed 0.0.
    if (s >= 60.0 - 0.5 * unit) {
        s -= 60.0;
        f += 1.0;
        if (f >= 60.0) {
            f -= 60.0;
            d += 1.0;
        }
    }
    const int width = decimals > 0 ? decimals + 3 : 2;
    CString format;
    format.Format("%%2.0f;%%02.0f;%%0%d.%dlf%%c", width, decimals);
    CString out;
    out.Format(format.GetString(), d, f, std::fabs(s), letter);
    return out;
}

double DmsPartsToRadians(double degrees, double minutes, double seconds, char sign)
{
    const double value = ((seconds / 60.0 + minutes) / 60.0 + degrees) * NumericConstants::kRadPerDeg;
    // strchr also finds the terminating zero of its text, so a sign of '\0' must be excluded to
    // count as positive.
    return std::strchr("-SWsw", sign) != nullptr && sign != '\0' ? -value : value;
}

double ScanDmsRadians(const char* text)
{
    return scan_dms(text) * NumericConstants::kRadPerDeg;
}

double ScanDmsDegrees(const char* text)
{
    return scan_dms(text);
}

bool ParseLatitudeText(const CString& text, double& latitude)
{
    return parse_angle_text(text, 'S', 'N', -90.0, 90.0, false, latitude);
}

bool ParseLongitudeText(const CString& text, double& longitude)
{
    return parse_angle_text(text, 'W', 'E', -180.0, 360.0, true, longitude);
}
