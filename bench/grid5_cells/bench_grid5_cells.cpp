// Two costs of the surface grid, each against a baseline doing the same work in the same run:
// - a sounding added to a kind-6 cell record, with the column offsets looked up once per record
//   object (ours) against a search of the configuration's columns for every access;
// - the value range refresh of a layer at level 7 after one cell was written, remembering the
//   ranges of unchanged partitions (ours) against a scan of every partition, which reloads the
//   partitions the cache (mode 3: one per level) has released.
//   build/release/bench/grid5_cells/bench_grid5_cells --benchmark_repetitions=5
#include "../grid5_grid_file.h"
#include "../scratch_file.h"

#include "serialization/byte_codec.h"
#include "grid5/cell_access.h"
#include "grid5/grid.h"
#include "grid5/min_max.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>

namespace {

using namespace Vexlo::Grid5;

// The baseline's access: the first column of the id, searched for every read or write.
template <class T>
T searched_get(const grid_cell_data& d, int32_t id, T fallback)
{
    const grid_bin_property* column = d.configuration()->find_column(id);
    if (column == nullptr) {
        return fallback;
    }
    T value;
    std::memcpy(&value, d.buffer()->data() + column->offset, sizeof(T));
    return value;
}

template <class T>
void searched_set(grid_cell_data& d, int32_t id, T value)
{
    if (const grid_bin_property* column = d.configuration()->find_column(id)) {
        std::memcpy(d.buffer()->data() + column->offset, &value, sizeof(T));
    }
}

void BM_AddSoundingCachedColumns(benchmark::State& state)
{
    surface_grid_cell_data cell(make_cell_configuration(6), 1);
    double v = -10.0;
    for (auto _ : state) {
        cell.add_sounding(v, 12, 200, 1000.0, 1, 0, 0, 60.0);
        v += 0.001;
    }
    benchmark::DoNotOptimize(cell.buffer()->data());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddSoundingCachedColumns);

// The same sounding arithmetic (count, sum, flags, squares, extremes, bins, time) with a search
// per access.
void BM_AddSoundingSearchedColumns(benchmark::State& state)
{
    grid_cell_data cell(make_cell_configuration(6), 1);
    double v = -10.0;
    for (auto _ : state) {
        const double sum = searched_get<double>(cell, key_sigma_x, 0.0);
        const uint16_t flags = searched_get<uint16_t>(cell, key_flags, 0);
        const uint32_t c = searched_get<uint32_t>(cell, key_count, 0);
        searched_set<uint32_t>(cell, key_count, c + 1);
        searched_set<double>(cell, key_sigma_x, sum + v);
        searched_set<uint16_t>(cell, key_flags, static_cast<uint16_t>(flags | 1));
        searched_set<double>(cell, key_sigma_x2, searched_get<double>(cell, key_sigma_x2, 0.0) + v * v);
        const auto value = static_cast<float>(v);
        if (c == 0 || value < searched_get<float>(cell, key_minimum, 0.0f)) {
            searched_set<float>(cell, key_minimum, value);
            searched_set<uint8_t>(cell, key_bin_min_x, 12);
            searched_set<uint8_t>(cell, key_bin_min_y, 200);
        }
        if (c == 0 || value > searched_get<float>(cell, key_maximum, 0.0f)) {
            searched_set<float>(cell, key_maximum, value);
            searched_set<uint8_t>(cell, key_bin_max_x, 12);
            searched_set<uint8_t>(cell, key_bin_max_y, 200);
        }
        searched_get<double>(cell, key_time, 0.0);
        searched_set<double>(cell, key_time, 1000.0);
        searched_set<uint8_t>(cell, key_quality, 1);
        v += 0.001;
    }
    benchmark::DoNotOptimize(cell.buffer()->data());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddSoundingSearchedColumns);

// A grid file with one kind-3 layer and its origin set, as the host's tools make one.
std::filesystem::path make_grid_file()
{
    static vexlo_bench::ScratchFile file{vexlo_bench::scratch_path("grid5.grd5")};
    vexlo_bench::write_grid5_file(file.path, 3, true);
    return file.path;
}

constexpr int32_t bench_partitions = 8;

// Eight level-7 partitions with every cell valid; the cache keeps one per level.
void prepare(grid& g)
{
    if (!g.open(make_grid_file(), false)) {
        return;
    }
    g.cache().set_mode(3);
    surface_grid_cell_data row(g.cell_configuration(1), 128);
    for (int32_t i = 0; i < 128; ++i) {
        row.add_sounding(-10.0 - i * 0.01, 0, 0, 0, 0, 0, i, 0);
    }
    grid_writer writer(g);
    writer.layer = 1;
    writer.level = 7;
    for (int32_t p = 0; p < bench_partitions; ++p) {
        for (int32_t j = 0; j < 128; ++j) {
            writer.write({32768 + 128 * p, 32768}, {0, j}, row);
        }
    }
    g.flush();
}

void write_one_cell(grid& g, int64_t n)
{
    surface_grid_cell_data cell(g.cell_configuration(1), 1);
    cell.add_sounding(-5.0 - static_cast<double>(n % 100), 0, 0, 0, 0, 0, 0, 0);
    grid_writer writer(g);
    writer.layer = 1;
    writer.level = 7;
    writer.write({static_cast<int32_t>(32768 + 128 * (n % bench_partitions)), 32768}, {5, 5}, cell);
}

void BM_RangeRefreshRemembered(benchmark::State& state)
{
    grid g;
    prepare(g);
    int64_t n = 0;
    for (auto _ : state) {
        write_one_cell(g, n++);
        double low = 0;
        double high = 0;
        layer_value_range(g, low, high, 7, 1);
        benchmark::DoNotOptimize(low);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RangeRefreshRemembered)->Unit(benchmark::kMicrosecond);

void BM_RangeRefreshFullScan(benchmark::State& state)
{
    grid g;
    prepare(g);
    int64_t n = 0;
    IProgress progress;
    for (auto _ : state) {
        write_one_cell(g, n++);
        const auto ranges = grid_min_max_list(g, 1, {surface_grid_cell_data::minimum, surface_grid_cell_data::maximum},
                                              7, empty_bounds(), progress);
        benchmark::DoNotOptimize(ranges.size());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RangeRefreshFullScan)->Unit(benchmark::kMicrosecond);

} // namespace
