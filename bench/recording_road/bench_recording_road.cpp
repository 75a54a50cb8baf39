// The recording road end to end: the host publishes pings of 1024 beams from two heads into
// "MBE_Results", the recording object reads them on its loop (as the driver's main loop does),
// and the DTM writer on its own thread writes them into an Spd2 file, configured from the
// simulator's settings layout. Against fwrite of the same bytes per ping in the same run.
//   build/release/bench/recording_road/bench_recording_road --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
//
// BM_RecordingRoadFlatOut: the host publishes as fast as the road takes them (it waits when the
//   recording has not yet read what it published, so the ring never laps); items_per_second is
//   pings per second from publishing to the file, every ping written.
// BM_RecordingRoadFlatOut/180000: one hour of 50 Hz pings of both heads faster than real time;
//   rss_at_10pc_mb / rss_end_mb: resident memory a tenth into the hour and at its end.
// BM_RecordingRoadAtRate/<pings per second and head>/<seconds>: the host publishes at that rate;
//   counters: latency_p50_ms / latency_p99_ms (publish to the end of the ping's write),
//   max_queue (tasks waiting for the writer at any look), lost (pings the ring lost),
//   rss_start_mb / rss_end_mb (resident memory of the process).
#include "bench/scratch_file.h"
#include "recording/dtm/dtm_writer.h"
#include "recording/nivra_recording.h"
#include "recording/recording_configuration.h"
#include "tools/host_simulator/ping_publisher.h"
#include "tools/host_simulator/survey_setup.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Vexlo::Recording;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kBeams = 1024;
constexpr int kHeads = 2;
constexpr int64_t kLinePings = 20000; // per head

