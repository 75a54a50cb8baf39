// Reading and writing cells by partition: one cell (or a partition's worth) between a cell data
// object and the partition that holds it, a walk over the partitions of a layer and level that
// meet an area, and a whole-layer read that calls a function for every cell.
#pragma once

#include "grid5/cell_data.h"
#include "grid5/cell_geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Vexlo::Grid5 {

class grid;
class grid_partition;

class grid_writer {
public:
    explicit grid_writer(grid& owner) : grid_(owner) {}
    virtual ~grid_writer() = default;
    // Writes the cell data's records into the partition with `keys` at the writer's level from
    // cell (i, j) on, creating the partition when it does not exist. Refused before the origin is
    // fixed and on a read-only grid.
    bool write(const partition_keys& keys, const cell_index& cell, const grid_cell_data& data);

    int32_t layer = -1;
    int32_t level = 0;
    int32_t discriminator = 0;

private:
    grid& grid_;
};

class grid_reader {
public:
    explicit grid_reader(grid& owner) : grid_(owner) {}
    grid_reader(grid& owner, int32_t layer_id, int32_t level_of_detail)
        : layer(layer_id), level(level_of_detail), grid_(owner) {}
    virtual ~grid_reader() = default;
    // Reads one cell; a cell that is not valid is read again from coarser levels up to
    // `coarsest_fallback` (the cell data ends with the record of the last level read). False when
    // the partition is missing or the record cannot hold its "Flags" (a damaged configuration).
    bool read(const partition_keys& keys, const cell_index& cell, grid_cell_data& data);
    // All 16384 cells of a partition (the cell data must hold exactly that many).
    bool read_partition(const partition_keys& keys, grid_cell_data& data);

    int32_t layer = -1;
    int32_t level = 0;
    int32_t discriminator = 0;
    int32_t coarsest_fallback = 0;

private:
    grid& grid_;
};

class grid_partition_iterator {
public:
    grid_partition_iterator(grid& owner, int32_t layer);
    virtual ~grid_partition_iterator() = default;
    void set_level(int32_t level) { level_ = level; }
    void set_level_and_area(int32_t level, const bounds2& area)
    {
        level_ = level;
        area_ = area;
    }
    int64_t count() const;
    grid_partition* first();
    grid_partition* next();

private:
    bool passes(const grid_partition* p) const;

    int32_t layer_;
    int32_t level_ = -1;
    int32_t discriminator_ = 0;
    bounds2 area_;
    std::vector<grid_partition*> partitions_;
    size_t cursor_ = 0;
};

// What the per-cell function of read_by_partition gets: the cells of the partition being read.
class grid_cell_data_provider {
public:
    grid_cell_data_provider(grid& owner, int32_t layer);
    bool is_valid(int32_t cell) const { return data_ && data_->is_valid(cell); }
    // A derived value of the cell (NaN without cell data).
    double value(int32_t attribute, int32_t cell) const;
    surface_grid_cell_data* data() { return data_.get(); }

    // The filter of the provider; the base accepts every cell.
    grid_predicate predicate;

private:
    std::unique_ptr<surface_grid_cell_data> data_;
};

namespace grid_read_functions {

struct read_options {
    grid* target = nullptr;
    int32_t layer = -1;
    int32_t level = 0;
    bounds2 area;
    std::function<bool(const point2&)> predicate;
};

using cell_function = std::function<void(grid_cell_data_provider&, const point2&, int32_t)>;
using progress_function = std::function<bool(double)>;

// Calls `per_cell` for every cell of the layer's partitions at the level whose centre lies in
// the area (the whole layer for an inverted area), with progress about 50 times. False without a
// function, a configuration or partitions, or when the progress answers false. Cell access past
// a record (record_overrun) ends the read with false.
bool read_by_partition(const read_options& options, const cell_function& per_cell, const progress_function& progress);

} // namespace grid_read_functions

} // namespace Vexlo::Grid5
