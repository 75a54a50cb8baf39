/*
 * Gives loaders of regularly spaced grid files their shared machinery: it derives node counts from
 * header bounds, checks that the grid fits the file, and reads square windows of records around a
 * node. A name is set first with open() or reopen(); read() then has the header parsed, computes
 * the dimensions and tests them against the file size. load_window() relies on those dimensions
 * and on the data offset, and describes its result in the window fields that to_window() and
 * in_window() consult. The file handle is opened on demand by open_file(), and recently read
 * windows are kept in a small cache that must be emptied when the file changes.
 */
#include "geo2/grids/grid_loader.h"

#include "geo2/grids/model_settings.h"
#include "geo2/grids/settings.h"
#include "geo2/items/position_item.h"

#include "foundation/files/file_open_error.h"
#include "foundation/files/file_read_error.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <typeinfo>
#include <cmath>
#include <limits>

namespace Vexlo::geo2 {

namespace {

constexpr double degree_in_radians = 0.017453292519943295;
constexpr double arc_second_in_radians = 4.84813681109536e-06;
// No window edge beyond this many cells is ever asked for: it keeps (2n + 1)^2 * 8 in 64 bits.
constexpr uint64_t largest_cell_edge = 1u << 24;

datum_ellipsoid unset_ellipsoid()
{
    return datum_ellipsoid("", ellipsoid::from_axes(-1.0, -1.0));
}

// With zero bounds and zero spacing, count_of() divides 0 by 0, gets a NaN and returns 0, while
// sane_axis() rejects the spacing. An axis that was not filled in therefore cannot pass for a
// grid.
grid_limits empty_axis()
{
    return grid_limits{0.0, 0.0, 0.0, boundary_tolerance_fraction()};
}

// Negative settings become 0 before the cast; otherwise -1 would turn into 4294967295.
uint32_t setting_count(const char* key, int32_t fallback)
{
    return static_cast<uint32_t>(std::max(0, settings::integer(key, fallback)));
}

// The edge counts cells on either side of the centre one, at 8 bytes a cell: an edge of 16 gives a
// side of 33 and 33 * 33 * 8 = 8712 bytes.
uint64_t window_bytes(uint64_t edge)
{
    const uint64_t side = 2 * edge + 1;
    return side * side * 8;
}

// trunc((maximum - minimum) / spacing + 1.5), or 0 when that is no count that fits 31 bits.
uint32_t count_of(const grid_limits& axis)
{
    // The 1 counts the node at the far end and the 0.5 rounds to nearest: 0 to 10 in steps of 0.25
    // gives 40 + 1.5 = 41.5, so 41 nodes.
    const double v = (axis.maximum - axis.minimum) / axis.spacing + 1.5;
    // Converting a NaN or an out-of-range double to an integer is undefined behaviour, so these
    // cases must leave before the cast.
    if (!std::isfinite(v) || v < 0.0 || v >= 2147483648.0) {
        return 0;
    }
    return static_cast<uint32_t>(v);
}

// Equal bounds pass, which admits an axis of a single node; has_valid_grid() is stricter and wants
// the maximum above the minimum.
bool sane_axis(const grid_limits& axis)
{
    return std::isfinite(axis.minimum) && std::isfinite(axis.maximum) && std::isfinite(axis.spacing) &&
           axis.spacing > 0.0 && axis.maximum >= axis.minimum;
}

// Rounds halves away from zero (2.5 gives 3, -2.5 gives -3) and saturates at the int32_t limits
// instead of making an undefined cast. A NaN gives the lowest value, which is no valid index.
int32_t nearest_index(double v)
{
    if (std::isnan(v)) {
        return std::numeric_limits<int32_t>::min();
    }
    const double rounded = v > 0.0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5);
    if (rounded >= 2147483647.0) {
        return std::numeric_limits<int32_t>::max();
    }
    if (rounded <= -2147483648.0) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(rounded);
}

} // namespace

