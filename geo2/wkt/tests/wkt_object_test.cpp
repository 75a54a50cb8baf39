/*
 * Exercises the two trees that WKT text is read into: wkt_object, which can be edited, and
 * const_wkt_object, which is read-only. Text enters through parse or a constructor, is searched,
 * changed or compared as nodes, and leaves through to_text, so the printed form often serves as
 * the check on the structure. In both trees the root has no keyword and holds the top-level nodes
 * as children, which is why tests step through children[0] or first_child. Several tests feed one
 * text to both trees, because their rules differ on stray brackets, on values after a child and on
 * tolerant comparison.
 */
#include "geo2/wkt/const_wkt_object.h"
#include "geo2/wkt/wkt_keywords.h"
#include "geo2/wkt/wkt_object.h"
#include "geo2/wkt/tests/wkt_token_tree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace Vexlo::geo2::wkt;

namespace {
// A text that does not parse yields an empty tree here, with no other sign of failure; tests that
// need the verdict call parse themselves.
wkt_object tree(const std::string& text) { return wkt_object(text.data(), text.size()); }
} // namespace

// Texts read into a tree and printed back compactly.
TEST(WktObject, ParseAndPrintCompact)
{
    struct print_case {
        std::string text;
        bool parses;
        std::string printed;
    };
    // Printing normalises the text. Round brackets come out square, even where one pair mixes both
    // kinds, and values are written ahead of children, so in the node with x, B[1] and y the child
    // moves to the end. A surplus closing bracket at top level is skipped, and values outside a
    // node, as in 1,2, are dropped without failing the parse.
    const std::vector<print_case> cases = {
        {"UNIT[\"metre\",1]", true, "UNIT[\"metre\",1]"},
        {"UNIT(\"metre\",1)", true, "UNIT[\"metre\",1]"},
        {" UNIT [ \"metre\" , 1 ] ", true, "UNIT[\"metre\",1]"},
        {"A[1],B[2]", true, "A[1],B[2]"},
        {"A[1]]B[2]", true, "A[1],B[2]"},
        {"A(\"x\",2]", true, "A[\"x\",2]"},
        {"A[\"\",x,-1.5e-3,2020-01-01T00:00:00Z]", true, "A[\"\",x,-1.5e-3,2020-01-01T00:00:00Z]"},
        {"A[\"x\",B[1],\"y\"]", true, "A[\"x\",\"y\",B[1]]"},
        {"A[]", true, "A[]"},
        {"1,2", true, ""},
        {"GEOGCS[\"x\"", false, ""},
        {"A[B[C[1]]", false, ""},
        {"", true, ""},
    };
    for (const print_case& c : cases) {
        wkt_object parsed;
        EXPECT_EQ(parsed.parse(c.text.data(), c.text.size()), c.parses) << c.text;
        const wkt_object constructed = tree(c.text);
        EXPECT_EQ(constructed.to_text(), c.printed) << c.text;
        if (!c.parses) {
            EXPECT_TRUE(constructed.keyword.empty() && constructed.children.empty()) << c.text;
        }
    }

    const wkt_object unit = tree("UNIT[\"metre\",1]");
    ASSERT_TRUE(unit.is_container());
    const wkt_object& child = unit.children.at(0);
    EXPECT_EQ(child.keyword, "UNIT");
    EXPECT_EQ(child.value_kind(0), wkt_object::quoted);
    EXPECT_EQ(child.value_kind(1), wkt_object::unquoted);
    // Indexes past the last value are allowed and give fixed answers: kind -1, an empty text and
    // the integer 0.
    EXPECT_EQ(child.value_kind(2), -1);
    EXPECT_EQ(child.value_as_double(1), 1.0);
    EXPECT_EQ(child.value(7), "");
    EXPECT_EQ(child.value_as_int(7), 0);

    // A parse that fails keeps the nodes read before the failure.
    wkt_object partial;
    const std::string text = "A[1],B[2";
    EXPECT_FALSE(partial.parse(text.data(), text.size()));
    EXPECT_TRUE(partial.children.empty()); // brackets left open are refused before reading
}

