#include "geo2/projections/projection_math.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Vexlo::geo2 {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double half_pi = pi / 2.0;
constexpr double two_pi = 2.0 * pi;
constexpr double quarter_pi = pi / 4.0;
constexpr int32_t max_steps = 20;
// Tolerance of the geodesic series and of the geodesic iteration (radians).
constexpr double series_tolerance = 1.5696105811844187e-14;

double clamp_unit(double x) { return std::clamp(x, -1.0, 1.0); }

// atanh(e s) / e, the limit s for a sphere: (-1/(2e)) ln((1 - e s) / (1 + e s)).
double atanh_ratio(double e, double s) { return e == 0.0 ? s : std::atanh(e * s) / e; }

// ((1 + e s) / (1 - e s))^(e/2).
double eccentric_ratio(double e, double s) { return std::pow((1.0 + e * s) / (1.0 - e * s), e / 2.0); }

// The distance integral K and the longitude integral J over an arc of the auxiliary sphere.
struct geodesic_integrals {
    double k = 0.0;
    double j = 0.0;
};

geodesic_integrals integrate(double sigma1, double sigma2, double cos2_alpha0, double e2p, double a_over_b)
{
    const double s1 = std::sin(sigma1);
    const double c1 = std::cos(sigma1);
    const double s2 = std::sin(sigma2);
    const double c2 = std::cos(sigma2);
    const double k2 = e2p * cos2_alpha0;
    // I(m) and the odd powers of the sines that its recursion needs.
    double i_m = sigma2 - sigma1;
    double pow1 = s1; // sin^(2m+1) sigma1
    double pow2 = s2;
    double binomial = 1.0; // binom(1/2, n)
    double k2_power = 1.0;
    double cos_power = 1.0; // cos^(2n) alpha0
    double e2p_power = 1.0;
    double o = 1.0 - a_over_b;
    geodesic_integrals out;
    out.k = i_m;
    out.j = i_m * o;
    bool k_done = false;
    bool j_done = std::fabs(out.j) <= series_tolerance;
    for (int32_t n = 1; n <= max_steps && !(k_done && j_done); ++n) {
        const double m = n - 1;
        i_m = ((2.0 * m + 1.0) * i_m - c2 * pow2 + c1 * pow1) / (2.0 * m + 2.0);
        pow1 *= s1 * s1;
        pow2 *= s2 * s2;
        binomial = n == 1 ? 0.5 : binomial * (0.5 - (n - 1)) / n;
        k2_power *= k2;
        cos_power *= cos2_alpha0;
        e2p_power *= e2p;
        o += binomial * e2p_power;
        if (!k_done) {
            const double term = binomial * k2_power * i_m;
            out.k += term;
            k_done = std::fabs(term) <= series_tolerance;
        }
        if (!j_done) {
            const double term = i_m * o * cos_power;
            out.j += term;
            j_done = std::fabs(term) <= series_tolerance;
        }
    }
    return out;
}

double reduced_latitude(double phi, double b_over_a)
{
    return std::fabs(phi) >= near_pole_latitude ? phi : std::atan(b_over_a * std::tan(phi));
}

} // namespace

double wrap_angle(double angle)
{
    if (angle > pi) {
        return angle - two_pi;
    }
    if (angle < -pi) {
        return angle + two_pi;
    }
    return angle;
}

double wrap_angle_loose(double angle)
{
    constexpr double bound = 3.141592663589793;
    if (angle > bound) {
        return angle - two_pi;
    }
    if (angle < -bound) {
        return angle + two_pi;
    }
    return angle;
}

double to_zero_two_pi(double x)
{
    if (x < 0.0 || x >= two_pi) {
        x -= two_pi * std::floor(x / two_pi);
    }
    return x;
}

double to_minus_pi_pi(double x)
{
    if (x < -pi || x >= pi) {
        x = ((x + pi) - two_pi * std::floor((x + pi) / two_pi)) - pi;
    }
    return x;
}

int32_t utm_zone(double longitude_degrees, bool strict)
{
    if (!(longitude_degrees >= -180.0 && longitude_degrees <= 360.0)) {
        return 0;
    }
    if (strict) {
        const double r = std::round(longitude_degrees);
        if (!(std::fabs(r - longitude_degrees) <= 0.001 && std::fabs(std::fmod(r - 3.0, 6.0)) <= 0.001)) {
            return 0;
        }
    }
    return static_cast<int32_t>(std::trunc((longitude_degrees + 180.0) / 6.0)) % 60 + 1;
}

