// Positions per second of a full classic conversion as the DTM writers and the event monitor
// make it (a UTM zone 31 grid position on ED50 to WGS 84 latitude, longitude and height:
// Transverse Mercator inverse, geocentric, 7-parameter shift, geographic) and of the same PROJ
// pipeline on the same points, in one run. Compare rates taken under the same load, e.g.
//   bench_geodesy_trafo --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
#include "geodesy/datum_trafo.h"

#include <benchmark/benchmark.h>
#include <proj.h>

#include <cstring>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr size_t point_count = 200000;
constexpr double deg = std::numbers::pi / 180.0;

struct grid_points {
    std::vector<double> e, n, h;
};

const grid_points& positions()
{
    static const grid_points p = [] {
        grid_points out;
        std::mt19937_64 random(20261214);
        std::uniform_real_distribution<double> e(300000.0, 700000.0), n(4500000.0, 6900000.0), h(-50.0, 50.0);
        for (size_t i = 0; i < point_count; ++i) {
            out.e.push_back(e(random));
            out.n.push_back(n(random));
            out.h.push_back(h(random));
        }
        return out;
    }();
    return p;
}

void SetDatum(sGeodeticSetup& block, int number, const char* datum, const char* ellipsoid, double a, double rf)
{
    sDatumRecord& d = block.datums[number - 1];
    d.number = number;
    std::strncpy(d.datum_name, datum, sizeof d.datum_name - 1);
    std::strncpy(d.ellipsoid_name, ellipsoid, sizeof d.ellipsoid_name - 1);
    d.a = a;
    d.unit = 1.0;
    d.inverse_flattening = rf;
}

void report(benchmark::State& state)
{
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(point_count));
}

void ClassicConvert(benchmark::State& state)
{
    sGeodeticSetup block{};
    block.projection_kind = 1;
    block.parameters[1] = 3.0 * deg;
    block.parameters[2] = 500000.0;
    block.parameters[4] = 0.9996;
    SetDatum(block, 1, "ED50", "International 1924", 6378388.0, 297.0);
    SetDatum(block, 2, "WGS 84", "WGS 84", 6378137.0, 298.257223563);
    sDatumShiftRecord& s = block.shifts[0];
    s.from = 2;
    s.to = 1;
    s.convention = 1;
    s.translation[0] = 89.5;
    s.translation[1] = 93.8;
    s.translation[2] = 123.1;
    s.rotation[2] = 0.156;
    s.scale_ppm = -1.2;
    block.wgs84_index = 1;
    CDatumTrafo trafo(block, -1, -1);
    const grid_points& in = positions();
    std::vector<double> out(3 * point_count);
    for (auto _ : state) {
        for (size_t i = 0; i < point_count; ++i) {
            double* p = &out[3 * i];
            p[0] = in.e[i];
            p[1] = in.n[i];
            p[2] = in.h[i];
            trafo.Convert(p, 1, 0, 0, -2, 0);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    report(state);
}
BENCHMARK(ClassicConvert)->Unit(benchmark::kMillisecond);

void ProjPipeline(benchmark::State& state)
{
    PJ_CONTEXT* context = proj_context_create();
    PJ* p = proj_create(context, "+proj=pipeline +step +inv +proj=utm +zone=31 +ellps=intl +step +proj=cart "
                                 "+ellps=intl +step +inv +proj=helmert +exact +convention=coordinate_frame +x=89.5 "
                                 "+y=93.8 +z=123.1 +rz=0.156 +s=-1.2 +step +inv +proj=cart +ellps=WGS84 +step "
                                 "+proj=unitconvert +xy_in=rad +xy_out=deg");
    if (!p) {
        state.SkipWithError("PROJ could not create the pipeline");
        proj_context_destroy(context);
        return;
    }
    const grid_points& in = positions();
    std::vector<double> x(point_count), y(point_count), z(point_count);
    for (auto _ : state) {
        x = in.e;
        y = in.n;
        z = in.h;
        proj_trans_generic(p, PJ_FWD, x.data(), sizeof(double), point_count, y.data(), sizeof(double), point_count,
                           z.data(), sizeof(double), point_count, nullptr, 0, 0);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    report(state);
    proj_destroy(p);
    proj_context_destroy(context);
}
BENCHMARK(ProjPipeline)->Unit(benchmark::kMillisecond);

} // namespace

