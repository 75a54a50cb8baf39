// The fixed shift operation: the offset both ways, matching by node id or by name, and refusal.
#include "geo2/operations/fixed_shift.h"

#include <gtest/gtest.h>

using namespace Vexlo::geo2;

TEST(FixedShift, ShiftsBothWaysAndResets)
{
    fixed_shift_operation op({0.0, 0.0, 2.5}, "geoid", "chart", 3, 4);
    EXPECT_EQ(op.kind(), operation_fixed_shift);
    EXPECT_STREQ(operation::kind_name(op.kind()), "operation_fixed_shift");
    // Any form is accepted.
    const position_item& up = op.forward(position_item("", 3, kind_projected_metres, {10.0, 20.0, 100.0}));
    EXPECT_EQ(up.point, (point3{10.0, 20.0, 102.5}));
    EXPECT_TRUE(up.is_valid());
    const position_item& down = op.inverse(position_item("", 4, kind_geographic_degrees, up.point));
    EXPECT_EQ(down.point, (point3{10.0, 20.0, 100.0}));
    EXPECT_EQ(op.clone()->forward(position_item("", 3, kind_any, {1.0, 1.0, 1.0})).point, (point3{1.0, 1.0, 3.5}));

    op.release();
    EXPECT_EQ(op.forward(position_item("", 3, kind_projected_metres, {10.0, 20.0, 100.0})).point,
              (point3{10.0, 20.0, 100.0}));
}

TEST(FixedShift, MatchingFindingAndRefusal)
{
    fixed_shift_operation op({1.0, 2.0, 3.0}, "geoid", "chart", 3, 4);
    const struct {
        position_item position;
        bool input;
        bool output;
    } cases[] = {
        {position_item("", 3, 0), true, false},
        {position_item("", 4, 0), false, true},
        {position_item("geoid", -1, 0), true, false}, // no node id: by name
        {position_item("chart", -1, 0), false, true},
        {position_item("geoid", 4, 0), false, true},  // both ids set: the id decides
        {position_item("geoid", 7, 0), false, false},
        {position_item("other", -1, 0), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(op.accepts_input(c.position), c.input) << c.position.name << " " << c.position.node_id;
        EXPECT_EQ(op.accepts_output(c.position), c.output) << c.position.name << " " << c.position.node_id;
    }
    // Finders look at the kind and either side, never at the form.
    EXPECT_EQ(op.find(operation_fixed_shift, kind_geocentric_metres, 4), &op);
    EXPECT_EQ(op.find(operation_fixed_shift, 3), &op);
    EXPECT_EQ(op.find(operation_fixed_shift, 5), nullptr);
    EXPECT_EQ(op.find(operation_geodetic_datum, 3), nullptr);
    EXPECT_EQ(op.find(operation_fixed_shift, kind_any, std::string("chart")), &op);
    EXPECT_EQ(op.find(operation_fixed_shift, kind_any, std::string("Chart")), nullptr);

    // A position of neither side is not shifted: the input policy passes it, or throws.
    const point3 stray{7.0, 8.0, 9.0};
    EXPECT_EQ(op.forward(position_item("other", 9, 0, stray)).point, stray);
    EXPECT_EQ(op.inverse(position_item("other", 9, 0, stray)).point, stray);
    op.own_input_policy().set_mode(3);
    try {
        op.forward(position_item("other", 9, 0, stray));
        ADD_FAILURE() << "no exception";
    } catch (const geo_error& e) {
        EXPECT_NE(std::string(e.what()).find("Invalid Input in operation: operation_fixed_shift, input: "),
                  std::string::npos)
            << e.what();
    }
}