double utm_central_meridian(int32_t zone)
{
    if (zone < 1 || zone > 60) {
        return 0.0;
    }
    return (zone - 1) * 6.0 - 177.0;
}

double conformal_t(double phi, double e)
{
    if (phi >= half_pi) {
        return 0.0;
    }
    phi = std::max(phi, -half_pi);
    const double s = std::sin(phi);
    return std::tan(quarter_pi - phi / 2.0) * eccentric_ratio(e, s);
}

double conformal_t_inverse_step(double phi, double e, double t)
{
    if (t <= 0.0) {
        return half_pi;
    }
    if (std::fabs(phi) >= half_pi) {
        return phi;
    }
    const double s = std::sin(phi);
    return half_pi - 2.0 * std::atan(t / eccentric_ratio(e, s));
}

double isometric_latitude(double phi, double e)
{
    if (std::fabs(phi) <= 1e-8) {
        return phi;
    }
    return std::log(std::tan(quarter_pi + phi / 2.0)) - e * std::atanh(e * std::sin(phi));
}

double latitude_from_isometric(double psi, double e)
{
    if (std::fabs(psi) <= 1e-8) {
        return psi;
    }
    const double x = std::exp(psi);
    double phi = 2.0 * std::atan(x) - half_pi;
    for (int32_t step = 0; step < max_steps; ++step) {
        const double next = 2.0 * std::atan(x * eccentric_ratio(e, std::sin(phi))) - half_pi;
        const bool settled = std::fabs(phi - next) < angle_tolerance;
        phi = next;
        if (settled) {
            break;
        }
    }
    return phi;
}

double latitude_from_conformal(double chi, double e)
{
    if (std::fabs(chi) <= 1e-8) {
        return chi;
    }
    const double c = std::tan(quarter_pi + chi / 2.0);
    double phi = chi;
    for (int32_t step = 0; step < max_steps; ++step) {
        const double next = 2.0 * std::atan(c * eccentric_ratio(e, std::sin(phi))) - half_pi;
        const bool settled = std::fabs(phi - next) < angle_tolerance;
        phi = next;
        if (settled) {
            break;
        }
    }
    return phi;
}

double authalic_q(double phi, double e) { return authalic_q_of_sine(std::sin(phi), e); }

double authalic_q_of_sine(double sin_phi, double e)
{
    const double e2 = e * e;
    return (1.0 - e2) * (sin_phi / (1.0 - e2 * sin_phi * sin_phi) + atanh_ratio(e, sin_phi));
}

double authalic_q_pole(double e) { return authalic_q_of_sine(1.0, e); }

double latitude_from_authalic(double beta, double e)
{
    if (std::fabs(beta) <= 1e-8) {
        return beta;
    }
    if (std::fabs(beta) >= half_pi) {
        // The Newton steps converge only linearly onto the pole (0.4 m off after 20 steps).
        return std::copysign(half_pi, beta);
    }
    const double e2 = e * e;
    const double q = authalic_q_pole(e) * std::sin(beta);
    double phi = std::asin(clamp_unit(q / 2.0));
    for (int32_t step = 0; step < max_steps; ++step) {
        const double s = std::sin(phi);
        const double c = std::cos(phi);
        if (c <= 0.0) {
            // At a pole the Newton step divides by zero; the pole is the answer.
            return std::copysign(half_pi, beta);
        }
        const double w = 1.0 - e2 * s * s;
        const double dphi = (w * w / (2.0 * c)) * (q / (1.0 - e2) - s / w - atanh_ratio(e, s));
        phi += dphi;
        if (std::fabs(dphi) < angle_tolerance) {
            break;
        }
    }
    return phi;
}

double parallel_radius_factor(double phi, double e)
{
    if (std::fabs(phi) >= half_pi) {
        return 0.0;
    }
    const double s = std::sin(phi);
    return std::cos(phi) / std::sqrt(1.0 - e * e * s * s);
}

double standard_parallel_from_scale(double k, double e, double sign_source)
{
    if (k >= 1.0) {
        return 0.0;
    }
    const double k2 = k * k;
    const double e2 = e * e;
    const double phi = std::acos(std::sqrt((k2 - k2 * e2) / (1.0 - k2 * e2)));
    return sign_source < 0.0 ? -phi : phi;
}

