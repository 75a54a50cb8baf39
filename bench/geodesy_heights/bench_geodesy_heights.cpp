// Geoid height look-ups per second: the classic geoid model (a GTX model grid read on demand
// through its block cache, bilinear) and PROJ's vgridshift through proj_trans_generic, on the
// same seeded points of a survey area (the North Sea, 50-56 N, 0-8 E) and of the whole world.
// GeoidRatio (survey points) and GeoidRatioWorld (world points) time both inside one benchmark and report
// classic_per_proj (look-ups per second of the classic model over PROJ's; 1 or more is the goal).
//
// Run from a release build:
//   bench_geodesy_heights --benchmark_repetitions=5
#include "bench/random_points.h"
#include "geodesy/heights/geoid_info.h"
#include "geodesy/heights/geoid_model.h"

#include <benchmark/benchmark.h>
#include <proj.h>

#include <chrono>
#include <filesystem>
#include <numbers>
#include <vector>

namespace {

// Measures geoid heights at fixed random points, one call per point for the classic model and one
// call per array for PROJ. Each benchmark first checks that the grid file exists, opens its
// look-up, makes one untimed pass and then times repeated passes. The point sets are static, built
// on first use and never modified, so both sides read the same input. The path here is repeated
// inside the PROJ definition in proj_run, and the two must name the same grid.
constexpr const char* egm96 = "/usr/share/proj/egm96_15.gtx";
constexpr size_t point_count = 100000;
constexpr double rad = std::numbers::pi / 180.0;

// x longitude, y latitude, degrees.
const vexlo_bench::point_columns& survey_points()
{
    static const vexlo_bench::point_columns p =
        vexlo_bench::random_points(point_count, 64, {0.0, 8.0}, {50.0, 56.0}, {0.0, 0.0});
    return p;
}

const vexlo_bench::point_columns& world_points()
{
    // The ranges stop one degree short of the poles and of the 180-degree meridian, which keeps
    // the points off the outer edges of a world grid.
    static const vexlo_bench::point_columns p =
        vexlo_bench::random_points(point_count, 65, {-179.0, 179.0}, {-89.0, 89.0}, {0.0, 0.0});
    return p;
}

// Marks the benchmark as skipped when it returns false, so the caller just has to return before
// opening anything.
bool have_grid(benchmark::State& state)
{
    if (!std::filesystem::exists(egm96)) {
        state.SkipWithError("egm96_15.gtx (package proj-data) is missing");
        return false;
    }
    return true;
}

std::unique_ptr<CGeoidModel> classic_model()
{
    SetGeoidCatalogueSource(-1);
    auto model = std::make_unique<CGeoidModel>();
    // A failed open gives the caller a null pointer, and the half-made model is freed on return.
    if (!model->Open(5, 10, egm96, 1.0, 0.0, 28)) {
        return nullptr;
    }
    return model;
}

// Passes latitude (y) before longitude (x), in degrees. The vector out must already hold
// point_count elements, since it is indexed and not grown. Returning one element, number 50000,
// gives the caller a value to pass to DoNotOptimize.
double classic_pass(CGeoidModel& model, const vexlo_bench::point_columns& in, std::vector<double>& out)
{
    for (size_t i = 0; i < point_count; ++i) {
        out[i] = model.GetHeight(in.y[i], in.x[i], 0.0);
    }
    return out[point_count / 2];
}

// Owns the PROJ objects and the working columns of a run. The order of the members matters:
// context is initialised before p, whose initialiser uses it. If p could not be created it is
// null, and the destructor still releases the context.
struct proj_run {
    PJ_CONTEXT* context = proj_context_create();
    // With multiplier 1 the forward direction adds the grid value to z, so a z of 0 becomes the
    // geoid height itself.
    PJ* p = proj_create(context, "+proj=vgridshift +grids=/usr/share/proj/egm96_15.gtx +multiplier=1");
    std::vector<double> x, y, z;
    ~proj_run()
    {
        if (p) {
            proj_destroy(p);
        }
        proj_context_destroy(context);
    }
    // Refills the columns on every call because PROJ overwrites them; without the reset of z,
    // heights would add up from pass to pass. The conversion to radians is therefore part of the
    // measured time. After the first call the vectors have their size and need no new memory.
    void pass(const vexlo_bench::point_columns& in)
    {
        x.resize(point_count);
        y.resize(point_count);
        z.assign(point_count, 0.0);
        for (size_t i = 0; i < point_count; ++i) {
            x[i] = in.x[i] * rad;
            y[i] = in.y[i] * rad;
        }
        proj_trans_generic(p, PJ_FWD, x.data(), sizeof(double), point_count, y.data(), sizeof(double), point_count,
                           z.data(), sizeof(double), point_count, nullptr, 0, 0);
    }
};

void Classic(benchmark::State& state, const vexlo_bench::point_columns& in)
{
    if (!have_grid(state)) {
        return;
    }
    auto model = classic_model();
    if (!model) {
        state.SkipWithError("the classic geoid model did not open");
        return;
    }
    std::vector<double> out(point_count);
    // An untimed pass, so that the first reads of the grid do not fall into the measurement.
    classic_pass(*model, in, out);
    for (auto _ : state) {
        benchmark::DoNotOptimize(classic_pass(*model, in, out));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * point_count));
}

