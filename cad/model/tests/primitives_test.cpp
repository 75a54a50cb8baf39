// The primitive tree: key convention, closedness, deep copies, moves, visitor order and the id
// repair.
#include "cad/model/primitives.h"
#include "cad/model/visitors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace Vexlo::cad;

namespace primitives_test {

// Builds a line holding exactly one 2-D curve, even when the vertex list is empty. Callers can
// release the result straight into a group's children, which then own it.
std::unique_ptr<line> polyline(std::vector<vertex2d> v, uint32_t id = 0)
{
    auto l = std::make_unique<line>();
    geom::append_new_line(l->curves).vertices = std::move(v);
    l->id = id;
    return l;
}

} // namespace primitives_test

TEST(CadPrimitives, KeysAndAttributeAccess)
{
    EXPECT_EQ(key("name"), 0x6E616D65u);
    // The bytes read in order as k = 6B, l = 6C, s = 73 and t = 74.
    EXPECT_EQ(keys::klst, 0x6B6C7374u);
    point_3d p;
    EXPECT_EQ(p.name(), "");
    EXPECT_TRUE(p.string_attributes.empty()) << "reading the name must not add it";
    const std::string fallback = "none";
    // Compares addresses: an absent key returns the caller's own pointer, not a copy of the
    // string.
    EXPECT_EQ(p.get_string(keys::text, &fallback), &fallback);
    p.string_attributes[keys::name] = "buoy";
    EXPECT_EQ(p.name(), "buoy");
    EXPECT_TRUE(p.has_string(keys::name));
    // Unlike the name lookup above, indexing inserts the missing key and yields its zero value.
    EXPECT_EQ(p.int_attributes[keys::styl], 0);
    EXPECT_EQ(p.color_attributes[keys::lcol], (Vexlo::color{0, 0, 0, 0}));
}

TEST(CadPrimitives, ClosednessOfLines)
{
    using primitives_test::polyline;
    // The huge tolerance rules out distance as the reason for a false result: there is no curve,
    // or only an empty one, to take an end from.
    EXPECT_FALSE(line().is_closed(1e9));
    auto empty_curves = std::make_unique<line>();
    geom::append_new_line(empty_curves->curves);
    EXPECT_FALSE(empty_curves->is_closed(1e9));
    // Ends exactly 0.5 apart: closed at tolerance 0.5, not a hair below.
    const auto l = polyline({{0, 0}, {10, 0}, {10, 10}, {0, 0.5}});
    EXPECT_TRUE(l->is_closed(0.5));
    // The largest double below 0.5 has a square under 0.25, the squared gap, so this pins down the
    // inclusive limit.
    EXPECT_FALSE(l->is_closed(std::nextafter(0.5, 0.0)));
    // Empty curves at either end are skipped.
    geom::append_new_line(l->curves);
    EXPECT_TRUE(l->is_closed(0.5));
    // 2-D start, 3-D end: never closed.
    line mixed;
    geom::append_new_line(mixed.curves).vertices = {{0, 0}, {1, 0}};
    mixed.curves.push_back(new geom::line_3d({{1, 0, 0}, {0, 0, 0}}));
    // Both ends sit at the origin, so only the mix of dimensions can make this false.
    EXPECT_FALSE(mixed.is_closed(1e9));
    line three;
    three.curves.push_back(new geom::line_3d({{0, 0, 0}, {1, 0, 0}, {0, 0, 2}}));
    // The single curve serves as both first and last. Its ends differ only in height, by 2, so 4
    // >= 4 passes while 1.9 squared, 3.61, does not.
    EXPECT_TRUE(three.is_closed(2.0));
    EXPECT_FALSE(three.is_closed(1.9));
}

TEST(CadPrimitives, ClonesAreDeepAndMovesEmptyTheSource)
{
    group root;
    auto sub = std::make_unique<group>();
    // release() hands ownership to the group, so the line is deleted with its parent.
    sub->children.push_back(primitives_test::polyline({{0, 0}, {1, 1}}, 4).release());
    root.children.push_back(sub.release());
    root.string_attributes[keys::name] = "root";
    std::unique_ptr<primitive> copy(root.clone());
    auto& copied = dynamic_cast<group&>(*copy);
    auto& copied_line = dynamic_cast<line&>(dynamic_cast<group&>(copied.children[0]).children[0]);
    // Edits the deepest level of the copy, a vertex below two groups, a line and a curve. The
    // original's vertex staying at 0 shows that cloning went through all of those levels.
    dynamic_cast<geom::line&>(copied_line.curves[0]).vertices[0].x = 99;
    copied_line.id = 77;
    const auto& original_line = dynamic_cast<const line&>(dynamic_cast<const group&>(root.children[0]).children[0]);
    EXPECT_DOUBLE_EQ(dynamic_cast<const geom::line&>(original_line.curves[0]).vertices[0].x, 0.0);
    EXPECT_EQ(original_line.id, 4u);
    EXPECT_EQ(copied.name(), "root");

    root.id = 12;
    group moved(std::move(root));
    // Reading the source after the move is deliberate: the move constructor promises empty tables
    // and an unchanged id.
    EXPECT_TRUE(root.string_attributes.empty());
    EXPECT_EQ(root.id, 12u);
    EXPECT_EQ(moved.name(), "root");
    EXPECT_EQ(moved.id, 12u);
}

