// TIN height operations: a model whose values lie on one plane, so any triangle gives the
// plane's value (an oracle that needs no TIN of its own): forward z - h, inverse z + h, x and y
// unchanged; the cached repeat, points outside and positions of another node under the error
// policies, loading (empty areas, triangulation of bare points, unknown formats, unreadable
// files), clones sharing the network, and the TIN shift definitions.
#include "geo2/grids/loader_registry.h"
#include "geo2/grids/shift.h"
#include "geo2/grids/tin_shift_operation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace Vexlo::geo2;

namespace tin_operation_test {

// Models of this test by file name; a file not listed does not load.
std::map<std::string, std::pair<tin_model, std::vector<tin_area>>>& models()
{
    static std::map<std::string, std::pair<tin_model, std::vector<tin_area>>> m;
    return m;
}

class table_loader : public tin_loader {
public:
    void register_format() override { register_prototype("tin_table", *this); }
    std::unique_ptr<tin_loader> create() const override { return std::make_unique<table_loader>(); }
    bool load(tin_model& model, std::vector<tin_area>& areas) override
    {
        ++loads;
        const auto it = models().find(file_name());
        if (it == models().end()) {
            return false;
        }
        model = it->second.first;
        areas = it->second.second;
        loaded_ = true;
        return true;
    }
    static inline int loads = 0;
};

double plane(double x, double y) { return 12.0 + 0.002 * (x - 400000.0) - 0.003 * (y - 6000000.0); }

// A 5 x 5 lattice of points on the plane, 100 m apart; with or without triangles.
tin_model lattice(bool with_triangles)
{
    tin_model m;
    for (int j = 0; j < 5; ++j) {
        for (int i = 0; i < 5; ++i) {
            const double x = 400000.0 + 100.0 * i, y = 6000000.0 + 100.0 * j;
            m.vertices.push_back({x, y, plane(x, y)});
        }
    }
    if (with_triangles) {
        for (uint32_t j = 0; j < 4; ++j) {
            for (uint32_t i = 0; i < 4; ++i) {
                const uint32_t a = 5 * j + i;
                m.triangles.push_back({a, a + 1, a + 6});
                m.triangles.push_back({a, a + 6, a + 5});
            }
        }
    }
    return m;
}

struct registered {
    registered()
    {
        table_loader().register_format();
        models()["plane.sgfvom"] = {lattice(true), {}};
        models()["points.sgfvom"] = {lattice(false), {}};
        const tin_area west = {{{{400000, 6000000}, {400200, 6000000}, {400200, 6000400}, {400000, 6000400}}, false}};
        models()["areas.sgfvom"] = {lattice(true), {tin_area{}, west, tin_area{{{}, true}}}};
    }
};

void ensure_registered() { static registered once; }

constexpr uint16_t projected = 0x1014;

std::unique_ptr<tin_height_operation> open(const std::string& file, const std::string& format = "tin_table")
{
    ensure_registered();
    return std::make_unique<tin_height_operation>(projected, format, std::array{1.0, 1.0, 1.0}, 0.0, file);
}

position_item projected_at(double x, double y, double z) { return position_item("", -1, projected, {x, y, z}); }

} // namespace tin_operation_test

using namespace tin_operation_test;

TEST(TinHeightOperation, HeightsOnAPlaneForwardAndBack)
{
    for (const char* file : {"plane.sgfvom", "points.sgfvom"}) {
        const auto op = open(file);
        ASSERT_TRUE(op->tin().has_triangles()) << file << ": a model of bare points is triangulated on load";
        EXPECT_EQ(op->kind(), operation_grid_height);
        EXPECT_EQ(op->shift_flags(), 0x10F0);
        for (const auto& [x, y] : std::vector<std::pair<double, double>>{
                 {400010.5, 6000020.25}, {400100, 6000100}, {400400, 6000400}, {400250, 6000000}, {400333.3, 6000199.9}}) {
            const position_item& out = op->forward(projected_at(x, y, 50.0));
            EXPECT_EQ(out.valid_mask, 0x000F) << file << " " << x << ", " << y;
            EXPECT_NEAR(out.point.z, 50.0 - plane(x, y), 1e-9) << file << " " << x << ", " << y;
            EXPECT_EQ(out.point.x, x);
            EXPECT_EQ(out.point.y, y);
            const position_item& back = op->inverse(projected_at(x, y, out.point.z));
            EXPECT_NEAR(back.point.z, 50.0, 1e-9);
            EXPECT_EQ(back.valid_mask, 0x000F);
        }
    }
}

TEST(TinHeightOperation, RepeatedInputIsAnsweredFromTheCache)
{
    const auto op = open("plane.sgfvom");
    const double z = op->forward(projected_at(400010, 6000010, 5)).point.z;
    const int32_t first = op->tin().current_index();
    point3 elsewhere{400390, 6000390, 0};
    ASSERT_TRUE(op->tin().prepare_for(elsewhere));
    const int32_t moved = op->tin().current_index();
    ASSERT_NE(moved, first);
    EXPECT_EQ(op->forward(projected_at(400010, 6000010, 5)).point.z, z);
    EXPECT_EQ(op->tin().current_index(), moved) << "the repeat did not search the network";
}

