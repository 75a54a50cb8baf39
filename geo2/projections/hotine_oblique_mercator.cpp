#include "geo2/projections/hotine_oblique_mercator.h"

#include "geo2/projections/projection_math.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Vexlo::geo2 {

namespace {
using namespace projection_angles;

double clamp_latitude(double phi)
{
    if (phi >= half_pi) {
        return near_pole_latitude;
    }
    if (phi <= -half_pi) {
        return -near_pole_latitude;
    }
    return phi;
}
} // namespace

hotine_oblique_mercator::hotine_oblique_mercator() { hotine_oblique_mercator::prepare(); }

hotine_oblique_mercator::hotine_oblique_mercator(const datum_ellipsoid& e, const geographic_origin& centre,
                                                 const grid_origin& false_origin, double k0, double azimuth,
                                                 double rectified_grid_angle, false_origin_at at)
    : map_projection(e, centre, false_origin, k0)
{
    define_exactly({pp_latitude_of_origin, pp_longitude_of_origin, pp_false_easting, pp_false_northing,
                    pp_scale_factor, pp_azimuth, pp_rectified_grid_angle});
    int32_t variant = 1;
    if (at == false_origin_at::projection_centre) {
        variant = std::fabs(azimuth - half_pi) < 1e-9 ? 3 : 2;
    }
    set_variant(variant, false);
    set_azimuth(azimuth, false);
    set_rectified_grid_angle(rectified_grid_angle, false);
    hotine_oblique_mercator::prepare();
}

void hotine_oblique_mercator::prepare()
{
    const double e = ellipsoid_.eccentricity;
    const double e2 = ellipsoid_.eccentricity_squared;
    const double a = ellipsoid_.semi_major_axis;
    const double phi_c = clamp_latitude(origin_.latitude);
    const double s = std::sin(phi_c);
    const double c = std::cos(phi_c);
    b_ = std::sqrt(1.0 + e2 * c * c * c * c / (1.0 - e2));
    a_over_b_ = a * std::sqrt(1.0 - e2) / (1.0 - e2 * s * s);
    const double d = b_ * std::sqrt(1.0 - e2) / (c * std::sqrt(1.0 - e2 * s * s));
    const double root = std::sqrt(std::max(d * d, 1.0) - 1.0);
    const double sign = phi_c < 0.0 ? -1.0 : (phi_c == 0.0 ? 0.0 : 1.0);
    const double f = d + sign * root;
    h_ = f * std::pow(conformal_t(phi_c, e), b_);
    const double gamma0 = std::asin(std::clamp(std::sin(azimuth_) / d, -1.0, 1.0));
    // asin(G tan gamma0) with G = (F - 1/F) / 2 = sign * root, written as an arctangent of
    // sign * root * sin(azimuth) over d * |cos(azimuth)|: at an azimuth of 90 degrees (the Swiss
    // systems) the sine's argument is exactly 1, where asin turns a rounding of 1e-16 into 1.5e-8
    // radians (about 7 cm of easting).
    lambda0_ = origin_.longitude - std::atan2(sign * root * std::sin(azimuth_), d * std::fabs(std::cos(azimuth_))) / b_;
    sin_gamma0_ = std::sin(gamma0);
    cos_gamma0_ = std::cos(gamma0);
    sin_gamma_c_ = std::sin(rectified_grid_angle_);
    cos_gamma_c_ = std::cos(rectified_grid_angle_);
    if (variant_ == 2) {
        u_c_ = std::fabs(a_over_b_ * std::atan2(root, std::cos(azimuth_)));
    } else if (variant_ == 3) {
        u_c_ = std::fabs(a_over_b_ * azimuth_);
    } else {
        u_c_ = 0.0;
    }
    if (phi_c < 0.0) {
        u_c_ = -u_c_;
    }
}

int32_t hotine_oblique_mercator::epsg_method() const
{
    return variant_ == 2 ? 9815 : variant_ == 3 ? 9814 : 9812;
}

