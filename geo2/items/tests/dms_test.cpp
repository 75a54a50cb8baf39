/*
 * Checks how decimal degrees split into a sign, degrees, minutes and seconds, how they convert to
 * and from numbers whose digits pack those parts, and how a point prints as text. Many cases sit
 * at a boundary, such as seconds that round up to 60 or a negative angle with zero whole degrees.
 */
#include "geo2/items/dms.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Vexlo::geo2;

TEST(Dms, SplitRoundAndCarry)
{
    EXPECT_FALSE(dms_angle(-0.00000000001).negative);
    // The degrees part of -0.5 is 0, which cannot carry a minus, so the sign lives in its own
    // flag.
    const dms_angle half(-0.5);
    EXPECT_TRUE(half.negative);
    EXPECT_EQ(half.degrees, 0u);
    EXPECT_EQ(half.minutes, 30u);

    const dms_angle a(-12.765625); // 12 deg 45 min 56.25 s, all exact in binary
    EXPECT_TRUE(a.negative);
    EXPECT_EQ(a.degrees, 12u);
    EXPECT_EQ(a.minutes, 45u);
    EXPECT_EQ(a.seconds, 56u);
    EXPECT_EQ(a.decimal_seconds, 56.25);
    // The fraction 0.765625 * 60 gives 45.9375 minutes, and 0.9375 * 60 gives the 56.25 seconds
    // above.
    EXPECT_EQ(a.decimal_minutes, 45.9375);

    struct carry_case {
        double degrees;
        uint32_t whole_degrees;
    };
    // At three decimals 59.9996 s becomes 60.000, so seconds and minutes reset and the degree
    // steps up: 10 to 11, and 359 wraps to 0.
    for (const carry_case& c : std::vector<carry_case>{{10.0 + 59.0 / 60.0 + 59.9996 / 3600.0, 11u},
                                                       {359.0 + 59.0 / 60.0 + 59.9996 / 3600.0, 0u}}) {
        dms_angle angle(c.degrees);
        round_dms(angle, 3, 3);
        EXPECT_EQ(angle.decimal_seconds, 0.0) << c.degrees;
        EXPECT_EQ(angle.minutes, 0u) << c.degrees;
        EXPECT_EQ(angle.degrees, c.whole_degrees) << c.degrees;
    }

    dms_angle cut(1.0 + 0.0199999 / 60.0);
    truncate_dms(cut, 2);
    round_dms(cut, 2, 2);
    EXPECT_EQ(cut.minutes, 0u);
}

TEST(Dms, PackedForms)
{
    struct packed_case {
        double (*convert)(double);
        double value;
        double degrees;
    };
    // In the first row 2.201395 reads as 2 deg 20 min 13.95 s: 2 + 20/60 + 13.95/3600 = 2.3372083.
    // The packed form of the same angle is 22013.95.
    for (const packed_case& c : std::vector<packed_case>{
             {sexagesimal_dms_to_degrees, 2.201395, 2.337208333333333},
             {sexagesimal_dms_to_degrees, -9.0754862, -9.131906111111111},
             {sexagesimal_dms_to_degrees, -17.4, -17.666666666666668}, // -17 deg 40 min, not 39 min 100 s
             {sexagesimal_dms_to_degrees, 10.3, 10.5},
             {packed_dms_to_degrees, 173959.9, 17.666638888888889},
             {packed_dms_to_degrees, 22013.95, 2.337208333333333},
             {packed_dms_to_degrees, -1234530.0, -123.75833333333334},
             {sexagesimal_dm_to_degrees, 52.3, 52.5},
             {packed_dm_to_degrees, -5230.0, -52.5},
             {sexagesimal_dms_to_degrees, 1.6, 2.0}, // minutes of 60 are taken as written
         }) {
        EXPECT_NEAR(c.convert(c.value), c.degrees, 1e-9) << c.value;
    }
    EXPECT_NEAR(degrees_to_sexagesimal_dms(2.337208333333333, 4), 2.201395, 1e-12);
    EXPECT_NEAR(degrees_to_packed_dms(-2.337208333333333, 4), -22013.95, 1e-8);
    EXPECT_NEAR(degrees_to_sexagesimal_dm(52.5, 3), 52.3, 1e-12);
    EXPECT_NEAR(degrees_to_packed_dm(-52.5, 3), -5230.0, 1e-9);
    for (double d : {0.5, 12.25, 45.123456, 179.999}) {
        EXPECT_NEAR(sexagesimal_dms_to_degrees(degrees_to_sexagesimal_dms(d, 6)), d, 1e-9) << d;
    }
}

TEST(Dms, Texts)
{
    // Longitude comes first in the constructor: 4.883875 prints as E and -52.25 as S.
    const dms_point p(4.883875, -52.25);
    // The literals break after \xB0 because a hex escape would swallow the digits that follow it.
    EXPECT_EQ(dms_text_lat_lon(p), " 52\xC2\xB0" "15'00.000\"S   4\xC2\xB0" "53'01.950\"E");
    EXPECT_EQ(dms_text_lon_lat(p), "  4\xC2\xB0" "53'01.950\"E  52\xC2\xB0" "15'00.000\"S");
    EXPECT_EQ(dms_wtext_lat_lon(p), u" 52\u00B015'00.000\"S   4\u00B053'01.950\"E");
    EXPECT_EQ(dms_wtext_lon_lat(dms_point(dms_point::xy{-1.0, 1.0})), u"  1\u00B000'00.000\"W   1\u00B000'00.000\"N");
    // Unrounded seconds that print as 60.000 carry into the minute, and a minute into the degree.
    const dms_point unrounded(0.0, 10.0 + 59.0 / 60.0 + 59.9996 / 3600.0);
    // The length 16 counts bytes, and the degree sign takes two of them.
    EXPECT_EQ(dms_text_lat_lon(unrounded).substr(0, 16), " 11\xC2\xB0" "00'00.000\"N");
    const dms_point minute(-(3.0 + 7.0 / 60.0 + 59.99996 / 3600.0), 0.0);
    EXPECT_EQ(dms_text_lon_lat(minute).substr(0, 16), "  3\xC2\xB0" "08'00.000\"W");
    const dms_point below(0.0, 10.0 + 59.0 / 60.0 + 59.9994 / 3600.0);
    EXPECT_EQ(dms_text_lat_lon(below).substr(0, 16), " 10\xC2\xB0" "59'59.999\"N");
}
