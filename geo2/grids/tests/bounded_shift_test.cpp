// Bounded shifts: bounds, inclusion with and without angular wrapping, trees of nested shifts and
// the rule by which a list of shifts picks the one that serves a point.
#include "geo2/grids/bounded_shift.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace Vexlo::geo2;

namespace bounded_shift_test {

constexpr double pi = std::numbers::pi;

// A rectangle that shifts nothing; angular when its kind says so.
class box : public bounded_shift {
public:
    box(std::string n, double x0, double x1, double y0, double y1, uint16_t kind = 0) : bounded_shift(std::move(n))
    {
        set_kinds(kind, kind);
        set_bounds(grid_limits{x0, x1, 0.0, 0.0}, grid_limits{y0, y1, 0.0, 0.0});
    }
    point3 apply(const point3& p) const override { return p; }
    std::unique_ptr<transform> clone() const override { return std::make_unique<box>(*this); }
    std::unique_ptr<transform> inverse() const override { return clone(); }
};

std::string name_of(const bounded_shift* s) { return s == nullptr ? "none" : s->shift_name(); }

} // namespace bounded_shift_test
using namespace bounded_shift_test;

TEST(bounded_shift, bounds_and_inclusion)
{
    const box forward("a", 1.0, 4.0, 2.0, 3.0);
    const box backward("b", 4.0, 1.0, 3.0, 2.0);
    EXPECT_EQ(backward.x_minimum(), forward.x_minimum());
    EXPECT_EQ(backward.y_maximum(), forward.y_maximum());

    EXPECT_TRUE(forward.contains({1.0, 3.0, 0.0}));
    EXPECT_FALSE(forward.contains_strictly({1.0, 2.5, 0.0}));
    EXPECT_TRUE(forward.contains_strictly({1.5, 2.5, 0.0}));
    EXPECT_FALSE(forward.contains({std::nan(""), 2.5, 0.0}));

    const box angular("c", -pi, pi, -1.0, 1.0, 0x020F);
    EXPECT_TRUE(angular.contains({1.5 * pi, 0.0, 0.0})); // taken as -pi/2
    EXPECT_TRUE(angular.contains({-1.5 * pi, 0.0, 0.0}));
    const box linear("d", -pi, pi, -1.0, 1.0, 0x100F);
    EXPECT_FALSE(linear.contains({1.5 * pi, 0.0, 0.0}));
}

TEST(bounded_shift, wrapping_and_snapping)
{
    point3 p{3.0 * pi / 2.0, 0.0, 0.0};
    wrap_x(p, -pi, pi);
    EXPECT_DOUBLE_EQ(p.x, -pi / 2.0);
    EXPECT_EQ(snap_to_range(-0.005, 0.0, 10.0, 1.0, 0.01), 0.0);
    EXPECT_EQ(snap_to_range(-0.02, 0.0, 10.0, 1.0, 0.01), -0.02);
    EXPECT_EQ(snap_to_range(10.009, 0.0, 10.0, 1.0, 0.01), 10.0);
    EXPECT_DOUBLE_EQ(wrap_longitude(190.0, -180.0, 180.0, 0x0212), -170.0);
    EXPECT_DOUBLE_EQ(wrap_longitude(1.5 * pi, -pi, pi, 0x0112), -pi / 2.0);
    EXPECT_EQ(wrap_longitude(190.0, -180.0, 180.0, 0x1014), 190.0);
}

// Children are reached through their interior only; a name occurs once per tree.
TEST(bounded_shift, trees_of_shifts)
{
    box parent("parent", 0.0, 10.0, 0.0, 10.0);
    parent.add_child(box("child", 2.0, 6.0, 2.0, 6.0));
    ASSERT_EQ(parent.children().size(), 1u);
    parent.find_by_name("child")->add_child(box("grandchild", 3.0, 4.0, 3.0, 4.0));
    parent.add_child(box("grandchild", 7.0, 8.0, 7.0, 8.0)); // the name is in the tree already
    EXPECT_EQ(parent.children().size(), 1u);

    EXPECT_EQ(name_of(parent.locate({3.5, 3.5, 0.0})), "grandchild");
    EXPECT_EQ(name_of(parent.locate({5.0, 5.0, 0.0})), "child");
    EXPECT_EQ(name_of(parent.locate({2.0, 5.0, 0.0})), "parent"); // on the child's border
    EXPECT_EQ(name_of(parent.locate({11.0, 5.0, 0.0})), "none");

    // A copy is deep.
    auto copy = parent.clone();
    auto* copied = dynamic_cast<bounded_shift*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied->find_by_name("grandchild"), parent.find_by_name("grandchild"));
    EXPECT_EQ(name_of(copied->locate({3.5, 3.5, 0.0})), "grandchild");
}

TEST(bounded_shift, list_adds_under_parents)
{
    bounded_shift_list list;
    list.add(box("one", 0.0, 10.0, 0.0, 10.0), "");
    list.add(box("two", 20.0, 30.0, 0.0, 10.0), "");
    list.add(box("inner", 22.0, 25.0, 2.0, 5.0), "two");
    list.add(box("lost", 40.0, 50.0, 0.0, 10.0), "no such parent");
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(name_of(list.find_by_name("inner")), "inner");
    EXPECT_EQ(list.at(1)->children().size(), 1u);
    EXPECT_EQ(list.at(3), nullptr);

    bounded_shift_list unnamed;
    unnamed.add(box("", 0.0, 1.0, 0.0, 1.0));
    EXPECT_EQ(unnamed.find_by_name(""), nullptr);
}

// Several top-level shifts: the first that holds the point strictly wins over one that holds it
// on its border; then the tree below decides.
TEST(bounded_shift, list_finds_the_serving_shift)
{
    bounded_shift_list list;
    list.add(box("west", 0.0, 10.0, 0.0, 10.0));
    list.add(box("east", 10.0, 20.0, 0.0, 10.0));
    list.add(box("overlap", 5.0, 15.0, 0.0, 10.0));
    list.add(box("inner", 16.0, 18.0, 2.0, 4.0), "east");
    EXPECT_EQ(name_of(list.find({10.0, 5.0, 0.0})), "overlap"); // on west's and east's borders
    EXPECT_EQ(name_of(list.find({0.0, 0.0, 0.0})), "west");      // a corner of west only
    EXPECT_EQ(name_of(list.find({17.0, 3.0, 0.0})), "inner");
    EXPECT_EQ(name_of(list.find({25.0, 3.0, 0.0})), "none");

    // One shift: locate, and outside it the shift's own prepare_for (false for a box).
    bounded_shift_list single;
    single.add(box("only", 0.0, 1.0, 0.0, 1.0));
    EXPECT_EQ(name_of(single.find({1.0, 1.0, 0.0})), "only");
    EXPECT_EQ(name_of(single.find({1.0001, 1.0, 0.0})), "none");
    EXPECT_EQ(bounded_shift_list().find({0.0, 0.0, 0.0}), nullptr);
}
