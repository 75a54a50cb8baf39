/*
 * Projects between geographic and grid coordinates with the closed Mercator formulas, for three
 * variants that differ in where the scale comes from and whether the northing is offset. The
 * constructors store the parameters and finish with prepare(), which settles the axis scale and,
 * for variant 3, the northing offset. apply(), apply_inverse() and scale_factor() then only read
 * that state, so a change to a parameter it depends on needs prepare() again.
 */
#include "geo2/projections/mercator.h"

#include "geo2/projections/projection_math.h"

#include <cmath>
#include <numbers>

namespace Vexlo::geo2 {

namespace {
// The margin of 1e-10 radians is well under a millimetre on the ground.
constexpr double pole_limit = std::numbers::pi / 2.0 - 1e-10;
constexpr const char* mercator_beyond_edge_text =
    "geo2::error: the grid point lies outside the Mercator's plane (beyond the edge where it cuts the globe open)";
} // namespace

mercator::mercator() { mercator::prepare(); }

mercator::mercator(const datum_ellipsoid& e, const geographic_origin& origin, const grid_origin& false_origin,
                   double k0)
    : map_projection(e, origin, false_origin, k0)
{
    define_exactly({pp_latitude_of_origin, pp_longitude_of_origin, pp_false_easting, pp_false_northing,
                    pp_scale_factor});
    set_variant(1, false);
    mercator::prepare();
}

// Passing k0 as 1 lets prepare() take the scale from a nonzero standard parallel.
mercator::mercator(const datum_ellipsoid& e, double longitude_of_origin, double standard_parallel,
                   const grid_origin& false_origin)
    : map_projection(e, {longitude_of_origin, 0.0}, false_origin, 1.0)
{
    define_exactly({pp_longitude_of_origin, pp_false_easting, pp_false_northing});
    set_variant(2, false);
    set_standard_parallel_1(standard_parallel, false);
    mercator::prepare();
}

mercator::mercator(const datum_ellipsoid& e, double longitude_of_false_origin, double latitude_of_false_origin,
                   double standard_parallel, const grid_origin& false_origin)
    : map_projection(e, {longitude_of_false_origin, latitude_of_false_origin}, false_origin, 1.0)
{
    define_exactly({pp_latitude_of_origin, pp_longitude_of_origin, pp_false_easting, pp_false_northing});
    set_variant(3, false);
    set_standard_parallel_1(standard_parallel, false);
    mercator::prepare();
}

// The zero standard parallel marks it as not given, so prepare() derives it from k0 unless k0 is
// 1.
mercator::mercator(const datum_ellipsoid& e, double longitude_of_false_origin, double latitude_of_false_origin,
                   const grid_origin& false_origin, double k0)
    : map_projection(e, {longitude_of_false_origin, latitude_of_false_origin}, false_origin, k0)
{
    define_exactly({pp_latitude_of_origin, pp_longitude_of_origin, pp_false_easting, pp_false_northing});
    set_variant(3, false);
    set_standard_parallel_1(0.0, false);
    mercator::prepare();
}

void mercator::prepare()
{
    const double e = ellipsoid_.eccentricity;
    // A k0 this close to 1 counts as not given, which lets a nonzero latitude supply the scale;
    // any other k0 takes precedence over that latitude.
    const bool unit_k0 = std::fabs(1.0 - k0_) <= zero_limit;
    if (variant_ == 1) {
        if (origin_.latitude != 0.0 && unit_k0) {
            set_scale_factor(parallel_radius_factor(origin_.latitude, e));
        } else {
            set_scale_factor(k0_);
        }
        return;
    }
    if (standard_parallel_1_ != 0.0 && unit_k0) {
        set_scale_factor(parallel_radius_factor(standard_parallel_1_, e));
    } else {
        // Only the stored parallel is derived here; the scale itself still comes from k0.
        if (standard_parallel_1_ == 0.0 && !unit_k0) {
            set_standard_parallel_1(standard_parallel_from_scale(k0_, e, origin_.latitude), false);
        }
        set_scale_factor(k0_);
    }
    if (variant_ == 3) {
        // Must follow the choice of scale, because the offset includes axis_.y and is therefore in
        // grid metres.
        northing_offset_ = ellipsoid_.semi_major_axis * axis_.y * isometric_latitude(origin_.latitude, e);
    }
}

int32_t mercator::variant_method_code() const
{
    // Variant 0, from the default constructor, shares the default branch with variant 1.
    switch (variant_) {
    case 2:
        return 9805;
    case 3:
        return 1108;
    default:
        return 9804;
    }
}

std::string mercator::variant_name(bool short_names) const
{
    switch (variant_) {
    case 2:
        return short_names ? "Mercator 2SP" : "Mercator (Variant B)";
    case 3:
        return "Mercator (Variant C)";
    default:
        return short_names ? "Mercator 1SP" : "Mercator (Variant A)";
    }
}

point3 mercator::apply(const point3& p) const
{
    require_geographic(p);
    if (std::fabs(p.y) > pole_limit) {
        throw undefined_result(result_not_defined_text, p);
    }
    const double a = ellipsoid_.semi_major_axis;
    point3 out = to_grid({a * wrap_angle(p.x - origin_.longitude),
                          a * isometric_latitude(p.y, ellipsoid_.eccentricity), p.z});
    if (variant_ == 3) {
        // The offset is already scaled, so it comes off after to_grid(); a point at the latitude
        // of the false origin then gets the false northing, to within rounding.
        out.y -= northing_offset_;
    }
    return require_finite_result(out, p);
}

point3 mercator::apply_inverse(const point3& p) const
{
    require_finite_input(p);
    point3 q = p;
    if (variant_ == 3) {
        // Undone before from_grid(), the reverse of the order in apply().
        q.y += northing_offset_;
    }
    q = from_grid(q);
    const double a = ellipsoid_.semi_major_axis;
    // The plane spans half a turn either side of the central meridian; a point beyond is on no
    // meridian (wrapping it would give the other edge's point).
    if (!(std::fabs(q.x / a) <= std::numbers::pi + 1e-12)) {
        // The 1e-12 radian allowance, some 6 micrometres at the equator, keeps points on the edge
        // from failing through rounding. The negated comparison also refuses not-a-number.
        throw undefined_result(mercator_beyond_edge_text, p);
    }
    const double phi = latitude_from_isometric(q.y / a, ellipsoid_.eccentricity);
    return require_finite_result({wrap_angle_loose(origin_.longitude + q.x / a), phi, q.z}, p);
}

scale_pair mercator::scale_factor(const point3& p) const
{
    // No input check runs before this one, so the comparison is negated to make a not-a-number
    // latitude throw as well.
    if (!(std::fabs(p.y) <= pole_limit)) {
        throw undefined_result(result_not_defined_text, p);
    }
    // Both directions share w, so the two values differ only if the axis factors do. On a sphere,
    // latitude 60 degrees gives w = 1 / 0.5 = 2.
    const double w = ellipsoid_.w_factor(std::sin(p.y)) / std::cos(p.y);
    return {axis_.x * w, axis_.y * w};
}

std::unique_ptr<transform> mercator::clone() const { return std::make_unique<mercator>(*this); }

// The reverse object copies the prepared scale and offset, so prepare() does not run again.
std::unique_ptr<transform> mercator::inverse() const { return std::make_unique<reverse_mercator>(*this); }

} // namespace Vexlo::geo2
