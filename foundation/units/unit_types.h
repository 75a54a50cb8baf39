// Unit types: the 36 codes that label set-up values with a unit, their names, abbreviations and
// scales, and conversions between them. Lengths, speeds, volumes and densities are relative to
// the survey unit of the units library; angles to degrees, time to seconds, pressure to bar,
// ratios to parts of one. Texts are in the process code page (CString).
#pragma once

#include "platform/mfc/cstring.h"

#include <cstdint>
#include <string>

// Library unit code of a type (14 for types without one; the survey unit's code for 19 and 25).
int32_t GetUnitConstantByType(int32_t type);
// Value of one unit of the type in its quantity's base; 0 for an unknown type.
double GetUnitScale(int32_t type);
bool IsLengthUnitType(int32_t type);
bool IsSpeedUnitType(int32_t type);
bool IsAngleUnitType(int32_t type);
bool IsPressureUnitType(int32_t type);
bool IsRatioUnitType(int32_t type);
int32_t UnitTypeFromConstant(int32_t code);
int32_t UnitTypeFromFactor(double metres_per_unit);
int32_t GetUnitConstantByFactor(double metres_per_unit);
bool CompareUnitFactors(double a, double b);
std::string GetUnitNameByFactor(double metres_per_unit);
std::string GetUnitAbbrByFactor(double metres_per_unit);

// Decimal prefixes 0 (none) .. 12 (Tera).
double GetPrefixFactor(int32_t prefix);
int32_t GetPrefixFromFactor(double value);

double ConvertUnits(double value, int32_t from, int32_t to);
double UnitConversionRatio(int32_t from, int32_t to);
double FactorRatio(double a, double b);
double ScaleByUnit(double value, int32_t type);
double UnscaleByUnit(double value, int32_t type);
double LengthToSurveyUnits(double value, int32_t type);
double SurveyUnitsToLength(double value, int32_t type);
double SpeedToSurveyUnits(double value, int32_t type);
double SurveyUnitsToSpeed(double value, int32_t type);
double AngleToDegrees(double value, int32_t type);
double DegreesToAngle(double value, int32_t type);
double AngleToRadians(double value, int32_t type);
double RadiansToAngle(double value, int32_t type);

struct sUnitPoint {
    double x;
    double y;
};
void DegreesToRadians(double& value);
void DegreesToRadiansPair(double& a, double& b);
void DegreesToRadiansPoint(sUnitPoint& point);
void RadiansToDegrees(double& value);
void RadiansToDegreesPair(double& a, double& b);
void RadiansToDegreesPoint(sUnitPoint& point);

// Converts in place; a ratio of exactly 0 or 1 leaves values untouched (no rounding either);
// decimals >= 0 rounds half away from zero, a negative count does not round.
void ConvertUnitsRounded(double& value, int32_t from, int32_t to, int32_t decimals);
void ConvertUnitsRounded2(double& a, double& b, int32_t from, int32_t to, int32_t decimals);
void ConvertUnitsRounded3(double& a, double& b, double& c, int32_t from, int32_t to, int32_t decimals);
void ConvertUnitsRoundedFloat(float& value, int32_t from, int32_t to, int32_t decimals);
// position: two horizontal values and a height.
void ConvertPositionUnits(double position[3], bool is_grid, int32_t from, int32_t to, int32_t angle_type,
                          int32_t decimals);

CString GetUnitTypeName(int32_t type);
CString GetUnitTypeAbbr(int32_t type);
CString GetPrefixName(int32_t prefix);
CString GetPrefixAbbr(int32_t prefix);
CString GetUnitDisplayName(int32_t type, bool use_library_name);
CString GetUnitDisplayAbbr(int32_t type, bool use_library_name);
CString GetRateUnitName(int32_t type, bool use_library_name);
CString GetRateUnitAbbr(int32_t type, bool use_library_name);
CString GetPrefixedUnitName(int32_t prefix, int32_t type, bool compact);
CString GetPrefixedUnitAbbr(int32_t prefix, int32_t type, bool compact);
CString AppendPerSecondName(const CString& text);
CString AppendPerSecondAbbr(const CString& text);
CString AppendSquaredName(const CString& text);
CString AppendSquaredAbbr(const CString& text);
CString AppendCubedName(const CString& text);
CString AppendCubedAbbr(const CString& text);
// UTF-8 (up to its first zero byte) to the thread's ANSI code page.
CString Utf8ToAnsiString(const char* utf8);
