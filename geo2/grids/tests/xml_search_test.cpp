// Element searches over the streaming XML reader.
#include "geo2/grids/xml_search.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace Vexlo;
using namespace Vexlo::geo2;

namespace grids_xml_search_test {
// The reader works on the stream member, so `in` must stay declared before `reader`: members are
// constructed in declaration order and destroyed in reverse.
struct document {
    explicit document(const std::string& text) : in(text), reader(in) {}
    std::istringstream in;
    xml::reader reader;
};
} // namespace grids_xml_search_test
using namespace grids_xml_search_test;

TEST(xml_search, find_element_and_attributes)
{
    // The root's attribute value equals the searched name, so a search that matched values would
    // stop at the root, where `v` does not exist.
    document d("<root a=\"target\"><x>1</x><target v=\"7\" e=\"\"/></root>");
    std::string value;
    EXPECT_FALSE(read_attribute(d.reader, "v", value)) << "no current element yet";
    ASSERT_TRUE(find_element(d.reader, "target"));
    EXPECT_TRUE(read_attribute(d.reader, "v", value));
    EXPECT_EQ(value, "7");
    // An attribute that is present but empty gives false, just like a missing one, and the "7"
    // from the earlier read must not survive in `value`.
    EXPECT_FALSE(read_attribute(d.reader, "e", value));
    EXPECT_FALSE(read_attribute(d.reader, "missing", value));
    EXPECT_TRUE(value.empty());

    document only_end("<root><x/>target</root>");
    EXPECT_FALSE(find_element(only_end.reader, "target")) << "text, attributes and end tags do not count";
    document broken("<root><x></root><target/>");
    EXPECT_FALSE(find_element(broken.reader, "target")) << "a parse error ends the search";
}

TEST(xml_search, read_text_stops_at_a_nested_element)
{
    document d("<r><e>x<n>y</n>z</e></r>");
    ASSERT_TRUE(find_element(d.reader, "e"));
    EXPECT_EQ(read_text(d.reader), "x");

    // The entity and the CDATA section split the content into pieces, which must come back joined
    // in document order.
    document split("<r><e>a&amp;b<![CDATA[c]]>d</e></r>");
    std::string text;
    EXPECT_TRUE(read_element_text(split.reader, "e", text));
    EXPECT_EQ(text, "a&bcd");
}

TEST(xml_search, next_text_element_and_depth)
{
    // `empty` has no text and `section` only whitespace around its child, so the first hit is
    // `inner`.
    document d("<r>\n  <empty/>\n  <section>\n    <inner>value</inner>\n  </section>\n  <last>z</last>\n</r>");
    std::string name;
    std::string text;
    ASSERT_TRUE(next_text_element(d.reader, name, text));
    EXPECT_EQ(name, "inner");
    EXPECT_EQ(text, "value");
    ASSERT_TRUE(next_text_element(d.reader, name, text));
    EXPECT_EQ(name, "last");
    EXPECT_FALSE(next_text_element(d.reader, name, text));
    EXPECT_TRUE(name.empty());

    // From `b` the search reaches its sibling `c`; the next step meets the end of `a`.
    document levels("<r><a><b/><c/></a><d/></r>");
    ASSERT_TRUE(find_element(levels.reader, "b"));
    EXPECT_TRUE(next_element(levels.reader, 2));
    EXPECT_EQ(levels.reader.local_name(), "c");
    EXPECT_FALSE(next_element(levels.reader, 2)) << "leaving level 2 ends the search before d";
}
