#include "geo2/projections/cassini_soldner.h"

#include "geo2/projections/projection_math.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace Vexlo::geo2 {

namespace {
using namespace projection_angles;

constexpr const char* cassini_beyond_meridians_text =
    "geo2::error: the point lies 90 degrees or more of longitude from the Cassini-Soldner's central meridian, "
    "where its series give no position";
constexpr const char* cassini_no_inverse_text =
    "geo2::error: the grid point lies where the Cassini-Soldner's series give no position";
// The series' residual beyond which the inverse has found no point (metres).
constexpr double cassini_inverse_closed = 0.001;
} // namespace

cassini_soldner::cassini_soldner() { cassini_soldner::prepare(); }

cassini_soldner::cassini_soldner(const datum_ellipsoid& e, const geographic_origin& origin,
                                 const grid_origin& false_origin, double k0)
    : map_projection(e, origin, false_origin, k0)
{
    if (std::fabs(k0 - 1.0) > zero_limit) {
        define_exactly({pp_latitude_of_origin, pp_longitude_of_origin, pp_false_easting, pp_false_northing,
                        pp_scale_factor});
    } else {
        define_exactly({pp_latitude_of_origin, pp_longitude_of_origin, pp_false_easting, pp_false_northing});
    }
    cassini_soldner::prepare();
}

void cassini_soldner::prepare()
{
    sign_false_origin();
    arc_ = meridian_arc_series(ellipsoid_.semi_major_axis, ellipsoid_.flattening);
    m0_ = arc(origin_.latitude);
}

double cassini_soldner::arc(double phi) const { return arc_.arc(phi); }

double cassini_soldner::footpoint(double m) const { return arc_.footpoint(m); }

std::pair<double, double> cassini_soldner::series_forward(double phi, double dlambda) const
{
    const double s = std::sin(phi);
    const double c = std::cos(phi);
    const double t = std::tan(phi);
    const double t2 = t * t;
    const double a1 = dlambda * c;
    const double a2 = a1 * a1;
    const double cc = ellipsoid_.second_eccentricity_squared * c * c;
    const double nu = ellipsoid_.prime_vertical_radius_sin(s);
    const double x = nu * (a1 - t2 * a1 * a2 / 6.0 - (8.0 - t2 + 8.0 * cc) * t2 * a1 * a2 * a2 / 120.0);
    const double y = arc(phi) - m0_ + nu * t * (a2 / 2.0 + (5.0 - t2 + 6.0 * cc) * a2 * a2 / 24.0);
    return {x, y};
}

point3 cassini_soldner::apply(const point3& p) const
{
    require_geographic(p);
    const double dlambda = wrap_angle(p.x - origin_.longitude);
    if (std::fabs(std::fabs(dlambda) - half_pi) <= 1e-8) {
        throw undefined_result(result_not_defined_text, p);
    }
    if (!(std::fabs(dlambda) < half_pi)) {
        throw undefined_result(cassini_beyond_meridians_text, p);
    }
    const auto [x, y] = series_forward(p.y, dlambda);
    return require_finite_result(oriented(to_grid({x, y, p.z})), p);
}

point3 cassini_soldner::oriented(point3 p) const
{
    if (orientation_ == orientation_west_south) {
        p.x = -p.x;
        p.y = -p.y;
    }
    return p;
}

void cassini_soldner::sign_false_origin()
{
    const bool was = signed_orientation_ == orientation_west_south;
    const bool is = orientation_ == orientation_west_south;
    if (was != is) {
        negate_stored_false_origin(true, true);
    }
    signed_orientation_ = orientation_;
}

void cassini_soldner::parameter_changed(projection_parameter_id_t id)
{
    if (id == pp_orientation) {
        sign_false_origin();
        return;
    }
    prepare();
}

