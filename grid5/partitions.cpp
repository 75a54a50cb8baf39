/*
 * Keeps a grid's partitions in memory and in its file. grid_partition_manager turns directory
 * entries into grid_partition objects, or appends a new partition block and its entry;
 * grid_partition_container owns the objects and finds them through one grid_sparse_matrix per
 * level. A partition starts with its directory data only: load() must succeed before cells can be
 * read or written, rows then come from the file when needed, and save() writes changes back.
 * Positions in entries count from the file's base, so base() is added before reading or writing.
 */
#include "grid5/partitions.h"

#include "serialization/byte_codec.h"
#include "grid5/grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace Vexlo::Grid5 {

namespace {

// The largest cell record: 32 columns of 8 bytes.
constexpr int32_t pt_max_record_size = 256;

// The header a partition holds from its construction on: kind and length are set and the rest is
// zero, so the value at byte 24, which the first successful save() turns into 1, starts as 0.
std::array<uint8_t, partition_header_size> pt_empty_header()
{
    std::array<uint8_t, partition_header_size> header{};
    encode_block_header({chain_partitions, static_cast<int32_t>(partition_header_size), 0, 0}, header.data());
    return header;
}

} // namespace

grid_partition::grid_partition(const partition_directory_entry& entry)
    : header_(pt_empty_header()), layer_(entry.layer), level_(entry.level), cell_size_(entry.cell_size),
      column_(entry.column), row_(entry.row), position_(entry.position), surface_kind_(entry.surface_kind),
      record_size_(entry.record_size), discriminator_(entry.discriminator)
{
}

// Ties the partition to the file and prepares its cell buffer without reading a row; load_rows()
// does that later. With `create` the cells become zeros and every row counts as loaded, so nothing
// from the file replaces them. A partition already loaded is left as it is. Each failure returns
// before the buffer, the row marks or the handle change.
bool grid_partition::load(const grid_file& file, bool create)
{
    if (!file.is_open()) {
        return false;
    }
    if (is_loaded()) {
        return true;
    }
    auto handle = file.share();
    if (!handle || position_ <= 0 || record_size_ <= 0 || record_size_ > pt_max_record_size) {
        return false;
    }
    const int64_t bytes = static_cast<int64_t>(record_size_) * partition_cell_count;
    // The block must lie inside the data area before its cells are allocated.
    if (position_ + static_cast<int64_t>(partition_header_size) + bytes > handle->end() - handle->base()) {
        return false;
    }
    std::array<uint8_t, partition_header_size> stored{};
    if (!handle->read_absolute(handle->base() + position_, stored.data(), static_cast<int64_t>(stored.size()))) {
        return false;
    }
    const int32_t kind = get_le<int32_t>(stored.data(), 0);
    // Kind 0 is accepted only where header_zeroed_ says that this header is known to be zeroed;
    // otherwise the position does not lead to a partition block.
    if (kind != chain_partitions && !(header_zeroed_ && kind == 0)) {
        return false;
    }
    put_le<int32_t>(header_.data(), 24, get_le<int32_t>(stored.data(), 24) != 0 ? 1 : 0);
    if (!cells_) {
        cells_ = std::make_shared<partition_cell_buffer>();
    }
    cells_->resize(static_cast<size_t>(bytes));
    // With no row marked as loaded, whatever the buffer still holds is ignored until load_rows()
    // fills it.
    rows_loaded_.reset();
    rows_dirty_.reset();
    if (create) {
        std::fill(cells_->begin(), cells_->end(), 0);
        rows_loaded_.set();
    }
    handle_ = std::move(handle);
    // Cells read again from the file are not the ones a reader saw before.
    ++serial_;
    return true;
}

