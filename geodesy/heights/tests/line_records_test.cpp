// The line geoid models' record parsers (text points, Simrad points, SZ records) and the file
// types told by a file's name.
#include "geodesy/heights/tests/heights_test_support.h"

#include "geodesy/heights/geoid_line_records.h"

#include <gtest/gtest.h>

namespace line_records_test {

TEST(LineRecords, ParsersAndFileTypes)
{
    EXPECT_EQ(LineFileType("a.TXT"), 30);
    EXPECT_EQ(LineFileType("b.Geoid"), 33);
    EXPECT_EQ(LineFileType("corridor.sz"), 34);
    // The dot belongs to the folder: a backslash ends the search for an extension.
    EXPECT_EQ(LineFileType("dir.pro\\file"), -1);
    EXPECT_EQ(CGeoidTIN::TinFileType("c.sgfvom"), 42);
    sLinePointPair pair;
    ASSERT_TRUE(ParseTextPoint("100 200 1.5 0 7", nullptr, &pair));
    // The second call moves the first point to previous; columns are x, y, height, KP and value,
    // and the sixth is ignored.
    ASSERT_TRUE(ParseTextPoint("110 205 1.6 10 8 99", nullptr, &pair));
    EXPECT_EQ(pair.count, 2);
    EXPECT_DOUBLE_EQ(pair.previous[0], 100.0);
    EXPECT_DOUBLE_EQ(pair.previous[2], 1.5);
    EXPECT_DOUBLE_EQ(pair.previous_value, 7.0);
    EXPECT_DOUBLE_EQ(pair.current_kp, 10.0);
    sLinePointPair simrad;
    // In this format the KP is third, the value fourth and the height ninth.
    ParseSimradPoint("1 2 350.5 3 5 6 1000.0 2000.0 4.25", nullptr, &simrad);
    EXPECT_DOUBLE_EQ(simrad.current_kp, 350.5);
    EXPECT_DOUBLE_EQ(simrad.current_value, 3.0);
    EXPECT_DOUBLE_EQ(simrad.current[2], 4.25);
    sLinePointPair sz;
    sLineRecordText record;
    // SZ2060 brings just the two ends, so no pair is ready until SZ2070 supplies the height; all
    // are hundredths, so 150 becomes 1.5 at both ends and 100500 becomes 1005.0.
    EXPECT_FALSE(ParseSzRecord("SZ2060 100000 200000 100500 200500", &record, &sz));
    EXPECT_TRUE(ParseSzRecord("SZ2070 12 150", &record, &sz));
    EXPECT_DOUBLE_EQ(sz.previous[2], 1.5);
    EXPECT_DOUBLE_EQ(sz.current[2], 1.5);
    EXPECT_DOUBLE_EQ(sz.current[0], 1005.0);
    EXPECT_FALSE(ParseSzRecord("SZ0003 42", &record, &sz));
    EXPECT_EQ(record.number, 42);
    EXPECT_FALSE(ParseSzRecord("XX2070 1 2", &record, &sz));
}

} // namespace line_records_test