TEST(TinHeightOperation, FailuresFollowTheErrorPolicies)
{
    const auto op = open("plane.sgfvom");
    const position_item outside = projected_at(390000, 6000000, 7);
    // Mode 1 (default): the point passes unchanged, marked.
    const position_item& passed = op->forward(outside);
    EXPECT_EQ(passed.point, outside.point);
    EXPECT_EQ(passed.valid_mask, 0x020F);
    EXPECT_EQ(op->inverse(outside).valid_mask, 0x020F) << "a failed pair is not answered from the cache";
    // Mode 2: the height becomes not-a-number.
    op->own_outside_policy().set_mode(2);
    const position_item& nan_height = op->forward(projected_at(390001, 6000000, 7));
    EXPECT_EQ(nan_height.point.x, 390001);
    EXPECT_TRUE(std::isnan(nan_height.point.z));
    // A point inside again clears the mark.
    EXPECT_EQ(op->forward(projected_at(400050, 6000050, 7)).valid_mask, 0x000F);
    // Mode 3: geo_error.
    op->own_outside_policy().set_mode(3);
    EXPECT_THROW(op->forward(projected_at(390002, 6000000, 7)), geo_error);

    // A position of another node: the input policy answers for the whole point.
    op->set_node(3);
    op->set_position_name("A");
    op->own_input_policy().set_mode(2);
    const position_item& refused = op->forward(position_item("B", 4, projected, {400050, 6000050, 7}));
    EXPECT_TRUE(std::isnan(refused.point.x));
    EXPECT_TRUE(std::isnan(refused.point.y));
    EXPECT_TRUE(std::isnan(refused.point.z));
    EXPECT_EQ(refused.valid_mask & 0x000F, 0x000F);
    EXPECT_FALSE(op->own_input_policy().message().empty());
}

TEST(TinHeightOperation, LoadingModels)
{
    // Empty areas (no rings, or only rings without points) are dropped.
    const auto with_areas = open("areas.sgfvom");
    EXPECT_EQ(with_areas->tin().network().areas.size(), 1u);
    EXPECT_EQ(with_areas->forward(projected_at(400300, 6000100, 0)).valid_mask, 0x020F) << "outside the area";
    EXPECT_EQ(with_areas->forward(projected_at(400100, 6000100, 0)).valid_mask, 0x000F);
    // An unknown format or an unreadable file leaves the operation without a network.
    for (const auto& op : {open("plane.sgfvom", "no_such_format"), open("missing.sgfvom")}) {
        EXPECT_FALSE(op->tin().has_triangles());
        EXPECT_EQ(op->forward(projected_at(400100, 6000100, 3)).valid_mask, 0x020F);
    }
    EXPECT_EQ(open("plane.sgfvom", "no_such_format")->loader(), nullptr);
    // Degrees in the kind flags: positions in radians with the radian tolerance.
    tin_height_operation degrees(0x0212, "tin_table", {1, 1, 1}, 0, "plane.sgfvom");
    EXPECT_EQ(degrees.input().kind, 0x0112);
    EXPECT_EQ(degrees.input().tolerance, 1.5696105811844188e-11);
    EXPECT_EQ(degrees.shift_flags(), 0x02F0);
}

TEST(TinHeightOperation, ClonesShareTheLoadedNetwork)
{
    const auto op = open("plane.sgfvom");
    const int loads = table_loader::loads;
    const auto copy = op->clone();
    auto* tin_copy = dynamic_cast<tin_height_operation*>(copy.get());
    ASSERT_NE(tin_copy, nullptr);
    EXPECT_EQ(table_loader::loads, loads) << "the clone did not read the model again";
    EXPECT_EQ(&tin_copy->tin().network(), &op->tin().network());
    EXPECT_EQ(tin_copy->model_file(), "plane.sgfvom");
    // release frees the loader; the network and later clones still serve.
    op->release();
    EXPECT_EQ(op->loader(), nullptr);
    const auto late = op->clone();
    EXPECT_NEAR(late->forward(projected_at(400120, 6000130, 1)).point.z, 1 - plane(400120, 6000130), 1e-9);
    EXPECT_NEAR(copy->forward(projected_at(400120, 6000130, 1)).point.z, 1 - plane(400120, 6000130), 1e-9);
}

TEST(TinShiftDefinition, BuildsTheHeightOperationAndCompares)
{
    ensure_registered();
    shift_sgf sgf;
    EXPECT_EQ(sgf.format_id, 20);
    EXPECT_EQ(shift_pro().format_id, 19);
    EXPECT_EQ(sgf.shift_type, 1);
    EXPECT_EQ(sgf.dimension, 0xF0);
    EXPECT_EQ(sgf.form_flags, 0x1014);
    EXPECT_EQ(sgf.interpolation, 2);
    EXPECT_EQ(shift_tin().format_id, -1);
    EXPECT_EQ(sgf.operation_kind(), operation_tin_height);
    sgf.tin_file = "plane.sgfvom";
    sgf.scale = {1, 1, 2};
    sgf.mask_value = -5;

    const auto copy = sgf.clone();
    EXPECT_EQ(typeid(*copy), typeid(shift_tin));
    auto* tin_copy = dynamic_cast<shift_tin*>(copy.get());
    EXPECT_TRUE(tin_copy->equals(sgf));
    tin_copy->tin_file = "other.sgfvom";
    EXPECT_FALSE(tin_copy->equals(sgf));

    const std::unique_ptr<operation> op = sgf.create_operation();
    auto* height = dynamic_cast<tin_height_operation*>(op.get());
    ASSERT_NE(height, nullptr);
    EXPECT_EQ(height->format_name(), "sgf");
    EXPECT_EQ(height->model_file(), "plane.sgfvom");
    EXPECT_EQ(height->model_triple()[2], 2.0);
    EXPECT_EQ(height->model_value(), -5.0);

    sgf.dimension = 0x0F;
    EXPECT_EQ(sgf.create_operation(), nullptr);
    EXPECT_EQ(sgf.operation_kind(), 0);
}