// Brings rows `first` to `last`, both included, into memory. Rows already marked are skipped for
// more than speed: they can hold cells from write_cells() that are not saved yet, and the file's
// older bytes would replace them. With row 2 loaded, a call for rows 0 to 5 makes two reads, rows
// 0 to 1 and 3 to 5. After a failed read the runs before it stay loaded.
bool grid_partition::load_rows(int32_t first, int32_t last) const
{
    if (!handle_ || !cells_) {
        return false;
    }
    const int64_t row = row_bytes();
    const int64_t at = handle_->base() + position_ + static_cast<int64_t>(partition_header_size);
    int32_t r = first;
    while (r <= last) {
        if (rows_loaded_.test(static_cast<size_t>(r))) {
            ++r;
            continue;
        }
        // One read for each run of rows not read yet.
        int32_t end = r;
        while (end + 1 <= last && !rows_loaded_.test(static_cast<size_t>(end + 1))) {
            ++end;
        }
        if (!handle_->read_absolute(at + r * row, cells_->data() + r * row, (end - r + 1) * row)) {
            return false;
        }
        for (int32_t k = r; k <= end; ++k) {
            rows_loaded_.set(static_cast<size_t>(k));
        }
        r = end + 1;
    }
    return true;
}

// The first save writes the whole block, later ones only the runs of changed rows. The dirty marks
// are cleared only when every write succeeded, so a failed save leaves all of them for the next
// try; rows that did get through are then written again with their current bytes.
void grid_partition::save()
{
    if (!handle_ || !handle_->is_open() || handle_->is_read_only() || !dirty_ || position_ == 0 || !cells_) {
        return;
    }
    const int64_t at = handle_->base() + position_;
    bool ok = true;
    if (!is_written()) {
        // The first save writes the whole block: every row must be in memory.
        if (!load_rows(0, partition_cells - 1)) {
            return;
        }
        // The mark at byte 24 is set in a copy, and header_ takes it over only after the write
        // succeeded. Otherwise a failed first save would pass for a written block, and the next
        // one would write just the dirty rows.
        std::array<uint8_t, partition_header_size> header = header_;
        put_le<int32_t>(header.data(), 24, 1);
        std::vector<uint8_t> all(header.begin(), header.end());
        all.insert(all.end(), cells_->begin(), cells_->end());
        ok = handle_->write_absolute(at, all.data(), static_cast<int64_t>(all.size()));
        if (ok) {
            header_ = header;
        }
    } else {
        const int64_t row = row_bytes();
        const int64_t cells_at = at + static_cast<int64_t>(partition_header_size);
        int32_t r = 0;
        while (r < partition_cells && ok) {
            if (!rows_dirty_.test(static_cast<size_t>(r))) {
                ++r;
                continue;
            }
            // Neighbouring dirty rows go out together: rows 1, 2 and 7 take two writes, one for 1
            // to 2 and one for 7.
            int32_t end = r;
            while (end + 1 < partition_cells && rows_dirty_.test(static_cast<size_t>(end + 1))) {
                ++end;
            }
            ok = handle_->write_absolute(cells_at + r * row, cells_->data() + r * row, (end - r + 1) * row);
            r = end + 1;
        }
        // Rows are smaller than the stream's buffer: a saved partition is in the file, not
        // waiting in the buffer for the next write elsewhere.
        ok = ok && handle_->flush();
    }
    if (ok) {
        dirty_ = false;
        rows_dirty_.reset();
    }
}

// save() needs the open handle and the cells, so it comes before both are given up. serial_ is not
// reset: the next load() raises it further, and a range remembered under an earlier serial does
// not match again.
void grid_partition::release()
{
    if (handle_ && handle_->is_open()) {
        save();
        handle_->close();
        cells_.reset();
    }
    handle_.reset();
    rows_loaded_.reset();
    rows_dirty_.reset();
    last_use_ = -1.0;
}

bool grid_partition::is_loaded() const
{
    return handle_ && handle_->is_open();
}

// Copies a window of `rows` rows with `per_row` cells each, starting at `cell`, and packs it
// without gaps: with 8-byte records and 3 cells per row, the second row lands at byte 24 of
// `data`. The target must own its buffer, have the same record size and be large enough. Nothing
// is copied when false is returned.
bool grid_partition::read_cells(const cell_index& cell, int32_t per_row, int32_t rows, grid_cell_data& data) const
{
    if (data.is_view() || !is_loaded() || !cells_ || data.record_size() != record_size_ || !data.buffer() ||
        per_row <= 0 || rows <= 0 || cell.i < 0 || cell.j < 0 || cell.i >= partition_cells || cell.j >= partition_cells) {
        return false;
    }
    const auto rs = static_cast<int64_t>(record_size_);
    const int64_t run = per_row * rs;
    if (static_cast<int64_t>(per_row) * rows * rs > data.byte_size() ||
        (static_cast<int64_t>(cell.j + rows - 1) * partition_cells + cell.i + per_row) > partition_cell_count) {
        return false;
    }
    if (!load_rows(cell.j, cell.j + rows - 1)) {
        return false;
    }
    for (int32_t r = 0; r < rows; ++r) {
        const int64_t from = ((static_cast<int64_t>(cell.j) + r) * partition_cells + cell.i) * rs;
        std::memcpy(data.buffer()->data() + r * run, cells_->data() + from, static_cast<size_t>(run));
    }
    return true;
}

