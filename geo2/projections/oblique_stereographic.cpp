#include "geo2/projections/oblique_stereographic.h"

#include <algorithm>
#include <cmath>

namespace Vexlo::geo2 {

stereographic::stereographic() { stereographic::prepare(); }

stereographic::stereographic(const datum_ellipsoid& e, const geographic_origin& origin,
                             const grid_origin& false_origin, double k0)
    : map_projection(e, origin, false_origin, k0)
{
    define_exactly({pp_latitude_of_origin, pp_longitude_of_origin, pp_false_easting, pp_false_northing,
                    pp_scale_factor});
    stereographic::prepare();
}

void stereographic::prepare()
{
    sphere_ = conformal_sphere(ellipsoid_, origin_.latitude, 0.0);
    two_r_ = 2.0 * sphere_.radius();
    const double chi0 = sphere_.to_sphere({0.0, origin_.latitude, 0.0}).y;
    sin_chi0_ = std::sin(chi0);
    cos_chi0_ = std::cos(chi0);
}

point3 stereographic::apply(const point3& p) const
{
    require_geographic(p);
    const point3 s = sphere_.to_sphere({wrap_angle(p.x - origin_.longitude), p.y, p.z});
    const double sin_chi = std::sin(s.y);
    const double cos_chi = std::cos(s.y);
    const double cos_lambda = std::cos(s.x);
    const double denominator = 1.0 + sin_chi0_ * sin_chi + cos_chi0_ * cos_chi * cos_lambda;
    // The point opposite the origin on the sphere lies at infinity (within about 1.4e-7 rad of it
    // the coordinates exceed 1e14 m).
    if (!(denominator > 1e-14)) {
        throw undefined_result(result_not_defined_text, p);
    }
    const double k = two_r_ / denominator;
    const point3 out =
        to_grid({k * cos_chi * std::sin(s.x), k * (cos_chi0_ * sin_chi - sin_chi0_ * cos_chi * cos_lambda), p.z});
    return require_finite_result(out, p);
}

point3 stereographic::apply_inverse(const point3& p) const
{
    require_finite_input(p);
    const point3 q = from_grid(p);
    const double rho = std::hypot(q.x, q.y);
    if (rho < 1e-4) {
        return {origin_.longitude, origin_.latitude, q.z};
    }
    const double delta = 2.0 * std::atan(rho / two_r_);
    const double sin_d = std::sin(delta);
    const double cos_d = std::cos(delta);
    const double chi = std::asin(std::clamp(cos_d * sin_chi0_ + q.y * sin_d * cos_chi0_ / rho, -1.0, 1.0));
    const double lambda = std::atan2(q.x * sin_d, rho * cos_chi0_ * cos_d - q.y * sin_chi0_ * sin_d);
    const point3 g = sphere_.from_sphere({lambda, chi, q.z});
    return require_finite_result({wrap_angle_loose(origin_.longitude + g.x), g.y, q.z}, p);
}

point3 stereographic::sphere_image(const point3& p) const
{
    return sphere_.to_sphere({to_minus_pi_pi(p.x - origin_.longitude), p.y, 0.0});
}

double stereographic::convergence(const point3& p) const
{
    const point3 s = sphere_image(p);
    const double sin_chi = std::sin(s.y);
    return std::atan2(std::sin(s.x) * (sin_chi0_ + sin_chi),
                      cos_chi0_ * std::cos(s.y) + (1.0 + sin_chi0_ * sin_chi) * std::cos(s.x));
}

scale_pair stereographic::scale_factor(const point3& p) const
{
    const point3 s = sphere_image(p);
    const double sin_chi = std::sin(s.y);
    const double cos_chi = std::cos(s.y);
    const double nu = ellipsoid_.prime_vertical_radius(p.y);
    const double k = k0_ * two_r_ * sphere_.n() * cos_chi /
                     (nu * std::cos(p.y) * (1.0 + sin_chi0_ * sin_chi + cos_chi0_ * cos_chi * std::cos(s.x)));
    return {k, k};
}

std::unique_ptr<transform> stereographic::clone() const { return std::make_unique<stereographic>(*this); }

std::unique_ptr<transform> stereographic::inverse() const { return std::make_unique<reverse_stereographic>(*this); }

} // namespace Vexlo::geo2
