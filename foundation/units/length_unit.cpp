/*
 * Converts lengths, speeds and angles by factors that say how many metres or degrees one unit
 * holds. Two constant tables supply the standard factors and texts, and static functions look them
 * up by 1-based index. An object keeps a name, a factor and an index for its length unit and the
 * same for its angle unit; the setters update them as a group, and the member conversions use the
 * stored length factor. Lengths pass through metres and angles through degrees, so no table of
 * unit pairs is needed.
 */
#include "foundation/units/length_unit.h"

#include "foundation/base/numeric_basics.h"

#include <cmath>

using NumericConstants::kDegPerRad;

namespace {

constexpr double k_foot = 0.3048;
constexpr double k_us_foot = 0.304800609601219;
constexpr double k_mile = 1609.344;
constexpr double k_nautical_mile = 1852.0;

// The factor is metres per unit in k_lengths and degrees per unit in k_angles.
struct UnitRow {
    const char* name;
    const char* abbr;
    const char* words;
    double factor;
};

// Index 1..13; index 14 is the user-defined unit.
const UnitRow k_lengths[] = {
    {"Meters", "m", "meters", 1.0},
    {"International Feet", "ft", "feet", k_foot},
    {"International Yards", "yd", "yards", 0.9144},
    {"US Survey Feet", "ftUS", "US feet", k_us_foot},
    {"Links", "lk", "links", 0.201168},
    {"Fathoms", "fm", "fathoms", 1.8288},
    {"Rods", "rd", "rods", 5.0292},
    {"Chains", "ch", "chains", 20.1168},
    {"Furlongs", "fur", "furlongs", 201.168},
    {"Cables", "cbl", "cables", 219.456},
    {"International Miles", "mi", "miles", k_mile},
    {"US Survey Miles", "miUS", "US miles", 1609.347218694437},
    {"Nautical Miles", "NM", "N Miles", k_nautical_mile},
};
// Has to equal the number of rows in k_lengths, since length_row and LengthIndexFromFactor use it
// as their bound. The user code is the next index and has no row.
constexpr int32_t k_length_count = 13;
constexpr int32_t k_user_length = 14;

// Index 1..7; index 8 is the user-defined unit.
const UnitRow k_angles[] = {
    {"Degrees", "\xC2\xB0", "degrees", 1.0},
    {"Grads", "gon", "grads", 0.9},
    {"Mils", "mil", "mils", 0.05625},
    {"Radians", "rad", "radians", kDegPerRad},
    {"Arc Minutes", "'", "arcmins", 1.0 / 60.0},
    {"Arc Seconds", "\"", "arcsecs", 1.0 / 3600.0},
    {"Revolutions", "r", "rev", 360.0},
};
constexpr int32_t k_angle_count = 7;
constexpr int32_t k_user_angle = 8;

const std::string& user_defined()
{
    static const std::string name = "User Defined";
    return name;
}

const UnitRow* length_row(int32_t index)
{
    // Index 1 maps to element 0. The user code 14 gives null just as 0 or 15 does, so callers that
    // treat it specially test for it before the lookup.
    return index >= 1 && index <= k_length_count ? &k_lengths[index - 1] : nullptr;
}

const UnitRow* angle_row(int32_t index)
{
    return index >= 1 && index <= k_angle_count ? &k_angles[index - 1] : nullptr;
}

} // namespace

LengthUnit::LengthUnit() : LengthUnit(int32_t{1}, int32_t{1}) {}

LengthUnit::LengthUnit(int32_t length_index) : LengthUnit(length_index, int32_t{1}) {}

LengthUnit::LengthUnit(int32_t length_index, int32_t angle_index)
{
    SetLengthUnit(length_index);
    SetAngleUnit(angle_index);
}

// Overload choice matters: LengthUnit(2) is the integer form and means feet, while LengthUnit(2.0)
// means a unit of two metres. A factor close to a table row is replaced by the row's own value, so
// 1.0000000005 is stored as exactly 1.0.
LengthUnit::LengthUnit(double metres_per_unit)
{
    const int32_t index = LengthIndexFromFactor(metres_per_unit);
    if (index == k_user_length) {
        m_lengthName = user_defined();
        m_lengthFactor = metres_per_unit;
        m_lengthIndex = k_user_length;
    } else {
        SetLengthUnit(index);
    }
    SetAngleUnit(1);
}

LengthUnit::LengthUnit(double metres_per_unit, double degrees_per_unit) : LengthUnit(metres_per_unit)
{
    const int32_t index = AngleIndexFromFactor(degrees_per_unit);
    if (index == k_user_angle) {
        // SetAngleUnit(8) would store a factor of 1.0, so the three fields are set here by hand.
        m_angleName = user_defined();
        m_angleFactor = degrees_per_unit;
        m_angleIndex = k_user_angle;
    } else {
        SetAngleUnit(index);
    }
}

