/*
 * Builds the shift, rotation and scale between projected and local coordinates and applies them in
 * either direction. A definition call stores its values without notification, derives the result
 * once and ends in prepare, whose cached sine and cosine both point conversions read. Forward and
 * reverse classes hold the same state, so an inverse is a copy of the definition into the opposite
 * class.
 */
#include "geo2/projections/local_grid.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Vexlo::geo2 {

local_grid_base& local_grid_base::operator=(const local_grid_base& other)
{
    if (this != &other) {
        transform::operator=(other);
        local_grid_item::operator=(other);
        // Runs after both bases are copied, because the sine and cosine are computed from the
        // copied rotation, not copied themselves.
        prepare();
    }
    return *this;
}

void local_grid_base::define_two_points(const point3& local_origin, const point3& local_to,
                                        const point3& global_origin, const point3& global_to)
{
    definition_method_ = local_grid_two_points;
    mark_defined(lg_definition_method, false);
    set_local_origin(local_origin, false);
    set_local_to(local_to, false);
    set_global_origin(global_origin, false);
    set_global_to(global_to, false);
    // 0 keeps the method stored above; the call derives scale and rotation from the four points
    // and then prepares.
    update_grid(0);
}

void local_grid_base::define_one_point(const point3& local_origin, const point3& global_origin,
                                       const point3& local_scale, const point3& global_scale, double local_azimuth,
                                       double global_azimuth)
{
    constexpr double quarter_turn = std::numbers::pi / 2.0;
    definition_method_ = local_grid_one_point;
    mark_defined(lg_definition_method, false);
    set_local_origin(local_origin, false);
    set_global_origin(global_origin, false);
    set_local_scale(local_scale, false);
    set_global_scale(global_scale, false);
    set_local_azimuth({local_azimuth + quarter_turn, local_azimuth}, false);
    set_global_azimuth({global_azimuth + quarter_turn, global_azimuth}, false);
    update_grid(0);
}

void local_grid_base::define_by_axis_scales(const point3& global_origin, const point3& scale, double global_azimuth)
{
    constexpr double quarter_turn = std::numbers::pi / 2.0;
    set_global_origin(global_origin, false);
    set_result_scale(scale, false);
    set_global_azimuth({global_azimuth + quarter_turn, global_azimuth}, false);
    // The two entries can differ: with a local azimuth pair still at (0, 0) and a global azimuth
    // of 0.1 they are 1.6708 and 0.1. prepare takes the smaller, which is the intended 0.1.
    result_rotation_ = {global_azimuth_.x - local_azimuth_.x, global_azimuth_.y - local_azimuth_.y};
    derive_vertical_offset();
    prepare();
}

void local_grid_base::define_by_scale(const point3& global_origin, double scale, double rotation)
{
    set_global_origin(global_origin, false);
    set_parameter(lg_scale, scale, false);
    set_parameter(lg_rotation, rotation, false);
    prepare();
}

void local_grid_base::prepare()
{
    result_scale_ = normalised_scale(result_scale_);
    const double r = std::min(result_rotation_.x, result_rotation_.y);
    sin_ = std::sin(r);
    cos_ = std::cos(r);
}

point3 local_grid_base::global_to_local(const point3& p) const
{
    const double dx = p.x - global_origin_.x;
    const double dy = p.y - global_origin_.y;
    return {local_origin_.x + result_scale_.x * (dx * cos_ - dy * sin_),
            local_origin_.y + result_scale_.y * (dx * sin_ + dy * cos_),
            local_origin_.z + result_scale_.z * (p.z - global_origin_.z)};
}

// Undoes global_to_local in opposite order: subtract the local origin, divide by the scale, then
// turn by the transposed rotation. The divisors are nonzero once prepare has normalised the result
// scale.
point3 local_grid_base::local_to_global(const point3& p) const
{
    const double u = (p.x - local_origin_.x) / result_scale_.x;
    const double v = (p.y - local_origin_.y) / result_scale_.y;
    return {global_origin_.x + u * cos_ + v * sin_, global_origin_.y - u * sin_ + v * cos_,
            global_origin_.z + (p.z - local_origin_.z) / result_scale_.z};
}

std::unique_ptr<transform> local_grid::inverse() const { return std::make_unique<reverse_local_grid>(*this); }

std::unique_ptr<transform> engineering_grid::inverse() const
{
    return std::make_unique<reverse_engineering_grid>(*this);
}

} // namespace Vexlo::geo2
