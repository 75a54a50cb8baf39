// Cell records of a layer: a buffer of fixed-size records (one per sample: a cell, a block of
// cells or a whole partition) with the configuration that gives their columns, and the typed
// access, derived values and statistics of surface layers.
//
// "Flags" bits: 0 the cell holds data; 1 set by the age rule of the updater; 2, 3 the cell is
// replaced rather than combined; 9 hypothesis data; 15 "Lighting" is a packed normal (bits 22-31,
// 12-21, 2-11 each /1023, bits 0-1 /3) rather than two IEEE half-precision values (low, high).
#pragma once

#include "grid5/cell_configuration.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Vexlo::Grid5 {

// IEEE 754 half precision to single precision (exact for every pattern, NaN stays NaN).
float half_to_float(uint16_t half);
// Single to half precision by truncating the mantissa (towards zero); magnitudes of 65536 and
// more become infinity, NaN stays NaN.
uint16_t float_to_half_truncated(float value);

class surface_grid_cell_data;

// Thrown by a typed access that would run past a record's buffer: the configuration stores a
// column in fewer bytes than its value takes (a damaged or foreign file), so its records cannot
// hold their columns.
class record_overrun : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

class grid_cell_data {
public:
    using buffer_type = std::vector<uint8_t>;

    // A buffer of its own of record size x samples zero bytes.
    grid_cell_data(std::shared_ptr<grid_cell_configuration> configuration, int32_t samples);
    virtual ~grid_cell_data() = default;
    grid_cell_data(const grid_cell_data&) = default;
    grid_cell_data& operator=(const grid_cell_data&) = default;

    // Copies the other's bytes when both byte sizes are equal and positive.
    virtual bool assign(const grid_cell_data& other);
    // Both buffers present, positive record sizes, equal byte sizes.
    bool same_size(const grid_cell_data& other) const;
    virtual bool combine(const grid_cell_data* other, double pass_gap);
    bool aggregate_2x2(const grid_cell_data& children) { return aggregate(children, 2, 2); }
    // The base only tests the shapes: this one sample, the children width x rows samples.
    virtual bool aggregate(const grid_cell_data& children, int32_t width, int32_t rows);
    virtual void merge_minimum(grid_cell_data* other) const { (void)other; }
    virtual void merge_maximum(grid_cell_data* other) const { (void)other; }
    virtual bool is_valid(int32_t sample = 0) const { (void)sample; return false; }
    // The surface record this is, or null: what a dynamic_cast to surface_grid_cell_data gives,
    // without a type search on each of the eight levels of every sounding.
    virtual const surface_grid_cell_data* as_surface() const { return nullptr; }
    virtual surface_grid_cell_data* as_surface() { return nullptr; }

    // Zeroes the buffer; refused for a view on someone else's buffer.
    bool clear();

    const std::shared_ptr<grid_cell_configuration>& configuration() const { return configuration_; }
    int32_t record_size() const { return configuration_ ? configuration_->record_size() : 0; }
    int32_t sample_count() const { return samples_; }
    bool is_view() const { return view_; }
    buffer_type* buffer() { return buffer_.get(); }
    const buffer_type* buffer() const { return buffer_.get(); }
    int64_t byte_size() const { return buffer_ ? static_cast<int64_t>(buffer_->size()) : 0; }

protected:
    std::shared_ptr<grid_cell_configuration> configuration_;
    std::shared_ptr<buffer_type> buffer_;
    bool view_ = false;
    int32_t samples_ = 0;
};

class surface_grid_cell_data : public grid_cell_data {
public:
    // Derived values of get_value (not column ids).
    enum surface_grid_attributes : int32_t {
        mean = 0, minimum = 1, maximum = 2, count = 3, uncertainty = 4, time = 5, quality = 6, flags = 7,
        hypothesis_depth = 8, hypothesis_strength = 9, number_of_hypotheses = 10, selected_hypothesis = 11,
        current_hypothesis = 12, hypothesis_count = 13, hypothesis_uncertainty = 14, range = 15, coverage = 16
    };

    surface_grid_cell_data(std::shared_ptr<grid_cell_configuration> configuration, int32_t samples);
    // Shares the other's configuration and buffer.
    explicit surface_grid_cell_data(const grid_cell_data& other);

    bool combine(const grid_cell_data* other, double pass_gap) override;
    bool aggregate(const grid_cell_data& children, int32_t width, int32_t rows) override;
    void merge_minimum(grid_cell_data* other) const override { merge(other, true); }
    void merge_maximum(grid_cell_data* other) const override { merge(other, false); }
    bool is_valid(int32_t sample = 0) const override;
    const surface_grid_cell_data* as_surface() const override { return this; }
    surface_grid_cell_data* as_surface() override { return this; }

    // Typed access by attribute id. A missing column reads as the default and ignores writes; an
    // access past the buffer throws record_overrun("Buffer size is too small.").
    uint8_t get_uint8_attribute(int32_t id, int32_t sample, uint8_t fallback) const { return get<uint8_t>(id, sample, fallback); }
    uint16_t get_int_attribute(int32_t id, int32_t sample, uint16_t fallback) const { return get<uint16_t>(id, sample, fallback); }
    uint32_t get_uint32_attribute(int32_t id, int32_t sample, uint32_t fallback) const { return get<uint32_t>(id, sample, fallback); }
    float get_float_attribute(int32_t id, int32_t sample, float fallback) const { return get<float>(id, sample, fallback); }
    double get_double_attribute(int32_t id, int32_t sample, double fallback) const { return get<double>(id, sample, fallback); }
    void set_uint8_attribute(int32_t id, int32_t sample, uint8_t value) { set<uint8_t>(id, sample, value); }
    void set_int_attribute(int32_t id, int32_t sample, uint16_t value) { set<uint16_t>(id, sample, value); }
    void set_uint32_attribute(int32_t id, int32_t sample, uint32_t value) { set<uint32_t>(id, sample, value); }
    void set_float_attribute(int32_t id, int32_t sample, float value) { set<float>(id, sample, value); }
    void set_double_attribute(int32_t id, int32_t sample, double value) { set<double>(id, sample, value); }

