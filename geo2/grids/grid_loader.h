// The base of the regular-grid loaders: everything the grid-file formats share.
//
// A format loader reads its file header into the grid geometry below, then the typed reads of
// grid_data_loader turn stored records into values: the whole grid at once, or, for a grid larger
// than the byte limit, a square window around the cell of interest.
//
// Geometry. The x axis runs west to east (or easting), the y axis south to north (northing), in
// the loader's coordinate units: radians for an angular grid whose form flags carry the degree
// bit 0x0200, otherwise the units of the file. Cells are numbered from the south-west corner,
// column c at x = x minimum + c * x spacing, row r at y = y minimum + r * y spacing.
//
// Storage. The record of cell (c, r) lies at byte
//     data offset + (r' * (columns + leading records) + leading records + c') * record bytes
// where r' and c' count in storage order (a format may store rows north to south or columns east
// to west), the leading records are skipped words at the start of every row, and the record bytes
// are 4 for one stored 32-bit value, 8 for a pair, 16 for an NTv2 node. A format that stores its
// grid column by column puts the record at
//     data offset + (c' * (rows + leading records) + leading records + r') * record bytes.
//
// Values. Stored values are multiplied by the effective scale (ex for the first value of a cell,
// ey for the second): the scale factors kx, ky times the value factor of the form flags (one
// degree or one arc-second in radians when the values are angles). A value within 0.0001 of a
// non-zero mask value marks an empty cell and is returned as the mask value itself.
//
// Every header value is checked before it sizes anything: spacings must be positive and finite,
// extents finite and ordered, and the file must hold every record the header promises; a header
// that fails is rejected (read answers false), never trusted.
//
// One loader serves one thread at a time; it moves its window on reads. Copies share the open
// file (grid_file.h) but nothing else.
#pragma once

#include "geo2/grids/grid_file.h"
#include "geo2/grids/loader.h"

#include "geo2/items/datum_ellipsoid.h"
#include "geo2/items/vertex.h"

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <vector>

namespace Vexlo::geo2 {

// One grid axis: the first and last cell centre, the spacing, and the fraction of a spacing by
// which a position may lie outside and still be served.
struct grid_limits {
    double minimum = 0.0;
    double maximum = 0.0;
    double spacing = 0.0;
    double tolerance = 0.0;
};

// Column and row ranges of a traversal in storage order; a descending axis runs from count - 1
// to -1 (exclusive).
struct grid_traversal {
    int64_t first_column = 0;
    int64_t end_column = 0;
    int64_t first_row = 0;
    int64_t end_row = 0;
};

using value_pairs = std::vector<vertex<double>>;

class grid_loader : public loader {
public:
    grid_loader();
    // Copies settings, geometry and header state; the copy has its own closed file and no window.
    grid_loader(const grid_loader& other);
    grid_loader& operator=(const grid_loader& other);
    ~grid_loader() override;

    // Closes the file, forgets the geometry, the window and the loaded values. Form flags, scales,
    // mask, value range, byte limit, sub-grid count, ellipsoids, names and the header-read flag
    // stay.
    void reset() override;
    // The resolved name; another file than the current one closes the current one.
    void open(const std::string& name) override;

    // A new loader of the same class, default-constructed.
    virtual std::unique_ptr<grid_loader> create() const = 0;
    // Form flags, the scale triple (kept when its squared length is at most 2.2e-16) and the mask
    // value (kept when 0); then rescale.
    virtual void configure(uint16_t form_flags, const std::array<double, 3>& scale, double mask);
    // As above with one factor for kx and ky (kept when 0).
    virtual void configure(uint16_t form_flags, double scale, double mask);
    // Mask switch and effective scales from the current settings.
    virtual void rescale();
    // Makes another sub-grid current (multi-grid formats); nothing here.
    virtual void select_grid(int32_t index);
    // Half edge of the square window, reduced until (2n + 1)^2 cells of 8 bytes fit the byte limit.
    virtual void set_cell_edge(uint32_t n);
    // Makes a grid index window-relative (never below 0).
    virtual void to_window(uint32_t& column, uint32_t& row) const;
    // True when the cell lies inside the loaded window with the buffer margin left around it (or
    // near the grid's far corner, where the window cannot move further).
    virtual bool in_window(uint32_t column, uint32_t row) const;
    // Bytes of one stored value of a cell.
    virtual uint32_t record_size() const = 0;
    // Bytes of the record that the pair reads take per cell.
    virtual uint32_t pair_record_size() const = 0;
    // True when every stored value is one 32-bit float: a value read at unit scale is then
    // exactly a float, and whole grids of such values may be held as floats in memory.
    virtual bool stores_float_values() const { return false; }
    // The registered format that reads the opened file when it is not this loader's own: a file
    // of a sibling format found under this format's name (an NTv1 file named ".gsb", as NTv2
    // files are). Empty when this format reads it, or the file cannot tell.
    virtual std::string format_of_file() { return {}; }

