// The footprint of a ping of 1024 beams for the ping index (MakePingRegion), against the plain
// implementation kept as the tests' oracle doing the same work in the same run: finite beams
// taken, put in order, one monotone chain after the other with one test at a time, rotating
// calipers. The swaths are what a multibeam's pings look like once their offsets are rounded
// to 24-bit floats: the beams fan along a nearly straight line across the track, in order,
// 0.1 mm to either side of it, so that the chains' tests go either way at random.
//   build/release/bench/ping_geometry/bench_ping_geometry --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// items_per_second: pings.
#include "spd2/records/ping_geometry.h"
#include "spd2/tests/ping_geometry_reference.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace Vexlo;

constexpr int kPings = 64;
constexpr int kBeams = 1024;

struct Swaths {
    std::vector<std::vector<Spd2::Position3>> positions;
    std::vector<std::vector<cg::point_2d>> points; // the same, as the plain implementation takes them
};

const Swaths& swaths()
{
    static const Swaths s = [] {
        Swaths out;
        std::mt19937_64 random(5);
        std::uniform_real_distribution<double> noise(-1e-4, 1e-4);
        for (int k = 0; k < kPings; ++k) {
            const double heading = 0.8 + 0.01 * std::sin(0.3 * k); // radians, across-track direction
            const double x0 = 512000.0 + 0.14 * k;
            const double y0 = 5786000.0 + 0.14 * k;
            std::vector<Spd2::Position3> ping;
            std::vector<cg::point_2d> points;
            for (int i = 0; i < kBeams; ++i) {
                const double across = 63.0 * (2.0 * i / (kBeams - 1) - 1.0);
                const double off = noise(random);
                const double x = x0 + across * std::cos(heading) - off * std::sin(heading);
                const double y = y0 - across * std::sin(heading) - off * std::cos(heading);
                ping.push_back({x, y, -30.0});
                points.push_back({x, y});
            }
            out.positions.push_back(ping);
            out.points.push_back(points);
        }
        return out;
    }();
    return s;
}

void BM_PingRegion(benchmark::State& state)
{
    const Swaths& s = swaths();
    int64_t pings = 0;
    for (auto _ : state) {
        for (const auto& ping : s.positions) {
            benchmark::DoNotOptimize(Spd2::MakePingRegion(ping));
        }
        pings += kPings;
    }
    state.SetItemsProcessed(pings);
}
BENCHMARK(BM_PingRegion)->Unit(benchmark::kMicrosecond);

void BM_PingRegionPlain(benchmark::State& state)
{
    const Swaths& s = swaths();
    int64_t pings = 0;
    for (auto _ : state) {
        for (const auto& ping : s.points) {
            benchmark::DoNotOptimize(ping_geometry_reference::region_of_positions(ping));
        }
        pings += kPings;
    }
    state.SetItemsProcessed(pings);
}
BENCHMARK(BM_PingRegionPlain)->Unit(benchmark::kMicrosecond);

} // namespace
