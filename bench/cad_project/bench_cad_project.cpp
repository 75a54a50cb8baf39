// The CAD engine's project road as the DTM writer uses it: 100,000 points added in arrays of 500
// and the project saved, and the saved project read back; each beside plain fwrite/fread of the
// points' coordinates (24 bytes a point), and beside fwrite/fread of the saved project file's own
// bytes (about 150 bytes a point: entry, record, name and label), in the same run:
//   build/release/bench/cad_project/bench_cad_project --benchmark_repetitions=3
//     --benchmark_enable_random_interleaving=true --benchmark_format=json > cad.json
//   scripts/bench_ratios.py cad.json BM_FwritePoints BM_FreadPoints
#include "bench/scratch_file.h"
#include "cad/engine/engine_model.h"
#include "cad/project/tm_project_file.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// kPoints must stay a multiple of kBatch. The batch loops step by kBatch and take a full batch
// from each start, here 200 batches with the last covering points 99,500 to 99,999; with a
// remainder, the last batch would run past the end of the coordinate vectors.
constexpr int kPoints = 100000;
constexpr int kBatch = 500;

// Coordinates are held as three parallel arrays because NewPointArray takes separate x, y and z
// pointers. The points fill rows of 317 at a spacing of 0.5, with a depth that cycles every seven
// points: point 1000 has column 49 and row 3, so it lies at x 1024.5, y 2001.5, z -10.6.
struct Points {
    std::vector<double> x, y, z;
    Points()
    {
        for (int i = 0; i < kPoints; ++i) {
            x.push_back(1000.0 + (i % 317) * 0.5);
            y.push_back(2000.0 + (i / 317) * 0.5);
            z.push_back(-10.0 - (i % 7) * 0.1);
        }
    }
};

// Built on the first call and shared from then on. The benchmarks call it ahead of their timed
// loops, so the building is not measured.
const Points& points()
{
    static const Points p;
    return p;
}

// One folder serves all the benchmarks here, so each of them uses a file name of its own.
vexlo_bench::ScratchFolder& folder()
{
    static vexlo_bench::ScratchFolder f("cad_project");
    return f;
}

