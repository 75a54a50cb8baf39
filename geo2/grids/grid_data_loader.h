// Typed record access of the grid loaders: stored records turned into values.
//
// grid_data_loader<T, R> reads cells whose single record is T and whose pair record is R:
//   float, data_record_2d<float>  one 32-bit IEEE float per value (4 bytes; a pair 8 bytes)
//   int,   data_record_2d<int>    one 32-bit signed integer per value
// and format-specific record types that supply the same two members (ntv2_loader.h).
//
// Conversion of one record: each stored 32-bit word is byte-swapped when the loader's byte order
// is -1, widened to double and kept as the last raw record. A single value within 0.0001 of the
// (non-zero) mask value is returned as the mask value; otherwise it is raw * ex. A pair is masked
// as a whole when either raw value lies within 0.0001 of the mask; otherwise (raw1 * ex,
// raw2 * ey). Without a mask no value is tested.
#pragma once

#include "geo2/grids/byte_fields.h"
#include "geo2/grids/grid_loader.h"

#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace Vexlo::geo2 {

// The single record of a 32-bit value type.
template <class T>
struct data_record_1d {
    static_assert(sizeof(T) == 4 && std::is_arithmetic_v<T>);
    static constexpr uint32_t size = 4;
    static double decode(const uint8_t* at, bool swapped) { return static_cast<double>(bytes::load<T>(at, swapped)); }
};

// Two consecutive 32-bit values: the first and the second value of a cell.
template <class T>
struct data_record_2d {
    static_assert(sizeof(T) == 4 && std::is_arithmetic_v<T>);
    static constexpr uint32_t size = 8;
    static std::pair<double, double> decode(const uint8_t* at, bool swapped)
    {
        return {static_cast<double>(bytes::load<T>(at, swapped)), static_cast<double>(bytes::load<T>(at + 4, swapped))};
    }
};

// The single record of T: data_record_1d for arithmetic types, else T itself.
template <class T>
using single_record_of = std::conditional_t<std::is_arithmetic_v<T>, data_record_1d<T>, T>;

template <class T, class R>
class grid_data_loader : public grid_loader {
    using single = single_record_of<T>;

public:
    using grid_loader::read_block;

    grid_data_loader() = default;
    grid_data_loader(const grid_data_loader& other) : grid_loader(other) {}
    grid_data_loader& operator=(const grid_data_loader& other)
    {
        grid_loader::operator=(other);
        return *this;
    }

    uint32_t record_size() const override { return single::size; }
    uint32_t pair_record_size() const override { return R::size; }
    bool stores_float_values() const override { return std::is_same_v<T, float>; }

    bool read_run(uint32_t start, uint32_t count, value_pairs& out) override
    {
        out.resize(count);
        return run(start, count, [&](uint64_t i, const uint8_t* at) { out[i] = pair_vertex(at); }, R::size);
    }
    bool read_block(int64_t c0, int64_t c1, int64_t r0, int64_t r1, value_pairs& out) override
    {
        out.resize(block_size(c0, c1, r0, r1));
        return block(c0, c1, r0, r1, [&](uint64_t i, const uint8_t* at) { out[i] = pair_vertex(at); }, R::size);
    }
    bool read_run(uint32_t start, uint32_t count, std::vector<double>& first, std::vector<double>& second) override
    {
        grow(first, count);
        grow(second, count);
        return run(start, count, [&](uint64_t i, const uint8_t* at) { convert_pair(at, first[i], second[i]); }, R::size);
    }
    bool read_block(int64_t c0, int64_t c1, int64_t r0, int64_t r1, std::vector<double>& first,
                    std::vector<double>& second) override
    {
        const uint64_t n = block_size(c0, c1, r0, r1);
        grow(first, n);
        grow(second, n);
        return block(c0, c1, r0, r1, [&](uint64_t i, const uint8_t* at) { convert_pair(at, first[i], second[i]); },
                     R::size);
    }
    bool read_run(uint32_t start, uint32_t count, std::vector<double>& values) override
    {
        grow(values, count);
        return run(start, count, [&](uint64_t i, const uint8_t* at) { values[i] = convert_single(at); }, single::size);
    }
    bool read_block(int64_t c0, int64_t c1, int64_t r0, int64_t r1, std::vector<double>& values) override
    {
        grow(values, block_size(c0, c1, r0, r1));
        return block(c0, c1, r0, r1, [&](uint64_t i, const uint8_t* at) { values[i] = convert_single(at); },
                     single::size);
    }

