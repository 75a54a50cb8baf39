// The spatial index cache: descriptions, kept indexes and their limit, area queries, points
// estimates, and what it does with files and indexes that cannot be had.
#include "sample_files.h"
#include "spd2/reading/spatial_index.h"
#include "spd2/reading/spatial_index_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace cache_test {

using namespace Vexlo;
using namespace Vexlo::Spd2;
using namespace spd2_reading_test;

// Counts the loads through the default loader.
struct CountingLoader {
    std::shared_ptr<std::atomic<int>> loads = std::make_shared<std::atomic<int>>(0);
    SpatialIndexCache::IndexLoader loader()
    {
        auto count = loads;
        return [count](const fs::path& path) {
            ++*count;
            return SpatialIndexCache::LoadIndex(path);
        };
    }
};

} // namespace cache_test

TEST(SpatialIndexCache, KeysDescriptionsAndSpans)
{
    using namespace cache_test;
    Scratch scratch("cache_keys");
    const fs::path a = scratch.folder / "a.spd2";
    const fs::path b = scratch.folder / "b.spd2";
    write_sample(a, {.pings = 9, .systems = 3, .start = 1.7e9, .span = 100.0});
    write_sample(b, {.pings = 5, .x0 = 700000.0, .start = 1.6e9, .span = 50.0});
    SpatialIndexCache cache;
    std::string backslashed = a.string();
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    EXPECT_TRUE(cache.AddFiles({a, b, ""}));
    EXPECT_TRUE(cache.AddFile(backslashed)) << "the same file by its other spelling";
    EXPECT_EQ(cache.GetCollection(true)->Size(), 2u);
    EXPECT_FALSE(cache.AddFile(scratch.folder / "A.spd2")) << "another name: a file of its own, not readable";
    EXPECT_EQ(cache.GetTimeSpan({a, b}), std::make_pair(1.6e9, 1.7e9 + 100.0));
    EXPECT_EQ(cache.GetTimeSpan({}), std::make_pair(kNoStart, kNoEnd));
    EXPECT_EQ(cache.GetBoundsB({}), (std::array<double, 4>{0, 0, 0, 0}));
    const auto bounds = cache.GetBoundsC({a, b});
    EXPECT_LT(bounds[0], 500010.0);
    EXPECT_GT(bounds[2], 700000.0);
    EXPECT_EQ(cache.FilesInRectangle({b, a}, {650000.0, 0.0, 800000.0, 1e7}), std::vector<fs::path>{b});
    // Three systems of three pings, 40 beams each: 40 points per ping.
    EXPECT_EQ(cache.EstimatePointsInRegion({a}, {10, 12}, cg::region(true)), 6u * 40);
    EXPECT_TRUE(cache.RemoveFile(backslashed));
    EXPECT_FALSE(cache.RemoveFile(a));
    EXPECT_EQ(cache.GetTimeSpan({a, b}), std::make_pair(1.6e9, 1.6e9 + 50.0));
}

// Bounds at the origin (a local grid) or across it count like any others; a system listed in
// the extents without pings has no points per ping (and no division by zero).
TEST(SpatialIndexCache, BoundsAtZeroAndSystemsWithoutPings)
{
    using namespace cache_test;
    Scratch scratch("cache_zero");
    const fs::path grid = scratch.folder / "grid.spd2";
    write_sample(grid, {.pings = 6, .grid = true, .extra_system = 99});
    SpatialIndexCache cache({grid});
    EXPECT_EQ(cache.GetBoxC({grid})[0], 0.0) << "the box starts exactly at x = 0";
    const cg::region near_origin = cg::region::from_box(-1.0, -1.0, 0.5, 0.5);
    EXPECT_TRUE(cache.IntersectsBounds(grid, near_origin));
    EXPECT_TRUE(cache.IntersectsPings(grid, near_origin));
    EXPECT_EQ(cache.GetCollection(near_origin, true)->Size(), 1u);
    EXPECT_EQ(cache.FilesInRectangle({grid}, {-1.0, -1.0, 0.5, 0.5}).size(), 1u);
    EXPECT_EQ(cache.EstimatePointsInRegion({grid}, {10}, near_origin), 40u) << "one ping there";
    EXPECT_EQ(cache.EstimatePointsInRegion({grid}, {99}, cg::region(true)), 0u);
    EXPECT_FALSE(cache.IntersectsPings(grid, cg::region::from_box(100.0, 100.0, 101.0, 101.0)));
}