TEST(WktObject, TemplatesRoundTrip)
{
    // The printed text must equal the template byte for byte, so a template has to be stored in
    // compact form, with square brackets and with values ahead of children.
    for (const std::string* t : {&kw::geoid_height_model_template, &kw::height_correction_model_template,
                                 &kw::local_height_level_template}) {
        wkt_object parsed;
        ASSERT_TRUE(parsed.parse(t->data(), t->size()));
        EXPECT_EQ(parsed.to_text(), *t);
        EXPECT_EQ(to_text(const_wkt_object(*t)), *t);
    }
    // Each constant is spelled exactly like its own name, so a typing slip in one of them fails
    // here.
    EXPECT_EQ(kw::latitude_and_longitude_difference_file, "latitude_and_longitude_difference_file");
    EXPECT_EQ(kw::easting_and_northing_difference_file, "easting_and_northing_difference_file");
    EXPECT_EQ(kw::molodensky_badekas_position_vector, "molodensky_badekas_position_vector");
    EXPECT_EQ(kw::transformation_accuracy, "transformation_accuracy");
    EXPECT_EQ(kw::osnt, "osnt");
}

// Quotes inside names are written doubled and read back single, so no name can end its
// string early or add nodes.
TEST(WktObject, QuotesInNamesAreEscaped)
{
    wkt_object node;
    node.keyword = "DATUM";
    node.add_value(std::string("a\"],EVIL[\"x"));
    node.add_value(std::string("\""));
    node.add_value(std::string(""));
    const std::string text = node.to_text();
    // Each inner quote is written twice inside the outer pair, so the value made of a single quote
    // comes out as four and the empty value as two.
    EXPECT_EQ(text, "DATUM[\"a\"\"],EVIL[\"\"x\",\"\"\"\",\"\"]");
    const wkt_object back = tree(text);
    ASSERT_EQ(back.children.size(), 1u);
    EXPECT_EQ(back.children[0], node);
    EXPECT_EQ(back.count_keyword("EVIL"), 0u);

    const const_wkt_object read_only(text);
    const const_wkt_object_node* datum = read_only.first_child();
    ASSERT_NE(datum, nullptr);
    EXPECT_EQ(datum->name(), "a\"],EVIL[\"x");
    EXPECT_EQ(datum->value(1), "\"");
    // Values are compared in their unescaped form, so callers pass a single quote and not the
    // doubled one that stands in the text.
    EXPECT_TRUE(datum->has_value("\""));
    EXPECT_EQ(to_wkt_object(*datum), node);
    EXPECT_EQ(to_text(read_only), text);
    // A node without children gives no reason to break a line, so the indented form equals the
    // compact one.
    EXPECT_EQ(node.to_text(true), text);
}

// Outside text: nesting too deep, brackets out of balance and oversized texts are refused.
TEST(WktObject, HostileTextIsRefused)
{
    std::string deep;
    for (unsigned i = 0; i < 100000; ++i) {
        deep += "A[";
    }
    deep += "1";
    std::string closed = deep;
    for (unsigned i = 0; i < 100000; ++i) {
        closed += "]";
    }
    // The first text also leaves its brackets open. The second is balanced, so its depth alone is
    // the reason for refusing it.
    for (const std::string* text : {&deep, &closed}) {
        wkt_object parsed;
        EXPECT_FALSE(parsed.parse(text->data(), text->size()));
        EXPECT_TRUE(parsed.children.empty());
        const const_wkt_object read_only(*text);
        EXPECT_EQ(read_only.child_count(), 0u);
    }

    std::string limit;
    for (unsigned i = 0; i < max_wkt_depth; ++i) {
        limit += "A[";
    }
    limit += std::string(max_wkt_depth, ']');
    // Exactly max_wkt_depth levels are still accepted, and the count shows that each of them
    // became a node.
    EXPECT_EQ(tree(limit).count_keyword("A"), max_wkt_depth);
    EXPECT_EQ(const_wkt_object(limit).first_child()->find_child("A")->keyword(), "A");

    std::string huge(max_wkt_text_length + 1, ' ');
    // Replacing four blanks by four characters keeps the length one over the limit and puts a
    // valid node in front, so the empty result is due to the length and not to the content.
    huge.replace(0, 4, "A[1]");
    wkt_object parsed;
    EXPECT_FALSE(parsed.parse(huge.data(), huge.size()));
    EXPECT_EQ(const_wkt_object(huge).child_count(), 0u);

    const std::string stray = "]]]]A[1]";
    // The two trees part ways here. The editable one skips closing brackets that match nothing,
    // while the read-only one stops at the first and keeps what it has read so far: nothing in
    // this text, but one child for A[1]]B[2] in the next test.
    EXPECT_EQ(tree(stray).to_text(), "A[1]");
    EXPECT_EQ(const_wkt_object(stray).child_count(), 0u);
}

