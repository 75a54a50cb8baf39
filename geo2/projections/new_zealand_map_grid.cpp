#include "geo2/projections/new_zealand_map_grid.h"

#include "geo2/projections/projection_math.h"

#include <array>
#include <cmath>
#include <complex>
#include <numbers>

namespace Vexlo::geo2 {

namespace {

using complex = std::complex<double>;

// The published coefficient tables of the grid.
constexpr std::array<double, 10> a_table{0.6399175073, -0.1358797613, 0.063294409, -0.02526853, 0.0117879,
                                         -0.0055161,   0.0026906,     -0.001333,   0.00067,     -0.00034};
const std::array<complex, 6> b_table{complex{0.7557853228, 0.0},     complex{0.249204646, 0.003371507},
                                     complex{-0.001541739, 0.041058560}, complex{-0.10162907, 0.01727609},
                                     complex{-0.26623489, -0.36249218},  complex{-0.6870983, -1.1651967}};
const std::array<complex, 6> c_table{complex{1.3231270439, 0.0},     complex{-0.577245789, -0.007809598},
                                     complex{0.508307513, -0.112208952}, complex{-0.15094762, 0.18200602},
                                     complex{1.01418179, 1.64497696},    complex{1.9660549, 2.5127645}};
constexpr std::array<double, 9> d_table{1.5627014243, 0.5185406398, -0.03333098, -0.1052906, -0.0368594,
                                        0.007317,     0.01220,      0.00394,     -0.0013};

// Degrees of latitude to units of 1e5 arc-seconds.
constexpr double nzmg_latitude_unit = 0.036;

// Newton's method on the complex series: where it stops (a change below a micrometre on the
// grid) and how many steps it may take; two reach the published accuracy in New Zealand.
constexpr double nzmg_newton_settled = 1e-13;
constexpr int nzmg_newton_steps = 30;
// How far (metres on the ground or the grid) a round trip may miss before the point has none.
constexpr double nzmg_round_trip = 0.001;

constexpr const char* nzmg_outside_text =
    "geo2::error: the point lies outside the area of the New Zealand Map Grid, where its series do not return it";
constexpr const char* nzmg_no_inverse_text =
    "geo2::error: the New Zealand Map Grid's inverse does not settle for the grid point";

// sum of c[n-1] x^n for n = 1 .. N by Horner's rule.
template <class T, std::size_t N>
T power_series(const std::array<T, N>& c, T x)
{
    T sum = c[N - 1];
    for (std::size_t i = N - 1; i > 0; --i) {
        sum = sum * x + c[i - 1];
    }
    return sum * x;
}

// zeta = sum Bn z^n of z = (isometric latitude difference, longitude difference); radians.
complex grid_of(double phi, double dlambda, double phi0)
{
    const double dphi = (phi - phi0) * degrees_per_radian * nzmg_latitude_unit;
    return power_series(b_table, complex{power_series(a_table, dphi), dlambda});
}

// The root theta of sum Bn theta^n = w from the C series' estimate; false where Newton's method
// does not settle.
bool solve_grid(const complex& w, complex& theta)
{
    theta = power_series(c_table, w);
    for (int step = 0; step < nzmg_newton_steps; ++step) {
        // theta = (w + sum (n - 1) Bn theta^n) / (sum n Bn theta^(n - 1)).
        complex numerator = 0.0;
        complex divisor = 0.0;
        complex power = 1.0; // theta^(n - 1)
        for (std::size_t i = 0; i < b_table.size(); ++i) {
            const double n = static_cast<double>(i + 1);
            divisor += n * b_table[i] * power;
            power *= theta;
            numerator += (n - 1.0) * b_table[i] * power;
        }
        const complex next = (w + numerator) / divisor;
        if (!std::isfinite(next.real()) || !std::isfinite(next.imag())) {
            return false;
        }
        const bool settled = std::abs(next - theta) <= nzmg_newton_settled;
        theta = next;
        if (settled && step >= 1) {
            return true;
        }
    }
    return false;
}

// The latitude of theta's isometric latitude difference.
double latitude_of(const complex& theta, double phi0)
{
    return phi0 + power_series(d_table, theta.real()) / nzmg_latitude_unit / degrees_per_radian;
}

} // namespace

new_zealand_map_grid::new_zealand_map_grid(const datum_ellipsoid& e, const geographic_origin& origin,
                                           const grid_origin& false_origin, double k0)
    : map_projection(e, origin, false_origin, k0)
{
    if (k0 != 1.0) {
        define_exactly({pp_latitude_of_origin, pp_longitude_of_origin, pp_false_easting, pp_false_northing,
                        pp_scale_factor});
    } else {
        define_exactly({pp_latitude_of_origin, pp_longitude_of_origin, pp_false_easting, pp_false_northing});
    }
}

point3 new_zealand_map_grid::apply(const point3& p) const
{
    require_geographic(p);
    const double dlambda = wrap_angle(p.x - origin_.longitude);
    const complex z = grid_of(p.y, dlambda, origin_.latitude);
    const double a = ellipsoid_.semi_major_axis;
    // The series must take the point's grid position back to the point.
    complex theta;
    const bool back = solve_grid(z, theta);
    const double phi = latitude_of(theta, origin_.latitude);
    if (!back || !(std::hypot(phi - p.y, (theta.imag() - dlambda) * std::cos(p.y)) * a <= nzmg_round_trip)) {
        throw undefined_result(nzmg_outside_text, p);
    }
    return require_finite_result(to_grid({a * z.imag(), a * z.real(), p.z}), p);
}

point3 new_zealand_map_grid::apply_inverse(const point3& p) const
{
    require_finite_input(p);
    const point3 q = from_grid(p);
    const double a = ellipsoid_.semi_major_axis;
    const complex w{q.y / a, q.x / a};
    complex theta;
    if (!solve_grid(w, theta)) {
        throw undefined_result(nzmg_no_inverse_text, p);
    }
    const double phi = latitude_of(theta, origin_.latitude);
    // Beyond a pole, or where the forward series do not come back to the grid point.
    if (!(std::fabs(phi) <= std::numbers::pi / 2.0) ||
        !(std::abs(grid_of(phi, theta.imag(), origin_.latitude) - w) * a <= nzmg_round_trip)) {
        throw undefined_result(nzmg_outside_text, p);
    }
    return require_finite_result({wrap_angle_loose(origin_.longitude + theta.imag()), phi, q.z}, p);
}

std::unique_ptr<transform> new_zealand_map_grid::clone() const { return std::make_unique<new_zealand_map_grid>(*this); }

std::unique_ptr<transform> new_zealand_map_grid::inverse() const
{
    return std::make_unique<reverse_new_zealand_map_grid>(*this);
}

} // namespace Vexlo::geo2
