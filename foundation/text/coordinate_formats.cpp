/*
 * Turns decimal degrees into text in one of the numbered formats and reads ';'-separated text back
 * into degrees. The constant table kFormats drives the output: entry_of looks up an id, and the
 * name, mask, printf format, carry threshold and kind of values all come from that one entry.
 * FormatCoordinate takes the threshold for the id, lets DegreesToDms split and carry the angle
 * into an sDegMinSec, and hands the record to FormatDmsText. Reading goes the other way:
 * ParseDegreesText yields signed degrees, which ParseDmsText splits with a threshold of its own.
 * No mutable state is kept between calls.
 */
#include "foundation/text/coordinate_formats.h"

#include "foundation/base/numeric_basics.h"
#include "foundation/text/mbcs.h"
#include "foundation/text/string_compare.h"

#include <boost/lexical_cast.hpp>

#include <cctype>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// What a format prints.
enum class Values { DegMinSec, DegDecMin, Decimal, SignedDegMinSec, SignedDegDecMin, Radians };

// The values kind must fit the conversions in both printf formats, because FormatDmsText chooses
// its arguments by kind alone. DegMinSec, for instance, passes two ints, a double and a character;
// a format with other conversions would read the wrong arguments.
struct FormatEntry {
    const char* lat_pattern;
    const char* lon_pattern;
    const char* lat_format;
    const char* lon_format;
    Values values;
    // Both thresholds are in seconds and mark where the last printed field would round up to 60.
    // With three decimals, 59.9995 seconds would print as 60.000. For decimal minutes the limit is
    // converted: 59.9997 / 60 = 0.999995, which rounds up to a full minute at five decimals.
    double threshold;        // 0: no carry
    double extra_threshold;  // 0: no extra-precision variant
};

// The position in the table is the format id, so entries may not be reordered or inserted in the
// middle. has_extra and the lists in FillCoordinateFormatList refer to the same numbers.
const FormatEntry kFormats[15] = {
    {"dd;mm;ss.sss H", "ddd;mm;ss.sss H", "%2d;%02.2d;%06.3lf %1c", "%3d;%02.2d;%06.3lf %1c", Values::DegMinSec,
        59.9995, 59.999995},
    {"dd;mm.mmmmm H", "ddd;mm.mmmmm H", "%2d;%08.5lf %1c", "%3d;%08.5lf %1c", Values::DegDecMin, 59.9997, 59.999997},
    {"+dd.ddddddd", "+ddd.ddddddd", "%11.7lf", "%12.7lf", Values::Decimal, 0, 0},
    {"dddmmss.sssH", "dddmmss.sssH", "%3.3d%2.2d%06.3lf%1c", "%3.3d%2.2d%06.3lf%1c", Values::DegMinSec, 59.9995, 0},
    {"dd;mm;ss.s H", "ddd;mm;ss.s H", "%2d;%2.2d;%04.1lf %1c", "%3d;%2.2d;%04.1lf %1c", Values::DegMinSec, 59.95, 0},
    {"dd;mm;ss.sssss H", "ddd;mm;ss.sssss H", "%2d;%02.2d;%08.5lf %1c", "%3d;%02.2d;%08.5lf %1c", Values::DegMinSec,
        59.999995, 59.99999995},
    {"dd;mm.mmmmmmm H", "ddd;mm.mmmmmmm H", "%2d;%010.7lf %1c", "%3d;%010.7lf %1c", Values::DegDecMin, 59.999997,
        59.99999997},
    {"+dd.ddddddddd", "+ddd.ddddddddd", "%13.9lf", "%14.9lf", Values::Decimal, 0, 0},
    {"+dd;mm;ss.sss", "+ddd;mm;ss.sss", "%+3d;%02.2d;%06.3lf", "%+4d;%02.2d;%06.3lf", Values::SignedDegMinSec, 59.9995,
        59.999995},
    {"+dd;mm.mmmmm", "+ddd;mm.mmmmm", "%+3d;%08.5lf", "%+4d;%08.5lf", Values::SignedDegDecMin, 59.9997, 59.999997},
    {"dd;mm;ss.sssH", "ddd;mm;ss.sssH", "%02d;%02.2d;%06.3lf%1c", "%03d;%02.2d;%06.3lf%1c", Values::DegMinSec, 59.9995,
        59.999995},
    {"+dd;mm;ss.sssss", "+ddd;mm;ss.sssss", "%+3d;%02.2d;%08.5lf", "%+4d;%02.2d;%08.5lf", Values::SignedDegMinSec,
        59.999995, 59.99999995},
    {"ddmm.mmmmmm,H", "dddmm.mmmmmm,H", "%2d%09.6lf,%1c", "%3d%09.6lf,%1c", Values::DegDecMin, 59.99997, 0},
    {"dd mm.mmmmH", "ddd mm.mmmmH", "%2d %07.4lf%1c", "%3d %07.4lf%1c", Values::DegDecMin, 59.997, 0},
    {"+r.rrrrrrrrrr", "+r.rrrrrrrrrr", "%13.10lf", "%13.10lf", Values::Radians, 0, 0},
};

