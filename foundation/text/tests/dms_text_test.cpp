/*
 * Checks the small date, time and angle text functions. Fixed tables give the rules for
 * separators, missing parts and carries. Random angles then go through GeoConvert, once to compare
 * the written text character by character and once to compare the parsed value; both use fixed
 * seeds, so the runs repeat.
 */
#include "foundation/text/dms_text.h"

#include "foundation/text/tests/geoconvert_oracle.h"

#include <cmath>
#include <cstdio>
#include <random>

#include <gtest/gtest.h>

namespace {

TEST(DmsPieces, DateTexts)
{
    // The order is taken from the text: a four-digit number before the first separator is the
    // year, otherwise the day comes first, so 1/2/1999 is 1 February. Words in front are skipped.
    struct Case { const char* text; int y, m, d; };
    const Case cases[] = {
        {"2024-03-15", 2024, 3, 15}, {"15.03.2024", 2024, 3, 15}, {"15/03/24", 2024, 3, 15},
        {"150324", 2024, 3, 15}, {"15032024", 2024, 3, 15}, {"date: 1/2/1999", 1999, 2, 1},
        {"15.03", 2000, 3, 15}, // a missing year becomes 2000
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_date_text(c.text), CVEXLOTime(c.y, c.m, c.d, 0, 0, 0.0)) << c.text;
    }
    // Four digits: day, month and year 0, passed on as year 2000 month 0 day 0.
    EXPECT_EQ(parse_date_text("1503"), CVEXLOTime(2000, 0, 0, 0, 0, 0.0));
    // With no number at all the result is an invalid time, not a zero date.
    EXPECT_FALSE(parse_date_text("").IsValid());
    EXPECT_FALSE(parse_date_text("no digits").IsValid());
}

TEST(DmsPieces, TimeTexts)
{
    // In a single run of digits an odd count means a one-digit hour: 930 is 9*3600 + 30*60 =
    // 34200. Hours are not wrapped at 24, so 25:00 gives 90000, and a letter can separate as well,
    // as in t=7h05.
    struct Case { const char* text; double seconds; };
    const Case cases[] = {
        {"12:30:15.5", 45015.5}, {"123015.5", 45015.5}, {"930", 34200.0}, {"93015", 34215.0},
        {"1230", 45000.0}, {"123015", 45015.0}, {"25:00", 90000.0}, {"t=7h05", 25500.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_time_of_day_seconds(c.text), c.seconds) << c.text;
        EXPECT_EQ(parse_time_text(c.text).GetSeconds(), c.seconds) << c.text;
    }
    EXPECT_FALSE(parse_time_text("").IsValid());
    EXPECT_FALSE(parse_time_text("noon").IsValid());
}

TEST(DmsPieces, FormatCases)
{
    struct Case { double degrees; int decimals; bool latitude; const char* text; };
    const Case cases[] = {
        {52.5, 2, true, "52;30;00.00N"},
        {4.25, 0, false, " 4;15;00E"},
        {-33.9999999, 3, true, "34;00;00.000S"},       // 59.99964 s carry into minute and degree
        {-(10 + 20 / 60.0 + 59.7 / 3600), 1, false, "10;20;59.7W"}, // 59.7 shows without carry
        {10 + 20 / 60.0 + 59.5 / 3600, 0, true, "10;21;00N"},        // 59.5 carries at 0 decimals
        {123.0, 1, false, "123;00;00.0E"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_dms(c.degrees, c.decimals, c.latitude), c.text) << c.degrees;
    }
}

TEST(DmsPieces, ParseCases)
{
    // 4E30 is a number with an exponent here, not 4 degrees east. A lower-case letter in front
    // counts as well, so s 33;30;36 is -33.51.
    struct Case { const char* text; double degrees; };
    const Case cases[] = {
        {"52 30 0 N", 52.5}, {"4 15 0 W", -4.25}, {"-52 30", -52.5}, {"no digits", 0.0}, {"", 0.0},
        {"s 33;30;36", -(33.5 + 0.01)}, {"4E30", 4e30},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(parse_dms(c.text), c.degrees) << c.text;
    }
}