void LengthUnit::SetLengthUnit(int32_t index)
{
    m_lengthName = LengthUnitName(index);
    if (index != k_user_length) {
        m_lengthFactor = StandardLengthFactor(index);
    }
    m_lengthIndex = index;
}

void LengthUnit::SetUserLengthUnit(const std::string& name, double metres_per_unit)
{
    m_lengthName = name;
    m_lengthFactor = metres_per_unit;
    // The index follows the factor, not the name. With ("my metre", 1.0) the index becomes 1, so
    // the name stays custom while GetLengthAbbr returns "m".
    m_lengthIndex = LengthIndexFromFactor(metres_per_unit);
}

double LengthUnit::LengthUnitFactor(int32_t index) const
{
    return index == k_user_length ? m_lengthFactor : StandardLengthFactor(index);
}

void LengthUnit::SetAngleUnit(int32_t index)
{
    m_angleName = AngleUnitName(index);
    // Unlike the length setter, code 8 does not keep an earlier user factor: the table has no row
    // for it, so the factor becomes 1.0.
    m_angleFactor = StandardAngleFactor(index);
    m_angleIndex = index;
}

void LengthUnit::SetUserAngleUnit(const std::string& name, double degrees_per_unit)
{
    m_angleName = name;
    m_angleFactor = degrees_per_unit;
    m_angleIndex = AngleIndexFromFactor(degrees_per_unit);
}

// Input is brought to metres, then divided by metres per unit, so the factor must not be zero. For
// yards, FromFeet(10) is 10 * 0.3048 / 0.9144, about 3.333.
double LengthUnit::FromMeters(double x) const { return x / m_lengthFactor; }
double LengthUnit::FromFeet(double x) const { return x * k_foot / m_lengthFactor; }
double LengthUnit::FromUSFeet(double x) const { return x * k_us_foot / m_lengthFactor; }
double LengthUnit::FromNauticalMiles(double x) const { return x * k_nautical_mile / m_lengthFactor; }
// Hourly speeds are also divided by 3600 s: one knot is 1852 / 3600, about 0.5144 m/s.
double LengthUnit::FromKnots(double x) const { return x * k_nautical_mile / 3600.0 / m_lengthFactor; }
double LengthUnit::FromMph(double x) const { return x * k_mile / 3600.0 / m_lengthFactor; }
double LengthUnit::FromKph(double x) const { return x / 3.6 / m_lengthFactor; }
double LengthUnit::ToMeters(double x) const { return m_lengthFactor * x; }
double LengthUnit::ToFeet(double x) const { return m_lengthFactor * x / k_foot; }
double LengthUnit::ToUSFeet(double x) const { return m_lengthFactor * x / k_us_foot; }
double LengthUnit::ToKnots(double x) const { return x * m_lengthFactor * 3600.0 / k_nautical_mile; }
double LengthUnit::ToMph(double x) const { return x * m_lengthFactor * 3600.0 / k_mile; }
double LengthUnit::ToKph(double x) const { return m_lengthFactor * x * 3.6; }

#define VX_IN_PLACE(name)                      \
    void LengthUnit::name##InPlace(double* x) const \
    {                                          \
        if (x) {                               \
            *x = name(*x);                     \
        }                                      \
    }
VX_IN_PLACE(FromMeters)
VX_IN_PLACE(FromFeet)
VX_IN_PLACE(FromUSFeet)
VX_IN_PLACE(FromNauticalMiles)
VX_IN_PLACE(ToMeters)
VX_IN_PLACE(ToFeet)
VX_IN_PLACE(ToUSFeet)
#undef VX_IN_PLACE

std::string LengthUnit::GetChainagePrefix(bool kilometres) const
{
    // Decided by index rather than name, so a user-named unit whose factor matched metres still
    // gets "KP" or "MP". The flag counts for metres alone.
    switch (m_lengthIndex) {
    case 1:
        return kilometres ? "KP" : "MP";
    case 2:
        return "ft";
    case 4:
        return "ftUS";
    default:
        return "UP";
    }
}

double LengthUnit::ChainageValue(double value, bool kilometres) const
{
    return m_lengthIndex == 1 && kilometres ? value * 0.001 : value;
}

std::string LengthUnit::LengthUnitName(int32_t index)
{
    if (index == k_user_length) {
        return user_defined();
    }
    const UnitRow* row = length_row(index);
    return row ? row->name : "??";
}

std::string LengthUnit::LengthUnitAbbr(int32_t index)
{
    if (index == k_user_length) {
        return "user";
    }
    const UnitRow* row = length_row(index);
    return row ? row->abbr : "??";
}

