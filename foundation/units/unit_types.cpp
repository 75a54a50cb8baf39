/*
 * Converts values between numbered unit types and builds their display texts. Each type is a row
 * of k_types that tells GetUnitScale how to find its scale: a fixed number, or a call into the
 * units library. Conversion multiplies by the source scale and divides by the target scale, so
 * lengths and speeds meet in survey units, angles in degrees and pressures in bar. Scales are
 * computed on each call and follow a later SetUnit, so a caller that keeps a ratio must renew it
 * then. Abbreviations are stored as UTF-8 and leave in the thread's ANSI code page.
 */
#include "foundation/units/unit_types.h"

#include "foundation/base/numeric_basics.h"
#include "foundation/units/units_library.h"
#include "platform/win32/codepage.h"

#include <cctype>
#include <cstring>
#include <cmath>
#include <vector>

namespace {

constexpr int32_t k_other_code = 14;
constexpr int32_t k_current_code = -1; // the survey unit's own code

// Names the way the scale is found. The fixed and angle kinds do not depend on the survey unit;
// the others do and cannot be stored as constants.
enum class Scale { fixed, metres, feet, kph, mph, knots, angle, per_cubic_metre, cubic_metre };

struct TypeRow {
    const char* name;
    const char* abbr; // UTF-8
    Scale scale;
    double value;     // fixed scale, or the argument of the library call
    int32_t angle_code;
    // A length code for lengths and speeds but an angle code for angles: metres and degrees both
    // hold 1, so the code means nothing without the type.
    int32_t code;
};

// The position of a row is its type number, and the functions below name types by that number, so
// rows must not be moved. Type 12 shows the angle scale: 1/60 of a turn per second, code 7, gives
// 6 degrees per second.
const TypeRow k_types[] = {
    /* 0 */ {"Meters", "m", Scale::metres, 1, 0, 1},
    /* 1 */ {"Feet", "ft", Scale::feet, 1, 0, 2},
    /* 2 */ {"Lanes", "ln", Scale::fixed, 1.0, 0, k_other_code},
    /* 3 */ {"Degrees", "\xC2\xB0", Scale::angle, 1, 1, 1},
    /* 4 */ {"Grads", "gon", Scale::angle, 1, 2, 2},
    /* 5 */ {"Radians", "rad", Scale::angle, 1, 4, 4},
    /* 6 */ {"Arc Minutes", "'", Scale::angle, 1, 5, 5},
    /* 7 */ {"Arc Seconds", "\"", Scale::angle, 1, 6, 6},
    /* 8 */ {"Seconds", "s", Scale::fixed, 1.0, 0, k_other_code},
    /* 9 */ {"Milliseconds", "ms", Scale::fixed, 0.001, 0, k_other_code},
    /* 10 */ {"Cycles", " ", Scale::fixed, 1.0, 0, k_other_code},
    /* 11 */ {"Hertz", "Hz", Scale::fixed, 1.0, 0, k_other_code},
    /* 12 */ {"RPM", "rpm", Scale::angle, 1.0 / 60.0, 7, k_other_code},
    /* 13 */ {"Tons / Meter^3", "t/m\xC2\xB3", Scale::per_cubic_metre, 1, 0, k_other_code},
    /* 14 */ {"Tons", "ton", Scale::fixed, 1.0, 0, k_other_code},
    /* 15 */ {"Meters^3", "m\xC2\xB3", Scale::cubic_metre, 1, 0, k_other_code},
    /* 16 */ {"nanoTesla", "nT", Scale::fixed, 1.0, 0, k_other_code},
    /* 17 */ {"Degrees / Year", "\xC2\xB0/y", Scale::angle, 3.168873850681143e-08, 1, k_other_code},
    /* 18 */ {"Degrees / Second", "\xC2\xB0/s", Scale::angle, 1, 1, 1},
    /* 19 */ {"Units / Second", "su/s", Scale::fixed, 1.0, 0, k_current_code},
    /* 20 */ {"Meters / Second", "m/s", Scale::metres, 1, 0, 1},
    /* 21 */ {"Feet / Second", "ft/s", Scale::feet, 1, 0, 2},
    /* 22 */ {"Kilometers / Hour", "km/h", Scale::kph, 1, 0, k_other_code},
    /* 23 */ {"Miles / Hour", "mi/h", Scale::mph, 1, 0, 11},
    /* 24 */ {"Knots", "kn", Scale::knots, 1, 0, 13},
    /* 25 */ {"Survey Unit", "su", Scale::fixed, 1.0, 0, k_current_code},
    /* 26 */ {"Other", " ", Scale::fixed, 1.0, 0, k_other_code},
    /* 27 */ {"Bar", "bar", Scale::fixed, 1.0, 0, k_other_code},
    /* 28 */ {"Atm", "atm", Scale::fixed, 1.01325, 0, k_other_code},
    /* 29 */ {"Psi", "psi", Scale::fixed, 0.06894757, 0, k_other_code},
    /* 30 */ {"Pascal", "Pa", Scale::fixed, 0.00001, 0, k_other_code},
    /* 31 */ {"Meters / Second^2", "m/s\xC2\xB2", Scale::metres, 1, 0, 1},
    /* 32 */ {"Microradians", "\xC2\xB5rad", Scale::angle, 0.000001, 4, k_other_code},
    /* 33 */ {"Percent", "%", Scale::fixed, 0.01, 0, k_other_code},
    /* 34 */ {"Parts-Per-Million", "ppm", Scale::fixed, 0.000001, 0, k_other_code},
    /* 35 */ {"Parts-Per-Billion", "ppb", Scale::fixed, 0.000000001, 0, k_other_code},
};
constexpr int32_t k_type_count = 36;

const TypeRow* row(int32_t type)
{
    return type >= 0 && type < k_type_count ? &k_types[type] : nullptr;
}

struct PrefixRow {
    const char* name;
    const char* abbr; // UTF-8
    double factor;
};

// Callers pass the position as the prefix number. Index 0 is the empty prefix with factor 1, and
// factors are not sorted: 1 to 6 shrink, 7 to 12 grow.
const PrefixRow k_prefixes[] = {
    {"", "", 1},          {"Deci", "d", 0.1},     {"Centi", "c", 0.01}, {"Milli", "m", 0.001},
    {"Micro", "\xC2\xB5", 1e-6}, {"Nano", "n", 1e-9}, {"Pico", "p", 1e-12}, {"Deca", "da", 10},
    {"Hecto", "h", 100},  {"Kilo", "k", 1000},    {"Mega", "M", 1e6},   {"Giga", "G", 1e9},
    {"Tera", "T", 1e12},
};
constexpr int32_t k_prefix_count = 13;

// Angle code of an angle type (3..7); 0 for other types. Type 32 is handled apart.
int32_t angle_code_of(int32_t type)
{
    switch (type) {
    case 3: return 1;
    case 4: return 2;
    case 5: return 4;
    case 6: return 5;
    case 7: return 6;
    default: return 0;
    }
}

constexpr int32_t k_microradians = 32;

// Taken by value, so the edit stays local: "KiloSurvey Unit" becomes "kilosurveyunit".
CString compact(CString text)
{
    text.MakeLower();
    text.Remove(' ');
    return text;
}

} // namespace