// Takes the samples of `data` as one run of consecutive cells from `cell` on, continuing from the
// end of a row into the next. If a row had 16 cells, 20 samples from i = 4, j = 2 would cover
// cells 36 to 55 in rows 2 and 3. Only memory changes here; save() brings the cells to the file.
// An empty run, or one past the last cell, is refused.
bool grid_partition::write_cells(const cell_index& cell, const grid_cell_data& data)
{
    if (data.is_view() || !is_loaded() || !cells_ || data.record_size() != record_size_ || !data.buffer() ||
        cell.i < 0 || cell.j < 0 || cell.i >= partition_cells || cell.j >= partition_cells) {
        return false;
    }
    const int64_t count = data.sample_count();
    const int64_t first = static_cast<int64_t>(cell.j) * partition_cells + cell.i;
    const int64_t length = count * record_size_;
    if (length <= 0 || first + count > partition_cell_count || length > data.byte_size()) {
        return false;
    }
    // Rows only partly written keep the rest of their cells: those are read first (a row read
    // already needs nothing, and is asked here before a call for each of eight levels per sounding).
    const auto first_row = static_cast<int32_t>(first / partition_cells);
    const auto last_row = static_cast<int32_t>((first + count - 1) / partition_cells);
    const auto row_ready = [this](int32_t row) {
        return rows_loaded_.test(static_cast<size_t>(row)) || load_rows(row, row);
    };
    // In that example 36 is not the start of a row and 56 is not the end of one, so rows 2 and 3
    // are both read first. A row covered from end to end needs no read, as all its cells are
    // replaced.
    if ((first % partition_cells != 0 && !row_ready(first_row)) ||
        ((first + count) % partition_cells != 0 && !row_ready(last_row))) {
        return false;
    }
    std::memcpy(cells_->data() + first * record_size_, data.buffer()->data(), static_cast<size_t>(length));
    for (int32_t r = first_row; r <= last_row; ++r) {
        // The loaded mark protects the new cells: without it the next load_rows() would read the
        // file's old row over them.
        rows_loaded_.set(static_cast<size_t>(r));
        rows_dirty_.set(static_cast<size_t>(r));
    }
    dirty_ = true;
    // Outdates the range that layer_value_range() remembers for this partition.
    ++serial_;
    return true;
}

// Shapes a tree of levels - 1 layers of pointer nodes above leaves of values. For 65536 by 65536
// with 4 levels, log2 is 16, so each node takes 4 bits per axis and has 16 by 16 children, and a
// leaf is 65536 / 16^3 = 16 values wide. Only the top node is made here; set() adds the others. A
// repeated call drops all stored values, while a refused one changes nothing.
bool grid_sparse_matrix::setup(int32_t width, int32_t height, int32_t levels, int32_t default_value)
{
    if (width <= 1 || height <= 1 || levels <= 1) {
        return false;
    }
    auto log2_round = [](int32_t v) { return static_cast<int32_t>(std::floor(std::log2(static_cast<double>(v)) + 0.5)); };
    // Each level needs at least one bit of a coordinate: 8 by 8 with 4 levels has only 3 bits and
    // is refused.
    if (log2_round(std::min(width, height)) < levels) {
        return false;
    }
    width_ = width;
    height_ = height;
    levels_ = levels;
    default_ = default_value;
    const int32_t rx = log2_round(width);
    const int32_t ry = log2_round(height);
    kx_ = static_cast<int32_t>(std::floor(static_cast<double>(rx) / levels + 0.5));
    ky_ = static_cast<int32_t>(std::floor(static_cast<double>(ry) / levels + 0.5));
    bx_ = 1 << kx_;
    by_ = 1 << ky_;
    // The width left for a leaf after the node levels, rounded up to an even number. Size 512 with
    // 4 levels has 9 bits, 9 / 4 rounds to 2 bits per node, and 512 / 4^3 leaves 8.
    auto leaf = [&](int32_t size, int32_t b) {
        const double span = static_cast<double>(size) / std::pow(static_cast<double>(b), levels - 1);
        return 2 * static_cast<int32_t>(std::ceil(span / 2));
    };
    leaf_w_ = std::max(leaf(width, bx_), 1);
    leaf_h_ = std::max(leaf(height, by_), 1);
    lx_ = static_cast<int32_t>(std::ceil(std::log2(static_cast<double>(leaf_w_))));
    ly_ = static_cast<int32_t>(std::ceil(std::log2(static_cast<double>(leaf_h_))));
    top_ = std::make_unique<node>();
    top_->children.resize(static_cast<size_t>(bx_) * by_);
    bytes_ = static_cast<int64_t>(bx_) * by_ * static_cast<int64_t>(sizeof(void*));
    non_default_ = 0;
    return true;
}

