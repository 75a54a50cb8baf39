// Partitions (128 x 128 cells of one layer at one level, one block of chain 3 each), the
// directory that lists them (chain 2), the per-layer container that finds them by level and
// keys, and the sparse table behind it.
#pragma once

#include "grid5/cell_data.h"
#include "grid5/cell_geometry.h"
#include "grid5/grid_file.h"
#include "grid5/grid_layout.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace Vexlo::Grid5 {

class grid;

// Allocates cell memory without zeroing it: the cells are read from the file or zeroed on
// purpose, and zeroing them first only to write over them costs a pass over the whole block.
template <typename T>
struct uninitialised_allocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = uninitialised_allocator<U>;
    };
    uninitialised_allocator() = default;
    template <typename U>
    uninitialised_allocator(const uninitialised_allocator<U>&) noexcept
    {
    }
    template <typename U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using partition_cell_buffer = std::vector<uint8_t, uninitialised_allocator<uint8_t>>;

// The cells of a partition are read from the file a row at a time when first used, and a save
// writes back only the rows written since the last one: a sounding touches a handful of cells
// of a block of up to 4 MiB, and the writer saves after every ping.
class grid_partition {
public:
    explicit grid_partition(const partition_directory_entry& entry);
    virtual ~grid_partition() = default;
    grid_partition(const grid_partition&) = delete;
    grid_partition& operator=(const grid_partition&) = delete;

    // Opens the partition through a second handle on the grid's file (its block header is read
    // here, its rows when first used); with `create` the cells start zero instead of being read.
    bool load(const grid_file& file, bool create);
    // The open found the block's header zeroed (see grid::damage): its cells are read as they
    // stand all the same.
    void take_zeroed_header() { header_zeroed_ = true; }
    // Writes the rows written since the last save (the block header and every cell, on the first
    // save of the block).
    void save();
    // save, then drops the handle and the cells.
    void release();
    bool is_loaded() const;
    // Copies `rows` runs of `per_row` records from cell (i, j) on into the cell data.
    bool read_cells(const cell_index& cell, int32_t per_row, int32_t rows, grid_cell_data& data) const;
    // Copies the cell data's records into consecutive cells from (i, j) on; marks dirty.
    bool write_cells(const cell_index& cell, const grid_cell_data& data);

    int32_t layer() const { return layer_; }
    int32_t level() const { return level_; }
    partition_keys keys() const { return {column_, row_}; }
    int64_t position() const { return position_; }
    int32_t surface_kind() const { return surface_kind_; }
    int32_t record_size() const { return record_size_; }
    int32_t discriminator() const { return discriminator_; }
    double cell_size() const { return cell_size_; }
    const bounds2& bounds() const { return bounds_; }
    void set_bounds(const bounds2& b) { bounds_ = b; }
    bool is_dirty() const { return dirty_; }
    bool is_written() const { return header_[24] != 0; }
    double last_use() const { return last_use_; }
    void set_last_use(double t) { last_use_ = t; }
    // Bytes held in memory by the cells (0 while not loaded).
    int64_t cell_bytes() const { return cells_ ? static_cast<int64_t>(cells_->size()) : 0; }
    const std::shared_ptr<partition_cell_buffer>& cells() const { return cells_; }
    // Incremented by every write and load: lets a reader tell whether the cells changed since it
    // looked.
    uint64_t serial() const { return serial_; }

    grid_partition* previous = nullptr;
    grid_partition* next = nullptr;

private:
    // Reads the rows of [first, last] not read yet; false when the file refuses.
    bool load_rows(int32_t first, int32_t last) const;
    int64_t row_bytes() const { return static_cast<int64_t>(record_size_) * partition_cells; }

    std::array<uint8_t, partition_header_size> header_{};
    int32_t layer_ = 0;
    uint8_t level_ = 0;
    bounds2 bounds_;
    double cell_size_ = 0;
    int32_t column_ = 0;
    int32_t row_ = 0;
    int64_t position_ = 0;
    std::shared_ptr<partition_cell_buffer> cells_;
    mutable std::bitset<partition_cells> rows_loaded_;
    std::bitset<partition_cells> rows_dirty_;
    int32_t surface_kind_ = 0;
    int32_t record_size_ = 0;
    int32_t discriminator_ = 0;
    std::unique_ptr<grid_file> handle_;
    bool dirty_ = false;
    double last_use_ = -1.0;
    uint64_t serial_ = 0;
    bool header_zeroed_ = false;
};

// A sparse two-dimensional table of int32 with a default value, held as a tree of `levels`
// levels: upper levels are pointer arrays of bx x by entries, the bottom a leaf of values.
class grid_sparse_matrix {
public:
    grid_sparse_matrix() = default;
    virtual ~grid_sparse_matrix() = default;

    // Refuses a width, height or level count of 1 or less, and more levels than
    // floor(log2(min(width, height)) + 0.5).
    bool setup(int32_t width, int32_t height, int32_t levels, int32_t default_value);
    int32_t get(int32_t x, int32_t y) const;
    bool set(int32_t x, int32_t y, int32_t value);

    int32_t branching_x() const { return bx_; }
    int32_t branching_y() const { return by_; }
    int32_t leaf_width() const { return leaf_w_; }
    int32_t leaf_height() const { return leaf_h_; }
    int32_t non_default_count() const { return non_default_; }
    int64_t bytes_allocated() const { return bytes_; }

private:
    struct node {
        std::vector<std::unique_ptr<node>> children;
        std::vector<int32_t> values;
    };
    size_t upper_index(int32_t k, int32_t x, int32_t y) const;
    size_t leaf_index(int32_t x, int32_t y) const;

    int32_t width_ = 0, height_ = 0, non_default_ = 0, default_ = 0, levels_ = 0;
    int32_t bx_ = 0, by_ = 0, leaf_w_ = 0, leaf_h_ = 0;
    int32_t kx_ = 0, ky_ = 0, lx_ = 0, ly_ = 0;
    std::unique_ptr<node> top_;
    int64_t bytes_ = 0;
};

// The partitions of one layer, in the order they were added, with one table per level from
// (key / 2^L) to the list index of the first partition with those keys; partitions with equal
// keys but another kind or discriminator are chained behind it.
class grid_partition_container {
public:
    grid_partition_container();
    virtual ~grid_partition_container() = default;

    bool add(std::unique_ptr<grid_partition> partition);
    grid_partition* find(int32_t level, int32_t surface_kind, int32_t discriminator, const partition_keys& keys) const;
    const std::vector<std::unique_ptr<grid_partition>>& items() const { return items_; }

private:
    std::vector<std::unique_ptr<grid_partition>> items_;
    std::array<grid_sparse_matrix, 8> tables_;
};

// Reads the directory at open and creates partitions: one directory block in memory while it works.
class grid_partition_manager {
public:
    explicit grid_partition_manager(grid& owner) : grid_(owner) {}
    // Takes every entry in order up to the first empty one, and up to the first whose block does
    // not lie whole inside the data area (a grid cut short keeps the partitions before it).
    bool load_directory();
    // For a grid opened for writing, after load_directory: entries of the last directory block
    // past the ones it took (naming blocks cut short, or past the partition count) are made empty,
    // so that the next entry ends the block's list and no block appended where they pointed is
    // read as theirs. False when the block cannot be read or written.
    bool clear_directory_tail();
    grid_partition* create_partition(int32_t layer, int32_t level, int32_t discriminator, const partition_keys& keys);

private:
    grid& grid_;
    std::vector<uint8_t> block_;
};

} // namespace Vexlo::Grid5