CString Utf8ToAnsiString(const char* utf8)
{
    if (!utf8 || !*utf8) {
        return CString();
    }
    const int length = static_cast<int>(std::strlen(utf8));
    // UTF-8 never needs more UTF-16 units than it has bytes, so the byte count plus a terminator
    // is always enough.
    std::vector<WCHAR> wide(static_cast<size_t>(length) + 1);
    // length + 1 converts the terminating zero too, which the later calls with -1 rely on to find
    // the end.
    const int units = MultiByteToWideChar(CP_UTF8, 0, utf8, length + 1, wide.data(), length + 1);
    if (units <= 0) {
        return CString();
    }
    // A null buffer asks for the size alone; with -1 it includes the terminator.
    const int bytes = WideCharToMultiByte(CP_THREAD_ACP, 0, wide.data(), -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        return CString();
    }
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_THREAD_ACP, 0, wide.data(), -1, out.data(), bytes, nullptr, nullptr);
    return CString(out.c_str());
}

int32_t GetUnitConstantByType(int32_t type)
{
    const TypeRow* r = row(type);
    if (!r) {
        return k_other_code;
    }
    // Types 19 and 25 have no code of their own and report whatever survey unit is set now.
    return r->code == k_current_code ? GetUnitConstant() : r->code;
}

// How many base units one unit of the type holds. With survey unit feet, type 0 gives 1 / 0.3048,
// about 3.2808. An unknown type gives 0.0, which the conversion functions test for before they
// divide.
double GetUnitScale(int32_t type)
{
    const TypeRow* r = row(type);
    if (!r) {
        return 0.0;
    }
    switch (r->scale) {
    case Scale::fixed: return r->value;
    case Scale::metres: return MetersToUnits(r->value);
    case Scale::feet: return FeetToUnits(r->value);
    case Scale::kph: return KphToUnits(r->value);
    case Scale::mph: return MphToUnits(r->value);
    case Scale::knots: return KnotsToUnits(r->value);
    case Scale::angle: return AngUnitsToDegrees(r->value, r->angle_code);
    // Density is per volume, so the exponent is negative: in feet, one ton per cubic metre is
    // 0.3048^3, about 0.0283 tons per cubic foot.
    case Scale::per_cubic_metre: return std::pow(MetersToUnits(1.0), -3.0);
    case Scale::cubic_metre: return std::pow(MetersToUnits(1.0), 3.0);
    }
    return 0.0;
}