namespace primitives_test {

// Logs each call in order so that a whole walk can be compared as one list. Groups whose name
// equals refused return false from visit, which stops the walk from entering them.
struct order_visitor : visitor {
    std::vector<std::string> events;
    std::string refused;
    void visit(const line& p) override { events.push_back("line " + p.name()); }
    void visit(const area& p) override { events.push_back("area " + p.name()); }
    bool visit(const group& g) override
    {
        events.push_back("group " + g.name());
        return g.name() != refused;
    }
    void leave(const group& g) override { events.push_back("leave " + g.name()); }
};

} // namespace primitives_test

TEST(CadVisitors, PreOrderWithRefusedGroups)
{
    group root;
    root.string_attributes[keys::name] = "r";
    auto l = std::make_unique<line>();
    l->string_attributes[keys::name] = "l";
    root.children.push_back(l.release());
    auto sub = std::make_unique<group>();
    sub->string_attributes[keys::name] = "s";
    auto a = std::make_unique<area>();
    a->string_attributes[keys::name] = "a";
    sub->children.push_back(a.release());
    root.children.push_back(sub.release());

    primitives_test::order_visitor v;
    root.accept(v);
    // A group comes before its children and its leave event after them, so "leave s" precedes
    // "leave r".
    EXPECT_EQ(v.events, (std::vector<std::string>{"group r", "line l", "group s", "area a", "leave s", "leave r"}));
    primitives_test::order_visitor refusing;
    refusing.refused = "s";
    root.accept(refusing);
    // The refused group is still visited, but its child and its leave event are missing, while the
    // walk of the root finishes normally.
    EXPECT_EQ(refusing.events, (std::vector<std::string>{"group r", "line l", "group s", "leave r"}));

    get_all_primitive_pointers_visitor all;
    root.accept(all);
    // Only the line and the area are collected; the two groups are walked through but not listed.
    ASSERT_EQ(all.primitives.size(), 2u);
    EXPECT_EQ(all.primitives[0]->kind(), primitive_kind::line);
    EXPECT_EQ(all.primitives[1]->kind(), primitive_kind::area);
}

TEST(CadVisitors, IdRepair)
{
    using primitives_test::polyline;
    {
        group g;
        for (uint32_t id : {5u, 3u, 5u}) {
            g.children.push_back(polyline({}, id).release());
        }
        // The first 5 and the 3 are kept. The second 5 is a duplicate and gets 6, one above the
        // highest id in use, so one id changed and the next free id recorded on the group is 7.
        EXPECT_EQ(repair_ids(g), 1u);
        EXPECT_EQ(g.id, 0u);
        EXPECT_EQ(g.children[0].id, 5u);
        EXPECT_EQ(g.children[1].id, 3u);
        EXPECT_EQ(g.children[2].id, 6u);
        EXPECT_EQ(g.int_attributes[keys::next_id_key], 7);
    }
    {
        // All ids 0: the top group keeps 0, the others get 1, 2, 3 in pre-order.
        group g;
        auto sub = std::make_unique<group>();
        sub->children.push_back(polyline({}).release());
        g.children.push_back(sub.release());
        g.children.push_back(polyline({}).release());
        EXPECT_EQ(repair_ids(g), 3u);
        EXPECT_EQ(g.id, 0u);
        EXPECT_EQ(g.children[0].id, 1u);
        // The nested line is numbered before its parent's sibling, which is what makes the order
        // pre-order.
        EXPECT_EQ(dynamic_cast<group&>(g.children[0]).children[0].id, 2u);
        EXPECT_EQ(g.children[1].id, 3u);
        EXPECT_EQ(g.int_attributes[keys::next_id_key], 4);
    }
    {
        group g;
        g.children.push_back(polyline({}, 0).release());
        g.children.push_back(polyline({}, 9).release());
        fill_unassigned_ids fill(0);
        g.accept(fill);
        // Used directly, the filling visitor numbers the top group too, unlike repair_ids above.
        // It replaces only ids that are 0, so the line with id 9 keeps it.
        EXPECT_EQ(g.id, 1u);
        EXPECT_EQ(g.children[0].id, 2u);
        EXPECT_EQ(g.children[1].id, 9u);
    }
}
