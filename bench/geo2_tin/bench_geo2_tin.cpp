// Per second: TIN height look-ups (find the triangle under a point, subtract its plane value)
// through the TIN shift and through PROJ's proj_trans_generic running tinshift on a JSON copy of
// the same network, for random points (each in a new place) and for a track of points that
// stay in one triangle for several steps. Every allocation is counted inside the timed loops
// (none are expected per point).
//
// Run from a release build, with the benchmarks interleaved:
//   bench_geo2_tin --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
#include "bench/scratch_file.h"
#include "geo2/grids/tin_shift.h"
#include "testing/counting_new.h"

#include <benchmark/benchmark.h>
#include <proj.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace Vexlo::geo2;

namespace {

constexpr size_t point_count = 200000;
constexpr double extent = 100000.0; // metres

// 20000 random vertices over 100 km x 100 km, triangulated without link limits.
const tin_shift& network()
{
    static const tin_shift shift = [] {
        std::mt19937_64 random(17);
        std::uniform_real_distribution<double> u(0.0, extent), v(-50.0, 50.0);
        tin_model model;
        for (int i = 0; i < 20000; ++i) {
            model.vertices.push_back({400000.0 + u(random), 6000000.0 + u(random), v(random)});
        }
        tin_shift s;
        s.set_model(model, {});
        s.rebuild_triangles(false);
        return s;
    }();
    return shift;
}

// The model as a PROJ triangulation file, made at first use and removed when the program ends.
std::string make_json_file()
{
    const std::string p = vexlo_bench::scratch_path("tin.json").string();
    std::ofstream j(p);
    j.precision(17);
    const tin_network& net = network().network();
    j << R"({"file_type":"triangulation_file","format_version":"1.0","input_crs":"EPSG:3067",)"
      << R"("output_crs":"EPSG:3067","transformed_components":["vertical"],)"
      << R"("vertices_columns":["source_x","source_y","source_z","target_z"],)"
      << R"("triangles_columns":["idx_vertex1","idx_vertex2","idx_vertex3"],"vertices":[)";
    for (size_t i = 0; i < net.vertices.size(); ++i) {
        j << (i ? "," : "") << "[" << net.vertices[i].x << "," << net.vertices[i].y << ",0,"
          << -net.vertices[i].value << "]";
    }
    j << R"(],"triangles":[)";
    for (size_t i = 0; i < net.triangles.size(); ++i) {
        const auto& t = net.triangles[i];
        j << (i ? "," : "") << "[" << t[0] << "," << t[1] << "," << t[2] << "]";
    }
    j << "]}";
    return p;
}

const std::string& json_file()
{
    static const vexlo_bench::ScratchFile file{make_json_file()};
    static const std::string path = file.path.string();
    return path;
}

struct points {
    std::vector<double> x, y, z;
};

// Random points over the central 90 % of the extent, or a track with steps of 20 m.
const points& random_points()
{
    static const points p = [] {
        points out;
        std::mt19937_64 random(3);
        std::uniform_real_distribution<double> u(0.05 * extent, 0.95 * extent);
        for (size_t i = 0; i < point_count; ++i) {
            out.x.push_back(400000.0 + u(random));
            out.y.push_back(6000000.0 + u(random));
            out.z.push_back(10.0);
        }
        return out;
    }();
    return p;
}

const points& track()
{
    static const points p = [] {
        points out;
        for (size_t i = 0; i < point_count; ++i) {
            const double s = 20.0 * static_cast<double>(i % 4000);
            const double row = static_cast<double>(i / 4000) * 1500.0;
            out.x.push_back(410000.0 + s);
            out.y.push_back(6010000.0 + row + 0.3 * s);
            out.z.push_back(10.0);
        }
        return out;
    }();
    return p;
}

void vexlo_tin(benchmark::State& state, const points& in)
{
    tin_shift shift = network(); // shares the network
    std::vector<double> z(in.z.size());
    size_t allocations = 0;
    for (auto _ : state) {
        allocations += vexlo_test::allocations_in([&] {
            for (size_t i = 0; i < in.x.size(); ++i) {
                point3 p{in.x[i], in.y[i], in.z[i]};
                z[i] = shift.prepare_for(p) ? shift.apply(p).z : p.z;
            }
        });
        benchmark::DoNotOptimize(z.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * in.x.size()));
    state.counters["allocations"] = static_cast<double>(allocations);
}

void proj_tin(benchmark::State& state, const points& in)
{
    PJ_CONTEXT* context = proj_context_create();
    PJ* pj = proj_create(context, ("+proj=tinshift +file=" + json_file()).c_str());
    if (pj == nullptr) {
        state.SkipWithError("PROJ cannot open the tinshift file");
        proj_context_destroy(context);
        return;
    }
    std::vector<double> x, y, z;
    for (auto _ : state) {
        state.PauseTiming();
        x = in.x;
        y = in.y;
        z = in.z;
        state.ResumeTiming();
        proj_trans_generic(pj, PJ_FWD, x.data(), sizeof(double), x.size(), y.data(), sizeof(double), y.size(),
                           z.data(), sizeof(double), z.size(), nullptr, 0, 0);
        benchmark::DoNotOptimize(z.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * in.x.size()));
    proj_destroy(pj);
    proj_context_destroy(context);
}

void BM_vexlo_tin_random(benchmark::State& state) { vexlo_tin(state, random_points()); }
void BM_proj_tinshift_random(benchmark::State& state) { proj_tin(state, random_points()); }
void BM_vexlo_tin_track(benchmark::State& state) { vexlo_tin(state, track()); }
void BM_proj_tinshift_track(benchmark::State& state) { proj_tin(state, track()); }

} // namespace

BENCHMARK(BM_vexlo_tin_random)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_proj_tinshift_random)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_vexlo_tin_track)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_proj_tinshift_track)->Unit(benchmark::kMillisecond);
