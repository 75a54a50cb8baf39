/*
 * Checks coordinate texts in both directions: writers of degrees with decimal minutes or with
 * seconds, forgiving scanners that return 0 when nothing is found, and strict readers that report
 * success. The seconds writer is compared with the standard-string one, and the scanner with
 * GeoConvert.
 */
#include "foundation/text/coordinate_text.h"

#include "foundation/text/dms_text.h"
#include "foundation/text/tests/geoconvert_oracle.h"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

namespace {

TEST(CoordinateText, DegreesAndDecimalMinutes)
{
    EXPECT_EQ(FormatLatitudeDm(-52.5, 3), "52 30.000 S");
    EXPECT_EQ(FormatLatitudeDm(52.99999999, 2), "52 60.00 N"); // no carry, kept on purpose
    EXPECT_EQ(FormatLatitudeDm(5.25, 0), "05 15 N");
    EXPECT_EQ(FormatLongitudeDm(4.25, 0), "004 15 E");
    EXPECT_EQ(FormatLongitudeDm(-123.5, 1), "123 30.0 W");
    EXPECT_EQ(FormatLatLonDm(-52.5, 4.25, 1), "52 30.0 S  004 15.0 E");
}

TEST(CoordinateText, DmsDecimals)
{
    // 34 less 0.0000001 degree is 33;59;59.99964, which rounds to 60.000 and carries into the
    // degree. At no decimals 59.5 carries and 59.4 does not.
    EXPECT_EQ(FormatDmsDecimals(-33.9999999, 3, true), "34;00;00.000S");
    EXPECT_EQ(FormatDmsDecimals(10 + 20 / 60.0 + 59.5 / 3600, 0, false), "10;21;00E");
    EXPECT_EQ(FormatDmsDecimals(10 + 20 / 60.0 + 59.4 / 3600, 0, false), "10;20;59E");
    EXPECT_EQ(FormatDmsDecimals(4.25, 2, true), " 4;15;00.00N");
    // The same texts as the standard-string writer, for a spread of angles.
    std::mt19937 random(2);
    std::uniform_real_distribution<double> angle(-180.0, 180.0);
    for (int i = 0; i < 500; ++i) {
        const double a = angle(random);
        for (int decimals = 0; decimals <= 5; ++decimals) {
            EXPECT_EQ(FormatDmsDecimals(a, decimals, false), format_dms(a, decimals, false).c_str()) << a;
        }
    }
}

TEST(CoordinateText, Scanners)
{
    // 4E30 is read as a number with an exponent, not as 4 degrees east and 30 minutes; a letter
    // counts in front of the digits too.
    struct Case { const char* text; double degrees; };
    const Case cases[] = {
        {"52 30 0 N", 52.5}, {"4 15 0 W", -4.25}, {"-52 30", -52.5}, {"no digits", 0.0}, {"4E30", 4e30},
        {"S 10.5", -10.5},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(ScanDmsDegrees(c.text), c.degrees) << c.text;
    }
    EXPECT_EQ(ScanDmsDegrees(nullptr), 0.0);
    EXPECT_DOUBLE_EQ(ScanDmsRadians("180"), 3.141592653589793);
    EXPECT_DOUBLE_EQ(DmsPartsToRadians(180, 0, 0, 'w'), -3.141592653589793);
    EXPECT_DOUBLE_EQ(DmsPartsToRadians(90, 0, 0, 'N'), 3.141592653589793 / 2);
    EXPECT_DOUBLE_EQ(DmsPartsToRadians(90, 0, 0, '\0'), 3.141592653589793 / 2);
}

TEST(CoordinateText, LatitudeAndLongitudeReaders)
{
    // A comma works as a decimal point, so 52,5S is -52.5. Minutes of 75 are refused, and a
    // longitude may pass 180: 350 stays 350 and is not wrapped, while 370 fails.
    struct Case { bool latitude; const char* text; bool ok; double value; };
    const Case cases[] = {
        {true, "52 30 N", true, 52.5}, {true, "52,5S", true, -52.5}, {true, "-91", false, 0},
        {true, "52 75", false, 0}, {true, "S52", true, 0.0}, {true, "-45.5", true, -45.5}, {true, "nan", false, 0},
        {false, "350 E", true, 350.0}, {false, "-190", true, -190.0}, {false, "370", false, 0},
        {false, "4 30 w", true, -4.5},
    };
    for (const Case& c : cases) {
        // A value no case expects: a reader that fails must leave the output as it was.
        double v = 1234.0;
        const bool ok = c.latitude ? ParseLatitudeText(c.text, v) : ParseLongitudeText(c.text, v);
        EXPECT_EQ(ok, c.ok) << c.text;
        EXPECT_DOUBLE_EQ(v, c.ok ? c.value : 1234.0) << c.text;
    }
}

TEST(CoordinateText, ScanAgreesWithGeoConvert)
{
    VEXLO_REQUIRE_ORACLE(test_oracle::geoconvert_path() != nullptr, "GeoConvert (package geographiclib-tools)");
    // Each text holds one angle; its GeoConvert partner at the same index adds a 0 for the other
    // axis, as that program reads pairs. Even entries are latitudes, odd ones longitudes.
    const char* ours[] = {"52 30 15.5 N", "4 15 0 W", "33 59 59.999 S", "0 0 1 E"};
    const std::vector<std::string> theirs = {"52d30'15.5\"N 0E", "4d15'0\"W 0N", "33d59'59.999\"S 0E", "0d0'1\"E 0N"};
    const auto output = test_oracle::run_geoconvert("-g -p 9", theirs);
    ASSERT_EQ(output.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        double lat = 0, lon = 0;
        ASSERT_EQ(std::sscanf(output[i].c_str(), "%lf %lf", &lat, &lon), 2);
        const double want = i % 2 == 0 ? (i == 0 ? lat : lat) : lon;
        EXPECT_NEAR(ScanDmsDegrees(ours[i]), i == 3 ? lon : want, 1e-9) << ours[i];
    }
}

} // namespace