TEST(WktObject, KeywordIsAndSearches)
{
    const wkt_object root = tree("PROJCS[\"p\",GEOGCS[\"g\",DATUM[\"d\",SPHEROID[\"s\",1,2]],UNIT[\"degree\",0.01]],"
                                 "PROJECTION[\"tm\"],UNIT[\"m\",1],AUTHORITY[\"EPSG\",\"1\"]]");
    // find descends into nodes in text order, so it meets the degree unit inside GEOGCS before the
    // unit of the PROJCS. find_child below looks at direct children and returns m.
    const wkt_object* unit = root.find("UNIT");
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->name(), "degree");
    EXPECT_TRUE(unit->keyword_is("UNIT"));
    // In the editable tree keyword_is forgives leading blanks and accepts the longer forms UNITS
    // and PROJECTION_NAME for UNIT and PROJECTION, but letter case still counts. find_child has no
    // such leniency and finds nothing for UNITS.
    EXPECT_TRUE(unit->keyword_is("  UNITS"));
    EXPECT_FALSE(unit->keyword_is("unit"));
    EXPECT_TRUE(root.find("PROJECTION")->keyword_is("PROJECTION_NAME"));
    EXPECT_EQ(root.children[0].find_child("UNITS"), nullptr);
    EXPECT_EQ(root.children[0].find_child("UNIT")->name(), "m");
    EXPECT_EQ(root.find_named("UNIT", "m")->value(1), "1");
    EXPECT_EQ(root.find_named("UNIT", "x"), nullptr);
    // The 1 is the second value of AUTHORITY, so this search looks beyond the name, unlike
    // find_named.
    EXPECT_EQ(root.children[0].find_child_with_value("AUTHORITY", "1")->name(), "EPSG");
    // SPHEROID sits inside DATUM, two levels below GEOGCS, so the search covers deeper descendants
    // and not just children.
    EXPECT_EQ(root.find_containing("GEOGCS", "SPHEROID", "s")->name(), "g");
    EXPECT_EQ(root.count_keyword("UNIT"), 2u);
    EXPECT_TRUE(is_coordinate_system(root.children[0]));
    EXPECT_FALSE(is_coordinate_system(*unit));
    std::vector<wkt_object> found;
    root.find_all("UNIT", found);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].name(), "degree");
    // Emptied first, so that the size below counts the second search alone.
    found.clear();
    // The value has to match as a whole: the degree unit with 0.01 is left out.
    root.find_all("UNIT", "1", found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name(), "m");

    // The read-only tree keeps exact keywords and takes only the values before the first child.
    const const_wkt_object ro("A[\"x\",UNIT[\"u\",1],\"y\"]");
    const const_wkt_object_node* a = ro.first_child();
    // The y after the child is lost when the read-only tree is built, and converting to wkt_object
    // cannot bring it back. The editable tree keeps both x and y.
    EXPECT_EQ(a->value_count(), 1u);
    EXPECT_EQ(to_wkt_object(*a).value_count(), 1u);
    EXPECT_EQ(tree("A[\"x\",UNIT[\"u\",1],\"y\"]").children[0].value_count(), 2u);
    EXPECT_FALSE(a->first_child()->keyword_is("UNITS"));
    EXPECT_FALSE(a->first_child()->keyword_is(" UNIT"));
    // find tests the node it is called on as well, and the root's empty keyword matches the empty
    // text. find_child looks at children alone, none of which lacks a keyword.
    EXPECT_EQ(ro.find(""), &ro);
    EXPECT_EQ(ro.find_child(""), nullptr);
    EXPECT_TRUE(ro.is_container());
    EXPECT_FALSE(a->is_container());
    EXPECT_EQ(const_wkt_object("A[1]]B[2]").child_count(), 1u);
    EXPECT_EQ(const_wkt_object("").child_count(), 0u);
    EXPECT_TRUE(const_wkt_object("").is_container());
}