    bool read_all(value_pairs& out) override
    {
        out.clear();
        return whole([&](uint64_t n) { out.resize(n); },
                     [&](const grid_traversal& t) {
                         return run_or_block(t, [&](uint64_t i, const uint8_t* at) { out[i] = pair_vertex(at); },
                                             R::size);
                     });
    }
    bool read_all(std::vector<double>& first, std::vector<double>& second) override
    {
        return whole([&](uint64_t n) {
                         first.assign(n, 0.0);
                         second.assign(n, 0.0);
                     },
                     [&](const grid_traversal& t) {
                         return run_or_block(
                             t, [&](uint64_t i, const uint8_t* at) { convert_pair(at, first[i], second[i]); }, R::size);
                     });
    }
    bool read_all(std::vector<double>& values) override
    {
        return whole([&](uint64_t n) { values.assign(n, 0.0); },
                     [&](const grid_traversal& t) {
                         return run_or_block(t, [&](uint64_t i, const uint8_t* at) { values[i] = convert_single(at); },
                                             single::size);
                     });
    }

    bool read_around(double x, double y, std::vector<double>& first, std::vector<double>& second) override
    {
        if (!std::isfinite(x) || !std::isfinite(y)) {
            return false;
        }
        return read_around(column_of(x), row_of(y), first, second);
    }
    bool read_around(int32_t column, int32_t row, std::vector<double>& first, std::vector<double>& second) override
    {
        return window(column, row, R::size, [&](uint64_t n) {
            first.resize(n);
            second.resize(n);
        }, [&](uint64_t i, const uint8_t* at) { convert_pair(at, first[i], second[i]); });
    }
    bool read_around(double x, double y, std::vector<double>& values) override
    {
        loaded_ = false;
        if (!std::isfinite(x) || !std::isfinite(y)) {
            return false;
        }
        return read_around(column_of(x), row_of(y), values);
    }
    bool read_around(int32_t column, int32_t row, std::vector<double>& values) override
    {
        loaded_ = false;
        return window(column, row, single::size, [&](uint64_t n) { values.resize(n); },
                      [&](uint64_t i, const uint8_t* at) { values[i] = convert_single(at); });
    }

    // The raw values of the last record converted (the second is 0 after a single value).
    const std::pair<double, double>& last_raw() const { return last_raw_; }

protected:
    double convert_single(const uint8_t* at)
    {
        const double raw = single::decode(at, byte_order_ == -1);
        last_raw_ = {raw, 0.0};
        if (mask_set_ && std::fabs(mask_value_ - raw) <= 1e-4) {
            return mask_value_;
        }
        return raw * effective_scale_[0];
    }
    void convert_pair(const uint8_t* at, double& first, double& second)
    {
        last_raw_ = R::decode(at, byte_order_ == -1);
        const auto [a, b] = last_raw_;
        if (mask_set_ && (std::fabs(mask_value_ - a) <= 1e-4 || std::fabs(mask_value_ - b) <= 1e-4)) {
            first = mask_value_;
            second = mask_value_;
            return;
        }
        first = a * effective_scale_[0];
        second = b * effective_scale_[1];
    }
    vertex<double> pair_vertex(const uint8_t* at)
    {
        vertex<double> v;
        convert_pair(at, v.x, v.y);
        return v;
    }

private:
    std::pair<double, double> last_raw_{0.0, 0.0};
    // The whole file while a run or block read converts it.
    std::shared_ptr<const std::vector<uint8_t>> data_;

    uint64_t cell_count() const { return uint64_t{columns_} * rows_; }

    static void grow(std::vector<double>& values, uint64_t n)
    {
        if (values.size() < n) {
            values.resize(n);
        }
    }
    static uint64_t block_size(int64_t c0, int64_t c1, int64_t r0, int64_t r1)
    {
        return static_cast<uint64_t>(c1 > c0 ? c1 - c0 : c0 - c1) * static_cast<uint64_t>(r1 > r0 ? r1 - r0 : r0 - r1);
    }

    // The record of storage cell (column, row) in the whole file, or null when outside it.
    const uint8_t* record_at(const std::vector<uint8_t>& file, uint64_t column, uint64_t row, uint32_t bytes) const
    {
        const uint64_t offset = data_offset_ + storage_index(column, row) * bytes;
        if (offset > file.size() || file.size() - offset < bytes) {
            return nullptr;
        }
        return file.data() + offset;
    }

