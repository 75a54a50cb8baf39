// Cells looked up in a GTX grid of 2048 x 2048 floats (16 MiB, so read window by window), the way
// a grid shift does: when the cell is not inside the loaded window (with its margin), the window
// around it is read, then the cell's value is taken from it.
//
// Three readers do the same work on the same cells:
//   loader     the library's gtx_loader: one shared open file, positioned reads, recent windows kept;
//   stream     a stream kept open, one seek and one read per window row on every miss;
//   reopen     the file opened again on every miss, then as `stream`.
// Workloads: random cells anywhere (every lookup misses), two places visited by turns (a forward
// and an inverse step, or two sensors), and a walk along the grid's eastern edge, where the
// margin rule asks for the same window again and again.
#include "bench/scratch_file.h"
#include "geo2/grids/gtx_loader.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

using namespace Vexlo::geo2;

namespace {

constexpr uint32_t side_cells = 2048;
constexpr uint32_t window_edge = 16; // the default half edge: windows of 33 x 33
constexpr uint32_t margin = 2;

// The grid file, made at first use and removed when the program ends.
std::string make_grid()
{
    const std::string p = vexlo_bench::scratch_path("grid.gtx").string();
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    const double header_doubles[4] = {40.0, -10.0, 1.0 / 60, 1.0 / 60};
    const int32_t counts[2] = {int32_t(side_cells), int32_t(side_cells)};
    out.write(reinterpret_cast<const char*>(header_doubles), sizeof header_doubles);
    out.write(reinterpret_cast<const char*>(counts), sizeof counts);
    std::vector<float> row(side_cells);
    for (uint32_t r = 0; r < side_cells; ++r) {
        for (uint32_t c = 0; c < side_cells; ++c) {
            row[c] = float(r) * 0.01f - float(c) * 0.003f;
        }
        out.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size() * sizeof(float)));
    }
    return p;
}

const std::string& grid_path()
{
    static const vexlo_bench::ScratchFile file{make_grid()};
    static const std::string path = file.path.string();
    return path;
}

// The window reader of a loader that reads rows from a stream on every miss.
class stream_reader {
public:
    explicit stream_reader(bool reopen_each_time) : reopen_(reopen_each_time) {}

    double value(uint32_t c, uint32_t r)
    {
        if (!in_window(c, r)) {
            load(c, r);
        }
        return values_[(r - origin_row_) * side_ + (c - origin_column_)];
    }

private:
    bool reopen_;
    std::ifstream stream_;
    std::vector<uint8_t> buffer_;
    std::vector<double> values_;
    uint32_t origin_column_ = 0, origin_row_ = 0, side_ = 0;

    bool in_window(uint32_t i, uint32_t j) const
    {
        if (side_ == 0 || i < origin_column_ || j < origin_row_ || i >= origin_column_ + side_ ||
            j >= origin_row_ + side_) {
            return false;
        }
        if (i + margin > side_cells && j + margin > side_cells) {
            return true;
        }
        return i - margin >= origin_column_ && j - margin >= origin_row_ && i + margin <= origin_column_ + side_ &&
               j + margin <= origin_row_ + side_;
    }

    void load(uint32_t c, uint32_t r)
    {
        if (reopen_ || !stream_.is_open()) {
            stream_.close();
            stream_.open(grid_path(), std::ios::binary);
        }
        const uint32_t s = 2 * window_edge + 1;
        const int64_t h = s / 2;
        const auto first = [&](uint32_t a) {
            return uint32_t(std::clamp<int64_t>(int64_t(a) - h, 0, int64_t(side_cells) - s));
        };
        origin_column_ = first(c);
        origin_row_ = first(r);
        side_ = s;
        buffer_.resize(size_t{s} * s * 4);
        for (uint32_t k = 0; k < s; ++k) {
            stream_.seekg(40 + (std::streamoff(origin_row_ + k) * side_cells + origin_column_) * 4);
            stream_.read(reinterpret_cast<char*>(buffer_.data() + size_t{k} * s * 4), std::streamsize(s) * 4);
        }
        values_.resize(size_t{s} * s);
        for (size_t i = 0; i < values_.size(); ++i) {
            float f;
            std::memcpy(&f, buffer_.data() + i * 4, 4);
            values_[i] = f;
        }
    }
};

// The library's loader, driven as a grid shift drives it.
class loader_reader {
public:
    loader_reader()
    {
        loader_.open(grid_path());
        loader_.read();
    }
    double value(uint32_t c, uint32_t r)
    {
        if (!loaded_ || !loader_.in_window(c, r)) {
            loaded_ = loader_.read_around(int32_t(c), int32_t(r), values_);
        }
        return values_[(r - loader_.window_origin_row()) * loader_.window_columns() +
                       (c - loader_.window_origin_column())];
    }

private:
    gtx_loader loader_;
    std::vector<double> values_;
    bool loaded_ = false;
};

enum workload { random_cells, two_places, eastern_edge };

std::vector<std::pair<uint32_t, uint32_t>> cells(workload w)
{
    std::vector<std::pair<uint32_t, uint32_t>> out;
    std::mt19937 random(42);
    for (uint32_t i = 0; i < 4096; ++i) {
        switch (w) {
        case random_cells:
            out.emplace_back(random() % side_cells, random() % side_cells);
            break;
        case two_places: {
            // Two points 600 cells apart, each creeping north one cell in eight lookups.
            const uint32_t r = 200 + i / 16;
            out.emplace_back(i % 2 ? 300u : 900u, r);
            break;
        }
        case eastern_edge:
            out.emplace_back(side_cells - 1 - (i % 2), 500 + i / 64);
            break;
        }
    }
    return out;
}

template <class Reader>
void run(benchmark::State& state, Reader& reader, workload w)
{
    const auto lookups = cells(w);
    double sum = 0.0;
    for (auto _ : state) {
        for (const auto& [c, r] : lookups) {
            sum += reader.value(c, r);
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(lookups.size()));
}

void bench_loader(benchmark::State& state)
{
    loader_reader reader;
    run(state, reader, workload(state.range(0)));
}

void bench_stream(benchmark::State& state)
{
    stream_reader reader(false);
    run(state, reader, workload(state.range(0)));
}

void bench_reopen(benchmark::State& state)
{
    stream_reader reader(true);
    run(state, reader, workload(state.range(0)));
}

} // namespace

// Argument: 0 random cells, 1 two places by turns, 2 the eastern edge.
BENCHMARK(bench_loader)->Arg(random_cells)->Arg(two_places)->Arg(eastern_edge);
BENCHMARK(bench_stream)->Arg(random_cells)->Arg(two_places)->Arg(eastern_edge);
BENCHMARK(bench_reopen)->Arg(random_cells)->Arg(two_places)->Arg(eastern_edge);
