/*
 * Reads and writes grid cells that are stored in partitions, each found by layer, level, surface
 * kind, discriminator and keys. The writer creates a missing partition on demand, while the reader
 * can replace an invalid cell by one from a coarser level. The iterator walks a filtered list of
 * one layer's partitions. read_by_partition joins these: it loads each matching partition into the
 * provider's buffer and hands its cells to a callback.
 */
#include "grid5/cell_access.h"

#include "grid5/grid.h"

#include <cmath>
#include <limits>

namespace Vexlo::Grid5 {

bool grid_writer::write(const partition_keys& keys, const cell_index& cell, const grid_cell_data& data)
{
    // The grid must be open, writable and have its origin set, and the data need a configuration,
    // since the surface kind for the lookup comes from it.
    if (!grid_.is_open() || grid_.is_read_only() || !grid_.origin_set() || !data.configuration()) {
        return false;
    }
    const int32_t kind = data.configuration()->surface_kind();
    grid_partition* partition = grid_.find_partition(layer, level, kind, discriminator, keys);
    if (partition == nullptr) {
        partition = grid_partition_manager(grid_).create_partition(layer, level, discriminator, keys);
    }
    if (partition == nullptr || !partition->write_cells(cell, data)) {
        return false;
    }
    // Reached only after the cells were written, so a refused write does not change the grid's
    // empty and modified marks.
    grid_.set_empty(false);
    grid_.set_modified(true);
    return true;
}

// A true result means that a record was read, not that it is valid. Callers that need a valid
// value have to test the data themselves.
bool grid_reader::read(const partition_keys& keys, const cell_index& cell, grid_cell_data& data)
{
    if (!data.configuration()) {
        return false;
    }
    grid_partition* partition =
        grid_.find_partition(layer, level, data.configuration()->surface_kind(), discriminator, keys);
    if (partition == nullptr || !partition->read_cells(cell, 1, 1, data)) {
        return false;
    }
    const auto* surface = data.as_surface();
    bool valid = true;
    try {
        // Only sample 0 is tested, matching the single cell read above. Data that are not already
        // a surface view are wrapped in a temporary one for the test.
        valid = surface != nullptr ? surface->is_valid(0) : surface_grid_cell_data(data).is_valid(0);
    } catch (const record_overrun&) {
        return false; // the record cannot hold its "Flags"
    }
    // Falls back one level at a time, up to coarsest_fallback and never beyond level 7.
    if (!valid && level < coarsest_fallback && level + 1 < 8) {
        const int32_t next = level + 1;
        const int32_t f = 1 << next;
        // Rounds the keys down to a multiple of the coarser span. From level 0 with column 5, next
        // is 1 and f is 2, so the coarse column is 4. The remainder 1 selects the second half of
        // that partition, and cell 10 becomes 64 + 5 = 69.
        const partition_keys coarse{(keys.column / f) * f, (keys.row / f) * f};
        const int32_t half = 1 << level;
        const cell_index coarse_cell{64 * ((keys.column % f) / half) + cell.i / 2,
                                     64 * ((keys.row % f) / half) + cell.j / 2};
        grid_reader coarser(grid_, layer, next);
        // A new reader does not take over these settings, so they are copied; without the limit
        // the search would not carry on to further levels as the caller asked.
        coarser.discriminator = discriminator;
        coarser.coarsest_fallback = coarsest_fallback;
        // The result is ignored on purpose of the contract above: if the coarser partition does
        // not exist, data keep the invalid finer record and the call still returns true.
        coarser.read(coarse, coarse_cell, data);
    }
    return true;
}

bool grid_reader::read_partition(const partition_keys& keys, grid_cell_data& data)
{
    // The buffer must hold exactly one partition's worth of samples. There is no fallback to
    // coarser levels here, so invalid cells are delivered as stored.
    if (data.sample_count() != partition_cell_count || !data.configuration()) {
        return false;
    }
    grid_partition* partition =
        grid_.find_partition(layer, level, data.configuration()->surface_kind(), discriminator, keys);
    return partition != nullptr && partition->read_cells({0, 0}, partition_cells, partition_cells, data);
}

// Collects plain pointers once: the iterator keeps no partition alive and does not see partitions
// added later.
grid_partition_iterator::grid_partition_iterator(grid& owner, int32_t layer) : layer_(layer)
{
    if (owner.has_partition_container(layer)) {
        for (const auto& p : owner.partition_container(layer).items()) {
            partitions_.push_back(p.get());
        }
    }
}

bool grid_partition_iterator::passes(const grid_partition* p) const
{
    if ((level_ != -1 && p->level() != level_) || p->discriminator() != discriminator_) {
        return false;
    }
    const double w = area_.maximum[0] - area_.minimum[0];
    const double h = area_.maximum[1] - area_.minimum[1];
    // Negative sides are set to 0 before multiplying; otherwise an inverted area of -2 by -3 would
    // give 6 and count as a real one. A zero surface switches the area filter off. With a real
    // area, partitions that merely touch its edge pass.
    const double surface = (w > 0 ? w : 0) * (h > 0 ? h : 0);
    if (surface != 0) {
        const bounds2& b = p->bounds();
        return b.minimum[0] <= area_.maximum[0] && area_.minimum[0] <= b.maximum[0] &&
               b.minimum[1] <= area_.maximum[1] && area_.minimum[1] <= b.maximum[1];
    }
    return true;
}

// Leaves the cursor alone, so it may be called in the middle of a walk.
int64_t grid_partition_iterator::count() const
{
    int64_t n = 0;
    for (const grid_partition* p : partitions_) {
        n += passes(p) ? 1 : 0;
    }
    return n;
}

grid_partition* grid_partition_iterator::first()
{
    cursor_ = 0;
    return next();
}

grid_partition* grid_partition_iterator::next()
{
    while (cursor_ < partitions_.size()) {
        // The cursor advances before the test, so the following call resumes after the partition
        // returned here.
        grid_partition* p = partitions_[cursor_++];
        if (passes(p)) {
            return p;
        }
    }
    return nullptr;
}

grid_cell_data_provider::grid_cell_data_provider(grid& owner, int32_t layer)
{
    auto configuration = owner.cell_configuration(layer);
    if (!configuration) {
        // A default configuration lets the buffer be built even for a layer without one;
        // read_by_partition therefore checks the layer's configuration separately.
        configuration = make_cell_configuration(6);
    }
    data_ = std::make_unique<surface_grid_cell_data>(configuration, partition_cell_count);
}

double grid_cell_data_provider::value(int32_t attribute, int32_t cell) const
{
    return data_ ? data_->get_value(attribute, cell) : std::numeric_limits<double>::quiet_NaN();
}

namespace grid_read_functions {

namespace {

bool ca_is_empty_area(const bounds2& area)
{
    return area == empty_bounds();
}

// A predicate replaces the rectangle test entirely. An inverted area, or one with NaN bounds,
// accepts every centre, which is why the comparisons are negated. Edges are inclusive.
bool ca_in_area(const read_options& options, const point2& centre)
{
    if (options.predicate) {
        return options.predicate(centre);
    }
    const bounds2& a = options.area;
    if (!(a.minimum[0] <= a.maximum[0]) || !(a.minimum[1] <= a.maximum[1])) {
        return true;
    }
    return centre[0] >= a.minimum[0] && centre[0] <= a.maximum[0] && centre[1] >= a.minimum[1] &&
           centre[1] <= a.maximum[1];
}

} // namespace

bool read_by_partition(const read_options& options, const cell_function& per_cell, const progress_function& progress)
{
    if (!per_cell || options.target == nullptr) {
        return false;
    }
    grid& g = *options.target;
    grid_cell_data_provider provider(g, options.layer);
    if (provider.data() == nullptr) {
        return false;
    }
    grid_reader reader(g, options.layer, options.level);
    grid_partition_iterator iterator(g, options.layer);
    if (!g.cell_configuration(options.layer) || g.is_empty()) {
        return false;
    }
    if (!ca_is_empty_area(options.area)) {
        iterator.set_level_and_area(options.level, options.area);
    } else {
        iterator.set_level(options.level);
    }
    const int64_t total = iterator.count() * partition_cell_count;
    // Rounded up so that about 50 reports are made: a total of 1000 gives a step of 20, and 1001
    // gives 21. The step is 0 only when the total is 0.
    int64_t step = (total + 49) / 50;
    if (step == 0) {
        step = total;
    }
    int64_t count = 0;
    try {
        for (grid_partition* p = iterator.first(); p != nullptr; p = iterator.next()) {
            reader.discriminator = p->discriminator();
            if (!reader.read_partition(p->keys(), *provider.data())) {
                // An unreadable partition is skipped and does not end the run; its cells are
                // missing from count although total includes them.
                continue;
            }
            for (int32_t j = 0; j < partition_cells; ++j) {
                for (int32_t i = 0; i < partition_cells; ++i) {
                    ++count;
                    const point2 centre = cell_centre(g, options.level, p->keys(), {i, j});
                    if (!ca_in_area(options, centre)) {
                        continue;
                    }
                    // The sample index runs row by row. The provider's buffer is overwritten by
                    // the next partition, so the callback must take what it needs during the call.
                    per_cell(provider, centre, j * partition_cells + i);
                    // With a step of 20 and a total of 1000, reports fall at counts 10, 30, 50,
                    // that is 1, 3 and 5 percent, provided that cell passed the area test. A false
                    // answer stops the run after cells have already been delivered.
                    if (progress && total != 0 && count % step == 10) {
                        if (!progress(static_cast<double>(count) / static_cast<double>(total) * 100.0)) {
                            return false;
                        }
                    }
                }
            }
        }
    } catch (const record_overrun&) {
        return false;
    }
    return true;
}

} // namespace grid_read_functions

} // namespace Vexlo::Grid5