grid_loader::grid_loader()
    : source_ellipsoid_(unset_ellipsoid()), target_ellipsoid_(unset_ellipsoid()), value_range_(empty_axis()),
      x_axis_(empty_axis()), y_axis_(empty_axis()),
      byte_limit_(uint64_t{setting_count("geoid_max_size_mb", 10)} * 1048576u),
      window_x_axis_(empty_axis()), window_y_axis_(empty_axis()),
      buffer_margin_(setting_count("grid_min_loaded_buffer", 2))
{
    // Runs in the body because the window size is capped by byte_limit_, which has to be
    // initialised by then.
    set_cell_edge(setting_count("grid_dynamic_cell_edge", 16));
}

// The file handle, the cell buffer, the window's origin and size and the cached windows are not
// taken over, so the copy opens the file for itself when it first needs it. The cell edge is
// worked out afresh from the current setting and the copied byte limit.
grid_loader::grid_loader(const grid_loader& other)
    : loader(other), source_ellipsoid_(other.source_ellipsoid_), target_ellipsoid_(other.target_ellipsoid_),
      header_read_(other.header_read_), sub_grid_name_(other.sub_grid_name_), parent_name_(other.parent_name_),
      form_flags_(other.form_flags_), scale_(other.scale_), mask_value_(other.mask_value_),
      mask_set_(other.mask_set_), effective_scale_(other.effective_scale_), value_range_(other.value_range_),
      x_axis_(other.x_axis_), y_axis_(other.y_axis_), columns_(other.columns_), rows_(other.rows_),
      byte_limit_(other.byte_limit_), sub_grid_count_(other.sub_grid_count_), data_offset_(other.data_offset_),
      leading_records_(other.leading_records_), dynamic_(other.dynamic_), window_x_axis_(other.window_x_axis_),
      window_y_axis_(other.window_y_axis_), buffer_margin_(other.buffer_margin_), problem_(other.problem_)
{
    set_cell_edge(setting_count("grid_dynamic_cell_edge", 16));
}

// Unlike the copy constructor, this may replace a loader that already has a handle and windows of
// another file. Both are dropped, since they would no longer match the header fields taken from
// the other loader.
grid_loader& grid_loader::operator=(const grid_loader& other)
{
    if (this == &other) {
        return *this;
    }
    loader::operator=(other);
    source_ellipsoid_ = other.source_ellipsoid_;
    target_ellipsoid_ = other.target_ellipsoid_;
    file_.reset();
    cell_buffer_.clear();
    header_read_ = other.header_read_;
    sub_grid_name_ = other.sub_grid_name_;
    parent_name_ = other.parent_name_;
    form_flags_ = other.form_flags_;
    scale_ = other.scale_;
    mask_value_ = other.mask_value_;
    mask_set_ = other.mask_set_;
    effective_scale_ = other.effective_scale_;
    value_range_ = other.value_range_;
    x_axis_ = other.x_axis_;
    y_axis_ = other.y_axis_;
    columns_ = other.columns_;
    rows_ = other.rows_;
    byte_limit_ = other.byte_limit_;
    sub_grid_count_ = other.sub_grid_count_;
    data_offset_ = other.data_offset_;
    leading_records_ = other.leading_records_;
    dynamic_ = other.dynamic_;
    window_x_axis_ = other.window_x_axis_;
    window_y_axis_ = other.window_y_axis_;
    buffer_margin_ = other.buffer_margin_;
    problem_ = other.problem_;
    clear_window();
    set_cell_edge(setting_count("grid_dynamic_cell_edge", 16));
    return *this;
}

grid_loader::~grid_loader() = default;

void grid_loader::clear_axes()
{
    x_axis_ = empty_axis();
    y_axis_ = empty_axis();
}

// A window of 0 columns and 0 rows makes in_window() return false whatever node it is given.
void grid_loader::clear_window()
{
    window_origin_column_ = 0;
    window_origin_row_ = 0;
    window_columns_ = 0;
    window_rows_ = 0;
    cell_buffer_.clear();
    window_cache_.clear();
}

