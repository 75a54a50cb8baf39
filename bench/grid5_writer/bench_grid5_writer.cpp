// The Grid5 writer's binning against a baseline doing the same binning in the same run:
// - ours: pings of 1024 beams over a 200 m x 200 m area through CGrid5Writer (mode 0, one
//   layer, every sounding into its cell at all eight levels of detail, partitions cached);
// - baseline: GMT's `gmt xyz2grd -Am` binning the same soundings into one level (a process per
//   batch, reading the points from a file), when /usr/bin/gmt exists.
// Items are soundings; the ratio of the two items-per-second figures is the comparison. The CPU
// share at 50 Hz x 2 heads x 1024 beams is 102400 / (our soundings per second).
//   build/release/bench/grid5_writer/bench_grid5_writer --benchmark_repetitions=5
#include "../grid5_grid_file.h"
#include "../scratch_file.h"

#include "recording/grid5_writer/grid5_writer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

namespace {

constexpr int bench_beams = 1024;
constexpr int bench_pings = 50; // one batch

class bench_configuration : public Vexlo::Recording::IGridConfiguration {
public:
    explicit bench_configuration(std::string file) : file_(std::move(file)) {}
    int32_t GetGridKind(int32_t) const override { return 1; }
    std::string GetGridFileName(int32_t) const override { return file_; }
    int32_t GetGridCount() const override { return 1; }
    std::array<uint8_t, Vexlo::Recording::kGeodeticSetupSize> GetGeodeticSetup() const override { return {}; }
    double GetGridDistanceLimit() const override { return 0.0; }
    int32_t GetLayerIndex(int32_t, int32_t, int32_t slot) const override { return slot == 0 ? 0 : -1; }
    int32_t GetGridValueMode(int32_t, int32_t) const override { return 0; }
    double GetGridValue(int32_t, int32_t) const override { return 0.0; }
    bool GetGridOption(int32_t, int32_t, int32_t) const override { return false; }

private:
    std::string file_;
};

// One batch of pings: a swath of 1024 beams across a 200 m line, stepping along it.
const std::vector<Vexlo::MbeResult::CommonPing>& batch()
{
    static const std::vector<Vexlo::MbeResult::CommonPing> pings = [] {
        std::vector<Vexlo::MbeResult::CommonPing> out(bench_pings);
        std::mt19937 random(7);
        std::uniform_real_distribution<double> noise(-0.2, 0.2);
        for (int p = 0; p < bench_pings; ++p) {
            auto& ping = out[static_cast<size_t>(p)];
            ping.system_id = 5;
            ping.system_type = 20;
            ping.valid = true;
            ping.time.SetUnixSeconds(1.7e9 + p * 0.02);
            ping.beams.resize(bench_beams);
            for (int b = 0; b < bench_beams; ++b) {
                auto& beam = ping.beams[static_cast<size_t>(b)];
                beam = {};
                beam.x = 1000.0 + b * (200.0 / bench_beams) + noise(random);
                beam.y = 2000.0 + p * 4.0 + noise(random);
                beam.z = -20.0 - b * 0.01;
            }
        }
        return out;
    }();
    return pings;
}

void BM_WriterSoundingsAllLevels(benchmark::State& state)
{
    // The writer opens its grid only in a folder of the project that others cannot write: a
    // folder of the benchmark's own in the temporary folder, on the disk as a survey's grid is.
    static const struct ProjectFolder : vexlo_bench::ScratchFile {
        ProjectFolder() : ScratchFile{vexlo_bench::scratch_path("writer")}
        {
            std::filesystem::create_directory(path);
            std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        }
        ~ProjectFolder() { std::filesystem::remove_all(path); }
    } project;
    const std::filesystem::path file = project.path / "writer.grd5";
    vexlo_bench::write_grid5_file(file, 4, false);
    bench_configuration configuration(file.string());
    // Grid index 0 (index 1 would leave a grid of index 0's to it), cache mode 1, no cache interval.
    auto settings = std::make_unique<GridWriterSettings>(&configuration, [](int32_t) { return true; }, 0, 1, -1);
    settings->project_folder = project.path.string();
    CGrid5Writer writer(std::move(settings), nullptr, nullptr, nullptr);
    writer.OpenFile();
    if (!writer.is_open()) {
        state.SkipWithError("the grid did not open");
        return;
    }
    const auto& pings = batch();
    for (auto _ : state) {
        for (const auto& ping : pings) {
            writer.WriteGridPing(ping, grid_fields_of(ping));
        }
        writer.Flush();
    }
    writer.CloseFile(false);
    state.SetItemsProcessed(state.iterations() * bench_pings * bench_beams);
}
// Both sides in wall time and for at least 3 s each: one run of the baseline is a process of
// a few hundred milliseconds, and a single iteration of each made the ratio swing sixfold.
BENCHMARK(BM_WriterSoundingsAllLevels)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_GmtXyz2grdOneLevel(benchmark::State& state)
{
    if (std::system("test -x /usr/bin/gmt") != 0) {
        state.SkipWithError("gmt is missing (package gmt)");
        return;
    }
    static vexlo_bench::ScratchFile points{vexlo_bench::scratch_path("points.xyz")};
    static vexlo_bench::ScratchFile grid{vexlo_bench::scratch_path("gmt.nc")};
    {
        std::ofstream out(points.path);
        out.precision(10);
        for (const auto& ping : batch()) {
            for (const auto& beam : ping.beams) {
                out << beam.x << ' ' << beam.y << ' ' << beam.z << '\n';
            }
        }
    }
    const std::string command = "cd '" + points.path.parent_path().string() + "' && /usr/bin/gmt xyz2grd '" +
                                points.path.string() + "' -R990/1210/1990/2210 -I1 -r -Am -G'" + grid.path.string() +
                                "' 2>/dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("gmt xyz2grd failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * bench_pings * bench_beams);
}
BENCHMARK(BM_GmtXyz2grdOneLevel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace

BENCHMARK_MAIN();
