#include "geo2/projections/transverse_mercator_base.h"

#include "geo2/projections/projection_math.h"

#include <cmath>
#include <numbers>

namespace Vexlo::geo2 {

namespace {

using namespace projection_angles;

// Tolerances of the UTM recognition.
constexpr double utm_scale = 0.9996;
constexpr double utm_false_easting = 500000.0;
constexpr double utm_false_northing_south = 10000000.0;
constexpr double utm_false_origin_tolerance = 2e-4;

// sum over i = 1..4 of c_i sin(2i zeta), zeta = xi + i eta, by Clenshaw's recurrence on complex
// numbers: the real part is sum c_i sin(2i xi) cosh(2i eta), the imaginary part sum c_i
// cos(2i xi) sinh(2i eta). Takes sin 2xi, cos 2xi, sinh 2eta, cosh 2eta.
struct complex_sum {
    double re = 0.0;
    double im = 0.0;
};

complex_sum krueger_sum(const std::array<double, 4>& c, double sin2xi, double cos2xi, double sinh2eta,
                        double cosh2eta)
{
    // a = 2 cos(2 zeta)
    const double ar = 2.0 * cos2xi * cosh2eta;
    const double ai = -2.0 * sin2xi * sinh2eta;
    double y0r = 0.0, y0i = 0.0; // b_k
    double y1r = 0.0, y1i = 0.0; // b_(k+1)
    for (int k = 3; k >= 0; --k) {
        const double nr = ar * y0r - ai * y0i - y1r + c[static_cast<size_t>(k)];
        const double ni = ar * y0i + ai * y0r - y1i;
        y1r = y0r;
        y1i = y0i;
        y0r = nr;
        y0i = ni;
    }
    // sum = b_1 sin(2 zeta), sin(2 zeta) = sin 2xi cosh 2eta + i cos 2xi sinh 2eta
    const double sr = sin2xi * cosh2eta;
    const double si = cos2xi * sinh2eta;
    return {y0r * sr - y0i * si, y0r * si + y0i * sr};
}

// sin x and cos x of the series' correction to xi (a few 1e-3 within the zones of use): up to
// 0.01 by Taylor polynomials whose first terms left out (x^9 / 9!, x^8 / 8!) lie below 3e-21,
// by the library beyond.
inline void sin_cos_small(double x, double& sine, double& cosine)
{
    if (std::fabs(x) <= 0.01) {
        const double u = x * x;
        sine = x - x * u * ((1.0 / 6.0) - u * ((1.0 / 120.0) - u * (1.0 / 5040.0)));
        cosine = 1.0 - u * (0.5 - u * ((1.0 / 24.0) - u * (1.0 / 720.0)));
    } else {
        sine = std::sin(x);
        cosine = std::cos(x);
    }
}

// atan2(y, x) for x >= 0: atan(y / x) while x is positive (the library's atan takes about half
// the time of its atan2, and the quotient's rounding is far below the series' accuracy), atan2
// itself at x = 0 and for not-a-number.
inline double atan2_positive_x(double y, double x)
{
    return x > 0.0 ? std::atan(y / x) : std::atan2(y, x);
}

} // namespace

void transverse_mercator_base::prepare_series()
{
    const double f = ellipsoid_.flattening;
    const double e = ellipsoid_.eccentricity;
    const double a = ellipsoid_.semi_major_axis;
    const double n = f / (2.0 - f);
    const double n2 = n * n;
    const double n3 = n2 * n;
    const double n4 = n3 * n;
    b_ = a / (1.0 + n) * (1.0 + n2 / 4.0 + n4 / 64.0);
    h_ = {n / 2.0 - 2.0 / 3.0 * n2 + 5.0 / 16.0 * n3 + 41.0 / 180.0 * n4,
          13.0 / 48.0 * n2 - 3.0 / 5.0 * n3 + 557.0 / 1440.0 * n4, 61.0 / 240.0 * n3 - 103.0 / 140.0 * n4,
          49561.0 / 161280.0 * n4};
    h_inverse_ = {n / 2.0 - 2.0 / 3.0 * n2 + 37.0 / 96.0 * n3 - 1.0 / 360.0 * n4,
                  1.0 / 48.0 * n2 + 1.0 / 15.0 * n3 - 437.0 / 1440.0 * n4, 17.0 / 480.0 * n3 - 37.0 / 840.0 * n4,
                  4397.0 / 161280.0 * n4};
    latitude_inverse_ = conformal_latitude_inverse(ellipsoid_);
    const double phi0 = origin_.latitude;
    if (std::fabs(phi0) <= 2e-5 || std::fabs(phi0) >= near_pole_latitude) {
        m0_ = b_ * phi0;
        return;
    }
    const double q0 = std::asinh(std::tan(phi0)) - e * std::atanh(e * std::sin(phi0));
    const double beta0 = std::atan(std::sinh(q0));
    const double xi = beta0 + h_[0] * std::sin(2.0 * beta0) + h_[1] * std::sin(4.0 * beta0) +
                      h_[2] * std::sin(6.0 * beta0) + h_[3] * std::sin(8.0 * beta0);
    m0_ = b_ * xi;
}

point3 transverse_mercator_base::forward_formula(const point3& p) const
{
    require_geographic(p);
    double dl = wrap_angle(p.x - origin_.longitude);
    if (std::fabs(std::fabs(dl) - half_pi) <= 1e-8) {
        throw_undefined_result(p);
    }
    const bool back = std::fabs(dl) > half_pi;
    if (back) {
        dl = (dl >= 0.0 ? pi : -pi) - dl;
    }
    const double e = ellipsoid_.eccentricity;
    // tan beta = sinh Q, Q = asinh(tan phi) - e atanh(e sin phi), formed without the asinh:
    // sinh(asinh tau - s) = tau cosh s - sinh s sqrt(1 + tau^2).
    const double sin_phi = std::sin(p.y);
    const double cos_phi = std::cos(p.y);
    const double sigma = eccentric_sinh(e, sin_phi);
    const double tau = sin_phi / cos_phi;
    const double tan_beta = tau * std::sqrt(1.0 + sigma * sigma) - sigma * std::sqrt(1.0 + tau * tau);
    // eta0 = atanh(cos beta sin dl) and xi0 = asin(sin beta cosh eta0), in the equivalent forms
    // sinh eta0 = sin dl / r and tan xi0 = tan beta / cos dl with r = sqrt(tan^2 beta + cos^2 dl).
    const double sin_dl = std::sin(dl);
    const double cos_dl = std::cos(dl);
    const double r = std::sqrt(tan_beta * tan_beta + cos_dl * cos_dl);
    const double xi0 = atan2_positive_x(tan_beta, cos_dl);
    const double sinh_eta0 = sin_dl / r;
    const double cosh_eta0 = std::sqrt(1.0 + sinh_eta0 * sinh_eta0);
    // asinh without a second square root: ln(|s| + c) = log1p(|s| + s^2 / (1 + c)).
    const double eta0 =
        std::copysign(std::log1p(std::fabs(sinh_eta0) + sinh_eta0 * sinh_eta0 / (1.0 + cosh_eta0)), sinh_eta0);
    const double sin_xi0 = tan_beta / r;
    const double cos_xi0 = cos_dl / r;
    const complex_sum s = krueger_sum(h_, 2.0 * sin_xi0 * cos_xi0, cos_xi0 * cos_xi0 - sin_xi0 * sin_xi0,
                                      2.0 * sinh_eta0 * cosh_eta0, 1.0 + 2.0 * sinh_eta0 * sinh_eta0);
    double xi = xi0 + s.re;
    const double eta = eta0 + s.im;
    if (back && std::fabs(xi) < near_pole_latitude) {
        xi = (north_ || xi >= 0.0) ? pi - xi : -pi - xi;
    }
    return {b_ * eta, b_ * xi - m0_, p.z};
}

point3 transverse_mercator_base::inverse_formula(const point3& q, const point3& input) const
{
    const double eta1 = q.x / b_;
    const double xi1 = (q.y + m0_) / b_;
    const bool back = std::fabs(xi1) > half_pi;
    const double sin_xi1 = std::sin(xi1);
    const double cos_xi1 = std::cos(xi1);
    const double sin2xi = 2.0 * sin_xi1 * cos_xi1;
    const double cos2xi = (cos_xi1 - sin_xi1) * (cos_xi1 + sin_xi1);
    const double exp2eta = std::exp(2.0 * eta1);
    const double sinh2eta = 0.5 * (exp2eta - 1.0 / exp2eta);
    const double cosh2eta = 0.5 * (exp2eta + 1.0 / exp2eta);
    const complex_sum s = krueger_sum(h_inverse_, sin2xi, cos2xi, sinh2eta, cosh2eta);
    // sin and cos of xi0 = xi1 - s.re from those of xi1 and of the small correction.
    double sin_d = 0.0;
    double cos_d = 0.0;
    sin_cos_small(s.re, sin_d, cos_d);
    const double sin_xi0 = sin_xi1 * cos_d - cos_xi1 * sin_d;
    const double cos_xi0 = cos_xi1 * cos_d + sin_xi1 * sin_d;
    const double exp_eta0 = std::exp(eta1 - s.im);
    const double sinh_eta0 = 0.5 * (exp_eta0 - 1.0 / exp_eta0);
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
    const point3 out{wrap_angle_loose(l + origin_.longitude), phi, q.z};
    return require_finite_result(out, input);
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

double transverse_mercator_base::convergence(const point3& p) const
{
    const series_terms v = terms(p, origin_.longitude, ellipsoid_.second_eccentricity_squared);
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

scale_pair transverse_mercator_base::scale_factor(const point3& p) const
{
    const series_terms v = terms(p, origin_.longitude, ellipsoid_.second_eccentricity_squared);
    const double t = v.t;
    const double g = v.g;
    const double h = v.h;
    const double k =
        k0_ * (1.0 + h * (g / 2.0 + h * (((((4.0 - 24.0 * t) * g + (24.0 * t + 1.0)) * g - 4.0 * t) * g) / 24.0 +
                                         h * (61.0 - 148.0 * t + 16.0 * t * t) / 720.0)));
    return {k, k};
}

} // namespace Vexlo::geo2