// Returns to the state before a grid was read. The byte limit, buffer margin, scale and mask are
// not reset here, and the cell edge is taken from the settings again.
void grid_loader::reset()
{
    file_.reset();
    loaded_ = false;
    clear_axes();
    columns_ = 0;
    rows_ = 0;
    data_offset_ = 0;
    leading_records_ = 0;
    dynamic_ = false;
    set_cell_edge(setting_count("grid_dynamic_cell_edge", 16));
    window_x_axis_ = empty_axis();
    window_y_axis_ = empty_axis();
    clear_window();
    loader::reset();
}

// Records the name without touching the disk; open_file() does that later. A name that resolves to
// the current file keeps the handle and the cached windows.
void grid_loader::open(const std::string& name)
{
    std::string resolved = resolve_file(name);
    if (resolved != file_name_) {
        file_.reset();
        loaded_ = false;
        // Cached windows are looked up by offset, position and size, not by file, so those of the
        // former file could be mistaken for windows of the new one.
        window_cache_.clear();
        file_name_ = std::move(resolved);
    }
}

// A scale or mask that is practically zero means "keep the present one". The scale is judged as a
// whole by its sum of squares, so {1, 0, 0} is accepted, zeros included.
void grid_loader::configure(uint16_t form_flags, const std::array<double, 3>& scale, double mask)
{
    form_flags_ = form_flags;
    if (scale[0] * scale[0] + scale[1] * scale[1] + scale[2] * scale[2] > zero_limit) {
        scale_ = scale;
    }
    if (std::fabs(mask) > zero_limit) {
        mask_value_ = mask;
    }
    rescale();
}

// The single scale goes to the first two components; the third keeps its value.
void grid_loader::configure(uint16_t form_flags, double scale, double mask)
{
    form_flags_ = form_flags;
    if (std::fabs(scale) > zero_limit) {
        scale_[0] = scale;
        scale_[1] = scale;
    }
    if (std::fabs(mask) > zero_limit) {
        mask_value_ = mask;
    }
    rescale();
}

// Must run after a change to the flags, scale or mask, because it derives from all three. The
// angular factor applies to the first two components: with flags 0x0201 and a scale of 1 they
// become 0.01745..., while the third stays as given. A mask of exactly 0 counts as no mask.
void grid_loader::rescale()
{
    mask_set_ = mask_value_ != 0.0;
    const double f = value_factor(1);
    effective_scale_ = {f * scale_[0], f * scale_[1], scale_[2]};
}

void grid_loader::select_grid(int32_t) {}

// Takes the cells wanted on either side of the centre and shrinks them until the square window
// fits byte_limit_. With a limit of 10485760 bytes the largest side is 1144; as the side must be
// odd, the edge becomes (1144 - 1) / 2 = 571, a side of 1143.
void grid_loader::set_cell_edge(uint32_t n)
{
    uint64_t edge = std::min<uint64_t>(n, largest_cell_edge);
    if (window_bytes(edge) > byte_limit_) {
        // The largest odd side s with s * s * 8 within the limit, at least one cell.
        uint64_t side = static_cast<uint64_t>(std::sqrt(static_cast<double>(byte_limit_ / 8)));
        // The square root is taken in floating point and may land slightly off, so the two loops
        // settle the exact integer in either direction.
        while (side > 0 && side * side * 8 > byte_limit_) {
            --side;
        }
        while ((side + 1) * (side + 1) * 8 <= byte_limit_) {
            ++side;
        }
        // A limit under 8 bytes leaves side at 0, where side - 1 would wrap to a huge value; the
        // window then stays at one cell.
        edge = side >= 1 ? (side - 1) / 2 : 0;
    }
    half_edge_ = static_cast<uint32_t>(edge);
    window_byte_size_ = window_bytes(edge);
}

// Turns grid indices into window indices in place. With an origin of 100, column 105 becomes 5;
// column 98 becomes 0 instead of wrapping. Indices beyond the far edge are not limited here.
void grid_loader::to_window(uint32_t& column, uint32_t& row) const
{
    column -= std::min(window_origin_column_, column);
    row -= std::min(window_origin_row_, row);
}

