/*
 * Checks conversions, rounding, angle handling and texts of the numbered unit types. Many scales
 * depend on the units library's current survey unit, which is shared state, so tests select it
 * with SetUnit before asking for a result that depends on it. The last test also switches an
 * environment variable to see the texts in another code page.
 */
#include "foundation/units/unit_types.h"
#include "foundation/units/units_library.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

// Puts the survey unit back to metres around each test, so that one test's SetUnit cannot change
// the next one's scales.
class UnitTypes : public ::testing::Test {
protected:
    void SetUp() override { SetUnit(1); }
    void TearDown() override { SetUnit(1); }
};

TEST_F(UnitTypes, ConversionsThroughScales)
{
    EXPECT_EQ(ConvertUnits(10, 0, 0), 10);
    SetUnit(2); // survey unit feet: one metre is 1/0.3048 survey units
    EXPECT_DOUBLE_EQ(ConvertUnits(5, 40, 0), 5 / MetersToUnits(1)); // unknown type: no multiplication
    EXPECT_DOUBLE_EQ(ConvertUnits(1, 0, 25), MetersToUnits(1));
    EXPECT_DOUBLE_EQ(ConvertUnits(1, 0, 1), 1 / 0.3048);
    // Volume scales with the cube of units per metre and density with its inverse.
    EXPECT_DOUBLE_EQ(GetUnitScale(15), std::pow(1 / 0.3048, 3));
    EXPECT_DOUBLE_EQ(GetUnitScale(13), std::pow(1 / 0.3048, -3));
    // Types 25 and 19 take the code of the current survey unit, here feet.
    EXPECT_EQ(GetUnitConstantByType(25), 2);
    EXPECT_EQ(GetUnitConstantByType(19), 2);
    SetUnit(1);
    EXPECT_DOUBLE_EQ(ConvertUnits(1, 9, 8), 0.001);
    EXPECT_DOUBLE_EQ(ConvertUnits(1, 30, 27), 0.00001);
    EXPECT_DOUBLE_EQ(ConvertUnits(1, 27, 28), 1 / 1.01325);
    EXPECT_DOUBLE_EQ(ConvertUnits(1, 24, 20), 1852.0 / 3600.0);
    EXPECT_DOUBLE_EQ(GetUnitScale(12), 6.0); // one rpm is 6 degrees per second
    // The scale is one over the seconds in a year, 365.2425 * 86400 = 31556952.
    EXPECT_DOUBLE_EQ(GetUnitScale(17) * 31556952.0, 1.0);
    EXPECT_EQ(GetUnitScale(99), 0.0);
    EXPECT_EQ(UnitConversionRatio(99, 0), 0.0);
    EXPECT_EQ(FactorRatio(-1, 2), 0.0);
    EXPECT_EQ(GetUnitConstantByType(99), 14);
    EXPECT_EQ(UnitTypeFromFactor(0.3048), 1);
    // Exact comparison: a factor this close to the foot still counts as a survey unit.
    EXPECT_EQ(UnitTypeFromFactor(0.30480000001), 25);
    EXPECT_DOUBLE_EQ(SpeedToSurveyUnits(36, 22), 10);
    EXPECT_DOUBLE_EQ(SurveyUnitsToSpeed(10, 22), 36);
}

