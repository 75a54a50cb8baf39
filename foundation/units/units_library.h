// The units library: two process-wide settings, the survey unit (a length unit) and the angle
// unit, and conversions through them.
//
// Unit codes follow the length table of LengthUnit (1 metres, 2 international feet, ... 13
// nautical miles, 14 a unit defined by name and factor) and its angle table (1 degrees, 2 grads,
// 3 mils, 4 radians, 5 arc minutes, 6 arc seconds, 7 revolutions). Texts are owned by the library
// and stay valid for the life of the process; callers copy them.
#pragma once

#include <cstdint>

// Makes the built-in unit of that code the survey unit (codes outside 1..13 select metres).
void SetUnit(int32_t code);
// Makes a named unit with that factor the survey unit. The code is the caller's label of the
// unit and is not otherwise used; GetUnitConstant() reports the built-in code the factor matches,
// or 14.
void SetUnit(const char* name, double metres_per_unit, int32_t code);
void SetAngUnit(int32_t angle_code);
int32_t GetAngUnit();

int32_t GetUnitConstant();
// Code of the built-in unit with this factor (within 1e-9), 14 when none has it.
int32_t GetUnitConstant(double metres_per_unit);
double GetConvToMeters();
// Metres per unit of that code; 14 gives the survey unit's factor when it is user defined, else 1.
double GetConvToMeters(int32_t code);
// True when both factors denote the same unit (equal within 1e-9 relative).
bool CompareConvToMeters(double a, double b);

const char* GetUnitName();
const char* GetUnitName(int32_t code);
const char* GetUnitShort(int32_t code);
const char* GetUnitAbbr();
const char* GetUnitAbbr(int32_t code);

double MetersToUnits(double value);
double UnitsToMeters(double value);
double FeetToUnits(double value);
double UnitsToFeet(double value);
// Speeds: survey units per second.
double KphToUnits(double value);
double UnitsToKph(double value);
double MphToUnits(double value);
double UnitsToMph(double value);
double KnotsToUnits(double value);
double UnitsToKnots(double value);

double AngUnitsToDegrees(double value, int32_t angle_code);
double DegreesToAngUnits(double value, int32_t angle_code);
double AngUnitsToRadians(double value, int32_t angle_code);
double RadiansToAngUnits(double value, int32_t angle_code);