// Tells whether the node lies in the current window with buffer_margin_ cells to spare around it,
// so that its neighbours can be used as well.
bool grid_loader::in_window(uint32_t i, uint32_t j) const
{
    // Unsigned arithmetic throughout: i - m below zero wraps to a large number.
    const uint32_t oc = window_origin_column_;
    const uint32_t orow = window_origin_row_;
    if (i < oc || j < orow || i >= oc + window_columns_ || j >= orow + window_rows_) {
        return false;
    }
    const uint32_t m = buffer_margin_;
    // Past the last column and last row there is nothing more to load, so the margin is waived
    // there: in a grid of 50 by 60 with a margin of 2, node (49, 59) gives 51 > 50 and 61 > 60.
    if (i + m > columns_ && j + m > rows_) {
        return true;
    }
    // At the low edge the wrap works in favour of the node: i = 1 with m = 2 becomes 4294967295,
    // which passes the test against the origin.
    return i - m >= oc && j - m >= orow && i + m <= oc + window_columns_ && j + m <= orow + window_rows_;
}

// Needs both the 0x0200 flag and one of the low four bits, whereas coordinate_factor() asks for
// the flag alone. Unit types other than 1 and 2 give a factor of 1.
double grid_loader::value_factor(int32_t unit_type) const
{
    if ((form_flags_ & 0x0200) == 0 || (form_flags_ & 0x000F) == 0) {
        return 1.0;
    }
    return unit_type == 2 ? arc_second_in_radians : unit_type == 1 ? degree_in_radians : 1.0;
}

double grid_loader::coordinate_factor(int32_t unit_type) const
{
    if ((form_flags_ & 0x0200) == 0) {
        return 1.0;
    }
    return unit_type == 2 ? arc_second_in_radians : unit_type == 1 ? degree_in_radians : 1.0;
}

// Goes further than open(): a changed name also discards the axes, dimensions and windows, and the
// file is opened at once. The result tells whether a handle is held.
bool grid_loader::reopen(const std::string& name)
{
    std::string resolved = resolve_file(name);
    if (resolved != file_name_) {
        reset();
        file_name_ = std::move(resolved);
        return open_file();
    }
    // The same file, only closed (a copied loader holds no handle): open it again and keep what
    // was read of it, its byte order above all (a big-endian grid read with byte order 0 has
    // sub-grid extents of 0 and shifts nothing).
    return open_file();
}

// Can be called before each use of the file, since an open handle is kept and returns true
// immediately.
bool grid_loader::open_file()
{
    if (file_) {
        return true;
    }
    // With an error code, a failed lookup makes exists() return false instead of throwing.
    std::error_code error;
    if (file_name_.empty() || !std::filesystem::exists(file_name_, error)) {
        return false;
    }
    file_ = grid_file::open(file_name_);
    return file_ != nullptr;
}

// The name, axes and dimensions stay, so a later open_file() can carry on with them.
void grid_loader::close_file()
{
    file_.reset();
    loaded_ = false;
    window_cache_.clear();
}

bool grid_loader::read()
{
    problem_.clear();
    if (!read_header()) {
        return false;
    }
    compute_dimensions();
    if (!grid_fits_file()) {
        // Keeps a more specific reason if one has been recorded; problem_ was emptied at the start
        // of this call.
        if (problem_.empty()) {
            problem_ = "its header's grid of " + std::to_string(columns_) + " x " + std::to_string(rows_) +
                       " nodes (bounds and spacings) does not fit the file";
        }
        // Zero dimensions make has_valid_grid() false and load_window() give up, so a rejected
        // header cannot lead to reads.
        columns_ = 0;
        rows_ = 0;
        dynamic_ = false;
        return false;
    }
    return true;
}

bool grid_loader::read(uint32_t)
{
    return read();
}

// Needs the axes from the header. With the default limit of 10485760 bytes, 1441 x 721 nodes of 8
// bytes (8311688) may be held whole, while 16-byte records (16623376) make the grid dynamic.
void grid_loader::compute_dimensions()
{
    columns_ = count_of(x_axis_);
    rows_ = count_of(y_axis_);
    // In 64 bits: a grid of several GiB must not wrap below the limit and be loaded whole.
    dynamic_ = uint64_t{record_size()} * rows_ * columns_ > byte_limit_;
}

