/*
 * Projects geographic radians to an equal-area grid and back by way of a sphere with the
 * ellipsoid's surface area. prepare derives the polar q, that sphere's radius and the origin's
 * terms from the ellipsoid and the latitude of origin; apply and apply_inverse only read them, so
 * it must run again when either changes. Near a pole a shorter formula in q and rho replaces the
 * general one, and both directions pick their branch from the same orientation.
 */
#include "geo2/projections/lambert_azimuthal_equal_area.h"

#include "geo2/projections/projection_math.h"

#include <cmath>

namespace Vexlo::geo2 {

namespace {
constexpr int32_t north_polar = 4;
constexpr int32_t south_polar = 5;
// Squared-radius and sine arguments may exceed their domain by rounding at the disc's rim.
constexpr double rim_slack = 1e-12;
// 1 + cos of the angular distance from the origin on the authalic sphere, below which a point
// counts as the one opposite the origin (within about 1.4e-7 rad, 1 m).
constexpr double opposite_point_limit = 1e-14;

// asin of a value that may lie just outside [-1, 1] by rounding; nothing beyond the slack.
double slack_asin(double v, const point3& input)
{
    // The negated test also rejects NaN. An argument of 1 + 5e-13 passes and is clamped to give
    // pi/2, while 1.1 throws.
    if (!(std::fabs(v) <= 1.0 + rim_slack)) {
        throw undefined_result(result_not_defined_text, input);
    }
    return std::asin(std::fmax(-1.0, std::fmin(1.0, v)));
}
} // namespace

lambert_azimuthal_equal_area::lambert_azimuthal_equal_area() { lambert_azimuthal_equal_area::prepare(); }

lambert_azimuthal_equal_area::lambert_azimuthal_equal_area(const datum_ellipsoid& e, const geographic_origin& origin,
                                                           const grid_origin& false_origin, double k0)
    : map_projection(e, origin, false_origin, k0)
{
    if (k0 != 1.0) {
        define_exactly({pp_latitude_of_origin, pp_longitude_of_origin, pp_false_easting, pp_false_northing,
                        pp_scale_factor});
    } else {
        define_exactly({pp_latitude_of_origin, pp_longitude_of_origin, pp_false_easting, pp_false_northing});
    }
    lambert_azimuthal_equal_area::prepare();
}

void lambert_azimuthal_equal_area::prepare()
{
    const double e = ellipsoid_.eccentricity;
    const double phi0 = origin_.latitude;
    q_pole_ = authalic_q_pole(e);
    // On a sphere q is 2 sin(phi), so q_pole_ is 2 and this radius is simply a.
    radius_q_ = ellipsoid_.semi_major_axis * std::sqrt(q_pole_ / 2.0);
    half_over_radius_q_ = 1.0 / (2.0 * radius_q_);
    // Towards a pole d_factor_ tends to 0/0, so the polar aspects leave early with a neutral 1.
    if (std::fabs(phi0) >= near_pole_latitude) {
        orientation_ = phi0 > 0.0 ? north_polar : south_polar;
        sin_beta0_ = std::sin(phi0);
        cos_beta0_ = std::cos(phi0);
        d_factor_ = 1.0;
        return;
    }
    orientation_ = 0;
    const double beta0 = std::asin(std::fmax(-1.0, std::fmin(1.0, authalic_q(phi0, e) / q_pole_)));
    sin_beta0_ = std::sin(beta0);
    cos_beta0_ = std::cos(beta0);
    // Multiplying x and dividing y by this factor keeps the area unchanged; on a sphere it is 1.
    d_factor_ = ellipsoid_.parallel_radius(phi0) / (radius_q_ * cos_beta0_);
}

point3 lambert_azimuthal_equal_area::apply(const point3& p) const
{
    require_geographic(p);
    const double dlambda = wrap_angle(p.x - origin_.longitude);
    const double q = authalic_q(p.y, ellipsoid_.eccentricity);
    const double a = ellipsoid_.semi_major_axis;
    const double s = std::sin(dlambda);
    const double c = std::cos(dlambda);
    double x = 0.0;
    double y = 0.0;
    if (orientation_ == north_polar || orientation_ == south_polar) {
        const bool north = orientation_ == north_polar;
        // Rounding can push q just past its polar value, and the clamp keeps the root from giving
        // NaN there. On a sphere the equator has q = 0, so rho = a sqrt(2).
        const double rho = a * std::sqrt(std::fmax(0.0, north ? q_pole_ - q : q_pole_ + q));
        x = rho * s;
        y = north ? -rho * c : rho * c;
    } else {
        const double beta = slack_asin(q / q_pole_, p);
        const double sb = std::sin(beta);
        const double cb = std::cos(beta);
        const double denominator = 1.0 + sin_beta0_ * sb + cos_beta0_ * cb * c;
        // The point opposite the origin maps onto the whole rim of the disc: no single image.
        if (!(denominator > opposite_point_limit)) {
            throw undefined_result(result_not_defined_text, p);
        }
        // At the origin itself the denominator is 2, so b equals radius_q_.
        const double b = radius_q_ * std::sqrt(2.0 / denominator);
        x = b * d_factor_ * cb * s;
        y = (b / d_factor_) * (cos_beta0_ * sb - sin_beta0_ * cb * c);
    }
    return require_finite_result(to_grid({x, y, p.z}), p);
}

point3 lambert_azimuthal_equal_area::apply_inverse(const point3& p) const
{
    require_finite_input(p);
    point3 q = from_grid(p);
    const bool polar = orientation_ == north_polar || orientation_ == south_polar;
    // The stretch must be undone before rho is taken, since only then is rho a distance on the
    // sphere's map.
    if (!polar) {
        q.x /= d_factor_;
        q.y *= d_factor_;
    }
    const double rho = std::hypot(q.x, q.y);
    // Within 0.1 mm of the origin the direction is meaningless, and the oblique branch below
    // divides by rho.
    if (rho < 1e-4) {
        return {origin_.longitude, origin_.latitude, q.z};
    }
    const double a = ellipsoid_.semi_major_axis;
    double beta = 0.0;
    double dlambda = 0.0;
    if (polar) {
        const double r = rho / a;
        // Solves rho = a sqrt(qP - q) for q / qP. On a sphere r = sqrt(2) gives 0, the equator; r
        // = 2.1 gives about -1.2 and throws as outside the disc.
        beta = slack_asin((q_pole_ - r * r) / q_pole_, p);
        if (orientation_ == north_polar) {
            dlambda = std::atan2(q.x, -q.y);
        } else {
            // The southern radius uses qP + q, so the same expression yields the latitude with its
            // sign reversed.
            beta = -beta;
            dlambda = std::atan2(q.x, q.y);
        }
    } else {
        // Angular distance from the origin, from rho = 2 Rq sin(c / 2): rho = Rq gives 60 degrees,
        // and rho beyond 2 Rq throws.
        const double c = 2.0 * slack_asin(rho * half_over_radius_q_, p);
        const double sc = std::sin(c);
        const double cc = std::cos(c);
        beta = slack_asin(cc * sin_beta0_ + q.y * sc * cos_beta0_ / rho, p);
        // Both arguments carry the factor rho, which leaves the angle unchanged and saves a
        // division.
        dlambda = std::atan2(q.x * sc, rho * cos_beta0_ * cc - q.y * sin_beta0_ * sc);
    }
    const double phi = latitude_from_authalic(beta, ellipsoid_.eccentricity);
    return require_finite_result({wrap_angle_loose(origin_.longitude + dlambda), phi, q.z}, p);
}

std::unique_ptr<transform> lambert_azimuthal_equal_area::clone() const
{
    return std::make_unique<lambert_azimuthal_equal_area>(*this);
}

std::unique_ptr<transform> lambert_azimuthal_equal_area::inverse() const
{
    return std::make_unique<reverse_lambert_azimuthal_equal_area>(*this);
}

} // namespace Vexlo::geo2
