#include "geo2/operations/elementary_transforms.h"

#include <algorithm>
#include <cmath>

namespace Vexlo::geo2 {

std::string tag_text(uint32_t tag)
{
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) {
        text[static_cast<size_t>(i)] = static_cast<char>((tag >> (24 - 8 * i)) & 0xFF);
    }
    return text;
}

point3 geographic_to_geocentric::apply(const point3& p) const
{
    const double sin_phi = std::sin(p.y);
    const double cos_phi = std::cos(p.y);
    const double n = ellipsoid_.semi_major_axis / std::sqrt(1.0 - ellipsoid_.eccentricity_squared * sin_phi * sin_phi);
    return {(n + p.z) * cos_phi * std::cos(p.x), (n + p.z) * cos_phi * std::sin(p.x), ((1.0 - e2_) * n + p.z) * sin_phi};
}

std::unique_ptr<transform> geographic_to_geocentric::inverse() const
{
    return std::make_unique<geocentric_to_geographic>(ellipsoid_);
}

point3 geocentric_latitude_iteration(const ellipsoid& e, const point3& p)
{
    const double a = e.semi_major_axis;
    const double e2 = e.eccentricity_squared;
    const double distance = std::sqrt(p.x * p.x + p.y * p.y);
    if (std::fabs(p.z) < 0.001) {
        return {std::atan2(p.y, p.x), 0.0, distance - a};
    }
    if (distance < 0.001) {
        return {0.0, std::copysign(1.5707963267948966, p.z), std::fabs(p.z) - e.semi_minor_axis};
    }
    // The iteration runs on u = tan(phi), which needs no trigonometry per round: with
    // q = sqrt(1 + u^2) = 1 / cos(phi), N = a q / sqrt(1 + (1 - e^2) u^2), h = p q - N, and the next
    // u = t / (1 - e^2 N / (N + h)) = Z q / ((1 - e^2) N + h) because N + h = p q. The change of
    // latitude between rounds is atan((u' - u) / (1 + u u')), compared with the tolerance through
    // its tangent (the two agree far below the tolerance at that size).
    const double one_minus_e2 = 1.0 - e2;
    double u = p.z / distance / one_minus_e2;
    double next_u = u;
    double previous_height = 0.0;
    double h = 0.0;
    for (int round = 0; round < 20; ++round) {
        const double u2 = u * u;
        const double q = std::sqrt(1.0 + u2);
        const double n = a * q / std::sqrt(1.0 + one_minus_e2 * u2);
        h = distance * q - n;
        next_u = p.z * q / (one_minus_e2 * n + h);
        if (std::fabs(next_u - u) < radian_tolerance * (1.0 + u * next_u) &&
            std::fabs(h - previous_height) < metre_tolerance) {
            break;
        }
        previous_height = h;
        u = next_u;
    }
    return {std::atan2(p.y, p.x), std::atan(next_u), h};
}

