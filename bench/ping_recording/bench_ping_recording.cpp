// Pings of 1024 beams from the host's shared ring into a processed-sounding file: read and
// decoded by the ping reader, converted and written by the result writer (node sample, ping,
// TPU, raw footprints, launch angles, index, extents and coverage), against plain buffered
// stdio writing the same number of bytes per ping, in as many writes, in the same run. The
// host's publishing of each batch of pings is not timed.
//   build/release/bench/ping_recording/bench_ping_recording --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// Pings per second: items_per_second.
#include "recording/es/ping_result.h"
#include "recording/mberesult/mbe_buffer_reader.h"
#include "recording/spd2_writer/dtm_writer_spd2.h"
#include "tools/host_simulator/ping_publisher.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace Vexlo;
namespace fs = std::filesystem;

constexpr int kBatch = 64;  // pings per round of the stdio baseline
constexpr int kBeams = 1024;
constexpr int kPacketsPerPing = 5; // node sample, ping, TPU, raw footprints, launch angles

fs::path scratch(const std::string& name)
{
    return fs::temp_directory_path() / ("vexlo_bench_pings_" + std::to_string(::getpid()) + "_" + name);
}

// The run's own folder of named objects, in shared memory as the driver's are.
class IpcFolder {
public:
    IpcFolder() : folder_(fs::path("/dev/shm") / ("vexlo_bench_pings_" + std::to_string(::getpid())))
    {
        fs::create_directories(folder_);
        setenv("VEXLO_IPC_DIR", (folder_ / "ns").c_str(), 1);
    }
    ~IpcFolder()
    {
        unsetenv("VEXLO_IPC_DIR");
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

private:
    fs::path folder_;
};

class Configuration : public ResWriter::IConfiguration {
public:
    Configuration()
    {
        Spd2::CSystem system;
        system.system_id = 4000;
        system.type = 1;
        Spd2::CTransducer transducer;
        transducer.system_id = 4000;
        transducer.transducer_id = 1;
        system.AddTransducer(transducer);
        meta.systems.push_back(system);
    }
    double GetMetersPerUnit() const override { return 1.0; }
    int32_t GetBeamSelectionMode() const override { return 0; }
    const CSurveyLine* GetSurveyLine() const override { return nullptr; }
    Spd2::MetaData CreateMetaData() const override { return meta; }
    Spd2::MetaData meta;
};

host_sim::PingOptions options()
{
    host_sim::PingOptions o;
    o.beams = kBeams;
    o.heads = 1;
    o.rate = 100.0;
    o.systemId = 4000;
    return o;
}

// Reads the ring and writes what it delivered; the number of pings written. As the recording's
// Spd2 writer does, one ping result is kept and filled for each ping, and the ping's beams are
// handed on beside it where the ping holds them.
int64_t read_and_write(MbeResult::BufferReader& reader, ResWriter::CDTMWriterSPD2& writer, Es::PingResult& r)
{
    MbeResult::PingQueue queue;
    reader.ReadPings(queue, false, {});
    int64_t written = 0;
    for (const auto& p : queue) {
        if (const auto* common = dynamic_cast<const MbeResult::CommonPing*>(p.get())) {
            r.Reset();
            r.FillHeaderFrom(*common);
            written += writer.AddPingResult(r, common->beams) ? 1 : 0;
        }
    }
    return written;
}

// The bytes one ping adds to the file, measured once by recording a few pings the same way, so
// that the stdio baseline writes as much whatever order the benchmarks run in (random
// interleaving included). 0 when the set-up fails.
double bytes_per_ping()
{
    static const double measured = [] {
        IpcFolder ipc;
        host_sim::PingPublisher host(options());
        MbeResult::BufferReader reader;
        Configuration config;
        ResWriter::CDTMWriterSPD2 writer;
        const fs::path path = scratch("measure.spd2");
        if (!host.Prepare("MBE_Results") || (reader.Open("MBE_Results", true), !writer.Open(config, path.string()))) {
            return 0.0;
        }
        const auto empty_size = static_cast<double>(fs::file_size(path));
        constexpr int kPings = 32;
        Es::PingResult result;
        for (int i = 0; i < kPings; ++i) {
            host.Publish(i);
        }
        const int64_t written = read_and_write(reader, writer, result);
        writer.Close(writer.GetStatistics(), false);
        const double per_ping = written == kPings
                                    ? (static_cast<double>(fs::file_size(path)) - empty_size) / kPings
                                    : 0.0;
        std::error_code ec;
        fs::remove(path, ec);
        return per_ping;
    }();
    return measured;
}

void BM_PingsFromTheRingIntoSpd2(benchmark::State& state)
{
    IpcFolder ipc;
    host_sim::PingPublisher host(options());
    MbeResult::BufferReader reader;
    Configuration config;
    ResWriter::CDTMWriterSPD2 writer;
    const fs::path path = scratch("pings.spd2");
    if (!host.Prepare("MBE_Results") || (reader.Open("MBE_Results", true), !writer.Open(config, path.string()))) {
        state.SkipWithError("set-up failed");
        return;
    }
    const auto empty_size = static_cast<double>(fs::file_size(path));
    // Pings the host publishes between two looks of the reader (the ring holds 70).
    const auto batch = static_cast<int>(state.range(0));
    int64_t index = 0;
    int64_t written = 0;
    Es::PingResult result;
    for (auto _ : state) {
        state.PauseTiming();
        for (int k = 0; k < batch; ++k) {
            host.Publish(index++);
        }
        state.ResumeTiming();
        written += read_and_write(reader, writer, result);
    }
    writer.Close(writer.GetStatistics(), false);
    if (written != index) {
        state.SkipWithError("pings lost");
    }
    const double per_ping =
        (static_cast<double>(fs::file_size(path)) - empty_size) / static_cast<double>(std::max<int64_t>(written, 1));
    state.counters["bytes_per_ping"] = per_ping;
    state.SetItemsProcessed(written);
    state.SetBytesProcessed(static_cast<int64_t>(per_ping * static_cast<double>(written)));
    fs::remove(path);
}
BENCHMARK(BM_PingsFromTheRingIntoSpd2)->Arg(64)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_FwriteSameBytes(benchmark::State& state)
{
    const double per_ping = bytes_per_ping();
    if (per_ping <= 0.0) {
        state.SkipWithError("measuring the bytes per ping failed");
        return;
    }
    const auto per_packet = static_cast<size_t>(per_ping / kPacketsPerPing);
    const std::vector<uint8_t> bytes(per_packet, 0x5A);
    const fs::path path = scratch("fwrite.bin");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        state.SkipWithError("open failed");
        return;
    }
    int64_t pings = 0;
    for (auto _ : state) {
        for (int k = 0; k < kBatch; ++k) {
            for (int p = 0; p < kPacketsPerPing; ++p) {
                std::fwrite(bytes.data(), 1, bytes.size(), f);
            }
        }
        pings += kBatch;
    }
    std::fclose(f);
    state.SetItemsProcessed(pings);
    state.SetBytesProcessed(static_cast<int64_t>(per_packet) * kPacketsPerPing * pings);
    fs::remove(path);
}
BENCHMARK(BM_FwriteSameBytes)->Unit(benchmark::kMicrosecond)->UseRealTime();


