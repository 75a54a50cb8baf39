#include "geo2/projections/american_polyconic.h"

#include "geo2/projections/projection_math.h"

#include <cmath>
#include <numbers>

namespace Vexlo::geo2 {

namespace {
using namespace projection_angles;
} // namespace

american_polyconic::american_polyconic() { american_polyconic::prepare(); }

american_polyconic::american_polyconic(const datum_ellipsoid& e, const geographic_origin& origin,
                                       const grid_origin& false_origin, double k0)
    : map_projection(e, origin, false_origin, k0)
{
    define_exactly({pp_latitude_of_origin, pp_longitude_of_origin, pp_false_easting, pp_false_northing});
    if (k0 != 1.0) {
        mark_defined(pp_scale_factor, false);
    }
    american_polyconic::prepare();
}

void american_polyconic::prepare()
{
    arc_ = meridian_arc_series(1.0, ellipsoid_.flattening);
    m0_ = meridian_arc(origin_.latitude);
}

double american_polyconic::meridian_arc_ratio(double phi) const { return arc_.arc(phi); }

double american_polyconic::meridian_arc_slope(double phi) const
{
    // dM/dphi / a = (1 - e^2) / W^3, the meridian's radius of curvature over a.
    const double s = std::sin(phi);
    const double w2 = 1.0 - ellipsoid_.eccentricity_squared * s * s;
    return (1.0 - ellipsoid_.eccentricity_squared) / (w2 * std::sqrt(w2));
}

point3 american_polyconic::apply(const point3& p) const
{
    require_geographic(p);
    double dl = wrap_angle(p.x - origin_.longitude);
    if (std::fabs(std::fabs(dl) - half_pi) <= 1e-8) {
        throw undefined_result(result_not_defined_text, p);
    }
    double phi = p.y;
    if (std::fabs(dl) > half_pi) {
        dl = (dl >= 0.0 ? pi : -pi) - dl;
        phi = phi >= 0.0 ? pi - phi : -pi - phi;
    }
    const double a = ellipsoid_.semi_major_axis;
    point3 q{0.0, 0.0, p.z};
    if (std::fabs(phi) < angle_tolerance) {
        q.x = a * dl;
        q.y = -m0_;
    } else {
        const double s = std::sin(phi);
        const double l = dl * s;
        const double c = ellipsoid_.prime_vertical_radius_sin(s) / std::tan(phi);
        q.x = c * std::sin(l);
        // 1 - cos l as 2 sin^2(l/2): near the equator l falls below 1e-8 and 1 - cos l would round
        // to a multiple of 1.1e-16 times a radius c of 1e14 m and more (centimetres of northing).
        const double h = std::sin(l / 2.0);
        q.y = meridian_arc(phi) - m0_ + c * 2.0 * h * h;
    }
    return require_finite_result(to_grid(q), p);
}

point3 american_polyconic::apply_inverse(const point3& p) const
{
    require_finite_input(p);
    const point3 q = from_grid(p);
    const double a = ellipsoid_.semi_major_axis;
    const double e2 = ellipsoid_.eccentricity_squared;
    const double y = q.y + m0_;
    double phi = 0.0;
    double dl = 0.0;
    if (std::fabs(y) < 1e-4) {
        dl = q.x / a;
    } else {
        const double x = q.x / a;
        const double big_a = y / a;
        phi = big_a;
        for (int step = 0; step < 20; ++step) {
            if (std::fabs(phi) < angle_tolerance) {
                break;
            }
            const double s = std::sin(phi);
            const double c = ellipsoid_.w_factor(s) * std::tan(phi);
            const double ma = meridian_arc_ratio(phi);
            const double slope = meridian_arc_slope(phi);
            const double sin2phi = std::sin(2.0 * phi);
            // A (C Ma + 1) - Ma - C (Ma^2 + B) / 2 written as r - C (r^2 + x^2) / 2 with r = A - Ma
            // (B = x^2 + A^2): near a pole C = W tan(phi) exceeds 1e5 and the expanded form lost
            // millimetres to the cancellation of its large terms, the steps never settling.
            const double r = big_a - ma;
            const double h = (r * r + x * x) / 2.0;
            const double d = e2 * sin2phi * h / (2.0 * c) + r * (c * slope - 2.0 / sin2phi) - slope;
            if (std::fabs(d) < angle_tolerance) {
                break;
            }
            const double next = phi - (r - c * h) / d;
            const bool settled = std::fabs(next - phi) < angle_tolerance;
            phi = next;
            if (settled) {
                break;
            }
        }
        // After twenty steps the last latitude stands. The longitude takes C = W tan(phi) of that
        // final latitude: near the equator the last step still moves phi by a large relative
        // amount, and a C of the step before would scale the longitude by that ratio.
        // asin(x C) / sin(phi) tends to x W / cos(phi) = x on the equator itself.
        const double s = std::sin(phi);
        if (s == 0.0) {
            dl = x;
        } else {
            const double c = ellipsoid_.w_factor(s) * std::tan(phi);
            dl = std::asin(x * c) / s;
        }
    }
    if (std::fabs(phi) > half_pi) {
        phi = (phi >= 0.0 ? pi : -pi) - phi;
        dl = (dl >= 0.0 ? pi : -pi) - dl;
    }
    if (!(std::fabs(phi) <= half_pi)) {
        throw undefined_result(result_not_defined_text, p);
    }
    return require_finite_result({wrap_angle_loose(origin_.longitude + dl), phi, q.z}, p);
}

std::unique_ptr<transform> american_polyconic::clone() const { return std::make_unique<american_polyconic>(*this); }

std::unique_ptr<transform> american_polyconic::inverse() const
{
    return std::make_unique<reverse_american_polyconic>(*this);
}

} // namespace Vexlo::geo2
