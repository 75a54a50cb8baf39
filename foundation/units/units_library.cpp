/*
 * Keeps one survey unit and one angle code for the whole process behind a single mutex, and
 * converts lengths and speeds by way of metres. SetUnit replaces name, factor and code together
 * under the lock, and readers take a copy through current(), so the three belong to the same unit.
 * Texts go into a set from which nothing is removed, so the returned char pointers stay usable
 * after a later SetUnit.
 */
#include "foundation/units/units_library.h"

#include "foundation/units/length_unit.h"

#include <cmath>
#include <mutex>
#include <set>
#include <string>

namespace {

constexpr int32_t k_user_code = 14;

struct SurveyUnit {
    const std::string* name; // interned
    double factor;           // metres per unit
    int32_t code;
};

std::mutex g_mutex;
std::set<std::string>& interned()
{
    static std::set<std::string> texts;
    return texts;
}

// Texts handed out stay valid forever: each distinct text is stored once.
const char* intern(const std::string& text)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return interned().insert(text).first->c_str();
}

// Call with g_mutex held. Names are inserted through interned() directly, because intern() would
// lock the non-recursive mutex a second time.
SurveyUnit& survey_unit()
{
    static SurveyUnit unit{&*interned().insert(LengthUnit::LengthUnitName(1)).first, 1.0, 1};
    return unit;
}

int32_t g_angle_code = 1;

SurveyUnit current()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return survey_unit();
}

double factor() { return current().factor; }

} // namespace

void SetUnit(int32_t code)
{
    if (code < 1 || code >= k_user_code) {
        code = 1;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    survey_unit() = {&*interned().insert(LengthUnit::LengthUnitName(code)).first,
                     LengthUnit::StandardLengthFactor(code), code};
}

void SetUnit(const char* name, double metres_per_unit, int32_t /*code*/)
{
    // The negated comparison also catches NaN. SetUnit(1) has to run before the lock below is
    // taken, since it locks the same mutex.
    if (!(metres_per_unit > 0.0) || !std::isfinite(metres_per_unit)) {
        // A unit without a usable factor would turn every conversion into inf or NaN.
        SetUnit(1);
        return;
    }
    const std::string text = name ? name : "";
    std::lock_guard<std::mutex> lock(g_mutex);
    // The factor is kept as given while the code comes from the table: a unit named "X" with
    // factor 1.0 gets code 1, so GetUnitName() returns X but GetUnitName(1) the table's name.
    survey_unit() = {&*interned().insert(text).first, metres_per_unit,
                     LengthUnit::LengthIndexFromFactor(metres_per_unit)};
}

void SetAngUnit(int32_t angle_code)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_angle_code = angle_code;
}

int32_t GetAngUnit()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_angle_code;
}

int32_t GetUnitConstant() { return current().code; }

int32_t GetUnitConstant(double metres_per_unit) { return LengthUnit::LengthIndexFromFactor(metres_per_unit); }

double GetConvToMeters() { return factor(); }

double GetConvToMeters(int32_t code)
{
    if (code == k_user_code) {
        const SurveyUnit u = current();
        // Factor and code come from one copy, so a concurrent SetUnit cannot pair the code of one
        // unit with the factor of another.
        return u.code == k_user_code ? u.factor : 1.0;
    }
    return LengthUnit::StandardLengthFactor(code);
}

bool CompareConvToMeters(double a, double b)
{
    // The tolerance scales with the larger factor: 0.3048 and 0.3048006 differ by about 2e-6
    // relative and count as different units. Two zeros are equal; NaN equals nothing.
    return std::fabs(a - b) <= 1e-9 * std::fmax(std::fabs(a), std::fabs(b));
}

const char* GetUnitName() { return current().name->c_str(); }

const char* GetUnitName(int32_t code)
{
    if (code == k_user_code) {
        const SurveyUnit u = current();
        if (u.code == k_user_code) {
            return u.name->c_str();
        }
    }
    return intern(LengthUnit::LengthUnitName(code));
}

const char* GetUnitShort(int32_t code) { return intern(LengthUnit::LengthUnitWords(code)); }

const char* GetUnitAbbr() { return GetUnitAbbr(current().code); }

const char* GetUnitAbbr(int32_t code) { return intern(LengthUnit::LengthUnitAbbr(code)); }

double MetersToUnits(double value) { return value / factor(); }
double UnitsToMeters(double value) { return value * factor(); }
double FeetToUnits(double value) { return value * LengthUnit::StandardLengthFactor(2) / factor(); }
double UnitsToFeet(double value) { return value * factor() / LengthUnit::StandardLengthFactor(2); }
// Dividing by 3.6 gives metres per second, then the factor gives units: 36 km/h is 10 m/s, or 20
// units per second at 0.5 metres per unit.
double KphToUnits(double value) { return value / 3.6 / factor(); }
double UnitsToKph(double value) { return value * factor() * 3.6; }
double MphToUnits(double value) { return value * LengthUnit::StandardLengthFactor(11) / 3600.0 / factor(); }
double UnitsToMph(double value) { return value * factor() * 3600.0 / LengthUnit::StandardLengthFactor(11); }
double KnotsToUnits(double value) { return value * LengthUnit::StandardLengthFactor(13) / 3600.0 / factor(); }
double UnitsToKnots(double value) { return value * factor() * 3600.0 / LengthUnit::StandardLengthFactor(13); }

double AngUnitsToDegrees(double value, int32_t angle_code) { return LengthUnit::AngleToDegrees(value, angle_code); }
double DegreesToAngUnits(double value, int32_t angle_code) { return LengthUnit::DegreesToAngle(value, angle_code); }
double AngUnitsToRadians(double value, int32_t angle_code) { return LengthUnit::AngleToRadians(value, angle_code); }
double RadiansToAngUnits(double value, int32_t angle_code) { return LengthUnit::RadiansToAngle(value, angle_code); }
