// One sounding into one layer of the grid: the cell under the position is read, merged with a
// one-sample record of the sounding and written back, at each of the eight levels of detail.
// `Grid5Updater` adds the recording's per-sounding tests (shallower values, accumulation,
// replacement) and the age rule that restarts cells holding old data.
//
// An updater keeps its reader, writer and records for its whole life: no allocation per
// sounding. It runs on its caller's thread and takes no lock.
//
// Each level keeps the record it last read or wrote with where it lies. A sounding that falls
// in the same cell takes that record instead of reading the cell again, but only while the
// partition is still the level's current one, loaded, and unwritten and unloaded since (its
// serial): the read would then copy back the very bytes kept. Every write still goes to the
// partition at once, so nothing else ever sees the grid differently.
#pragma once

#include "grid5/cell_access.h"
#include "grid5/cell_data.h"

#include <array>
#include <cstdint>
#include <memory>

namespace Vexlo::Grid5 {

class grid;

// Merge modes of an updater.
enum grid_merge_mode : int32_t { merge_replace = 0, merge_combine = 1, merge_clear = 2 };

// Test modes of `Grid5Updater`.
enum grid_test_mode : int32_t {
    test_none = 0,
    test_shallower_or_empty = 1,
    test_shallower_only = 2,
    test_accumulate = 3,
    test_replace = 4
};

// The pass gap of the merge into a cell, seconds.
inline constexpr double merge_pass_gap = 60.0;

class grid_updater {
public:
    // `samples` is the sample count of the records (the recording passes 1). A layer without a
    // cell configuration gets records without columns: reads give defaults and writes nothing.
    grid_updater(grid& owner, int32_t layer_id, int32_t samples);
    virtual ~grid_updater();
    grid_updater(const grid_updater&) = delete;
    grid_updater& operator=(const grid_updater&) = delete;

    // x, y in grid coordinates; time in Unix seconds; kind the sounding kind (1 single beam,
    // 2 side scan, 3 multibeam, 0 other); flag_bits ORed into "Flags"; pass_gap (seconds) used
    // when the sounding is added to the sample. True when all eight levels were written; false at
    // the first level whose keys are out of range or whose write failed (coarser levels are then
    // not touched, finer ones stay written).
    virtual bool update(double x, double y, double value, double time, int32_t kind, int32_t flag_bits,
                        const double* pass_gap);

    int32_t layer_id() const { return layer_; }
    int32_t merge_mode = merge_combine;
    int32_t maximum_level = 7;

protected:
    // Finds the cell of (x, y) at `level`, points reader and writer at the level and the current
    // record `cell_` at the level's own, and reads the cell into it (cleared when the read fails).
    // False when the position lies outside the addressable keys.
    bool load_cell(int32_t level, double x, double y, partition_keys& keys, cell_index& cell);
    // Writes `cell_` at the writer's level, keeping what the level remembers in step.
    bool write_cell(int32_t level, const partition_keys& keys, const cell_index& cell);
    // Merges `sample` into the current record by the merge mode.
    void merge(const surface_grid_cell_data& sample);
    // Merges a one-sample record of the sounding into the current record as fill_sample and
    // merge do, combining the sounding straight into the record where that gives the same
    // bytes; `sample` is made only where it is needed.
    void merge_sounding(surface_grid_cell_data& sample, const cell_index& bin, double value, double time, int32_t kind,
                        int32_t flag_bits, const double* pass_gap);
    // The position of (x, y) inside its cell at each level (position_in_cell's 1/256 steps).
    void bins_of(double x, double y, std::array<cell_index, 8>& bins) const;
    // A one-sample record of the sounding at `bin`, the position inside the level's cell.
    static void fill_sample(surface_grid_cell_data& sample, const cell_index& bin, double value, double time,
                            int32_t kind, int32_t flag_bits, const double* pass_gap);

    grid& grid_;
    int32_t layer_;
    std::unique_ptr<grid_reader> reader_;
    std::unique_ptr<grid_writer> writer_;
    // The record of the level being worked on: one of `levels_`.
    surface_grid_cell_data* cell_ = nullptr;
    std::unique_ptr<surface_grid_cell_data> sample_;

private:
    // What a level's record holds: the cell `cell` of partition `partition` as it stood at the
    // partition's write serial `serial` in grid generation `generation`.
    struct kept_cell {
        std::unique_ptr<surface_grid_cell_data> record;
        // Where the level's recent positions fall.
        cell_locator locator;
        bool known = false;
        partition_keys keys;
        cell_index cell;
        const grid_partition* partition = nullptr;
        uint64_t serial = 0;
        uint64_t generation = 0;
    };
    // True when reading (keys, cell) at `level` would give back exactly the kept record.
    bool holds(const kept_cell& kept, int32_t level, const partition_keys& keys, const cell_index& cell) const;
    // Remembers the cell as the level's current partition holds it, if it is that partition's.
    void remember(kept_cell& kept, int32_t level, const partition_keys& keys, const cell_index& cell);

    std::array<kept_cell, 8> levels_;
};

class Grid5Updater : public grid_updater {
public:
    Grid5Updater(grid& owner, int32_t layer_id, int32_t samples);
    ~Grid5Updater() override;

    // True when no level failed; a level skipped by the test mode counts as done.
    bool update(double x, double y, double value, double time, int32_t kind, int32_t flag_bits,
                const double* pass_gap) override;

    // Age rule: with a limit of 0 or less a cell whose "Flags" bit 1 is clear restarts from the
    // sounding; with a positive limit (Unix seconds) a cell whose "Time" is set and older does.
    bool age_flag = false;
    double age_limit = 0.0;
    int32_t test_mode = test_none;

private:
    std::unique_ptr<surface_grid_cell_data> own_sample_;
};

} // namespace Vexlo::Grid5