bool grid_loader::grid_fits_file()
{
    // Comes first because a count of 0 would make runs - 1 wrap below.
    if (!sane_axis(x_axis_) || !sane_axis(y_axis_) || columns_ == 0 || rows_ == 0 || !open_file()) {
        return false;
    }
    using wide = unsigned __int128;
    // Whole rows, or whole columns, one after the other, each after its leading records.
    const wide runs = stored_by_columns() ? columns_ : rows_;
    const wide run = stored_by_columns() ? rows_ : columns_;
    // Number of records up to the end of the last run. For 3 rows of 5 columns with 1 leading
    // record this is 2 * 6 + 1 + 5 = 18; the 128-bit type keeps the product from wrapping for
    // large counts.
    const wide last_record = (runs - 1) * (run + leading_records_) + leading_records_ + run;
    return wide{data_offset_} + last_record * record_size() <= file_->size();
}

// Gives the nearest column without limiting it to the grid, so the result may be negative or past
// the end. With a minimum of 10 and a spacing of 0.5, x = 11.3 gives 2.6 and so column 3.
int32_t grid_loader::column_of(double x) const
{
    return nearest_index((x - x_axis_.minimum) / x_axis_.spacing);
}

int32_t grid_loader::row_of(double y) const
{
    return nearest_index((y - y_axis_.minimum) / y_axis_.spacing);
}

bool grid_loader::has_valid_grid() const
{
    return x_axis_.spacing > 0.0 && x_axis_.maximum > x_axis_.minimum && columns_ != 0 && y_axis_.spacing > 0.0 &&
           y_axis_.maximum > y_axis_.minimum && rows_ != 0;
}

