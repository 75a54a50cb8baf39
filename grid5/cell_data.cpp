/*
 * Stores the samples of a survey grid cell as packed records in one byte buffer and gathers
 * soundings into them, keeping flags, a sum, a sum of squares, a count, extremes with their
 * places, time, quality and coverage. The configuration decides which columns a record has; the
 * surface type caches their offsets and types once, and its statistics go through typed accessors
 * that take an attribute id, a sample and a fallback. Soundings enter through add_sounding, or
 * through combine_sounding, which must give the same bits as combining a one-sounding record.
 * Finished records are then joined by combine, reduced from a block of children by aggregate, or
 * chosen column by column by merge. Bit 0 of the flags marks a record as valid, and nearly every
 * path tests it before using the numbers.
 */
#include "grid5/cell_data.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace Vexlo::Grid5 {

// Decodes sign, 5 exponent bits and 10 mantissa bits of an IEEE half. Every finite half fits a
// float exactly, so nothing is rounded. For example 0x3c00 has exponent 15 and mantissa 0, giving
// 1024 x 2^(15-25) = 1.0.
float half_to_float(uint16_t half)
{
    const uint32_t sign = (half & 0x8000u) ? 1u : 0u;
    const int32_t exponent = (half >> 10) & 0x1f;
    const uint32_t mantissa = half & 0x3ffu;
    float magnitude = 0.0f;
    if (exponent == 0) {
        // Exponent 0 has no implicit leading bit: the mantissa counts steps of 2^-24, and zero
        // comes out of the same formula.
        magnitude = std::ldexp(static_cast<float>(mantissa), -24);
    } else if (exponent == 31) {
        magnitude = mantissa == 0 ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
    } else {
        // The implicit leading bit 0x400 makes the mantissa an integer from 1024 to 2047. The
        // exponent is therefore lowered by 25, which is the bias of 15 plus the 10 mantissa bits.
        magnitude = std::ldexp(static_cast<float>(mantissa | 0x400u), exponent - 25);
    }
    // Negating, rather than multiplying into the sum, also keeps the sign of a negative zero.
    return sign ? -magnitude : magnitude;
}

// Encodes a float as a half by dropping the bits that do not fit, so values go toward zero and not
// to the nearest half. 65535 has exponent 15 and ten leading mantissa ones, and becomes 0x7bff,
// which reads back as 65504.
uint16_t float_to_half_truncated(float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const auto sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
    if (std::isnan(value)) {
        // Any NaN becomes one quiet NaN with the sign kept; its payload is lost.
        return static_cast<uint16_t>(sign | 0x7e00u);
    }
    const float magnitude = std::fabs(value);
    // 65536 is 2^16, the first magnitude whose half exponent would reach the reserved 31. It and
    // everything above, infinity included, become infinity, so the normal branch below meets
    // exponents of 15 at most.
    if (magnitude >= 65536.0f) {
        return static_cast<uint16_t>(sign | 0x7c00u);
    }
    // Removes the float's bias. Zero and subnormal floats give -127 here and so take the last
    // path.
    const int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xffu) - 127;
    if (exponent >= -14) {
        const auto mantissa = static_cast<uint16_t>((bits >> 13) & 0x3ffu);
        return static_cast<uint16_t>(sign | ((exponent + 15) << 10) | mantissa);
    }
    // Below the smallest normal half: a multiple of 2^-24, truncated.
    const auto steps = static_cast<uint16_t>(std::floor(static_cast<double>(magnitude) * 16777216.0));
    // The magnitude is below 2^-14 here, so steps is at most 1023 and cannot spill into the
    // exponent bits. 1.5 x 2^-24 gives 1 step; anything under 2^-24 gives a signed zero.
    return static_cast<uint16_t>(sign | steps);
}

// A negative sample count is taken as 0. The buffer starts zeroed, which leaves the valid bit of
// each sample clear.
grid_cell_data::grid_cell_data(std::shared_ptr<grid_cell_configuration> configuration, int32_t samples)
    : configuration_(std::move(configuration)), samples_(samples < 0 ? 0 : samples)
{
    buffer_ = std::make_shared<buffer_type>();
    buffer_->resize(static_cast<size_t>(record_size()) * static_cast<size_t>(samples_), 0);
}

// Compares the total bytes of the two buffers, not their columns or sample counts. Missing buffers
// and records without any bytes do not match, so the callers may read both buffers after a true
// result.
bool grid_cell_data::same_size(const grid_cell_data& other) const
{
    return buffer_ && other.buffer_ && record_size() > 0 && other.record_size() > 0 &&
           buffer_->size() == other.buffer_->size();
}

// Writes into the existing buffer instead of replacing the pointer, so others that hold the same
// buffer see the new bytes.
bool grid_cell_data::assign(const grid_cell_data& other)
{
    if (!same_size(other)) {
        return false;
    }
    // Objects may share one buffer. There is nothing to copy then, and memcpy does not allow
    // overlapping ranges.
    if (buffer_ != other.buffer_) {
        std::memcpy(buffer_->data(), other.buffer_->data(), buffer_->size());
    }
    return true;
}

// The base type knows no columns to join: it changes nothing and only reports whether the two
// sizes match.
bool grid_cell_data::combine(const grid_cell_data* other, double pass_gap)
{
    (void)pass_gap;
    return other != nullptr && same_size(*other);
}

// Checks the shape only: this must hold one sample and the children exactly width x rows samples
// of the same record size. The surface version calls this first and relies on it for its loop
// bounds.
bool grid_cell_data::aggregate(const grid_cell_data& children, int32_t width, int32_t rows)
{
    return buffer_ && children.buffer_ && record_size() > 0 && record_size() == children.record_size() &&
           samples_ == 1 && width > 0 && rows > 0 && children.samples_ == width * rows;
}

