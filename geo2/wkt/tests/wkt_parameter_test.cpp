#include "geo2/wkt/wkt_object.h"
#include "geo2/wkt/wkt_parameter.h"
#include "geo2/wkt/wkt_reader.h"

#include <gtest/gtest.h>

#include <string>

using namespace Vexlo::geo2;
using namespace Vexlo::geo2::wkt;

namespace wkt_parameter_test {

wkt_object parse_node(const std::string& text)
{
    wkt_object root(text.data(), text.size());
    return root.children.empty() ? wkt_object() : root.children.front();
}

} // namespace wkt_parameter_test

// Names fold to lower case with blanks as "_"; entries without a value and without a unit are
// dropped; the first of two equal names wins; a parameter UNIT converts into a target unit.
TEST(WktParameterList, KeepsFoldsAndConverts)
{
    const wkt_object node = wkt_parameter_test::parse_node(
        "PROJCS[\"x\",PARAMETER[\"Central Meridian\",3.5,UNIT[\"grad\",0.015707963267948967]],"
        "PARAMETER[\"False_Easting\",500000],PARAMETER[\"false_easting\",1],PARAMETER[\"empty\"],"
        "PARAMETER[\"\",7],PARAMETER[\"file_unit\",UNIT[\"metre\",1]],PARAM[\"prefix\",2],"
        "UNIT[\"metre\",1]]");
    const wkt_parameter_list list(node.children);
    ASSERT_EQ(list.size(), 5u); // "empty" and the unnamed one are dropped; PARAM passes the prefix test
    EXPECT_EQ(list[0].name, "central_meridian");
    EXPECT_TRUE(list.has("CENTRAL MERIDIAN"));
    EXPECT_EQ(list.text("false_easting"), "500000");
    EXPECT_TRUE(list.get("file_unit").unit_present());
    EXPECT_TRUE(list.get("file_unit").value.empty());
    EXPECT_FALSE(list.get("false_easting").unit_present());
    EXPECT_DOUBLE_EQ(list.get("false_easting").value_in(unit_foot()), 500000.0);
    EXPECT_NEAR(list.get("central_meridian").value_in(unit_degree()), 3.5 * 0.9, 1e-12);
    EXPECT_EQ(list.find("missing"), nullptr);
    EXPECT_TRUE(list.get("missing").name.empty());

    // An entry read again keeps nothing of the first node: not its unit when the second has none.
    wkt_parameter reused(node.children.at(0));
    ASSERT_TRUE(reused.unit_present());
    ASSERT_TRUE(reused.read(node.children.at(1)));
    EXPECT_EQ(reused.name, "false_easting");
    EXPECT_FALSE(reused.unit_present());
    EXPECT_EQ(reused.unit.factor, 1.0);
    EXPECT_EQ(reused.unit.kind, 0);
    EXPECT_FALSE(reused.read(node.children.back())); // UNIT: the entry stays as it was
    EXPECT_EQ(reused.value, "500000");
}