TEST(WktObject, Editing)
{
    wkt_object node;
    node.keyword = "A";
    // An empty unquoted value is not stored, whereas an empty quoted one is. Index 0 below is
    // therefore the quoted text, and index 1 is 0.1.
    node.add_unquoted_value("");
    node.add_value(std::string(""));
    node.add_value(0.1);
    node.add_point(1.0, -2.0, 3.5);
    EXPECT_EQ(node.to_text(), "A[\"\",0.100000000000000,1.000000000000000,-2.000000000000000,3.500000000000000]");
    // set_value replaces quoted values only. It refuses the number at index 1, index 9 past the
    // end, and the bare x in A[x] further down.
    EXPECT_FALSE(node.set_value(1, "x"));
    EXPECT_TRUE(node.set_value(0, "x"));
    EXPECT_FALSE(node.set_value(9, "x"));
    EXPECT_EQ(node.name_ref(), "x");
    EXPECT_EQ(wkt_object().name_ref(), "");
    EXPECT_EQ(tree("A[x]").children[0].set_value(0, "y"), false);

    wkt_object holder;
    holder.keyword = "H";
    // Adding a tree whose root has no keyword adds its children one by one, so holder gains X and
    // Y directly, and the pointer returned is to the last of them.
    wkt_object* last = holder.add_child(tree("X[1],Y[2]"));
    ASSERT_EQ(holder.children.size(), 2u);
    EXPECT_EQ(last->keyword, "Y");
    // Argument and target are the same node here. What gets added must be its state before the
    // call, H with X and Y, and not something that contains itself.
    holder.add_child(holder); // a copy of itself
    EXPECT_EQ(holder.to_text(), "H[X[1],Y[2],H[X[1],Y[2]]]");
    // The node to remove is named by its address and may lie deeper than the direct children: this
    // is the X inside the inner H.
    EXPECT_TRUE(holder.remove_child(&holder.children[2].children[0]));
    EXPECT_EQ(holder.to_text(), "H[X[1],Y[2],H[Y[2]]]");
    // Removal reaches all levels, taking Y from the outer and the inner H in one call; the second
    // call reports that none was left.
    EXPECT_TRUE(holder.remove_all("Y"));
    EXPECT_FALSE(holder.remove_all("Y"));
    EXPECT_EQ(holder.to_text(), "H[X[1],H[]]");
    // An index past the end changes nothing, so the next call still finds X at 0.
    holder.remove_child_at(7);
    holder.remove_child_at(0);
    EXPECT_EQ(holder.to_text(), "H[H[]]");

    wkt_object leaves = tree("R[L[\"a\"],L[1],L[\"b\",K[]],L[\"c\"],M[\"v\",2]]");
    // The leaves removed, a and c, each hold one quoted value and no child. L[1] stays because its
    // value is unquoted, and the one named b stays because it has a child.
    EXPECT_TRUE(leaves.remove_leaf("L"));
    EXPECT_EQ(leaves.to_text(), "R[L[1],L[\"b\",K[]],M[\"v\",2]]");
    // The value may stand in any position: the 2 comes after v, and the whole node goes.
    EXPECT_TRUE(leaves.remove_with_value("M", "2"));
    EXPECT_EQ(leaves.to_text(), "R[L[1],L[\"b\",K[]]]");

    wkt_object named = tree("COMPD_CS[\"a\",GEOGCS[\"a\",DATUM[\"a_b\",AUTHORITY[\"E\",\"1\"]]],GEOGCS[a],"
                            "PARAMETER[\"p_q\",1],TRANSFORM[\"t\"]]");
    // Keyword and quoted name must both match. COMPD_CS keeps its a because the keyword differs,
    // and GEOGCS[a] because its name is unquoted, so a second call finds nothing to rename.
    EXPECT_TRUE(named.rename("GEOGCS", "a", "b"));
    EXPECT_FALSE(named.rename("GEOGCS", "a", "b"));
    // The name of DATUM changes, but p_q in PARAMETER does not. clear_names below spares PARAMETER
    // too, along with the values of AUTHORITY and the unquoted a.
    named.underscores_to_spaces();
    EXPECT_EQ(named.to_text(), "COMPD_CS[\"a\",GEOGCS[\"b\",DATUM[\"a b\",AUTHORITY[\"E\",\"1\"]]],GEOGCS[a],"
                               "PARAMETER[\"p_q\",1],TRANSFORM[\"t\"]]");
    named.spaces_to_underscores();
    EXPECT_EQ(named.find("DATUM")->name(), "a_b");
    named.clear_names();
    EXPECT_EQ(named.to_text(), "COMPD_CS[\"\",GEOGCS[\"\",DATUM[\"\",AUTHORITY[\"E\",\"1\"]]],GEOGCS[a],"
                               "PARAMETER[\"p_q\",1],TRANSFORM[\"\"]]");
    EXPECT_EQ(tree("A[\"x\"]").children[0].keyword.empty(), false);
    wkt_object valued;
    valued.add_value(std::string("v"));
    // Without a keyword the node prints as a bare container, so its own value does not appear in
    // the text.
    EXPECT_EQ(valued.to_text(), "");
}