// GeoConvert writes degrees, minutes and seconds rounded with the same carry; its precision
// p gives p + 1 decimals of the seconds.
TEST(DmsPieces, FormatAgreesWithGeoConvert)
{
    VEXLO_REQUIRE_ORACLE(test_oracle::geoconvert_path() != nullptr, "GeoConvert (package geographiclib-tools)");
    std::mt19937 random(11);
    std::uniform_real_distribution<double> latitude(-89.9, 89.9);
    std::uniform_real_distribution<double> longitude(-179.9, 179.9);
    for (int decimals = 0; decimals <= 4; ++decimals) {
        std::vector<std::string> input;
        std::vector<std::pair<double, double>> values;
        for (int i = 0; i < 200; ++i) {
            // The first pair is chosen, not random: at up to three decimals its 59.99964 seconds
            // must carry through the minute into the degree.
            const double lat = i == 0 ? -33.9999999 : latitude(random);
            const double lon = i == 0 ? 4.25 : longitude(random);
            values.emplace_back(lat, lon);
            char line[64];
            std::snprintf(line, sizeof line, "%.12f %.12f", lat, lon);
            input.push_back(line);
        }
        const auto output = test_oracle::run_geoconvert("-d -p " + std::to_string(decimals - 1), input);
        ASSERT_EQ(output.size(), input.size());
        for (size_t i = 0; i < output.size(); ++i) {
            int ld = 0, lm = 0, od = 0, om = 0;
            double ls = 0, os = 0;
            char lh = 0, oh = 0;
            // The quote after the seconds ends the number, so %lf cannot take an E for an
            // exponent.
            ASSERT_EQ(std::sscanf(output[i].c_str(), "%dd%d'%lf\"%c %dd%d'%lf\"%c", &ld, &lm, &ls, &lh, &od, &om, &os,
                          &oh), 8)
                << output[i];
            char want[64];
            // The width counts two digits, the point and the decimals, so 3 decimals need 6; with
            // no decimals there is no point and 2 is enough.
            std::snprintf(want, sizeof want, "%2d;%02d;%0*.*f%c", ld, lm, decimals > 0 ? decimals + 3 : 2, decimals, ls, lh);
            EXPECT_EQ(format_dms(values[i].first, decimals, true), want) << input[i];
            std::snprintf(want, sizeof want, "%2d;%02d;%0*.*f%c", od, om, decimals > 0 ? decimals + 3 : 2, decimals, os, oh);
            EXPECT_EQ(format_dms(values[i].second, decimals, false), want) << input[i];
        }
    }
}

TEST(DmsPieces, ParseAgreesWithGeoConvert)
{
    VEXLO_REQUIRE_ORACLE(test_oracle::geoconvert_path() != nullptr, "GeoConvert (package geographiclib-tools)");
    std::mt19937 random(5);
    std::vector<std::string> ours, theirs;
    for (int i = 0; i < 200; ++i) {
        // Below 90 degrees the same numbers are valid for latitude and longitude.
        const int d = int(random() % 90), m = int(random() % 60);
        // Steps of 0.0001 up to 59.9999, so the %.4f texts lose nothing and never print 60.
        const double s = (random() % 600000) / 10000.0;
        const char lh = random() % 2 ? 'N' : 'S';
        const char oh = random() % 2 ? 'E' : 'W';
        char a[64], b[64];
        std::snprintf(a, sizeof a, "%d %d %.4f %c", d, m, s, lh);
        // GeoConvert reads positions, so a longitude with the same numbers is added; only the
        // latitude is compared.
        std::snprintf(b, sizeof b, "%dd%d'%.4f\"%c %dd%d'%.4f\"%c", d, m, s, lh, d, m, s, oh);
        ours.push_back(a);
        theirs.push_back(b);
    }
    const auto output = test_oracle::run_geoconvert("-g -p 9", theirs);
    ASSERT_EQ(output.size(), ours.size());
    for (size_t i = 0; i < output.size(); ++i) {
        double lat = 0, lon = 0;
        ASSERT_EQ(std::sscanf(output[i].c_str(), "%lf %lf", &lat, &lon), 2);
        EXPECT_NEAR(parse_dms(ours[i]), lat, 1e-9) << ours[i];
    }
}

} // namespace