conformal_sphere::conformal_sphere(const ellipsoid& e, double phi0, double lambda0) : e_(e.eccentricity)
{
    const double s0 = std::sin(phi0);
    radius_ = std::sqrt(e.meridian_radius_sin(s0) * e.prime_vertical_radius_sin(s0));
    const double c0 = std::cos(phi0);
    n_ = std::sqrt(1.0 + e.second_eccentricity_squared * c0 * c0 * c0 * c0);
    const double chi0 = std::asin(s0 / n_);
    const double s = std::fabs(chi0) >= near_pole_latitude ? chi0 : std::log(std::tan(quarter_pi + chi0 / 2.0));
    const double p = std::fabs(phi0) >= near_pole_latitude ? phi0 : isometric_latitude(phi0, e_);
    c_ = s - n_ * p;
    longitude_offset_ = lambda0 - n_ * lambda0;
}

point3 conformal_sphere::to_sphere(const point3& p) const
{
    double chi = p.y;
    if (std::fabs(p.y) < near_pole_latitude) {
        chi = 2.0 * std::atan(std::exp(n_ * isometric_latitude(p.y, e_) + c_)) - half_pi;
    }
    return {n_ * p.x, chi, p.z};
}

point3 conformal_sphere::from_sphere(const point3& p) const
{
    double phi = p.y;
    if (std::fabs(p.y) < near_pole_latitude) {
        const double psi = (std::log(std::tan(quarter_pi + p.y / 2.0)) - c_) / n_;
        phi = latitude_from_isometric(psi, e_);
    }
    return {p.x / n_, phi, p.z};
}

namespace {
struct arc_coefficients {
    double a0, a2, a4, a6;
};
arc_coefficients meridian_coefficients(double e2)
{
    const double e4 = e2 * e2;
    const double e6 = e4 * e2;
    return {1.0 - e2 / 4.0 - 3.0 * e4 / 64.0 - 5.0 * e6 / 256.0, 3.0 * e2 / 8.0 + 3.0 * e4 / 32.0 + 45.0 * e6 / 1024.0,
            15.0 * e4 / 256.0 + 45.0 * e6 / 1024.0, 35.0 * e6 / 3072.0};
}
} // namespace

double meridian_arc(const ellipsoid& e, double phi)
{
    const arc_coefficients c = meridian_coefficients(e.eccentricity_squared);
    return e.semi_major_axis *
           (c.a0 * phi - c.a2 * std::sin(2.0 * phi) + c.a4 * std::sin(4.0 * phi) - c.a6 * std::sin(6.0 * phi));
}

double footpoint_latitude(const ellipsoid& e, double m)
{
    const double e2 = e.eccentricity_squared;
    const double e4 = e2 * e2;
    const double e6 = e4 * e2;
    const double mu = m / (e.semi_major_axis * meridian_coefficients(e2).a0);
    return mu + (3.0 * e2 / 8.0 + 3.0 * e4 / 16.0 + 213.0 * e6 / 2048.0) * std::sin(2.0 * mu) +
           (21.0 * e4 / 256.0 + 21.0 * e6 / 256.0) * std::sin(4.0 * mu) + (151.0 * e6 / 6144.0) * std::sin(6.0 * mu);
}

double sphere_isometric(double x) { return std::log(std::tan(quarter_pi + x / 2.0)); }

double sphere_isometric_inverse(double x) { return 2.0 * std::atan(std::exp(x)) - half_pi; }

arc_and_azimuth great_circle_inverse(const point3& p1, const point3& p2)
{
    const double dlambda = to_minus_pi_pi(p2.x - p1.x);
    const double dphi = to_minus_pi_pi(p2.y - p1.y);
    if (std::fabs(dlambda) < angle_tolerance) {
        return {std::fabs(dphi), dphi >= 0.0 ? 0.0 : pi};
    }
    const double azimuth = to_zero_two_pi(
        std::atan2(std::sin(dlambda), std::tan(p2.y) * std::cos(p1.y) - std::sin(p1.y) * std::cos(dlambda)));
    const double sl = std::sin(dlambda / 2.0);
    const double sp = std::sin(dphi / 2.0);
    const double h = std::sqrt(std::cos(p2.y) * std::cos(p1.y) * sl * sl + sp * sp);
    return {2.0 * std::asin(clamp_unit(h)), azimuth};
}

point3 great_circle_direct(const point3& p, double angular_distance, double azimuth)
{
    const double d = angular_distance;
    if (std::fabs(azimuth) < angle_tolerance && p.y + d >= near_pole_latitude) {
        return {p.x, half_pi, 0.0};
    }
    if (std::fabs(azimuth - pi) < angle_tolerance && p.y - d <= -near_pole_latitude) {
        return {p.x, -half_pi, 0.0};
    }
    const double sin_phi = std::sin(p.y);
    const double cos_phi = std::cos(p.y);
    const double x = std::cos(azimuth) * std::sin(d) * cos_phi + std::cos(d) * sin_phi;
    const double phi2 = std::asin(clamp_unit(x));
    const double lambda2 =
        p.x + std::atan2(std::sin(azimuth) * std::sin(d) * cos_phi, std::cos(d) - x * sin_phi);
    return {to_minus_pi_pi(lambda2), phi2, 0.0};
}