    // "SigmaX" / "Count", a count below 2 taken as 1.
    double mean_value(int32_t sample) const;
    // A derived value; NaN for an unknown one.
    double get_value(int32_t attribute, int32_t sample) const;
    // value; (bin_x, bin_y) the position inside the cell in 1/256 steps; time in Unix seconds;
    // kind the sounding kind ("Quality"); flag_bits ORed into "Flags"; pass_gap in seconds.
    void add_sounding(double value, int32_t bin_x, int32_t bin_y, double time, int32_t kind, uint16_t flag_bits,
                      int32_t sample, double pass_gap);

    // What combine(&s, pass_gap) does with s a record of this configuration, cleared, given
    // s.add_sounding(value, bin_x, bin_y, time, kind, flag_bits, 0, any gap), without making s:
    // true when done so. False, with nothing changed, when combine would take s whole (this
    // record holds no data or is to be replaced) or the columns a sounding touches are not apart
    // in the record, or the value is NaN; the caller then makes s and combines it.
    bool combine_sounding(double value, int32_t bin_x, int32_t bin_y, double time, int32_t kind, double pass_gap);

    // Why this record, holding data (Flags bit 0), holds values that no soundings give, as a
    // phrase ("a minimum above its maximum"); null when its values could come from soundings, when
    // it holds no data, and when its Flags say its values are not only soundings' (bits 2 and 3:
    // to be replaced, bit 9: hypotheses). What a power loss leaves of a record torn between two
    // disk pages (one page written, the next not) shows here, where the columns tell it: "Count"
    // 0, a minimum above its maximum, a mean outside them, a sum of squares that no values with
    // that count, sum, minimum and maximum have, a single sounding with two values or two bins,
    // more coverages than soundings. Each column is judged only where the configuration stores it
    // with the type add_sounding writes, and values that are NaN or infinite are not judged: a
    // sounding may carry them, and the sums and extremes then hold them. Sums kept in doubles and
    // extremes in floats are judged with room for their rounding. A record that counts rejected
    // soundings ("RejectCount", which another program keeps) is not held to extremes and bins of
    // the soundings it still counts.
    const char* impossible_values(int32_t sample) const;

    std::pair<uint8_t, uint8_t> min_bin(int32_t sample) const;
    std::pair<uint8_t, uint8_t> max_bin(int32_t sample) const;
    void set_min_bin(int32_t sample, uint8_t x, uint8_t y);
    void set_max_bin(int32_t sample, uint8_t x, uint8_t y);

    bool has(int32_t id) const { return id >= 0 && id < attribute_slots && offset_[id] >= 0; }

private:
    static constexpr int32_t attribute_slots = 27;

    [[gnu::always_inline]] inline void merge_mean(uint16_t old_flags, uint32_t co, double mo);

    void cache_columns();
    // Byte offset of a column in sample s, or -1 when absent; throws past the buffer. Inline:
    // binning a sounding reads and writes a dozen columns at each of eight levels.
    [[gnu::always_inline]] int64_t locate(int32_t id, int32_t sample, size_t width) const
    {
        const int32_t offset = id >= 0 && id < attribute_slots ? offset_[static_cast<size_t>(id)] : find_offset(id);
        if (offset < 0) {
            return -1;
        }
        const int64_t at = static_cast<int64_t>(record_size()) * sample + offset;
        if (sample < 0 || !buffer_ || at + static_cast<int64_t>(width) > static_cast<int64_t>(buffer_->size())) {
            throw_past_buffer();
        }
        return at;
    }
    // The offset of a column outside the cached ids, -1 when absent.
    int32_t find_offset(int32_t id) const;
    [[noreturn]] static void throw_past_buffer();
    template <class T>
    [[gnu::always_inline]] T get(int32_t id, int32_t sample, T fallback) const
    {
        const int64_t at = locate(id, sample, sizeof(T));
        if (at < 0) {
            return fallback;
        }
        T value;
        std::memcpy(&value, buffer_->data() + at, sizeof(T));
        return value;
    }
    template <class T>
    [[gnu::always_inline]] void set(int32_t id, int32_t sample, T value)
    {
        const int64_t at = locate(id, sample, sizeof(T));
        if (at >= 0) {
            std::memcpy(buffer_->data() + at, &value, sizeof(T));
        }
    }
    void merge(grid_cell_data* other, bool smaller) const;

    // Offsets of the first column of each attribute id 0..26 (-1 absent); looked up once here
    // rather than searched on every access.
    std::array<int32_t, attribute_slots> offset_{};
    // Their value types (grid_value_type), 0 where absent.
    std::array<int32_t, attribute_slots> type_{};
    // The columns add_sounding and combine touch, at the widths they are accessed with, lie
    // inside the first record and overlap none of the others, and "Flags" is among them: a
    // sounding's record is then known column by column without making it.
    bool sounding_columns_apart_ = false;
};

} // namespace Vexlo::Grid5