// Picks the child at node layer k from kx_ bits of x and ky_ bits of y, highest bits first. In the
// 65536 case the shifts for k = 0, 1, 2 are 12, 8 and 4, so x = 4660 gives 1, 2 and 3, and the
// remaining 4 is left for the leaf.
size_t grid_sparse_matrix::upper_index(int32_t k, int32_t x, int32_t y) const
{
    const int32_t sx = lx_ + kx_ * (levels_ - 2 - k);
    const int32_t sy = ly_ + ky_ * (levels_ - 2 - k);
    const int32_t fx = (x >> sx) & (bx_ - 1);
    const int32_t fy = (y >> sy) & (by_ - 1);
    return static_cast<size_t>(fx + fy * bx_);
}

// Uses the bits below those of upper_index(), with the leaf stored row by row: in a 16 by 16 leaf,
// x = 4660 and y = 17 give 1 * 16 + 4 = 20.
size_t grid_sparse_matrix::leaf_index(int32_t x, int32_t y) const
{
    const int32_t fx = x & ((1 << lx_) - 1);
    const int32_t fy = y & ((1 << ly_) - 1);
    return static_cast<size_t>(fy * leaf_w_ + fx);
}

// A missing child means that nothing below it was ever set, so the default is the answer.
// Coordinates outside the matrix, and a matrix not set up, give the default too.
int32_t grid_sparse_matrix::get(int32_t x, int32_t y) const
{
    if (!top_ || x < 0 || y < 0 || x >= width_ || y >= height_) {
        return default_;
    }
    const node* n = top_.get();
    for (int32_t k = 0; k < levels_ - 1; ++k) {
        const auto& child = n->children[upper_index(k, x, y)];
        if (!child) {
            return default_;
        }
        n = child.get();
    }
    const size_t at = leaf_index(x, y);
    return at < n->values.size() ? n->values[at] : default_;
}

// Creates the nodes missing on the way down, even when `value` is the default. The child made at k
// = levels_ - 2 is a leaf, filled with the default so that its other slots still read as unset;
// those above it hold empty child pointers. bytes_ grows with each allocation.
bool grid_sparse_matrix::set(int32_t x, int32_t y, int32_t value)
{
    if (!top_ || x < 0 || y < 0 || x >= width_ || y >= height_) {
        return false;
    }
    node* n = top_.get();
    for (int32_t k = 0; k < levels_ - 1; ++k) {
        auto& child = n->children[upper_index(k, x, y)];
        if (!child) {
            child = std::make_unique<node>();
            if (k < levels_ - 2) {
                child->children.resize(static_cast<size_t>(bx_) * by_);
                bytes_ += static_cast<int64_t>(bx_) * by_ * static_cast<int64_t>(sizeof(void*));
            } else {
                child->values.assign(static_cast<size_t>(leaf_w_) * leaf_h_, default_);
                bytes_ += static_cast<int64_t>(leaf_w_) * leaf_h_ * static_cast<int64_t>(sizeof(int32_t));
            }
        }
        n = child.get();
    }
    const size_t at = leaf_index(x, y);
    if (at >= n->values.size()) {
        return false;
    }
    int32_t& slot = n->values[at];
    // The count moves only when a slot changes between default and not default; replacing 5 by 7
    // leaves it alone when the default is -1.
    if (slot == default_ && value != default_) {
        ++non_default_;
    } else if (slot != default_ && value == default_) {
        --non_default_;
    }
    slot = value;
    return true;
}

