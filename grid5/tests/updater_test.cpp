// The sounding update: every level of detail written, the test modes, the age rule, positions
// outside the addressable keys, and the coordinate holder.
#include "grid5_test_support.h"

#include "grid5/grid_crs_transform.h"
#include "grid5/grid_updater.h"

#include <fstream>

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

// An updater keeps each level's cell between soundings that fall in it. Whatever happens between
// the soundings, the grid must end byte for byte as written by updaters that read and write every
// cell anew: a fresh updater per sounding holds nothing from the one before.
class Grid5UpdaterKeptCells : public ::testing::Test {
protected:
    enum class act { sounding, flush, read_back, same_layer_writer, other_layer_writer, reopen };
    struct step {
        act what;
        double x = 0.0;
        double y = 0.0;
        double value = 0.0;
        uint16_t flag_bits = 1;
    };
    struct mode {
        const char* name;
        int32_t test_mode;
        int32_t merge_mode;
        bool age_flag;
        double age_limit;
    };

    void SetUp() override
    {
        VEXLO_REQUIRE_PYTHON();
        Json::Value d = grid5_test::basic_description(4);
        Json::Value other;
        other.append("Other");
        other.append(4);
        d["layers"].append(other);
        d["settings"] = R"({"Version":20230101,"Layers":{"1":{"type":0},"2":{"type":0}}})";
        const auto path = folder_.file("template.grd5");
        ASSERT_TRUE(grid5_test::write_with_python(d, path));
        template_ = whole_file(path);
    }

    static void configure(Grid5Updater& updater, const mode& m)
    {
        // Three levels show the finest cell and coarser ones shared by neighbours; each level
        // more is a partition block more to create and save in every run.
        updater.maximum_level = 2;
        updater.test_mode = m.test_mode;
        updater.merge_mode = m.merge_mode;
        updater.age_flag = m.age_flag;
        updater.age_limit = m.age_limit;
    }

    // Runs the steps on a fresh copy of the template; `keep` keeps one updater for every
    // sounding, otherwise each sounding gets its own. Answers the closed file's bytes.
    std::vector<uint8_t> run(const std::string& name, const std::vector<step>& steps, const mode& m, bool keep,
                             int32_t cache_mode)
    {
        const auto path = folder_.file(name);
        grid5_test::write_bytes(path, template_);
        grid g;
        EXPECT_TRUE(g.open(path, false));
        EXPECT_TRUE(g.set_origin(point2{{0.0, 0.0}}));
        g.cache().set_mode(cache_mode);
        auto kept = std::make_unique<Grid5Updater>(g, 1, 1);
        auto same_layer = std::make_unique<Grid5Updater>(g, 1, 1);
        Grid5Updater other_layer(g, 2, 1);
        configure(*kept, m);
        same_layer->maximum_level = 2;
        other_layer.maximum_level = 2;
        const double gap = 30.0;
        double time = 1000.0;
        for (const step& s : steps) {
            time += 1.0;
            switch (s.what) {
            case act::sounding: {
                std::unique_ptr<Grid5Updater> fresh;
                Grid5Updater* updater = kept.get();
                if (!keep) {
                    fresh = std::make_unique<Grid5Updater>(g, 1, 1);
                    configure(*fresh, m);
                    updater = fresh.get();
                }
                updater->update(s.x, s.y, s.value, time, 3, s.flag_bits, &gap);
                break;
            }
            case act::flush:
                g.flush();
                break;
            case act::read_back:
                (void)grid5_test::read_mean(g, 1, s.x, s.y);
                break;
            case act::same_layer_writer:
                same_layer->update(s.x, s.y, s.value, time, 3, s.flag_bits, &gap);
                break;
            case act::other_layer_writer:
                other_layer.update(s.x, s.y, s.value, time, 3, s.flag_bits, &gap);
                break;
            case act::reopen:
                g.close();
                EXPECT_TRUE(g.open(path, false));
                g.cache().set_mode(cache_mode);
                break;
            }
        }
        g.close();
        return whole_file(path);
    }

    // The file's bytes in one read (the grid files here are several MiB).
    static std::vector<uint8_t> whole_file(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes(static_cast<size_t>(std::filesystem::file_size(path)));
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return in ? bytes : std::vector<uint8_t>{};
    }

    grid5_test::scratch_folder folder_;
    std::vector<uint8_t> template_;
};

