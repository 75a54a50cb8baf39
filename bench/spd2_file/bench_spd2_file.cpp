// Writing pings of 1024 beams into a processed-sounding file (the ping packet and its raw
// footprints, as the result writer writes every ping) against plain buffered stdio writing
// the same encoded bytes with their record headers in the same run.
//   build/release/bench/spd2_file/bench_spd2_file --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// Pings per second: items_per_second.
#include "serialization/byte_vector_archive.h"
#include "spd2/file/spd_file.h"
#include "spd2/records/ping.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace Vexlo;
using namespace Vexlo::Spd2;

// Times the same two-record ping going through SpdFile and through bare stdio. Both benchmarks
// build it with make_ping, and in each iteration open a file for writing, write kPings pings and
// close it, so opening and closing are part of the time. The stdio side encodes the ping once,
// before its loop, and then repeats the stored bytes, so its time holds no encoding. A ping with
// its raw footprints counts as one item on both sides, which makes the rates directly comparable.
constexpr int kPings = 2000;
constexpr uint32_t kBeams = 1024;

std::filesystem::path scratch(const std::string& name)
{
    return std::filesystem::temp_directory_path() / ("vexlo_bench_spd2_" + std::to_string(::getpid()) + "_" + name);
}

CPing make_ping()
{
    CPing ping;
    ping.SetTime(5097600000.0);
    ping.flags = 0x00040000;
    ping.validated[0] = 500000.0;
    ping.validated[1] = 6000000.0;
    ping.ResizeBeams(kBeams);
    ping.raw_footprints.footprints.resize(kBeams);
    for (uint32_t i = 0; i < kBeams; ++i) {
        // The cast to double comes before the subtraction because i is unsigned; beam 0 lies at
        // -51.2, beam 512 at 0 and beam 1023 at 51.1.
        const double across = (static_cast<double>(i) - kBeams / 2.0) * 0.1;
        ping.beams[i].SetBeamId(static_cast<int16_t>(i));
        ping.beams[i].SetOffsets(across, 0.01 * i, 20.0 + 0.001 * i);
        ping.raw_footprints.footprints[i].SetOffsets(across, 0.0, 20.0);
        ping.raw_footprints.footprints[i].travel_time = 150000 + i;
    }
    return ping;
}

void BM_WritePings(benchmark::State& state)
{
    const auto path = scratch("pings.spd2");
    const CPing ping = make_ping();
    for (auto _ : state) {
        SpdFile file;
        if (!file.Open(path, SpdFile::kCreate)) {
            state.SkipWithError("open failed");
            // SkipWithError marks the run as failed but does not leave the loop, so the break is
            // needed.
            break;
        }
        for (int i = 0; i < kPings; ++i) {
            file.WritePing(7, 1, ping, 0);
            file.WritePing(7, 1, ping, 2);
        }
        file.Close();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPings);
    std::filesystem::remove(path);
}
// Wall-clock time is used so that time spent waiting for the file system counts too.
BENCHMARK(BM_WritePings)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FwriteSameBytes(benchmark::State& state)
{
    const auto path = scratch("fwrite.bin");
    const CPing ping = make_ping();
    ByteVector ping_bytes;
    ByteVector raw_bytes;
    {
        // The archives live in their own block, so they are gone before the byte vectors are read.
        ByteVectorArchive a(ping_bytes);
        ping.serialize_to(a, 9);
        ByteVectorArchive b(raw_bytes);
        ping.raw_footprints.serialize_to(b, 3);
    }
    const uint8_t header[14] = {};
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) {
            state.SkipWithError("open failed");
            break;
        }
        for (int i = 0; i < kPings; ++i) {
            std::fwrite(header, 1, sizeof header, f);
            std::fwrite(ping_bytes.data(), 1, ping_bytes.size(), f);
            std::fwrite(header, 1, sizeof header, f);
            std::fwrite(raw_bytes.data(), 1, raw_bytes.size(), f);
        }
        std::fclose(f);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPings);
    std::filesystem::remove(path);
}
BENCHMARK(BM_FwriteSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
