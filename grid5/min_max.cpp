/*
 * Computes value ranges of cell attributes over one grid layer. The list functions read the layer
 * partition by partition through read_by_partition and widen one range per attribute in a single
 * pass; the single-attribute and std::function overloads end there too. layer_value_range walks
 * the partitions itself and joins the ranges kept in the grid's range_memos, so that only a
 * partition with an outdated memo is read and scanned. Cells that are not valid take no part, and
 * with no valid cell at all a range stays (0, 0).
 */
#include "grid5/min_max.h"

#include "grid5/cell_access.h"
#include "grid5/grid.h"

#include <memory>

namespace Vexlo::Grid5 {

namespace {

// The first value replaces r outright, because the (0, 0) it starts from is only a placeholder:
// values 5 and 7 give (5, 7), where widening from (0, 0) would give (0, 7).
void mm_widen(range2& r, double v, bool first)
{
    if (first) {
        r = range2{{v, v}};
        return;
    }
    r[0] = v < r[0] ? v : r[0];
    r[1] = v > r[1] ? v : r[1];
}

} // namespace

std::map<int32_t, range2> grid_min_max_list(grid& g, int32_t layer, const std::vector<int32_t>& attributes,
                                            int32_t level, const bounds2& area, IProgress& progress)
{
    std::map<int32_t, range2> result;
    for (int32_t a : attributes) {
        // Entered before the read, so the result has a key for each requested attribute even when
        // no valid cell is met.
        result[a] = range2{{0.0, 0.0}};
    }
    bool first = true;
    grid_read_functions::read_options options;
    options.target = &g;
    options.layer = layer;
    options.level = level;
    options.area = area;
    grid_read_functions::read_by_partition(
        options,
        [&](grid_cell_data_provider& provider, const point2&, int32_t cell) {
            if (!provider.is_valid(cell)) {
                return;
            }
            for (int32_t a : attributes) {
                mm_widen(result[a], provider.value(a, cell), first);
            }
            // Cleared only after the loop over the attributes, which share the flag: cleared
            // inside it, the second attribute would be widened from (0, 0).
            first = false;
        },
        [&](double percentage) { return progress.Progress(percentage, min_max_progress_text, min_max_progress_title); });
    return result;
}

std::map<int32_t, range2> grid_min_max_list(grid& g, int32_t layer, const std::vector<int32_t>& attributes,
                                            int32_t level, const bounds2& area,
                                            const std::function<void(double)>& progress)
{
    sMinMaxProgress wrapper(progress);
    return grid_min_max_list(g, layer, attributes, level, area, wrapper);
}

range2 grid_min_max(grid& g, int32_t layer, int32_t attribute, int32_t level, const bounds2& area, IProgress& progress)
{
    return grid_min_max_list(g, layer, {attribute}, level, area, progress)[attribute];
}

range2 grid_min_max(grid& g, int32_t layer, int32_t attribute, int32_t level, const bounds2& area,
                    const std::function<void(double)>& progress)
{
    sMinMaxProgress wrapper(progress);
    return grid_min_max(g, layer, attribute, level, area, wrapper);
}

namespace {

// The range of the valid records of one partition's cells, from `low` to `high`: `any` false when
// none is valid. Throws record_overrun when a record cannot hold a column it reads.
grid::range_memo mm_scan_partition(const surface_grid_cell_data& data, int32_t low, int32_t high)
{
    grid::range_memo memo;
    for (int32_t cell = 0; cell < partition_cell_count; ++cell) {
        if (!data.is_valid(cell)) {
            continue;
        }
        const double lo = data.get_value(low, cell);
        const double hi = data.get_value(high, cell);
        if (!memo.any) {
            memo.range = range2{{lo, hi}};
            memo.any = true;
        } else {
            memo.range[0] = lo < memo.range[0] ? lo : memo.range[0];
            memo.range[1] = hi > memo.range[1] ? hi : memo.range[1];
        }
    }
    return memo;
}

} // namespace

bool layer_value_range(grid& g, double& minimum, double& maximum, int32_t level, int32_t layer)
{
    const auto configuration = g.cell_configuration(layer);
    if (!configuration) {
        return false;
    }
    const grid_bin_property* low = configuration->find_column(key_minimum);
    const grid_bin_property* high = configuration->find_column(key_maximum);
    // Both columns are needed. With one of them absent, both ends come from the mean, so that a
    // stored minimum is not paired with a largest mean.
    const bool extremes = low != nullptr && high != nullptr && low->offset >= 0 && high->offset >= 0;
    const int32_t low_attribute = extremes ? surface_grid_cell_data::minimum : surface_grid_cell_data::mean;
    const int32_t high_attribute = extremes ? surface_grid_cell_data::maximum : surface_grid_cell_data::mean;
    range2 total{{0.0, 0.0}};
    bool first = true;
    // A whole partition of records, made only when a partition changed since its last scan: the
    // writer asks every second, mostly about partitions it did not touch.
    std::unique_ptr<surface_grid_cell_data> scanned;
    grid_reader reader(g, layer, level);
    grid_partition_iterator iterator(g, layer);
    iterator.set_level(level);
    for (grid_partition* p = g.is_empty() ? nullptr : iterator.first(); p != nullptr; p = iterator.next()) {
        grid::range_memo& memo = g.range_memos()[p];
        // The serial shows whether the cells changed, `extremes` whether the memo was made from
        // the same columns: a range of means cannot stand in for one of minimum and maximum.
        if (!memo.known || memo.serial != p->serial() || memo.extremes != extremes) {
            reader.discriminator = p->discriminator();
            if (!scanned) {
                scanned = std::make_unique<surface_grid_cell_data>(configuration, partition_cell_count);
            }
            // A partition that cannot be read is left out of the total; its memo stays outdated,
            // so the next call tries it again.
            if (!reader.read_partition(p->keys(), *scanned)) {
                continue;
            }
            // A stored configuration can place a column where its value does not fit the record
            // (a damaged file): the range stays unknown, as a whole-layer read reports it, and
            // the partition unscanned.
            try {
                memo = mm_scan_partition(*scanned, low_attribute, high_attribute);
            } catch (const record_overrun&) {
                memo = grid::range_memo{};
                return false;
            }
            memo.known = true;
            // Taken after the read, because grid_partition::load() raises the serial when it
            // brings a partition in; a value from before would outdate the memo at once.
            memo.serial = p->serial();
            memo.extremes = extremes;
        }
        if (memo.any) {
            if (first) {
                total = memo.range;
                first = false;
            } else {
                total[0] = memo.range[0] < total[0] ? memo.range[0] : total[0];
                total[1] = memo.range[1] > total[1] ? memo.range[1] : total[1];
            }
        }
    }
    minimum = total[0];
    maximum = total[1];
    return true;
}

} // namespace Vexlo::Grid5
