// The layer-thickness model: cells enter the cache with their mean, a new layer empties it,
// thickness never negative, purge by age, and positions off the grid read no cell.
#include "writer_test_support.h"

#include "grid5/cell_access.h"
#include "grid5/grid.h"
#include "grid5/grid_crs_transform.h"
#include "recording/grid5_writer/layer_thickness.h"

namespace {

using namespace Vexlo::Grid5;
using Vexlo::Dredging::CLayerThickness;

double lt_now = 1000.0;
double lt_clock()
{
    return lt_now;
}

class LayerThicknessModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        VEXLO_REQUIRE_PYTHON();
        path_ = folder_.file("t.grd5");
        ASSERT_TRUE(grid5_writer_test::write_grid(grid5_writer_test::layered_grid({"A", "B"}), path_));
        ASSERT_TRUE(grid_.open(path_, false));
        ASSERT_TRUE(grid_.set_origin(point2{{0.0, 0.0}}));
        transform_ = std::make_unique<grid_crs_transform>(grid_, nullptr);
        model_ = std::make_unique<CLayerThickness>(grid_, *transform_);
        model_->clock = lt_clock;
        lt_now = 1000.0;
    }
    // A cell of `layer` at `level` with "SigmaX" and "Count" as given ("Flags" bit 0 as `valid`).
    void put(int32_t layer, int32_t level, double x, double y, double sum, uint32_t count, bool valid = true)
    {
        partition_keys keys;
        cell_index cell;
        const point2 p{{x, y}};
        point_to_cell(grid_, level, p, keys);
        cell_in_partition(grid_, level, keys, p, cell);
        surface_grid_cell_data data(grid_.cell_configuration(layer), 1);
        data.set_int_attribute(key_flags, 0, valid ? 1 : 0);
        data.set_double_attribute(key_sigma_x, 0, sum);
        data.set_uint32_attribute(key_count, 0, count);
        grid_writer writer(grid_);
        writer.layer = layer;
        writer.level = level;
        ASSERT_TRUE(writer.write(keys, cell, data));
    }
    void update(std::vector<std::pair<double, double>> points, int32_t layer)
    {
        std::vector<Vexlo::MbeResult::sXYZData> beams;
        for (const auto& [x, y] : points) {
            beams.push_back(grid5_writer_test::beam(x, y, 0.0));
        }
        model_->Update(beams.data(), static_cast<int64_t>(beams.size()), layer);
    }

    grid5_writer_test::scratch_folder folder_;
    std::filesystem::path path_;
    grid grid_;
    std::unique_ptr<grid_crs_transform> transform_;
    std::unique_ptr<CLayerThickness> model_;
};

TEST_F(LayerThicknessModel, LevelsAndThickness)
{
    put(1, 0, 0.5, 0.5, 10.0, 4);  // 2.5
    put(1, 0, 1.5, 0.5, 3.5, 0);   // count 0: 3.5
    put(1, 1, 4.5, 4.5, 12.0, 2);  // only at level 1: 6
    put(1, 0, 8.5, 0.5, 9.0, 1, false);
    update({{0.5, 0.5}, {0.6, 0.7}, {1.5, 0.5}, {4.5, 4.5}, {8.5, 0.5}}, 1);
    EXPECT_EQ(model_->entries().size(), 3u); // two points in one cell; the empty cell has none
    EXPECT_EQ(model_->GetThickness(0.9, 0.1, 2.0), 0.5);
    EXPECT_EQ(model_->GetThickness(0.9, 0.1, 3.0), 0.0);
    EXPECT_EQ(model_->GetThickness(1.5, 0.5, 0.0), 3.5);
    EXPECT_EQ(model_->GetThickness(4.5, 4.5, 1.0), 5.0);
    EXPECT_EQ(model_->GetThickness(8.5, 0.5, -5.0), 0.0);
    EXPECT_EQ(model_->MakeCellKey(1.5, 0.5).Text, "1,0,32768,32768");

    // The empty cell is read again by a later point, and found once it holds data.
    put(1, 0, 8.5, 0.5, 9.0, 1);
    update({{8.5, 0.5}}, 1);
    EXPECT_EQ(model_->GetThickness(8.5, 0.5, 4.0), 5.0);

    // Same layer: entries kept; another layer: emptied first; unknown layer: -1.
    update({{0.5, 0.5}}, 1);
    EXPECT_EQ(model_->entries().size(), 4u);
    update({{0.5, 0.5}}, 2);
    EXPECT_EQ(model_->entries().size(), 0u);
    EXPECT_EQ(model_->layer_index(), 2);
    update({{0.5, 0.5}}, 9);
    EXPECT_EQ(model_->layer_index(), -1);
}

TEST_F(LayerThicknessModel, PurgeByAge)
{
    put(1, 0, 0.5, 0.5, 5.0, 1);
    put(1, 0, 2.5, 0.5, 5.0, 1);
    update({{0.5, 0.5}}, 1);
    lt_now = 1000.5;
    update({{2.5, 0.5}}, 1);
    lt_now = 1010.5;
    EXPECT_TRUE(model_->Purge(10.0)); // touched 10.5 s ago: removed; 10 s ago: kept
    ASSERT_EQ(model_->entries().size(), 1u);
    EXPECT_EQ(model_->GetThickness(2.5, 0.5, 4.0), 1.0);
    EXPECT_FALSE(model_->Purge(10.0));
}

TEST_F(LayerThicknessModel, OffGridPositionsReadNoCell)
{
    put(1, 0, 0.5, 0.5, 7.0, 1);
    const double far = -(32768.0 * 128.0) - 500.0;
    update({{far, 0.5}, {0.5, 0.5}}, 1);
    EXPECT_EQ(model_->entries().size(), 1u);
    EXPECT_EQ(model_->MakeCellKey(far, 0.5).Text, "???");
    EXPECT_EQ(model_->GetThickness(far, 0.5, 0.0), 0.0);
    EXPECT_EQ(model_->GetThickness(far, -far, 0.0), 0.0);
    // A closed grid: no change, thickness 0.
    grid_.close();
    update({{0.5, 0.5}}, 2);
    EXPECT_EQ(model_->layer_index(), 1);
    EXPECT_EQ(model_->GetThickness(0.5, 0.5, 0.0), 0.0);
}

} // namespace
