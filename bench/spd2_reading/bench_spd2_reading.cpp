// The reading side against plain baselines doing the same work in the same run:
//  - every ping of a 10^6-ping file read through the ping reader (each ping viewed in place and
//    a beam position taken) next to fread of the same file's bytes;
//  - the spatial index packed over 10^6 ping rectangles, and 10^4 area queries on it, next to
//    Boost.Geometry's r-tree used directly on the same boxes.
//   build/release/bench/spd2_reading/bench_spd2_reading --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// items_per_second: pings, records or queries per second. The file is made once (under
// /dev/shm when there is one) and removed at exit.
#include "spd2/file/spd_file.h"
#include "spd2/reading/file_collection.h"
#include "spd2/reading/ping_reader.h"
#include "spd2/reading/spatial_index.h"
#include "spd2/records/history.h"
#include "spd2/records/ping.h"
#include "spd2/records/ping_index.h"

#include "bench/scratch_file.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace Vexlo;
using namespace Vexlo::Spd2;
namespace bgi = boost::geometry::index;

// Feeds three comparisons from one synthetic file. The first call of bench_file() writes the file
// and, ping by ping, fills a PingIndex beside it; the same object then serves every benchmark. The
// reader and fread go through the file itself, while the build and query benchmarks need just the
// index held in memory, which boxes_of turns into boxes for the direct tree. Both query benchmarks
// draw identical boxes and keep their tree in a static, so packing stays outside the timed loop.
constexpr int kPings = 1000000;

// Owns the scratch folder, the file in it and the index of its pings. folder_ must stay declared
// before path_, since members are initialised in declaration order and path_ is built from
// folder_.path.
class BenchFile {
public:
    BenchFile() : path_(folder_.path / "pings.spd2") { ok_ = Write(); }
    const std::filesystem::path& path() const { return path_; }
    bool ok() const { return ok_; }
    const PingIndex& index() const { return index_; }

private:
    // Gives up at the first ping that cannot be written, so index_ may be partly filled when ok()
    // is false. One CPing is reused for the whole file, with its time, id, position and offsets
    // set again for each ping.
    bool Write()
    {
        SpdFile file;
        if (!file.Open(path_, SpdFile::kCreate)) {
            return false;
        }
        CPing ping;
        ping.ResizeBeams(2);
        ping.MutableTpu().Clear();
        ping.MutableAngles().beams.clear();
        for (int i = 0; i < kPings; ++i) {
            ping.SetTime(5097600000.0 + 0.05 * i);
            ping.SetPingId(static_cast<uint32_t>(i));
            // The pings form a grid of 500 rows with 2000 pings each: i = 2001 gives x = 500000.5
            // and y = 6000002. The query boxes are drawn over this same extent, so a change here
            // has to be matched in query_boxes.
            const double x = 500000.0 + 0.5 * (i % 2000);
            const double y = 6000000.0 + 2.0 * (i / 2000);
            ping.SetPosition(3, x, y, 0.0);
            ping.beams[0].SetOffsets(-30.0, 0.1, 20.0);
            ping.beams[1].SetOffsets(30.0, -0.1, 21.0);
            if (!file.WritePing(7, 1, ping, 0)) {
                return false;
            }
            // The position has to be taken before the next write, because it refers to the last
            // packet written.
            index_.AddPing(7, 1, static_cast<uint64_t>(file.LastPacketPosition()), ping);
        }
        CVEXLOTime start;
        start.SetTotalSeconds(5097600000.0);
        file.WriteHistoryItem(CHistoryItem(1, start, start));
        // The result of closing becomes ok_, so a file that fails at this last step counts as not
        // written.
        return file.Close();
    }

    vexlo_bench::ScratchFolder folder_{"spd2_reading"};
    std::filesystem::path path_;
    PingIndex index_;
    bool ok_ = false;
};

BenchFile& bench_file()
{
    // Built on the first call, which each benchmark makes before its timed loop, so writing the
    // file is never timed.
    static BenchFile file;
    return file;
}

void BM_ReaderEveryPing(benchmark::State& state)
{
    BenchFile& file = bench_file();
    if (!file.ok()) {
        state.SkipWithError("the file was not written");
        return;
    }
    int64_t pings = 0;
    for (auto _ : state) {
        // The collection and reader are made anew in each iteration, so opening the file is part
        // of the time and reading starts from the beginning.
        SPDFileCollection collection(std::vector<std::filesystem::path>{file.path()}, true, false);
        PingReader reader(collection);
        reader.SetRawPingData(false);
        double sum = 0.0;
        std::shared_ptr<RawPingMemory> packets;
        while (reader.Next(packets)) {
            // The ping is local to the loop body, so it is gone before Next is handed packets
            // again.
            const auto ping = reader.MakePing(packets);
            sum += ping->GetBeamPosition(1).z;
            ++pings;
        }
        benchmark::DoNotOptimize(sum);
    }
    // Counts the pings the reader really delivered rather than assuming kPings per iteration.
    state.SetItemsProcessed(pings);
}

