// Pairs per second (one forward and one inverse projection of a point) of the classic Transverse
// Mercator (UTM zone 31 on WGS 84) and of PROJ's tmerc on the same points, in one run. The
// classic run also counts heap allocations per pair (the conversions should make none). Compare
// rates taken under the same load, for example:
//   bench_geodesy_tm --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
#include "geodesy/projections/projection_factory.h"
#include "geodesy/projections/projections.h"

#include "bench/random_points.h"

#include <benchmark/benchmark.h>
#include <proj.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <numbers>
#include <random>
#include <vector>

namespace {

// Projects one large point set forward and back in place, once through the classic class and once
// through PROJ. The set is built on first use, and each benchmark works on its own copy. After an
// iteration the columns hold longitude and latitude in radians again, which the next forward pass
// depends on. This counter is raised by the global operator new replaced at the end, so it sees
// C++ allocations from the whole program, and the classic run takes differences of it round its
// passes.
std::atomic<long long> allocations{0};

constexpr size_t point_count = 1000000;
constexpr double deg = std::numbers::pi / 180.0;

using points = vexlo_bench::point_columns;

const points& utm_points()
{
    // Longitudes run 4 degrees either side of the central meridian at 3, so some points lie up to
    // a degree outside the 6-degree zone.
    static const points p = vexlo_bench::random_points(point_count, 20261214, {-1.0, 7.0}, {-80.0, 84.0}, {-50.0, 500.0}, deg);
    return p;
}

void report(benchmark::State& state)
{
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(point_count));
}

void ClassicTm(benchmark::State& state)
{
    auto ellipsoid = sDatumEllipsoid::FromInverseFlattening("WGS 84", 6378137.0, 298.257223563, 1.0, 1.0);
    // Latitude of origin, central meridian in radians, false easting, false northing and scale
    // factor, then two zeros. The values must agree with the tmerc string in ProjTmerc.
    const double p[7] = {0.0, 3 * deg, 500000.0, 0.0, 0.9996, 0.0, 0.0};
    const auto tm = CreateProjection(1, 0, 0, 0, p, nullptr, ellipsoid.get());
    points out = utm_points();
    sGeoPoint geo(ellipsoid.get());
    sGridPoint grid(ellipsoid.get());
    // Set once before the loop, as the same grid point is reused for all the positions. It is a
    // raw pointer, and tm stays alive to the end of the function.
    grid.projection = tm.get();
    long long allocated = 0;
    for (auto _ : state) {
        // Read inside the loop, so allocations made during set-up or by the benchmark library
        // between iterations are left out.
        const long long before = allocations.load(std::memory_order_relaxed);
        for (size_t i = 0; i < point_count; ++i) {
            geo.latitude = out.y[i];
            geo.longitude = out.x[i];
            geo.height = out.z[i];
            tm->Forward(geo, grid);
            out.x[i] = grid.easting;
            out.y[i] = grid.northing;
        }
        // Starts after the forward pass is complete, the same order as PROJ's two array calls. It
        // reads the grid coordinates that pass stored in out.
        for (size_t i = 0; i < point_count; ++i) {
            grid.easting = out.x[i];
            grid.northing = out.y[i];
            grid.height = out.z[i];
            tm->Inverse(grid, geo);
            out.x[i] = geo.longitude;
            out.y[i] = geo.latitude;
        }
        allocated += allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(out.x.data());
        benchmark::ClobberMemory();
    }
    report(state);
    // Dividing by iterations times points makes the figure independent of how many iterations the
    // library chose.
    state.counters["allocations_per_pair"] =
        static_cast<double>(allocated) / (static_cast<double>(state.iterations()) * point_count);
}
BENCHMARK(ClassicTm)->Unit(benchmark::kMillisecond);

void ProjTmerc(benchmark::State& state)
{
    PJ_CONTEXT* context = proj_context_create();
    PJ* p = proj_create(context, "+proj=tmerc +lat_0=0 +lon_0=3 +k=0.9996 +x_0=500000 +y_0=0 +ellps=WGS84");
    // The context exists even when the projection does not, so it has to be released on this early
    // return.
    if (!p) {
        state.SkipWithError("PROJ could not create the projection");
        proj_context_destroy(context);
        return;
    }
    points out = utm_points();
    for (auto _ : state) {
        proj_trans_generic(p, PJ_FWD, out.x.data(), sizeof(double), point_count, out.y.data(), sizeof(double),
                           point_count, out.z.data(), sizeof(double), point_count, nullptr, 0, 0);
        proj_trans_generic(p, PJ_INV, out.x.data(), sizeof(double), point_count, out.y.data(), sizeof(double),
                           point_count, out.z.data(), sizeof(double), point_count, nullptr, 0, 0);
        benchmark::DoNotOptimize(out.x.data());
        benchmark::ClobberMemory();
    }
    report(state);
    proj_destroy(p);
    proj_context_destroy(context);
}
BENCHMARK(ProjTmerc)->Unit(benchmark::kMillisecond);

} // namespace

// Counting allocator of this program (malloc and free behind new and delete).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    // A request for 0 bytes becomes 1, because malloc(0) may return null and would then look like
    // exhausted memory.
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
