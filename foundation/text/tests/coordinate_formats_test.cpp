/*
 * Pins the coordinate formats from both ends: angles to degree-minute-second records and back,
 * format ids to their names, masks and printf specs, and typed text to angles. The rules are fixed
 * by tables of cases, so a new rule usually means a new row. Random angles are then compared with
 * the GeoConvert program, and a recording list stands in for a list control.
 */
#include "foundation/text/coordinate_formats.h"

#include "foundation/text/tests/geoconvert_oracle.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

sDegMinSec dms(int d, int m, float s, char h)
{
    return sDegMinSec{d, m, s, h};
}

TEST(CoordinateFormats, Conversions)
{
    // The threshold is the seconds value from which a carry is due: 59.9995 is where three
    // decimals would print 60.000. The first case is 52 degrees, 59 minutes and 59.99999964
    // seconds, which becomes 53;0;0.
    struct Case { double degrees; bool latitude; float threshold; int d, m; float s; char h; };
    const Case cases[] = {
        {52.9999999999, true, 59.9995f, 53, 0, 0.0f, 'N'},  // seconds carry, then minutes
        {-0.5, false, 59.9995f, 0, 30, 0.0f, 'W'},
        {-0.0, true, 59.9995f, 0, 0, 0.0f, 'N'},           // negative zero is north
        {-0.0, false, 59.9995f, 0, 0, 0.0f, 'E'},
        {52.5 + 15.0 / 3600, true, 59.9995f, 52, 30, 15.0f, 'N'},
    };
    for (const Case& c : cases) {
        sDegMinSec out{};
        EXPECT_EQ(DegreesToDms(c.degrees, c.latitude, out, c.threshold), c.h);
        EXPECT_EQ(out.nDegrees, c.d) << c.degrees;
        EXPECT_EQ(out.nMinutes, c.m) << c.degrees;
        EXPECT_NEAR(out.fSeconds, c.s, 1e-3) << c.degrees;
        EXPECT_EQ(out.cHemisphere, c.h) << c.degrees;
    }
    // Without a threshold nothing is carried: the same angle stays at 52 and 59. The seconds get
    // only a lower bound, because 59.99999964 has 60.0 as its nearest single-precision value.
    int32_t d = 0, m = 0;
    float s = 0;
    char h = 0;
    EXPECT_EQ(DegreesToDmsParts(52.9999999999, true, d, m, s, h), 'N');
    EXPECT_TRUE(d == 52 && m == 59 && s > 59.999f);
    // A NaN must stay visible in the seconds while the minutes are a plain 0, as C++ leaves the
    // conversion of NaN to an integer undefined.
    sDegMinSec nan_value{};
    DegreesToDms(NAN, true, nan_value, 59.9995f);
    EXPECT_TRUE(std::isnan(nan_value.fSeconds) && nan_value.nMinutes == 0);

    EXPECT_DOUBLE_EQ(DmsToDegrees(dms(52, 30, 36.0f, 's')), -52.51);
    EXPECT_DOUBLE_EQ(DmsPartsToDegrees(4, 15, 0.0f, 'E'), 4.25);
    EXPECT_DOUBLE_EQ(DmsToRadians(dms(180, 0, 0.0f, 'W')), -M_PI);
}

