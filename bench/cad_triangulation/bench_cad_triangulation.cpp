// Delaunay triangulation of 10^6 uniformly random points: our radial sweep next to CGAL's
// Delaunay_triangulation_2 (exact predicates, inexact constructions kernel) on the same points.
#include "numerics/geometry/triangulation.h"

#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

using kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using delaunay = CGAL::Delaunay_triangulation_2<kernel>;

// x and y alternate in one flat array, so 2,000,000 values make 10^6 points. The fixed seed gives
// both benchmarks the same points in every run.
const std::vector<double>& coordinates()
{
    static const std::vector<double> c = [] {
        std::mt19937_64 rng(1);
        std::uniform_real_distribution<double> u(0.0, 1e4);
        std::vector<double> v(2000000);
        for (double& x : v) {
            // Shifts both axes to 450,000 and up, so the coordinates are large compared with the
            // distances between neighbouring points.
            x = u(rng) + 4.5e5;
        }
        return v;
    }();
    return c;
}

void BM_Triangulate(benchmark::State& state)
{
    const std::vector<double>& c = coordinates();
    for (auto _ : state) {
        const Vexlo::cg::planar_triangulation t = Vexlo::cg::triangulate(c);
        benchmark::DoNotOptimize(t.triangle_vertices.data());
    }
}

void BM_CgalDelaunay(benchmark::State& state)
{
    const std::vector<double>& c = coordinates();
    std::vector<kernel::Point_2> points;
    // The points are converted to CGAL's type before the loop, so only the triangulation is timed.
    points.reserve(c.size() / 2);
    for (size_t i = 0; i + 1 < c.size(); i += 2) {
        points.emplace_back(c[i], c[i + 1]);
    }
    for (auto _ : state) {
        // The constructor inserts the whole range. The triangulation is also destroyed within the
        // iteration, as is the one in BM_Triangulate.
        delaunay t(points.begin(), points.end());
        benchmark::DoNotOptimize(t.number_of_faces());
    }
}

} // namespace

BENCHMARK(BM_Triangulate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CgalDelaunay)->Unit(benchmark::kMillisecond);