// Each level halves the slots per side, from 65536 at level 0 to 512 at level 7. The default -1
// can stand for "no partition" because the stored values are indexes into items_, which start at
// 0.
grid_partition_container::grid_partition_container()
{
    for (int32_t level = 0; level < 8; ++level) {
        tables_[static_cast<size_t>(level)].setup(65536 >> level, 65536 >> level, 4, -1);
    }
}

// Takes ownership and files the partition under its column and row shifted by the level: at level
// 3, columns 40 to 47 share slot 5. The slot holds the index of the first partition there; later
// ones, told apart by surface kind and discriminator, are linked behind it in the order they were
// added. When false is returned the partition is destroyed.
bool grid_partition_container::add(std::unique_ptr<grid_partition> partition)
{
    if (!partition || !is_valid_level(partition->level())) {
        return false;
    }
    const int32_t level = partition->level();
    grid_sparse_matrix& table = tables_[static_cast<size_t>(level)];
    const int32_t x = partition->keys().column >> level;
    const int32_t y = partition->keys().row >> level;
    const int32_t index = table.get(x, y);
    if (index == -1) {
        // The size before push_back() is the index the partition gets below.
        if (!table.set(x, y, static_cast<int32_t>(items_.size()))) {
            return false;
        }
    } else {
        if (index < 0 || static_cast<size_t>(index) >= items_.size()) {
            return false;
        }
        grid_partition* last = items_[static_cast<size_t>(index)].get();
        while (last->next != nullptr) {
            last = last->next;
        }
        // Plain pointers suffice for the links: items_ holds unique_ptrs, so its growth does not
        // move the partitions themselves.
        last->next = partition.get();
        partition->previous = last;
    }
    items_.push_back(std::move(partition));
    return true;
}

// Follows the chain of the slot and returns the first match, so of two partitions with equal keys,
// kind and discriminator the one added earlier is found.
grid_partition* grid_partition_container::find(int32_t level, int32_t surface_kind, int32_t discriminator,
                                               const partition_keys& keys) const
{
    if (!is_valid_level(level)) {
        return nullptr;
    }
    const int32_t index = tables_[static_cast<size_t>(level)].get(keys.column >> level, keys.row >> level);
    if (index < 0 || static_cast<size_t>(index) >= items_.size()) {
        return nullptr;
    }
    for (grid_partition* p = items_[static_cast<size_t>(index)].get(); p != nullptr; p = p->next) {
        if (p->surface_kind() == surface_kind && p->discriminator() == discriminator) {
            return p;
        }
    }
    return nullptr;
}

namespace {

bounds2 pt_bounds_of(const grid& g, const partition_directory_entry& e)
{
    return partition_bounds(e.level, {e.column, e.row}, point2{{g.extent().origin_x, g.extent().origin_y}},
                            g.extent().cell_size);
}

} // namespace

