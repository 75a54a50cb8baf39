// Vertical and engineering datum operations with stand-in height models and grids, and the
// insertion of a missing datum operation when a sequence is linked.
#include "test_owner.h"

#include "geo2/operations/affine.h"
#include "geo2/operations/datum_operations.h"
#include "geo2/operations/operation_sequence.h"
#include "geo2/operations/transformation.h"

#include <gtest/gtest.h>

using namespace Vexlo::geo2;

namespace {

// A height model whose operation adds a fixed correction to the height, or throws.
class fixed_height_operation : public operation {
public:
    fixed_height_operation(double correction, bool fails)
        : operation(kind_projected_metres, kind_projected_vertical, "", "", operation_grid_height),
          correction_(correction), fails_(fails)
    {
    }
    void release() override {}
    std::unique_ptr<operation> clone() const override { return std::make_unique<fixed_height_operation>(*this); }
    const position_item& forward(const position_item& position) override
    {
        if (fails_) {
            throw geo_error("no grid here");
        }
        input_.assign_values(position);
        output_.assign_values(position);
        output_.point.z += correction_;
        return output_;
    }
    const position_item& inverse(const position_item& position) override { return position; }

private:
    double correction_;
    bool fails_;
};

class fixed_height_model : public operation_builder {
public:
    fixed_height_model(double correction, bool fails) : correction_(correction), fails_(fails) {}
    std::unique_ptr<Vexlo::geo2::operation> create_operation() override
    {
        auto op = std::make_unique<fixed_height_operation>(correction_, fails_);
        op->set_node(0);
        return op;
    }
    int32_t operation_kind() const override { return operation_grid_height; }

private:
    double correction_;
    bool fails_;
};

} // namespace

TEST(VerticalDatumOperation, SumsTheModelCorrections)
{
    fixed_height_model geoid(-40.0, false), offset(2.5, false), broken(1.0, true);
    std::vector<operation_builder*> two{&geoid, nullptr, &offset};
    vertical_datum_operation op(two);
    op.set_node(0);
    ASSERT_EQ(op.models().size(), 2u);
    // Input 0, the models 1-2 and 3-4, output 5.
    EXPECT_EQ(op.number_nodes(0), 6);
    EXPECT_EQ(op.output_number(), 5);

    const position_item& up = op.forward(position_item("", 0, kind_projected_metres, {1000, 2000, 100}));
    EXPECT_EQ(up.kind, kind_projected_vertical);
    EXPECT_EQ(up.point, (point3{1000, 2000, 62.5}));
    EXPECT_TRUE(up.is_valid());
    const position_item& down = op.inverse(position_item("", 0, kind_projected_vertical, {1000, 2000, 62.5}));
    EXPECT_EQ(down.kind, kind_projected_metres);
    EXPECT_EQ(down.point.z, 62.5 - (-40.0 + 2.5));

    // Any form without the vertical-height bit on the node is taken as input.
    EXPECT_TRUE(op.accepts_input(position_item("", 0, kind_geographic_radians)));
    EXPECT_FALSE(op.accepts_input(position_item("", 1, kind_projected_metres)));
    EXPECT_TRUE(op.accepts_output(position_item("", 0, kind_projected_vertical)));

    // A failing second model leaves the given height and an invalid mask.
    std::vector<operation_builder*> failing{&geoid, &broken};
    vertical_datum_operation bad(failing);
    bad.set_node(0);
    const position_item& failed = bad.forward(position_item("", 0, kind_projected_metres, {1, 2, 100}));
    EXPECT_EQ(failed.point.z, 100.0);
    EXPECT_FALSE(failed.is_valid());
    EXPECT_NE(failed.valid_mask & 0x0200, 0);

    bad.remove_model(geoid.operation());
    EXPECT_EQ(bad.models().size(), 1u);
    bad.add_model(nullptr);
    EXPECT_EQ(bad.models().size(), 1u);
}

TEST(EngineeringDatumOperation, AppliesTheGridBothWays)
{
    const affine grid(matrix4{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 500, 600, 0, 1}); // a quarter turn and a shift
    engineering_datum_operation op(&grid);
    op.set_node(2);
    const position_item& local = op.forward(position_item("", 2, kind_projected_metres, {10, 20, 5}));
    EXPECT_EQ(local.kind, kind_engineering_metres | kind_projected);
    EXPECT_EQ(local.point, (point3{480, 610, 5}));
    const position_item& back =
        op.inverse(position_item("", 2, kind_engineering_metres | kind_projected, {480, 610, 5}));
    EXPECT_EQ(back.point, (point3{10, 20, 5}));
    EXPECT_EQ(back.kind, kind_projected_metres);

    engineering_datum_operation without(nullptr);
    without.set_node(2);
    const position_item& same = without.forward(position_item("", 2, kind_projected_metres, {1, 2, 3}));
    EXPECT_EQ(same.point, (point3{1, 2, 3}));
    EXPECT_NE(same.kind & kind_engineering, 0);
    // A copy has its own grid.
    const auto copy = op.clone();
    EXPECT_EQ(copy->forward(position_item("", 2, kind_projected_metres, {10, 20, 5})).point, (point3{480, 610, 5}));
}

namespace {

// An operation from geographic radians to a height form at one node, used to need a converter.
class geographic_step : public operation {
public:
    explicit geographic_step(int32_t node)
        : operation(kind_geographic_radians, kind_projected_vertical, "", "", operation_vertical_datum)
    {
        set_node(node);
    }
    void release() override {}
    std::unique_ptr<operation> clone() const override { return std::make_unique<geographic_step>(*this); }
    const position_item& forward(const position_item&) override { return output_; }
    const position_item& inverse(const position_item&) override { return input_; }
};

} // namespace

TEST(Sequence, LinkInsertsTheMissingDatumOperation)
{
    geodetic_datum_operation datum("B", default_datum_ellipsoid(), 0.0);
    datum.set_node(1);
    null_transformation_operation shift(kind_geocentric_metres);
    shift.set_nodes(0, 1, false);
    geographic_step step(1);

    operation_sequence_container sequence;
    sequence.add(&shift);
    sequence.add(&step);
    sequence.add(&datum);
    sequence.link();
    ASSERT_EQ(sequence.size(), 4u);
    EXPECT_EQ(sequence.operation_at(0), &shift);
    EXPECT_EQ(sequence.operation_at(1), &datum);
    EXPECT_EQ(sequence.operation_at(2), &step);
    EXPECT_EQ(sequence.operation_at(4), nullptr);
    EXPECT_EQ(sequence.operation_at(-1), nullptr);

    // Linked neighbours stay as they are.
    operation_sequence_container linked(sequence);
    linked.link();
    EXPECT_EQ(linked.size(), 4u);

    // Without the datum operation of node 1 the pair cannot be joined.
    operation_sequence_container missing;
    missing.add(&shift);
    missing.add(&step);
    EXPECT_THROW(missing.link(), invalid_sequence);
}
