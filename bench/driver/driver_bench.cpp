// The driver under a simulated host.
//  - BM_CommandRoundTrip: the host sets "_NEW_SETTINGS" and waits for "_SETTINGS_READ" (the
//    driver reads the command and acknowledges it), next to a raw event round trip between two
//    processes over the same kind of named events, in the same iteration.
//  - BM_IdleCpu: the driver's CPU time while it waits for commands, as a share of one core.
//  - BM_ResultEpochs: epochs of results published as fast as possible and stored by the driver
//    (CMD_FIX_UPDATE and CMD_RES_UPDATE per epoch, until the driver has finished its files),
//    against the same publishing with two commands the driver only acknowledges (CMD_RESET);
//    the driver's resident memory is sampled along the run.
#include "tools/host_simulator/host_session.h"
#include "tools/host_simulator/result_publisher.h"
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
        : folder(std::filesystem::temp_directory_path() /
                 ("brevolt-bench-" + std::to_string(getpid()) + "-" + std::to_string(++started))),
          environment(folder.string(), "")
    {
        options.driverPath = host_sim::RunEnvironment::DefaultDriverPath();
        options.workFolder = environment.Output();
        host = std::make_unique<host_sim::HostSession>(options);
        setup.Build();
        // No pings are published: no DTM output is asked for (a recording asked to write one
        // without a file name is lost output, which ends the driver with status 1).
        setup.dtmFormat = 0;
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

    // A folder of its own for each driver: the settings store of a removed folder stays open in
    // this process, and a second driver in a folder of the same name would find no settings.
    static inline int started = 0;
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

// Resident set size of a process in MiB.
double resident_mib(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return -1;
}

// Publishes `epochs` epochs; with `store` the driver records them, else it only acknowledges.
// Returns the seconds until the driver has ended (its files finished); fills the memory samples.
double run_epochs(int64_t epochs, bool store, std::vector<double>& rss)
{
    DriverUnderTest driver;
    if (!driver.ok) {
        return -1;
    }
    host_sim::ResultPublisher publisher(driver.setup, 1);
    if (!publisher.Prepare(*driver.host) || !driver.host->Send(CMD_SETTINGS) || !driver.host->Send(CMD_RECORD)) {
        return -1;
    }
    const pid_t pid = driver.host->DriverPid();
    const int first = store ? CMD_FIX_UPDATE : CMD_RESET;
    const int second = store ? CMD_RES_UPDATE : CMD_RESET;
    const int64_t sample_every = std::max<int64_t>(1, epochs / 20);
    const auto t0 = Clock::now();
    for (int64_t i = 0; i < epochs; ++i) {
        bool ok = false;
        publisher.PublishEpoch(*driver.host, i, ok);
        if (!ok || !driver.host->Send(first) || !driver.host->Send(second)) {
            return -1;
        }
        if (i % sample_every == 0) {
            rss.push_back(resident_mib(pid));
        }
    }
    if (!driver.host->Send(CMD_STOP) || !driver.host->Send(CMD_EXIT) || driver.host->WaitForDriver(600000) != 0) {
        return -1;
    }
    driver.ok = false;
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_ResultEpochs(benchmark::State& state)
{
    const int64_t epochs = state.range(0);
    double stored_s = 0;
    double baseline_s = 0;
    std::vector<double> rss;
    for (auto _ : state) {
        std::vector<double> ignored;
        const double b = run_epochs(epochs, false, ignored);
        const double s = run_epochs(epochs, true, rss);
        if (b < 0 || s < 0) {
            state.SkipWithError("the driver failed");
            return;
        }
        baseline_s += b;
        stored_s += s;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["stored_epochs_per_s"] = static_cast<double>(epochs) * n / stored_s;
    state.counters["acknowledged_only_epochs_per_s"] = static_cast<double>(epochs) * n / baseline_s;
    state.counters["stored_over_acknowledged"] = baseline_s / stored_s;
    if (!rss.empty()) {
        state.counters["driver_rss_first_mib"] = rss.front();
        state.counters["driver_rss_last_mib"] = rss.back();
        state.counters["driver_rss_max_mib"] = *std::max_element(rss.begin(), rss.end());
    }
}

} // namespace

BENCHMARK(BM_ResultEpochs)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CommandRoundTrip)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IdleCpu)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
