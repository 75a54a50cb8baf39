// Items are positions (or KPs) per second along a route of 200 sections of 50 m with gentle
// bends, the way a vessel reports them: in order, 0.5 m apart, a few metres off the line.
//   FindSectionWindowed / FindSectionFull: the KP at each position (GetSectionValueAt), with the
//     search window around the last hit, and with LINE_FULL_SEARCH (every section each time).
//   PositionAtKp / PositionAtKpLinearScan: the position of each KP, by the line's lookup
//     (current section, then binary search), and by a scan for the first section whose end KP
//     reaches the KP followed by the same section call.
#include "session/survey_line.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <vector>

namespace {

constexpr int kSections = 200;
constexpr double kSectionLength = 50.0;
constexpr double kStep = 0.5;

Vexlo::CSurveyLine route(bool full_search)
{
    Vexlo::CSurveyLine line;
    double x = 0.0;
    double y = 0.0;
    double heading = 0.0;
    line.AddPoint(x, y, 0.0);
    for (int i = 0; i < kSections; ++i) {
        heading += 20.0 * std::sin(i * 0.37); // degrees; bends both ways
        x += kSectionLength * std::sin(heading * 0.017453292519943295);
        y += kSectionLength * std::cos(heading * 0.017453292519943295);
        line.AddPoint(x, y, 0.0);
    }
    if (!full_search) {
        line.flags &= ~Vexlo::LINE_FULL_SEARCH;
    }
    return line;
}

struct Track {
    std::vector<double> x, y, kp;
};

const Track& track()
{
    static const Track t = [] {
        Track out;
        Vexlo::CSurveyLine line = route(true);
        const double length = line.GetLength();
        for (double kp = 0.0; kp < length; kp += kStep) {
            double x = 0.0;
            double y = 0.0;
            line.GetPositionAtKp(kp, 3.0 * std::sin(kp * 0.01), x, y);
            out.x.push_back(x);
            out.y.push_back(y);
            out.kp.push_back(kp);
        }
        return out;
    }();
    return t;
}

void FindSection(benchmark::State& state, bool full_search)
{
    const Track& t = track();
    Vexlo::CSurveyLine line = route(full_search);
    for (auto _ : state) {
        double sum = 0.0;
        for (size_t i = 0; i < t.x.size(); ++i) {
            sum += line.GetSectionValueAt(t.x[i], t.y[i]);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * t.x.size()));
}

void BM_FindSectionWindowed(benchmark::State& state) { FindSection(state, false); }
void BM_FindSectionFull(benchmark::State& state) { FindSection(state, true); }

void BM_PositionAtKp(benchmark::State& state)
{
    const Track& t = track();
    Vexlo::CSurveyLine line = route(true);
    for (auto _ : state) {
        double sum = 0.0;
        for (double kp : t.kp) {
            double x = 0.0;
            double y = 0.0;
            line.GetPositionAtKp(kp, 2.0, x, y);
            sum += x + y;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * t.kp.size()));
}

void BM_PositionAtKpLinearScan(benchmark::State& state)
{
    const Track& t = track();
    Vexlo::CSurveyLine line = route(true);
    for (auto _ : state) {
        double sum = 0.0;
        for (double kp : t.kp) {
            size_t i = 0;
            while (i + 1 < line.sections.size() && line.sections[i].end.kp < kp) {
                ++i;
            }
            double x = 0.0;
            double y = 0.0;
            line.sections[i].GetPointAtKp(kp, 2.0, x, y);
            sum += x + y;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * t.kp.size()));
}

} // namespace

BENCHMARK(BM_FindSectionWindowed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindSectionFull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PositionAtKp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PositionAtKpLinearScan)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
