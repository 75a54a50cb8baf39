// Points per second of projected ED50 / UTM 31N to projected ETRS89 / UTM 31N (inverse UTM on
// International 1924, geocentric, the seven-parameter ED50 to ETRS89 Helmert, geographic on
// GRS 1980, UTM), two ways: through coordinate managers as a program's coordinate transform runs
// them (a source set-up down to geographic ETRS89, a target set-up projecting that), and PROJ's
// proj_trans_generic on the pipeline of the same steps; beside them the four steps as bare
// transforms (Composed), the managers' arithmetic without their bookkeeping. One point is one easting, northing and
// height converted once. Repetitions alternate in random order; the rates of each repetition
// ("iteration" runs in the JSON) give the medians and ranges:
//   build/release/bench/geo2_manager/bench_geo2_manager --benchmark_repetitions=7
//     --benchmark_enable_random_interleaving=true --benchmark_format=json > manager.json
// (one command line).
#include "geo2/manager/coordinate_manager.h"
#include "geo2/operations/elementary_transforms.h"
#include "geo2/operations/transformation_matrix.h"
#include "geo2/projections/transverse_mercator.h"
// Every allocation of the program is counted, so each benchmark reports how many happened in its
// timed loops.
#include "testing/counting_new.h"

#include <benchmark/benchmark.h>
#include <proj.h>

#include <random>
#include <vector>

using namespace Vexlo::geo2;