// Walks the directory blocks, adds a partition for each usable entry and finally sets the chains
// to what was found. `seen` counts whole entries, `passed` the holes between them, and `pending`
// holds entries that cannot be judged until it is known whether a whole one follows. Most damage
// is noted and the partitions before it are kept; false means that the file or a chain is absent,
// or that the first directory block cannot be used.
bool grid_partition_manager::load_directory()
{
    grid_file* file = grid_.file();
    block_chain* directory = grid_.header().chain(chain_directory);
    block_chain* partitions = grid_.header().chain(chain_partitions);
    if (file == nullptr || !file->is_open() || directory == nullptr || partitions == nullptr) {
        return false;
    }
    const int64_t limit = file->end() - file->base();
    const int64_t first_block = static_cast<int64_t>(grid_header_size + grid_extent_header_size);
    std::vector<uint8_t> block(directory_block_size);
    int64_t position = directory->first;
    int32_t blocks = 0;
    int64_t last_block = 0;
    int32_t seen = 0;
    int64_t last_partition = 0;
    bool whole = true;
    // Entries passed over: zeroed ones (a power loss) and ones naming a block already listed (a
    // repair that moved an entry and was cut short). Holes when a whole entry follows them in
    // their block, for every reader ends a block's list at its first empty entry.
    std::set<int64_t> listed_blocks;
    int32_t passed = 0;
    grid_.set_directory_fill(0);
    for (int32_t b = 0; b < directory->count && whole; ++b) {
        if (position + static_cast<int64_t>(directory_block_size) > limit) {
            break; // cut short: the partitions before it are kept
        }
        if (position < first_block ||
            !file->read_absolute(file->base() + position, block.data(), static_cast<int64_t>(block.size())) ||
            get_le<int32_t>(block.data(), 0) != chain_directory) {
            const bool zeroed = position >= first_block && get_le<int32_t>(block.data(), 0) == 0 &&
                                get_le<int32_t>(block.data(), 4) == 0;
            grid_.note_damage("its directory block" + std::string(b == 0 ? "" : " " + std::to_string(b + 1)) +
                              " at byte " + std::to_string(file->base() + position) + " of the file " +
                              (zeroed ? "is zeroed" : "is not a directory block"));
            // A first block that lists nothing yet (a power loss right after it was appended) is
            // cut off; one that lists partitions leaves them unfound, and the grid is refused.
            if (b == 0 && !(zeroed && partitions->count == 0)) {
                return false;
            }
            break;
        }
        ++blocks;
        last_block = position;
        // The fill belongs to the block being read, so it starts over with each; after the walk it
        // tells create_partition() where the next entry goes.
        grid_.set_directory_fill(0);
        grid::directory_gaps gaps;
        gaps.block = position;
        std::vector<size_t> pending;
        const auto entry_at = [&](size_t i) {
            return std::to_string(file->base() + position + static_cast<int64_t>(block_header_size + i * directory_entry_size));
        };
        for (size_t i = 0; i < directory_entries_per_block; ++i) {
            const uint8_t* bytes = block.data() + block_header_size + i * directory_entry_size;
            const partition_directory_entry e = decode_directory_entry(bytes);
            const bool zero_entry =
                std::all_of(bytes, bytes + directory_entry_size, [](uint8_t v) { return v == 0; });
            if (e.position == 0 && !zero_entry) {
                break; // an empty entry (cell size 1.0) ends the block's list
            }
            if (zero_entry || listed_blocks.count(e.position) != 0) {
                // In the order whole, zeroed, whole, the middle entry becomes a hole; in whole,
                // zeroed, end, it lies behind the list and its slot can be used again.
                pending.push_back(i);
                continue;
            }
            const int64_t size = static_cast<int64_t>(partition_header_size) +
                                 static_cast<int64_t>(e.record_size) * partition_cell_count;
            // Each entry, used or passed over, takes up one of the header's count. With a count of
            // 3, the entries whole, zeroed, whole give 2 + 1, and a further one ends the walk. So
            // does an entry whose block would not fit into the data area.
            if (seen + passed + static_cast<int32_t>(pending.size()) >= partitions->count ||
                e.position < first_block || e.record_size <= 0 || e.record_size > pt_max_record_size ||
                e.position + size > limit) {
                whole = false;
                break;
            }
            for (const size_t k : pending) {
                const partition_directory_entry again =
                    decode_directory_entry(block.data() + block_header_size + k * directory_entry_size);
                grid_.note_damage("its directory entry at byte " + entry_at(k) + " of the file " +
                                  (again.position == 0 ? std::string("is zeroed")
                                                       : "lists the block at byte " +
                                                             std::to_string(file->base() + again.position) + " again"));
                gaps.holes.push_back(k);
            }
            passed += static_cast<int32_t>(pending.size());
            pending.clear();
            gaps.listed.push_back(i);
            listed_blocks.insert(e.position);
            ++seen;
            grid_.set_directory_fill(i + 1);
            last_partition = e.position;
            // A block whose header a power loss zeroed (its kind and length 0, or only its kind
            // where the header spans two pages of the disk): kept, and made whole again by the
            // repairs of an open for writing.
            std::array<uint8_t, partition_header_size> head{};
            const bool zeroed =
                file->read_absolute(file->base() + e.position, head.data(), static_cast<int64_t>(head.size())) &&
                get_le<int32_t>(head.data(), 0) == 0 &&
                (get_le<int32_t>(head.data(), 4) == 0 ||
                 get_le<int32_t>(head.data(), 4) == static_cast<int32_t>(partition_header_size));
            if (zeroed) {
                grid_.note_damage("the block of its level " + std::to_string(e.level) + " partition (" +
                                  std::to_string(e.column) + ", " + std::to_string(e.row) + ") of layer " +
                                  std::to_string(e.layer) + " at byte " + std::to_string(file->base() + e.position) +
                                  " of the file is zeroed");
                grid_.note_zeroed_partition(e.position);
            }
            // The entry is already counted in `seen` and in the fill, although no object is made
            // for it: its slot in the directory stays taken, and a new entry goes behind it.
            if (!grid_.cell_configurations().find(e.surface_kind) || !is_valid_level(e.level)) {
                continue;
            }
            auto partition = std::make_unique<grid_partition>(e);
            partition->set_bounds(pt_bounds_of(grid_, e));
            if (zeroed) {
                partition->take_zeroed_header();
            }
            grid_.partition_container(e.layer).add(std::move(partition));
        }
        // Passed-over entries behind the block's last whole one end its list; those that are not
        // zeroed would list a block again for other readers.
        for (size_t n = 0; n < pending.size(); ++n) {
            const size_t k = pending[n];
            const partition_directory_entry again =
                decode_directory_entry(block.data() + block_header_size + k * directory_entry_size);
            // Adding n limits the notes to the entries the count still promises: with a count of
            // 5, 3 seen, none passed and three zeroed at the end, the first two are noted and the
            // third is not.
            if (again.position == 0 && seen + passed + static_cast<int32_t>(n) < partitions->count) {
                // Zeroed where the partition count promises an entry: its partition is lost.
                grid_.note_damage("its directory entry at byte " + entry_at(k) + " of the file is zeroed");
            } else if (again.position != 0) {
                grid_.note_damage("its directory entry at byte " + entry_at(k) + " of the file lists the block at byte " +
                                  std::to_string(file->base() + again.position) + " again");
                gaps.stale.push_back(k);
            }
        }
        if (!gaps.holes.empty() || !gaps.stale.empty()) {
            grid_.note_directory_gaps(std::move(gaps));
        }
        const int64_t next = get_le<int64_t>(block.data(), 8);
        // Links must lead forward in the file. A 0 ends the chain here, and a link back to an
        // earlier block cannot make the walk run in circles.
        if (next <= position) {
            break;
        }
        position = next;
    }
    // What was found is the truth: a grid cut short, or a crash between a block append and its
    // directory entry, leaves counts that promise more; a damaged header can name another block
    // as a chain's end, where the next append would write its link and a directory block.
    if (blocks != directory->count || directory->last != last_block) {
        grid_.repair_chain(chain_directory, blocks, last_block);
    }
    if (seen != partitions->count || partitions->last != last_partition) {
        grid_.repair_chain(chain_partitions, seen, last_partition);
    }
    return true;
}