    // Typed reads (grid_data_loader). Pairs are (first value, second value) in x and y.
    // Run: cells start .. start + count - 1 in storage order. Block: rows from first_row towards
    // end_row (excluded), stepping +1 or -1, and in each row the columns likewise. Both read the
    // whole file's records, grow the arrays as needed and answer false when a record lies outside
    // the file.
    virtual bool read_run(uint32_t start, uint32_t count, value_pairs& out) = 0;
    virtual bool read_block(int64_t first_column, int64_t end_column, int64_t first_row, int64_t end_row,
                            value_pairs& out) = 0;
    virtual bool read_run(uint32_t start, uint32_t count, std::vector<double>& first, std::vector<double>& second) = 0;
    virtual bool read_block(int64_t first_column, int64_t end_column, int64_t first_row, int64_t end_row,
                            std::vector<double>& first, std::vector<double>& second) = 0;
    virtual bool read_run(uint32_t start, uint32_t count, std::vector<double>& values) = 0;
    virtual bool read_block(int64_t first_column, int64_t end_column, int64_t first_row, int64_t end_row,
                            std::vector<double>& values) = 0;
    // The whole grid, row by row from the south-west cell; the loaded window becomes the grid.
    virtual bool read_all(value_pairs& out) = 0;
    virtual bool read_all(std::vector<double>& first, std::vector<double>& second) = 0;
    virtual bool read_all(std::vector<double>& values) = 0;
    // The square window around the cell nearest to (x, y) or around cell (column, row), row by
    // row from its south-west cell.
    virtual bool read_around(double x, double y, std::vector<double>& first, std::vector<double>& second) = 0;
    virtual bool read_around(int32_t column, int32_t row, std::vector<double>& first, std::vector<double>& second) = 0;
    virtual bool read_around(double x, double y, std::vector<double>& values) = 0;
    virtual bool read_around(int32_t column, int32_t row, std::vector<double>& values) = 0;

    // Storage order of the format.
    virtual bool columns_ascending() const = 0;
    virtual bool rows_ascending() const = 0;
    // True when the file holds whole columns one after the other instead of whole rows.
    virtual bool stored_by_columns() const { return false; }
    // The record number of storage cell (column, row) counted from the data offset.
    uint64_t storage_index(uint64_t column, uint64_t row) const
    {
        return stored_by_columns() ? column * (uint64_t{rows_} + leading_records_) + leading_records_ + row
                                   : row * (uint64_t{columns_} + leading_records_) + leading_records_ + column;
    }
    // Reads the format's header into the fields below; true when it holds.
    virtual bool read_header() = 0;
    // Unit type 1 degree, 2 arc-second: that unit in radians when the form flags carry the degree
    // bit and a position bit (0x000F); 1 otherwise.
    virtual double value_factor(int32_t unit_type) const;
    // The same, needing only the degree bit.
    virtual double coordinate_factor(int32_t unit_type) const;

    // The resolved file: another one resets the loader and opens it, the same one closed is
    // opened again keeping what was read of it; true when open.
    bool reopen(const std::string& name);
    // True when the file is open or opens now; nothing is reported otherwise.
    bool open_file();
    void close_file();
    // read_header, then the dimensions; false when the header fails or does not fit the file.
    // The form with a record size serves callers that read pairs; the dimensions always use
    // record_size.
    bool read();
    bool read(uint32_t record_bytes);
    // Columns and rows from the axes; dynamic when the grid is larger than the byte limit.
    void compute_dimensions();
    // The nearest column or row (halves away from zero); not-a-number gives INT32_MIN, and values
    // beyond the 32-bit range stop at its ends.
    int32_t column_of(double x) const;
    int32_t row_of(double y) const;
    bool has_valid_grid() const;
    // Reads the window around cell (column, row) into the cell buffer: `side` cells square (the
    // window edge, fewer when the grid is smaller), shifted to lie inside the grid, rows from the
    // south, each row in storage order. False when the file cannot be opened or read.
    bool load_window(int64_t column, int64_t row, uint32_t& side, uint32_t record_bytes);
    grid_traversal traversal() const;
    // What a whole read of the current grid would give, as text: the loader's class, the file's
    // identity, the sub-grid's place and size, byte order, kind flags, effective scales and
    // mask. Equal texts give equal values; empty when the file cannot be opened.
    std::string values_identity();
    // Reads n bytes at the offset (as far as the file goes); true only when all n were there.
    static bool read_block(const grid_file& file, std::vector<uint8_t>& buffer, uint64_t n, uint64_t offset);