bool IsLengthUnitType(int32_t type) { return type == 0 || type == 1 || type == 25; }
bool IsSpeedUnitType(int32_t type) { return type >= 19 && type <= 24; }
bool IsAngleUnitType(int32_t type) { return (type >= 3 && type <= 7) || type == k_microradians; }
bool IsPressureUnitType(int32_t type) { return type >= 27 && type <= 30; }
bool IsRatioUnitType(int32_t type) { return type >= 33 && type <= 35; }

int32_t UnitTypeFromConstant(int32_t code)
{
    return code == 1 ? 0 : code == 2 ? 1 : 25;
}

int32_t UnitTypeFromFactor(double metres_per_unit)
{
    // Exact equality, so 0.30480000001 is not taken for the foot and gives 25.
    if (metres_per_unit == GetConvToMeters(1)) {
        return 0;
    }
    if (metres_per_unit == GetConvToMeters(2)) {
        return 1;
    }
    return 25;
}

int32_t GetUnitConstantByFactor(double metres_per_unit) { return GetUnitConstant(metres_per_unit); }
bool CompareUnitFactors(double a, double b) { return CompareConvToMeters(a, b); }
std::string GetUnitNameByFactor(double metres_per_unit) { return GetUnitName(GetUnitConstant(metres_per_unit)); }
std::string GetUnitAbbrByFactor(double metres_per_unit) { return GetUnitAbbr(GetUnitConstant(metres_per_unit)); }

double GetPrefixFactor(int32_t prefix)
{
    return prefix >= 0 && prefix < k_prefix_count ? k_prefixes[prefix].factor : 0.0;
}

int32_t GetPrefixFromFactor(double value)
{
    for (int32_t i = 0; i < k_prefix_count; ++i) {
        // Exact match. A value with no prefix, such as 0.5, ends at 0, the same answer as for
        // factor 1.
        if (value == k_prefixes[i].factor) {
            return i;
        }
    }
    return 0;
}

// Both types should measure the same kind of quantity, since nothing here compares kinds.
// Milliseconds to seconds: 5 * 0.001 / 1 = 0.005. An unknown type has scale 0 and skips its half
// of the conversion.
double ConvertUnits(double value, int32_t from, int32_t to)
{
    if (from == to) {
        return value;
    }
    if (const double s = GetUnitScale(from); s != 0.0) {
        value *= s;
    }
    if (const double s = GetUnitScale(to); s != 0.0) {
        value /= s;
    }
    return value;
}

double UnitConversionRatio(int32_t from, int32_t to)
{
    if (from == to) {
        return 1.0;
    }
    const double a = GetUnitScale(from);
    const double b = GetUnitScale(to);
    // Unlike ConvertUnits, an unknown type makes the whole result 0.0, so callers can tell that no
    // ratio exists.
    return a <= 0.0 || b <= 0.0 ? 0.0 : a / b;
}

double FactorRatio(double a, double b) { return a <= 0.0 || b <= 0.0 ? 0.0 : a / b; }

double ScaleByUnit(double value, int32_t type)
{
    const double s = GetUnitScale(type);
    return s == 0.0 ? value : value * s;
}

double UnscaleByUnit(double value, int32_t type)
{
    const double s = GetUnitScale(type);
    return s == 0.0 ? value : value / s;
}

double LengthToSurveyUnits(double value, int32_t type)
{
    // Any type but 0 and 1 is taken as survey units already.
    return type == 0 ? MetersToUnits(value) : type == 1 ? FeetToUnits(value) : value;
}

double SurveyUnitsToLength(double value, int32_t type)
{
    return type == 0 ? UnitsToMeters(value) : type == 1 ? UnitsToFeet(value) : value;
}

// Length calls serve for types 20 and 21 because the time part is seconds on both sides. Type 19
// is already survey units per second and falls to the default.
double SpeedToSurveyUnits(double value, int32_t type)
{
    switch (type) {
    case 20: return MetersToUnits(value);
    case 21: return FeetToUnits(value);
    case 22: return KphToUnits(value);
    case 23: return MphToUnits(value);
    case 24: return KnotsToUnits(value);
    default: return value;
    }
}