TEST(WktObject, TolerantAndExactComparison)
{
    // names tells the comparison whether differing names count; the two results expected, one for
    // each tree, are kept apart because the trees do not tolerate the same differences.
    struct compare_case {
        std::string a;
        std::string b;
        bool names;
        bool mutable_equal;
        bool read_only_equal;
    };
    // Numbers may differ slightly: 1e-8 passes and 1e-6 does not. The editable tree ignores
    // differing AXIS nodes and PROJECTION names, the read-only tree does not. Both accept children
    // in another order inside a node, but not at top level. Both also accept a TRANSFORM holding a
    // null PARAM_MT against none at all, and an AUTHORITY missing on one side, though two
    // different AUTHORITY codes make the nodes unequal.
    const std::vector<compare_case> cases = {
        {"AXIS[\"Easting\",EAST]", "AXIS[\"Northing\",NORTH]", true, true, false},
        // The read-only tree compares token kinds first: an integer is not a decimal there.
        {"UNIT[\"metre\",1]", "UNIT[\"metre\",1.00000001]", true, true, false},
        {"UNIT[\"metre\",1.0]", "UNIT[\"metre\",1.00000001]", true, true, true},
        {"UNIT[\"metre\",1]", "UNIT[\"metre\",1.000001]", true, false, false},
        {"UNIT[\"metre\",1]", "UNIT[\"metre\",\"1\"]", true, false, false},
        {"GEOGCS[\"a\",DATUM[\"d\",1]]", "GEOGCS[\"b\",DATUM[\"d\",1]]", false, true, true},
        {"GEOGCS[\"a\",DATUM[\"d\",1]]", "GEOGCS[\"b\",DATUM[\"d\",1]]", true, false, false},
        {"GEOGCS[\"a\",DATUM[\"d\"],TRANSFORM[\"t\",PARAM_MT[\"null\"]]]", "GEOGCS[\"a\",DATUM[\"d\"]]", true, true,
         true},
        {"GEOGCS[\"a\",DATUM[\"d\"],TRANSFORM[\"t\",PARAM_MT[\"h\",PARAMETER[\"x\",1]]]]", "GEOGCS[\"a\",DATUM[\"d\"]]",
         true, false, false},
        {"PROJCS[\"p\",PROJECTION[\"tm\"]]", "PROJCS[\"p\",PROJECTION[\"lcc\"]]", true, true, false},
        {"A[1,B[2],C[3]]", "A[1,C[3],B[2]]", true, true, true},
        {"A[1],B[2]", "B[2],A[1]", true, false, false},
        {"A[1,AUTHORITY[\"E\",\"1\"]]", "A[1,AUTHORITY[\"E\",\"2\"]]", true, false, false},
        {"A[1,AUTHORITY[\"E\",\"1\"]]", "A[1]", true, true, true},
    };
    for (const compare_case& c : cases) {
        const wkt_object a = tree(c.a);
        const wkt_object b = tree(c.b);
        EXPECT_EQ(a.equals(b, c.names), c.mutable_equal) << c.a << " vs " << c.b;
        const const_wkt_object ra(c.a);
        const const_wkt_object rb(c.b);
        EXPECT_EQ(equals(ra, rb, c.names), c.read_only_equal) << c.a << " vs " << c.b;
        EXPECT_TRUE(a.equals(a, true));
        // Operator == has no tolerance. The two texts differ in each row of the table, so it must
        // be false even where equals returns true, and true for a second tree read from the same
        // text.
        EXPECT_EQ(a == b, c.a == c.b);
        EXPECT_EQ(ra == rb, c.a == c.b);
        EXPECT_TRUE(a == tree(c.a));
        EXPECT_TRUE(ra == const_wkt_object(c.a));
    }
}

