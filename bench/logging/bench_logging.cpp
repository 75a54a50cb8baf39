// Logged lines per second to a file with a flush per message (each call returns after its line
// was handed to the system), ours against spdlog's file sink with the same flush policy and the
// same line, 1 and 4 threads, wall-clock rates; and the cost of a message below the level.
// Repetitions alternate in random order; scripts/bench_ratios.py gives medians and ranges:
//   build/release/bench/logging/bench_logging --benchmark_filter=FileLine --benchmark_repetitions=7
//     --benchmark_enable_random_interleaving=true --benchmark_format=json > logging.json
//   scripts/bench_ratios.py logging.json BM_SpdlogFileLine/real_time/threads:1
//     BM_SpdlogFileLine/real_time/threads:4
#include "foundation/logging/slog.h"

#include <benchmark/benchmark.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

std::string bench_file(const char* name)
{
    return (std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(::getpid()) + ".log"))
        .string();
}

// One stamped line per message, handed to the file and flushed before the call returns.
void BM_SLogFileLine(benchmark::State& state)
{
    const std::string path = bench_file("bench_slog_");
    SLog::configure(2, SLog::OptionFile, 0, path, false, 3, true, true);
    int i = 0;
    for (auto _ : state) {
        SLog::log(0, SLog::Info, "ping %d accepted, depth %.2f m", ++i, 12.5);
    }
    SLog::shutdown();
    std::filesystem::remove(path);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SLogFileLine)->Threads(1)->Threads(4)->UseRealTime();

// The same line shape through spdlog's file sink, flushing after every message.
void BM_SpdlogFileLine(benchmark::State& state)
{
    static std::shared_ptr<spdlog::logger> logger;
    static std::string path;
    if (state.thread_index() == 0) {
        path = bench_file("bench_spdlog_");
        logger = spdlog::basic_logger_mt("bench", path, true);
        logger->set_pattern("%d/%m/%Y %H:%M:%S.%e ->  %-7l: %v");
        logger->flush_on(spdlog::level::trace);
    }
    int i = 0;
    for (auto _ : state) {
        logger->info("ping {} accepted, depth {:.2f} m", ++i, 12.5);
    }
    if (state.thread_index() == 0) {
        spdlog::drop("bench");
        logger.reset();
        std::filesystem::remove(path);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpdlogFileLine)->Threads(1)->Threads(4)->UseRealTime();

// A message the level does not admit: one load and one comparison.
void BM_SLogBelowLevel(benchmark::State& state)
{
    SLog::set_level(1);
    int i = 0;
    for (auto _ : state) {
        SLog::log(0, SLog::Debug, "ping %d accepted, depth %.2f m", ++i, 12.5);
    }
    SLog::set_level(0);
}
BENCHMARK(BM_SLogBelowLevel);

void BM_SpdlogBelowLevel(benchmark::State& state)
{
    const std::string path = bench_file("bench_spdlog_below_");
    auto logger = spdlog::basic_logger_mt("below", path, true);
    logger->set_level(spdlog::level::err);
    int i = 0;
    for (auto _ : state) {
        logger->debug("ping {} accepted, depth {:.2f} m", ++i, 12.5);
    }
    spdlog::drop("below");
    logger.reset();
    std::filesystem::remove(path);
}
BENCHMARK(BM_SpdlogBelowLevel);

} // namespace

