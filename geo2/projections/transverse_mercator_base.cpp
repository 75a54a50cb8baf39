#include "geo2/projections/transverse_mercator_base.h"

#include "geo2/projections/projection_math.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace Vexlo::geo2 {

namespace {

using namespace projection_angles;

// Tolerances of the UTM recognition.
constexpr double utm_scale = 0.9996;
constexpr double utm_false_easting = 500000.0;
constexpr double utm_false_northing_south = 10000000.0;
constexpr double utm_false_origin_tolerance = 2e-4;

// sin x and cos x of the series' correction to xi (a few 1e-3 within the zones of use): up to
// 0.01 by Taylor polynomials whose first terms left out (x^9 / 9!, x^8 / 8!) lie below 3e-21,
// by the library beyond.
inline void sin_cos_small(double x, double& sine, double& cosine)
{
    if (std::fabs(x) <= 0.01) {
        const double u = x * x;
        const double u2 = u * u;
        sine = x - x * u * (((1.0 / 6.0) - u * (1.0 / 120.0)) + u2 * (1.0 / 5040.0));
        cosine = 1.0 - u * ((0.5 - u * (1.0 / 24.0)) + u2 * (1.0 / 720.0));
    } else {
        sine = std::sin(x);
        cosine = std::cos(x);
    }
}

// exp x and exp(-x) for the series' correction to eta (a few 1e-4 within the zones of use): up
// to 0.01 from the even and odd parts of the Taylor polynomial, whose first term left out (x^8 /
// 8!) lies below 3e-21, by the library beyond.
inline void exp_pair_small(double x, double& exp_x, double& exp_minus_x)
{
    if (std::fabs(x) <= 0.01) {
        const double u = x * x;
        const double u2 = u * u;
        const double even = 1.0 + u * ((0.5 + u * (1.0 / 24.0)) + u2 * (1.0 / 720.0));
        const double odd = x * (1.0 + u * (((1.0 / 6.0) + u * (1.0 / 120.0)) + u2 * (1.0 / 5040.0)));
        exp_x = even + odd;
        exp_minus_x = even - odd;
    } else {
        exp_x = std::exp(x);
        exp_minus_x = 1.0 / exp_x;
    }
}

// atan2(y, x) for x >= 0: atan(y / x) while x is positive (the library's atan takes about half
// the time of its atan2, and the quotient's rounding is far below the series' accuracy), atan2
// itself at x = 0 and for not-a-number.
inline double atan2_positive_x(double y, double x)
{
    return x > 0.0 ? std::atan(y / x) : std::atan2(y, x);
}

// The power series in s of w = e atanh(e s), of cosh w and sinh w composed from it, and of R =
// cosh w - sinh w / s, an even function: ratio[k] is R's coefficient of s^(2k). Every term of w,
// cosh w and sinh w is positive, so the coefficients come out to rounding.
void compose_tangent_series(double e, std::array<double, 8>& ratio)
{
    ratio = {};
    constexpr int terms = 18; // powers of s from 0 to 17
    std::array<double, terms> w{}, power{}, cosh_w{}, sinh_w{};
    for (int k = 1; k < terms; k += 2) {
        w[static_cast<size_t>(k)] = std::pow(e, k + 1) / k;
    }
    power[0] = 1.0;
    cosh_w[0] = 1.0;
    for (int j = 1; j < terms; ++j) {
        // power <- power * w / j: the term w^j / j! of the exponential series.
        std::array<double, terms> next{};
        for (int a = 0; a < terms; ++a) {
            for (int b = 1; a + b < terms; b += 2) {
                next[static_cast<size_t>(a + b)] += power[static_cast<size_t>(a)] * w[static_cast<size_t>(b)];
            }
        }
        for (int a = 0; a < terms; ++a) {
            power[static_cast<size_t>(a)] = next[static_cast<size_t>(a)] / j;
            (j % 2 == 0 ? cosh_w : sinh_w)[static_cast<size_t>(a)] += power[static_cast<size_t>(a)];
        }
    }
    for (size_t k = 0; k < ratio.size(); ++k) {
        ratio[k] = cosh_w[2 * k] - sinh_w[2 * k + 1];
    }
}

// Composing the series costs some thousand multiplications, as much as reading a whole
// coordinate system from its text; a program builds many projections on a handful of
// ellipsoids, so each thread keeps the last few series it composed, by eccentricity.
void prepare_tangent_series(double e, bool& usable, std::array<double, 8>& ratio)
{
    usable = e >= 0.0 && e <= 0.1;
    if (!usable) {
        ratio = {};
        return;
    }
    struct composed {
        double e = -1.0;
        std::array<double, 8> ratio{};
    };
    thread_local std::array<composed, 4> recent;
    thread_local size_t oldest = 0;
    for (const composed& c : recent) {
        if (c.e == e) {
            ratio = c.ratio;
            return;
        }
    }
    compose_tangent_series(e, ratio);
    recent[oldest] = {e, ratio};
    oldest = (oldest + 1) % recent.size();
}

// atanh x = x (1 + x^2/3 + ... + x^18/19) for |x| <= 0.125, where the first term left out is
// below 1e-18 of the sum; Estrin's scheme keeps the chain of dependent operations short.
inline double atanh_small(double x)
{
    const double u = x * x;
    const double u2 = u * u;
    const double u4 = u2 * u2;
    const double u8 = u4 * u4;
    const double low = ((1.0 + u * (1.0 / 3.0)) + u2 * ((1.0 / 5.0) + u * (1.0 / 7.0))) +
                       u4 * (((1.0 / 9.0) + u * (1.0 / 11.0)) + u2 * ((1.0 / 13.0) + u * (1.0 / 15.0)));
    const double high = u8 * ((1.0 / 17.0) + u * (1.0 / 19.0));
    return x * (low + high);
}

} // namespace