TEST(CoordinateFormats, TableTexts)
{
    // A latitude has two places for degrees and a longitude three, and extra asks for more
    // decimals where the id has such a variant. The width in the spec counts the point: %06.3lf is
    // two digits, a point and three decimals, so five decimals need %08.5lf.
    struct Case { int id; bool lat; bool extra; const char* name; const char* mask; const char* spec; };
    const Case cases[] = {
        {0, true, false, "dd;mm;ss.sss H", "##;##;##.### N", "%2d;%02.2d;%06.3lf %1c"},
        {0, true, true, "dd;mm;ss.sssss H", "##;##;##.##### N", "%2d;%02.2d;%08.5lf %1c"},
        {8, false, false, "+ddd;mm;ss.sss", "####;##;##.###", "%+4d;%02.2d;%06.3lf"},
        {3, false, true, "dddmmss.sssH", "#######.###E", "%3.3d%2.2d%06.3lf%1c"}, // no variant
        {6, true, true, "dd;mm.mmmmmmmmm H", "##;##.######### N", "%2d;%012.9lf %1c"},
        {7, true, true, "+dd.ddddddddddd", "###.###########", "%15.11lf"},
        {7, false, true, "+ddd.ddddddddddd", "####.###########", "%16.11lf"},
        {14, true, false, "+r.rrrrrrrrrr", "##.##########", "%13.10lf"},
        {14, false, true, "+r.rrrrrrrrrrrr", "##.############", "%15.12lf"},
        {5, false, true, "ddd;mm;ss.sssssss H", "###;##;##.####### E", "%3d;%02.2d;%010.7lf %1c"},
        {12, true, true, "ddmm.mmmmmm,H", "####.######,N", "%2d%09.6lf,%1c"},
        {15, true, false, "", "", ""},
        {-1, true, false, "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetCoordinateFormatName(c.id, c.lat, c.extra), c.name) << c.id;
        EXPECT_EQ(GetCoordinateFormatMask(c.id, c.lat, c.extra), c.mask) << c.id;
        EXPECT_EQ(GetCoordinateFormatSpec(c.id, c.lat, c.extra), c.spec) << c.id;
    }
    EXPECT_EQ(FormatDmsText(15, dms(1, 2, 3.0f, 'N'), true, false), "");
    EXPECT_EQ(FormatCoordinate(15, 1.0, true, false), "");
}

TEST(CoordinateFormats, FormatsOfOneAngle)
{
    // 52 deg 30 min 15 s, north / east and south / west, through every id.
    const double v = 52.5 + 15.0 / 3600;
    // 15 seconds are 0.25 minute, so id 1 prints 30.25. The carry follows the decimals shown:
    // 59.96 seconds becomes 60.0 at the one decimal of id 4 and moves on to 1;01;00.0, while id 0
    // with three decimals carries 59.999964.
    struct Case { int id; bool lat; bool extra; double degrees; const char* text; };
    const Case cases[] = {
        {0, true, false, v, "52;30;15.000 N"},
        {0, false, true, -v, " 52;30;15.00000 W"},
        {1, true, false, -v, "52;30.25000 S"},
        {2, true, false, v, " 52.5041667"},
        {2, false, false, -v, " -52.5041667"},
        {3, false, false, v, "0523015.000E"},
        {4, true, false, v, "52;30;15.0 N"},
        {5, true, false, v, "52;30;15.00000 N"},
        {6, true, false, v, "52;30.2500000 N"},
        {7, true, false, v, " 52.504166667"},
        {8, true, false, -v, "-52;30;15.000"},
        {8, true, false, v, "+52;30;15.000"},
        {8, false, false, v, " +52;30;15.000"},
        {9, true, false, -v, "-52;30.25000"},
        {10, true, false, 4.5, "04;30;00.000N"},
        {10, false, false, 4.5, "004;30;00.000E"},
        {11, true, false, v, "+52;30;15.00000"},
        {12, true, false, v, "5230.250000,N"},
        {13, false, false, -v, " 52 30.2500W"},
        {14, true, false, -180.0, "-3.1415926536"},
        {0, true, false, 52.99999999, "53;00;00.000 N"}, // carries into the degree
        {4, true, false, 1 + 59.96 / 3600, " 1;01;00.0 N"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatCoordinate(c.id, c.degrees, c.lat, c.extra), c.text) << c.id << " " << c.degrees;
    }
    // A lower-case s prints in the latitude form.
    EXPECT_EQ(FormatDmsCoordinate(0, dms(52, 30, 15.0f, 's'), false), "52;30;15.000 s");
    // No latitude flag is passed, so the letter of the record picks the form: E gives a degree
    // field of three places, and 4 gets two leading spaces.
    EXPECT_EQ(FormatDmsCoordinate(0, dms(4, 30, 0.0f, 'E'), false), "  4;30;00.000 E");
}

TEST(CoordinateFormats, ParseDegreesText)
{
    // The text is trimmed and put in upper case even when parsing fails, as nan becoming NAN
    // shows. A minus and an S cancel out, so -52;30 S is 52.5. Minutes above 59 are accepted:
    // 10;75 is 10 + 75/60 = 11.25.
    struct Case { const char* text; bool ok; double degrees; const char* after; };
    const Case cases[] = {
        {"-52;30 S", true, 52.5, "-52;30 S"},
        {"52;30;36N", true, 52.51, "52;30;36N"},
        {"52;-30", false, 0.0, "52;-30"},
        {"", false, 0.0, ""},
        {"  48.25 w ", true, -48.25, "48.25 W"},
        {"52;+30", true, 52.5, "52;+30"},
        {"52.5;30", false, 0.0, "52.5;30"},
        {"10;75", true, 11.25, "10;75"},
        {"52 30 15 N", false, 0.0, "52 30 15 N"},
        {"-", false, 0.0, "-"},
        {"S", false, 0.0, "S"},
        {"1;2;3;4", false, 0.0, "1;2;3;4"},
        {" 52 ; 30 ; 36 ", true, 52.51, "52 ; 30 ; 36"},
        {"nan", false, 0.0, "NAN"},
    };
    for (const Case& c : cases) {
        CString text(c.text);
        double degrees = 99;
        EXPECT_EQ(ParseDegreesText(text, degrees), c.ok) << c.text;
        EXPECT_NEAR(degrees, c.degrees, 1e-12) << c.text;
        EXPECT_EQ(text, c.after) << c.text;
    }
    // Filled with other values first, so that the checks prove a failed parse clears the record.
    // The last argument sets the letter when the text has none: E here, N below.
    sDegMinSec out = dms(1, 2, 3.0f, 'X');
    EXPECT_FALSE(ParseDmsText("bad", out, false));
    EXPECT_TRUE(out.nDegrees == 0 && out.nMinutes == 0 && out.fSeconds == 0.0f && out.cHemisphere == 'E');
    EXPECT_TRUE(ParseDmsText("52;59;59.999999", out, true));
    EXPECT_TRUE(out.nDegrees == 53 && out.nMinutes == 0 && out.cHemisphere == 'N');
}

TEST(CoordinateFormats, RangeTests)
{
    // The limits themselves are valid, but one second past 90 degrees is not. The letter must
    // belong to the axis: E is refused for a latitude and N for a longitude.
    EXPECT_TRUE(IsValidDmsLatitude(dms(90, 0, 0.0f, 's')));
    EXPECT_FALSE(IsValidDmsLatitude(dms(90, 0, 1.0f, 'N')));
    EXPECT_FALSE(IsValidDmsLatitude(dms(10, 0, 0.0f, 'E')));
    EXPECT_TRUE(IsValidDmsLongitude(dms(180, 0, 0.0f, 'w')));
    EXPECT_FALSE(IsValidDmsLongitude(dms(10, 0, 0.0f, 'N')));
    EXPECT_TRUE(IsValidLatitude(-90.0));
    EXPECT_FALSE(IsValidLatitude(90.0001));
    EXPECT_TRUE(IsValidLongitude(180.0));
    EXPECT_FALSE(IsValidLongitude(-180.5));
}

// GeoConvert rounds degrees-minutes-seconds with carries; our seconds pass through single
// precision, so the two may differ by one unit of the last decimal, never by a wrong carry.
TEST(CoordinateFormats, DmsFormatsAgreeWithGeoConvert)
{
    VEXLO_REQUIRE_ORACLE(test_oracle::geoconvert_path() != nullptr, "GeoConvert (package geographiclib-tools)");
    std::mt19937 random(17);
    std::uniform_real_distribution<double> latitude(-89.99, 89.99);
    std::uniform_real_distribution<double> longitude(-179.99, 179.99);
    // 33.9999999 is 0.00036 seconds short of 34 and must carry at three decimals; 0.0000001 west
    // prints as zeros there, which tests the letter alone.
    std::vector<std::pair<double, double>> values = {{52.99999999, 4.25}, {-33.9999999, -0.0000001}};
    std::vector<std::string> input;
    for (int i = 0; i < 300; ++i) {
        values.emplace_back(latitude(random), longitude(random));
    }
    for (const auto& [lat, lon] : values) {
        char line[64];
        std::snprintf(line, sizeof line, "%.12f %.12f", lat, lon);
        input.push_back(line);
    }
    struct Format { int id; int decimals; bool extra; };
    for (const Format& f : {Format{0, 3, false}, Format{4, 1, false}, Format{10, 3, false}, Format{0, 5, true}}) {
        // GeoConvert's precision is one less than the decimals of its seconds, and -: asks for the
        // colons that the scan below expects.
        const auto output = test_oracle::run_geoconvert("-d -: -p " + std::to_string(f.decimals - 1), input);
        ASSERT_EQ(output.size(), input.size());
        const double unit = std::pow(10.0, -f.decimals);
        for (size_t i = 0; i < output.size(); ++i) {
            int d[2], m[2];
            char s0[32], s1[32];
            char h[2];
            // Seconds as digit texts: a %lf would take the letter E for an exponent.
            ASSERT_EQ(std::sscanf(output[i].c_str(), "%d:%d:%31[0-9.]%c %d:%d:%31[0-9.]%c", &d[0], &m[0], s0, &h[0],
                          &d[1], &m[1], s1, &h[1]), 8) << output[i];
            const double sec[2] = {std::atof(s0), std::atof(s1)};
            for (int k = 0; k < 2; ++k) {
                const double value = k == 0 ? values[i].first : values[i].second;
                const CString ours = FormatCoordinate(f.id, value, k == 0, f.extra);
                int od = 0, om = 0;
                double os = 0;
                char oh = 0;
                char digits[32];
                // The blank before the last %c matches zero or more spaces, so one pattern reads
                // id 10, which has no blank before the letter, and the others.
                ASSERT_EQ(std::sscanf(ours.GetString(), "%d;%d;%31[0-9.] %c", &od, &om, digits, &oh), 4)
                    << ours.GetString();
                os = std::atof(digits);
                EXPECT_EQ(oh, h[k]) << ours.GetString();
                // Needed beside the comparison below, which works on totals: 20;60.0 and 21;00.0
                // are the same angle and would pass there.
                EXPECT_TRUE(om < 60 && os < 60.0) << ours.GetString();
                const double theirs_deg = d[k] + m[k] / 60.0 + sec[k] / 3600.0;
                const double ours_deg = od + om / 60.0 + os / 3600.0;
                // The difference is in seconds; the extra hundredth of a unit absorbs rounding in
                // the sums, where exactly one unit is allowed.
                EXPECT_LE(std::fabs(ours_deg - theirs_deg) * 3600.0, unit * 1.01)
                    << ours.GetString() << " vs " << output[i] << " id " << f.id;
            }
        }
    }
}

// Keeps each text with its item data in the order of arrival and counts the resets, so the test
// can see what the filler wrote.
class RecordingList final : public ICoordinateFormatList {
public:
    std::vector<std::pair<CString, uintptr_t>> items;
    int resets = 0;
    void ResetContent() override
    {
        items.clear();
        ++resets;
    }
    int AddString(const CString& text) override
    {
        items.emplace_back(text, 0);
        return static_cast<int>(items.size()) - 1;
    }
    void SetItemData(int index, uintptr_t data) override { items.at(size_t(index)).second = data; }
};

TEST(CoordinateFormats, FormatList)
{
    RecordingList list;
    list.items.emplace_back("stale", 9);
    FillCoordinateFormatList(&list, 0);
    ASSERT_EQ(list.items.size(), 3u);
    EXPECT_EQ(list.resets, 1);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list.items[i].second, i);
    }
    EXPECT_EQ(list.items[0].first, "ddd;mm;ss.sss H");
    // Mode 2 puts ids 5, 6 and 7 ahead of 0, 1 and 2, so position and id no longer match and the
    // item data tells the id.
    FillCoordinateFormatList(&list, 2);
    ASSERT_EQ(list.items.size(), 6u);
    const uintptr_t ids[] = {5, 0, 6, 1, 7, 2};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(list.items[i].second, ids[i]);
    }
    EXPECT_EQ(list.items[0].first, "ddd;mm;ss.sssssss H");
    FillCoordinateFormatList(&list, 1);
    EXPECT_EQ(list.items[0].first, "ddd;mm;ss.sssss H");
    FillCoordinateFormatList(nullptr, 2);
}

} // namespace