TEST_F(UnitTypes, RoundedConversions)
{
    double v = 1.23456;
    // Equal types return before rounding, so two decimals have no effect.
    ConvertUnitsRounded(v, 0, 0, 2);
    EXPECT_EQ(v, 1.23456);
    ConvertUnitsRounded(v, 0, 25, 2); // survey unit metres: ratio 1, untouched
    EXPECT_EQ(v, 1.23456);
    v = 1.0;
    ConvertUnitsRounded(v, 0, 1, 3);
    EXPECT_EQ(v, 3.281);
    v = -1.0;
    // A negative count of decimals turns rounding off.
    ConvertUnitsRounded(v, 0, 1, -1);
    EXPECT_DOUBLE_EQ(v, -1 / 0.3048);
    float f = 2.0f;
    // 2 ms is 0.002 s, which two decimals round to zero.
    ConvertUnitsRoundedFloat(f, 9, 8, 2);
    EXPECT_FLOAT_EQ(f, 0.0f);

    double grid[3] = {1, 2, 3};
    ConvertPositionUnits(grid, true, 0, 1, 3, 2);
    EXPECT_EQ(grid[0], 3.28);
    EXPECT_EQ(grid[2], 9.84);
    double geo[3] = {180, 90, 10};
    // Type 5 turns the first two values into radians; the height has equal units on both sides and
    // stays.
    ConvertPositionUnits(geo, false, 0, 0, 5, 2);
    EXPECT_DOUBLE_EQ(geo[0], M_PI);
    EXPECT_DOUBLE_EQ(geo[1], M_PI / 2);
    EXPECT_EQ(geo[2], 10);
}

TEST_F(UnitTypes, Angles)
{
    EXPECT_DOUBLE_EQ(AngleToRadians(180, 3), M_PI);
    EXPECT_EQ(AngleToDegrees(180, 3), 180);
    EXPECT_DOUBLE_EQ(AngleToDegrees(1000000, 32), 180 / M_PI);
    EXPECT_DOUBLE_EQ(DegreesToAngle(180 / M_PI, 32), 1000000);
    EXPECT_DOUBLE_EQ(AngleToDegrees(100, 4), 90);
    EXPECT_DOUBLE_EQ(RadiansToAngle(M_PI, 6), 10800);  // arc minutes
    EXPECT_DOUBLE_EQ(RadiansToAngle(M_PI, 7), 648000); // arc seconds
    EXPECT_EQ(AngleToDegrees(7, 8), 7); // not an angle type
    EXPECT_TRUE(IsAngleUnitType(32));
    EXPECT_FALSE(IsAngleUnitType(8));
}

TEST_F(UnitTypes, NamesAndAbbreviations)
{
    EXPECT_EQ(GetUnitDisplayName(-1, false), "Survey Unit");
    EXPECT_EQ(GetUnitDisplayName(26, true), "   ");
    EXPECT_EQ(GetUnitDisplayAbbr(26, false), " ");
    EXPECT_EQ(GetUnitTypeName(99), "???");
    EXPECT_EQ(GetUnitTypeAbbr(99), "?");
    EXPECT_EQ(GetRateUnitName(0, false), CString(GetUnitName(1)) + " / Second");
    EXPECT_EQ(GetRateUnitName(22, false), "Kilometers / Hour");
    EXPECT_EQ(GetPrefixedUnitAbbr(9, 25, true), "ksu");
    EXPECT_EQ(GetPrefixedUnitName(9, 25, true), "kilosurveyunit");
    // No prefix has the factor 0.5, and the fallback is index 0.
    EXPECT_EQ(GetPrefixFromFactor(0.5), 0);
    EXPECT_EQ(GetPrefixFromFactor(1e-6), 4);
    EXPECT_EQ(GetPrefixFactor(13), 0);
    SetUnit("Rhine rod", 3.767358, 1);
    EXPECT_EQ(GetUnitDisplayName(19, true), "Rhine rod / Second");
    EXPECT_EQ(GetUnitDisplayName(25, true), "Rhine rod");
}

TEST_F(UnitTypes, SpecialCharactersFollowTheCodePage)
{
    unsetenv("VEXLO_ANSI_CODEPAGE");
    EXPECT_EQ(GetUnitTypeAbbr(3), "\xC2\xB0");
    EXPECT_EQ(AppendCubedAbbr("m"), "m\xC2\xB3");
    setenv("VEXLO_ANSI_CODEPAGE", "1252", 1);
    EXPECT_EQ(GetUnitTypeAbbr(3), "\xB0");
    EXPECT_EQ(GetUnitTypeAbbr(32), "\xB5rad");
    EXPECT_EQ(AppendSquaredAbbr("m/s"), "m/s\xB2");
    // Cleared again so that later tests in the process see the default.
    unsetenv("VEXLO_ANSI_CODEPAGE");
}

} // namespace