std::string hotine_oblique_mercator::name() const
{
    return variant_ == 2   ? "Oblique Mercator"
           : variant_ == 3 ? "Swiss Oblique Cylindrical"
                           : "Hotine Oblique Mercator";
}

point3 hotine_oblique_mercator::apply(const point3& p) const
{
    require_geographic(p);
    const double dlambda = wrap_angle(p.x - lambda0_);
    // Q = H / t^B = exp(L) with L = ln H + B psi (psi the isometric latitude, finite up to the
    // poles). S / T and 1 / T are tanh L and sech L: the poles, where Q is 0 or infinite, map to
    // their single points instead of needing a clamped latitude.
    const double big_l = std::log(h_) + b_ * isometric_latitude(p.y, ellipsoid_.eccentricity);
    const double s_over_t = std::tanh(big_l);
    const double one_over_t = 1.0 / std::cosh(big_l);
    const double v = std::sin(b_ * dlambda);
    const double u_big = s_over_t * sin_gamma0_ - v * one_over_t * cos_gamma0_;
    // On the aposphere's poles the logarithm is infinite.
    if (!(std::fabs(u_big) < 1.0)) {
        throw undefined_result(result_not_defined_text, p);
    }
    const double v_small = a_over_b_ * std::log((1.0 - u_big) / (1.0 + u_big)) / 2.0;
    // atan2(S cos g0 + V sin g0, cos(B dl)) with both arguments divided by T > 0.
    const double u_small = a_over_b_ * std::atan2(s_over_t * cos_gamma0_ + v * one_over_t * sin_gamma0_,
                                                  std::cos(b_ * dlambda) * one_over_t) -
                           u_c_;
    const double x = v_small * cos_gamma_c_ + u_small * sin_gamma_c_;
    const double y = u_small * cos_gamma_c_ - v_small * sin_gamma_c_;
    return require_finite_result(to_grid({x, y, p.z}), p);
}

point3 hotine_oblique_mercator::apply_inverse(const point3& p) const
{
    require_finite_input(p);
    const point3 g = from_grid(p);
    const double v = g.x * cos_gamma_c_ - g.y * sin_gamma_c_;
    const double u = g.y * cos_gamma_c_ + g.x * sin_gamma_c_ + u_c_;
    const double q = std::exp(-v / a_over_b_);
    const double s = (q - 1.0 / q) / 2.0;
    const double t = (q + 1.0 / q) / 2.0;
    const double v_big = std::sin(u / a_over_b_);
    // U' is S/T of the point itself: +-1 at the poles (to a rounding), which are on the map.
    const double u_raw = (v_big * cos_gamma0_ + s * sin_gamma0_) / t;
    if (!(std::fabs(u_raw) <= 1.0 + 1e-12)) {
        throw undefined_result(result_not_defined_text, p);
    }
    const double u_big = std::clamp(u_raw, -1.0, 1.0);
    const double t_prime = std::pow(h_ / std::sqrt((1.0 + u_big) / (1.0 - u_big)), 1.0 / b_);
    const double chi = half_pi - 2.0 * std::atan(t_prime);
    const double phi = latitude_from_conformal(chi, ellipsoid_.eccentricity);
    const double lambda =
        wrap_angle_loose(lambda0_ - std::atan2(s * cos_gamma0_ - v_big * sin_gamma0_, std::cos(u / a_over_b_)) / b_);
    return require_finite_result({lambda, phi, g.z}, p);
}

scale_pair hotine_oblique_mercator::scale_factor(const point3& p) const
{
    const scale_pair k = map_projection::scale_factor(p);
    const double mean = (k.first + k.second) / 2.0;
    return {mean, mean};
}

std::unique_ptr<transform> hotine_oblique_mercator::clone() const
{
    return std::make_unique<hotine_oblique_mercator>(*this);
}

std::unique_ptr<transform> hotine_oblique_mercator::inverse() const
{
    return std::make_unique<reverse_hotine_oblique_mercator>(*this);
}

} // namespace Vexlo::geo2