// Decoding ping records of 1024 beams into pooled pings, as the ring reader does under the
// ring's lock, against one memcpy of each record into a buffer of its own: the copy of the
// beams is most of a decode. The records lie one after another as in the host's ring (each
// ping's beams 1,866 bytes into its record); all of them are decoded and held, then released,
// as a look at the ring does.
constexpr int kRecords = 64;

struct Records {
    std::vector<uint8_t> bytes;
    size_t stride = 0;
    size_t length = 0;
};

const Records& ring_records()
{
    static const Records records = [] {
        Records r;
        const MbeResult::CommonPing ping = host_sim::SyntheticSwath(options()).MakePing(0, 1);
        r.length = MbeResult::GetPingRecordSize(ping);
        r.stride = (r.length + 63) / 64 * 64;
        r.bytes.assign(r.stride * kRecords, 0);
        for (int k = 0; k < kRecords; ++k) {
            if (!MbeResult::EncodePingRecord(r.bytes.data() + r.stride * static_cast<size_t>(k), r.length, ping)) {
                r.length = 0;
            }
        }
        return r;
    }();
    return records;
}

void BM_DecodeRingRecords(benchmark::State& state)
{
    const Records& r = ring_records();
    auto pool = MbeResult::CommonPingPool::Create(kRecords);
    std::vector<std::shared_ptr<MbeResult::PingBase>> held(kRecords);
    int64_t decoded = 0;
    for (auto _ : state) {
        for (int k = 0; k < kRecords; ++k) {
            held[static_cast<size_t>(k)] =
                MbeResult::DecodePingRecord(r.bytes.data() + r.stride * static_cast<size_t>(k), r.length, nullptr, pool.get());
        }
        for (auto& ping : held) {
            decoded += ping ? 1 : 0;
            ping.reset();
        }
    }
    if (decoded != state.iterations() * kRecords) {
        state.SkipWithError("a record did not decode");
    }
    state.SetItemsProcessed(decoded);
}
BENCHMARK(BM_DecodeRingRecords)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_MemcpyRingRecords(benchmark::State& state)
{
    const Records& r = ring_records();
    std::vector<std::vector<uint8_t>> copies(kRecords, std::vector<uint8_t>(r.length));
    for (auto _ : state) {
        for (int k = 0; k < kRecords; ++k) {
            std::memcpy(copies[static_cast<size_t>(k)].data(), r.bytes.data() + r.stride * static_cast<size_t>(k), r.length);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_MemcpyRingRecords)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