point3 geocentric_to_geographic::apply(const point3& p) const
{
    const double a = ellipsoid_.semi_major_axis;
    const double e2 = ellipsoid_.eccentricity_squared;
    const double distance_squared = p.x * p.x + p.y * p.y;
    // The exact points on the axis and in the equatorial plane keep the iteration's special
    // branches (the same thresholds, the same exact zeros).
    if (std::fabs(p.z) < 0.001 || distance_squared < 0.000001) {
        return geocentric_latitude_iteration(ellipsoid_, p);
    }
    // Earth-like ellipsoids: Bowring's formula, free of trigonometry. From the reduced-latitude
    // start tan(beta) = a Z / (b p), each step gives tan(phi) = (Z + e'^2 b sin^3 beta) /
    // (p - e^2 a cos^3 beta) and the next start tan(beta) = (b / a) tan(phi). The error goes as the
    // square of the height: one step is within 1.5e-12 rad for heights of -32 km to +32 km
    // (ellipsoid ratio k = p^2/a^2 + Z^2/b^2 within 1 +- 0.01), two steps are at the double
    // precision (below 3e-16 rad) from about 3000 km below the surface (k > 0.25) to any height.
    // Flatter ellipsoids and points nearer the centre keep the closed form below.
    if (e2 < 0.01) {
        const double b = ellipsoid_.semi_minor_axis;
        const double k = distance_squared * (1.0 / (a * a)) + p.z * p.z * (1.0 / (b * b));
        if (k > 0.25) {
            const double second_e2_b = e2 / (1.0 - e2) * b;
            const double e2_a = e2 * a;
            const double distance = std::sqrt(distance_squared);
            // tan(beta) is kept as the ratio y / x, so cos and sin of beta need one square root
            // that does not wait for the other (a short chain of dependent divisions and roots).
            double numerator = 0.0;
            double denominator = 1.0;
            const auto bowring_step = [&](double x, double y, double length_squared) {
                const double inverse = 1.0 / std::sqrt(length_squared);
                const double c = x * inverse;
                const double s = y * inverse;
                numerator = p.z + second_e2_b * s * s * s;
                denominator = distance - e2_a * c * c * c;
            };
            bowring_step(distance * b, p.z * a, distance_squared * b * b + p.z * p.z * a * a);
            if (!(k > 0.99 && k < 1.01)) {
                const double x = a * denominator;
                const double y = b * numerator;
                bowring_step(x, y, x * x + y * y);
            }
            // The height as p cos(phi) + Z sin(phi) - a sqrt(1 - e^2 sin^2(phi)): well conditioned
            // from the equator to the poles.
            const double inverse_length = 1.0 / std::sqrt(numerator * numerator + denominator * denominator);
            const double sin_phi = numerator * inverse_length;
            const double cos_phi = denominator * inverse_length;
            const double height =
                distance * cos_phi + p.z * sin_phi - a * std::sqrt(1.0 - e2 * sin_phi * sin_phi);
            return {std::atan2(p.y, p.x), std::atan(numerator / denominator), height};
        }
    }
    // Closed form (Vermeille's solution of the latitude quartic): with P = (X^2 + Y^2) / a^2,
    // Q = (1 - e^2) Z^2 / a^2 and r = (P + Q - e^4) / 6, every point with r > 0 (farther than
    // about a e^2 from the centre) has one real root, taken through a cube root. Points within
    // about 500 km of the centre (r <= 0.001, a margin far from the evolute) keep the iteration.
    const double e4 = e2 * e2;
    const double inv_a2 = 1.0 / (a * a);
    const double big_p = distance_squared * inv_a2;
    const double big_q = (1.0 - e2) * p.z * p.z * inv_a2;
    const double r = (big_p + big_q - e4) * (1.0 / 6.0);
    if (!(r > 1e-3)) {
        return geocentric_latitude_iteration(ellipsoid_, p);
    }
    // With t = cbrt(1 + s + sqrt(s (2 + s))), the sum T = t + 1/t is the root near 2 of
    // T^3 - 3 T = 2 (1 + s), since t^3 + t^-3 = 2 (1 + s). Here 0 <= s <= 2.25 e^4 / r < 0.11, so
    // at most two Halley steps from the first-order start 2 + 2 s / 9 (start error below 4e-4) reach the
    // double precision without a cube root: the error goes as the cube each step.
    const double s = e4 * big_p * big_q / (4.0 * r * r * r);
    if (s > 0.11) {
        // Only an ellipsoid far flatter than the Earth's gets here.
        return geocentric_latitude_iteration(ellipsoid_, p);
    }
    const double c2 = 2.0 * (1.0 + s);
    double sum = 2.0 + s * (2.0 / 9.0);
    // Near the Earth's surface s < 6e-4 and the start is within 1.2e-8: one step is enough there.
    const int steps = s < 1e-3 ? 1 : 2;
    for (int step = 0; step < steps; ++step) {
        const double f = sum * (sum * sum - 3.0) - c2;
        const double slope = 3.0 * (sum * sum - 1.0);
        sum -= 2.0 * f * slope / (2.0 * slope * slope - 6.0 * sum * f);
    }
    const double u = r * (1.0 + sum);
    const double v = std::sqrt(u * u + e4 * big_q);
    const double w = e2 * (u + v - big_q) / (2.0 * v);
    const double k = std::sqrt(u + v + w * w) - w;
    const double distance = std::sqrt(distance_squared);
    const double d = k * distance / (k + e2);
    const double radius = std::sqrt(d * d + p.z * p.z);
    const double latitude = 2.0 * std::atan(p.z / (d + radius));
    const double height = (k + e2 - 1.0) / k * radius;
    return {std::atan2(p.y, p.x), latitude, height};
}

combine::combine(const transform& a, const transform& b, const transform& c)
{
    parts_.reserve(3);
    append_clone(a);
    append_clone(b);
    append_clone(c);
}

combine::combine(const transform& a, const transform& b, const transform& c, const transform& d, const transform& e)
{
    parts_.reserve(5);
    append_clone(a);
    append_clone(b);
    append_clone(c);
    append_clone(d);
    append_clone(e);
}

combine::combine(const combine& other) : transform(other)
{
    parts_.reserve(other.parts_.size());
    for (const auto& part : other.parts_) {
        append_clone(*part);
    }
}

combine& combine::operator=(const combine& other)
{
    if (this != &other) {
        combine copy(other);
        parts_.swap(copy.parts_);
    }
    return *this;
}

point3 combine::apply(const point3& p) const
{
    point3 result = p;
    for (const auto& part : parts_) {
        result = part->apply(result);
    }
    return result;
}

std::unique_ptr<transform> combine::inverse() const
{
    auto result = std::make_unique<combine>();
    result->parts_.reserve(parts_.size());
    for (auto it = parts_.rbegin(); it != parts_.rend(); ++it) {
        result->parts_.push_back((*it)->inverse());
    }
    return result;
}

void combine::invert()
{
    for (auto& part : parts_) {
        part = part->inverse();
    }
    std::reverse(parts_.begin(), parts_.end());
}

std::unique_ptr<combine> make_geographic_chain(const ellipsoid& source, const transform& t, const ellipsoid& target)
{
    return std::make_unique<combine>(geographic_to_geocentric(source), t, geocentric_to_geographic(target));
}

std::unique_ptr<combine> make_geographic_chain_with_meridians(const prime_meridian& source_meridian,
                                                              const ellipsoid& source, const transform& t,
                                                              const ellipsoid& target,
                                                              const prime_meridian& target_meridian)
{
    return std::make_unique<combine>(longitude_rotation(source_meridian.longitude), geographic_to_geocentric(source),
                                     t, geocentric_to_geographic(target),
                                     longitude_rotation(-target_meridian.longitude));
}

} // namespace Vexlo::geo2
