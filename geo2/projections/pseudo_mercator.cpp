#include "geo2/projections/pseudo_mercator.h"

#include "geo2/projections/projection_math.h"

#include <cmath>
#include <numbers>

namespace Vexlo::geo2 {

namespace {
} // namespace

pseudo_mercator::pseudo_mercator() { pseudo_mercator::prepare(); }

pseudo_mercator::pseudo_mercator(const datum_ellipsoid& e, const geographic_origin& origin,
                                 const grid_origin& false_origin, double k0)
    : map_projection(e, origin, false_origin, k0)
{
    define(k0, 1);
}

pseudo_mercator::pseudo_mercator(const datum_sphere& s, const geographic_origin& origin,
                                 const grid_origin& false_origin, double k0)
    : map_projection(s, origin, false_origin, k0)
{
    define(k0, 1);
}

pseudo_mercator::pseudo_mercator(const datum_ellipsoid& e, const geographic_origin& origin,
                                 double standard_parallel, const grid_origin& false_origin, double k0)
    : map_projection(e, origin, false_origin, k0)
{
    define(k0, 2);
    set_standard_parallel_1(standard_parallel, false);
}

pseudo_mercator::pseudo_mercator(const datum_sphere& s, const geographic_origin& origin, double standard_parallel,
                                 const grid_origin& false_origin, double k0)
    : map_projection(s, origin, false_origin, k0)
{
    define(k0, 2);
    set_standard_parallel_1(standard_parallel, false);
}

void pseudo_mercator::define(double k0, int32_t variant)
{
    if (std::fabs(k0 - 1.0) > zero_limit) {
        define_exactly({pp_latitude_of_origin, pp_longitude_of_origin, pp_false_easting, pp_false_northing,
                        pp_scale_factor});
    } else {
        define_exactly({pp_latitude_of_origin, pp_longitude_of_origin, pp_false_easting, pp_false_northing});
    }
    set_variant(variant, false);
    // The first variant keeps phi0 as its standard parallel without defining it.
    standard_parallel_1_ = origin_.latitude;
    pseudo_mercator::prepare();
}

void pseudo_mercator::prepare() { radius_of_auxiliary_sphere_ = ellipsoid_.semi_major_axis; }

point3 pseudo_mercator::apply(const point3& p) const
{
    require_geographic(p);
    const double r = radius_of_auxiliary_sphere_;
    const point3 out = to_grid(
        {r * wrap_angle(p.x - origin_.longitude), r * sphere_isometric(p.y - origin_.latitude), p.z});
    return require_finite_result(out, p);
}

point3 pseudo_mercator::apply_inverse(const point3& p) const
{
    require_finite_input(p);
    const point3 q = from_grid(p);
    const double r = radius_of_auxiliary_sphere_;
    const double phi = origin_.latitude + sphere_isometric_inverse(q.y / r);
    // With a latitude of origin, northings far enough out would give latitudes beyond a pole.
    if (!(std::fabs(phi) <= std::numbers::pi / 2.0)) {
        throw undefined_result(result_not_defined_text, p);
    }
    return require_finite_result({wrap_angle_loose(origin_.longitude + q.x / r), phi, q.z}, p);
}

scale_pair pseudo_mercator::scale_factor(const point3& p) const
{
    if (!(std::fabs(p.y) < near_pole_latitude)) {
        return {0.0, 0.0};
    }
    const double s = std::sin(p.y);
    const double c = std::cos(p.y);
    const double r = radius_of_auxiliary_sphere_;
    return {axis_.x * r / (ellipsoid_.prime_vertical_radius_sin(s) * c),
            axis_.y * r / (ellipsoid_.meridian_radius_sin(s) * c)};
}

double pseudo_mercator::scale_factor_in_azimuth(const point3& p, double alpha) const
{
    if (!(std::fabs(p.y) < near_pole_latitude)) {
        return 0.0;
    }
    const double s = std::sin(p.y);
    const double nu = ellipsoid_.prime_vertical_radius_sin(s);
    const double rho = ellipsoid_.meridian_radius_sin(s);
    const double sa = std::sin(alpha);
    const double ca = std::cos(alpha);
    return radius_of_auxiliary_sphere_ * (ca * ca / rho + sa * sa / nu) / std::cos(p.y);
}

double pseudo_mercator::maximum_angular_distortion(const point3& p) const
{
    if (!(std::fabs(p.y) < near_pole_latitude)) {
        return 0.0;
    }
    const double s = std::sin(p.y);
    const double nu = ellipsoid_.prime_vertical_radius_sin(s);
    const double rho = ellipsoid_.meridian_radius_sin(s);
    return 2.0 * std::asin(std::fabs(nu - rho) / (nu + rho));
}

std::unique_ptr<transform> pseudo_mercator::clone() const { return std::make_unique<pseudo_mercator>(*this); }

std::unique_ptr<transform> pseudo_mercator::inverse() const
{
    return std::make_unique<reverse_pseudo_mercator>(*this);
}

} // namespace Vexlo::geo2
