// Cell reading and writing by partition, the whole-layer read with its progress, the minimum and
// maximum scan, and the layer value range that does not read unchanged partitions again.
#include "grid5_test_support.h"

#include "grid5/min_max.h"

namespace {

using namespace Vexlo::Grid5;

class Grid5Access : public ::testing::Test {
protected:
    void SetUp() override
    {
        VEXLO_REQUIRE_PYTHON();
        path_ = folder_.file("access.grd5");
        ASSERT_TRUE(grid5_test::write_with_python(grid5_test::basic_description(3), path_));
        ASSERT_TRUE(grid_.open(path_, false));
    }
    // Writes `value` as the only sounding of cell (i, j) of the level's partition at the origin.
    bool put(int32_t level, cell_index cell, double value, bool valid = true)
    {
        surface_grid_cell_data data(grid_.cell_configuration(1), 1);
        if (valid) {
            data.add_sounding(value, 0, 0, 0, 0, 0, 0, 0);
        }
        grid_writer writer(grid_);
        writer.layer = 1;
        writer.level = level;
        return writer.write({32768, 32768}, cell, data);
    }
    grid5_test::scratch_folder folder_;
    std::filesystem::path path_;
    grid grid_;
};

TEST_F(Grid5Access, WritesNeedTheOrigin)
{
    EXPECT_FALSE(put(0, {1, 1}, -3.0));
    EXPECT_EQ(grid_.header().chain(chain_partitions)->count, 0);
    EXPECT_TRUE(grid_.is_empty());
    ASSERT_TRUE(grid_.set_origin(point2{{0.0, 0.0}}));
    EXPECT_TRUE(put(0, {1, 1}, -3.0));
    EXPECT_FALSE(grid_.is_empty());
    EXPECT_TRUE(grid_.is_modified());
    EXPECT_EQ(grid_.header().chain(chain_partitions)->count, 1);
    EXPECT_EQ(grid_.header().chain(chain_directory)->count, 1);
    // A cell past the partition is refused.
    surface_grid_cell_data two(grid_.cell_configuration(1), 2);
    grid_writer writer(grid_);
    writer.layer = 1;
    EXPECT_FALSE(writer.write({32768, 32768}, {127, 127}, two));
}

TEST_F(Grid5Access, ReaderFallsBackToCoarserLevels)
{
    ASSERT_TRUE(grid_.set_origin(point2{{0.0, 0.0}}));
    ASSERT_TRUE(put(0, {0, 0}, -1.0));
    ASSERT_TRUE(put(1, {0, 0}, -1.0));
    ASSERT_TRUE(put(2, {2, 2}, -9.0)); // holds cell (10, 10) of level 0
    surface_grid_cell_data data(grid_.cell_configuration(1), 1);
    grid_reader reader(grid_, 1, 0);
    ASSERT_TRUE(reader.read({32768, 32768}, {10, 10}, data));
    EXPECT_FALSE(data.is_valid(0));
    reader.coarsest_fallback = 1;
    ASSERT_TRUE(reader.read({32768, 32768}, {10, 10}, data));
    EXPECT_FALSE(data.is_valid(0));
    reader.coarsest_fallback = 2;
    ASSERT_TRUE(reader.read({32768, 32768}, {10, 10}, data));
    ASSERT_TRUE(data.is_valid(0));
    EXPECT_EQ(data.mean_value(0), -9.0);
    EXPECT_FALSE(reader.read({32800, 32768}, {10, 10}, data)); // no partition there
}

TEST_F(Grid5Access, ReadByPartitionCallsEveryCellAndReportsProgress)
{
    ASSERT_TRUE(grid_.set_origin(point2{{0.0, 0.0}}));
    ASSERT_TRUE(put(0, {3, 0}, -2.0));
    grid_read_functions::read_options options;
    options.target = &grid_;
    options.layer = 1;
    std::vector<int32_t> indices;
    std::vector<double> reports;
    ASSERT_TRUE(grid_read_functions::read_by_partition(
        options, [&](grid_cell_data_provider&, const point2&, int32_t index) { indices.push_back(index); },
        [&](double percentage) {
            reports.push_back(percentage);
            return true;
        }));
    ASSERT_EQ(indices.size(), 16384u);
    EXPECT_EQ(indices.front(), 0);
    EXPECT_EQ(indices.back(), 16383);
    ASSERT_GE(reports.size(), 2u);
    EXPECT_DOUBLE_EQ(reports[0], 10.0 / 16384 * 100);
    EXPECT_DOUBLE_EQ(reports[1], 338.0 / 16384 * 100); // step ceil(16384 / 50) = 328
    EXPECT_FALSE(grid_read_functions::read_by_partition(
        options, [](grid_cell_data_provider&, const point2&, int32_t) {}, [](double) { return false; }));
    EXPECT_FALSE(grid_read_functions::read_by_partition(options, nullptr, nullptr));

    struct area_case {
        const char* what;
        bounds2 area;
        size_t cells;
    };
    bounds2 inverted;
    inverted.minimum = {5.0, 0.0};
    inverted.maximum = {1.0, 10.0};
    bounds2 line;
    line.minimum = {0.5, 0.0};
    line.maximum = {0.5, 200.0};
    bounds2 corner;
    corner.minimum = {0.0, 0.0};
    corner.maximum = {2.0, 1.0};
    bounds2 away;
    away.minimum = {1000.0, 1000.0};
    away.maximum = {2000.0, 2000.0};
    const area_case cases[] = {{"inverted x", inverted, 16384}, {"zero width", line, 128},
                               {"corner", corner, 2}, {"away", away, 0}};
    for (const area_case& c : cases) {
        options.area = c.area;
        size_t n = 0;
        grid_read_functions::read_by_partition(
            options, [&](grid_cell_data_provider&, const point2&, int32_t) { ++n; }, nullptr);
        EXPECT_EQ(n, c.cells) << c.what;
    }
}

class stopping_progress : public IProgress {
public:
    bool Progress(double, const std::string& text, const std::string& title) override
    {
        ++calls;
        last_text = text;
        last_title = title;
        return false;
    }
    int calls = 0;
    std::string last_text, last_title;
};

TEST_F(Grid5Access, MinimumAndMaximumScan)
{
    ASSERT_TRUE(grid_.set_origin(point2{{0.0, 0.0}}));
    IProgress go_on;
    EXPECT_EQ(grid_min_max(grid_, 1, surface_grid_cell_data::mean, 0, empty_bounds(), go_on), (range2{{0.0, 0.0}}));
    ASSERT_TRUE(put(0, {7, 9}, -12.5));
    // An invalid cell with a stored value never counts.
    surface_grid_cell_data stale(grid_.cell_configuration(1), 1);
    stale.set_double_attribute(key_sigma_x, 0, -500.0);
    grid_writer writer(grid_);
    writer.layer = 1;
    ASSERT_TRUE(writer.write({32768, 32768}, {8, 9}, stale));
    EXPECT_EQ(grid_min_max(grid_, 1, surface_grid_cell_data::mean, 0, empty_bounds(), go_on),
              (range2{{-12.5, -12.5}}));
    ASSERT_TRUE(put(0, {100, 100}, -2.0));
    const auto list = grid_min_max_list(grid_, 1, {surface_grid_cell_data::minimum, surface_grid_cell_data::count}, 0,
                                        empty_bounds(), go_on);
    EXPECT_EQ(list.at(surface_grid_cell_data::minimum), (range2{{-12.5, -2.0}}));
    EXPECT_EQ(list.at(surface_grid_cell_data::count), (range2{{1.0, 1.0}}));
    bounds2 away;
    away.minimum = {1000.0, 1000.0};
    away.maximum = {2000.0, 2000.0};
    EXPECT_EQ(grid_min_max(grid_, 1, surface_grid_cell_data::mean, 0, away, go_on), (range2{{0.0, 0.0}}));
    stopping_progress stop;
    grid_min_max(grid_, 1, surface_grid_cell_data::mean, 0, empty_bounds(), stop);
    EXPECT_EQ(stop.calls, 1);
    EXPECT_EQ(stop.last_text, "Determining Minimum and Maximum...");
    EXPECT_EQ(stop.last_title, "Calculating Minimum and Maximum...");
    int calls = 0;
    EXPECT_EQ(grid_min_max(grid_, 1, surface_grid_cell_data::mean, 0, empty_bounds(), [&](double) { ++calls; }),
              (range2{{-12.5, -2.0}}));
    EXPECT_GT(calls, 40);
}

// The range refresh of the settings reads a partition again only when it was written since.
TEST_F(Grid5Access, ValueRangeDoesNotRereadUnchangedPartitions)
{
    ASSERT_TRUE(grid_.set_origin(point2{{0.0, 0.0}}));
    ASSERT_TRUE(put(7, {1, 1}, -30.0));
    double low = 0;
    double high = 0;
    ASSERT_TRUE(layer_value_range(grid_, low, high, 7, 1));
    EXPECT_EQ(low, -30.0);
    EXPECT_EQ(high, -30.0);
    grid_.flush();
    grid_partition* partition = grid_.partition_container(1).items().front().get();
    grid_.cache().release_older_than(1e300); // unloads it (saved)
    partition->release();
    ASSERT_FALSE(partition->is_loaded());
    ASSERT_TRUE(layer_value_range(grid_, low, high, 7, 1));
    EXPECT_FALSE(partition->is_loaded()); // not read again
    EXPECT_EQ(low, -30.0);
    ASSERT_TRUE(put(7, {2, 2}, -40.0));
    ASSERT_TRUE(layer_value_range(grid_, low, high, 7, 1));
    EXPECT_EQ(low, -40.0);
    EXPECT_EQ(high, -30.0);
    EXPECT_FALSE(layer_value_range(grid_, low, high, 7, 9)); // no such layer: nothing written
}

// A damaged file can store a column in fewer bytes than its value takes ("SigmaX" as one byte,
// last in the record): reading the last cell of a partition then runs past the records. The
// range is unknown (false, nothing written, the partition read again next time), as a
// whole-layer read reports it; it threw out of the writer's range refresh before.
// A configuration that stores "Flags" in one byte: no record of it says whether it is valid.
// Reading a cell reports false instead of throwing at its caller.
TEST_F(Grid5Access, ACellWhoseRecordCannotHoldItsFlagsIsNotRead)
{
    ASSERT_TRUE(grid_.set_origin(point2{{0.0, 0.0}}));
    auto damaged = std::make_shared<grid_cell_configuration>(78);
    ASSERT_TRUE(damaged->add_property(key_flags, "Flags", type_uint8));
    const int32_t layer = grid_.add_layer("Narrow", damaged, 0);
    ASSERT_GT(layer, 0);
    surface_grid_cell_data cell(damaged, 1);
    cell.set_uint8_attribute(key_flags, 0, 1);
    grid_writer writer(grid_);
    writer.layer = layer;
    ASSERT_TRUE(writer.write({32768, 32768}, {3, 3}, cell));
    surface_grid_cell_data back(damaged, 1);
    grid_reader reader(grid_, layer, 0);
    bool read = true;
    EXPECT_NO_THROW(read = reader.read({32768, 32768}, {3, 3}, back));
    EXPECT_FALSE(read);
}

TEST_F(Grid5Access, ValueRangeOfRecordsThatCannotBeReadIsUnknown)
{
    ASSERT_TRUE(grid_.set_origin(point2{{0.0, 0.0}}));
    auto damaged = std::make_shared<grid_cell_configuration>(77);
    ASSERT_TRUE(damaged->add_property(key_flags, "Flags", type_uint16));
    ASSERT_TRUE(damaged->add_property(key_sigma_x, "SigmaX", type_uint8));
    const int32_t layer = grid_.add_layer("Damaged", damaged, 0);
    ASSERT_GT(layer, 0);
    surface_grid_cell_data cell(damaged, 1);
    cell.set_int_attribute(key_flags, 0, 1); // valid
    grid_writer writer(grid_);
    writer.layer = layer;
    writer.level = 7;
    ASSERT_TRUE(writer.write({32768, 32768}, {partition_cells - 1, partition_cells - 1}, cell));
    double low = 5.0;
    double high = 6.0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(layer_value_range(grid_, low, high, 7, layer)) << attempt;
        EXPECT_EQ(low, 5.0);
        EXPECT_EQ(high, 6.0);
    }
}

} // namespace
