// The sounding update: every level of detail written, the test modes, the age rule, positions
// outside the addressable keys, and the coordinate holder.
#include "grid5_test_support.h"

#include "grid5/grid_crs_transform.h"
#include "grid5/grid_updater.h"

namespace {

using namespace Vexlo::Grid5;

class Grid5Updating : public ::testing::Test {
protected:
    void SetUp() override
    {
        VEXLO_REQUIRE_PYTHON();
        path_ = folder_.file("update.grd5");
        // Kind 4 carries "Time", which the age rule reads.
        ASSERT_TRUE(grid5_test::write_with_python(grid5_test::basic_description(4), path_));
        ASSERT_TRUE(grid_.open(path_, false));
        ASSERT_TRUE(grid_.set_origin(point2{{0.0, 0.0}}));
    }
    // The cell holding (x, y) at `level`; invalid cells read as NaN mean.
    double mean_at(int32_t level, double x, double y, double* time = nullptr, uint16_t* flags = nullptr)
    {
        partition_keys keys;
        cell_index cell;
        const point2 p{{x, y}};
        point_to_cell(grid_, level, p, keys);
        cell_in_partition(grid_, level, keys, p, cell);
        surface_grid_cell_data data(grid_.cell_configuration(1), 1);
        grid_reader reader(grid_, 1, level);
        if (!reader.read(keys, cell, data) || !data.is_valid(0)) {
            return std::nan("");
        }
        if (time != nullptr) {
            *time = data.get_double_attribute(key_time, 0, 0.0);
        }
        if (flags != nullptr) {
            *flags = data.get_int_attribute(key_flags, 0, 0);
        }
        return data.mean_value(0);
    }
    grid5_test::scratch_folder folder_;
    std::filesystem::path path_;
    grid grid_;
};

TEST_F(Grid5Updating, BaseUpdateWritesEveryLevelAndCombines)
{
    grid_updater updater(grid_, 1, 1);
    const double gap = 60.0;
    ASSERT_TRUE(updater.update(3.5, 5.5, 10.0, 1000.0, 3, 1, &gap));
    ASSERT_TRUE(updater.update(3.5, 5.5, 20.0, 1001.0, 3, 1, &gap));
    // A neighbour in another level-0 cell but the same level-1 cell (cells of 2 m there).
    ASSERT_TRUE(updater.update(2.5, 4.5, 30.0, 1002.0, 3, 1, &gap));
    EXPECT_DOUBLE_EQ(mean_at(0, 3.5, 5.5), 15.0);
    EXPECT_DOUBLE_EQ(mean_at(0, 2.5, 4.5), 30.0);
    for (int32_t level = 1; level < 8; ++level) {
        EXPECT_DOUBLE_EQ(mean_at(level, 3.5, 5.5), 20.0) << level;
    }
    // Replace: the cell becomes the sample; clear: the cell is emptied.
    updater.merge_mode = merge_replace;
    ASSERT_TRUE(updater.update(3.5, 5.5, 7.0, 1003.0, 3, 1, &gap));
    EXPECT_DOUBLE_EQ(mean_at(0, 3.5, 5.5), 7.0);
    EXPECT_DOUBLE_EQ(mean_at(7, 3.5, 5.5), 7.0);
    updater.merge_mode = merge_clear;
    ASSERT_TRUE(updater.update(3.5, 5.5, 7.0, 1003.0, 3, 1, &gap));
    EXPECT_TRUE(std::isnan(mean_at(0, 3.5, 5.5)));
}

TEST_F(Grid5Updating, PositionsOutsideTheKeysWriteNothing)
{
    Grid5Updater updater(grid_, 1, 1);
    // More than 32768 partitions of 128 cells left of the origin.
    const double far = -(32768.0 * 128.0) - 300.0;
    EXPECT_FALSE(updater.update(far, 5.0, 1.0, 1.0, 3, 1, nullptr));
    EXPECT_EQ(grid_.header().chain(chain_partitions)->count, 0);
    // A layer without a configuration: records without columns, nothing changes in layer 1.
    grid_updater none(grid_, 99, 1);
    none.update(1.0, 1.0, 4.0, 1.0, 3, 1, nullptr);
    EXPECT_TRUE(std::isnan(mean_at(0, 1.0, 1.0)));
}

TEST_F(Grid5Updating, TestModes)
{
    Grid5Updater updater(grid_, 1, 1);
    ASSERT_TRUE(updater.update(0.5, 0.5, 10.0, 100.0, 3, 1, nullptr));

    struct test_case {
        int32_t mode;
        double value;
        double mean_after; // NaN: the cell stays empty
        bool empty_cell;
    };
    const test_case cases[] = {
        {test_shallower_or_empty, 12.0, 10.0, false}, // deeper: no change
        {test_shallower_or_empty, 9.0, 9.5, false},   // shallower: combined
        {test_shallower_or_empty, 4.0, 4.0, true},    // an empty cell takes any value
        {test_shallower_only, 4.0, std::nan(""), true},
        {test_shallower_only, 9.0, 9.5, false},
        {test_accumulate, 2.0, 11.0, false}, // 2 / 1^2 + 10 = 12, combined with 10
        {test_accumulate, 2.0, std::nan(""), true},
    };
    int n = 0;
    for (const test_case& c : cases) {
        const double x = 20.5 + 3 * n++;
        if (!c.empty_cell) {
            updater.test_mode = test_none;
            ASSERT_TRUE(updater.update(x, 0.5, 10.0, 100.0, 3, 1, nullptr));
        }
        updater.test_mode = c.mode;
        EXPECT_TRUE(updater.update(x, 0.5, c.value, 101.0, 3, 1, nullptr));
        const double mean = mean_at(0, x, 0.5);
        if (std::isnan(c.mean_after)) {
            EXPECT_TRUE(std::isnan(mean)) << c.mode << " " << c.value;
        } else {
            EXPECT_DOUBLE_EQ(mean, c.mean_after) << c.mode << " " << c.value;
        }
    }
    // Accumulation at level 1 (2 m cells): the value divided by 4 plus that level's mean.
    updater.test_mode = test_accumulate;
    const double before = mean_at(1, 0.5, 0.5);
    ASSERT_TRUE(updater.update(0.5, 0.5, 2.0, 102.0, 3, 1, nullptr));
    EXPECT_DOUBLE_EQ(mean_at(1, 0.5, 0.5), (before + (0.5 + before)) / 2);
    // Replace sticks for later calls.
    updater.test_mode = test_replace;
    ASSERT_TRUE(updater.update(0.5, 0.5, 3.0, 103.0, 3, 1, nullptr));
    EXPECT_EQ(updater.merge_mode, merge_replace);
    EXPECT_DOUBLE_EQ(mean_at(0, 0.5, 0.5), 3.0);
    EXPECT_DOUBLE_EQ(mean_at(7, 0.5, 0.5), 3.0);
}

TEST_F(Grid5Updating, AgeRule)
{
    Grid5Updater updater(grid_, 1, 1);
    ASSERT_TRUE(updater.update(0.5, 0.5, 10.0, 50.0, 3, 1, nullptr));
    ASSERT_TRUE(updater.update(5.5, 0.5, 10.0, 0.0, 3, 1, nullptr)); // "Time" 0
    updater.age_flag = true;
    updater.age_limit = 100.0;
    ASSERT_TRUE(updater.update(0.5, 0.5, 20.0, 150.0, 3, 1, nullptr));
    EXPECT_DOUBLE_EQ(mean_at(0, 0.5, 0.5), 20.0); // older than the limit: restarted
    ASSERT_TRUE(updater.update(5.5, 0.5, 20.0, 150.0, 3, 1, nullptr));
    EXPECT_DOUBLE_EQ(mean_at(0, 5.5, 0.5), 15.0); // no time: combined
    ASSERT_TRUE(updater.update(0.5, 0.5, 30.0, 160.0, 3, 1, nullptr));
    EXPECT_DOUBLE_EQ(mean_at(0, 0.5, 0.5), 25.0); // newer than the limit: combined

    // A limit of 0: each sounding replaces the cell unless its bit 1 was set before.
    updater.age_limit = 0.0;
    ASSERT_TRUE(updater.update(0.5, 0.5, 40.0, 170.0, 3, 1, nullptr));
    EXPECT_DOUBLE_EQ(mean_at(0, 0.5, 0.5), 40.0);
    ASSERT_TRUE(updater.update(10.5, 0.5, 1.0, 170.0, 3, 3, nullptr)); // flag bits 1 | 2
    ASSERT_TRUE(updater.update(10.5, 0.5, 3.0, 171.0, 3, 1, nullptr));
    EXPECT_DOUBLE_EQ(mean_at(0, 10.5, 0.5), 2.0);
}

class shifting_transform : public grid_position_transform {
public:
    explicit shifting_transform(bool usable) : usable_(usable) {}
    bool usable() const override { return usable_; }
    bool transform_point(double& x, double& y, double& z) override
    {
        x += 1000.0;
        y -= 500.0;
        z = 0.0;
        return true;
    }

private:
    bool usable_;
};

TEST(Grid5CrsTransform, ReadyUsableAndGeoFlag)
{
    VEXLO_REQUIRE_PYTHON();
    grid5_test::scratch_folder folder;
    for (int geo = 0; geo < 2; ++geo) {
        Json::Value d = grid5_test::basic_description(3);
        d["geo"] = geo;
        d["georef"]["text"] = "GEOGCS[\"x\"]";
        const auto path = folder.file("geo" + std::to_string(geo) + ".grd5");
        ASSERT_TRUE(grid5_test::write_with_python(d, path));
        grid g;
        ASSERT_TRUE(g.open(path, true));
        std::string seen;
        const grid_crs_transform usable(g, [&](const std::string& wkt) {
            seen = wkt;
            return std::make_unique<shifting_transform>(true);
        });
        EXPECT_EQ(seen, "GEOGCS[\"x\"]");
        double x = -1, y = -1;
        ASSERT_TRUE(usable.transform_point(1.0, 2.0, x, y));
        EXPECT_EQ(x, geo ? 1001.0 : 1.0);
        EXPECT_EQ(y, geo ? -498.0 : 2.0);

        const grid_crs_transform unusable(g, [](const std::string&) { return std::make_unique<shifting_transform>(false); });
        x = y = -1;
        EXPECT_EQ(unusable.transform_point(1.0, 2.0, x, y), geo == 0);
        const grid_crs_transform unread(g, [](const std::string&) { return nullptr; });
        x = y = -1;
        EXPECT_FALSE(unread.transform_point(1.0, 2.0, x, y));
        EXPECT_EQ(x, -1.0); // untouched
        EXPECT_FALSE(grid_crs_transform(g, nullptr).ready());
    }
}

} // namespace
