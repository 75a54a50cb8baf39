// Partitions and their directory, the sparse table, and the level-of-detail cache.
#include "grid5_test_support.h"

#include "grid5/partitions.h"

#include <algorithm>
#include <set>
#include <fstream>

namespace {

using namespace Vexlo::Grid5;

TEST(Grid5Partitions, SparseTableShapes)
{
    struct shape_case {
        int32_t width, levels;
        bool ok;
        int32_t branching, leaf;
    };
    const shape_case cases[] = {{512, 4, true, 4, 8}, {65536, 4, true, 16, 16}, {8, 4, false, 0, 0},
                                {1, 4, false, 0, 0}, {16, 1, false, 0, 0}};
    for (const shape_case& c : cases) {
        grid_sparse_matrix m;
        EXPECT_EQ(m.setup(c.width, c.width, c.levels, -1), c.ok) << c.width;
        if (c.ok) {
            EXPECT_EQ(m.branching_x(), c.branching);
            EXPECT_EQ(m.leaf_width(), c.leaf);
        }
    }
    grid_sparse_matrix m;
    ASSERT_TRUE(m.setup(65536, 65536, 4, -1));
    const int64_t empty = m.bytes_allocated();
    EXPECT_EQ(m.get(4096, 4097), -1);
    EXPECT_TRUE(m.set(4096, 4097, 5));
    EXPECT_EQ(m.get(4096, 4097), 5);
    EXPECT_EQ(m.get(4097, 4097), -1);
    EXPECT_EQ(m.non_default_count(), 1);
    EXPECT_TRUE(m.set(4096, 4097, -1));
    EXPECT_EQ(m.non_default_count(), 0);
    const int64_t used = m.bytes_allocated();
    EXPECT_GT(used, empty);
    EXPECT_TRUE(m.set(60000, 3, -1)); // the default into a new cell: a path, no count
    EXPECT_EQ(m.non_default_count(), 0);
    EXPECT_GT(m.bytes_allocated(), used);
    EXPECT_FALSE(m.set(65536, 0, 1));
    EXPECT_EQ(m.get(-1, 0), -1);
    // Every coordinate of a small table holds its own value.
    grid_sparse_matrix small;
    ASSERT_TRUE(small.setup(512, 512, 4, -1));
    for (int32_t y = 0; y < 512; y += 7) {
        for (int32_t x = 0; x < 512; x += 5) {
            small.set(x, y, x * 1000 + y);
        }
    }
    bool all = true;
    for (int32_t y = 0; y < 512; ++y) {
        for (int32_t x = 0; x < 512; ++x) {
            all = all && small.get(x, y) == ((x % 5 == 0 && y % 7 == 0) ? x * 1000 + y : -1);
        }
    }
    EXPECT_TRUE(all);
}

TEST(Grid5Partitions, ContainerFindsThroughTableAndChain)
{
    grid_partition_container container;
    partition_directory_entry e;
    e.level = 3;
    e.column = 32768;
    e.row = 32776;
    e.surface_kind = 3;
    e.record_size = 38;
    e.position = 1000;
    ASSERT_TRUE(container.add(std::make_unique<grid_partition>(e)));
    e.surface_kind = 6;
    ASSERT_TRUE(container.add(std::make_unique<grid_partition>(e)));
    EXPECT_EQ(container.find(3, 3, 0, {32768, 32776}), container.items()[0].get());
    EXPECT_EQ(container.find(3, 6, 0, {32768, 32776}), container.items()[1].get());
    EXPECT_EQ(container.find(3, 6, 1, {32768, 32776}), nullptr);
    EXPECT_EQ(container.find(2, 3, 0, {32768, 32776}), nullptr);
    EXPECT_EQ(container.items()[1]->previous, container.items()[0].get());
}

// A grid of kind-9 layers (6-byte cells) with many partitions at level 0.
class Grid5Cache : public ::testing::Test {
protected:
    void SetUp() override
    {
        VEXLO_REQUIRE_PYTHON();
        path_ = folder_.file("cache.grd5");
        ASSERT_TRUE(grid5_test::write_with_python(grid5_test::basic_description(9), path_));
        ASSERT_TRUE(grid_.open(path_, false));
        ASSERT_TRUE(grid_.set_origin(point2{{0.0, 0.0}}));
    }
    grid_partition* make(int32_t column)
    {
        return grid_partition_manager(grid_).create_partition(1, 0, 0, {32768 + column, 32768});
    }
    grid5_test::scratch_folder folder_;
    std::filesystem::path path_;
    grid grid_;
};

TEST_F(Grid5Cache, ModesAndEviction)
{
    grid_cache fresh;
    EXPECT_EQ(fresh.status_report(), "Cache status report\n"
                                     "lod : 0 cached: -1 (128)\nlod : 1 cached: -1 (64)\nlod : 2 cached: -1 (32)\n"
                                     "lod : 3 cached: -1 (16)\nlod : 4 cached: -1 (8)\nlod : 5 cached: -1 (4)\n"
                                     "lod : 6 cached: -1 (2)\nlod : 7 cached: -1 (1)\n");
    grid_cache& cache = grid_.cache();
    cache.set_mode(7);
    EXPECT_EQ(cache.capacity(0), 128);
    cache.set_mode(3);
    grid_partition* first = make(0);
    ASSERT_NE(first, nullptr);
    surface_grid_cell_data data(grid_.cell_configuration(1), 1);
    data.set_int_attribute(key_flags, 0, 1);
    data.set_uint32_attribute(key_pixel, 0, 0xabcdef01u);
    ASSERT_TRUE(first->write_cells({3, 4}, data));
    grid_partition* second = make(1);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(first->is_loaded()); // released, and saved first
    EXPECT_FALSE(first->is_dirty());
    EXPECT_TRUE(second->is_loaded());
    EXPECT_EQ(cache.cached(0), 1);
    grid_partition* again = grid_.find_partition(1, 0, 9, 0, {32768, 32768});
    ASSERT_EQ(again, first);
    surface_grid_cell_data back(grid_.cell_configuration(1), 1);
    ASSERT_TRUE(again->read_cells({3, 4}, 1, 1, back));
    EXPECT_EQ(back.get_uint32_attribute(key_pixel, 0, 0), 0xabcdef01u);
    EXPECT_TRUE(again->is_written());

    cache.set_mode(2);
    std::vector<grid_partition*> made;
    for (int32_t c = 2; c < 2 + 129; ++c) {
        made.push_back(make(c));
        ASSERT_NE(made.back(), nullptr);
        if (c == 100) {
            grid_.find_partition(1, 0, 9, 0, made.front()->keys()); // touched: protected
        }
    }
    EXPECT_EQ(cache.cached(0), 128);
    EXPECT_TRUE(made.front()->is_loaded());
    EXPECT_FALSE(made[1]->is_loaded());
    EXPECT_NE(cache.status_report().find("lod : 0 cached: 128 (128)"), std::string::npos);
}

TEST_F(Grid5Cache, AgeAndMemoryBound)
{
    grid_cache& cache = grid_.cache();
    cache.time_stamp = 1000.0;
    grid_partition* old = make(0);
    cache.time_stamp = -1.0;
    grid_partition* unstamped = make(1);
    cache.release_older_than(1000.0);
    EXPECT_TRUE(old->is_loaded());
    cache.release_older_than(1000.5);
    EXPECT_FALSE(old->is_loaded());
    EXPECT_TRUE(unstamped->is_loaded());

    // Bound of three partitions' cells: a fourth releases the least recently used.
    cache.set_mode(0);
    cache.memory_bound = 3 * 6 * 16384;
    std::vector<grid_partition*> made;
    for (int32_t c = 10; c < 16; ++c) {
        made.push_back(make(c));
        ASSERT_NE(made.back(), nullptr);
        EXPECT_LE(cache.cached_bytes(), cache.memory_bound);
    }
    EXPECT_TRUE(made.back()->is_loaded());
    EXPECT_FALSE(made.front()->is_loaded());
    EXPECT_EQ(grid_cache::default_memory_bound, 256LL * 1024 * 1024);
}

// A block reopened from the file, partly rewritten and saved: the file holds its old bytes with
// exactly the written records changed (rows read on first use, only written rows saved back).
TEST_F(Grid5Cache, ReopenedBlockSavesOnlyTheWrittenRecords)
{
    grid_partition* made = make(0);
    ASSERT_NE(made, nullptr);
    surface_grid_cell_data whole(grid_.cell_configuration(1), partition_cell_count);
    for (int32_t s = 0; s < partition_cell_count; ++s) {
        whole.set_int_attribute(key_flags, s, 1 + s % 7);
        whole.set_uint32_attribute(key_pixel, s, 0x9e3779b9u * static_cast<uint32_t>(s + 1));
    }
    ASSERT_TRUE(made->write_cells({0, 0}, whole));
    grid_.close();
    const std::vector<uint8_t> before = grid5_test::read_bytes(path_);

    ASSERT_TRUE(grid_.open(path_, false));
    grid_partition* block = grid_.find_partition(1, 0, 9, 0, {32768, 32768});
    ASSERT_NE(block, nullptr);
    const int64_t cells_at = grid_.file()->base() + block->position() + static_cast<int64_t>(partition_header_size);
    const int64_t rs = block->record_size();
    // A record read back equals the file's bytes there.
    surface_grid_cell_data one(grid_.cell_configuration(1), 1);
    ASSERT_TRUE(block->read_cells({5, 90}, 1, 1, one));
    EXPECT_TRUE(std::equal(one.buffer()->begin(), one.buffer()->end(),
                           before.begin() + cells_at + (90 * partition_cells + 5) * rs));

    struct write_case {
        cell_index at;
        int32_t count; // consecutive records from `at` on
    };
    const write_case cases[] = {
        {{3, 0}, 1},     // inside the first row
        {{0, 5}, 128},   // one whole row
        {{100, 60}, 130}, // the end of one row and the start of the next
        {{127, 127}, 1}, // the last record
    };
    std::vector<uint8_t> expected = before;
    for (const write_case& c : cases) {
        surface_grid_cell_data data(grid_.cell_configuration(1), c.count);
        for (int32_t s = 0; s < c.count; ++s) {
            data.set_int_attribute(key_flags, s, 2);
            data.set_uint32_attribute(key_pixel, s, 0xfeed0000u + static_cast<uint32_t>(s));
        }
        ASSERT_TRUE(block->write_cells(c.at, data));
        std::copy(data.buffer()->begin(), data.buffer()->end(),
                  expected.begin() + cells_at + (static_cast<int64_t>(c.at.j) * partition_cells + c.at.i) * rs);
    }
    grid_.flush();
    EXPECT_FALSE(block->is_dirty());
    const std::vector<uint8_t> saved = grid5_test::read_bytes(path_);
    ASSERT_GE(saved.size(), static_cast<size_t>(cells_at + partition_cell_count * rs));
    // The block's bytes (the grid's settings behind the data may be rewritten by the flush).
    const auto end = static_cast<size_t>(cells_at + partition_cell_count * rs);
    const auto differs = std::mismatch(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(end), expected.begin());
    EXPECT_EQ(differs.first - saved.begin(), static_cast<std::ptrdiff_t>(end)) << "block at " << cells_at;
    grid_.close();
}

TEST_F(Grid5Cache, TheThousandAndFirstPartitionStartsASecondDirectoryBlock)
{
    grid_.cache().set_mode(3);
    for (int32_t c = 0; c < 1001; ++c) {
        ASSERT_NE(make(c % 500 + (c / 500) * 1000), nullptr) << c;
    }
    EXPECT_EQ(grid_.header().chain(chain_directory)->count, 2);
    EXPECT_EQ(grid_.extent().min_column, 32768);
    EXPECT_EQ(grid_.extent().max_column, 32768 + 2000);
    grid_.close();
    grid again;
    ASSERT_TRUE(again.open(path_, true));
    EXPECT_EQ(again.partition_container(1).items().size(), 1001u);
    EXPECT_EQ(again.partition_container(1).items()[1000]->keys().column, 32768 + 2000);
}

// A directory whose first block ends early (entry 5 of 1000 emptied by damage) lists 5 + 2
// partitions: the next entry goes behind the two of the last block, where the walk finds it
// again, not to place 7 of it behind an empty place.
TEST_F(Grid5Cache, ANewEntryFollowsTheLastBlocksEntriesAfterAGapInAnEarlierBlock)
{
    grid_.cache().set_mode(3);
    for (int32_t c = 0; c < 1002; ++c) {
        ASSERT_NE(make(c), nullptr) << c;
    }
    const int64_t first_block = grid_.file()->base() + grid_.header().chain(chain_directory)->first;
    grid_.close();
    {
        // The position of entry 5 (at byte 33 of its 41), cleared in place: the file is 98 MB.
        std::fstream file(path_, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(first_block + 24 + 5 * 41 + 33);
        const char zeros[8] = {};
        ASSERT_TRUE(file.write(zeros, sizeof zeros));
    }
    // The open for writing rebuilds the coarser levels over the damaged grid's level 0.
    const auto level_0 = [](grid& g) {
        std::set<int32_t> columns;
        for (const auto& partition : g.partition_container(1).items()) {
            if (partition->level() == 0) {
                columns.insert(partition->keys().column - 32768);
            }
        }
        return columns;
    };
    ASSERT_TRUE(grid_.open(path_, false));
    EXPECT_EQ(level_0(grid_), (std::set<int32_t>{0, 1, 2, 3, 4, 1000, 1001}));
    ASSERT_NE(make(5000), nullptr);
    grid_.close();
    grid again;
    ASSERT_TRUE(again.open(path_, true));
    EXPECT_EQ(level_0(again), (std::set<int32_t>{0, 1, 2, 3, 4, 1000, 1001, 5000}));
}

} // namespace
