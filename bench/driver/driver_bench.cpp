// The driver under a simulated host.
//  - BM_CommandRoundTrip: the host sets "_NEW_SETTINGS" and waits for "_SETTINGS_READ" (the
//    driver reads the command and acknowledges it), next to a raw event round trip between two
//    processes over the same kind of named events, in the same iteration.
//  - BM_IdleCpu: the driver's CPU time while it waits for commands, as a share of one core.
#include "tools/host_simulator/host_session.h"
#include "tools/host_simulator/run_environment.h"
#include "tools/host_simulator/survey_setup.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(static_cast<double>(v.size() - 1) * p)];
}

double micros_since(Clock::time_point t0) { return std::chrono::duration<double, std::micro>(Clock::now() - t0).count(); }

// A driver started under a fresh run environment, initialised with the simulated survey.
struct DriverUnderTest {
    DriverUnderTest()
        : folder(std::filesystem::temp_directory_path() / ("brevolt-bench-" + std::to_string(getpid()))),
          environment(folder.string(), "")
    {
        options.driverPath = host_sim::RunEnvironment::DefaultDriverPath();
        options.workFolder = environment.Output();
        host = std::make_unique<host_sim::HostSession>(options);
        setup.Build();
        std::string error;
        ok = host->Start(setup, "Bench.db", error) && host->Send(CMD_INIT);
    }
    ~DriverUnderTest()
    {
        if (ok) {
            host->Send(CMD_EXIT);
            host->WaitForDriver(10000);
        }
        host.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    std::filesystem::path folder;
    host_sim::RunEnvironment environment;
    host_sim::SessionOptions options;
    host_sim::SurveySetup setup;
    std::unique_ptr<host_sim::HostSession> host;
    bool ok = false;
};

constexpr int kRoundTrips = 2000;

std::vector<double> raw_event_round_trips()
{
    std::vector<double> us;
    auto ping = ipc::Event::Create("BENCH_PING");
    auto pong = ipc::Event::Create("BENCH_PONG");
    ping->Reset();
    pong->Reset();
    const pid_t peer = fork();
    if (peer == 0) {
        for (int k = 0; k < kRoundTrips; ++k) {
            ping->Wait(INFINITE);
            ping->Reset();
            pong->Set();
        }
        _exit(0);
    }
    for (int k = 0; k < kRoundTrips; ++k) {
        const auto t0 = Clock::now();
        ping->Set();
        pong->Wait(INFINITE);
        pong->Reset();
        us.push_back(micros_since(t0));
    }
    waitpid(peer, nullptr, 0);
    return us;
}

void BM_CommandRoundTrip(benchmark::State& state)
{
    DriverUnderTest driver;
    if (!driver.ok) {
        state.SkipWithError("the driver could not be started");
        return;
    }
    std::vector<double> c50, c99, e50, e99;
    for (auto _ : state) {
        std::vector<double> us;
        for (int k = 0; k < kRoundTrips; ++k) {
            const auto t0 = Clock::now();
            // CMD_RESET: read and acknowledged, no work.
            if (!driver.host->Send(CMD_RESET)) {
                state.SkipWithError("a command was not acknowledged");
                return;
            }
            us.push_back(micros_since(t0));
        }
        const auto raw = raw_event_round_trips();
        c50.push_back(percentile(us, 0.5));
        c99.push_back(percentile(us, 0.99));
        e50.push_back(percentile(raw, 0.5));
        e99.push_back(percentile(raw, 0.99));
    }
    state.counters["command_p50_us"] = percentile(c50, 0.5);
    state.counters["command_p99_us"] = percentile(c99, 0.5);
    state.counters["raw_event_p50_us"] = percentile(e50, 0.5);
    state.counters["raw_event_p99_us"] = percentile(e99, 0.5);
    state.counters["p50_command_over_raw"] = percentile(c50, 0.5) / percentile(e50, 0.5);
}

// User plus system time of a process in seconds.
double process_cpu_seconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    double utime = 0;
    double stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) {
            utime = std::stod(f);
        } else if (i == 15) {
            stime = std::stod(f);
        }
    }
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void BM_IdleCpu(benchmark::State& state)
{
    DriverUnderTest driver;
    if (!driver.ok) {
        state.SkipWithError("the driver could not be started");
        return;
    }
    const pid_t pid = driver.host->DriverPid();
    double percent = 0;
    for (auto _ : state) {
        const double before = process_cpu_seconds(pid);
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        percent += (process_cpu_seconds(pid) - before) / wall * 100.0;
    }
    state.counters["driver_cpu_percent_of_core"] = percent / static_cast<double>(state.iterations());
}

} // namespace

BENCHMARK(BM_CommandRoundTrip)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IdleCpu)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