// Which ids have the extra-precision variant.
bool has_extra(int32_t id)
{
    // This cannot be derived from extra_threshold == 0: ids 2, 7 and 14 have none because they
    // never carry, yet their texts do get two more decimals.
    return id != 3 && id != 4 && id != 12 && id != 13;
}

const FormatEntry* entry_of(int32_t id)
{
    // Ids outside the table give null, which the public functions turn into an empty text or, for
    // the threshold, into 1000.
    return id >= 0 && id < 15 ? &kFormats[id] : nullptr;
}

// Two more letters in the last numeric field of a pattern.
std::string widen_pattern(const std::string& pattern)
{
    // The hemisphere letter H is not in the search set, so the last numeric letter is found in
    // front of it: "dd;mm;ss.sss H" becomes "dd;mm;ss.sssss H".
    const size_t last = pattern.find_last_of("dmsr");
    if (last == std::string::npos) {
        return pattern;
    }
    std::string out = pattern;
    out.insert(last + 1, 2, pattern[last]);
    return out;
}

// Width and precision of the last conversion raised by 2 ("%06.3lf" -> "%08.5lf").
std::string widen_format(const std::string& format)
{
    // Searching backwards from the last "lf" finds the floating-point conversion even when a "%1c"
    // follows it. The width grows together with the precision so that the digits before the point
    // keep their padding.
    const size_t lf = format.rfind("lf");
    const size_t percent = lf == std::string::npos ? std::string::npos : format.rfind('%', lf);
    if (percent == std::string::npos) {
        return format;
    }
    size_t i = percent + 1;
    std::string flags;
    // A leading zero is a flag and not part of the width: "%06.3lf" splits into flag "0", width 6
    // and precision 3, and is put together again as "%08.5lf".
    while (i < format.size() && (format[i] == '0' || format[i] == '+' || format[i] == '-' || format[i] == ' ')) {
        flags += format[i++];
    }
    size_t digits_start = i;
    while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) {
        ++i;
    }
    const int width = i > digits_start ? std::stoi(format.substr(digits_start, i - digits_start)) : 0;
    if (i >= format.size() || format[i] != '.') {
        return format;
    }
    ++i;
    digits_start = i;
    while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) {
        ++i;
    }
    // std::stoi throws on an empty text, so a format in the table needs digits after the point of
    // its last floating-point conversion.
    const int precision = std::stoi(format.substr(digits_start, i - digits_start));
    return format.substr(0, percent + 1) + flags + std::to_string(width + 2) + "." + std::to_string(precision + 2)
        + format.substr(i);
}

// Accepts both cases, since a record filled in by a caller may hold a small letter.
bool is_negative_letter(char c)
{
    return c == 'S' || c == 'W' || c == 's' || c == 'w';
}

std::string trim_space(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) {
        ++b;
    }
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) {
        --e;
    }
    return s.substr(b, e - b);
}

} // namespace