// An iteration covers the whole life of a project: engine reset, removal of the old file,
// construction, layer, 200 batches, save and destruction.
void BM_SaveProjectPoints(benchmark::State& state)
{
    const Points& p = points();
    const std::string path = (folder().path / "save.pro").string();
    for (auto _ : state) {
        // The reset and the removal stay in the timed loop because every iteration needs them:
        // without them, the second save would start from the project the first one left behind.
        Vexlo::TmEngine::reset_engine();
        std::remove(path.c_str());
        CTMProjectFile project(path.c_str(), FALSE, FALSE, TRUE);
        const int32_t layer = project.GetOrCreateLayer("HEAD 1");
        for (int i = 0; i < kPoints; i += kBatch) {
            project.NewPointArray(&p.x[i], &p.y[i], &p.z[i], kBatch, layer);
        }
        benchmark::DoNotOptimize(project.SaveProject(nullptr, 0, FALSE));
    }
    // Items are points in all the benchmarks here, so their items_per_second can be divided by one
    // another whatever number of bytes each one moves.
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// Makes one fwrite call for each point, not for each batch, and leaves it to stdio to gather the
// 24-byte pieces into larger writes.
void BM_FwritePoints(benchmark::State& state)
{
    const Points& p = points();
    const std::string path = (folder().path / "fwrite.bin").string();
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "wb");
        for (int i = 0; i < kPoints; i += kBatch) {
            for (int k = i; k < i + kBatch; ++k) {
                // The three arrays have to be interleaved here, since one point's coordinates are
                // not adjacent in memory.
                const double v[3] = {p.x[k], p.y[k], p.z[k]};
                std::fwrite(v, sizeof v, 1, f);
            }
        }
        // Closing flushes what stdio still buffers, so it belongs inside the timed loop. Nothing
        // forces the data onto the disk, so the figure is that of handing the bytes to the system.
        std::fclose(f);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// Saves one project untimed, then times reading that same file again and again. The inner scope
// destroys the writing project object before the first read.
void BM_ReadProjectPoints(benchmark::State& state)
{
    const std::string path = (folder().path / "read.pro").string();
    {
        // A project object opens a file that exists: each repetition starts from no file, or the
        // file would gain another 100,000 points each time.
        Vexlo::TmEngine::reset_engine();
        std::remove(path.c_str());
        CTMProjectFile project(path.c_str(), FALSE, FALSE, TRUE);
        const Points& p = points();
        for (int i = 0; i < kPoints; i += kBatch) {
            project.NewPointArray(&p.x[i], &p.y[i], &p.z[i], kBatch, -1);
        }
        project.SaveProject(nullptr, 0, FALSE);
    }
    for (auto _ : state) {
        int32_t lock = 0;
        benchmark::DoNotOptimize(TM_ReadProject(path.c_str(), &lock));
    }
    int32_t records = 0;
    // The count is taken once, after the last read. It equals kPoints only if each read replaces
    // what the one before it loaded, so a read that failed or added its points to the earlier ones
    // turns the result into an error.
    if (TM_GetObjectCount(&records) != kTmOk || records != kPoints) {
        state.SkipWithError("the project read back does not hold the points written");
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// Reads the coordinates back with a single fread of 2,400,000 bytes, which is 100,000 points of 24
// bytes.
void BM_FreadPoints(benchmark::State& state)
{
    const std::string path = (folder().path / "fread.bin").string();
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        // The vector holds 1.0 in every element. Only the size of the file matters to this
        // baseline, not the values.
        std::vector<double> zeros(3 * kPoints, 1.0);
        std::fwrite(zeros.data(), sizeof(double), zeros.size(), f);
        std::fclose(f);
    }
    // Allocated and filled before the loop, so iterations reuse memory that is already mapped and
    // pay only for opening, reading and closing.
    std::vector<double> back(3 * kPoints);
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(back.data(), sizeof(double), back.size(), f));
        std::fclose(f);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

// The bytes of a saved project of the benchmark's points, made once.
const std::vector<char>& project_bytes()
{
    // The initialiser runs on the first call only. If the saved file cannot be opened, the result
    // is an empty vector, which both callers check before their loops.
    static const std::vector<char> bytes = [] {
        const std::string path = (folder().path / "bytes.pro").string();
        {
            // This scope ends the project object's life before the file is opened for reading
            // below.
            Vexlo::TmEngine::reset_engine();
            std::remove(path.c_str());
            CTMProjectFile project(path.c_str(), FALSE, FALSE, TRUE);
            const Points& p = points();
            const int32_t layer = project.GetOrCreateLayer("HEAD 1");
            for (int i = 0; i < kPoints; i += kBatch) {
                project.NewPointArray(&p.x[i], &p.y[i], &p.z[i], kBatch, layer);
            }
            project.SaveProject(nullptr, 0, FALSE);
        }
        std::vector<char> content;
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            char buffer[1 << 16];
            size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
                // Only the n bytes just read are appended, because the last piece is usually
                // shorter than the buffer.
                content.insert(content.end(), buffer, buffer + n);
            }
            std::fclose(f);
        }
        // The file is no longer needed once its bytes are in memory.
        std::remove(path.c_str());
        return content;
    }();
    return bytes;
}

// The same bytes as a saved project, written through stdio in pieces of one 500-point batch.
void BM_FwriteProjectBytes(benchmark::State& state)
{
    const std::vector<char>& bytes = project_bytes();
    if (bytes.empty()) {
        state.SkipWithError("no project was saved");
        return;
    }
    const std::string path = (folder().path / "fwrite.pro").string();
    // Adding 1 makes the piece at least one byte, so the loop advances, and keeps the number of
    // pieces to 200 at most. For 15,000,000 bytes the piece is 75,001, and the 200th write carries
    // the remaining 74,801.
    const size_t piece = bytes.size() / (kPoints / kBatch) + 1;
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "wb");
        for (size_t at = 0; at < bytes.size(); at += piece) {
            std::fwrite(bytes.data() + at, 1, std::min(piece, bytes.size() - at), f);
        }
        std::fclose(f);
    }
    // Counted as the points the bytes stand for, so the rate compares directly with
    // BM_SaveProjectPoints; the byte rate is reported beside it.
    state.SetItemsProcessed(state.iterations() * kPoints);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

// A saved project's bytes read back whole through stdio.
void BM_FreadProjectBytes(benchmark::State& state)
{
    const std::vector<char>& bytes = project_bytes();
    if (bytes.empty()) {
        state.SkipWithError("no project was saved");
        return;
    }
    const std::string path = (folder().path / "fread.pro").string();
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    // Sized to the file exactly, so one fread can take it whole.
    std::vector<char> back(bytes.size());
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(back.data(), 1, back.size(), f));
        std::fclose(f);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

} // namespace

BENCHMARK(BM_SaveProjectPoints)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FwritePoints)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadProjectPoints)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreadPoints)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FwriteProjectBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreadProjectBytes)->Unit(benchmark::kMillisecond);
// Supplies main, which reads the --benchmark_ options.
BENCHMARK_MAIN();