// Fills cell_buffer_ with a square of records around the node, from the cache if possible, and
// returns its side. Near a border the square is shifted inwards, not cut off: with 100 columns and
// a side of 33, column 5 starts the window at 0 and column 95 starts it at 67.
bool grid_loader::load_window(int64_t column, int64_t row, uint32_t& side, uint32_t record_bytes)
{
    if (!open_file()) {
        check_quiet_fail(file_name_);
        return false;
    }
    // The side cannot exceed the shorter dimension of the grid, which also keeps the upper bounds
    // of the clamps below from going negative.
    const uint64_t s = std::min<uint64_t>({2 * uint64_t{half_edge_} + 1, columns_, rows_});
    if (s == 0 || record_bytes == 0) {
        return false;
    }
    const int64_t h = static_cast<int64_t>(s / 2);
    const int64_t n = static_cast<int64_t>(s);
    const int64_t first_column = std::clamp<int64_t>(column - h, 0, int64_t{columns_} - n);
    const int64_t first_row = std::clamp<int64_t>(row - h, 0, int64_t{rows_} - n);

    const size_t row_bytes = static_cast<size_t>(s) * record_bytes;
    // The data offset is part of the key because grids at different places in one file can have
    // windows at the same position.
    auto cached = std::find_if(window_cache_.begin(), window_cache_.end(), [&](const cached_window& w) {
        return w.data_offset == data_offset_ && w.first_column == first_column && w.first_row == first_row &&
               w.side == s && w.record_bytes == record_bytes;
    });
    if (cached != window_cache_.end()) {
        // Moving the entry to the front keeps the list in order of last use, so the one dropped
        // from the back is the least recently used. Splicing leaves the iterator valid for the
        // next line.
        window_cache_.splice(window_cache_.begin(), window_cache_, cached);
        cell_buffer_ = cached->bytes;
    } else {
        cell_buffer_.resize(row_bytes * s);
        // With descending storage the run starts where the window's last column lies: for 100
        // columns, a first column of 10 and a side of 33, that is 100 - 10 - 33 = 57.
        const uint64_t stored_column =
            columns_ascending() ? uint64_t(first_column) : uint64_t{columns_} - uint64_t(first_column) - s;
        if (stored_by_columns()) {
            // Each stored column's run of s records, then spread over the window's rows.
            const uint64_t stored_row =
                rows_ascending() ? uint64_t(first_row) : uint64_t{rows_} - uint64_t(first_row) - s;
            std::vector<uint8_t> run(row_bytes);
            for (uint64_t j = 0; j < s; ++j) {
                const uint64_t offset = data_offset_ + storage_index(stored_column + j, stored_row) * record_bytes;
                if (file_->read_at(offset, run.data(), row_bytes) != row_bytes) {
                    cell_buffer_.clear();
                    return false;
                }
                for (uint64_t k = 0; k < s; ++k) {
                    // A run stored with descending rows is read back to front, so that window row
                    // 0 is the lowest grid row.
                    const uint64_t in_run = rows_ascending() ? k : s - 1 - k;
                    std::memcpy(cell_buffer_.data() + (k * s + j) * record_bytes, run.data() + in_run * record_bytes,
                                record_bytes);
                }
            }
        } else {
            for (uint64_t k = 0; k < s; ++k) {
                const uint64_t r = uint64_t(first_row) + k;
                // Rows stored in descending order are counted from the end: with 80 rows, row 0 is
                // stored as row 79.
                const uint64_t stored_row = rows_ascending() ? r : uint64_t{rows_} - 1 - r;
                const uint64_t offset = data_offset_ + storage_index(stored_column, stored_row) * record_bytes;
                if (file_->read_at(offset, cell_buffer_.data() + k * row_bytes, row_bytes) != row_bytes) {
                    cell_buffer_.clear();
                    return false;
                }
            }
        }
        window_cache_.push_front(
            cached_window{data_offset_, first_column, first_row, static_cast<uint32_t>(s), record_bytes, cell_buffer_});
        if (window_cache_.size() > window_cache_size) {
            window_cache_.pop_back();
        }
    }

    window_origin_column_ = static_cast<uint32_t>(first_column);
    window_origin_row_ = static_cast<uint32_t>(first_row);
    window_columns_ = static_cast<uint32_t>(s);
    window_rows_ = static_cast<uint32_t>(s);
    window_x_axis_ = x_axis_;
    // Computed from the node index, not by repeated addition, so rounding errors do not build up.
    // A minimum of 10, a spacing of 0.5, a first column of 67 and a side of 33 give 43.5 to 59.5,
    // both being nodes of the window.
    window_x_axis_.minimum = x_axis_.minimum + double(first_column) * x_axis_.spacing;
    window_x_axis_.maximum = x_axis_.minimum + double(first_column + n - 1) * x_axis_.spacing;
    window_y_axis_ = y_axis_;
    window_y_axis_.minimum = y_axis_.minimum + double(first_row) * y_axis_.spacing;
    window_y_axis_.maximum = y_axis_.minimum + double(first_row + n - 1) * y_axis_.spacing;
    side = static_cast<uint32_t>(s);
    return true;
}

// Builds a text that changes with the file, the loader class, the layout, the scale or the mask,
// so equal texts stand for equal values. It is empty if the file cannot be opened, and is
// meaningful once the header has been read.
std::string grid_loader::values_identity()
{
    if (!open_file()) {
        return {};
    }
    char numbers[640];
    // %a writes doubles in exact hexadecimal form, so scales that differ in the last bit still
    // give different texts.
    std::snprintf(numbers, sizeof numbers, "|%u|%u|%u|%u|%d|%u|%a|%a|%a|%a|%d|%u|%a|%a|%a|%a|", data_offset_, columns_,
                  rows_, leading_records_, byte_order_, unsigned{form_flags_}, effective_scale_[0],
                  effective_scale_[1], effective_scale_[2], mask_value_, mask_set_ ? 1 : 0, record_size(),
                  x_axis_.minimum, x_axis_.spacing, y_axis_.minimum, y_axis_.spacing);
    return std::string(typeid(*this).name()) + '|' + file_->path().string() + '|' + file_->identity_text() + numbers;
}