// Splits by repeated floor: 52.5625 gives 52 degrees, 0.5625 * 60 = 33.75 gives 33 minutes, and
// 0.75 * 60 gives 45 seconds. The absolute value is split, so floor cuts towards zero for southern
// and western angles too, and the sign survives in the letter.
char DegreesToDmsParts(double degrees, bool latitude, int32_t& whole, int32_t& minutes, float& seconds, char& letter)
{
    const double a = std::fabs(degrees);
    // Beyond this limit the conversion to int32_t would be undefined.
    if (std::isfinite(a) && a < 2147483647.0) {
        whole = static_cast<int32_t>(std::floor(a));
        const double m = (a - whole) * 60.0;
        minutes = static_cast<int32_t>(std::floor(m));
        seconds = static_cast<float>((m - minutes) * 60.0);
    } else {
        // Nothing to split: a NaN keeps its seconds NaN (never carried), a huge value gives 0.
        whole = 0;
        minutes = 0;
        seconds = std::isnan(a) ? std::numeric_limits<float>::quiet_NaN() : 0.0f;
    }
    // Zero, also negative zero, gets N or E. A NaN fails the comparison and gets S or W.
    letter = degrees >= 0.0 ? (latitude ? 'N' : 'E') : (latitude ? 'S' : 'W');
    return letter;
}

char DegreesToDms(double degrees, bool latitude, sDegMinSec& out, float carry_threshold)
{
    out = sDegMinSec{};
    DegreesToDmsParts(degrees, latitude, out.nDegrees, out.nMinutes, out.fSeconds, out.cHemisphere);
    // The carry runs from seconds to minutes to degrees, in this order. With a threshold of
    // 59.9995, 9.99999999 splits into 9, 59 and about 59.99996; the seconds drop to 0, the minutes
    // reach 60 and drop to 0, and the degrees become 10. Without it the text would read
    // 9;59;60.000.
    if (out.fSeconds >= carry_threshold) {
        out.fSeconds = 0.0f;
        ++out.nMinutes;
    }
    if (out.nMinutes >= 60) {
        out.nMinutes = 0;
        ++out.nDegrees;
    }
    return out.cHemisphere;
}

double DmsPartsToDegrees(int32_t degrees, int32_t minutes, float seconds, char letter)
{
    // The parts are added as magnitudes and the sign is applied to the sum: 52, 30, 36 with 'S'
    // gives -(52 + 0.5 + 0.01) = -52.51. Ranges are not tested here.
    const double value = degrees + minutes / 60.0 + seconds / 3600.0;
    return is_negative_letter(letter) ? -value : value;
}

double DmsToDegrees(const sDegMinSec& value)
{
    return DmsPartsToDegrees(value.nDegrees, value.nMinutes, value.fSeconds, value.cHemisphere);
}

double DmsToRadians(const sDegMinSec& value)
{
    return DmsToDegrees(value) * NumericConstants::kRadPerDeg;
}

CString GetCoordinateFormatName(int32_t id, bool latitude, bool extra_precision)
{
    const FormatEntry* e = entry_of(id);
    if (e == nullptr) {
        return CString();
    }
    const std::string pattern = latitude ? e->lat_pattern : e->lon_pattern;
    return CString((extra_precision && has_extra(id) ? widen_pattern(pattern) : pattern).c_str());
}

CString GetCoordinateFormatMask(int32_t id, bool latitude, bool extra_precision)
{
    // Derived from the display pattern, so mask and name have the same length and separators:
    // "dd;mm;ss.sss H" becomes "##;##;##.### N" for a latitude. The sign position also becomes
    // '#'.
    std::string mask = GetCoordinateFormatName(id, latitude, extra_precision).str();
    for (char& c : mask) {
        if (c == 'd' || c == 'm' || c == 's' || c == 'r' || c == '+') {
            c = '#';
        } else if (c == 'H') {
            c = latitude ? 'N' : 'E';
        }
    }
    return CString(mask.c_str());
}

CString GetCoordinateFormatSpec(int32_t id, bool latitude, bool extra_precision)
{
    const FormatEntry* e = entry_of(id);
    if (e == nullptr) {
        return CString();
    }
    const std::string format = latitude ? e->lat_format : e->lon_format;
    return CString((extra_precision && has_extra(id) ? widen_format(format) : format).c_str());
}

float GetCoordinateCarryThreshold(int32_t id, bool extra_precision)
{
    const FormatEntry* e = entry_of(id);
    if (e == nullptr || e->threshold == 0.0) {
        return 1000.0f; // never reached: these formats print the recomposed value
    }
    // The cast matters for the finest limits: near 60 a float moves in steps of about 0.0000038,
    // so 59.99999995 becomes exactly 60. Ids without an extra threshold keep the normal one, which
    // matches their unwidened format.
    return static_cast<float>(extra_precision && e->extra_threshold != 0.0 ? e->extra_threshold : e->threshold);
}

