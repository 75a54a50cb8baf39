#include "geo2/projections/polar_stereographic.h"

#include "geo2/projections/projection_math.h"

#include <cmath>
#include <numbers>

namespace Vexlo::geo2 {

namespace {
using namespace projection_angles;
constexpr double degree = pi / 180.0;
} // namespace

polar_stereographic::polar_stereographic() { polar_stereographic::prepare(); }

polar_stereographic::polar_stereographic(const datum_ellipsoid& e, const geographic_origin& origin,
                                         const grid_origin& false_origin, double k0)
    : map_projection(e, origin, false_origin, k0), hemisphere_(origin.latitude >= 0.0 ? 1.0 : -1.0)
{
    define_exactly({pp_latitude_of_origin, pp_longitude_of_origin, pp_false_easting, pp_false_northing,
                    pp_scale_factor});
    set_variant(1, false);
    polar_stereographic::prepare();
}

polar_stereographic::polar_stereographic(const datum_ellipsoid& e, double longitude_of_origin,
                                         double standard_parallel, const grid_origin& false_origin, int32_t variant)
    : map_projection(e, {longitude_of_origin, standard_parallel > 0.0 ? pi / 2.0 : -pi / 2.0}, false_origin, 1.0),
      hemisphere_(standard_parallel >= 0.0 ? 1.0 : -1.0)
{
    define_exactly({pp_longitude_of_origin, pp_false_easting, pp_false_northing});
    set_variant(variant, false);
    set_standard_parallel_1(standard_parallel, false);
    polar_stereographic::prepare();
}

void polar_stereographic::prepare()
{
    orientation_ = hemisphere_ >= 0.0 ? 4 : 5;
    const double e = ellipsoid_.eccentricity;
    const double a = ellipsoid_.semi_major_axis;
    const double c = std::sqrt(std::pow(1.0 + e, 1.0 + e) * std::pow(1.0 - e, 1.0 - e));
    radius_factor_ = 2.0 * a / c;
    northing_offset_ = 0.0;
    if (variant_ == 1) {
        set_scale_factor(k0_);
    } else if (variant_ == 2 || variant_ == 3) {
        const double m_f = parallel_radius_factor(standard_parallel_1_, e);
        const double t_f = conformal_t(standard_parallel_1_ * hemisphere_, e);
        if (variant_ == 2) {
            // The stored k0 (id 11) keeps its value; only the axes take the derived one.
            const double k = c * m_f / (2.0 * t_f);
            set_scale_factor(axis_scale{k, k, 1.0});
        } else {
            set_scale_factor(axis_scale{1.0, 1.0, 1.0});
            northing_offset_ = a * m_f * hemisphere_;
            radius_factor_ = a * m_f / t_f;
        }
    }
}

int32_t polar_stereographic::epsg_method() const
{
    return variant_ == 2 ? 9829 : variant_ == 3 ? 9830 : 9810;
}

std::string polar_stereographic::name() const
{
    return variant_ == 2   ? "Polar Stereographic (Variant B)"
           : variant_ == 3 ? "Polar Stereographic (Variant C)"
                           : "Polar Stereographic (Variant A)";
}

bool polar_stereographic::is_ups_at(double pole_degrees) const
{
    return std::fabs(pole_degrees - origin_.latitude / degree) <= degree_tolerance &&
           std::fabs(origin_.longitude / degree) <= degree_tolerance &&
           std::fabs(2000000.0 - false_origin_.northing) <= 1e-4 &&
           std::fabs(2000000.0 - false_origin_.easting) <= 1e-4 && std::fabs(0.994 - k0_) <= angle_tolerance;
}

bool polar_stereographic::is_ups_north() const { return is_ups_at(90.0); }

bool polar_stereographic::is_ups_south() const { return is_ups_at(-90.0); }

point3 polar_stereographic::apply(const point3& p) const
{
    require_geographic(p);
    // The opposite pole lies at infinity.
    if (p.y * hemisphere_ <= -near_pole_latitude) {
        throw undefined_result(result_not_defined_text, p);
    }
    const double dlambda = wrap_angle(p.x - origin_.longitude);
    const double rho = radius_factor_ * conformal_t(p.y * hemisphere_, ellipsoid_.eccentricity);
    point3 out = to_grid({rho * std::sin(dlambda), -rho * std::cos(dlambda) * hemisphere_, p.z});
    out.y += northing_offset_;
    return require_finite_result(out, p);
}

point3 polar_stereographic::apply_inverse(const point3& p) const
{
    require_finite_input(p);
    const point3 q = from_grid({p.x, p.y - northing_offset_, p.z});
    const double t = std::hypot(q.x, q.y) / radius_factor_;
    const double chi = (pi / 2.0 - 2.0 * std::atan(t)) * hemisphere_;
    const double phi = latitude_from_conformal(chi, ellipsoid_.eccentricity);
    const double dlambda = std::atan2(q.x, -q.y * hemisphere_);
    return require_finite_result({wrap_angle_loose(origin_.longitude + dlambda), phi, q.z}, p);
}

double polar_stereographic::convergence(const point3& p) const
{
    return to_minus_pi_pi((p.x - origin_.longitude) * hemisphere_);
}

scale_pair polar_stereographic::scale_factor(const point3& p) const
{
    const double rho = radius_factor_ * conformal_t(p.y * hemisphere_, ellipsoid_.eccentricity);
    const double k = axis_.x * rho / (std::cos(p.y) * ellipsoid_.prime_vertical_radius(p.y));
    return {k, k};
}

std::unique_ptr<transform> polar_stereographic::clone() const { return std::make_unique<polar_stereographic>(*this); }

std::unique_ptr<transform> polar_stereographic::inverse() const
{
    return std::make_unique<reverse_polar_stereographic>(*this);
}

} // namespace Vexlo::geo2