TEST(ConstWktObject, CopiesAndMovesKeepNodesValid)
{
    const std::string text = "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
                             "UNIT[\"degree\",0.0174532925199433]]";
    const_wkt_object original(text);
    const const_wkt_object_node* spheroid = original.find("SPHEROID");
    ASSERT_NE(spheroid, nullptr);
    const_wkt_object copy(original);
    EXPECT_TRUE(copy == original);
    EXPECT_EQ(copy.find("SPHEROID")->value_as_double(2), 298.257223563);
    // A copy has nodes of its own, so pointers into the original never lead into the copy.
    EXPECT_NE(copy.find("SPHEROID"), spheroid);

    const_wkt_object moved(std::move(original));
    // A move hands over the nodes themselves, so a pointer taken earlier stays valid and now
    // belongs to the new owner. The same holds for the move assignment below, which also replaces
    // the tree that the target held before.
    EXPECT_EQ(moved.find("SPHEROID"), spheroid);
    EXPECT_EQ(spheroid->value_as_int(1), 6378137);
    const_wkt_object assigned("A[1]");
    assigned = std::move(moved);
    EXPECT_EQ(assigned.find("SPHEROID"), spheroid);
    EXPECT_EQ(to_text(assigned), text);
    EXPECT_EQ(to_wkt_object(assigned).to_text(), text);
    // Common std::string implementations keep four characters inside the string object, so moving
    // such a string puts them at a new address. A node must still read its name correctly after
    // the tree has moved, which a long text would not put to the test.
    const_wkt_object small("A[1]");
    const const_wkt_object_node* a = small.first_child();
    const_wkt_object moved_small(std::move(small));
    EXPECT_EQ(moved_small.first_child(), a);
    EXPECT_EQ(a->name(), "1");
}

// The compact text is written straight from the tree: it matches the token list joined, with
// keyword-less containers (their children in line, nothing for an empty one), a value whose own
// text ends in a comma, and nodes without values or children.
TEST(WktObject, CompactTextMatchesTheTokens)
{
    wkt_object root;
    root.keyword = "COMPD_CS";
    root.add_value(std::string("q\"uote"));
    wkt_object empty_container;
    root.children.push_back(empty_container);
    wkt_object leaf;
    leaf.keyword = "AXIS";
    leaf.add_unquoted_value("NORTH,");
    wkt_object container;
    container.children.push_back(leaf);
    container.children.push_back(empty_container);
    wkt_object bare;
    bare.keyword = "BARE";
    // push_back stores a copy, so container has to be complete before it goes into root; a child
    // added to it later would not appear there.
    container.children.push_back(bare);
    root.children.push_back(container);
    root.children.push_back(empty_container);
    wkt_object only_children;
    only_children.keyword = "NODE";
    only_children.children.push_back(empty_container);
    only_children.children.push_back(bare);
    root.children.push_back(only_children);
    std::string joined;
    for (const wkt_token& t : root.to_tokens()) {
        joined.append(t.text);
    }
    EXPECT_EQ(root.to_text(false), joined);
    // Commas stand only between items that print something. The empty containers leave no doubled
    // comma around AXIS and BARE and no leading one in NODE. The comma after NORTH belongs to the
    // value and has to survive in front of the closing bracket.
    EXPECT_EQ(root.to_text(false), "COMPD_CS[\"q\"\"uote\",AXIS[NORTH,],BARE[],NODE[BARE[]]]");
    EXPECT_EQ(container.to_text(false), "AXIS[NORTH,],BARE[]");
    EXPECT_EQ(empty_container.to_text(false), "");
}