TEST_F(Grid5UpdaterKeptCells, EveryCellEndsAsWrittenByAnUpdaterThatReadsEachCellAnew)
{
    const auto at = [](double x, double y, double value, uint16_t flags = 1) {
        return step{act::sounding, x, y, value, flags};
    };
    const step flush{act::flush};
    struct sequence {
        const char* name;
        std::vector<step> steps;
        int32_t cache_mode = -1; // -1: the default capacities
    };
    const std::vector<sequence> sequences = {
        {"one cell again and again", {at(3.5, 5.5, 10), at(3.25, 5.75, 12), at(3.5, 5.5, 9), at(3.9, 5.1, 14), at(3.5, 5.5, 8)}},
        // Neighbours in level 0, together from level 1 on; then apart at level 1 only.
        {"alternating fine cells", {at(0.5, 0.5, 10), at(1.5, 0.5, 20), at(0.5, 0.5, 11), at(1.5, 0.5, 21), at(2.5, 0.5, 5), at(0.5, 0.5, 4)}},
        // Across the edges of level-0 partitions (128 m), of level-1 ones (256 m) and the origin.
        {"partition edges",
         {at(127.9, 3.0, 10), at(128.1, 3.0, 11), at(127.9, 3.0, 12), at(255.9, 3.0, 13), at(256.1, 3.0, 14),
          at(255.9, 3.0, 15), at(-0.1, -0.1, 16), at(0.1, 0.1, 17), at(-0.1, -0.1, 18)}},
        {"age bit set in between", {at(10.5, 0.5, 1, 3), at(10.5, 0.5, 3), at(10.5, 0.5, 5, 3), at(10.5, 0.5, 7)}},
        {"a read between", {at(3.5, 5.5, 10), {act::read_back, 3.5, 5.5}, at(3.5, 5.5, 12), {act::read_back, 3.5, 5.5}, at(3.5, 5.5, 7)}},
        {"a flush between", {at(3.5, 5.5, 10), flush, at(3.5, 5.5, 12), at(4.5, 5.5, 6), flush, at(3.5, 5.5, 7)}},
        // Another writer of the same layer changes the very cell kept.
        {"another writer of the layer",
         {at(3.5, 5.5, 10), {act::same_layer_writer, 3.5, 5.5, 2}, at(3.5, 5.5, 12), {act::same_layer_writer, 3.6, 5.4, 30},
          at(3.5, 5.5, 7), {act::same_layer_writer, 90.5, 60.5, 1}, at(3.5, 5.5, 9)}},
        {"another layer in between",
         {at(3.5, 5.5, 10), {act::other_layer_writer, 3.5, 5.5, 2}, at(3.5, 5.5, 12), {act::other_layer_writer, 300.5, 5.5, 2},
          at(3.5, 5.5, 7)}},
        {"the grid closed and opened again", {at(3.5, 5.5, 10), {act::reopen}, at(3.5, 5.5, 12), {act::reopen}, at(3.5, 5.5, 7)}},
        // One partition per level: each move to another partition releases the one before.
        {"one partition per level",
         {at(3.5, 5.5, 10), at(200.5, 5.5, 20), at(3.5, 5.5, 12), at(3.5, 5.5, 11), at(600.5, 700.5, 5), at(3.5, 5.5, 9),
          {act::same_layer_writer, 200.5, 5.5, 2}, at(3.5, 5.5, 1)},
         3},
    };
    const mode modes[] = {
        {"combine", test_none, merge_combine, false, 0.0},
        {"replace", test_none, merge_replace, false, 0.0},
        {"clear", test_none, merge_clear, false, 0.0},
        {"shallower or empty", test_shallower_or_empty, merge_combine, false, 0.0},
        {"shallower only", test_shallower_only, merge_combine, false, 0.0},
        {"accumulate", test_accumulate, merge_combine, false, 0.0},
        {"replace test", test_replace, merge_combine, false, 0.0},
        {"age by flag", test_none, merge_combine, true, 0.0},
        {"age by time", test_none, merge_combine, true, 1003.5},
    };
    // Runs of a mode are few and long: each one creates and saves partition blocks of a MiB or
    // more. The sequences of the default cache run one after another on one grid.
    std::vector<step> default_cache;
    for (const sequence& s : sequences) {
        if (s.cache_mode == -1) {
            default_cache.insert(default_cache.end(), s.steps.begin(), s.steps.end());
        }
    }
    int n = 0;
    for (const mode& m : modes) {
        for (const sequence& s : sequences) {
            if (s.cache_mode == -1 && &s != &sequences.front()) {
                continue;
            }
            const std::string label = std::string(s.cache_mode == -1 ? "the default cache" : s.name) + " / " + m.name;
            const auto& steps = s.cache_mode == -1 ? default_cache : s.steps;
            const auto kept = run("kept" + std::to_string(n) + ".grd5", steps, m, true, s.cache_mode);
            const auto anew = run("anew" + std::to_string(n) + ".grd5", steps, m, false, s.cache_mode);
            ++n;
            ASSERT_FALSE(kept.empty()) << label;
            EXPECT_TRUE(kept == anew) << label;
            if (m.merge_mode != merge_clear) {
                EXPECT_TRUE(kept != template_) << label << ": nothing was written";
            }
        }
    }
}

// A sounding into cells the updater keeps is written without the grid's writer: the grid must
// still be marked written and not empty, as the writer marks it.
TEST_F(Grid5UpdaterKeptCells, WritesIntoKeptCellsMarkTheGridAsTheWriterDoes)
{
    const auto path = folder_.file("marks.grd5");
    grid5_test::write_bytes(path, template_);
    grid g;
    ASSERT_TRUE(g.open(path, false));
    ASSERT_TRUE(g.set_origin(point2{{0.0, 0.0}}));
    Grid5Updater updater(g, 1, 1);
    updater.maximum_level = 2;
    const double gap = 30.0;
    ASSERT_TRUE(updater.update(3.5, 5.5, 10.0, 1001.0, 3, 1, &gap)); // creates the partitions
    for (const double value : {12.0, 7.0}) {
        g.set_modified(false);
        g.set_empty(true);
        ASSERT_TRUE(updater.update(3.5, 5.5, value, 1002.0, 3, 1, &gap)); // the same cells, kept
        EXPECT_TRUE(g.is_modified()) << value;
        EXPECT_FALSE(g.is_empty()) << value;
    }
    EXPECT_EQ(grid5_test::read_mean(g, 1, 3.5, 5.5), (10.0 + 12.0 + 7.0) / 3);
    g.close();
}
