// The projection step of a projected reference system: conversion both ways with its cache,
// matching by node or name, refusal, numbering, copies and the projection clone helper.
#include "projection_test_support.h"

#include "geo2/projections/projection_operation.h"
#include "geo2/projections/transverse_mercator.h"

#include <gtest/gtest.h>

using namespace Vexlo::geo2;

namespace projection_operation_test {

using projection_test::deg;

// UTM zone 31N that counts how often it projects.
class counting_utm : public transverse_mercator {
public:
    counting_utm() : transverse_mercator(projection_test::wgs84, {3.0 * deg, 0.0}, {500000.0, 0.0}, 0.9996) {}
    point3 apply(const point3& p) const override
    {
        ++*calls;
        return transverse_mercator::apply(p);
    }
    std::unique_ptr<transform> clone() const override { return std::make_unique<counting_utm>(*this); }
    std::shared_ptr<int> calls = std::make_shared<int>(0);
};

} // namespace projection_operation_test
using namespace projection_operation_test;

TEST(projection_operation, converts_both_ways_and_caches)
{
    const counting_utm utm;
    projection_operation op(utm);
    op.set_position_name("WGS 84");
    EXPECT_EQ(op.kind(), operation_map_projection);
    const position_item geographic("WGS 84", kind_geographic_radians, point3{2.5 * deg, 48.0 * deg, 30.0});
    const position_item& projected = op.forward(geographic);
    EXPECT_EQ(projected.kind, kind_projected_metres);
    EXPECT_EQ(projected.point, utm.transverse_mercator::apply(geographic.point));
    EXPECT_TRUE(projected.is_valid());
    const int after_first = *utm.calls;
    op.forward(geographic); // unchanged: answered from the stored result
    EXPECT_EQ(*utm.calls, after_first);

    const position_item& back = op.inverse(position_item("WGS 84", kind_projected_metres, projected.point));
    EXPECT_NEAR(back.point.x, geographic.point.x, 1e-12);
    EXPECT_NEAR(back.point.y, geographic.point.y, 1e-12);

    // A copy projects on its own.
    const auto copy = op.clone();
    EXPECT_EQ(copy->forward(geographic).point, projected.point);
}

TEST(projection_operation, matching_refusal_and_numbering)
{
    projection_operation op{counting_utm()};
    op.set_position_name("WGS 84");
    // Another name without node ids, or the wrong form, is refused: the policy passes the point.
    const position_item other("ED50", kind_geographic_radians, point3{0.01, 0.8, 0.0});
    EXPECT_FALSE(op.accepts_input(other));
    EXPECT_EQ(op.forward(other).point, other.point);
    EXPECT_FALSE(op.accepts_input(position_item("WGS 84", kind_projected_metres, point3{})));
    op.set_node(4);
    EXPECT_TRUE(op.accepts_input(position_item("ED50", 4, kind_geographic_radians)));
    EXPECT_FALSE(op.accepts_output(position_item("WGS 84", 5, kind_projected_metres)));
    op.own_input_policy().set_mode(3);
    EXPECT_THROW(op.forward(position_item("WGS 84", 5, kind_geographic_radians, point3{})), geo_error);

    EXPECT_EQ(op.number_nodes(0), 2);
    EXPECT_EQ(op.input_number(), 0);
    EXPECT_EQ(op.output_number(), 1);

    // Points outside the projection's domain fail as the projection does.
    op.own_input_policy().set_mode(1);
    EXPECT_THROW(op.forward(position_item("", 4, kind_geographic_radians, point3{0.0, 2.0, 0.0})), undefined_result);

    op.release();
    EXPECT_THROW(op.forward(position_item("", 4, kind_geographic_radians, point3{0.01, 0.8, 0.0})),
                 invalid_transformation);
    EXPECT_THROW(op.inverse(position_item("", 4, kind_projected_metres, point3{0.0, 0.0, 0.0})),
                 invalid_transformation);
}

TEST(projection_operation, clone_map_projection_keeps_projections_only)
{
    const counting_utm utm;
    const auto forward = clone_map_projection(&utm);
    ASSERT_NE(forward, nullptr);
    EXPECT_EQ(forward->apply({0.05, 0.8, 0.0}), utm.apply({0.05, 0.8, 0.0}));
    const auto reverse = utm.inverse();
    EXPECT_NE(clone_map_projection(reverse.get()), nullptr);
    const identity plain;
    EXPECT_EQ(clone_map_projection(&plain), nullptr);
    EXPECT_EQ(clone_map_projection(nullptr), nullptr);
}