// Empties the slots behind the fill of the last directory block when one of them still names a
// block; slots that are merely zeroed do not cause a write. It relies on the fill that
// load_directory() or create_partition() has set. True also covers having nothing to do, and false
// means a failed read or write.
bool grid_partition_manager::clear_directory_tail()
{
    grid_file* file = grid_.file();
    const block_chain* directory = grid_.header().chain(chain_directory);
    const size_t fill = grid_.directory_fill();
    if (file == nullptr || !file->is_open() || file->is_read_only() || directory == nullptr ||
        directory->count == 0 || fill >= directory_entries_per_block) {
        return true;
    }
    const int64_t tail =
        file->base() + directory->last + static_cast<int64_t>(block_header_size + fill * directory_entry_size);
    const auto length = static_cast<int64_t>((directory_entries_per_block - fill) * directory_entry_size);
    std::vector<uint8_t> entries(static_cast<size_t>(length));
    if (!file->read_absolute(tail, entries.data(), length)) {
        return false;
    }
    bool stale = false;
    for (size_t i = 0; i < entries.size() && !stale; i += directory_entry_size) {
        stale = decode_directory_entry(entries.data() + i).position != 0;
    }
    if (!stale) {
        return true;
    }
    const std::vector<uint8_t> fresh = make_directory_block();
    // The end of a fresh block consists of empty entries. Only as many bytes as were read are
    // written, so the block's links and the entries before the fill stay untouched.
    return file->write_absolute(tail, fresh.data() + fresh.size() - entries.size(), length);
}