bool grid_cell_data::clear()
{
    // With view_ set, the bytes are left as they are and the caller is told so by false.
    if (!buffer_ || record_size() <= 0 || view_) {
        return false;
    }
    std::fill(buffer_->begin(), buffer_->end(), 0);
    return true;
}

namespace {

// The columns of a sounding's record and the widths add_sounding and combine access them with.
constexpr std::array<std::pair<int32_t, int32_t>, 13> sounding_columns{{
    {key_flags, 2}, {key_sigma_x, 8}, {key_sigma_x2, 8}, {key_count, 4}, {key_minimum, 4}, {key_maximum, 4},
    {key_bin_min_x, 1}, {key_bin_min_y, 1}, {key_bin_max_x, 1}, {key_bin_max_y, 1}, {key_time, 8},
    {key_quality, 1}, {key_coverage, 1}}};

} // namespace

surface_grid_cell_data::surface_grid_cell_data(std::shared_ptr<grid_cell_configuration> configuration, int32_t samples)
    : grid_cell_data(std::move(configuration), samples)
{
    cache_columns();
}

// Gives any cell data the typed column access by building the column cache from its configuration.
// aggregate and merge use it when they are handed the base type.
surface_grid_cell_data::surface_grid_cell_data(const grid_cell_data& other) : grid_cell_data(other)
{
    cache_columns();
}

// Fills the offset and type of each attribute id, then works out whether the sounding's columns
// lie in separate bytes of the record. It reads configuration_, so it has to run after the base
// constructor.
void surface_grid_cell_data::cache_columns()
{
    // -1 marks a column the configuration does not have. Clearing first means that the early
    // return below leaves all columns absent.
    offset_.fill(-1);
    type_.fill(0);
    if (!configuration_) {
        return;
    }
    for (int32_t id = 0; id < attribute_slots; ++id) {
        if (const grid_bin_property* column = configuration_->find_column(id)) {
            offset_[static_cast<size_t>(id)] = column->offset;
            type_[static_cast<size_t>(id)] = column->type;
        }
    }
    // Byte by byte, which of the sounding's columns use it.
    const int32_t size = record_size();
    // Flags are required because combine_sounding decides from them whether it may merge at all.
    bool apart = size > 0 && offset_[key_flags] >= 0;
    std::vector<bool> used(static_cast<size_t>(size > 0 ? size : 0), false);
    for (const auto& [id, width] : sounding_columns) {
        const int32_t at = offset_[static_cast<size_t>(id)];
        // After an overlap is found the remaining columns are passed over; columns that are absent
        // cannot overlap.
        if (!apart || at < 0) {
            continue;
        }
        if (at + width > size) {
            apart = false;
            break;
        }
        // A byte claimed twice ends the separation. With 2-byte flags at offset 0 and a 4-byte
        // count at offset 1, byte 1 is already used when the count is reached.
        for (int32_t b = at; b < at + width; ++b) {
            apart = apart && !used[static_cast<size_t>(b)];
            used[static_cast<size_t>(b)] = true;
        }
    }
    // combine_sounding updates one column after another from plain values. If two columns shared
    // bytes, an early write would alter a later read, and the result would differ from merging a
    // real record.
    sounding_columns_apart_ = apart;
}

// Asks the configuration directly instead of the cache; -1 means that there is no such column.
int32_t surface_grid_cell_data::find_offset(int32_t id) const
{
    if (configuration_) {
        if (const grid_bin_property* column = configuration_->find_column(id)) {
            return column->offset;
        }
    }
    return -1;
}

void surface_grid_cell_data::throw_past_buffer()
{
    throw record_overrun("Buffer size is too small.");
}

// A record without a flags column reads as 0 and so counts as invalid.
bool surface_grid_cell_data::is_valid(int32_t sample) const
{
    return (get<uint16_t>(key_flags, sample, 0) & 1u) != 0;
}

