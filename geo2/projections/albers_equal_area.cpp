#include "geo2/projections/albers_equal_area.h"

#include "geo2/projections/projection_math.h"

#include <cmath>

namespace Vexlo::geo2 {

albers_equal_area::albers_equal_area() { albers_equal_area::prepare(); }

albers_equal_area::albers_equal_area(const datum_ellipsoid& e, const geographic_origin& origin,
                                     const grid_origin& false_origin, double k0, double standard_parallel_1,
                                     double standard_parallel_2)
    : map_projection(e, origin, false_origin, k0)
{
    define_exactly({pp_latitude_of_origin, pp_longitude_of_origin, pp_false_easting, pp_false_northing,
                    pp_standard_parallel_1, pp_standard_parallel_2});
    if (k0 != 1.0) {
        mark_defined(pp_scale_factor, false);
    }
    set_standard_parallel_1(standard_parallel_1, false);
    set_standard_parallel_2(standard_parallel_2, false);
    albers_equal_area::prepare();
}

void albers_equal_area::prepare()
{
    pole_q_ = 0.0;
    cone_constant_ = 0.0;
    c_ = 0.0;
    radius_factor_ = 0.0;
    origin_radius_ = 0.0;
    const double phi1 = standard_parallel_1_;
    const double phi2 = standard_parallel_2_;
    if (std::fabs(phi1 - phi2) <= 1e-8) {
        return;
    }
    const double e = ellipsoid_.eccentricity;
    const double a = ellipsoid_.semi_major_axis;
    pole_q_ = authalic_q_pole(e);
    const double q1 = authalic_q_of_sine(std::sin(phi1), e);
    const double q2 = authalic_q_of_sine(std::sin(phi2), e);
    const double m1 = parallel_radius_factor(phi1, e);
    const double m2 = parallel_radius_factor(phi2, e);
    cone_constant_ = (m1 * m1 - m2 * m2) / (q2 - q1);
    c_ = cone_constant_ * q1 + m1 * m1;
    if (!has_cone()) {
        return;
    }
    const double qf = authalic_q_of_sine(std::sin(origin_.latitude), e);
    radius_factor_ = a / cone_constant_;
    origin_radius_ = std::sqrt(c_ - cone_constant_ * qf) * a / cone_constant_;
}

point3 albers_equal_area::apply(const point3& p) const
{
    require_geographic(p);
    if (!has_cone()) {
        throw undefined_result(result_not_defined_text, p);
    }
    const double n = cone_constant_;
    const double rho = std::sqrt(c_ - n * authalic_q(p.y, ellipsoid_.eccentricity)) * radius_factor_;
    const double theta = n * wrap_angle(p.x - origin_.longitude);
    const point3 q{rho * std::sin(theta), origin_radius_ - rho * std::cos(theta), p.z};
    return require_finite_result(to_grid(q), p);
}

point3 albers_equal_area::apply_inverse(const point3& p) const
{
    require_finite_input(p);
    if (!has_cone()) {
        throw undefined_result(result_not_defined_text, p);
    }
    const double n = cone_constant_;
    const point3 q = from_grid(p);
    double x = q.x;
    double y = origin_radius_ - q.y;
    const double f = std::hypot(x, y) / radius_factor_;
    if (n < 0.0) {
        x = -x;
        y = -y;
    }
    // The sine of the authalic latitude; beyond 1 in magnitude the point lies inside the image of
    // the pole (the apex included, unless the pole is the apex), where no latitude maps.
    double s = (c_ - f * f) / n / pole_q_;
    if (!(std::fabs(s) <= 1.0 + 1e-12)) {
        throw undefined_result(result_not_defined_text, p);
    }
    s = std::fmax(-1.0, std::fmin(1.0, s));
    const double phi = latitude_from_authalic(std::asin(s), ellipsoid_.eccentricity);
    const double lambda = wrap_angle_loose(origin_.longitude + std::atan2(x, y) / n);
    return require_finite_result({lambda, phi, q.z}, p);
}

std::unique_ptr<transform> albers_equal_area::clone() const { return std::make_unique<albers_equal_area>(*this); }

std::unique_ptr<transform> albers_equal_area::inverse() const
{
    return std::make_unique<reverse_albers_equal_area>(*this);
}

} // namespace Vexlo::geo2
