// KP of a position on a 10,000-section route: within the search window around the last hit
// (the vessel sailing the route), and after a miss of the window (a jump along the route, so the
// whole line is searched). Each against a baseline in the same run: the nearest section found
// by projecting the position onto every chord (full) or onto the known section and its two
// neighbours (windowed).
//   build/release/bench/session_line_kp/bench_session_line_kp --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// Positions per second: items_per_second.
#include "session/survey_line.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using Vexlo::CSurveyLine;

constexpr int kSections = 10000;
constexpr double kSectionLength = 25.0;

// A route that turns 3 degrees left and right in turn, one section every 25 m.
CSurveyLine make_route()
{
    CSurveyLine line;
    double x = 0.0;
    double y = 0.0;
    line.AddPoint(x, y, 0.0);
    for (int i = 0; i < kSections; ++i) {
        const double b = (i % 2 == 0 ? 3.0 : -3.0) * 0.017453292519943295;
        x += kSectionLength * std::sin(b);
        y += kSectionLength * std::cos(b);
        line.AddPoint(x, y, 0.0);
    }
    line.flags &= ~Vexlo::LINE_FULL_SEARCH;
    line.search_window = 100.0;
    return line;
}

// Positions 2 m right of the route, at 5 m steps along it (windowed) or 37 sections apart in a
// wrapping order (each a miss of the window).
std::vector<std::pair<double, double>> positions(const CSurveyLine& line, int stride)
{
    std::vector<std::pair<double, double>> out;
    for (int k = 0; k < 4096; ++k) {
        const auto& s = line.sections[static_cast<size_t>((k * stride / 5) % kSections)];
        const double f = (k % 5) / 5.0;
        const double b = s.geometry.start_bearing * 0.017453292519943295;
        out.emplace_back(s.start.x + f * (s.end.x - s.start.x) + 2.0 * std::cos(b),
                         s.start.y + f * (s.end.y - s.start.y) - 2.0 * std::sin(b));
    }
    return out;
}

double project_kp(const Vexlo::CSection& s, double x, double y, double& distance)
{
    const double dx = s.end.x - s.start.x;
    const double dy = s.end.y - s.start.y;
    const double l2 = dx * dx + dy * dy;
    double t = ((x - s.start.x) * dx + (y - s.start.y) * dy) / l2;
    t = std::clamp(t, 0.0, 1.0);
    distance = std::hypot(s.start.x + t * dx - x, s.start.y + t * dy - y);
    return s.start.kp + t * (s.end.kp - s.start.kp);
}

void run_line(benchmark::State& state, int stride)
{
    CSurveyLine line = make_route();
    const auto points = positions(line, stride);
    size_t i = 0;
    double sum = 0.0;
    for (auto _ : state) {
        const auto& [x, y] = points[i++ & 4095];
        sum += line.GetSectionValueAt(x, y);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

void BM_KpWindowed(benchmark::State& state) { run_line(state, 1); }
void BM_KpAfterMiss(benchmark::State& state) { run_line(state, 37 * 5); }

void BM_BaselineFullProjection(benchmark::State& state)
{
    const CSurveyLine line = make_route();
    const auto points = positions(line, 37 * 5);
    size_t i = 0;
    double sum = 0.0;
    for (auto _ : state) {
        const auto& [x, y] = points[i++ & 4095];
        double best = INFINITY;
        double kp = 0.0;
        for (const auto& s : line.sections) {
            double d = 0.0;
            const double k = project_kp(s, x, y, d);
            if (d < best) {
                best = d;
                kp = k;
            }
        }
        sum += kp;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

void BM_BaselineNeighbourProjection(benchmark::State& state)
{
    const CSurveyLine line = make_route();
    const auto points = positions(line, 1);
    size_t i = 0;
    size_t current = 0;
    double sum = 0.0;
    for (auto _ : state) {
        const auto& [x, y] = points[i++ & 4095];
        double best = INFINITY;
        double kp = 0.0;
        const size_t lo = current > 0 ? current - 1 : 0;
        const size_t hi = std::min(current + 1, line.sections.size() - 1);
        for (size_t k = lo; k <= hi; ++k) {
            double d = 0.0;
            const double v = project_kp(line.sections[k], x, y, d);
            if (d < best) {
                best = d;
                kp = v;
                current = k;
            }
        }
        if ((i & 4095) == 0) {
            current = 0;
        }
        sum += kp;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_KpWindowed);
BENCHMARK(BM_BaselineNeighbourProjection);
BENCHMARK(BM_KpAfterMiss);
BENCHMARK(BM_BaselineFullProjection);

} // namespace

BENCHMARK_MAIN();
