#include "geo2/grids/ntv2_loader.h"

#include "geo2/grids/loader_registry.h"
#include "geo2/grids/ntv1_loader.h"

#include <boost/algorithm/string/trim.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>

namespace Vexlo::geo2 {

namespace {

constexpr uint64_t header_bytes = 176;
constexpr uint64_t record_bytes = 16;

std::string text8(const uint8_t* at)
{
    return std::string(reinterpret_cast<const char*>(at), 8);
}

std::string trimmed(const uint8_t* at)
{
    return boost::algorithm::trim_copy(text8(at));
}

} // namespace

bool is_ntv2_first_record(const uint8_t* first_record)
{
    return bytes::i32(first_record + 8) == 11 || bytes::i32(first_record + 8, true) == 11;
}

ntv2_loader::ntv2_loader() = default;

void ntv2_loader::register_format()
{
    register_if_absent("ntv2", ntv2_loader());
}

void ntv2_loader::rescale()
{
    grid_loader::rescale();
    effective_scale_[0] = -effective_scale_[0];
    effective_scale_[1] = -effective_scale_[1];
}

void ntv2_loader::take_sub_header(const uint8_t* h, double xf, double yf)
{
    const bool s = swapped();
    sub_grid_name_ = trimmed(h + 8);
    x_axis_ = grid_limits{xf * bytes::f64(h + 120, s), xf * bytes::f64(h + 104, s),
                          std::fabs(xf * bytes::f64(h + 152, s)), 0.0};
    y_axis_ = grid_limits{yf * bytes::f64(h + 72, s), yf * bytes::f64(h + 88, s),
                          std::fabs(yf * bytes::f64(h + 136, s)), 0.0};
    sub_grid_records_ = bytes::i32(h + 168, s);
}

bool ntv2_loader::read_header()
{
    if (header_read_) {
        return true;
    }
    try {
        if (!reopen(file_name_)) {
            return header_read_;
        }
        std::vector<uint8_t> overview;
        if (!read_block(*file_, overview, header_bytes, 0)) {
            return false;
        }
        const uint8_t* h = overview.data();
        // NUM_OREC is 11; a file where only its byte-swapped form reads 11 is big-endian.
        const bool big_endian = bytes::i32(h + 8) != 11 && bytes::i32(h + 8, true) == 11;
        byte_order_ = big_endian ? -1 : 0;
        const int32_t count = bytes::i32(h + 40, big_endian);
        // Each sub-grid needs at least its own header after the overview.
        if (count < 1 || uint64_t(count) > (file_->size() - header_bytes) / header_bytes) {
            if (bytes::i32(h + 8) != 11 && bytes::i32(h + 8, true) != 11) {
                problem_ = "its header record count is " + std::to_string(bytes::i32(h + 8, true)) +
                           " (big-endian), neither NTv1's 12 nor NTv2's 11";
            } else {
                problem_ = "its header gives " + std::to_string(count) + " sub-grids, which the file cannot hold";
            }
            return false;
        }
        header_read_ = true;
        sub_grid_count_ = static_cast<uint32_t>(count);

        scale_ = {-1.0, 1.0, 1.0};
        if (text8(h + 56).starts_with("SECONDS")) {
            scale_[0] /= 3600.0;
            scale_[1] /= 3600.0;
        }
        rescale();
        source_ellipsoid_ = datum_ellipsoid(text8(h + 88), ellipsoid::from_axes(bytes::f64(h + 120, big_endian),
                                                                                bytes::f64(h + 136, big_endian)));
        target_ellipsoid_ = datum_ellipsoid(text8(h + 104), ellipsoid::from_axes(bytes::f64(h + 152, big_endian),
                                                                                 bytes::f64(h + 168, big_endian)));
        x_axis_ = grid_limits{0.0, 0.0, 0.0, x_axis_.tolerance};
        y_axis_ = grid_limits{0.0, 0.0, 0.0, y_axis_.tolerance};

        const double f = coordinate_factor(1);
        std::vector<uint8_t> sub;
        if (!read_block(*file_, sub, header_bytes, header_bytes)) {
            header_read_ = false;
        } else {
            take_sub_header(sub.data(), f * scale_[0], f * scale_[1]);
            data_offset_ = static_cast<uint32_t>(2 * header_bytes);
        }
    } catch (const std::runtime_error&) {
        check_quiet_fail(file_name_);
    }
    return header_read_;
}

void ntv2_loader::select_grid(int32_t index)
{
    if (index < 0 || uint32_t(index) >= sub_grid_count_) {
        return;
    }
    try {
        if (!reopen(file_name_)) {
            return;
        }
        std::vector<uint8_t> overview;
        if (!read_block(*file_, overview, header_bytes, 0)) {
            return;
        }
        const double f = coordinate_factor(1);
        const double xf = f * scale_[0];
        const double yf = f * scale_[1];
        uint64_t d = header_bytes;
        std::vector<uint8_t> sub;
        for (int32_t k = 0; k <= index; ++k) {
            if (!read_block(*file_, sub, header_bytes, d)) {
                continue; // the file ended: every later header is incomplete too
            }
            d += header_bytes;
            if (k != index) {
                const int32_t records = bytes::i32(sub.data() + 168, swapped());
                if (records < 0) {
                    return;
                }
                d += uint64_t(records) * record_bytes;
                continue;
            }
            if (d > std::numeric_limits<uint32_t>::max()) {
                return;
            }
            // Apply, and keep the previous sub-grid when this one does not fit the file.
            const auto previous = std::make_tuple(sub_grid_name_, parent_name_, x_axis_, y_axis_, data_offset_,
                                                  sub_grid_records_, columns_, rows_, dynamic_);
            take_sub_header(sub.data(), xf, yf);
            const std::string parent = trimmed(sub.data() + 24);
            parent_name_ = parent == "NONE" ? std::string() : parent;
            data_offset_ = static_cast<uint32_t>(d);
            compute_dimensions();
            if (!grid_fits_file()) {
                std::tie(sub_grid_name_, parent_name_, x_axis_, y_axis_, data_offset_, sub_grid_records_, columns_,
                         rows_, dynamic_) = previous;
            }
        }
    } catch (const std::runtime_error&) {
        check_quiet_fail(file_name_);
    }
}

bool ntv2_loader::grid_fits_file()
{
    return grid_loader::grid_fits_file() && sub_grid_records_ >= int64_t{columns_} * rows_;
}

std::string ntv2_loader::format_of_file()
{
    return test_file_start(16, is_ntv1_first_record) ? "ntv1" : std::string();
}

} // namespace Vexlo::geo2