double SurveyUnitsToSpeed(double value, int32_t type)
{
    switch (type) {
    case 20: return UnitsToMeters(value);
    case 21: return UnitsToFeet(value);
    case 22: return UnitsToKph(value);
    case 23: return UnitsToMph(value);
    case 24: return UnitsToKnots(value);
    default: return value;
    }
}

double AngleToDegrees(double value, int32_t type)
{
    if (type == k_microradians) {
        // Treated as radians, code 4, and then scaled to a millionth, as angle_code_of gives no
        // code for it.
        return AngUnitsToDegrees(value, 4) * 0.000001;
    }
    const int32_t code = angle_code_of(type);
    // Degrees return untouched, which avoids rounding, and so do types that are not angles.
    return code == 0 || code == 1 ? value : AngUnitsToDegrees(value, code);
}

double DegreesToAngle(double value, int32_t type)
{
    if (type == k_microradians) {
        return DegreesToAngUnits(value, 4) * 1000000.0;
    }
    const int32_t code = angle_code_of(type);
    return code == 0 || code == 1 ? value : DegreesToAngUnits(value, code);
}

double AngleToRadians(double value, int32_t type)
{
    if (type == k_microradians) {
        return AngUnitsToRadians(value, 4) * 0.000001;
    }
    const int32_t code = angle_code_of(type);
    // Code 1 is not skipped here, since degrees do need converting to radians.
    return code == 0 ? value : AngUnitsToRadians(value, code);
}

double RadiansToAngle(double value, int32_t type)
{
    if (type == k_microradians) {
        return RadiansToAngUnits(value, 4) * 1000000.0;
    }
    const int32_t code = angle_code_of(type);
    return code == 0 ? value : RadiansToAngUnits(value, code);
}

using NumericConstants::kDegPerRad;
using NumericConstants::kRadPerDeg;

void DegreesToRadians(double& value) { value *= kRadPerDeg; }
void DegreesToRadiansPair(double& a, double& b) { a *= kRadPerDeg; b *= kRadPerDeg; }
void DegreesToRadiansPoint(sUnitPoint& point) { DegreesToRadiansPair(point.x, point.y); }
void RadiansToDegrees(double& value) { value *= kDegPerRad; }
void RadiansToDegreesPair(double& a, double& b) { a *= kDegPerRad; b *= kDegPerRad; }
void RadiansToDegreesPoint(sUnitPoint& point) { RadiansToDegreesPair(point.x, point.y); }

namespace {

// Gives 0.0 for an unknown type and 1.0 for equal ones, the two results on which the rounded
// conversions leave their values alone.
double rounded_ratio(int32_t from, int32_t to)
{
    if (from == to) {
        return 1.0;
    }
    const double a = GetUnitScale(from);
    const double b = GetUnitScale(to);
    return a <= 0.0 || b <= 0.0 ? 0.0 : a / b;
}

void apply(double& value, double ratio, int32_t decimals)
{
    value *= ratio;
    if (decimals >= 0) {
        value = RoundToDecimals(value, decimals);
    }
}

} // namespace

void ConvertUnitsRounded(double& value, int32_t from, int32_t to, int32_t decimals)
{
    const double ratio = rounded_ratio(from, to);
    // Leaves before apply, so a ratio of 1 also skips the rounding: 1.23456 stays 1.23456 even
    // with two decimals.
    if (ratio == 0.0 || ratio == 1.0) {
        return;
    }
    apply(value, ratio, decimals);
}

void ConvertUnitsRounded2(double& a, double& b, int32_t from, int32_t to, int32_t decimals)
{
    const double ratio = rounded_ratio(from, to);
    if (ratio == 0.0 || ratio == 1.0) {
        return;
    }
    apply(a, ratio, decimals);
    apply(b, ratio, decimals);
}

void ConvertUnitsRounded3(double& a, double& b, double& c, int32_t from, int32_t to, int32_t decimals)
{
    const double ratio = rounded_ratio(from, to);
    // One ratio serves all three values, so either all are converted or none.
    if (ratio == 0.0 || ratio == 1.0) {
        return;
    }
    apply(a, ratio, decimals);
    apply(b, ratio, decimals);
    apply(c, ratio, decimals);
}

void ConvertUnitsRoundedFloat(float& value, int32_t from, int32_t to, int32_t decimals)
{
    // Work is done in double so that rounding happens before the narrowing to float. An
    // unconverted value survives the trip exactly.
    double v = value;
    ConvertUnitsRounded(v, from, to, decimals);
    value = static_cast<float>(v);
}