void BM_FreadSameBytes(benchmark::State& state)
{
    BenchFile& file = bench_file();
    std::vector<char> buffer(1 << 20);
    const int64_t size = static_cast<int64_t>(std::filesystem::file_size(file.path()));
    for (auto _ : state) {
        FILE* f = std::fopen(file.path().c_str(), "rb");
        uint64_t sum = 0;
        size_t got = 0;
        while ((got = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) {
            // Adding one byte per chunk keeps the data in use without scanning the whole buffer,
            // so the baseline stays the cost of reading in pieces of 1 MiB.
            sum += static_cast<unsigned char>(buffer[got - 1]);
        }
        std::fclose(f);
        benchmark::DoNotOptimize(sum);
    }
    // In pings, so that the ratio of items per second is the ratio of the two.
    state.SetItemsProcessed(state.iterations() * kPings);
    state.SetBytesProcessed(state.iterations() * size);
}

using Point = SpatialIndex::Point;
using BoxT = SpatialIndex::Box;
using Value = SpatialIndex::Value;
using DirectTree = bgi::rtree<Value, bgi::quadratic<64, 19>>;

// Takes each rectangle from SpatialIndex::RectangleOf, so that the direct tree holds the geometry
// the index class computes. The second half of a value is the record's place in index.records,
// which must fit in 32 bits.
std::vector<Value> boxes_of(const PingIndex& index)
{
    std::vector<Value> values;
    const SpatialIndex rectangles;
    for (size_t i = 0; i < index.records.size(); ++i) {
        const cg::rectangle r = rectangles.RectangleOf(index.records[i]);
        const auto [x0, y0, x1, y1] = r.bounds();
        values.emplace_back(BoxT(Point(x0, y0), Point(x1, y1)), static_cast<uint32_t>(i));
    }
    return values;
}

void BM_IndexBuild(benchmark::State& state)
{
    const PingIndex& index = bench_file().index();
    for (auto _ : state) {
        // The constructor is given the records by move, so each iteration needs its own copy; the
        // direct build makes the same copy to keep the two comparable.
        PingIndex copy = index;
        SpatialIndex built(std::move(copy));
        benchmark::DoNotOptimize(built.TreeSize());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(index.records.size()));
}

void BM_RtreeDirectBuild(benchmark::State& state)
{
    const PingIndex& index = bench_file().index();
    for (auto _ : state) {
        // The same work as the index: the records copied, their boxes made, the tree packed.
        PingIndex copy = index;
        const std::vector<Value> values = boxes_of(copy);
        // Building from an iterator range makes Boost pack the tree instead of inserting values
        // one by one.
        DirectTree tree(values.begin(), values.end());
        benchmark::DoNotOptimize(tree.size());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(index.records.size()));
}

// The fixed seed gives both query benchmarks the same 10000 boxes. Each is 20 by 20 with its lower
// corner inside the ping grid, so a box drawn near the upper edge reaches past it: a corner at x =
// 500990 ends at 501010.
std::vector<std::array<double, 4>> query_boxes()
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> x(500000.0, 501000.0);
    std::uniform_real_distribution<double> y(6000000.0, 6001000.0);
    std::vector<std::array<double, 4>> out;
    for (int i = 0; i < 10000; ++i) {
        const double qx = x(rng), qy = y(rng);
        out.push_back({qx, qy, qx + 20.0, qy + 20.0});
    }
    return out;
}

void BM_IndexQuery(benchmark::State& state)
{
    // Static because the library may call this function several times while it settles the
    // iteration count and for repetitions; the tree is then packed once.
    static const SpatialIndex built(bench_file().index());
    const auto queries = query_boxes();
    for (auto _ : state) {
        uint64_t hits = 0;
        for (const auto& q : queries) {
            built.Visit(cg::region::from_box(q[0], q[1], q[2], q[3]), [&](uint32_t, uint64_t) { ++hits; });
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(queries.size()));
}

void BM_RtreeDirectQuery(benchmark::State& state)
{
    static const std::vector<Value> values = boxes_of(bench_file().index());
    static const DirectTree tree(values.begin(), values.end());
    const auto queries = query_boxes();
    for (auto _ : state) {
        uint64_t hits = 0;
        for (const auto& q : queries) {
            const BoxT box(Point(q[0], q[1]), Point(q[2], q[3]));
            // The query iterator finds hits as it advances, so they are counted without being
            // stored, like the counting callback in BM_IndexQuery.
            for (auto it = tree.qbegin(bgi::intersects(box)); it != tree.qend(); ++it) {
                ++hits;
            }
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(queries.size()));
}

// Reader and its baseline alternate, as do the index and the direct tree.
BENCHMARK(BM_FreadSameBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaderEveryPing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RtreeDirectBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RtreeDirectQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexQuery)->Unit(benchmark::kMillisecond);

} // namespace

// This defines main, which has to be a global function, so it stands outside the unnamed
// namespace.
BENCHMARK_MAIN();