// Appends the partition block first and writes its directory entry second, so the entry names a
// block that already has its place. A stop between the two leaves a partition count above the
// number of entries, which load_directory() corrects. Nothing here looks for an existing partition
// with the same keys; find() would go on returning the earlier one. Any failure gives nullptr.
grid_partition* grid_partition_manager::create_partition(int32_t layer, int32_t level, int32_t discriminator,
                                                         const partition_keys& keys)
{
    grid_file* file = grid_.file();
    const auto configuration = grid_.cell_configuration(layer);
    if (file == nullptr || !file->is_open() || file->is_read_only() || !configuration ||
        configuration->record_size() <= 0 || !is_valid_level(level)) {
        return nullptr;
    }
    // After a refused write (a full disk) no partition is tried again: each try writes a whole
    // partition block, for every point that falls outside the partitions already there.
    if (file->write_failed()) {
        return nullptr;
    }
    // The entry goes into the last directory block while it has room, whether or not it lists a
    // partition yet: a grid cut back to no partition keeps its directory block.
    const block_chain* directory = grid_.header().chain(chain_directory);
    if (grid_.header().chain(chain_partitions)->count > 0 && directory->count == 0) {
        return nullptr;
    }
    size_t index = directory->count > 0 ? grid_.directory_fill() : 0;
    if (directory->count > 0 && index < directory_entries_per_block) {
        // The whole block is written back below, so the entries it already lists must be in block_
        // first.
        block_.resize(directory_block_size);
        if (!file->read_absolute(file->base() + directory->last, block_.data(), static_cast<int64_t>(block_.size()))) {
            return nullptr;
        }
    }
    grid_block_io io(grid_);
    if (directory->count == 0 || index >= directory_entries_per_block) {
        block_ = make_directory_block();
        if (!io.append_block(chain_directory, block_)) {
            return nullptr;
        }
        block_ = make_directory_block();
        index = 0;
        grid_.set_directory_fill(0);
    }
    partition_directory_entry e;
    e.discriminator = discriminator;
    e.column = keys.column;
    e.row = keys.row;
    e.layer = layer;
    e.level = static_cast<uint8_t>(level);
    e.cell_size = level_factor(level) * grid_.extent().cell_size;
    e.surface_kind = configuration->surface_kind();
    e.record_size = configuration->record_size();
    // Read between the two appends: a new directory block has already moved the end of the file,
    // and the partition block will start exactly there.
    e.position = file->end() - file->base();
    std::vector<uint8_t> header(partition_header_size, 0);
    encode_block_header({chain_partitions, static_cast<int32_t>(partition_header_size), 0, 0}, header.data());
    const int64_t size = static_cast<int64_t>(partition_header_size) +
                         static_cast<int64_t>(e.record_size) * partition_cell_count;
    if (!io.append_sized_block(chain_partitions, header, 0, size)) {
        return nullptr;
    }
    // The directory block in the file carries its chain links; keep them when writing it back.
    const int64_t directory_at = file->base() + grid_.header().chain(chain_directory)->last;
    std::array<uint8_t, block_header_size> links{};
    if (file->read_absolute(directory_at, links.data(), static_cast<int64_t>(links.size()))) {
        std::memcpy(block_.data(), links.data(), links.size());
    }
    encode_directory_entry(e, block_.data() + block_header_size + index * directory_entry_size);
    if (!file->write_absolute(directory_at, block_.data(), static_cast<int64_t>(block_.size())) || !file->flush()) {
        return nullptr;
    }
    // Moved on only once the entry is written and flushed, so a slot whose write failed does not
    // count as filled.
    grid_.set_directory_fill(index + 1);
    auto owned = std::make_unique<grid_partition>(e);
    owned->set_bounds(pt_bounds_of(grid_, e));
    // add() takes the ownership, so the pointer is kept for the steps after it. Loading with
    // `create` then gives zero cells with every row in memory.
    grid_partition* partition = owned.get();
    if (!grid_.partition_container(layer).add(std::move(owned)) || !partition->load(*file, true)) {
        return nullptr;
    }
    grid_.cache().add(partition);
    if (level == 0) {
        grid_.extend_populated_area(keys);
    }
    return partition;
}

} // namespace Vexlo::Grid5
