// Pairs per second (one forward and one inverse projection of a point) of UTM zone 31 on WGS 84
// and of a Lambert Conic Conformal (2SP) zone on Clarke 1866, through the projection classes and
// through PROJ's proj_trans_generic on the same points. Run the four with random interleaving
// and repetitions to compare rates taken under the same load, for example:
//   bench_geo2_projections --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
#include "geo2/projections/lambert_conic_conformal_2sp.h"
#include "geo2/projections/transverse_mercator.h"

#include <benchmark/benchmark.h>
#include <proj.h>

#include <numbers>
#include <random>
#include <string>
#include <vector>

using namespace Vexlo::geo2;

namespace {

// Times whole passes over a point set held in columns: a forward pass turns radians into grid
// coordinates in place and an inverse pass turns them back, so the next iteration starts from
// geographic input again. The point sets are built once, on first use, and shared by reference,
// while the run functions work on their own copies. A projection is described twice, as
// constructor arguments for the classes and as a PROJ string, and the two descriptions have to
// stay equal for the rates to be comparable.
constexpr size_t point_count = 1000000;
constexpr double deg = std::numbers::pi / 180.0;

struct points {
    std::vector<double> x, y, z;
};

// Geographic points in radians spread over the zone of the projection.
points make_points(double lon_min, double lon_max, double lat_min, double lat_max)
{
    points out;
    // The fixed seed repeats the same points from run to run. One engine feeds all three
    // distributions, so changing the order of the draws below changes the points.
    std::mt19937_64 random(20261214);
    std::uniform_real_distribution<double> lon(lon_min, lon_max), lat(lat_min, lat_max), h(-50.0, 500.0);
    out.x.resize(point_count);
    out.y.resize(point_count);
    out.z.resize(point_count);
    for (size_t i = 0; i < point_count; ++i) {
        out.x[i] = lon(random) * deg;
        out.y[i] = lat(random) * deg;
        out.z[i] = h(random);
    }
    return out;
}

// Longitudes reach 4 degrees either side of the central meridian at 3, one degree past each edge
// of the 6-degree zone.
const points& utm_points()
{
    static const points p = make_points(-1.0, 7.0, -80.0, 84.0);
    return p;
}

const points& lcc_points()
{
    static const points p = make_points(-106.0, -93.0, 25.0, 32.0);
    return p;
}

const char* const utm_definition = "+proj=utm +zone=31 +ellps=WGS84";
// The same digits stand as +rf in lcc_definition, so change both together.
const double clarke_1866_rf = 294.9786982138982;
const char* const lcc_definition =
    "+proj=lcc +lat_1=28.383333333333333 +lat_2=30.283333333333333 +lat_0=27.833333333333333 +lon_0=-99 "
    "+x_0=609601.2192024384 +y_0=0 +a=6378206.4 +rf=294.9786982138982";

void report(benchmark::State& state)
{
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(point_count));
}

void run_pairs(benchmark::State& state, const map_projection& forward, const points& in)
{
    // Built before the loop, so creating the inverse is not part of the measured time.
    const auto reverse = forward.inverse();
    points out = in;
    for (auto _ : state) {
        for (size_t i = 0; i < point_count; ++i) {
            const point3 p = forward.apply({out.x[i], out.y[i], out.z[i]});
            out.x[i] = p.x;
            out.y[i] = p.y;
            out.z[i] = p.z;
        }
        // Without this pass the next iteration would feed metres to the forward projection as if
        // they were radians.
        for (size_t i = 0; i < point_count; ++i) {
            const point3 p = reverse->apply({out.x[i], out.y[i], out.z[i]});
            out.x[i] = p.x;
            out.y[i] = p.y;
            out.z[i] = p.z;
        }
        // Makes the results count as used, so the compiler cannot drop the stores of the passes.
        benchmark::DoNotOptimize(out.x.data());
        benchmark::ClobberMemory();
    }
    report(state);
}

void run_proj(benchmark::State& state, const char* definition, const points& in)
{
    PJ_CONTEXT* context = proj_context_create();
    PJ* p = proj_create(context, definition);
    if (!p) {
        state.SkipWithError("PROJ could not create the projection");
        proj_context_destroy(context);
        return;
    }
    points out = in;
    for (auto _ : state) {
        // PROJ steps through the columns by the given stride and overwrites them; the null time
        // column with count 0 is unused.
        proj_trans_generic(p, PJ_FWD, out.x.data(), sizeof(double), point_count, out.y.data(), sizeof(double),
                           point_count, out.z.data(), sizeof(double), point_count, nullptr, 0, 0);
        proj_trans_generic(p, PJ_INV, out.x.data(), sizeof(double), point_count, out.y.data(), sizeof(double),
                           point_count, out.z.data(), sizeof(double), point_count, nullptr, 0, 0);
        benchmark::DoNotOptimize(out.x.data());
        benchmark::ClobberMemory();
    }
    report(state);
    // The projection was created in this context, so it is destroyed before it.
    proj_destroy(p);
    proj_context_destroy(context);
}

void Utm(benchmark::State& state)
{
    const transverse_mercator utm(datum_ellipsoid(), {3 * deg, 0.0}, {500000.0, 0.0}, 0.9996);
    run_pairs(state, utm, utm_points());
}
BENCHMARK(Utm)->Unit(benchmark::kMillisecond);

void ProjUtm(benchmark::State& state) { run_proj(state, utm_definition, utm_points()); }
BENCHMARK(ProjUtm)->Unit(benchmark::kMillisecond);

void Lcc2sp(benchmark::State& state)
{
    // The origin is given as longitude, then latitude, in radians; the last two arguments are the
    // standard parallels, the counterparts of +lat_1 and +lat_2.
    const lambert_conic_conformal_2sp lcc(datum_ellipsoid("Clarke 1866", 6378206.4, clarke_1866_rf),
                                          {-99 * deg, 27.833333333333333 * deg}, {609601.2192024384, 0.0}, 1.0,
                                          28.383333333333333 * deg, 30.283333333333333 * deg);
    run_pairs(state, lcc, lcc_points());
}
BENCHMARK(Lcc2sp)->Unit(benchmark::kMillisecond);

void ProjLcc2sp(benchmark::State& state) { run_proj(state, lcc_definition, lcc_points()); }
BENCHMARK(ProjLcc2sp)->Unit(benchmark::kMillisecond);

} // namespace