// Describes the order in which stored nodes map to grid indices. Plain ascending rows are treated
// as one flat run of c * r nodes; otherwise a descending axis of 5 runs from 4 to an excluded end
// of -1, which is why the counts are signed here.
grid_traversal grid_loader::traversal() const
{
    const int64_t c = columns_;
    const int64_t r = rows_;
    if (columns_ascending() && rows_ascending() && !stored_by_columns()) {
        return {0, c * r, 0, c * r};
    }
    grid_traversal t;
    t.first_column = columns_ascending() ? 0 : c - 1;
    t.end_column = columns_ascending() ? c : -1;
    t.first_row = rows_ascending() ? 0 : r - 1;
    t.end_row = rows_ascending() ? r : -1;
    return t;
}

// Reads what the file has of the requested bytes and returns true if that is the full n. With a
// size of 100, an offset of 90 and n = 20, the buffer holds 10 bytes and the result is false.
bool grid_loader::read_block(const grid_file& file, std::vector<uint8_t>& buffer, uint64_t n, uint64_t offset)
{
    const uint64_t size = file.size();
    // The offset is compared first, as size - offset would wrap for an offset past the end.
    const uint64_t count = offset > size ? 0 : std::min(n, size - offset);
    buffer.resize(static_cast<size_t>(count));
    const size_t got = count == 0 ? 0 : file.read_at(offset, buffer.data(), static_cast<size_t>(count));
    buffer.resize(got);
    return got == n;
}

// Separates two outcomes: a file shorter than n returns false with the bytes it has, while a
// failure to open or read throws. The path serves just for the exceptions; the bytes come from
// file_.
bool grid_loader::read_file_start(const std::string& path, size_t n, std::vector<uint8_t>& buffer)
{
    if (!open_file()) {
        throw file_open_error(path);
    }
    const uint64_t size = file_->size();
    const size_t count = static_cast<size_t>(std::min<uint64_t>(size, n));
    buffer.resize(count);
    if (count != 0 && file_->read_at(0, buffer.data(), count) != count) {
        throw file_read_error(path);
    }
    return size >= n;
}

bool grid_loader::read_fixed_header(uint32_t header_size, int32_t unit_type,
                                    const std::function<bool(const uint8_t*, double)>& parse)
{
    if (header_read_) {
        return true;
    }
    try {
        // Set before parse runs, so a parser can still move the data offset further on.
        data_offset_ = header_size;
        std::vector<uint8_t> header;
        if (!read_file_start(file_name_, header_size, header)) {
            problem_ = "the file holds " + std::to_string(header.size()) + " bytes, fewer than its " +
                       std::to_string(header_size) + "-byte header";
            return false;
        }
        // Already true during parsing, so a nested call from parse returns at once instead of
        // reading the header again. A rejected header takes it back.
        header_read_ = true;
        if (!parse(header.data(), coordinate_factor(unit_type))) {
            header_read_ = false;
        }
    } catch (const file_open_error&) {
        check_quiet_fail(file_name_);
        return false;
    } catch (const file_read_error&) {
        check_quiet_fail(file_name_);
        return false;
    }
    return header_read_;
}

// The test runs only when n bytes were really read, so it may index up to n - 1 without checking.
bool grid_loader::test_file_start(uint64_t n, const std::function<bool(const uint8_t*)>& test)
{
    std::vector<uint8_t> start;
    return open_file() && read_block(*file_, start, n, 0) && test(start.data());
}

// Returns null when the file cannot be opened or read, which callers must check. Shared ownership
// lets the bytes outlive a later close_file().
std::shared_ptr<const std::vector<uint8_t>> grid_loader::whole_file()
{
    if (!open_file()) {
        check_quiet_fail(file_name_);
        return nullptr;
    }
    try {
        return file_->content();
    } catch (const file_read_error&) {
        check_quiet_fail(file_name_);
        return nullptr;
    }
}

// For a grid held whole: with the origin at 0, to_window() leaves indices unchanged. It sets the
// description alone and reads no cells, and the dimensions must have been computed before.
void grid_loader::window_is_whole_grid()
{
    window_x_axis_ = x_axis_;
    window_y_axis_ = y_axis_;
    window_origin_column_ = 0;
    window_origin_row_ = 0;
    window_columns_ = columns_;
    window_rows_ = rows_;
}

} // namespace Vexlo::geo2
