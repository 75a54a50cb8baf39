#include "geo2/projections/lambert_conic_conformal_base.h"

#include "geo2/projections/projection_math.h"

#include <cmath>
#include <numbers>

namespace Vexlo::geo2 {

namespace {
using namespace projection_angles;
// A latitude this close to the pole opposite the apex (1e-10 rad, 0.6 mm) is that pole.
constexpr double far_pole_limit = half_pi - 1e-10;
// A cone constant this small is replaced by 1.
constexpr double cone_epsilon = 1e-8;
} // namespace

point3 lambert_conic_conformal_base::forward_formula(const point3& p) const
{
    require_geographic(p);
    const double n = cone_constant_;
    if ((n > 0.0 && p.y <= -far_pole_limit) || (n < 0.0 && p.y >= far_pole_limit)) {
        throw undefined_result(result_not_defined_text, p);
    }
    const double t = conformal_t(p.y, ellipsoid_.eccentricity);
    const double r = radius_factor_ * std::pow(t, n);
    const double theta = n * wrap_angle(p.x - origin_.longitude) - angle_correction_;
    return {r * std::sin(theta), origin_radius_ - r * std::cos(theta), p.z};
}

point3 lambert_conic_conformal_base::inverse_formula(const point3& q, const point3& input) const
{
    const double n = cone_constant_;
    double dx = q.x;
    double dy = origin_radius_ - q.y;
    double r = std::hypot(dx, dy);
    if (n < 0.0) {
        r = -r;
        dx = -dx;
        dy = -dy;
    }
    const double t = std::pow(r / radius_factor_, 1.0 / n);
    const double theta = std::atan2(dx, dy);
    const double lambda = (theta + angle_correction_) / n;
    // The latitude whose conformal function is t: t = tan(pi/4 - chi/2) gives tan chi =
    // (1/t - t) / 2, and the latitude of that conformal latitude is the fixed point of the
    // iteration phi = conformal_t_inverse_step(phi, e, t), taken in one pass.
    const double phi = t > 0.0 ? latitude_inverse_(0.5 * (1.0 / t - t)) : half_pi;
    return require_finite_result({wrap_angle_loose(origin_.longitude + lambda), phi, q.z}, input);
}

double lambert_conic_conformal_base::convergence(const point3& p) const
{
    return cone_constant_ * to_minus_pi_pi(p.x - origin_.longitude) - angle_correction_;
}

void lambert_conic_conformal_base::prepare_1sp()
{
    latitude_inverse_ = conformal_latitude_inverse(ellipsoid_);
    const double e = ellipsoid_.eccentricity;
    const double phi0 = origin_.latitude;
    const double t0 = conformal_t(phi0, e);
    const double m0 = parallel_radius_factor(phi0, e);
    double n = std::sin(phi0);
    if (std::fabs(n) <= cone_epsilon) {
        n = 1.0;
    }
    cone_constant_ = n;
    radius_factor_ = ellipsoid_.semi_major_axis * m0 / (std::pow(t0, n) * n);
    origin_radius_ = radius_factor_ * std::pow(t0, n);
}

void lambert_conic_conformal_base::prepare_2sp()
{
    latitude_inverse_ = conformal_latitude_inverse(ellipsoid_);
    const double e = ellipsoid_.eccentricity;
    const double phi1 = standard_parallel_1_;
    const double phi2 = standard_parallel_2_;
    const double tf = conformal_t(origin_.latitude, e);
    const double t1 = conformal_t(phi1, e);
    const double m1 = parallel_radius_factor(phi1, e);
    double n = 0.0;
    if (std::fabs(phi1 - phi2) <= cone_epsilon) {
        n = std::sin(phi1);
    } else {
        const double t2 = conformal_t(phi2, e);
        const double m2 = parallel_radius_factor(phi2, e);
        n = (std::log(m1) - std::log(m2)) / (std::log(t1) - std::log(t2));
    }
    if (std::fabs(n) <= cone_epsilon) {
        n = 1.0;
    }
    cone_constant_ = n;
    radius_factor_ = ellipsoid_.semi_major_axis * m1 / (std::pow(t1, n) * n);
    origin_radius_ = radius_factor_ * std::pow(tf, n);
}

} // namespace Vexlo::geo2