void transverse_mercator_base::prepare_series()
{
    const double f = ellipsoid_.flattening;
    const double e = ellipsoid_.eccentricity;
    const double a = ellipsoid_.semi_major_axis;
    const double n = f / (2.0 - f);
    const krueger_series series(n);
    b_ = a * series.radius_factor;
    h_ = series.forward;
    h_inverse_ = series.inverse;
    reach_ = krueger_series_reach(n, a);
    reach_tanh_ = std::tanh(reach_);
    reach_sinh_ = std::sinh(reach_);
    reach_grid_eta_ = krueger_grid_reach(n, a);
    inverse_b_ = 1.0 / b_;
    latitude_inverse_ = conformal_latitude_inverse(ellipsoid_);
    prepare_tangent_series(e, tangent_series_, tangent_ratio_);
    // M0, the meridian distance of the latitude of origin, from the series at every latitude up
    // to the pole: near the equator it grows by a (1 - e^2) per radian and near a pole by
    // a / sqrt(1 - e^2), not by B (B phi0 puts an origin of 4 arc-seconds on Airy 1830 0.62 m
    // off, and one 2e-5 rad from a pole 0.64 m). At the pole itself it is B pi/2.
    const double phi0 = origin_.latitude;
    if (std::fabs(phi0) >= half_pi) {
        m0_ = b_ * phi0;
        return;
    }
    const double q0 = std::asinh(std::tan(phi0)) - e * std::atanh(e * std::sin(phi0));
    const double beta0 = std::atan(std::sinh(q0));
    // On the central meridian eta is 0: sinh 2eta 0, cosh 2eta 1.
    const krueger_sum_result s = krueger_sum(h_, std::sin(2.0 * beta0), std::cos(2.0 * beta0), 0.0, 1.0);
    m0_ = b_ * (beta0 + s.re);
}