arc_and_azimuth geodesic_inverse(const ellipsoid& e, const point3& p1, const point3& p2)
{
    const double a = e.semi_major_axis;
    const double b = e.semi_minor_axis;
    if (a > 0.0 && e.flattening == 0.0) {
        const arc_and_azimuth gc = great_circle_inverse(p1, p2);
        return {a * gc.distance, gc.azimuth};
    }
    const double b_over_a = b / a;
    const double e2p = e.second_eccentricity_squared;
    const double beta1 = reduced_latitude(p1.y, b_over_a);
    const double beta2 = reduced_latitude(p2.y, b_over_a);
    const double sin_beta1 = std::sin(beta1);
    const double cos_beta1 = std::cos(beta1);
    double omega = p2.x;
    double sigma1 = p1.x;
    double sigma2 = p1.x;
    double alpha1 = 0.0;
    double cos2_alpha0 = 1.0;
    for (int32_t step = 0; step < max_steps; ++step) {
        const arc_and_azimuth gc = great_circle_inverse({p1.x, beta1, 0.0}, {omega, beta2, 0.0});
        alpha1 = to_zero_two_pi(gc.azimuth);
        const double sin_alpha0 = std::sin(alpha1) * cos_beta1;
        cos2_alpha0 = 1.0 - sin_alpha0 * sin_alpha0;
        const double cos_alpha0 = std::sqrt(cos2_alpha0);
        if (std::fabs(cos_alpha0) > 1e-8) {
            sigma1 = std::asin(clamp_unit(sin_beta1 / cos_alpha0));
        }
        const bool southward = alpha1 > half_pi && alpha1 < 3.0 * half_pi;
        sigma2 = southward ? sigma1 - gc.distance : sigma1 + gc.distance;
        const geodesic_integrals in = integrate(sigma1, sigma2, cos2_alpha0, e2p, a / b);
        const double v = (omega - p2.x) - std::fabs(in.j) * sin_alpha0 * b_over_a;
        omega -= v;
        if (std::fabs(v) < series_tolerance) {
            break;
        }
    }
    const geodesic_integrals in = integrate(sigma1, sigma2, cos2_alpha0, e2p, a / b);
    return {b * std::fabs(in.k), alpha1};
}

point3 geodesic_direct(const ellipsoid& e, const point3& p, double distance, double azimuth)
{
    const double a = e.semi_major_axis;
    const double b = e.semi_minor_axis;
    if (a > 0.0 && e.flattening == 0.0) {
        return great_circle_direct(p, distance / a, azimuth);
    }
    const double b_over_a = b / a;
    const double e2p = e.second_eccentricity_squared;
    const double beta1 = reduced_latitude(p.y, b_over_a);
    const double sin_alpha0 = std::sin(azimuth) * std::cos(beta1);
    const double cos2_alpha0 = 1.0 - sin_alpha0 * sin_alpha0;
    const double cos_alpha0 = std::sqrt(cos2_alpha0);
    const double sigma1 =
        std::fabs(cos_alpha0) > 1e-8 ? std::asin(clamp_unit(std::sin(beta1) / cos_alpha0)) : p.x;
    double d = distance / b;
    if (azimuth > half_pi && azimuth < 3.0 * half_pi) {
        d = -d;
    }
    double sigma2 = sigma1 + d;
    for (int32_t step = 0; step < max_steps; ++step) {
        const double k = integrate(sigma1, sigma2, cos2_alpha0, e2p, a / b).k;
        sigma2 -= k - d;
        if (std::fabs(k - d) < series_tolerance) {
            break;
        }
    }
    const point3 end = great_circle_direct({p.x, beta1, 0.0}, std::fabs(sigma2 - sigma1), azimuth);
    const double beta2 = end.y;
    double phi2 = beta2;
    if (std::fabs(beta2) < near_pole_latitude) {
        phi2 = std::copysign(std::fabs(std::atan(std::tan(beta2) * a / b)), beta2);
    }
    const double j = integrate(sigma1, sigma2, cos2_alpha0, e2p, a / b).j;
    const double lambda2 = to_minus_pi_pi(end.x - std::fabs(j) * sin_alpha0 * b_over_a);
    return {lambda2, phi2, 0.0};
}

} // namespace Vexlo::geo2
