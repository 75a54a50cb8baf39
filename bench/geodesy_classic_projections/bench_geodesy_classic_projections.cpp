// Pairs per second (one forward and one inverse projection of a point) of four classic projections
// and of PROJ's forms of them on the same points, in one run: the ratio classic / PROJ of each
// is the measure. The classic runs also count heap allocations per pair (there should be none).
// Compare rates taken under the same load, for example:
//   bench_geodesy_classic_projections --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
#include "geodesy/projections/projection_factory.h"
#include "geodesy/projections/projections.h"

#include "bench/random_points.h"

#include <benchmark/benchmark.h>
#include <proj.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <numbers>
#include <vector>

namespace {

// Runs a table of projection cases through the classic classes and through PROJ, with the
// benchmark argument as the row number for both. A row and the point set of the same index belong
// together, so the two sides project identical input. Each iteration makes a forward pass and then
// an inverse pass in place, which leaves geographic radians for the next one. This counter is
// raised by the replaced global operator new at the end, and the classic run reads it before and
// after its passes.
std::atomic<long long> allocations{0};

constexpr size_t point_count = 200000;
constexpr double deg = std::numbers::pi / 180.0;

using points = vexlo_bench::point_columns;

// Describes one projection twice: kind, p, a and inverse_f feed the classic factory, and proj is
// the same definition for PROJ. An edit to one half needs the same edit in the other, or the ratio
// compares different work.
struct bench_case {
    int kind;
    // In the rows below, slots 0 and 1 hold the latitude and longitude of the origin, 2 and 3 the
    // false easting and northing, and 4 the scale factor. Slots 5 and 6 are two more angles, alpha
    // and gamma of the Hotine row, and zero elsewhere.
    double p[7]; // as the set-up stores them: angles in radians
    double a, inverse_f;
    const char* proj;
    vexlo_bench::value_range lon, lat; // degrees
};

// Trinidad Cassini, the Brazilian Polyconic, Timbalai Hotine B and the Dutch stereographic, each
// over a few degrees round its origin.
const bench_case cases[] = {
    {8, {10.44166666666667 * deg, -61.33333333333334 * deg, 430000, 325000, 1, 0, 0}, 6378206.4, 294.9786982139,
     "+proj=cass +lat_0=10.44166666666667 +lon_0=-61.33333333333334 +x_0=430000 +y_0=325000 +ellps=clrk66",
     {-64.0, -58.5}, {8.0, 13.0}},
    {17, {0, -54 * deg, 5000000, 10000000, 1, 0, 0}, 6378137.0, 298.257222101,
     "+proj=poly +lat_0=0 +lon_0=-54 +x_0=5000000 +y_0=10000000 +ellps=GRS80", {-70.0, -38.0}, {-33.0, 5.0}},
    {9, {4 * deg, 115 * deg, 590476.87, 442857.65, 0.99984, 53.31580995 * deg, 53.13010236 * deg}, 6377298.556,
     300.8017,
     "+proj=omerc +lat_0=4 +lonc=115 +alpha=53.31580995 +gamma=53.13010236 +k=0.99984 +x_0=590476.87 "
     "+y_0=442857.65 +a=6377298.556 +rf=300.8017",
     {109.0, 120.0}, {0.5, 7.5}},
    {10, {52.15616055555555 * deg, 5.38763888888889 * deg, 155000, 463000, 0.9999079, 0, 0}, 6377397.155,
     299.1528128,
     "+proj=sterea +lat_0=52.15616055555555 +lon_0=5.38763888888889 +k=0.9999079 +x_0=155000 +y_0=463000 "
     "+ellps=bessel",
     {3.2, 7.3}, {50.5, 53.7}},
};

// The first call builds the point sets of all the rows, even when a filter runs a single case. It
// is made before the timed loop, so that cost is not measured. The index is not checked and must
// be a valid row of cases.
const points& case_points(size_t index)
{
    static const std::vector<points> all = [] {
        std::vector<points> out;
        for (const bench_case& c : cases) {
            out.push_back(vexlo_bench::random_points(point_count, 20261215, c.lon, c.lat, {-50.0, 500.0}, deg));
        }
        return out;
    }();
    return all[index];
}

void report(benchmark::State& state)
{
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(point_count));
}

void Classic(benchmark::State& state)
{
    const size_t index = static_cast<size_t>(state.range(0));
    const bench_case& c = cases[index];
    // The projection and both points below receive this object as a raw pointer. It is declared
    // first and so destroyed last, after its users.
    auto ellipsoid = sDatumEllipsoid::FromInverseFlattening("bench", c.a, c.inverse_f, 1.0, 1.0);
    const auto projection = CreateProjection(c.kind, 0, 0, 0, c.p, nullptr, ellipsoid.get());
    if (!projection) {
        state.SkipWithError("no classic projection");
        return;
    }
    points out = case_points(index);
    // One geographic and one grid point serve the whole run, which keeps their construction out of
    // the timing and out of the allocation count.
    sGeoPoint geo(ellipsoid.get());
    sGridPoint grid(ellipsoid.get());
    grid.projection = projection.get();
    long long allocated = 0;
    for (auto _ : state) {
        // Relaxed order is enough, as the counter is a plain tally that no other data depends on.
        const long long before = allocations.load(std::memory_order_relaxed);
        for (size_t i = 0; i < point_count; ++i) {
            geo.latitude = out.y[i];
            geo.longitude = out.x[i];
            geo.height = out.z[i];
            projection->Forward(geo, grid);
            out.x[i] = grid.easting;
            out.y[i] = grid.northing;
        }
        // Heights are read from out.z in both passes but not written back, so they keep their
        // starting values throughout.
        for (size_t i = 0; i < point_count; ++i) {
            grid.easting = out.x[i];
            grid.northing = out.y[i];
            grid.height = out.z[i];
            projection->Inverse(grid, geo);
            out.x[i] = geo.longitude;
            out.y[i] = geo.latitude;
        }
        allocated += allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(out.x.data());
        benchmark::ClobberMemory();
    }
    report(state);
    // An average over all the pairs: 200000 allocations in a single iteration of 200000 points
    // would show as 1.
    state.counters["allocations_per_pair"] =
        static_cast<double>(allocated) / (static_cast<double>(state.iterations()) * point_count);
}
// The range 0 to 3 covers the four rows of cases; a new row needs a higher upper bound here and
// for Proj.
BENCHMARK(Classic)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void Proj(benchmark::State& state)
{
    const bench_case& c = cases[static_cast<size_t>(state.range(0))];
    PJ_CONTEXT* context = proj_context_create();
    PJ* p = proj_create(context, c.proj);
    if (!p) {
        state.SkipWithError("PROJ could not create the projection");
        proj_context_destroy(context);
        return;
    }
    // PROJ writes into its arrays, so it gets a copy and the shared set stays intact for other
    // runs.
    points out = case_points(static_cast<size_t>(state.range(0)));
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
BENCHMARK(Proj)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

} // namespace

// Counting allocator of this program (malloc and free behind new and delete).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc may return null for size 0, while operator new has to return a valid pointer, so one
    // byte is requested instead.
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
// The sized form is replaced as well, so that memory from malloc goes back through free whichever
// form the compiler calls.
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
