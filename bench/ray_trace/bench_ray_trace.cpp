// Beams per second through a 100-layer sound-velocity profile: the ray-tracing model's trace
// (circular arcs in constant-gradient layers) next to the floor, a plain loop over the same
// layer table that steps each layer as a straight segment with Snell's law at its top.
// Every beam runs to about 990 m, so it crosses about 99 layers. Run a release build:
//   build/release/bench/ray_trace/bench_ray_trace
#include "models/svp/ray_tracing_model.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace Vexlo::Svp;

namespace {

struct Beam {
    double angle_deg;
    double time;
};

// The profile of the ray-tracing test: a steep drop near the surface, then small gradients.
const CRayTracingModel& model()
{
    static const CRayTracingModel built = [] {
        const double gradients[] = {0.05, -0.03, 0.012, -0.08, 0.021, 0.065, -0.017, -0.044};
        CRayTracingModel m;
        double v = 1530.0;
        for (int i = 0; i <= 100; ++i) {
            m.items.emplace_back(10.0 * i, true, v, true);
            v += 10.0 * (i < 5 ? -1.5 : gradients[i % 8]);
        }
        m.BuildModel(2, 1.0, true);
        return m;
    }();
    return built;
}

// The straight-segment floor: depth and horizontal distance after the time.
RayTraceResult straight_segments(const std::vector<RayTracingLayer>& layers, double angle_deg, double time)
{
    const double s0 = std::sin(std::fabs(angle_deg) * (std::numbers::pi / 180.0));
    const double p = s0 / layers.front().velocity;
    double z = layers.front().depth;
    double x = 0.0;
    double t = time;
    for (size_t i = 0; i + 1 < layers.size(); ++i) {
        const double v = layers[i].velocity;
        const double s = p * v;
        const double c = std::sqrt((1.0 - s) * (1.0 + s));
        const double dz = layers[i].thickness_below;
        const double dt = dz / (v * c);
        if (dt >= t) {
            z += v * c * t;
            x += v * s * t;
            t = 0.0;
            break;
        }
        t -= dt;
        z += dz;
        x += dz * s / c;
    }
    RayTraceResult r;
    r.status = RayTraceStatus::ok;
    r.depth = z;
    r.horizontal = angle_deg < 0 ? -x : x;
    return r;
}

// 256 beams from -70 to 70 degrees, each with the straight-segment time to 990 m.
const std::vector<Beam>& beams()
{
    static const std::vector<Beam> list = [] {
        std::vector<Beam> out;
        const auto& layers = model().layers.layers();
        for (int k = 0; k < 256; ++k) {
            const double angle = -70.0 + 140.0 * k / 255.0;
            double lo = 0.0;
            double hi = 10.0;
            for (int it = 0; it < 100; ++it) {
                const double mid = 0.5 * (lo + hi);
                (straight_segments(layers, angle, mid).depth < 990.0 ? lo : hi) = mid;
            }
            out.push_back({angle, lo});
        }
        return out;
    }();
    return list;
}

void BM_RayTraceModel(benchmark::State& state)
{
    const CRayTracingModel& m = model();
    const std::vector<Beam>& list = beams();
    size_t k = 0;
    for (auto _ : state) {
        const Beam& b = list[k++ & 255];
        RayTraceResult r = m.TraceRay(0.0, b.angle_deg, b.time);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("beams");
}

void BM_StraightSegmentFloor(benchmark::State& state)
{
    const auto& layers = model().layers.layers();
    const std::vector<Beam>& list = beams();
    size_t k = 0;
    for (auto _ : state) {
        const Beam& b = list[k++ & 255];
        RayTraceResult r = straight_segments(layers, b.angle_deg, b.time);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("beams");
}

} // namespace

BENCHMARK(BM_RayTraceModel);
BENCHMARK(BM_StraightSegmentFloor);