point3 transverse_mercator_base::forward_formula(const point3& p, double lambda0) const
{
    require_geographic(p);
    double dl = wrap_angle(p.x - lambda0);
    if (std::fabs(std::fabs(dl) - half_pi) <= 1e-8) {
        throw_undefined_result(p);
    }
    const bool back = std::fabs(dl) > half_pi;
    if (back) {
        dl = (dl >= 0.0 ? pi : -pi) - dl;
    }
    const double sin_phi = std::sin(p.y);
    const double cos_phi = std::cos(p.y);
    const double sin_dl = std::sin(dl);
    const double cos_dl = std::cos(dl);
    const double tau = sin_phi / cos_phi;
    double tan_beta = 0.0;
    double tan_xi0 = 0.0; // tan beta / cos dl
    if (tangent_series_) [[likely]] {
        // tan phi / cos dl while the series runs, so that tan xi0 is one product after it.
        const double tau_over_cos_dl = sin_phi / (cos_phi * cos_dl);
        const double v = sin_phi * sin_phi;
        const double v2 = v * v;
        const double v4 = v2 * v2;
        const auto& c = tangent_ratio_;
        const double ratio =
            ((c[0] + v * c[1]) + v2 * (c[2] + v * c[3])) + v4 * ((c[4] + v * c[5]) + v2 * (c[6] + v * c[7]));
        tan_beta = tau * ratio;
        tan_xi0 = tau_over_cos_dl * ratio;
    } else {
        // tan beta = sinh Q, Q = asinh(tan phi) - e atanh(e sin phi), formed without the asinh:
        // sinh(asinh tau - s) = tau cosh s - sinh s sqrt(1 + tau^2).
        const double sigma = eccentric_sinh(ellipsoid_.eccentricity, sin_phi);
        tan_beta = tau * std::sqrt(1.0 + sigma * sigma) - sigma * std::sqrt(1.0 + tau * tau);
        tan_xi0 = tan_beta / cos_dl;
    }
    // eta0 = atanh(cos beta sin dl) and xi0 = asin(sin beta cosh eta0), in the equivalent forms
    // tanh eta0 = sin dl / sec beta, sinh eta0 = sin dl / r, cosh eta0 = sec beta / r and
    // tan xi0 = tan beta / cos dl with r^2 = tan^2 beta + cos^2 dl. The series below takes the
    // double angles, which need 1 / r^2 only: sin 2xi0 = 2 tan beta cos dl / r^2, cos 2xi0 =
    // (cos^2 dl - tan^2 beta) / r^2, sinh 2eta0 = 2 sin dl sec beta / r^2, cosh 2eta0 = 1 +
    // 2 sin^2 dl / r^2.
    const double xi0 = cos_dl > 0.0 ? std::atan(tan_xi0) : std::atan2(tan_beta, cos_dl);
    const double tan2_beta = tan_beta * tan_beta;
    const double cos2_dl = cos_dl * cos_dl;
    const double sec_beta = std::sqrt(1.0 + tan2_beta);
    const double inverse_r2 = 1.0 / (tan2_beta + cos2_dl);
    const double tanh_eta0 = sin_dl / sec_beta;
    if (std::fabs(tanh_eta0) > reach_tanh_) [[unlikely]] {
        throw_beyond_reach(p);
    }
    double eta0 = 0.0;
    if (std::fabs(tanh_eta0) <= 0.125) [[likely]] {
        eta0 = atanh_small(tanh_eta0);
    } else {
        // asinh without a second square root: ln(|s| + c) = log1p(|s| + s^2 / (1 + c)).
        const double r = std::sqrt(tan2_beta + cos2_dl);
        const double sinh_eta0 = sin_dl / r;
        const double cosh_eta0 = sec_beta / r;
        eta0 = std::copysign(std::log1p(std::fabs(sinh_eta0) + sinh_eta0 * sinh_eta0 / (1.0 + cosh_eta0)),
                             sinh_eta0);
    }
    const double two_over_r2 = 2.0 * inverse_r2;
    const krueger_sum_result s =
        krueger_sum(h_, tan_beta * cos_dl * two_over_r2, (cos2_dl - tan2_beta) * inverse_r2,
                    sin_dl * sec_beta * two_over_r2, 1.0 + sin_dl * sin_dl * two_over_r2);
    double xi = xi0 + s.re;
    const double eta = eta0 + s.im;
    // Carried over the pole however near it: left as it is, a point there would lie on the far
    // side of the pole from its own image (2 (pi/2 - |xi|) b away: 223 m at 0.001 degrees).
    if (back) {
        xi = (north_ || xi >= 0.0) ? pi - xi : -pi - xi;
    }
    return {b_ * eta, b_ * xi - m0_, p.z};
}

