// The grid transformation step with a stand-in grid shift: numbering and parts, the height and
// the fallback that the approximating Helmert step supplies (against PROJ's cct), failure marks
// without one, direction and copies.
#include "cct_oracle.h"
#include "test_owner.h"

#include "geo2/operations/geodetic_datum.h"
#include "geo2/operations/transformation_grid_operation.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Vexlo::geo2;

namespace transformation_grid_operation_test {

constexpr double rad_per_deg = 0.017453292519943295;

// A grid shift between two nodes in geographic radians: adds an offset west of a limit and
// marks points east of it as failed (0x100), as a grid shift operation does outside its grids.
class stand_in_grid : public operation {
public:
    stand_in_grid(const point3& offset, double east_limit, bool reversed = false)
        : operation(kind_geographic_radians, kind_geographic_radians, {}, {}, operation_grid_position),
          offset_(offset), limit_(east_limit), reversed_(reversed)
    {
    }
    void release() override {}
    std::unique_ptr<operation> clone() const override { return std::make_unique<stand_in_grid>(*this); }
    const position_item& forward(const position_item& position) override { return step(position, true); }
    const position_item& inverse(const position_item& position) override { return step(position, false); }
    bool runs_reversed(const geodetic_datum&, const geodetic_datum&) const override { return reversed_; }
    bool runs_forward(const geodetic_datum&, const geodetic_datum&) const override { return !reversed_; }

private:
    const position_item& step(const position_item& position, bool forward_direction)
    {
        position_item& from = forward_direction ? input_ : output_;
        position_item& to = forward_direction ? output_ : input_;
        work_ = position;
        if (!convert(work_, from)) {
            throw geo_error("stand-in grid: no datum operation");
        }
        from.store(work_.point);
        const double sign = forward_direction ? 1.0 : -1.0;
        to.point = work_.point;
        to.valid_mask = 0x000F;
        if (work_.point.x > limit_) {
            to.valid_mask |= 0x0100;
        } else {
            to.point.x += sign * offset_.x;
            to.point.y += sign * offset_.y;
        }
        return to;
    }

    point3 offset_;
    double limit_;
    bool reversed_;
};

// Two datums (node 0 on Clarke 1880 IGN, node 1 on GRS 1980) with their datum operations in an
// owner, and a grid transformation between them.
class grid_step : public ::testing::Test {
protected:
    geodetic_datum from{"NTF", clarke_1880_ign(), greenwich()};
    geodetic_datum to{"RGF93", grs_1980(), greenwich()};
    test_owner owner;
    operation* from_op = nullptr;
    operation* to_op = nullptr;
    const point3 offset{2e-5, -1e-5, 0.0};

    void SetUp() override
    {
        from_op = from.build();
        to_op = to.build();
        from_op->set_node(0);
        to_op->set_node(1);
        owner.own(from_op);
        owner.own(to_op);
    }

    // A grid step serving longitudes up to 0.2 rad (11.46 degrees), attached as a chain does.
    std::unique_ptr<transformation_grid_operation> make(const transformation_matrix_operation* approximation)
    {
        auto step = std::make_unique<transformation_grid_operation>(std::make_unique<stand_in_grid>(offset, 0.2),
                                                                    approximation);
        step->set_position_names(from.name, to.name, false);
        step->set_nodes(0, 1, false);
        owner.own(step.get());
        return step;
    }

    // A geographic point (degrees) on the first datum, as geocentric.
    position_item geocentric_from(double lon, double lat, double h)
    {
        return from_op->forward(position_item(from.name, 0, kind_geographic_radians, point3{lon * rad_per_deg, lat * rad_per_deg, h}));
    }
    // A geocentric result on the second datum, as geographic (radians).
    position_item geographic_to(const position_item& geocentric)
    {
        return to_op->inverse(position_item(to.name, 1, kind_geocentric_metres, geocentric.point));
    }
};

transformation_matrix_operation approximation()
{
    return transformation_matrix_operation(transformation_matrix({-168.0, -60.0, 320.0}, unit_meter()));
}

const char* const approximation_pipeline = "+proj=pipeline +step +proj=cart +ellps=clrk80ign "
                                           "+step +proj=helmert +x=-168 +y=-60 +z=320 +step +inv +proj=cart +ellps=GRS80";

} // namespace transformation_grid_operation_test
using namespace transformation_grid_operation_test;