CString FormatDmsText(int32_t id, const sDegMinSec& value, bool latitude, bool extra_precision)
{
    const FormatEntry* e = entry_of(id);
    if (e == nullptr) {
        return CString();
    }
    const CString spec = GetCoordinateFormatSpec(id, latitude, extra_precision);
    // The pointer reaches into spec, which has to stay alive and unchanged until the switch is
    // done.
    const char* format = spec.GetString();
    const double seconds = value.fSeconds;
    // 33 minutes and 45 seconds become 33.75 minutes. After a carry the seconds are 0 and the
    // minutes stay below 60.
    const double decimal_minutes = value.nMinutes + value.fSeconds / 60.0;
    CString out;
    switch (e->values) {
    case Values::DegMinSec:
        out.Format(format, value.nDegrees, value.nMinutes, seconds, value.cHemisphere);
        break;
    case Values::DegDecMin:
        out.Format(format, value.nDegrees, decimal_minutes, value.cHemisphere);
        break;
    case Values::Decimal:
        // The signed value is put together again from the record, so neither a letter nor a carry
        // is needed.
        out.Format(format, DmsToDegrees(value));
        break;
    case Values::SignedDegMinSec:
        out.Format(format, value.nDegrees, value.nMinutes, seconds);
        // The degrees in a record are not negative, so "%+3d" prints a plus, which is swapped
        // afterwards. Negating the degrees instead would lose the sign below one degree: 0 degrees
        // 30 minutes S must print as " -0;30;00.000".
        if (is_negative_letter(text_ascii::to_upper_char(value.cHemisphere))) {
            out.Replace('+', '-');
        }
        break;
    case Values::SignedDegDecMin:
        out.Format(format, value.nDegrees, decimal_minutes);
        if (is_negative_letter(text_ascii::to_upper_char(value.cHemisphere))) {
            out.Replace('+', '-');
        }
        break;
    case Values::Radians: {
        double v = value.nDegrees + value.nMinutes / 60.0 + value.fSeconds / 3600.0;
        if (is_negative_letter(value.cHemisphere)) {
            v = -v;
        }
        out.Format(format, v * NumericConstants::kRadPerDeg);
        break;
    }
    }
    return out;
}

CString FormatDmsCoordinate(int32_t id, const sDegMinSec& value, bool extra_precision)
{
    // A letter other than N or S, including the 0 of a cleared record, selects the longitude form.
    const char letter = text_ascii::to_upper_char(value.cHemisphere);
    return FormatDmsText(id, value, letter == 'N' || letter == 'S', extra_precision);
}

CString FormatCoordinate(int32_t id, double degrees, bool latitude, bool extra_precision)
{
    if (entry_of(id) == nullptr) {
        return CString();
    }
    sDegMinSec value{};
    // The threshold must come from the same id and precision as the printing below, or a field
    // could round up to 60 on output. Format 0 turns latitude 52.5625 into "52;33;45.000 N".
    DegreesToDms(degrees, latitude, value, GetCoordinateCarryThreshold(id, extra_precision));
    return FormatDmsText(id, value, latitude, extra_precision);
}

