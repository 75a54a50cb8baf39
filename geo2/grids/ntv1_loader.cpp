#include "geo2/grids/ntv1_loader.h"

#include "geo2/grids/loader_registry.h"
#include "geo2/grids/ntv2_loader.h"

#include <cmath>
#include <string>

namespace Vexlo::geo2 {

namespace {

constexpr uint32_t ntv1_header_bytes = 192;
constexpr int32_t ntv1_header_records = 12;
constexpr double arc_second_in_degrees = 1.0 / 3600.0;

} // namespace

bool is_ntv1_first_record(const uint8_t* first_record)
{
    return bytes::i32(first_record + 8, true) == ntv1_header_records;
}

ntv1_loader::ntv1_loader() = default;

void ntv1_loader::register_format()
{
    register_if_absent("ntv1", ntv1_loader());
}

void ntv1_loader::rescale()
{
    grid_loader::rescale();
    effective_scale_[0] = -effective_scale_[0];
    effective_scale_[1] = -effective_scale_[1];
}

bool ntv1_loader::read_header()
{
    return read_fixed_header(ntv1_header_bytes, 1, [this](const uint8_t* h, double f) {
        if (!is_ntv1_first_record(h)) {
            problem_ = "its header record count is " + std::to_string(bytes::i32(h + 8, true)) + ", not NTv1's 12";
            return false;
        }
        const double south = bytes::f64(h + 24, true);
        const double north = bytes::f64(h + 40, true);
        const double east_west = bytes::f64(h + 56, true); // west positive
        const double west_west = bytes::f64(h + 72, true);
        const double lat_step = bytes::f64(h + 88, true);
        const double lon_step = bytes::f64(h + 104, true);
        if (!std::isfinite(south) || !std::isfinite(north) || !std::isfinite(east_west) || !std::isfinite(west_west) ||
            !(south <= north) || !(east_west <= west_west)) {
            problem_ = "its bounds (S LAT " + std::to_string(south) + ", N LAT " + std::to_string(north) +
                       ", E LONG " + std::to_string(east_west) + ", W LONG " + std::to_string(west_west) +
                       ") are not finite and ordered";
            return false;
        }
        if (!std::isfinite(lat_step) || !std::isfinite(lon_step) || lat_step == 0.0 || lon_step == 0.0) {
            problem_ = "its spacings (N GRID " + std::to_string(lat_step) + ", W GRID " + std::to_string(lon_step) +
                       ") are not finite and non-zero";
            return false;
        }
        byte_order_ = -1;
        sub_grid_count_ = 1;
        scale_ = {-arc_second_in_degrees, arc_second_in_degrees, 1.0};
        rescale();
        // West-positive longitudes: W LONG is the x minimum once negated.
        x_axis_ = grid_limits{-f * bytes::f64(h + 72, true), -f * bytes::f64(h + 56, true),
                              std::fabs(f * bytes::f64(h + 104, true)), 0.0};
        y_axis_ = grid_limits{f * bytes::f64(h + 24, true), f * bytes::f64(h + 40, true),
                              std::fabs(f * bytes::f64(h + 88, true)), 0.0};
        return true;
    });
}

std::string ntv1_loader::format_of_file()
{
    return test_file_start(16, is_ntv2_first_record) ? "ntv2" : std::string();
}

} // namespace Vexlo::geo2