namespace {

constexpr uint16_t cd_flag_valid = 1u << 0;
// Bits 2 and 3, the same 0x0c that combine and combine_sounding test. A record with either bit is
// overwritten by the next valid one instead of being merged with it.
constexpr uint16_t cd_flags_replace = (1u << 2) | (1u << 3);
constexpr uint16_t cd_flag_hypothesis = 1u << 9;
// Tells aggregate which of two layouts the lighting value has: packed integer components, or two
// halves.
constexpr uint16_t cd_flag_packed_normal = 1u << 15;

// The room left for rounding when values are judged: the sums are doubles added one sounding at
// a time (and made again from count and mean by combine), the extremes floats rounded from the
// soundings' doubles. A millionth of the magnitude holds both for a billion soundings in a cell;
// the absolute part holds the values a float keeps below its smallest normal number.
constexpr double cd_relative_room = 1e-6;
constexpr double cd_absolute_room = 1e-30;

// Equal, or both NaN (one sounding's NaN, written to each column).
bool cd_same(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

} // namespace

// Looks for numbers in sample s that no set of soundings could have produced. Returns a fixed text
// for the first contradiction found, or null when there is none or the record is not one to judge.
// Later tests build on earlier ones, such as the count being above 0, so their order matters.
const char* surface_grid_cell_data::impossible_values(int32_t s) const
{
    // A column counts as present only with the type the tests read it as; with another type, the
    // tests that need it are skipped.
    const auto stored = [&](int32_t id, int32_t type) { return has(id) && type_[static_cast<size_t>(id)] == type; };
    if (!stored(key_flags, type_uint16)) {
        return nullptr;
    }
    const uint16_t flags = get<uint16_t>(key_flags, s, 0);
    // Invalid records, those due to be overwritten and those carrying a hypothesis are not judged.
    if (!(flags & cd_flag_valid) || (flags & (cd_flags_replace | cd_flag_hypothesis))) {
        return nullptr;
    }
    const bool counted = stored(key_count, type_uint32);
    const bool summed = stored(key_sigma_x, type_double);
    const bool squared = counted && summed && stored(key_sigma_x2, type_double);
    const bool extremes = stored(key_minimum, type_float) && stored(key_maximum, type_float);
    const uint32_t n = counted ? get<uint32_t>(key_count, s, 0) : 0;
    if (counted && n == 0) {
        return "valid with a count of 0";
    }
    const double lo = extremes ? get<float>(key_minimum, s, 0.0f) : 0.0;
    const double hi = extremes ? get<float>(key_maximum, s, 0.0f) : 0.0;
    // Without extremes both are 0 and this passes. A NaN passes too, since its comparisons are
    // false.
    if (lo > hi) {
        return "a minimum above its maximum";
    }
    const bool bounded = extremes && std::isfinite(lo) && std::isfinite(hi);
    const double sum = summed ? get<double>(key_sigma_x, s, 0.0) : 0.0;
    // Without a count, n is 0 and the divisor 1, which fits because the sum column then holds the
    // mean itself.
    const double mean = sum / (n < 2 ? 1.0 : static_cast<double>(n)); // as mean_value
    // Scales with the larger extreme: for -50 and -10 the room is about 0.00005.
    const double room = cd_relative_room * std::max(std::fabs(lo), std::fabs(hi)) + cd_absolute_room;
    if (summed && bounded && (mean < lo - room || mean > hi + room)) {
        return "a mean outside its minimum and maximum";
    }
    // Soundings rejected from the record by another program ("RejectCount") may leave it with
    // their extremes and bins, and with sums that lost theirs by a subtraction that rounds.
    const bool rejected = stored(key_reject_count, type_uint16) && get<uint16_t>(key_reject_count, s, 0) != 0;
    // A rejected sounding may have left its extremes behind, so a remaining count of 1 no longer
    // proves that all columns describe the same sounding.
    if (n == 1 && !rejected) {
        // One sounding: its value is the sum, the minimum and the maximum, its square the sum of
        // squares, its place both bins, each rounded as add_sounding rounds it.
        if (extremes && (!cd_same(lo, hi) || (summed && !cd_same(static_cast<float>(sum), lo)))) {
            return "one sounding with two values";
        }
        if (squared && !cd_same(get<double>(key_sigma_x2, s, 0.0), sum * sum)) {
            return "one sounding whose square is not its sum of squares";
        }
        if (stored(key_bin_min_x, type_uint8) && stored(key_bin_min_y, type_uint8) &&
            stored(key_bin_max_x, type_uint8) && stored(key_bin_max_y, type_uint8) && min_bin(s) != max_bin(s)) {
            return "one sounding at two places";
        }
    }
    if (squared) {
        // squared implies counted, and a count of 0 has already returned, so the division by n
        // below is never by zero.
        const double squares = get<double>(key_sigma_x2, s, 0.0);
        if (squares < 0.0) {
            return "a negative sum of squares";
        }
        // The soundings' variance from the sums. No values have a negative one; none that lie
        // between the minimum and the maximum with this mean lie farther from the mean than
        // sqrt(variance x (n - 1)) (Samuelson) or have a variance above (max - mean)(mean - min)
        // (Bhatia-Davis).
        const double mean_square = squares / static_cast<double>(n);
        // For soundings 1 and 3 the sum is 4 and the squares 10: mean square 5, mean 2, variance
        // 1. Both bounds are then met exactly: each extreme lies sqrt(1 x 1) = 1 from the mean,
        // and (3 - 2)(2 - 1) = 1.
        const double variance = mean_square - mean * mean;
        // The variance is a small difference of two large numbers, so its rounding error follows
        // the mean square and not the variance itself.
        const double variance_room = cd_relative_room * mean_square + cd_absolute_room * cd_absolute_room;
        // Sums that overflowed or hold a NaN prove nothing and are passed over.
        if (std::isfinite(sum) && std::isfinite(variance)) {
            if (variance < -variance_room) {
                return "a sum of squares below what its count and sum allow";
            }
            if (bounded && n >= 2) {
                // Rounding may leave the variance slightly below 0, and a square root of that
                // would be NaN; hence the lower limit of 0.
                const double reach =
                    std::sqrt((std::max(variance, 0.0) + variance_room) * (static_cast<double>(n) - 1.0)) + room;
                // Extremes left by rejected soundings may lie too far out, so this test is skipped
                // for them. The next one stays, because wider extremes only raise its limit.
                if (!rejected && (hi - mean > reach || mean - lo > reach)) {
                    return "a minimum or maximum farther from the mean than its sums allow";
                }
                if (variance - variance_room > (hi - mean + room) * (mean - lo + room)) {
                    return "a sum of squares above what its minimum and maximum allow";
                }
            }
        }
    }
    // A coverage counts the passes over the cell, each of one sounding or more.
    if (counted && stored(key_coverage, type_uint8) && get<uint8_t>(key_coverage, s, 0) > n) {
        return "more coverages than soundings";
    }
    return nullptr;
}

// The flags, count and sum of this valid record after taking in a valid record of count co and
// mean mo (count 0 where the configuration has no "Count"): the part of combine that
// combine_sounding shares, so the two agree to the bit.
void surface_grid_cell_data::merge_mean(uint16_t old_flags, uint32_t co, double mo)
{
    // Has to be read before the writes below, since mean_value uses the count and the sum that
    // they replace.
    const double mt = mean_value(0);
    // Only bit 1 of the old flags survives a merge. Bit 0 is set again, and the others are
    // dropped.
    set<uint16_t>(key_flags, 0, static_cast<uint16_t>((old_flags & 2u) | 1u));
    if (has(key_count)) {
        const uint32_t ct = get<uint32_t>(key_count, 0, 0);
        set<uint32_t>(key_count, 0, ct + co);
        // Rebuilds this record's sum from its mean. Three soundings of mean 10 joined with one of
        // 14 give 3 x 10 + 14 = 44 over a count of 4, a mean of 11.
        set<double>(key_sigma_x, 0, ct * mt + co * mo);
    } else {
        // Without counts there are no weights: the column holds a mean, and the two means are
        // averaged equally, 10 and 14 giving 12.
        set<double>(key_sigma_x, 0, (mt + mo) / 2);
    }
}

// Merges one sounding into sample 0 as combine would merge a record holding just that sounding,
// but without building the record. Any change to add_sounding or combine has to be repeated here,
// or the two paths drift apart.
bool surface_grid_cell_data::combine_sounding(double v, int32_t bin_x, int32_t bin_y, double t, int32_t kind,
                                              double pass_gap)
{
    // A NaN value can meet a NaN already in the record, and which of two NaNs a sum keeps
    // depends on the operand order the compiler chose for each sum: such a value takes the
    // made record's path, whose sums are the very ones combine computes.
    if (!sounding_columns_apart_ || std::isnan(v) || !buffer_ ||
        static_cast<int64_t>(buffer_->size()) < record_size()) {
        // Nothing has been written yet, so after false the caller can still make the record and
        // use combine.
        return false;
    }
    const uint16_t old_flags = get<uint16_t>(key_flags, 0, 0);
    if (!(old_flags & 1u) || (old_flags & 0x0cu)) {
        return false; // combine takes the sounding's record whole
    }
    // The sounding's record, column by column as add_sounding leaves a cleared one: "Flags" set
    // (so it is valid), the sums started from +0, one count, minimum and maximum at the value.
    const bool counted = has(key_count);
    // Adding to 0.0 turns a value of -0.0 into +0.0, as summing into a cleared record does.
    // Without a count add_sounding stores the value unchanged, so it is taken as it is.
    const double other_sum = counted ? 0.0 + v : v;
    // A record without a count column reads as count 0, and merge_mean has to receive the same.
    const uint32_t co = counted ? 1u : 0u;
    const double mo = other_sum / 1.0; // mean_value of a count below 2
    merge_mean(old_flags, co, mo);
    if (has(key_sigma_x2)) {
        set<double>(key_sigma_x2, 0, get<double>(key_sigma_x2, 0, 0.0) + (0.0 + v * v));
    }
    if (has(key_minimum) && has(key_maximum)) {
        // Narrowed before comparing, because combine would see the value after it was stored as a
        // float. A double just below the stored minimum may round to the same float and must then
        // leave the bin alone.
        const auto value = static_cast<float>(v);
        const auto bx = static_cast<uint8_t>(bin_x & 0xff);
        const auto by = static_cast<uint8_t>(bin_y & 0xff);
        if (value < get<float>(key_minimum, 0, 0.0f)) {
            set<float>(key_minimum, 0, value);
            set_min_bin(0, bx, by);
        }
        if (value > get<float>(key_maximum, 0, 0.0f)) {
            set<float>(key_maximum, 0, value);
            set_max_bin(0, bx, by);
        }
    }
    // The incoming quality is taken whatever its time, as in combine.
    if (has(key_quality)) {
        set<uint8_t>(key_quality, 0, static_cast<uint8_t>(kind));
    }
    if (has(key_time)) {
        const double tt = get<double>(key_time, 0, 0.0);
        // The time only moves forward, but the gap below is measured from the old time in either
        // direction. tt therefore has to be read before this write.
        if (t > tt) {
            set<double>(key_time, 0, t);
        }
        // The sounding's record counts one coverage (its own time stood at 0).
        if (has(key_coverage) && pass_gap <= std::fabs(t - tt)) {
            set<uint8_t>(key_coverage, 0, static_cast<uint8_t>(get<uint8_t>(key_coverage, 0, 0) + 1));
        }
    }
    return true;
}

// 127, about the middle of a 0 to 255 cell, is the place given when the record has no bin columns.
std::pair<uint8_t, uint8_t> surface_grid_cell_data::min_bin(int32_t sample) const
{
    return {get<uint8_t>(key_bin_min_x, sample, 127), get<uint8_t>(key_bin_min_y, sample, 127)};
}

std::pair<uint8_t, uint8_t> surface_grid_cell_data::max_bin(int32_t sample) const
{
    return {get<uint8_t>(key_bin_max_x, sample, 127), get<uint8_t>(key_bin_max_y, sample, 127)};
}

void surface_grid_cell_data::set_min_bin(int32_t sample, uint8_t x, uint8_t y)
{
    set<uint8_t>(key_bin_min_x, sample, x);
    set<uint8_t>(key_bin_min_y, sample, y);
}

void surface_grid_cell_data::set_max_bin(int32_t sample, uint8_t x, uint8_t y)
{
    set<uint8_t>(key_bin_max_x, sample, x);
    set<uint8_t>(key_bin_max_y, sample, y);
}

// The divisor 1 serves three cases: an empty record, a single sounding, and a record without a
// count, whose sum column already is the mean.
double surface_grid_cell_data::mean_value(int32_t sample) const
{
    const uint32_t n = get<uint32_t>(key_count, sample, 0);
    return get<double>(key_sigma_x, sample, 0.0) / (n < 2 ? 1.0 : static_cast<double>(n));
}

// Reads one attribute as a double, whatever its stored type. An unknown attribute gives NaN. The
// selected and current hypothesis give -1 when their column is absent, because 0 is a value those
// columns can hold.
double surface_grid_cell_data::get_value(int32_t attribute, int32_t s) const
{
    switch (attribute) {
    case mean: return mean_value(s);
    case minimum: return get<float>(key_minimum, s, 0.0f);
    case maximum: return get<float>(key_maximum, s, 0.0f);
    case count: return get<uint32_t>(key_count, s, 0);
    case uncertainty: {
        const uint32_t n = get<uint32_t>(key_count, s, 0);
        if (n > 1) {
            const double m = get<double>(key_sigma_x, s, 0.0) / n;
            // The variance over n, not n - 1. For soundings 1 and 3: (10 - 2 x 2 x 2) / 2 = 1, so
            // the result is 1.96, the half-width of a 95 percent interval of a normal
            // distribution.
            const double var = (get<double>(key_sigma_x2, s, 0.0) - n * m * m) / n;
            // Equal soundings can leave a variance slightly below 0 by rounding; it then counts as
            // no spread.
            if (var > 0) {
                return 1.96 * std::sqrt(var);
            }
        }
        return 0.0;
    }
    case time: return get<double>(key_time, s, 0.0);
    case quality: return get<uint8_t>(key_quality, s, 0);
    case flags: return get<uint16_t>(key_flags, s, 0);
    case hypothesis_depth: return get<float>(key_depth, s, 0.0f);
    case hypothesis_strength: return get<float>(key_hypo_strength, s, 0.0f);
    case number_of_hypotheses: return get<uint32_t>(key_num_hypo, s, 0);
    case selected_hypothesis: return has(key_selected_hypo) ? get<uint16_t>(key_selected_hypo, s, 0) : -1.0;
    case current_hypothesis: return has(key_current_hypo) ? get<uint32_t>(key_current_hypo, s, 0) : -1.0;
    case hypothesis_count: return get<uint32_t>(key_hypo_count, s, 0);
    case hypothesis_uncertainty: return get<float>(key_hypo_uncertainty, s, 0.0f);
    case range:
        if (has(key_minimum) && has(key_maximum)) {
            return get<float>(key_maximum, s, 0.0f) - get<float>(key_minimum, s, 0.0f);
        }
        return 0.0;
    case coverage: return get<uint8_t>(key_coverage, s, 0);
    default: return std::numeric_limits<double>::quiet_NaN();
    }
}

// Adds one sounding to sample s in place. The old sum, flags, count and time are each read before
// they are overwritten, since later steps depend on the state before this sounding.
void surface_grid_cell_data::add_sounding(double v, int32_t bin_x, int32_t bin_y, double t, int32_t kind,
                                          uint16_t flag_bits, int32_t s, double pass_gap)
{
    const double sum = get<double>(key_sigma_x, s, 0.0);
    const uint16_t old_flags = get<uint16_t>(key_flags, s, 0);
    uint32_t c = 0;
    if (has(key_count)) {
        c = get<uint32_t>(key_count, s, 0);
        set<uint32_t>(key_count, s, c + 1);
        set<double>(key_sigma_x, s, sum + v);
    } else {
        // Without a count each new sounding is averaged with the mean so far, so later ones weigh
        // more: 10, 20, 30 gives 10, then 15, then 22.5. The valid bit tells the first one apart,
        // and must be read before it is set below.
        set<double>(key_sigma_x, s, (old_flags & 1u) ? (sum + v) / 2 : v);
    }
    // Adds to the old flags and keeps all of them, unlike merge_mean.
    set<uint16_t>(key_flags, s, static_cast<uint16_t>(old_flags | flag_bits | 1u));
    if (has(key_sigma_x2)) {
        set<double>(key_sigma_x2, s, get<double>(key_sigma_x2, s, 0.0) + v * v);
    }
    const auto bx = static_cast<uint8_t>(bin_x & 0xff);
    const auto by = static_cast<uint8_t>(bin_y & 0xff);
    if (has(key_minimum) && has(key_maximum)) {
        const auto value = static_cast<float>(v);
        // c is the count before this sounding. The first one sets both extremes and both bins
        // outright; compared with the zeros of a cleared record, a first value of 12.5 would leave
        // the minimum at 0.
        if (c > 0) {
            if (value < get<float>(key_minimum, s, 0.0f)) {
                set<float>(key_minimum, s, value);
                set_min_bin(s, bx, by);
            }
            if (value > get<float>(key_maximum, s, 0.0f)) {
                set<float>(key_maximum, s, value);
                set_max_bin(s, bx, by);
            }
        } else {
            set<float>(key_minimum, s, value);
            set<float>(key_maximum, s, value);
            set_min_bin(s, bx, by);
            set_max_bin(s, bx, by);
        }
    }
    const double old_time = get<double>(key_time, s, 0.0);
    // Takes the latest sounding added, even if its time is earlier; combine keeps the larger time
    // instead.
    set<double>(key_time, s, t);
    set<uint8_t>(key_quality, s, static_cast<uint8_t>(kind));
    // An old time of 0 means no sounding yet and starts the first pass. With a gap of 60, times
    // 100, 130 and 200 count two passes: 130 is only 30 after 100, while 200 is 70 after 130.
    if (has(key_coverage) && has(key_time) && (old_time == 0 || pass_gap <= std::fabs(old_time - t))) {
        set<uint8_t>(key_coverage, s, static_cast<uint8_t>(get<uint8_t>(key_coverage, s, 0) + 1));
    }
}

// Merges sample 0 of another surface record into sample 0 of this one. Returns false and changes
// nothing when the other is of another type, differs in size or is invalid.
bool surface_grid_cell_data::combine(const grid_cell_data* other_base, double pass_gap)
{
    const auto* other = other_base != nullptr ? other_base->as_surface() : nullptr;
    if (other == nullptr || !same_size(*other) || !other->is_valid(0)) {
        return false;
    }
    const uint16_t old_flags = get<uint16_t>(key_flags, 0, 0);
    if (!(old_flags & 1u) || (old_flags & 0x0cu)) {
        // There is nothing here to keep, so the other record is taken whole, its flags included.
        return assign(*other);
    }
    const double mo = other->mean_value(0);
    const uint32_t co = other->get<uint32_t>(key_count, 0, 0);
    merge_mean(old_flags, co, mo);
    if (has(key_sigma_x2)) {
        const double own = get<double>(key_sigma_x2, 0, 0.0);
        // Without squares in the other record, its soundings are treated as all lying at their
        // mean: mean 3 with count 2 adds 3 x 3 x 2 = 18.
        set<double>(key_sigma_x2, 0,
                    other->has(key_sigma_x2) ? own + other->get<double>(key_sigma_x2, 0, 0.0) : own + mo * mo * co);
    }
    if (has(key_minimum) && has(key_maximum)) {
        if (other->has(key_minimum) && other->has(key_maximum)) {
            // The bin moves together with its extreme. On a tie this record keeps its own place.
            if (other->get<float>(key_minimum, 0, 0.0f) < get<float>(key_minimum, 0, 0.0f)) {
                set<float>(key_minimum, 0, other->get<float>(key_minimum, 0, 0.0f));
                const auto bin = other->min_bin(0);
                set_min_bin(0, bin.first, bin.second);
            }
            if (other->get<float>(key_maximum, 0, 0.0f) > get<float>(key_maximum, 0, 0.0f)) {
                set<float>(key_maximum, 0, other->get<float>(key_maximum, 0, 0.0f));
                const auto bin = other->max_bin(0);
                set_max_bin(0, bin.first, bin.second);
            }
        } else {
            // The other record has no extremes, so its mean stands in for both, placed at the
            // middle bin.
            const auto value = static_cast<float>(mo);
            if (value < get<float>(key_minimum, 0, 0.0f)) {
                set<float>(key_minimum, 0, value);
                set_min_bin(0, 127, 127);
            }
            if (value > get<float>(key_maximum, 0, 0.0f)) {
                set<float>(key_maximum, 0, value);
                set_max_bin(0, 127, 127);
            }
        }
    }
    if (has(key_quality) && other->has(key_quality)) {
        set<uint8_t>(key_quality, 0, other->get<uint8_t>(key_quality, 0, 0));
    }
    if (has(key_time) && other->has(key_time)) {
        const double to = other->get<double>(key_time, 0, 0.0);
        const double tt = get<double>(key_time, 0, 0.0);
        if (to > tt) {
            set<double>(key_time, 0, to);
        }
        // Records further apart in time than the gap are separate passes and their coverages add
        // up; closer ones count as the same pass, and this record's coverage stays.
        if (has(key_coverage) && other->has(key_coverage) && pass_gap <= std::fabs(to - tt)) {
            set<uint8_t>(key_coverage, 0,
                         static_cast<uint8_t>(get<uint8_t>(key_coverage, 0, 0) + other->get<uint8_t>(key_coverage, 0, 0)));
        }
    }
    return true;
}

namespace {

// Turns an average from 0 to 1 into an integer from 0 to scale, dropping the fraction: 0.5 x 1023
// = 511.5 gives 511.
uint32_t cd_pack_component(double average, uint32_t scale)
{
    const double scaled = average * scale;
    // Written as a negation so that NaN is caught too; converting NaN or a negative number to
    // unsigned is undefined.
    if (!(scaled >= 0) || scaled >= scale) {
        return scale;
    }
    return static_cast<uint32_t>(scaled);
}

} // namespace

// Reduces width x rows child samples to this single record: one pass gathers sums, extremes and
// the newest time, then the results are written. Lighting, hypotheses and soundings each have
// their own number of contributing children, because a child may take part in one and not in
// another.
bool surface_grid_cell_data::aggregate(const grid_cell_data& children_base, int32_t width, int32_t rows)
{
    if (!grid_cell_data::aggregate(children_base, width, rows)) {
        return false;
    }
    const surface_grid_cell_data children(children_base);
    uint16_t all_flags = 0;
    int32_t lighting_children = 0;
    int32_t hypothesis_children = 0;
    int32_t valid_children = 0;
    std::array<double, 4> light{};
    uint8_t num_hypo_sum = 0;
    float depth_sum = 0, uncertainty_sum = 0, strength_sum = 0;
    // 64 bits wide, so adding many 32-bit counts does not wrap before the average is taken.
    uint64_t hypo_count_sum = 0;
    double sigma_sum = 0, sigma2_sum = 0;
    uint32_t count_sum = 0;
    std::array<uint32_t, 4> pixel{};
    float low = 0, high = 0;
    std::pair<uint8_t, uint8_t> low_bin{127, 127}, high_bin{127, 127};
    double newest = 0;
    uint8_t quality_taken = 0, coverage_taken = 0;
    const bool with_hypotheses = has(key_num_hypo);
    for (int32_t s = 0; s < width * rows; ++s) {
        const uint16_t f = children.get<uint16_t>(key_flags, s, 0);
        all_flags |= f;
        // Children lie row by row: with width 4, child 6 is column 2 of row 1.
        const int32_t ci = s % width;
        const int32_t cj = s / width;
        if (f & (cd_flag_valid | cd_flag_hypothesis)) {
            ++lighting_children;
            const uint32_t packed = children.get<uint32_t>(key_lighting, s, 0);
            // Either three 10-bit components above one 2-bit component, each scaled to 0 to 1, or
            // two halves with the first in the low 16 bits.
            if (f & cd_flag_packed_normal) {
                light[0] += ((packed >> 22) & 0x3ffu) / 1023.0;
                light[1] += ((packed >> 12) & 0x3ffu) / 1023.0;
                light[2] += ((packed >> 2) & 0x3ffu) / 1023.0;
                light[3] += (packed & 0x3u) / 3.0;
            } else {
                light[0] += half_to_float(static_cast<uint16_t>(packed & 0xffffu));
                light[1] += half_to_float(static_cast<uint16_t>(packed >> 16));
            }
        }
        if ((f & cd_flag_hypothesis) && with_hypotheses) {
            ++hypothesis_children;
            num_hypo_sum = static_cast<uint8_t>(num_hypo_sum + children.get<uint32_t>(key_num_hypo, s, 0));
            depth_sum += children.get<float>(key_depth, s, 0.0f);
            uncertainty_sum += children.get<float>(key_hypo_uncertainty, s, 0.0f);
            strength_sum += children.get<float>(key_hypo_strength, s, 0.0f);
            hypo_count_sum += children.get<uint32_t>(key_hypo_count, s, 0);
        }
        // A child with only a hypothesis has given its part above; its sums and extremes must not
        // enter the totals.
        if (!(f & cd_flag_valid)) {
            continue;
        }
        sigma_sum += children.get<double>(key_sigma_x, s, 0.0);
        count_sum += children.get<uint32_t>(key_count, s, 0);
        sigma2_sum += children.get<double>(key_sigma_x2, s, 0.0);
        const uint32_t px = children.get<uint32_t>(key_pixel, s, 0);
        // The four bytes are summed apart, so that no carry runs from one into the next.
        for (size_t b = 0; b < 4; ++b) {
            pixel[b] += (px >> (8 * b)) & 0xffu;
        }
        // Converts a place inside the child into a place inside the parent. With width 2, bin 100
        // of the right-hand child becomes 100 / 2 + 128 = 178; with width 4, bin 255 of column 3
        // becomes 63 + 192 = 255. At other widths the child's bin is kept.
        auto move_bin = [&](std::pair<uint8_t, uint8_t> bin) {
            if (width == 2) {
                return std::pair<uint8_t, uint8_t>(static_cast<uint8_t>(bin.first / 2 + 128 * ci),
                                                   static_cast<uint8_t>(bin.second / 2 + 128 * cj));
            }
            if (width == 4) {
                return std::pair<uint8_t, uint8_t>(static_cast<uint8_t>(bin.first / 4 + 64 * ci),
                                                   static_cast<uint8_t>(bin.second / 4 + 64 * cj));
            }
            return bin;
        };
        const float child_low = children.get<float>(key_minimum, s, 0.0f);
        const float child_high = children.get<float>(key_maximum, s, 0.0f);
        // The first valid child sets the extreme, since the starting 0 is not a measured value.
        if (valid_children == 0 || child_low < low) {
            low = child_low;
            low_bin = move_bin(children.min_bin(s));
        }
        if (valid_children == 0 || child_high > high) {
            high = child_high;
            high_bin = move_bin(children.max_bin(s));
        }
        if (has(key_time)) {
            const double t = children.get<double>(key_time, s, 0.0);
            // Quality and coverage come from the child with the newest time, the first one on a
            // tie. Without a time column the last valid child decides.
            if (t > newest) {
                newest = t;
                quality_taken = children.get<uint8_t>(key_quality, s, 0);
                coverage_taken = children.get<uint8_t>(key_coverage, s, 0);
            }
        } else {
            quality_taken = children.get<uint8_t>(key_quality, s, 0);
            coverage_taken = children.get<uint8_t>(key_coverage, s, 0);
        }
        // Raised at the end, because the tests for the first valid child above rely on it still
        // being 0.
        ++valid_children;
    }
    // The parent carries every flag found in its children, so one valid child makes it valid.
    set<uint16_t>(key_flags, 0, all_flags);
    if (has(key_lighting) && lighting_children > 0) {
        uint32_t packed = 0;
        if (all_flags & cd_flag_packed_normal) {
            packed = (cd_pack_component(light[0] / lighting_children, 1023) << 22) |
                     (cd_pack_component(light[1] / lighting_children, 1023) << 12) |
                     (cd_pack_component(light[2] / lighting_children, 1023) << 2) |
                     cd_pack_component(light[3] / lighting_children, 3);
        } else {
            packed = float_to_half_truncated(static_cast<float>(light[0] / lighting_children)) |
                     (static_cast<uint32_t>(float_to_half_truncated(static_cast<float>(light[1] / lighting_children))) << 16);
        }
        set<uint32_t>(key_lighting, 0, packed);
    }
    if (hypothesis_children > 0) {
        const auto h = static_cast<float>(hypothesis_children);
        set<uint32_t>(key_num_hypo, 0, static_cast<uint32_t>(num_hypo_sum / hypothesis_children));
        set<uint16_t>(key_selected_hypo, 0, 0);
        set<uint32_t>(key_current_hypo, 0, 0);
        set<float>(key_depth, 0, depth_sum / h);
        set<float>(key_hypo_uncertainty, 0, uncertainty_sum / h);
        set<float>(key_hypo_strength, 0, strength_sum / h);
        set<uint32_t>(key_hypo_count, 0, static_cast<uint32_t>(hypo_count_sum / static_cast<uint64_t>(hypothesis_children)));
    }
    // Without a valid child these columns keep what they held, which also avoids dividing by 0
    // below.
    if (valid_children > 0) {
        if (has(key_count)) {
            set<double>(key_sigma_x, 0, sigma_sum);
            set<uint32_t>(key_count, 0, count_sum);
        } else {
            // Without counts the children hold means, so the parent gets their plain average: 10
            // and 20 give 15.
            set<double>(key_sigma_x, 0, sigma_sum / valid_children);
        }
        set<double>(key_sigma_x2, 0, sigma2_sum);
        if (has(key_minimum) && has(key_maximum)) {
            set<float>(key_minimum, 0, low);
            set<float>(key_maximum, 0, high);
            set_min_bin(0, low_bin.first, low_bin.second);
            set_max_bin(0, high_bin.first, high_bin.second);
        }
        set<double>(key_time, 0, newest);
        set<uint8_t>(key_quality, 0, quality_taken);
        set<uint8_t>(key_coverage, 0, coverage_taken);
        uint32_t px = 0;
        for (size_t b = 0; b < 4; ++b) {
            px |= ((pixel[b] / static_cast<uint32_t>(valid_children)) & 0xffu) << (8 * b);
        }
        set<uint32_t>(key_pixel, 0, px);
    }
    return true;
}

// Writes into the other record and leaves this one unchanged, the reverse direction of combine.
// Columns are chosen by comparison, not summed: the smaller value wins if smaller is set,
// otherwise the larger.
void surface_grid_cell_data::merge(grid_cell_data* other_base, bool smaller) const
{
    auto* other_data = other_base != nullptr ? other_base->as_surface() : nullptr;
    std::unique_ptr<surface_grid_cell_data> wrapped;
    if (other_data == nullptr && other_base != nullptr) {
        // A record of the base type is wrapped to get typed access; wrapped has to live until the
        // end because other_data points into it.
        wrapped = std::make_unique<surface_grid_cell_data>(*other_base);
        other_data = wrapped.get();
    }
    // Returns without a sign to the caller if the surface kinds or record sizes differ, or if this
    // record is invalid and has nothing to offer.
    if (other_data == nullptr || !configuration_ || !other_data->configuration() ||
        configuration_->surface_kind() != other_data->configuration()->surface_kind() || !is_valid(0) ||
        record_size() != other_data->record_size()) {
        return;
    }
    surface_grid_cell_data& other = *other_data;
    // Copies the raw bytes of one attribute of sample 0, when both have it.
    auto copy = [&](int32_t id) {
        if (has(id) && other.has(id)) {
            const int32_t at = offset_[static_cast<size_t>(id)];
            const int32_t to = other.offset_[static_cast<size_t>(id)];
            const grid_bin_property* column = configuration_->find_column(id);
            const int32_t width = column ? value_type_size(column->type) : 0;
            // The column must end inside both records, and each buffer must hold at least one
            // whole record, before raw bytes are moved.
            if (width > 0 && at + width <= record_size() && to + width <= other.record_size() &&
                other.byte_size() >= other.record_size() && byte_size() >= record_size()) {
                std::memcpy(other.buffer()->data() + to, buffer_->data() + at, static_cast<size_t>(width));
            }
        }
    };
    // Reads a column by its configured type as a double, so that one comparison serves all types.
    auto value = [](const surface_grid_cell_data& d, int32_t id) -> double {
        const grid_bin_property* column = d.configuration()->find_column(id);
        switch (column ? column->type : 0) {
        case type_uint8: return d.get<uint8_t>(id, 0, 0);
        case type_uint16: return d.get<uint16_t>(id, 0, 0);
        case type_uint32: return d.get<uint32_t>(id, 0, 0);
        case type_float: return d.get<float>(id, 0, 0.0f);
        case type_double: return d.get<double>(id, 0, 0.0);
        default: return 0.0;
        }
    };
    // Strict, so ties leave the other record as it is, and so does a NaN on either side.
    auto better = [&](double mine, double theirs) { return smaller ? mine < theirs : mine > theirs; };
    // An invalid record has no values worth comparing. Its flags become just the valid bit, and
    // the listed columns are copied without a contest.
    if (!other.is_valid(0)) {
        other.set<uint16_t>(key_flags, 0, 1);
        for (int32_t id : {key_sigma_x, key_count, key_sigma_x2, key_minimum, key_bin_min_x, key_bin_min_y,
                           key_maximum, key_bin_max_x, key_bin_max_y, key_time, key_quality, key_coverage,
                           key_num_hypo, key_selected_hypo, key_current_hypo, key_depth, key_hypo_uncertainty,
                           key_hypo_strength, key_hypo_count}) {
            copy(id);
        }
        return;
    }
    // Sum, count and squares move as one group: a sum paired with the other record's count would
    // give a mean that neither record had.
    if (better(mean_value(0), other.mean_value(0))) {
        copy(key_sigma_x);
        copy(key_count);
        copy(key_sigma_x2);
    }
    // Extremes are judged apart from the mean. With smaller set, 5 to 9 merged into 6 to 8 gives 5
    // to 8, so the result may mix both records.
    if (has(key_minimum) && better(value(*this, key_minimum), value(other, key_minimum))) {
        copy(key_minimum);
        copy(key_bin_min_x);
        copy(key_bin_min_y);
    }
    if (has(key_maximum) && better(value(*this, key_maximum), value(other, key_maximum))) {
        copy(key_maximum);
        copy(key_bin_max_x);
        copy(key_bin_max_y);
    }
    // Each of these columns is judged on its own, so quality may come from one record and time
    // from the other.
    for (int32_t id : {key_time, key_quality, key_coverage, key_num_hypo, key_selected_hypo, key_current_hypo,
                       key_depth, key_hypo_uncertainty, key_hypo_strength, key_hypo_count}) {
        if (has(id) && other.has(id) && better(value(*this, id), value(other, id))) {
            copy(id);
        }
    }
}

// The typed accessors of the header are inline calls of these: every width they use is made
// here, whatever the optimiser inlines in this file.
template uint8_t surface_grid_cell_data::get<uint8_t>(int32_t, int32_t, uint8_t) const;
template uint16_t surface_grid_cell_data::get<uint16_t>(int32_t, int32_t, uint16_t) const;
template uint32_t surface_grid_cell_data::get<uint32_t>(int32_t, int32_t, uint32_t) const;
template float surface_grid_cell_data::get<float>(int32_t, int32_t, float) const;
template double surface_grid_cell_data::get<double>(int32_t, int32_t, double) const;
template void surface_grid_cell_data::set<uint8_t>(int32_t, int32_t, uint8_t);
template void surface_grid_cell_data::set<uint16_t>(int32_t, int32_t, uint16_t);
template void surface_grid_cell_data::set<uint32_t>(int32_t, int32_t, uint32_t);
template void surface_grid_cell_data::set<float>(int32_t, int32_t, float);
template void surface_grid_cell_data::set<double>(int32_t, int32_t, double);

} // namespace Vexlo::Grid5