double rss_mb()
{
    std::ifstream in("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    in >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Wraps the DTM writer: notes when each ping's write ended, by ping number and head.
class Timed : public INivraRecordingWriter {
public:
    explicit Timed(std::unique_ptr<CDtmWriter> writer) : m_writer(std::move(writer)) {}
    uint64_t FailedWrites() const { return m_writer->FailedWrites(); }
    void OpenFile() override { m_writer->OpenFile(); }
    void CloseFile(bool split) override { m_writer->CloseFile(split); }
    void PauseFile() override {}
    void WritePing(PingPtr ping) override
    {
        m_writer->WritePing(ping);
        const auto* c = dynamic_cast<const Vexlo::MbeResult::CommonPing*>(ping.get());
        if (c != nullptr) {
            std::lock_guard lock(mutex);
            done.emplace_back(c->ping_number, Clock::now());
            ++written;
        }
    }
    void WriteFix(FixPtr fix) override { m_writer->WriteFix(fix); }
    void Flush() override {}
    void GetLoggerName(std::string& name) override { m_writer->GetLoggerName(name); }
    void OnNewPings() override {}
    void NewSettings() override {}

    std::mutex mutex;
    std::vector<std::pair<int32_t, Clock::time_point>> done;
    std::atomic<int64_t> written{0};

private:
    std::unique_ptr<CDtmWriter> m_writer;
};

class IpcFolder {
public:
    IpcFolder() : m_folder(fs::path("/dev/shm") / ("vexlo_bench_road_" + std::to_string(::getpid())))
    {
        fs::create_directories(m_folder);
        setenv("VEXLO_IPC_DIR", (m_folder / "ns").c_str(), 1);
    }
    ~IpcFolder()
    {
        unsetenv("VEXLO_IPC_DIR");
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }

private:
    fs::path m_folder;
};

// The host's settings, the recording configuration, the ping publisher and the recording with
// its timed DTM writer; the Spd2 file in the scratch folder.
struct Road {
    explicit Road(double rate) : settings(CString("ROAD_SETTINGS"), 1)
    {
        folder = vexlo_bench::scratch_path("road");
        fs::create_directories(folder);
        file = (folder / "Line 0001.spd2").string();
        files.push_back(file);
        host_sim::SurveySetup setup;
        setup.Build();
        settings.Lock();
        setup.WriteSettings(settings, {"A", "B", "C"}, "Line 0001.db", file);
        settings.Unlock();
        ok = config.OnCommandInit(settings) && config.OnCommandSettings(settings);
        host_sim::PingOptions o;
        o.beams = kBeams;
        o.heads = kHeads;
        o.rate = rate;
        o.systemId = host_sim::kMultibeamSystemId;
        o.observationId = host_sim::kMultibeamObservationId;
        host = std::make_unique<host_sim::PingPublisher>(o);
        ok = ok && host->Prepare();
        recording = std::make_unique<CNivraRecording>(true);
        auto timed_writer = std::make_unique<Timed>(std::make_unique<CDtmWriter>(config, config, nullptr, folder.string()));
        timed = timed_writer.get();
        auto wrapper = std::make_unique<RecordingThreadWrapper>(std::move(timed_writer));
        queue = wrapper.get();
        recording->AddWriter(std::move(wrapper));
        recording->ReadAllPings();
        recording->OnRecordEvent();
    }
    ~Road()
    {
        recording.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    // Publisher side: every kLinePings pings a head the recording moves on to a new line file (a
    // file holds at most 4 GB); the file before last is removed to spare the disk.
    void SplitIfDue(int64_t i)
    {
        if (i == 0 || i % kLinePings != 0) {
            return;
        }
        const auto n = static_cast<int>(files.size()) + 1;
        files.push_back((folder / ("Line " + std::to_string(n) + ".spd2")).string());
        settings.Lock();
        host_sim::WriteDtmOutput(settings, files.back(), n);
        settings.Unlock();
        split_to = n;
        if (files.size() >= 3) {
            std::error_code ec;
            fs::remove(files[files.size() - 3], ec);
        }
    }
    // Loop side: the split as the driver makes it on CMD_SPLIT.
    void ServiceSplit()
    {
        if (split_to.exchange(0) != 0) {
            config.OnCommandSplit(settings);
            recording->OnSplitEvent();
        }
    }
    // Stop, then wait for the writer to close the file.
    void Finish()
    {
        recording->OnStopEvent();
        queue->WaitForQueueAtMost(0, std::chrono::seconds(120));
    }

    IpcFolder ipc;
    CIpcRecordBuffer settings;
    RecordingConfiguration config;
    std::unique_ptr<host_sim::PingPublisher> host;
    std::unique_ptr<CNivraRecording> recording;
    Timed* timed = nullptr;
    RecordingThreadWrapper* queue = nullptr;
    fs::path folder;
    std::string file;
    std::vector<std::string> files;
    std::atomic<int> split_to{0};
    bool ok = false;
};

double g_bytes_per_ping = 0.0;

void BM_RecordingRoadFlatOut(benchmark::State& state)
{
    const int64_t pings = state.range(0); // per head and iteration
    int64_t total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Road road(100.0);
        if (!road.ok) {
            state.SkipWithError("set-up failed");
            return;
        }
        state.ResumeTiming();
        std::atomic<bool> done{false};
        // The recording's loop: reads whenever there is something new (the driver looks every
        // 5 ms or after a command), and splits as the driver does on CMD_SPLIT.
        std::thread loop([&] {
            while (!done.load()) {
                road.ServiceSplit();
                road.recording->ReadAllPings();
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
        double rss_tenth = 0.0;
        for (int64_t i = 0; i < pings; ++i) {
            if (i == pings / 10) {
                rss_tenth = rss_mb();
            }
            road.SplitIfDue(i);
            // Never more than 60 pings of a head ahead of the reader: the ring holds 70.
            while (static_cast<int64_t>(road.recording->PingsRead()) < (i - 60) * kHeads) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            road.host->Publish(i);
        }
        while (road.timed->written.load() < pings * kHeads) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        done = true;
        loop.join();
        state.PauseTiming();
        state.counters["rss_at_10pc_mb"] = rss_tenth;
        state.counters["failed_writes"] = static_cast<double>(road.timed->FailedWrites());
        state.counters["rss_end_mb"] = rss_mb();
        road.Finish();
        if (road.files.size() == 1) {
            g_bytes_per_ping = static_cast<double>(fs::file_size(road.file)) / static_cast<double>(pings * kHeads);
        }
        state.counters["files"] = static_cast<double>(road.files.size());
        if (road.recording->LostPings() != 0) {
            state.SkipWithError("pings lost");
        }
        total += pings * kHeads;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(total);
    if (pings < kLinePings) {
        state.counters["bytes_per_ping"] = g_bytes_per_ping;
    }
}
// 2000 pings per head; 180,000 per head is one hour of 50 Hz pings, run as fast as they go
// (memory at a tenth and at the end of the hour).
BENCHMARK(BM_RecordingRoadFlatOut)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RecordingRoadFlatOut)->Arg(180000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_RecordingRoadAtRate(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0)); // per head
    const double seconds = static_cast<double>(state.range(1));
    for (auto _ : state) {
        Road road(rate);
        if (!road.ok) {
            state.SkipWithError("set-up failed");
            return;
        }
        const double rss_start = rss_mb();
        std::atomic<bool> done{false};
        std::atomic<size_t> max_queue{0};
        std::thread loop([&] {
            while (!done.load()) {
                road.ServiceSplit();
                road.recording->ReadAllPings();
                max_queue = std::max(max_queue.load(), road.queue->GetQueueSize());
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        const auto n = static_cast<int64_t>(rate * seconds);
        std::vector<Clock::time_point> published(static_cast<size_t>(n) + 1);
        const auto start = Clock::now();
        for (int64_t i = 0; i < n; ++i) {
            std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                      std::chrono::duration<double>(static_cast<double>(i) / rate)));
            road.SplitIfDue(i);
            published[static_cast<size_t>(i) + 1] = Clock::now(); // ping numbers count from 1
            road.host->Publish(i);
        }
        while (road.timed->written.load() < n * kHeads && Clock::now() - start < std::chrono::duration<double>(seconds + 30)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        done = true;
        loop.join();
        std::vector<double> latency;
        {
            std::lock_guard lock(road.timed->mutex);
            for (const auto& [number, at] : road.timed->done) {
                if (number >= 1 && number <= n) {
                    latency.push_back(std::chrono::duration<double, std::milli>(at - published[static_cast<size_t>(number)]).count());
                }
            }
        }
        std::sort(latency.begin(), latency.end());
        const auto pct = [&](double p) {
            return latency.empty() ? 0.0 : latency[std::min(latency.size() - 1, static_cast<size_t>(p * latency.size()))];
        };
        state.counters["latency_p50_ms"] = pct(0.50);
        state.counters["latency_p99_ms"] = pct(0.99);
        state.counters["max_queue"] = static_cast<double>(max_queue.load());
        state.counters["lost"] = static_cast<double>(road.recording->LostPings());
        state.counters["written"] = static_cast<double>(road.timed->written.load());
        state.counters["failed_writes"] = static_cast<double>(road.timed->FailedWrites());
        state.counters["files"] = static_cast<double>(road.files.size());
        state.counters["rss_start_mb"] = rss_start;
        state.counters["rss_end_mb"] = rss_mb();
        road.Finish();
    }
}
// 50 Hz per head for 10 s (latency); 750 and 1000 Hz per head (1,500 and 2,000 pings/s) for 60 s.
BENCHMARK(BM_RecordingRoadAtRate)->Args({50, 10})->Args({750, 60})->Args({1000, 60})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_FwriteSameBytes(benchmark::State& state)
{
    if (g_bytes_per_ping <= 0.0) {
        state.SkipWithError("run with the flat-out benchmark first (it measures the bytes per ping)");
        return;
    }
    constexpr int kPacketsPerPing = 5;
    const auto per_packet = static_cast<size_t>(g_bytes_per_ping / kPacketsPerPing);
    const std::vector<uint8_t> bytes(per_packet, 0x5A);
    static vexlo_bench::ScratchFile scratch{vexlo_bench::scratch_path("road_fwrite.bin")};
    int64_t pings = 0;
    for (auto _ : state) {
        std::FILE* f = std::fopen(scratch.path.c_str(), "wb");
        for (int64_t k = 0; k < 2000 * kHeads; ++k) {
            for (int p = 0; p < kPacketsPerPing; ++p) {
                std::fwrite(bytes.data(), 1, bytes.size(), f);
            }
        }
        std::fclose(f);
        pings += 2000 * kHeads;
    }
    state.SetItemsProcessed(pings);
}
BENCHMARK(BM_FwriteSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