point3 transverse_mercator_base::inverse_formula(const point3& q, const point3& input, double lambda0) const
{
    const double eta1 = q.x * inverse_b_;
    const double xi1 = (q.y + m0_) * inverse_b_;
    if (std::fabs(eta1) > reach_grid_eta_) [[unlikely]] {
        throw_beyond_reach(input);
    }
    const bool back = std::fabs(xi1) > half_pi;
    const double sin_xi1 = std::sin(xi1);
    const double cos_xi1 = std::cos(xi1);
    const double sin2xi = 2.0 * sin_xi1 * cos_xi1;
    const double cos2xi = (cos_xi1 - sin_xi1) * (cos_xi1 + sin_xi1);
    // exp(eta1) once: its square and its reciprocal's square give sinh 2eta1 and cosh 2eta1, and
    // with exp(-+ s.im) below exp(+-eta0).
    const double exp_eta1 = std::exp(eta1);
    const double exp_minus_eta1 = 1.0 / exp_eta1;
    const double exp2eta = exp_eta1 * exp_eta1;
    const double exp_minus2eta = exp_minus_eta1 * exp_minus_eta1;
    const double sinh2eta = 0.5 * (exp2eta - exp_minus2eta);
    const double cosh2eta = 0.5 * (exp2eta + exp_minus2eta);
    const krueger_sum_result s = krueger_sum(h_inverse_, sin2xi, cos2xi, sinh2eta, cosh2eta);
    // sin and cos of xi0 = xi1 - s.re from those of xi1 and of the small correction.
    double sin_d = 0.0;
    double cos_d = 0.0;
    sin_cos_small(s.re, sin_d, cos_d);
    const double sin_xi0 = sin_xi1 * cos_d - cos_xi1 * sin_d;
    const double cos_xi0 = cos_xi1 * cos_d + sin_xi1 * sin_d;
    double exp_d = 0.0;       // exp(-s.im)
    double exp_minus_d = 0.0; // exp(s.im)
    exp_pair_small(-s.im, exp_d, exp_minus_d);
    const double sinh_eta0 = 0.5 * (exp_eta1 * exp_d - exp_minus_eta1 * exp_minus_d);
    if (std::fabs(sinh_eta0) > reach_sinh_) [[unlikely]] {
        throw_beyond_reach(input);
    }
    // beta = asin(sin xi0 / cosh eta0), so tan beta = sin xi0 / sqrt(sinh^2 eta0 + cos^2 xi0);
    // l = asin(tanh eta0 / cos beta) = atan2(sinh eta0, |cos xi0|).
    const double tan_beta = sin_xi0 / std::sqrt(sinh_eta0 * sinh_eta0 + cos_xi0 * cos_xi0);
    // The latitude whose Q'' = asinh(tan phi) satisfies Q'' = Q' + e atanh(e tanh Q''), with
    // Q' = asinh(tan beta): beta is its conformal latitude, so it is the fixed point of that
    // iteration, taken from the series (or Newton's method) in one pass.
    const double phi = latitude_inverse_(tan_beta);
    double l = atan2_positive_x(sinh_eta0, std::fabs(cos_xi0));
    if (back) {
        l = (l >= 0.0 ? pi : -pi) - l;
    }
    const point3 out{wrap_angle_loose(l + lambda0), phi, q.z};
    return require_finite_result(out, input);
}

[[gnu::cold, gnu::noinline]] void transverse_mercator_base::throw_beyond_reach(const point3& p)
{
    throw undefined_result(beyond_reach_text, p);
}