TEST(SpatialIndexCache, KeepsTheMostRecentlyUsedIndexes)
{
    using namespace cache_test;
    Scratch scratch("cache_lru");
    std::vector<fs::path> paths;
    for (int k = 0; k < 101; ++k) {
        paths.push_back(scratch.folder / ("f" + std::to_string(k) + ".spd2"));
        write_sample(paths.back(), {.pings = 2, .x0 = 1000.0 * k, .y0 = 0.0, .seed = static_cast<uint32_t>(k)});
    }
    SpatialIndexCache cache(paths);
    CountingLoader counting;
    cache.SetIndexLoader(counting.loader());
    EXPECT_EQ(cache.GetCollection(cg::region(true), true)->Size(), 101u);
    EXPECT_EQ(cache.KeptIndexCount(), 100u);
    EXPECT_EQ(*counting.loads, 101);
    // The first one was evicted: using it loads it again; a recent one is still there.
    EXPECT_TRUE(cache.IntersectsPings(paths[100], cg::region(true)));
    EXPECT_EQ(*counting.loads, 101);
    EXPECT_TRUE(cache.IntersectsPings(paths[0], cg::region(true)));
    EXPECT_EQ(*counting.loads, 102);
    // Renaming keeps the kept index; updating a rewritten file reads it again.
    const fs::path renamed = scratch.folder / "renamed.spd2";
    fs::rename(paths[0], renamed);
    EXPECT_TRUE(cache.RenameFile(paths[0], renamed));
    EXPECT_TRUE(cache.IntersectsPings(renamed, cg::region(true)));
    EXPECT_EQ(*counting.loads, 102);
    write_sample(renamed, {.pings = 8, .x0 = 0.0, .y0 = 0.0});
    EXPECT_TRUE(cache.UpdateFile(renamed));
    const auto entry = cache.GetFileInfo(renamed);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(*counting.loads, 103);
    EXPECT_EQ(entry->spatial_index->Index().records.size(), 8u);
}

// An index that cannot be had is not kept as present: the bounds decide, and the next use
// tries again. Loading one happens outside the cache's exclusive lock.
TEST(SpatialIndexCache, IndexesThatCannotBeHadAndLoadingOutsideTheLock)
{
    using namespace cache_test;
    Scratch scratch("cache_fail");
    const fs::path a = scratch.folder / "a.spd2";
    const fs::path b = scratch.folder / "b.spd2";
    write_sample(a, {.pings = 5});
    write_sample(b, {.pings = 5, .x0 = 600000.0});
    SpatialIndexCache cache({a});
    bool fail = true;
    cache.SetIndexLoader([&](const fs::path& path) -> std::shared_ptr<SpatialIndex> {
        if (fail) {
            return nullptr;
        }
        // While this file is read, another thread adds a file (exclusive lock) and finishes.
        auto other = std::async(std::launch::async, [&] { return cache.AddFile(b); });
        EXPECT_EQ(other.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the lock is held";
        EXPECT_TRUE(other.get());
        return SpatialIndexCache::LoadIndex(path);
    });
    const cg::region far = cg::region::from_box(400000.0, 5600000.0, 400001.0, 5600001.0);
    const cg::region inside = cg::region::from_box(499990.0, 5699990.0, 500010.0, 5700010.0);
    EXPECT_TRUE(cache.IntersectsPings(a, inside));
    EXPECT_FALSE(cache.IntersectsPings(a, far)) << "the bounds still decide";
    EXPECT_EQ(cache.KeptIndexCount(), 0u);
    EXPECT_EQ(cache.GetFileInfo(a), nullptr);
    EXPECT_EQ(cache.EstimatePointsInRegion({a}, {10}, inside), 5u * 40) << "every point may lie inside";
    fail = false;
    const auto entry = cache.GetFileInfo(a);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->spatial_index->Index().records.size(), 5u);
    EXPECT_EQ(cache.KeptIndexCount(), 1u);
    EXPECT_EQ(cache.GetTimeSpan({b}).first, 1.7e9) << "added while the index was loaded";
    // Without an index every point of the bounds may count; with it, only the pings inside.
    EXPECT_LT(cache.EstimatePointsInRegion({a}, {10}, inside), 5u * 40);
}