// Takes off a leading minus and a trailing letter first, then splits the rest at ';' and lets the
// number of fields decide how each is read. "52;30;36 n" ends as fields 52, 30 and 36, which give
// 52.51. On failure degrees is 0.
bool ParseDegreesText(CString& text, double& degrees)
{
    degrees = 0.0;
    text.Trim();
    text.MakeUpper();
    std::string s = mbcs_to_utf8(text);
    if (s.empty()) {
        return false;
    }
    bool negative = false;
    // One minus is taken off. A second one stays in the first field and is rejected below as a
    // negative component.
    if (s[0] == '-') {
        negative = true;
        s.erase(0, 1);
    }
    if (!s.empty()) {
        const char last = s.back();
        if (last == 'N' || last == 'S' || last == 'E' || last == 'W') {
            if (last == 'S' || last == 'W') {
                negative = !negative;
            }
            s.pop_back();
        }
    }
    if (s.empty()) {
        return false;
    }
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t at = s.find(';', start);
        // lexical_cast refuses blanks around a number, so "52; 30" needs the trimming. A trailing
        // ';' leaves an empty last field, which fails to convert.
        fields.push_back(trim_space(s.substr(start, at == std::string::npos ? std::string::npos : at - start)));
        if (at == std::string::npos) {
            break;
        }
        start = at + 1;
    }
    double d = 0.0, m = 0.0, sec = 0.0;
    try {
        // lexical_cast must use up the whole field, so "52.5;30" fails: with minutes present the
        // degrees have to be an integer.
        switch (fields.size()) {
        case 1:
            d = boost::lexical_cast<double>(fields[0]);
            break;
        case 2:
            d = boost::lexical_cast<int>(fields[0]);
            m = boost::lexical_cast<double>(fields[1]);
            break;
        case 3:
            d = boost::lexical_cast<int>(fields[0]);
            m = boost::lexical_cast<int>(fields[1]);
            sec = boost::lexical_cast<double>(fields[2]);
            break;
        default:
            return false;
        }
    } catch (const boost::bad_lexical_cast&) {
        return false;
    }
    // Minutes and seconds have no upper limit here: "10;75" gives 11.25.
    if (d < 0.0 || m < 0.0 || sec < 0.0) {
        return false;
    }
    const double value = d + m / 60.0 + sec / 3600.0;
    // lexical_cast also reads words such as "INF" as numbers; they are stopped here.
    if (!std::isfinite(value)) {
        return false;
    }
    degrees = negative ? -value : value;
    return true;
}

bool ParseDmsText(const CString& text, sDegMinSec& out, bool latitude)
{
    out = sDegMinSec{};
    out.cHemisphere = latitude ? 'N' : 'E';
    // ParseDegreesText trims and upper-cases its argument, so it works on a copy and the caller's
    // text stays as it was.
    CString copy(text);
    double degrees = 0.0;
    if (!ParseDegreesText(copy, degrees)) {
        return false;
    }
    // The carry also repairs binary rounding. "5;20" becomes a double just below 5 1/3, which
    // splits into 19 minutes and 60 seconds in single precision; the carry restores 20 minutes and
    // 0 seconds.
    DegreesToDms(degrees, latitude, out, 59.999996f);
    return true;
}

bool IsValidDmsLatitude(const sDegMinSec& value)
{
    // The letter must belong to the axis, so a cleared record with letter 0 is not valid. The
    // range test applies to the whole signed angle and not to each field.
    const char c = text_ascii::to_upper_char(value.cHemisphere);
    const double d = DmsToDegrees(value);
    return (c == 'N' || c == 'S') && d >= -90.0 && d <= 90.0;
}

bool IsValidDmsLongitude(const sDegMinSec& value)
{
    const char c = text_ascii::to_upper_char(value.cHemisphere);
    const double d = DmsToDegrees(value);
    return (c == 'E' || c == 'W') && d >= -180.0 && d <= 180.0;
}

bool IsValidLatitude(double degrees)
{
    // A NaN fails both comparisons and is reported as not valid.
    return degrees >= -90.0 && degrees <= 90.0;
}

bool IsValidLongitude(double degrees)
{
    return degrees >= -180.0 && degrees <= 180.0;
}

void FillCoordinateFormatList(ICoordinateFormatList* list, uint32_t level)
{
    if (list == nullptr) {
        return;
    }
    list->ResetContent();
    static const int32_t kBasic[] = {0, 1, 2};
    // Each finer format stands before its coarser relative: 5 before 0, 6 before 1, 7 before 2.
    static const int32_t kAll[] = {5, 0, 6, 1, 7, 2};
    const bool all = level != 0;
    const int32_t* ids = all ? kAll : kBasic;
    const size_t count = all ? 6 : 3;
    for (size_t i = 0; i < count; ++i) {
        const int index = list->AddString(GetCoordinateFormatName(ids[i], false, level >= 2));
        // The id travels as item data because positions differ from ids: at level 1 the first
        // entry added is format 5. Using the index that AddString returned ties the id to its own
        // text wherever the list put it.
        list->SetItemData(index, static_cast<uintptr_t>(ids[i]));
    }
}