namespace {

constexpr size_t point_count = 200000;

struct points {
    std::vector<double> x, y, z;
};

// Eastings and northings inside zone 31 between 38 and 62 degrees north.
const points& source_points()
{
    static const points p = [] {
        points out;
        std::mt19937_64 random(12345);
        std::uniform_real_distribution<double> e(300000.0, 700000.0), n(4200000.0, 6900000.0), h(-50.0, 500.0);
        out.x.resize(point_count);
        out.y.resize(point_count);
        out.z.resize(point_count);
        for (size_t i = 0; i < point_count; ++i) {
            out.x[i] = e(random);
            out.y[i] = n(random);
            out.z[i] = h(random);
        }
        return out;
    }();
    return p;
}

// EPSG 1783, ED50 to ETRS89: metres, arc-seconds (position vector), ppm.
coordinate_manager make_setup(const char* current)
{
    coordinate_manager m;
    const int32_t ed50 = m.add_datum(geodetic_datum("ED50", international_1924(), greenwich()));
    const int32_t etrs89 = m.add_datum(geodetic_datum("ETRS89", grs_1980(), greenwich()));
    m.select_datum(std::string(current) == "ED50" ? ed50 : etrs89);
    m.add_transformation("ED50", "ETRS89",
                         std::make_unique<transformation_matrix>(point3{-84.1, -101.8, -129.7}, point3{0.0, 0.0, 0.468},
                                                                 1.05, unit_meter(), unit_arcsecond(),
                                                                 unit_part_per_million(), 1, 0));
    m.set_utm_zone(31, true);
    m.build_operations();
    return m;
}

void report(benchmark::State& state, size_t allocations)
{
    const double converted = static_cast<double>(state.iterations()) * static_cast<double>(point_count);
    state.SetItemsProcessed(static_cast<int64_t>(converted));
    state.counters["allocations_per_point"] = converted > 0 ? static_cast<double>(allocations) / converted : 0.0;
}

const char* const pipeline =
    "+proj=pipeline +step +inv +proj=utm +zone=31 +ellps=intl +step +proj=cart +ellps=intl "
    "+step +proj=helmert +x=-84.1 +y=-101.8 +z=-129.7 +rx=0 +ry=0 +rz=0.468 +s=1.05 "
    "+convention=position_vector +exact +step +inv +proj=cart +ellps=GRS80 +step +proj=utm +zone=31 +ellps=GRS80";

void Manager(benchmark::State& state)
{
    const points& in = source_points();
    coordinate_manager source = make_setup("ED50");
    coordinate_manager target = make_setup("ETRS89");
    const int32_t ed50 = source.index_of("ED50");
    const int32_t etrs89 = source.index_of("ETRS89");
    points out = in;
    size_t allocations = 0;
    size_t invalid = 0;
    for (auto _ : state) {
        const size_t before = vexlo_test::allocation_count.load();
        for (size_t i = 0; i < point_count; ++i) {
            uint16_t valid = 0;
            source.set_source({in.x[i], in.y[i], in.z[i]}, ed50, 0x1004);
            const point3 geographic = source.target(etrs89, 0x0102, &valid);
            target.set_source(geographic, etrs89, 0x0102);
            const point3 p = target.target(etrs89, 0x1004, &valid);
            invalid += (valid == 0 || valid >= 0x100) ? 1 : 0;
            out.x[i] = p.x;
            out.y[i] = p.y;
            out.z[i] = p.z;
        }
        benchmark::DoNotOptimize(out.x.data());
        benchmark::ClobberMemory();
        allocations += vexlo_test::allocation_count.load() - before;
    }
    if (invalid != 0) {
        state.SkipWithError("the manager refused points");
    }
    report(state, allocations);
}
BENCHMARK(Manager)->Unit(benchmark::kMillisecond);

// The same four steps as bare transforms (reverse UTM, geographic -> geocentric -> Helmert ->
// geographic, UTM) with no manager around them: what the managers' bookkeeping adds shows as the
// difference to Manager.
void Composed(benchmark::State& state)
{
    const points& in = source_points();
    const auto utm = [](const datum_ellipsoid& e) {
        return transverse_mercator(e, geographic_origin{3.0 / degrees_per_radian, 0.0}, grid_origin{500000.0, 0.0},
                                   0.9996);
    };
    const transverse_mercator ed50_utm = utm(international_1924());
    const transverse_mercator etrs89_utm = utm(grs_1980());
    const auto unproject = ed50_utm.inverse();
    const auto helmert = transformation_matrix(point3{-84.1, -101.8, -129.7}, point3{0.0, 0.0, 0.468}, 1.05,
                                               unit_meter(), unit_arcsecond(), unit_part_per_million(), 1, 0)
                             .make_transform();
    const auto datum_shift = make_geographic_chain(international_1924(), *helmert, grs_1980());
    const transform& project = etrs89_utm;
    points out = in;
    size_t allocations = 0;
    for (auto _ : state) {
        const size_t before = vexlo_test::allocation_count.load();
        for (size_t i = 0; i < point_count; ++i) {
            const point3 p = project.apply(datum_shift->apply(unproject->apply({in.x[i], in.y[i], in.z[i]})));
            out.x[i] = p.x;
            out.y[i] = p.y;
            out.z[i] = p.z;
        }
        benchmark::DoNotOptimize(out.x.data());
        benchmark::ClobberMemory();
        allocations += vexlo_test::allocation_count.load() - before;
    }
    report(state, allocations);
}
BENCHMARK(Composed)->Unit(benchmark::kMillisecond);

void Proj(benchmark::State& state)
{
    const points& in = source_points();
    PJ_CONTEXT* context = proj_context_create();
    PJ* p = proj_create(context, pipeline);
    if (!p) {
        state.SkipWithError("PROJ could not create the pipeline");
        proj_context_destroy(context);
        return;
    }
    points out = in;
    size_t allocations = 0;
    for (auto _ : state) {
        // Each round starts from the same source points, as the managers' does.
        state.PauseTiming();
        out = in;
        state.ResumeTiming();
        const size_t before = vexlo_test::allocation_count.load();
        proj_trans_generic(p, PJ_FWD, out.x.data(), sizeof(double), point_count, out.y.data(), sizeof(double),
                           point_count, out.z.data(), sizeof(double), point_count, nullptr, 0, 0);
        benchmark::DoNotOptimize(out.x.data());
        benchmark::ClobberMemory();
        allocations += vexlo_test::allocation_count.load() - before;
    }
    report(state, allocations);
    proj_destroy(p);
    proj_context_destroy(context);
}
BENCHMARK(Proj)->Unit(benchmark::kMillisecond);

} // namespace
