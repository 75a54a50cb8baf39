// Reading DXF drawings, against baselines doing the same work in the same run:
//  - survey drawings as surveys export them (testing/survey_drawings.h) of 1, 5, 10, 25 and 50 MB,
//    flat (a POINT and a depth TEXT at each sounding) and of a sounding block (a CIRCLE, a POINT,
//    a TEXT and the depth's ATTDEF) at each sounding with its ATTRIB, a contour every 50: each
//    read in a child process of its own, which reports the read's time and its peak resident
//    memory above what it held before (the file's bytes and the drawing read among it), so that
//    each size's memory is its own; beside reading the same file's bytes into fresh memory;
//  - one SPLINE of 2,000 to 16,000 control points beside one LWPOLYLINE of as many vertices as
//    the SPLINE's drawing (eight for each control point).
//   build/release/bench/dxf_reading/bench_dxf_reading --benchmark_repetitions=3
//     --benchmark_enable_random_interleaving=true --benchmark_format=json > dxf.json
//   scripts/bench_ratios.py dxf.json BM_FreshRead/1 ... (or compare the rates by hand)
// Counters: entities read, entities per second, the peak memory above the start (MB) and per
// entity read (bytes). items_per_second: entities (drawings), vertices (SPLINE, LWPOLYLINE).
#include "cad/drawings/drawing_files.h"

#include "bench/fresh_read.h"
#include "bench/scratch_file.h"
#include "testing/survey_drawings.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace dr = Vexlo::cad::drawings;

vexlo_bench::ScratchFolder& folder()
{
    static vexlo_bench::ScratchFolder f("dxf_reading");
    return f;
}

// The survey drawing of `megabytes` (flat or of blocks), written once.
const std::filesystem::path& survey_file(int64_t megabytes, bool flat)
{
    static std::map<std::pair<int64_t, bool>, std::filesystem::path> made;
    auto& path = made[{megabytes, flat}];
    if (path.empty()) {
        size_t soundings = 0;
        path = folder().path / ((flat ? "flat_" : "survey_") + std::to_string(megabytes) + ".dxf");
        std::ofstream(path, std::ios::binary) << vexlo_test::survey_drawing(static_cast<size_t>(megabytes) << 20, flat, soundings);
    }
    return path;
}

// A /proc/self/status value in kB ("VmRSS", "VmHWM").
long status_kb(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0 && line.size() > std::strlen(key) && line[std::strlen(key)] == ':') {
            return std::atol(line.c_str() + std::strlen(key) + 1);
        }
    }
    return -1;
}

struct child_read {
    double seconds = 0;
    double entities = 0;
    double peak_bytes = 0; // above what the child held before the read
    bool ok = false;
};

// Reads `path` in a child process: its time, what it read, and its peak memory above the start
// (free memory handed back and the peak reset by /proc/self/clear_refs, so it is the read's own).
child_read read_in_child(const std::filesystem::path& path)
{
    int pipe_ends[2];
    child_read result;
    if (::pipe(pipe_ends) != 0) {
        return result;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_ends[0]);
        // Free memory the parent held goes back first, so that what the read takes shows.
        ::malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = status_kb("VmRSS");
        child_read r;
        const auto t0 = std::chrono::steady_clock::now();
        try {
            const dr::drawing d = dr::read_drawing(path.string(), dr::drawing_format::dxf);
            r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            r.entities = static_cast<double>(d.entities.size());
            r.peak_bytes = static_cast<double>(status_kb("VmHWM") - before) * 1024.0;
            r.ok = true;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
        }
        const ssize_t written = ::write(pipe_ends[1], &r, sizeof r);
        ::_exit(written == sizeof r ? 0 : 1);
    }
    ::close(pipe_ends[1]);
    if (pid > 0 && ::read(pipe_ends[0], &result, sizeof result) != sizeof result) {
        result.ok = false;
    }
    ::close(pipe_ends[0]);
    int status = 0;
    if (pid > 0) {
        ::waitpid(pid, &status, 0);
    }
    return result;
}

void read_survey(benchmark::State& state, bool flat)
{
    const std::filesystem::path& path = survey_file(state.range(0), flat);
    child_read last;
    for (auto _ : state) {
        last = read_in_child(path);
        if (!last.ok) {
            state.SkipWithError("the drawing was not read");
            return;
        }
        state.SetIterationTime(last.seconds);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(last.entities));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
    state.counters["entities"] = last.entities;
    state.counters["peak_MB"] = last.peak_bytes / (1 << 20);
    state.counters["bytes_per_entity"] = last.peak_bytes / last.entities;
}

void BM_FlatDrawing(benchmark::State& state) { read_survey(state, true); }
void BM_SurveyDrawing(benchmark::State& state) { read_survey(state, false); }

// The survey drawing's bytes read into fresh memory: what any reading of it pays.
void BM_FreshRead(benchmark::State& state)
{
    const std::filesystem::path& path = survey_file(state.range(0), false);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(vexlo_bench::read_into_fresh_memory(path, 1 << 16));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
}

// One drawing of one entity, read in this process; items: the vertices read.
void read_one(benchmark::State& state, const std::string& name, const std::string& bytes)
{
    const std::filesystem::path path = folder().path / name;
    std::ofstream(path, std::ios::binary) << bytes;
    size_t vertices = 0;
    for (auto _ : state) {
        const dr::drawing d = dr::read_drawing(path.string(), dr::drawing_format::dxf);
        vertices = d.entities.empty() ? 0 : d.entities.front().vertices.size();
    }
    if (vertices == 0) {
        state.SkipWithError("nothing was read");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(vertices));
}

void BM_LongSpline(benchmark::State& state)
{
    read_one(state, "spline.dxf", vexlo_test::spline_drawing(static_cast<size_t>(state.range(0))));
}

// The baseline: an LWPOLYLINE of the SPLINE's vertices (eight for each control point).
void BM_LwpolylineOfTheSplinesVertices(benchmark::State& state)
{
    read_one(state, "lwpolyline.dxf", vexlo_test::lwpolyline_drawing(8 * static_cast<size_t>(state.range(0))));
}

} // namespace

BENCHMARK(BM_FlatDrawing)->Arg(1)->Arg(5)->Arg(10)->Arg(25)->Arg(50)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SurveyDrawing)->Arg(1)->Arg(5)->Arg(10)->Arg(25)->Arg(50)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreshRead)->Arg(1)->Arg(5)->Arg(10)->Arg(25)->Arg(50)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongSpline)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LwpolylineOfTheSplinesVertices)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond);