    // The whole file for a run or block read: the one held by read_all, else the shared content
    // of the open file, released again when the read ends.
    struct file_hold {
        explicit file_hold(grid_data_loader& owner) : loader(owner), own(!owner.data_)
        {
            if (own) {
                loader.data_ = loader.whole_file();
            }
        }
        ~file_hold()
        {
            if (own) {
                loader.data_.reset();
            }
        }
        file_hold(const file_hold&) = delete;
        file_hold& operator=(const file_hold&) = delete;
        const std::vector<uint8_t>* bytes() const { return loader.data_.get(); }
        grid_data_loader& loader;
        bool own;
    };

    template <class Put>
    bool run(uint64_t start, uint64_t count, Put put, uint32_t bytes)
    {
        if (count == 0) {
            return true;
        }
        const file_hold hold(*this);
        const std::vector<uint8_t>* file = hold.bytes();
        if (file == nullptr || columns_ == 0) {
            return false;
        }
        const bool by_columns = stored_by_columns();
        for (uint64_t i = 0; i < count; ++i) {
            const uint64_t index = start + i;
            const uint8_t* at = by_columns ? record_at(*file, index / rows_, index % rows_, bytes)
                                           : record_at(*file, index % columns_, index / columns_, bytes);
            if (at == nullptr) {
                return false;
            }
            put(i, at);
        }
        return true;
    }

    template <class Put>
    bool block(int64_t c0, int64_t c1, int64_t r0, int64_t r1, Put put, uint32_t bytes)
    {
        if (c0 == c1 || r0 == r1) {
            return true;
        }
        const auto inside = [](int64_t a, int64_t b, int64_t count) {
            const int64_t low = std::min(a, b < a ? b + 1 : b - 1);
            const int64_t high = std::max(a, b < a ? b + 1 : b - 1);
            return low >= 0 && high < count;
        };
        if (!inside(c0, c1, columns_) || !inside(r0, r1, rows_)) {
            return false;
        }
        const file_hold hold(*this);
        const std::vector<uint8_t>* file = hold.bytes();
        if (file == nullptr) {
            return false;
        }
        const int64_t dc = c1 > c0 ? 1 : -1;
        const int64_t dr = r1 > r0 ? 1 : -1;
        uint64_t i = 0;
        for (int64_t r = r0; r != r1; r += dr) {
            for (int64_t c = c0; c != c1; c += dc) {
                const uint8_t* at = record_at(*file, uint64_t(c), uint64_t(r), bytes);
                if (at == nullptr) {
                    return false;
                }
                put(i++, at);
            }
        }
        return true;
    }

    template <class Put>
    bool run_or_block(const grid_traversal& t, Put put, uint32_t bytes)
    {
        if (columns_ascending() && rows_ascending() && !stored_by_columns()) {
            return run(0, cell_count(), put, bytes);
        }
        return block(t.first_column, t.end_column, t.first_row, t.end_row, put, bytes);
    }

    // The whole-grid frame: file bytes shared from the open file, outputs sized, the conversion,
    // then the window made the whole grid.
    template <class Size, class Convert>
    bool whole(Size size, Convert convert)
    {
        loaded_ = false;
        if (columns_ == 0 || rows_ == 0) {
            return false;
        }
        data_ = whole_file();
        if (!data_ || data_->empty()) {
            data_.reset();
            return false;
        }
        size(cell_count());
        const bool ok = convert(traversal());
        data_.reset();
        loaded_ = ok;
        window_is_whole_grid();
        return ok;
    }

    // The window frame: the square around the cell, converted row by row from its south-west
    // cell (a row stored east to west is read backwards).
    template <class Size, class Put>
    bool window(int64_t column, int64_t row, uint32_t bytes, Size size, Put put)
    {
        uint32_t side = 0;
        if (!load_window(column, row, side, bytes)) {
            return false;
        }
        const uint64_t s = side;
        size(s * s);
        const bool forward = columns_ascending();
        for (uint64_t k = 0; k < s; ++k) {
            const uint8_t* row_start = cell_buffer_.data() + k * s * bytes;
            for (uint64_t j = 0; j < s; ++j) {
                put(k * s + j, row_start + (forward ? j : s - 1 - j) * bytes);
            }
        }
        loaded_ = true;
        cell_buffer_.clear();
        return true;
    }
};

} // namespace Vexlo::geo2
