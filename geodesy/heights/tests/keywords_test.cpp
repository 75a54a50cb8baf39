// The keyword tables: parsing (case, the project-extension rule, the datum prefixes), the
// written keywords reading back to their codes, and the predicates' edges.
#include "geodesy/heights/height_keywords.h"

#include <gtest/gtest.h>

namespace keywords_test {

TEST(HeightKeywords, ParsingRules)
{
    EXPECT_EQ(ParseGeoidStatus("ENABLED"), 1);
    // Empty and unrecognised words both give 3, so a status counts as enabled only when the
    // keyword itself is present.
    EXPECT_EQ(ParseGeoidStatus(""), 3);
    EXPECT_EQ(ParseGeoidStatus("on"), 3);
    // The default project geoid extension "sgfvom" makes "pro" a TIN.
    EXPECT_EQ(ParseCalcOption("pro"), 32);
    EXPECT_EQ(ParseCalcOption("manual"), 0);
    EXPECT_EQ(ParseCalcOption("TIN"), 32);
    EXPECT_EQ(ParseFileOption("pro"), 42);
    EXPECT_EQ(ParseFileOption("nvt2"), 27);
    EXPECT_EQ(ParseFileOption("ntv2"), 0);
    EXPECT_EQ(ParseFileOption("ostn02"), 23);
    EXPECT_EQ(ParseFileOption("dll"), 1);
    for (const char* text : {"text", "", "whatever"}) {
        EXPECT_EQ(ParseFileType(text), 0x4000) << text;
    }
    // A bare prefix and a prefix with a realisation differ: "ITRF" gives -2, "itrf2008" gives -3.
    // A datum outside the known prefixes falls to 0.
    EXPECT_EQ(ParseFileDatum("ITRF"), -2);
    EXPECT_EQ(ParseFileDatum("itrf2008"), -3);
    EXPECT_EQ(ParseFileDatum("ETRS89"), -3);
    EXPECT_EQ(ParseFileDatum("NAD27"), 0);
}

TEST(HeightKeywords, WrittenKeywordsReadBack)
{
    for (int32_t code : {0, 1, 10, 11, 12, 13, 30, 32}) {
        EXPECT_EQ(ParseCalcOption(GetCalcOptionKeyword(code)), code) << code;
    }
    // Not each code survives a write and read. Code 29, for example, is written as "manual", which
    // reads back as 0, so its original number is lost.
    for (int32_t code = 0; code <= 42; ++code) {
        const std::string keyword = GetFileOptionKeyword(code);
        const int32_t back = ParseFileOption(keyword);
        if (code == 41 || code == 31) {
            EXPECT_EQ(back, 42) << code; // "pro" under the default project extension
        } else if (keyword == "manual") {
            EXPECT_EQ(back, 0) << code;
        } else {
            EXPECT_EQ(back, code) << code;
        }
    }
    for (int32_t code : {0, -2, -3}) {
        EXPECT_EQ(ParseFileDatum(GetFileDatumKeyword(code)), code);
    }
    EXPECT_EQ(GetFileDatumKeyword(-5), "");
    EXPECT_EQ(GetFileOptionKeyword(41), "pro");
    EXPECT_EQ(GetFileOptionKeyword(29), "manual");
    EXPECT_EQ(GetFileOptionText(28), "manual geoid height value");
    // File types do not round-trip: 0 is written as "text", yet "text" parses to 0x4000.
    EXPECT_EQ(GetFileTypeKeyword(0), "text");
    for (int32_t unit = 0; unit < 4; ++unit) {
        EXPECT_EQ(ParseFileUnit(GetFileUnitKeyword(unit)), unit);
    }
}

TEST(HeightKeywords, Predicates)
{
    // With the flag false, -3 also passes as WGS84 and -2 as GRS80; with it true, neither is
    // accepted for the other.
    EXPECT_TRUE(IsWgs84Datum(-3, false));
    EXPECT_FALSE(IsWgs84Datum(-3, true));
    EXPECT_TRUE(IsGrs80Datum(-2, false));
    EXPECT_FALSE(IsGrs80Datum(-2, true));
    EXPECT_FALSE(IsWgs84Datum(0, false));
    EXPECT_TRUE(IsGeographicUnit(-1));
    EXPECT_TRUE(IsProjectModelFileName("C:\\a\\model.PRO"));
    // Only the file name's own extension counts; ".pro" in a folder name must not match.
    EXPECT_FALSE(IsProjectModelFileName("C:\\a.pro\\model"));
    EXPECT_TRUE(IsGeographicFileOption(28));
    // 26 and 27 are neighbours on either side of the grid limit.
    EXPECT_TRUE(IsGridFileOption(26));
    EXPECT_FALSE(IsGridFileOption(27));
    EXPECT_TRUE(IsProjectOrTinMethod(31));
}

} // namespace keywords_test
