// Per second: NTv2 pairs (one forward and one inverse shift of a point, ntf_r93.gsb) and geoid
// height look-ups (egm96_15.gtx, h - N), through the grid shift operations and through PROJ's
// proj_trans_generic running hgridshift and vgridshift on the same points and files. Every
// allocation is counted, so each benchmark reports how many happened inside its timed loops
// (none are expected per point once the grid windows are loaded).
//
// Run from a release build, with the benchmarks interleaved:
//   bench_geo2_gridshift --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
#include "geo2/grids/grid_shift_operation.h"
#include "testing/counting_new.h"

#include <benchmark/benchmark.h>
#include <proj.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

using namespace Vexlo::geo2;

namespace {

constexpr size_t point_count = 200000;
constexpr double deg = 0.017453292519943295;
const std::string proj_data = "/usr/share/proj/";
const std::string ntv2_file = proj_data + "ntf_r93.gsb";
const std::string gtx_file = proj_data + "egm96_15.gtx";

struct points {
    std::vector<double> x, y, z;
};

// Seeded random points (radians, metres) over a box in degrees.
points random_points(double lon0, double lon1, double lat0, double lat1, unsigned seed)
{
    points out;
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> lon(lon0, lon1), lat(lat0, lat1), h(-50.0, 500.0);
    for (size_t i = 0; i < point_count; ++i) {
        out.x.push_back(lon(random) * deg);
        out.y.push_back(lat(random) * deg);
        out.z.push_back(h(random));
    }
    return out;
}

// Inside the French grid (lon -5.5..10, lat 41..52.5) and over the whole geoid model.
const points& france()
{
    static const points p = random_points(-4.5, 8.5, 42.0, 51.0, 12345);
    return p;
}
const points& world()
{
    static const points p = random_points(-180.0, 180.0, -89.0, 89.0, 54321);
    return p;
}

void report(benchmark::State& state, size_t allocations, size_t failures)
{
    const double items = static_cast<double>(state.iterations()) * static_cast<double>(point_count);
    state.SetItemsProcessed(static_cast<int64_t>(items));
    state.counters["allocations_per_point"] = items > 0 ? static_cast<double>(allocations) / items : 0.0;
    state.counters["failures"] = static_cast<double>(failures);
}

// Both sides load grid values on first use: one untimed pass over the points first, so the
// timed loops measure the per-point path.
void warm_up(operation& op, const points& in)
{
    position_item p("", kind_geographic_radians, point3{});
    for (size_t i = 0; i < point_count; ++i) {
        p.point = {in.x[i], in.y[i], in.z[i]};
        op.forward(p);
    }
}

bool have(const std::string& file, benchmark::State& state)
{
    if (!std::filesystem::exists(file)) {
        state.SkipWithError((file + " is missing (Debian package proj-data)").c_str());
        return false;
    }
    return true;
}

void Ntv2Pairs(benchmark::State& state)
{
    if (!have(ntv2_file, state)) {
        return;
    }
    grid_position_operation op(0x0212, 0, -1, "ntv2", {1.0, 1.0, 1.0}, 0.0, ntv2_file, "");
    const points& in = france();
    points out = in;
    position_item p("", kind_geographic_radians, point3{});
    warm_up(op, in);
    size_t allocations = 0;
    size_t failures = 0;
    for (auto _ : state) {
        const size_t before = vexlo_test::allocation_count.load();
        for (size_t i = 0; i < point_count; ++i) {
            p.point = {in.x[i], in.y[i], in.z[i]};
            const position_item& r = op.forward(p);
            failures += (r.valid_mask & 0x0300) != 0;
            out.x[i] = r.point.x;
            out.y[i] = r.point.y;
        }
        for (size_t i = 0; i < point_count; ++i) {
            p.point = {out.x[i], out.y[i], in.z[i]};
            const position_item& r = op.inverse(p);
            failures += (r.valid_mask & 0x0300) != 0;
            out.x[i] = r.point.x;
            out.y[i] = r.point.y;
        }
        benchmark::DoNotOptimize(out.x.data());
        benchmark::ClobberMemory();
        allocations += vexlo_test::allocation_count.load() - before;
    }
    report(state, allocations, failures);
}
BENCHMARK(Ntv2Pairs)->Unit(benchmark::kMillisecond);

void GtxHeights(benchmark::State& state)
{
    if (!have(gtx_file, state)) {
        return;
    }
    grid_height_operation op(0x0212, 0, -1, "gtx", {1.0, 1.0, 1.0}, 0.0, gtx_file);
    const points& in = world();
    points out = in;
    position_item p("", kind_geographic_radians, point3{});
    warm_up(op, in);
    size_t allocations = 0;
    size_t failures = 0;
    for (auto _ : state) {
        const size_t before = vexlo_test::allocation_count.load();
        for (size_t i = 0; i < point_count; ++i) {
            p.point = {in.x[i], in.y[i], in.z[i]};
            const position_item& r = op.forward(p);
            failures += (r.valid_mask & 0x0300) != 0;
            out.z[i] = r.point.z;
        }
        benchmark::DoNotOptimize(out.z.data());
        benchmark::ClobberMemory();
        allocations += vexlo_test::allocation_count.load() - before;
    }
    report(state, allocations, failures);
}
BENCHMARK(GtxHeights)->Unit(benchmark::kMillisecond);

// PROJ on the same points: forward and inverse for NTv2 pairs, forward only for heights.
void run_proj(benchmark::State& state, const std::string& file, const std::string& definition, const points& in,
              bool pairs)
{
    if (!have(file, state)) {
        return;
    }
    PJ_CONTEXT* context = proj_context_create();
    PJ* p = proj_create(context, definition.c_str());
    if (!p) {
        state.SkipWithError("PROJ could not create the operation");
        proj_context_destroy(context);
        return;
    }
    points out = in;
    proj_trans_generic(p, PJ_FWD, out.x.data(), sizeof(double), point_count, out.y.data(), sizeof(double),
                       point_count, out.z.data(), sizeof(double), point_count, nullptr, 0, 0);
    size_t allocations = 0;
    size_t failures = 0;
    for (auto _ : state) {
        state.PauseTiming();
        out = in;
        state.ResumeTiming();
        const size_t before = vexlo_test::allocation_count.load();
        proj_trans_generic(p, PJ_FWD, out.x.data(), sizeof(double), point_count, out.y.data(), sizeof(double),
                           point_count, out.z.data(), sizeof(double), point_count, nullptr, 0, 0);
        if (pairs) {
            proj_trans_generic(p, PJ_INV, out.x.data(), sizeof(double), point_count, out.y.data(), sizeof(double),
                               point_count, out.z.data(), sizeof(double), point_count, nullptr, 0, 0);
        }
        benchmark::DoNotOptimize(out.x.data());
        benchmark::ClobberMemory();
        allocations += vexlo_test::allocation_count.load() - before;
    }
    for (size_t i = 0; i < point_count; ++i) {
        failures += !std::isfinite(out.x[i]) || !std::isfinite(out.z[i]);
    }
    report(state, allocations, failures);
    proj_destroy(p);
    proj_context_destroy(context);
}

void ProjNtv2Pairs(benchmark::State& state)
{
    run_proj(state, ntv2_file, "+proj=hgridshift +grids=" + ntv2_file, france(), true);
}
BENCHMARK(ProjNtv2Pairs)->Unit(benchmark::kMillisecond);

void ProjGtxHeights(benchmark::State& state)
{
    run_proj(state, gtx_file, "+proj=vgridshift +grids=" + gtx_file, world(), false);
}
BENCHMARK(ProjGtxHeights)->Unit(benchmark::kMillisecond);

} // namespace
