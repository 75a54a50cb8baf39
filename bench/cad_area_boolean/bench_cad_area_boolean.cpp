// Area union and intersection on two overlapping star-shaped polygons of 10^4 vertices each:
// our scanbeam sweep next to Boost.Geometry doing the same operation on the same rings.
#include "numerics/geometry/area_boolean.h"

#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/multi_polygon.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>

#include <cmath>
#include <random>

// GCC 12 at -O2 reports a rescale factor inside Boost.Geometry's overlay (union and intersection)
// as maybe used uninitialised: Boost's own code, which sets it on every path that reads it.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace {

namespace bg = boost::geometry;
using bpoint = bg::model::d2::point_xy<double>;
using bpolygon = bg::model::polygon<bpoint>;
using bmulti = bg::model::multi_polygon<bpolygon>;

constexpr int vertex_count = 10000;

std::vector<Vexlo::cg::point_2d> star(unsigned seed, double cx)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> radius(900.0, 1000.0);
    std::vector<Vexlo::cg::point_2d> ring;
    for (int i = 0; i < vertex_count; ++i) {
        const double a = 2.0 * M_PI * i / vertex_count;
        const double r = radius(rng);
        ring.push_back({cx + r * std::cos(a), r * std::sin(a)});
    }
    return ring;
}

struct operands {
    Vexlo::cg::area_rings a{{star(1, 0.0), false}};
    Vexlo::cg::area_rings b{{star(2, 500.0), false}};
    bmulti ba;
    bmulti bb;
    operands()
    {
        for (auto [from, to] : {std::pair{&a, &ba}, std::pair{&b, &bb}}) {
            bpolygon p;
            for (const auto& q : (*from)[0].points) {
                p.outer().push_back({q.x, q.y});
            }
            bg::correct(p);
            to->push_back(p);
        }
    }
};

const operands& data()
{
    static const operands d;
    return d;
}

void ours(benchmark::State& state, Vexlo::cg::area_operation op)
{
    const operands& d = data();
    for (auto _ : state) {
        Vexlo::cg::area_rings r;
        Vexlo::cg::area_boolean_operation(op, d.a, d.b, r);
        benchmark::DoNotOptimize(r.data());
    }
}

void BM_Union(benchmark::State& state) { ours(state, Vexlo::cg::area_operation::union_); }
void BM_Intersection(benchmark::State& state) { ours(state, Vexlo::cg::area_operation::intersection); }

void BM_BoostUnion(benchmark::State& state)
{
    const operands& d = data();
    for (auto _ : state) {
        bmulti r;
        bg::union_(d.ba, d.bb, r);
        benchmark::DoNotOptimize(r.data());
    }
}

void BM_BoostIntersection(benchmark::State& state)
{
    const operands& d = data();
    for (auto _ : state) {
        bmulti r;
        bg::intersection(d.ba, d.bb, r);
        benchmark::DoNotOptimize(r.data());
    }
}

} // namespace

BENCHMARK(BM_Union)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoostUnion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Intersection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoostIntersection)->Unit(benchmark::kMillisecond);
