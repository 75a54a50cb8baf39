/*
 * Feeds one sounding into a layer, level by level from 0 up to `maximum_level`. At each level
 * `load_cell` brings the cell's record into `cell_`, the sounding is merged into it, and
 * `write_cell` puts it back before the next level starts. Between those two calls `cell_` may
 * differ from the partition, so a changed record has to go through `write_cell`, which either
 * brings the kept serial up to date or forgets the record. `Grid5Updater` puts its test and age
 * rule between loading and merging, and a level that fails its test is left unwritten.
 */
#include "grid5/grid_updater.h"

#include "grid5/cell_geometry.h"
#include "grid5/grid.h"

namespace Vexlo::Grid5 {

namespace {

std::shared_ptr<grid_cell_configuration> updater_configuration(const grid& owner, int32_t layer)
{
    auto configuration = owner.cell_configuration(layer);
    // No configuration: records without columns, whose reads give defaults.
    return configuration ? configuration : std::make_shared<grid_cell_configuration>();
}

} // namespace

grid_updater::grid_updater(grid& owner, int32_t layer_id, int32_t samples)
    : grid_(owner), layer_(layer_id), reader_(std::make_unique<grid_reader>(owner, layer_id, 0)),
      writer_(std::make_unique<grid_writer>(owner))
{
    // The writer is constructed from the grid alone, so its layer is set here; its level follows
    // in `load_cell`.
    writer_->layer = layer_id;
    const auto configuration = updater_configuration(owner, layer_id);
    // One record per level, because consecutive soundings often fall in the same cell at several
    // levels; a single shared record would be overwritten at each level and could not be reused
    // for the next sounding.
    for (kept_cell& kept : levels_) {
        kept.record = std::make_unique<surface_grid_cell_data>(configuration, samples);
    }
    // `cell_` owns nothing: it points into `levels_`, and `load_cell` moves it to the record of
    // its level.
    cell_ = levels_[0].record.get();
    sample_ = std::make_unique<surface_grid_cell_data>(configuration, samples);
}

grid_updater::~grid_updater()
{
    cell_ = nullptr;
    for (kept_cell& kept : levels_) {
        kept.record.reset();
    }
    sample_.reset();
    writer_.reset();
    reader_.reset();
}

// The order of the tests matters: `known` and the generation come before anything is read through
// `kept.partition`, since that pointer may only be followed while the generation is unchanged.
bool grid_updater::holds(const kept_cell& kept, int32_t level, const partition_keys& keys,
                         const cell_index& cell) const
{
    // The reader's own path for this cell: the level's current partition, taken as it stands
    // when loaded and of this layer, kind, discriminator and keys, without a coarser fallback.
    // A partition of the generation kept is still alive; one that was neither written nor loaded
    // again since (the serial) holds the bytes kept.
    return kept.known && kept.keys == keys && kept.cell == cell && kept.generation == grid_.generation() &&
           grid_.cache().current(level) == kept.partition && kept.partition->serial() == kept.serial &&
           kept.partition->is_loaded() && reader_->discriminator == kept.partition->discriminator() &&
           reader_->coarsest_fallback <= level && grid_.is_open();
}

// When a condition fails, `known` ends false and the next sounding simply reads the cell again;
// the read or write just done still stands.
void grid_updater::remember(kept_cell& kept, int32_t level, const partition_keys& keys, const cell_index& cell)
{
    const grid_partition* partition = grid_.cache().current(level);
    kept.known = partition != nullptr && partition->is_loaded() && partition->layer() == layer_ &&
                 partition->level() == level && partition->keys() == keys &&
                 partition->surface_kind() == kept.record->configuration()->surface_kind() &&
                 partition->discriminator() == reader_->discriminator &&
                 writer_->discriminator == reader_->discriminator &&
                 partition->record_size() == kept.record->record_size();
    kept.keys = keys;
    kept.cell = cell;
    kept.partition = partition;
    kept.serial = partition != nullptr ? partition->serial() : 0;
    kept.generation = grid_.generation();
}

bool grid_updater::load_cell(int32_t level, double x, double y, partition_keys& keys, cell_index& cell)
{
    reader_->level = level;
    writer_->level = level;
    if (!is_valid_level(level)) {
        return false;
    }
    // Indexing `levels_` relies on the level check above.
    kept_cell& kept = levels_[static_cast<size_t>(level)];
    cell_ = kept.record.get();
    const point2 position{{x, y}};
    if (!kept.locator.locate(grid_.extent(), level, position, keys, cell)) {
        cell_->clear();
        kept.known = false;
        return false;
    }
    if (holds(kept, level, keys, cell)) {
        return true;
    }
    cell_->clear();
    if (reader_->read(keys, cell, *cell_)) {
        remember(kept, level, keys, cell);
    } else {
        // A failed read is not a failure of the load: the sounding merges into an empty record,
        // and `write_cell` then decides whether the level succeeds.
        cell_->clear();
        kept.known = false;
    }
    return true;
}

bool grid_updater::write_cell(int32_t level, const partition_keys& keys, const cell_index& cell)
{
    kept_cell& kept = levels_[static_cast<size_t>(level)];
    // Here `holds` tells that the partition is unchanged since the load, not that the record is:
    // `cell_` already carries the merged sounding.
    if (holds(kept, level, keys, cell) && writer_->layer == layer_ &&
        writer_->discriminator == kept.partition->discriminator() && !grid_.is_read_only() && grid_.origin_set()) {
        // The record came from the level's current partition, unwritten since: the writer would
        // find that very partition (its layer, level, kind, discriminator and keys were checked
        // when the record was remembered) and write the record there.
        grid_partition* partition = grid_.cache().current(level);
        if (partition->write_cells(cell, *cell_)) {
            // This path goes round the writer, so the grid's empty and modified marks are set
            // here.
            grid_.set_empty(false);
            grid_.set_modified(true);
            // Taken after the write, so that the next sounding in this cell finds the serials
            // equal and reuses the record.
            kept.serial = partition->serial();
            return true;
        }
        kept.known = false;
        return false;
    }
    if (!writer_->write(keys, cell, *cell_)) {
        // The record no longer matches the cell.
        kept.known = false;
        return false;
    }
    if (kept.known && kept.keys == keys && kept.cell == cell) {
        // Read (or kept) from the level's current partition just before: the write went there.
        kept.serial = kept.partition->serial();
    } else {
        remember(kept, level, keys, cell);
    }
    return true;
}

void grid_updater::bins_of(double x, double y, std::array<cell_index, 8>& bins) const
{
    const grid_extent_header& extent = grid_.extent();
    positions_in_cells(point2{{x, y}}, point2{{extent.origin_x, extent.origin_y}}, extent.cell_size, bins);
}

// Only the low 16 bits of `flag_bits` are kept: 65539 (0x10003) arrives as 3. A null `pass_gap`
// means the 60 seconds of `merge_pass_gap`.
void grid_updater::fill_sample(surface_grid_cell_data& sample, const cell_index& bin, double value, double time,
                               int32_t kind, int32_t flag_bits, const double* pass_gap)
{
    sample.clear();
    sample.add_sounding(value, bin.i, bin.j, time, kind, static_cast<uint16_t>(flag_bits), 0,
                        pass_gap != nullptr ? *pass_gap : merge_pass_gap);
}

// A mode outside the three leaves the record as loaded, and `merge_clear` ignores the sample.
void grid_updater::merge(const surface_grid_cell_data& sample)
{
    switch (merge_mode) {
    case merge_replace:
        cell_->assign(sample);
        break;
    case merge_combine:
        cell_->combine(&sample, merge_pass_gap);
        break;
    case merge_clear:
        cell_->clear();
        break;
    default:
        break;
    }
}

// When `combine_sounding` returns false, or the mode is not `merge_combine`, the sounding takes
// the longer way through `sample`.
void grid_updater::merge_sounding(surface_grid_cell_data& sample, const cell_index& bin, double value, double time,
                                  int32_t kind, int32_t flag_bits, const double* pass_gap)
{
    if (merge_mode == merge_combine && cell_->combine_sounding(value, bin.i, bin.j, time, kind, merge_pass_gap)) {
        return;
    }
    fill_sample(sample, bin, value, time, kind, flag_bits, pass_gap);
    merge(sample);
}

bool grid_updater::update(double x, double y, double value, double time, int32_t kind, int32_t flag_bits,
                          const double* pass_gap)
{
    // The origin and cell size stay as they are through the levels: one computation serves all.
    std::array<cell_index, 8> bins;
    bins_of(x, y, bins);
    for (int32_t level = 0; level <= maximum_level; ++level) {
        partition_keys keys;
        cell_index cell;
        if (!load_cell(level, x, y, keys, cell)) {
            return false;
        }
        merge_sounding(*sample_, bins[static_cast<size_t>(level)], value, time, kind, flag_bits, pass_gap);
        if (!write_cell(level, keys, cell)) {
            return false;
        }
    }
    return true;
}

Grid5Updater::Grid5Updater(grid& owner, int32_t layer_id, int32_t samples)
    : grid_updater(owner, layer_id, samples),
      own_sample_(std::make_unique<surface_grid_cell_data>(updater_configuration(owner, layer_id), samples))
{
}

Grid5Updater::~Grid5Updater() = default;

bool Grid5Updater::update(double x, double y, double value, double time, int32_t kind, int32_t flag_bits,
                          const double* pass_gap)
{
    // The origin and cell size stay as they are through the levels: one computation serves all.
    std::array<cell_index, 8> bins;
    bins_of(x, y, bins);
    for (int32_t level = 0; level <= maximum_level; ++level) {
        partition_keys keys;
        cell_index cell;
        if (!load_cell(level, x, y, keys, cell)) {
            return false;
        }
        // Both are read before the age rule can clear the cell, so the tests judge the old
        // content.
        const bool valid = cell_->is_valid(0);
        const bool has_sum = cell_->has(key_sigma_x);
        double used = value;
        switch (test_mode) {
        // An empty cell passes. Over a mean of 12.5, a value of 12.0 passes and 12.5 does not.
        case test_shallower_or_empty:
            if (!(has_sum && (!valid || value < cell_->mean_value(0)))) {
                // Each level is judged against its own mean, so level 0 may be skipped while level
                // 1 is written. The skipped record is unchanged and stays reusable.
                continue;
            }
            break;
        // Unlike the case above, an empty cell is skipped, so no new cells are started.
        case test_shallower_only:
            if (!(valid && has_sum && value < cell_->mean_value(0))) {
                continue;
            }
            break;
        case test_accumulate: {
            if (!(valid && has_sum)) {
                continue;
            }
            const double size = cell_size_at_level(grid_.extent().cell_size, level);
            // The value is spread over the cell's area and added to the old mean: 8 in a cell of
            // size 2 over a mean of 10 gives 8 / 4 + 10 = 12. Coarser cells therefore gain less
            // from the same value.
            used = value / (size * size) + cell_->mean_value(0);
            break;
        }
        case test_replace:
            // This sets the member itself, so the mode also holds for later levels and later calls
            // until it is assigned again.
            merge_mode = merge_replace;
            break;
        default:
            break;
        }
        // Reached only by levels that passed the test; clearing first makes the merge below start
        // from an empty record.
        if (age_flag) {
            if (age_limit <= 0.0) {
                if ((cell_->get_int_attribute(key_flags, 0, 0) & 2u) == 0) {
                    cell_->clear();
                }
            } else {
                const double stamp = cell_->get_double_attribute(key_time, 0, 0.0);
                // A time of 0 counts as unset and is kept. With a limit of 1000, a stamp of 999
                // clears the cell and 1000 does not.
                if (stamp != 0.0 && stamp < age_limit) {
                    cell_->clear();
                }
            }
        }
        merge_sounding(*own_sample_, bins[static_cast<size_t>(level)], used, time, kind, flag_bits, pass_gap);
        if (!write_cell(level, keys, cell)) {
            return false;
        }
    }
    return true;
}

} // namespace Vexlo::Grid5
