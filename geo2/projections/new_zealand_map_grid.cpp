#include "geo2/projections/new_zealand_map_grid.h"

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
constexpr double latitude_unit = 0.036;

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
    const double dphi = (p.y - origin_.latitude) * degrees_per_radian * latitude_unit;
    const complex zeta{power_series(a_table, dphi), p.x - origin_.longitude};
    const complex z = power_series(b_table, zeta);
    const double a = ellipsoid_.semi_major_axis;
    return require_finite_result(to_grid({a * z.imag(), a * z.real(), p.z}), p);
}

point3 new_zealand_map_grid::apply_inverse(const point3& p) const
{
    require_finite_input(p);
    const point3 q = from_grid(p);
    const double a = ellipsoid_.semi_major_axis;
    const complex w{q.y / a, q.x / a};
    complex zeta = power_series(c_table, w);
    for (int step = 0; step < 2; ++step) {
        // zeta = (w + sum (n - 1) Bn zeta^n) / (sum n Bn zeta^(n - 1)).
        complex numerator = 0.0;
        complex divisor = 0.0;
        complex power = 1.0; // zeta^(n - 1)
        for (std::size_t i = 0; i < b_table.size(); ++i) {
            const double n = static_cast<double>(i + 1);
            divisor += n * b_table[i] * power;
            power *= zeta;
            numerator += (n - 1.0) * b_table[i] * power;
        }
        if (!(std::isfinite(divisor.real()) && std::isfinite(divisor.imag())) || divisor == complex{0.0, 0.0}) {
            throw undefined_result(result_not_defined_text, p);
        }
        zeta = (w + numerator) / divisor;
    }
    const double dphi_degrees = power_series(d_table, zeta.real()) / latitude_unit;
    const double phi = origin_.latitude + dphi_degrees / degrees_per_radian;
    if (!(std::fabs(phi) <= std::numbers::pi / 2.0)) {
        throw undefined_result(result_not_defined_text, p);
    }
    return require_finite_result({origin_.longitude + zeta.imag(), phi, q.z}, p);
}

std::unique_ptr<transform> new_zealand_map_grid::clone() const { return std::make_unique<new_zealand_map_grid>(*this); }

std::unique_ptr<transform> new_zealand_map_grid::inverse() const
{
    return std::make_unique<reverse_new_zealand_map_grid>(*this);
}

} // namespace Vexlo::geo2