// Inside the grid the grid shifts and the approximation gives the height; outside, the
// approximation's whole result stands, unmarked. Both directions.
TEST_F(grid_step, approximation_gives_height_and_fallback)
{
    REQUIRE_CCT();
    const auto helmert = approximation();
    const auto step = make(&helmert);
    const std::vector<std::array<double, 4>> points = {{2.0, 46.0, 100.0, 0}, {8.5, 43.2, -20.0, 0},
                                                       {12.0, 47.0, 50.0, 0}, {20.0, 40.0, 0.0, 0}};
    const auto want = cct_oracle::run(approximation_pipeline, points);
    ASSERT_EQ(want.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        const auto& p = points[i];
        const bool inside = p[0] * rad_per_deg <= 0.2;
        const position_item& out = step->forward(geocentric_from(p[0], p[1], p[2]));
        EXPECT_EQ(out.valid_mask & 0x0F00, 0) << p[0];
        EXPECT_EQ(out.kind, kind_geocentric_metres);
        const position_item result = geographic_to(out);
        if (inside) {
            EXPECT_NEAR(result.point.x, p[0] * rad_per_deg + offset.x, 1e-12) << p[0];
            EXPECT_NEAR(result.point.y, p[1] * rad_per_deg + offset.y, 1e-12) << p[0];
        } else {
            EXPECT_NEAR(result.point.x / rad_per_deg, want[i].x, 1e-9) << p[0];
            EXPECT_NEAR(result.point.y / rad_per_deg, want[i].y, 1e-9) << p[0];
        }
        EXPECT_NEAR(result.point.z, want[i].z, 0.001) << p[0];

        // Back: the shift undone inside, the approximation's inverse outside; the height is the
        // approximation's either way.
        const position_item& back = step->inverse(out);
        EXPECT_EQ(back.valid_mask & 0x0F00, 0) << p[0];
        const position_item source = from_op->inverse(position_item(from.name, 0, kind_geocentric_metres, back.point));
        EXPECT_NEAR(source.point.x, p[0] * rad_per_deg, 1e-9) << p[0];
        EXPECT_NEAR(source.point.y, p[1] * rad_per_deg, 1e-9) << p[0];
        EXPECT_NEAR(source.point.z, p[2], 0.01) << p[0];
    }
}

// Without an approximation a point the grid fails to shift keeps its marks through the
// conversion to geocentric, and the height is the grid step's.
TEST_F(grid_step, failure_marks_pass_without_an_approximation)
{
    const auto step = make(nullptr);
    const position_item& outside = step->forward(geocentric_from(20.0, 40.0, 10.0));
    EXPECT_EQ(outside.valid_mask & 0x0100, 0x0100);
    EXPECT_FALSE(outside.is_valid());
    const position_item& inside = step->forward(geocentric_from(5.0, 45.0, 10.0));
    EXPECT_TRUE(inside.is_valid());
    EXPECT_NEAR(geographic_to(inside).point.z, 10.0, 1e-6);
}

TEST_F(grid_step, parts_numbers_and_results)
{
    // A projected-grid shape: first and last part, with an approximation; each part numbers two
    // positions.
    const auto helmert = approximation();
    transformation_grid_operation framed(std::make_unique<stand_in_grid>(offset, 0.2),
                                         std::make_unique<stand_in_grid>(offset, 0.2),
                                         std::make_unique<stand_in_grid>(offset, 0.2), &helmert);
    EXPECT_EQ(framed.number_nodes(0), 10);
    EXPECT_EQ(framed.input_number(), 0);
    EXPECT_EQ(framed.first()->input_number(), 1);
    EXPECT_EQ(framed.middle()->input_number(), 3);
    EXPECT_EQ(framed.last()->output_number(), 6);
    EXPECT_EQ(framed.approximation()->input_number(), 7);
    EXPECT_EQ(framed.output_number(), 9);
    EXPECT_EQ(framed.find_by_number(4), framed.middle());

    // A first part without a last one: neither is kept.
    const transformation_grid_operation lopsided(std::make_unique<stand_in_grid>(offset, 0.2),
                                                 std::make_unique<stand_in_grid>(offset, 0.2), nullptr, nullptr);
    EXPECT_EQ(lopsided.first(), nullptr);
    EXPECT_EQ(lopsided.last(), nullptr);
    EXPECT_NE(lopsided.middle(), nullptr);

    // A result that only the grid part holds: its geographic position on the target datum.
    const auto step = make(nullptr);
    step->forward(geocentric_from(5.0, 45.0, 10.0));
    const position_item& held = step->result_position(1, kind_geographic_radians);
    EXPECT_EQ(&held, &step->middle()->output());
    EXPECT_THROW(step->result_position(7, kind_geographic_radians), undefined_result);

    // The direction is the grid part's; copies hold copies of the parts.
    EXPECT_TRUE(step->runs_forward(from, to));
    const transformation_grid_operation reversed(std::make_unique<stand_in_grid>(offset, 0.2, true), nullptr);
    EXPECT_TRUE(reversed.runs_reversed(from, to));
    const auto copy = framed.clone();
    const auto* framed_copy = dynamic_cast<const transformation_grid_operation*>(copy.get());
    ASSERT_NE(framed_copy, nullptr);
    EXPECT_NE(framed_copy->middle(), framed.middle());
    EXPECT_NE(framed_copy->first(), nullptr);
    EXPECT_NE(framed_copy->approximation(), nullptr);

    // Without a grid part nothing can be computed.
    transformation_grid_operation empty(nullptr, nullptr);
    EXPECT_THROW(empty.forward(position_item("", 0, kind_geocentric_metres, point3{1, 2, 3})), invalid_transformation);
    EXPECT_TRUE(empty.runs_forward(from, to));
}
