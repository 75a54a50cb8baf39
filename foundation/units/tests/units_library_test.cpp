/*
 * Checks the units library's shared survey unit: selecting it by code or by name and factor,
 * converting through it, and looking up built-in factors and angles. SetUnit replaces the unit
 * that the argument-free calls then use, so the fixture restores metres after each test.
 */
#include "foundation/units/units_library.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

class UnitsLibrary : public ::testing::Test {
protected:
    void TearDown() override { SetUnit(1); }
};

TEST_F(UnitsLibrary, BuiltInSurveyUnits)
{
    SetUnit(1);
    EXPECT_EQ(GetUnitConstant(), 1);
    EXPECT_EQ(GetConvToMeters(), 1.0);
    EXPECT_STREQ(GetUnitName(), "Meters");
    EXPECT_STREQ(GetUnitAbbr(), "m");
    // A knot in metres per second, since the unit is metres.
    EXPECT_DOUBLE_EQ(KnotsToUnits(1.0), 1852.0 / 3600.0);

    SetUnit(2);
    EXPECT_EQ(GetUnitConstant(), 2);
    EXPECT_DOUBLE_EQ(MetersToUnits(0.3048), 1.0);
    EXPECT_DOUBLE_EQ(FeetToUnits(10.0), 10.0);
    EXPECT_DOUBLE_EQ(UnitsToMeters(1.0), 0.3048);
    EXPECT_DOUBLE_EQ(UnitsToKph(KphToUnits(36.0)), 36.0);
    EXPECT_DOUBLE_EQ(UnitsToMph(MphToUnits(12.0)), 12.0);
    EXPECT_STREQ(GetUnitAbbr(), "ft");
    // Callers compare set-up factors with the built-in ones by exact equality.
    EXPECT_EQ(GetConvToMeters(2), 0.3048);
    EXPECT_EQ(GetConvToMeters(1), 1.0);
}

TEST_F(UnitsLibrary, NamedUnitAndTextsStayValid)
{
    // Taken before the unit changes, to show that the pointer stays readable across later SetUnit
    // calls.
    const char* before = GetUnitName(1);
    SetUnit("Rhine rod", 3.767358, 1);
    EXPECT_STREQ(GetUnitName(), "Rhine rod");
    EXPECT_EQ(GetUnitConstant(), 14);
    EXPECT_EQ(GetConvToMeters(14), 3.767358);
    EXPECT_NEAR(UnitsToMeters(2.0), 7.534716, 1e-12);
    const char* name = GetUnitName();
    SetUnit(1);
    EXPECT_STREQ(name, "Rhine rod"); // owned by the library, still readable
    EXPECT_STREQ(before, "Meters");
    // A named unit with a built-in factor reports the built-in code.
    SetUnit("Metres", 1.0, 1);
    EXPECT_EQ(GetUnitConstant(), 1);
    // A factor that cannot convert anything falls back to metres.
    SetUnit("bad", 0.0, 1);
    EXPECT_EQ(GetConvToMeters(), 1.0);
}

TEST_F(UnitsLibrary, FactorsAndAngles)
{
    EXPECT_EQ(GetUnitConstant(1852.0), 13);
    EXPECT_EQ(GetUnitConstant(2.0), 14);
    // A relative difference of 1e-12 still counts as equal, but the two feet, about 2e-6 apart, do
    // not.
    EXPECT_TRUE(CompareConvToMeters(0.3048, 0.3048 * (1 + 1e-12)));
    EXPECT_FALSE(CompareConvToMeters(0.3048, 0.304800609601219));
    EXPECT_NEAR(AngUnitsToRadians(180.0, 1), M_PI, 1e-15);
    EXPECT_DOUBLE_EQ(AngUnitsToDegrees(100.0, 2), 90.0);
    EXPECT_DOUBLE_EQ(DegreesToAngUnits(1.0, 6), 3600.0);
    EXPECT_NEAR(RadiansToAngUnits(M_PI, 7), 0.5, 1e-15);
    // One sixtieth of a turn is 360 / 60 = 6 degrees.
    EXPECT_DOUBLE_EQ(AngUnitsToDegrees(1.0 / 60.0, 7), 6.0);
}

} // namespace