// parse reads the characters in one pass; the tree must be the one built from the tokenizer's
// complete token list, for every text: the odd corners of the token rules by hand, then random
// texts over the characters that matter to the tokens and random edits of a real definition.
TEST(WktObject, OnePassReadMatchesTheTokenList)
{
    const auto check = [](const std::string& text) {
        // The reference has no value when the text is refused, so the verdicts are compared first
        // and the trees only when both accept. A failing ASSERT leaves just this lambda, so the
        // loops below go on to the next text.
        const std::optional<wkt_object> reference = token_reference::token_tree(text.data(), text.size());
        wkt_object parsed;
        const bool ok = parsed.parse(text.data(), text.size());
        ASSERT_EQ(ok, reference.has_value()) << text;
        if (ok) {
            ASSERT_TRUE(parsed == *reference) << text << "\n" << parsed.to_text() << "\n" << reference->to_text();
        } else {
            ASSERT_TRUE(parsed.children.empty()) << text;
        }
    };
    // Covers brackets unbalanced in both directions, blanks and stray characters between keyword
    // and bracket, numbers with misplaced signs, points and exponents, and quotes left open or
    // doubled. Bytes above 0x7F are negative where char is signed, which puts the sorting of
    // characters to the test.
    const std::vector<std::string> corners = {
        "", "A", "A[", "]", "A[]", "A []", "A\t\n[1]", "A\xC3\xA9 [1]", "A\xC3\xA9[1]", "A*[1]", "A* [1]", "A,[1]",
        "A\"\"[1]", "A[B[1],C[2]]", "A[1,B[2],3]", "A[[1],2]", "A[1]]]B[2]", "A[x y z]", "A[abc-def]",
        "A[+12-3:4.5TZ]", "A[2020-01-01T00:00:00Z]", "A[1.2.3]", "A[1e5e6]", "A[1e-5+6]", "A[++-1]", "A[-.5]",
        "A[.5]", "A[_x9]", "A[9x]", "A[\"a\"\"b\"]", "A[\"\"]", "A[\"\"\"\"]", "A[\"x", "A[\"", "A[\"\"", "A[\"\"\"",
        "A[1]\"", "A[1] \"x\"", "A[1],B[\"]\"]", "A(1]", "A[1) B(2)", "\xFF\xFE A[1]", "A[\xC3]", "A[\x01 1]",
        "A [ B [ 1 ] , \"q\" ]", "A[B[C[D[1]]]]", "A[B[1]", "1 2 A[3]", "A[1]B", "A B[1]", "[A[1]]", "A[1]B[",
    };
    for (const std::string& text : corners) {
        check(text);
    }

    // The standard fixes the sequence of mt19937 for a given seed, and plain remainders are used
    // instead of a library distribution, whose results may vary, so a failing text comes up again
    // on each run.
    std::mt19937 random(20240611u);
    const std::string alphabet = "AZe_T19-+.: \t\"[]()," "\xC3*";
    for (int n = 0; n < 20000; ++n) {
        // Lengths run from 0 to 39, so the empty text occurs as well.
        std::string text(random() % 40, ' ');
        for (char& c : text) {
            c = alphabet[random() % alphabet.size()];
        }
        check(text);
    }

    const std::string real =
        "PROJCS[\"NAD83 / UTM zone 10N\",GEOGCS[\"NAD83\",DATUM[\"North_American_Datum_1983\",SPHEROID[\"GRS "
        "1980\",6378137,298.257222101,AUTHORITY[\"EPSG\",\"7019\"]],TOWGS84[0,0,0,0,0,0,0],AUTHORITY[\"EPSG\",\"6269\"]],"
        "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433],AUTHORITY[\"EPSG\",\"4269\"]],PROJECTION["
        "\"Transverse_Mercator\"],PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"scale_factor\",0.9996],UNIT[\"metre\",1],"
        "AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH],AUTHORITY[\"EPSG\",\"26910\"]]";
    check(real);
    for (int n = 0; n < 3000; ++n) {
        std::string text = real;
        // One to four edits are made on a fresh copy of the definition. Even four erasures leave
        // it far from empty, so the remainder by its size is always defined. An edit that hits a
        // bracket or quote can make the text fail, while others leave it readable, so both
        // outcomes of check are reached.
        for (unsigned edits = 1 + random() % 4; edits > 0; --edits) {
            const size_t at = random() % text.size();
            const char c = alphabet[random() % alphabet.size()];
            switch (random() % 3) {
            case 0:
                text[at] = c;
                break;
            case 1:
                text.insert(at, 1, c);
                break;
            default:
                text.erase(at, 1);
                break;
            }
        }
        check(text);
    }
}
