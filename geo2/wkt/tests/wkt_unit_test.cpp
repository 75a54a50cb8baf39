/*
 * Checks how UNIT and AUTHORITY nodes are read into units and authorities. The same table runs
 * over the mutable and the read-only tree, which have to agree apart from one keyword rule.
 * Targets are filled with recognisable values beforehand, so the tests also see which fields a
 * refused or partial read leaves alone.
 */
#include "geo2/wkt/const_wkt_object.h"
#include "geo2/wkt/wkt_object.h"
#include "geo2/wkt/wkt_unit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vexlo::geo2;
using namespace Vexlo::geo2::wkt;

TEST(WktUnit, ReadUnitNodes)
{
    struct unit_case {
        std::string text;
        bool read;
        std::string name;
        int32_t code;
        double factor;
        int32_t kind;
    };
    const double degree = unit_degree().factor;
    // A known name wins over the numbers in the text: "International Feet" with 0.3 still gives
    // 0.3048, and degree gets code 9102 instead of the 9122 written there. Case and plural forms
    // vary, but "Second" without a factor is refused. An unknown name such as "chain" takes its
    // factor from the text; a factor of 0 is skipped and the preset 7.0 stays. An AUTHORITY with
    // three entries is ignored, leaving code -1.
    const std::vector<unit_case> cases = {
        {"UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]]", true, "degree", 9102, degree, 2},
        {"UNIT[\"metre\",1,AUTHORITY[\"EPSG\",\"9001\"]]", true, "meter", 9001, 1.0, 1},
        {"UNIT[\"US Survey Feet\"]", true, "US survey foot", 9003, 0.304800609601219, 1},
        {"UNIT[\"International Feet\",0.3]", true, "foot", 9002, 0.3048, 1},
        {"UNIT[\"SECONDS\"]", true, "arcsecond", 9104, unit_arcsecond().factor, 2},
        {"UNIT[\"Meters\"]", true, "meter", 9001, 1.0, 1},
        {"UNIT[\"Second\"]", false, "before", -1, 7.0, 3},
        {"UNIT[\"chain\",20.1168]", true, "chain", -1, 20.1168, 3},
        {"UNIT[\"chain\",0]", true, "chain", -1, 7.0, 3},
        {"UNIT[\"chain\",20.1168,AUTHORITY[\"X\",\"5\"]]", true, "chain", 5, 20.1168, 3},
        {"UNIT[\"chain\",20.1168,AUTHORITY[\"X\",\"5\",\"extra\"]]", true, "chain", -1, 20.1168, 3},
        {"UNI[\"m\",1]", true, "m", -1, 1.0, 3}, // "UNIT" begins with the keyword "UNI"
        {"PRIMEM[\"Greenwich\",0]", false, "before", -1, 7.0, 3},
    };
    for (const unit_case& c : cases) {
        for (bool read_only : {false, true}) {
            unit_of_measure unit(7.0, 3);
            unit.name = "before";
            const wkt_object mutable_tree(c.text.data(), c.text.size());
            const const_wkt_object const_tree(c.text);
            // The read-only tree's keyword test is exact.
            if (read_only && c.text.rfind("UNI[", 0) == 0) {
                EXPECT_FALSE(read_wkt_unit(const_tree, unit));
                // The table row describes the mutable tree only, so its other checks do not apply
                // here.
                continue;
            }
            const bool ok = read_only ? read_wkt_unit(const_tree, unit) : read_wkt_unit(mutable_tree, unit);
            EXPECT_EQ(ok, c.read) << c.text;
            EXPECT_EQ(unit.name, c.name) << c.text;
            EXPECT_EQ(unit.authority.code, c.code) << c.text;
            EXPECT_EQ(unit.factor, c.factor) << c.text;
            EXPECT_EQ(unit.kind, c.kind) << c.text;
        }
    }
}

TEST(WktUnit, Authorities)
{
    const std::string text = "DATUM[\"d\",SPHEROID[\"s\",1,2],AUTHORITY[\"EPSG\",\"6326\"],AUTHORITY[\"X\",\"1\"]]";
    const wkt_object tree(text.data(), text.size());
    authority found;
    // With two authorities on the datum, the first one is taken.
    ASSERT_TRUE(wkt_find_authority(tree.children[0].children, found));
    EXPECT_EQ(found, authority("EPSG", 6326));
    authority none("keep", 3);
    EXPECT_FALSE(wkt_find_authority(tree.children[0].children[0].children, none));
    // The DATUM node is not itself an AUTHORITY, and its children are not searched here.
    EXPECT_FALSE(wkt_read_authority(tree.children[0], none));
    const std::string three = "AUTHORITY[\"EPSG\",\"1\",\"2\"]";
    EXPECT_FALSE(wkt_read_authority(const_wkt_object(three).first_child()[0], none));
    // All three refusals above left the target as it was.
    EXPECT_EQ(none, authority("keep", 3));
}
