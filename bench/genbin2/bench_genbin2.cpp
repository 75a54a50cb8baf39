// Appending 50 KiB records (one ping each) to a stream file and reading them back by stream,
// each against plain buffered stdio doing the same bytes in the same run. Repetitions of all
// benchmarks alternate in random order; scripts/bench_ratios.py gives medians and ranges:
//   build/release/bench/genbin2/bench_genbin2 --benchmark_repetitions=7
//     --benchmark_enable_random_interleaving=true --benchmark_format=json > genbin2.json
//   scripts/bench_ratios.py genbin2.json BM_FreadBaseline/real_time
// The files are made in the temporary folder and removed again, also the 100 MB file read.
#include "bench/scratch_file.h"
#include "serialization/genbin2/file.h"
#include "serialization/genbin2/readers.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace Vexlo::GenBin2;

// Writes 2000 records of 50 KiB to a stream file and reads them back, with stdio moving the same
// number of bytes as the yardstick. The append benchmarks each write and remove a file of their
// own, while the two read benchmarks share one that is made on first use. Every row counts its
// bytes as payload plus 14 per record, so the rates can be compared directly.
constexpr size_t kRecord = 50 * 1024;
constexpr int kRecords = 2000; // about 100 MB per pass

std::filesystem::path scratch(const std::string& name) { return vexlo_bench::scratch_path("genbin2_" + name); }

// The bytes follow i * 7 modulo 256, so index 37 holds 259 - 256 = 3. As 7 is odd, every byte
// value occurs once in each run of 256.
std::vector<uint8_t> ping()
{
    std::vector<uint8_t> bytes(kRecord);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7);
    }
    return bytes;
}

void BM_AppendRecords(benchmark::State& state)
{
    const auto path = scratch("append.gb2");
    const std::vector<uint8_t> bytes = ping();
    for (auto _ : state) {
        // A new File per iteration puts opening and closing inside the measured time, as fopen and
        // fclose are in the baseline.
        File file(static_cast<int32_t>(state.range(0)));
        if (!file.open(path, 1, true)) {
            state.SkipWithError("open failed");
            break;
        }
        for (int i = 0; i < kRecords; ++i) {
            file.append({2010, 0, 0}, 1, bytes.data(), kRecord);
        }
        file.close();
    }
    // One iteration counts 2000 * (51200 + 14) = 102,428,000 bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * kRecords * (kRecord + 14));
    std::filesystem::remove(path);
}
// Rates use wall-clock time, so waiting for the disk counts; CPU time would leave it out.
BENCHMARK(BM_AppendRecords)->Arg(1)->Arg(0)->ArgName("io_type")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FwriteBaseline(benchmark::State& state)
{
    const auto path = scratch("fwrite.bin");
    const std::vector<uint8_t> bytes = ping();
    const uint8_t header[14] = {};
    for (auto _ : state) {
        FILE* file = std::fopen(path.c_str(), "wb");
        // These 14,614 zero bytes stand ahead of the first record, the same distance that
        // BM_FreadBaseline skips.
        std::vector<uint8_t> start(256 + 14 + 14344);
        std::fwrite(start.data(), 1, start.size(), file);
        for (int i = 0; i < kRecords; ++i) {
            std::fwrite(header, 1, sizeof header, file);
            std::fwrite(bytes.data(), 1, kRecord, file);
        }
        // fclose writes out what stdio still buffers, so it has to be inside the loop for all
        // bytes to be counted.
        std::fclose(file);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kRecords * (kRecord + 14));
    std::filesystem::remove(path);
}
BENCHMARK(BM_FwriteBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

std::filesystem::path make_read_file()
{
    const auto path = scratch("read.gb2");
    const std::vector<uint8_t> bytes = ping();
    // The shared file is always written with io_type 1, whichever type later reads it.
    File file(1);
    file.open(path, 1, true);
    for (int i = 0; i < kRecords; ++i) {
        file.append({2010, 0, 0}, 1, bytes.data(), kRecord);
    }
    file.close();
    return path;
}

// The static is built on the first call only, so whichever read benchmark runs first makes the
// file and the other reuses it. The returned reference stays valid until the program ends.
const std::filesystem::path& read_file_path()
{
    static const vexlo_bench::ScratchFile read_file{make_read_file()};
    return read_file.path;
}

void BM_ReadStream(benchmark::State& state)
{
    const auto& path = read_file_path();
    for (auto _ : state) {
        File file(static_cast<int32_t>(state.range(0)));
        file.open(path, 2, false);
        FilePool pool(&file);
        // The pool points to the file and the reader uses the pool; declared in this order, they
        // are destroyed in reverse, users first.
        CFileReaderStream reader(pool, StreamKey{2010, 0, 0});
        int64_t records = 0;
        // The header comes before its payload, and the loop ends as soon as either call returns
        // false.
        while (reader.next_header() && reader.read_payload()) {
            ++records;
        }
        benchmark::DoNotOptimize(records);
        // A read that stops early would look fast, so the count must be the 2000 records appended
        // under this key.
        if (records != kRecords) {
            state.SkipWithError("records missing");
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kRecords * (kRecord + 14));
}
BENCHMARK(BM_ReadStream)->Arg(1)->Arg(0)->Arg(2)->ArgName("io_type")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FreadBaseline(benchmark::State& state)
{
    const auto& path = read_file_path();
    // One buffer serves all records and iterations, so its allocation is not timed.
    std::vector<uint8_t> buffer(kRecord);
    uint8_t header[14];
    for (auto _ : state) {
        FILE* file = std::fopen(path.c_str(), "rb");
        // Jumps 14,614 bytes to the first record. From there the loop takes 14 and 51,200 bytes in
        // turn, ignoring the header's content, until a read comes up short.
        std::fseek(file, 256 + 14 + 14344, SEEK_SET);
        int64_t records = 0;
        while (std::fread(header, 1, sizeof header, file) == sizeof header &&
               std::fread(buffer.data(), 1, kRecord, file) == kRecord) {
            ++records;
        }
        std::fclose(file);
        benchmark::DoNotOptimize(records);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kRecords * (kRecord + 14));
}
BENCHMARK(BM_FreadBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