void Proj(benchmark::State& state, const vexlo_bench::point_columns& in)
{
    if (!have_grid(state)) {
        return;
    }
    proj_run run;
    if (!run.p) {
        state.SkipWithError("PROJ could not create vgridshift");
        return;
    }
    run.pass(in);
    for (auto _ : state) {
        run.pass(in);
        benchmark::DoNotOptimize(run.z.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * point_count));
}

// These wrappers bind a point set to the shared body, since BENCHMARK registers functions that
// take just the state. The set is built while the argument is evaluated, before any timing.
void ClassicSurvey(benchmark::State& state) { Classic(state, survey_points()); }
void ProjSurvey(benchmark::State& state) { Proj(state, survey_points()); }
void ClassicWorld(benchmark::State& state) { Classic(state, world_points()); }
void ProjWorld(benchmark::State& state) { Proj(state, world_points()); }

// Both on the same points, alternating, in one timed loop each: the ratio of their rates.
void Ratio(benchmark::State& state, const vexlo_bench::point_columns& in)
{
    if (!have_grid(state)) {
        return;
    }
    auto model = classic_model();
    proj_run run;
    if (!model || !run.p) {
        state.SkipWithError("a geoid look-up did not open");
        return;
    }
    std::vector<double> out(point_count);
    classic_pass(*model, in, out);
    run.pass(in);
    double classic_seconds = 0.0, proj_seconds = 0.0;
    for (auto _ : state) {
        // The reading t1 ends the classic part and starts the PROJ part, so two intervals need
        // three clock readings.
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(classic_pass(*model, in, out));
        auto t1 = std::chrono::steady_clock::now();
        run.pass(in);
        benchmark::DoNotOptimize(run.z.data());
        auto t2 = std::chrono::steady_clock::now();
        classic_seconds += std::chrono::duration<double>(t1 - t0).count();
        proj_seconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations()) * point_count;
    state.counters["classic_per_s"] = n / classic_seconds;
    state.counters["proj_per_s"] = n / proj_seconds;
    // The rates are n / classic_seconds and n / proj_seconds, so n cancels in their ratio: 2 s for
    // classic and 3 s for PROJ give 1.5.
    state.counters["classic_per_proj"] = proj_seconds / classic_seconds;
}

void GeoidRatio(benchmark::State& state) { Ratio(state, survey_points()); }
void GeoidRatioWorld(benchmark::State& state) { Ratio(state, world_points()); }

} // namespace

BENCHMARK(ClassicSurvey)->Unit(benchmark::kMillisecond);
BENCHMARK(ProjSurvey)->Unit(benchmark::kMillisecond);
BENCHMARK(ClassicWorld)->Unit(benchmark::kMillisecond);
BENCHMARK(ProjWorld)->Unit(benchmark::kMillisecond);
// The time reported per iteration covers both passes together; the counters hold the split.
BENCHMARK(GeoidRatio)->Unit(benchmark::kMillisecond);
BENCHMARK(GeoidRatioWorld)->Unit(benchmark::kMillisecond);