bool transverse_mercator_base::is_utm_north() const
{
    return std::fabs(utm_scale - k0_) <= angle_tolerance &&
           std::fabs(false_origin_.northing) <= utm_false_origin_tolerance &&
           std::fabs(false_origin_.easting - utm_false_easting) <= utm_false_origin_tolerance &&
           std::fabs(origin_.latitude * degrees_per_radian) <= degree_tolerance &&
           utm_zone(origin_.longitude * degrees_per_radian, true) != 0;
}

bool transverse_mercator_base::is_utm_south() const
{
    return std::fabs(utm_scale - k0_) <= angle_tolerance &&
           std::fabs(false_origin_.northing - utm_false_northing_south) <= utm_false_origin_tolerance &&
           std::fabs(false_origin_.easting - utm_false_easting) <= utm_false_origin_tolerance &&
           std::fabs(origin_.latitude * degrees_per_radian) <= degree_tolerance &&
           utm_zone(origin_.longitude * degrees_per_radian, true) != 0;
}

double transverse_mercator_base::utm_parameter_default(projection_parameter_id_t id, bool north)
{
    switch (id) {
    case pp_longitude_of_origin:
        return 3.0;
    case pp_false_easting:
        return utm_false_easting;
    case pp_false_northing:
        return north ? 0.0 : utm_false_northing_south;
    case pp_scale_factor:
        return utm_scale;
    default:
        return 0.0;
    }
}

namespace {
// The terms both analytic measures share.
struct series_terms {
    double b = 0.0;  // longitude difference, folded to the near side
    bool back = false;
    double s = 0.0;  // sin phi
    double t = 0.0;  // tan^2 phi
    double g = 0.0;  // 1 + e'^2 cos^2 phi
    double h = 0.0;  // b^2 cos^2 phi
};

series_terms terms(const point3& p, double lambda0, double e2p)
{
    series_terms out;
    const double dl = to_minus_pi_pi(p.x - lambda0);
    out.back = std::fabs(dl) > half_pi;
    out.b = out.back ? (dl >= 0.0 ? pi - dl : -pi - dl) : dl;
    const double c = std::cos(p.y);
    out.s = std::sin(p.y);
    const double tan_phi = std::tan(p.y);
    out.t = tan_phi * tan_phi;
    out.g = 1.0 + e2p * c * c;
    out.h = out.b * out.b * c * c;
    return out;
}
} // namespace

double transverse_mercator_base::convergence_about(const point3& p, double lambda0) const
{
    const series_terms v = terms(p, lambda0, ellipsoid_.second_eccentricity_squared);
    const double t = v.t;
    const double g = v.g;
    const double h = v.h;
    const double pg = ((((11.0 - 24.0 * t) * g - (11.0 - 36.0 * t)) * g + (2.0 - 14.0 * t)) * g + t) * g;
    const double value = v.s * v.b *
                         (1.0 + h * ((2.0 * g - 1.0) * g / 3.0 +
                                     h * (pg / 15.0 + h * (17.0 - 26.0 * t + 2.0 * t * t) / 315.0)));
    double gamma = std::fabs(value);
    if (gamma > pi) {
        gamma = 2.0 * pi - gamma;
    }
    if (v.back) {
        gamma = pi - gamma;
    }
    if (v.b < 0.0) {
        gamma = -gamma;
    }
    if (p.y < 0.0) {
        gamma = -gamma;
    }
    return gamma;
}

scale_pair transverse_mercator_base::scale_factor_about(const point3& p, double lambda0) const
{
    const series_terms v = terms(p, lambda0, ellipsoid_.second_eccentricity_squared);
    const double t = v.t;
    const double g = v.g;
    const double h = v.h;
    const double k =
        k0_ * (1.0 + h * (g / 2.0 + h * (((((4.0 - 24.0 * t) * g + (24.0 * t + 1.0)) * g - 4.0 * t) * g) / 24.0 +
                                         h * (61.0 - 148.0 * t + 16.0 * t * t) / 720.0)));
    return {k, k};
}

} // namespace Vexlo::geo2
