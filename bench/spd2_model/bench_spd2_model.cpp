// Loading the whole-file model of a file of 10^6 pings (two beams each, with their raw
// footprints and a node sample per ping, as the result writer stores them) against reading
// the same file's bytes with stdio in the same run; and the model's along-line order of 10^6
// values (with many ties) against std::sort of the same values.
//   build/release/bench/spd2_model/bench_spd2_model --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// Pings per second: items_per_second. The file is made once in a temporary folder (under
// /dev/shm when there is one, else the system's temporary folder) and removed at exit.
#include "spd2/file/spd_file.h"
#include "spd2/file/spd_model.h"
#include "spd2/records/metadata.h"
#include "spd2/records/node_data.h"
#include "spd2/records/ping.h"

#include "bench/fresh_read.h"
#include "bench/scratch_file.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace Vexlo;
using namespace Vexlo::Spd2;

constexpr int kPings = 1000000;

// The file of the run, written on first use and removed with its folder at exit.
class BenchFile {
public:
    BenchFile() : path_(folder_.path / "pings.spd2") { ok_ = Write(); }
    const std::filesystem::path& path() const { return path_; }
    bool ok() const { return ok_; }

private:
    bool Write()
    {
        SpdFile file;
        if (!file.Open(path_, SpdFile::kCreate)) {
            return false;
        }
        MetaData meta;
        CSystem system;
        system.system_id = 7;
        system.type = 2;
        CTransducer transducer;
        transducer.system_id = 7;
        transducer.transducer_id = 1;
        transducer.node_id = 1;
        system.AddTransducer(transducer);
        meta.systems.push_back(system);
        file.WriteMetaData(meta);
        CPing ping;
        ping.ResizeBeams(2);
        ping.raw_footprints.footprints.resize(2);
        ping.MutableTpu().Clear();
        for (int i = 0; i < kPings; ++i) {
            const double time = 5097600000.0 + 0.05 * i;
            ping.SetTime(time);
            ping.SetPingId(static_cast<uint32_t>(i));
            ping.SetPosition(3, 500000.0 + 0.01 * (i % 1000), 6000000.0 + 0.2 * i, 0.0);
            ping.beams[0].SetOffsets(-30.0, 0.0, 20.0);
            ping.beams[1].SetOffsets(30.0, 0.0, 21.0);
            ping.RecomputeFlags();
            CSPDNodeData sample;
            sample.node_id = 1;
            sample.time.SetTotalSeconds(time);
            if (!file.WriteNodeData(1, -1, sample) || !file.WritePing(7, 1, ping, 0) || !file.WritePing(7, 1, ping, 2)) {
                return false;
            }
        }
        return file.Close();
    }

    vexlo_bench::ScratchFolder folder_{"spd2_model"};
    std::filesystem::path path_;
    bool ok_ = false;
};

const BenchFile& bench_file()
{
    static const BenchFile file;
    return file;
}

void BM_LoadModel(benchmark::State& state)
{
    const BenchFile& source = bench_file();
    if (!source.ok()) {
        state.SkipWithError("the file could not be written");
        return;
    }
    for (auto _ : state) {
        SpdFile file(static_cast<SpdFile::Reading>(state.range(0)));
        CSPD model;
        if (!file.Open(source.path(), SpdFile::kRead) || !LoadModel(file, model) || model.CountPings() != kPings) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(model.nodes.Size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPings);
    state.counters["file_MB"] = double(std::filesystem::file_size(source.path())) / 1e6;
}
// Argument: how the file is read, as SpdFile::Reading (0 the standard stream, where seeks are
// system calls; 2 the memory map; 3 positional reads into a growing window of its own).
BENCHMARK(BM_LoadModel)->Arg(0)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_ReadFileBytes(benchmark::State& state)
{
    const BenchFile& source = bench_file();
    if (!source.ok()) {
        state.SkipWithError("the file could not be written");
        return;
    }
    std::vector<char> buffer(std::filesystem::file_size(source.path()));
    for (auto _ : state) {
        std::FILE* f = std::fopen(source.path().c_str(), "rb");
        if (f == nullptr || std::fread(buffer.data(), 1, buffer.size(), f) != buffer.size()) {
            state.SkipWithError("read failed");
            if (f != nullptr) {
                std::fclose(f);
            }
            break;
        }
        std::fclose(f);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPings);
}
BENCHMARK(BM_ReadFileBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same read into memory taken fresh each time: the floor of any load that holds the file's
// content, whatever it decodes.
void BM_ReadFileIntoFreshMemory(benchmark::State& state)
{
    const BenchFile& source = bench_file();
    const size_t size = source.ok() ? std::filesystem::file_size(source.path()) : 0;
    for (auto _ : state) {
        if (size == 0 || vexlo_bench::read_into_fresh_memory(source.path(), size) != size) {
            state.SkipWithError("read failed");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPings);
}
BENCHMARK(BM_ReadFileIntoFreshMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<double> tied_keys()
{
    std::vector<double> keys(kPings);
    uint64_t state = 5;
    for (double& k : keys) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        k = static_cast<double>((state >> 33) % 50000) * 0.25; // about 20 of each value
    }
    return keys;
}

void BM_SelectionSortOrder(benchmark::State& state)
{
    const std::vector<double> keys = tied_keys();
    for (auto _ : state) {
        benchmark::DoNotOptimize(SelectionSortOrder(keys).data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPings);
}
BENCHMARK(BM_SelectionSortOrder)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StdSortSameKeys(benchmark::State& state)
{
    const std::vector<double> keys = tied_keys();
    for (auto _ : state) {
        std::vector<double> copy = keys;
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPings);
}
BENCHMARK(BM_StdSortSameKeys)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline the selection order is held to: a stable order of the same keys' indices (the
// permutation a sorted selection gives), as std::stable_sort makes it.
void BM_StdStableSortIndices(benchmark::State& state)
{
    const std::vector<double> keys = tied_keys();
    for (auto _ : state) {
        std::vector<size_t> order(keys.size());
        std::iota(order.begin(), order.end(), size_t{0});
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
        benchmark::DoNotOptimize(order.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPings);
}
BENCHMARK(BM_StdStableSortIndices)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
