/*
 * Checks LengthUnit's factors and speed conversions against GNU units, then its constructors,
 * setters and fallbacks against fixed values. The comparison runs the tool through units_oracle,
 * which reports a failure as NaN; the other tests need no outside program.
 */
#include "foundation/units/length_unit.h"

#include <gtest/gtest.h>

#include "testing/oracle.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// GNU units as the independent oracle for the conversion factors.
double units_oracle(const std::string& from, const std::string& to)
{
    bool ok = false;
    // -d 15 asks for fifteen digits and -t for the bare number, which strtod can parse.
    const std::string out = oracle::run("units -d 15 -t '" + from + "' '" + to + "' 2>/dev/null", ok);
    // NaN makes an EXPECT_NEAR that uses it fail, so a conversion the tool rejects cannot pass
    // unnoticed.
    return ok && !out.empty() ? std::strtod(out.c_str(), nullptr) : NAN;
}

TEST(LengthUnit, FactorsAgreeWithGnuUnits)
{
    // Metre to metre is the probe: it is NaN when the run failed or printed nothing.
    VEXLO_REQUIRE_ORACLE(!std::isnan(units_oracle("m", "m")), "GNU units (package units)");
    struct Case { int32_t index; const char* expr; };
    // Index 1 is left out, its factor being 1 by definition. Cables are written as 120 fathoms,
    // 120 * 1.8288 = 219.456 m.
    const Case lengths[] = {
        {2, "ft"}, {3, "yd"}, {4, "surveyfoot"}, {5, "link"}, {6, "fathom"}, {7, "rod"},
        {8, "chain"}, {9, "furlong"}, {10, "120 fathom"}, {11, "mile"}, {12, "surveymile"},
        {13, "nauticalmile"},
    };
    for (const auto& c : lengths) {
        const double want = units_oracle(c.expr, "m");
        // Testing the ratio makes the tolerance relative, so a link and a mile are held to the
        // same precision.
        EXPECT_NEAR(LengthUnit::StandardLengthFactor(c.index) / want, 1.0, 1e-13) << c.expr;
    }
    const Case angles[] = {{2, "gon"}, {3, "circle/6400"}, {4, "radian"}, {5, "arcmin"}, {6, "arcsec"}, {7, "circle"}};
    for (const auto& c : angles) {
        const double want = units_oracle(c.expr, "degree");
        EXPECT_NEAR(LengthUnit::StandardAngleFactor(c.index) / want, 1.0, 1e-13) << c.expr;
    }
    const Case pressures[] = {{1002, "psi"}, {1003, "atm"}, {1004, "Pa"}, {1005, "millibar"}};
    for (const auto& c : pressures) {
        // Looser than above because the psi factor is written with nine significant digits.
        EXPECT_NEAR(LengthUnit::PressureFactor(c.index) / units_oracle(c.expr, "bar"), 1.0, 1e-9) << c.expr;
    }
    LengthUnit metres;
    EXPECT_NEAR(metres.FromKnots(1.0), units_oracle("knot", "m/s"), 1e-14);
    EXPECT_NEAR(metres.FromMph(1.0), units_oracle("mph", "m/s"), 1e-14);
    EXPECT_NEAR(metres.FromKph(1.0), units_oracle("kph", "m/s"), 1e-14);
    EXPECT_NEAR(LengthUnit(2).ToKnots(1.0), units_oracle("ft/s", "knot"), 1e-14);
}

TEST(LengthUnit, ConstructionByFactor)
{
    const LengthUnit feet(0.3048);
    EXPECT_EQ(feet.GetLengthName(), "International Feet");
    EXPECT_EQ(feet.GetLengthAbbr(), "ft");
    EXPECT_EQ(feet.GetLengthIndex(), 2);
    EXPECT_DOUBLE_EQ(feet.FromMeters(0.3048), 1.0);

    // Off by 5e-10, inside the 1e-9 tolerance, so it takes the table's name.
    EXPECT_EQ(LengthUnit(1.0000000005).GetLengthName(), "Meters");
    LengthUnit user(2.0);
    EXPECT_EQ(user.GetLengthName(), "User Defined");
    EXPECT_EQ(user.GetLengthAbbr(), "user");
    EXPECT_EQ(user.GetLengthIndex(), 14);
    EXPECT_EQ(user.GetLengthFactor(), 2.0);
    // Code 14 keeps the stored factor, so 2.0 survives.
    user.SetLengthUnit(14);
    EXPECT_EQ(user.GetLengthFactor(), 2.0);
    EXPECT_EQ(user.GetLengthName(), "User Defined");
    user.SetAngleUnit(8);
    EXPECT_EQ(user.GetAngleFactor(), 1.0);
    user.SetLengthUnit(0);
    EXPECT_EQ(user.GetLengthName(), "??");
    EXPECT_EQ(user.GetLengthFactor(), 1.0);
    EXPECT_EQ(user.GetLengthIndex(), 0);
    // The name is kept as given, while the index is found from the factor 1.0.
    user.SetUserLengthUnit("my metre", 1.0);
    EXPECT_EQ(user.GetLengthName(), "my metre");
    EXPECT_EQ(user.GetLengthIndex(), 1);

    const LengthUnit both(1.0, 0.9);
    EXPECT_EQ(both.GetAngleName(), "Grads");
    const LengthUnit user_angle(1.0, 2.5);
    EXPECT_EQ(user_angle.GetAngleName(), "User Defined");
    EXPECT_EQ(user_angle.GetAngleIndex(), 8);
    EXPECT_EQ(user_angle.GetAngleFactor(), 2.5);
}

TEST(LengthUnit, ChainageAndAngles)
{
    const LengthUnit metres(1), yards(3);
    EXPECT_EQ(metres.GetChainagePrefix(true), "KP");
    EXPECT_EQ(metres.GetChainagePrefix(false), "MP");
    EXPECT_EQ(yards.GetChainagePrefix(true), "UP");
    EXPECT_EQ(LengthUnit(4).GetChainagePrefix(true), "ftUS");
    EXPECT_EQ(metres.ChainageValue(1500, true), 1.5);
    EXPECT_EQ(yards.ChainageValue(1500, true), 1500);
    EXPECT_EQ(LengthUnit::DegPerSecToRpm(360), 60);
    // One mil is 360 / 6400 degrees.
    EXPECT_EQ(LengthUnit::AngleToDegrees(1, 3), 0.05625);
    // Code 8 has no table row, so the value passes with factor 1.
    EXPECT_EQ(LengthUnit::AngleToDegrees(5, 8), 5);
    EXPECT_NEAR(LengthUnit::AngleToRadians(180, 1), M_PI, 1e-15);
    EXPECT_EQ(LengthUnit::AngleUnitAbbr(1), "\xC2\xB0");
    EXPECT_EQ(LengthUnit::AngleUnitName(9), "??");
    double* none = nullptr;
    metres.ToMetersInPlace(none); // a null pointer is ignored
    double v = 2.0;
    LengthUnit(2).ToMetersInPlace(&v);
    EXPECT_DOUBLE_EQ(v, 0.6096);
}

} // namespace