    // Geometry and state.
    const grid_limits& x_axis() const { return x_axis_; }
    const grid_limits& y_axis() const { return y_axis_; }
    const grid_limits& window_x_axis() const { return window_x_axis_; }
    const grid_limits& window_y_axis() const { return window_y_axis_; }
    uint32_t columns() const { return columns_; }
    uint32_t rows() const { return rows_; }
    bool is_dynamic() const { return dynamic_; }
    bool header_read() const { return header_read_; }
    // Why the last read rejected the file's header, in words ("" when it was read, or when the
    // format gives no reason).
    const std::string& problem() const { return problem_; }
    uint32_t sub_grid_count() const { return sub_grid_count_; }
    const std::string& sub_grid_name() const { return sub_grid_name_; }
    const std::string& parent_name() const { return parent_name_; }
    uint16_t form_flags() const { return form_flags_; }
    const std::array<double, 3>& scale() const { return scale_; }
    const std::array<double, 3>& effective_scale() const { return effective_scale_; }
    double mask_value() const { return mask_value_; }
    bool mask_set() const { return mask_set_; }
    const grid_limits& value_range() const { return value_range_; }
    const datum_ellipsoid& source_ellipsoid() const { return source_ellipsoid_; }
    const datum_ellipsoid& target_ellipsoid() const { return target_ellipsoid_; }
    uint64_t byte_limit() const { return byte_limit_; }
    uint32_t data_offset() const { return data_offset_; }
    uint32_t leading_records() const { return leading_records_; }
    uint32_t cell_edge() const { return half_edge_; }
    uint64_t window_byte_size() const { return window_byte_size_; }
    uint32_t window_origin_column() const { return window_origin_column_; }
    uint32_t window_origin_row() const { return window_origin_row_; }
    uint32_t window_columns() const { return window_columns_; }
    uint32_t window_rows() const { return window_rows_; }
    uint32_t buffer_margin() const { return buffer_margin_; }

protected:
    // The frame of the fixed-size headers: cached flag, the first `header_size` bytes of the file
    // (a shorter file answers false), the coordinate factor of the header's unit type, then the
    // format's parse (false rejects the header). Open and read errors follow quiet failing.
    bool read_fixed_header(uint32_t header_size, int32_t unit_type,
                           const std::function<bool(const uint8_t* header, double factor)>& parse);
    // The first n bytes of the file; true when it holds at least n. Throws Vexlo::file_open_error
    // and Vexlo::file_read_error.
    bool read_file_start(const std::string& path, size_t n, std::vector<uint8_t>& buffer);
    // Opens the file when needed and hands its first n bytes to the test; false when the file does
    // not open or holds fewer bytes. Nothing is reported.
    bool test_file_start(uint64_t n, const std::function<bool(const uint8_t*)>& test);
    // The whole file shared from the open file; null (after quiet failing) when it cannot be
    // opened. Throws file_not_found when quiet failing is off.
    std::shared_ptr<const std::vector<uint8_t>> whole_file();
    // Window bookkeeping after a whole-grid read: the window is the grid.
    void window_is_whole_grid();
    // The header promises no more than the file holds (and sane numbers).
    virtual bool grid_fits_file();

    datum_ellipsoid source_ellipsoid_;
    datum_ellipsoid target_ellipsoid_;
    std::shared_ptr<grid_file> file_;
    std::vector<uint8_t> cell_buffer_;
    bool header_read_ = false;
    std::string sub_grid_name_;
    std::string parent_name_;
    uint16_t form_flags_ = 0;
    std::array<double, 3> scale_{1.0, 1.0, 1.0};
    double mask_value_ = 0.0;
    bool mask_set_ = false;
    std::array<double, 3> effective_scale_{1.0, 1.0, 1.0};
    grid_limits value_range_;
    grid_limits x_axis_;
    grid_limits y_axis_;
    uint32_t columns_ = 0;
    uint32_t rows_ = 0;
    uint64_t byte_limit_ = 0;
    uint32_t sub_grid_count_ = 0;
    uint32_t data_offset_ = 0;
    uint32_t leading_records_ = 0;
    bool dynamic_ = false;
    grid_limits window_x_axis_;
    grid_limits window_y_axis_;
    uint32_t half_edge_ = 0;
    uint64_t window_byte_size_ = 0;
    uint32_t window_origin_column_ = 0;
    uint32_t window_origin_row_ = 0;
    uint32_t window_columns_ = 0;
    uint32_t window_rows_ = 0;
    uint32_t buffer_margin_ = 0;
    std::string problem_;

private:
    // Recently read windows, newest first, so that a shift moving between a few places of a
    // large grid does not read the same rows again.
    struct cached_window {
        uint64_t data_offset = 0;
        int64_t first_column = 0;
        int64_t first_row = 0;
        uint32_t side = 0;
        uint32_t record_bytes = 0;
        std::vector<uint8_t> bytes;
    };
    static constexpr size_t window_cache_size = 8;
    std::list<cached_window> window_cache_;

    void clear_axes();
    void clear_window();
};

} // namespace Vexlo::geo2