point3 cassini_soldner::apply_inverse(const point3& p) const
{
    require_finite_input(p);
    const point3 q = from_grid(oriented(p));
    const double phi1 = footpoint(m0_ + q.y);
    // A foot beyond a pole: a point 90 degrees or more from the central meridian.
    if (!(std::fabs(phi1) <= half_pi)) {
        throw undefined_result(cassini_beyond_meridians_text, p);
    }
    const double s1 = std::sin(phi1);
    const double t1 = std::tan(phi1);
    const double t12 = t1 * t1;
    const double rho1 = ellipsoid_.meridian_radius_sin(s1);
    const double nu1 = ellipsoid_.prime_vertical_radius_sin(s1);
    const double d = q.x / nu1;
    const double d2 = d * d;
    double phi = phi1 - (nu1 * t1 / rho1) * (d2 / 2.0 - (1.0 + 3.0 * t12) * d2 * d2 / 24.0);
    double dlambda = (d - t12 * d * d2 / 3.0 + (1.0 + 3.0 * t12) * t12 * d * d2 * d2 / 15.0) / std::cos(phi1);
    if (!(refine_inverse(q.x, q.y, phi, dlambda) <= cassini_inverse_closed) || !(std::fabs(dlambda) < half_pi) ||
        !(std::fabs(phi) <= half_pi)) {
        throw undefined_result(cassini_no_inverse_text, p);
    }
    return require_finite_result({wrap_angle_loose(origin_.longitude + dlambda), phi, q.z}, p);
}

double cassini_soldner::refine_inverse(double x, double y, double& phi, double& dlambda) const
{
    // The inverse series is truncated one order below the forward's: it leaves millimetres to
    // centimetres a few degrees from the central meridian. Newton's method on the forward series
    // closes the pair; the Jacobian comes from central differences (steps of 1e-6 rad leave it
    // good to about 1e-12, far below what the linear convergence needs). A step that does not
    // shrink the residual, or leaves the finite range, keeps the last good estimate.
    constexpr double h = 1e-6;
    constexpr double closed = 1e-14; // radians, about 0.06 micrometre
    auto [fx, fy] = series_forward(phi, dlambda);
    double residual = std::hypot(fx - x, fy - y);
    for (int step = 0; step < 8 && std::isfinite(residual); ++step) {
        const auto [xp, yp] = series_forward(phi + h, dlambda);
        const auto [xm, ym] = series_forward(phi - h, dlambda);
        const auto [xl, yl] = series_forward(phi, dlambda + h);
        const auto [xr, yr] = series_forward(phi, dlambda - h);
        const double j11 = (xp - xm) / (2.0 * h); // dx/dphi
        const double j12 = (xl - xr) / (2.0 * h); // dx/dlambda
        const double j21 = (yp - ym) / (2.0 * h); // dy/dphi
        const double j22 = (yl - yr) / (2.0 * h); // dy/dlambda
        const double det = j11 * j22 - j12 * j21;
        if (!(std::fabs(det) > 0.0) || !std::isfinite(det)) {
            return residual;
        }
        const double dphi = ((fx - x) * j22 - (fy - y) * j12) / det;
        const double dlam = ((fy - y) * j11 - (fx - x) * j21) / det;
        const double next_phi = phi - dphi;
        const double next_lambda = dlambda - dlam;
        const auto [nx, ny] = series_forward(next_phi, next_lambda);
        const double next_residual = std::hypot(nx - x, ny - y);
        if (!(next_residual < residual)) {
            return residual;
        }
        phi = next_phi;
        dlambda = next_lambda;
        fx = nx;
        fy = ny;
        residual = next_residual;
        if (std::fabs(dphi) < closed && std::fabs(dlam) < closed) {
            return residual;
        }
    }
    return residual;
}

std::unique_ptr<transform> cassini_soldner::clone() const { return std::make_unique<cassini_soldner>(*this); }

std::unique_ptr<transform> cassini_soldner::inverse() const
{
    return std::make_unique<reverse_cassini_soldner>(*this);
}

} // namespace Vexlo::geo2