std::string LengthUnit::LengthUnitWords(int32_t index)
{
    if (index == k_user_length) {
        return "user";
    }
    const UnitRow* row = length_row(index);
    return row ? row->words : "??";
}

std::string LengthUnit::AngleUnitName(int32_t index)
{
    if (index == k_user_angle) {
        return user_defined();
    }
    const UnitRow* row = angle_row(index);
    return row ? row->name : "??";
}

std::string LengthUnit::AngleUnitAbbr(int32_t index)
{
    if (index == k_user_angle) {
        return "user";
    }
    const UnitRow* row = angle_row(index);
    return row ? row->abbr : "??";
}

std::string LengthUnit::AngleUnitWords(int32_t index)
{
    if (index == k_user_angle) {
        return "user";
    }
    const UnitRow* row = angle_row(index);
    return row ? row->words : "??";
}

double LengthUnit::StandardLengthFactor(int32_t index)
{
    const UnitRow* row = length_row(index);
    // Without a row, the user code included, the factor is 1.0, so a conversion with it leaves the
    // number as it was.
    return row ? row->factor : 1.0;
}

double LengthUnit::StandardAngleFactor(int32_t index)
{
    const UnitRow* row = angle_row(index);
    return row ? row->factor : 1.0;
}

// The first row within the tolerance wins. The closest two rows, the international and US survey
// foot, differ by about 6.1e-7, far more than 1e-9, so they stay distinct. NaN fails the
// comparison for each row and ends as code 14.
int32_t LengthUnit::LengthIndexFromFactor(double metres_per_unit)
{
    for (int32_t i = 1; i <= k_length_count; ++i) {
        if (std::fabs(k_lengths[i - 1].factor - metres_per_unit) <= 1e-9) {
            return i;
        }
    }
    return k_user_length;
}

int32_t LengthUnit::AngleIndexFromFactor(double degrees_per_unit)
{
    for (int32_t i = 1; i <= k_angle_count; ++i) {
        // The tolerance is absolute, which is strict for small units: 0.00027778 for arc seconds
        // is off by about 2.2e-9 and comes back as code 8.
        if (std::fabs(k_angles[i - 1].factor - degrees_per_unit) < 1e-9) {
            return i;
        }
    }
    return k_user_angle;
}

std::string LengthUnit::DegreeSymbol() { return "\xC2\xB0"; }
std::string LengthUnit::MinuteSymbol() { return "'"; }
std::string LengthUnit::SecondSymbol() { return "\""; }

double LengthUnit::PressureFactor(int32_t code)
{
    // Multiplying by the result gives bar: 2000 of code 1005 is 2000 * 0.001 = 2 bar.
    switch (code) {
    case 1002:
        return 0.0689475729;
    case 1003:
        return 1.01325;
    case 1004:
        return 0.00001;
    case 1005:
        return 0.001;
    default:
        return 1.0;
    }
}

// These work from the table alone and cannot see an object's user factor, so index 8 or an unknown
// index treats x as degrees.
double LengthUnit::AngleToDegrees(double x, int32_t index) { return x * StandardAngleFactor(index); }
double LengthUnit::AngleToRadians(double x, int32_t index) { return StandardAngleFactor(index) * x / kDegPerRad; }
double LengthUnit::DegreesToAngle(double x, int32_t index) { return x / StandardAngleFactor(index); }
double LengthUnit::RadiansToAngle(double x, int32_t index) { return kDegPerRad * x / StandardAngleFactor(index); }

#define VX_STATIC_IN_PLACE(name)                             \
    void LengthUnit::name##InPlace(double* x, int32_t index) \
    {                                                        \
        if (x) {                                             \
            *x = name(*x, index);                            \
        }                                                    \
    }
VX_STATIC_IN_PLACE(AngleToDegrees)
VX_STATIC_IN_PLACE(AngleToRadians)
VX_STATIC_IN_PLACE(DegreesToAngle)
VX_STATIC_IN_PLACE(RadiansToAngle)
#undef VX_STATIC_IN_PLACE

double LengthUnit::DegToRad(double x) { return x / kDegPerRad; }
double LengthUnit::RadToDeg(double x) { return kDegPerRad * x; }
void LengthUnit::DegToRadInPlace(double* x)
{
    if (x) {
        *x = DegToRad(*x);
    }
}
void LengthUnit::RadToDegInPlace(double* x)
{
    if (x) {
        *x = RadToDeg(*x);
    }
}
// 60 seconds per minute over 360 degrees per turn: 360 degrees per second is 60 rpm.
double LengthUnit::DegPerSecToRpm(double x) { return x * 60.0 / 360.0; }
double LengthUnit::RpmToDegPerSec(double x) { return 360.0 * x / 60.0; }
