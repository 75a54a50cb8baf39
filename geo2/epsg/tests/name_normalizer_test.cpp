#include "geo2/epsg/name_normalizer.h"

#include <gtest/gtest.h>

namespace epsg = Vexlo::geo2::epsg_db;

TEST(EpsgNameNormalizer, ModesAndPrefixes)
{
    struct case_row {
        const char* prefix;
        const char* name;
        int mode;
        const char* expected;
    };
    const case_row cases[] = {
        {"", "Abc 12(XY) / Zone 3N", 2, "abc_12_xy_zone_3n"},
        {"", "CH1903+", 2, "ch1903+"},
        {"", "  Foo--Bar__ ", 2, "_foo_bar"},
        {"", "WGS 84", 4, "WGS_84"},
        {"", "World Geodetic System 1984", 4, "World_Geodetic_System_1984"},
        {"GCS_", "WGS 84", 4, "GCS_WGS_84"},
        {"", "nad83 utm 1984", 4, "Nad83_UTM_1984"},
        {"", "X-axis translation", 4, "X_Axis_Translation"},
        {"", "Rate of change of X-axis translation", 4, "Rate_OF_Change_OF_X_Axis_Translation"},
        {"", "Mixed Case", 0, "Mixed_Case"},
        {"", "Mixed Case", 1, "MIXED_CASE"},
        {"", "Hj\xC3\xB6rsey", 2, "hj_rsey"},
        {"FG_", "()./", 2, "FG_"},
    };
    for (const auto& c : cases) {
        std::string name = c.name;
        EXPECT_TRUE(epsg::to_wkt_name(c.prefix, name, c.mode)) << c.name;
        EXPECT_EQ(name, c.expected) << c.name;
    }
    std::string empty;
    EXPECT_FALSE(epsg::to_wkt_name("GCS_", empty, 2));
    EXPECT_EQ(empty, "");
    EXPECT_FALSE(epsg::normalize_name(empty, 2));
}

TEST(EpsgNameNormalizer, StripPrefixesAndCollapse)
{
    struct case_row {
        const char* name;
        bool datum;
        const char* expected;
    };
    const case_row cases[] = {
        {"GCS_WGS_1984", false, "WGS_1984"}, {"FG_Assumed_Geographic", false, "Assumed_Geographic"},
        {"D_NAD_1983", false, "NAD_1983"},   {"D_", false, "D_"},
        {"D_X", false, "X"},                 {"FD_Datum", true, "Datum"},
        {"FG_Datum", true, "FG_Datum"},      {"D Datum", true, "Datum"},
    };
    for (const auto& c : cases) {
        std::string name = c.name;
        epsg::strip_name_prefix(name, c.datum);
        EXPECT_EQ(name, c.expected) << c.name;
    }
    std::string text = "a__b___c";
    epsg::collapse_repeats(text, '_');
    EXPECT_EQ(text, "a_b_c");
    text = "__";
    epsg::collapse_repeats(text, '_');
    EXPECT_EQ(text, "_");
}