void ConvertPositionUnits(double position[3], bool is_grid, int32_t from, int32_t to, int32_t angle_type,
                          int32_t decimals)
{
    // In a grid position all three values are lengths and angle_type is not read.
    if (is_grid) {
        if (from != to) {
            ConvertUnitsRounded3(position[0], position[1], position[2], from, to, decimals);
        }
        return;
    }
    // The first two values are taken to be degrees, and only type 5 changes them; decimals applies
    // to the height alone.
    if (angle_type == 5) {
        DegreesToRadiansPair(position[0], position[1]);
    }
    if (from != to) {
        ConvertUnitsRounded(position[2], from, to, decimals);
    }
}

CString GetUnitTypeName(int32_t type)
{
    const TypeRow* r = row(type);
    return r ? CString(r->name) : CString("???");
}

CString GetUnitTypeAbbr(int32_t type)
{
    const TypeRow* r = row(type);
    // Some abbreviations hold non-ASCII UTF-8, such as the degree sign, and need the conversion;
    // the names are plain ASCII and do not.
    return r ? Utf8ToAnsiString(r->abbr) : CString("?");
}

CString GetPrefixName(int32_t prefix)
{
    return prefix >= 0 && prefix < k_prefix_count ? CString(k_prefixes[prefix].name) : CString();
}

CString GetPrefixAbbr(int32_t prefix)
{
    return prefix >= 0 && prefix < k_prefix_count ? Utf8ToAnsiString(k_prefixes[prefix].abbr) : CString();
}

CString GetUnitDisplayName(int32_t type, bool use_library_name)
{
    if (type < 0 || type == 25) {
        return use_library_name ? CString(GetUnitName()) : CString("Survey Unit");
    }
    if (type == 19) {
        return use_library_name ? CString(GetUnitName()) + " / Second" : CString("Units / Second");
    }
    if (type == 0) {
        return CString(GetUnitName(1));
    }
    if (type == 1) {
        return CString(GetUnitName(2));
    }
    if (type == 26) {
        return CString("   ");
    }
    return GetUnitTypeName(type);
}

CString GetUnitDisplayAbbr(int32_t type, bool use_library_name)
{
    if (type < 0 || type == 25) {
        return use_library_name ? CString(GetUnitAbbr()) : CString("su");
    }
    if (type == 19) {
        return use_library_name ? CString(GetUnitAbbr()) + "/s" : CString("su/s");
    }
    if (type == 0) {
        return CString(GetUnitAbbr(1));
    }
    if (type == 1) {
        return CString(GetUnitAbbr(2));
    }
    if (type == 26) {
        return CString(" ");
    }
    return GetUnitTypeAbbr(type);
}

CString GetRateUnitName(int32_t type, bool use_library_name)
{
    // Speeds already carry their time part; others get it appended, so type 0 becomes "Meters /
    // Second".
    if (IsSpeedUnitType(type)) {
        return GetUnitDisplayName(type, use_library_name);
    }
    return AppendPerSecondName(GetUnitDisplayName(type, use_library_name));
}

CString GetRateUnitAbbr(int32_t type, bool use_library_name)
{
    if (IsSpeedUnitType(type)) {
        return GetUnitDisplayAbbr(type, use_library_name);
    }
    return AppendPerSecondAbbr(GetUnitDisplayAbbr(type, use_library_name));
}

CString GetPrefixedUnitName(int32_t prefix, int32_t type, bool compact_form)
{
    const CString text = GetPrefixName(prefix) + GetUnitDisplayName(type, false);
    return compact_form ? compact(text) : text;
}

CString GetPrefixedUnitAbbr(int32_t prefix, int32_t type, bool compact_form)
{
    const CString text = GetPrefixAbbr(prefix) + GetUnitDisplayAbbr(type, false);
    return compact_form ? compact(text) : text;
}

CString AppendPerSecondName(const CString& text) { return text + " / Second"; }
CString AppendPerSecondAbbr(const CString& text) { return text + "/s"; }
CString AppendSquaredName(const CString& text) { return text + " Squared"; }
// The superscript is converted before joining, so that it matches abbreviations already in the
// ANSI code page; under 1252 it is the single byte 0xB2.
CString AppendSquaredAbbr(const CString& text) { return text + Utf8ToAnsiString("\xC2\xB2"); }
CString AppendCubedName(const CString& text) { return text + " Cubed"; }
CString AppendCubedAbbr(const CString& text) { return text + Utf8ToAnsiString("\xC2\xB3"); }
