/*
 * Measures grid convergence and scale factors numerically, by projecting points and comparing grid
 * distances and directions with geodesic ones on the ellipsoid. The public measures take
 * geographic points, so they first ask forward_projection() for an object that maps such points to
 * the grid: the object itself, or its inverse held by the caller's unique_ptr. Where no usable
 * projection is found they return neutral values, 0 for convergence and 1 for scale.
 */
#include "geo2/projections/map_projection.h"

#include "geo2/projections/projection_math.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

namespace Vexlo::geo2 {

[[gnu::cold, gnu::noinline]] void map_projection::throw_undefined_result(const point3& p)
{
    throw undefined_result(result_not_defined_text, p);
}

namespace {

// A step of 6 m north on a sphere of radius 6371007 m (radians).
constexpr double convergence_step = 9.417663487106513e-7;
// Half the length of the short lines of the point scale: 100 m on that sphere (radians).
constexpr double short_line = 1.5696105811844187e-5;
// Half the grid step of the scale by inverse (metres).
constexpr double grid_step = 100.0;

point3 on_surface(const point3& p) { return {p.x, p.y, 0.0}; }

bool is_forward_kind(const transform& t)
{
    return t.input_kind() == kind_geographic_radians && t.output_kind() == kind_projected_metres;
}

bool is_reverse_kind(const transform& t)
{
    return t.input_kind() == kind_projected_metres && t.output_kind() == kind_geographic_radians;
}

// Holds the other direction of a projection for the length of one measure.
const map_projection* other_direction(const map_projection& p, std::unique_ptr<transform>& owned)
{
    // The returned pointer refers into `owned`, so it is valid only while the caller keeps that
    // alive; it is null when the inverse is not a map projection.
    owned = p.inverse();
    return dynamic_cast<const map_projection*>(owned.get());
}

} // namespace

geo2::authority map_projection::method_authority() const
{
    if (method.authority.code >= 0 && !method.authority.name.empty()) {
        return geo2::authority(method.authority.name, method.authority.code);
    }
    // A reverse projection reports its method code negated, so -9804 and 9804 both give 9804 here.
    return geo2::authority(epsg_authority, std::abs(epsg_method()));
}

const map_projection* map_projection::forward_projection(std::unique_ptr<transform>& owned) const
{
    if (is_forward_kind(*this)) {
        return this;
    }
    if (is_reverse_kind(*this)) {
        return other_direction(*this, owned);
    }
    return nullptr;
}

double map_projection::numeric_convergence(const point3& p) const
{
    const point3 a = apply(on_surface(p));
    const point3 b = apply({p.x, p.y + convergence_step, 0.0});
    const double de = b.x - a.x;
    double dn = b.y - a.y;
    // Under 0.1 mm of easting over the 6 m step counts as no rotation; the result is then exactly
    // 0, or pi where grid northing falls towards the north.
    if (std::fabs(de) < 1e-4) {
        return std::atan2(0.0, dn);
    }
    if (std::fabs(dn) < 1e-4) {
        dn = 0.0;
    }
    // The sign flips because a true north leaning east on the grid puts grid north to its west: de
    // = dn gives -pi/4.
    return -std::atan2(de, dn);
}

double map_projection::line_scale(const point3& p1, const point3& p2) const
{
    // The points must differ, since the distance is the divisor; callers handle equal points
    // themselves.
    const double s = geodesic_inverse(ellipsoid_, p1, p2).distance;
    const point3 a = apply(on_surface(p1));
    const point3 b = apply(on_surface(p2));
    return std::hypot(b.x - a.x, b.y - a.y) / s;
}

scale_pair map_projection::short_line_scale(const point3& p) const
{
    const double k_meridian = line_scale({p.x, p.y - short_line, 0.0}, {p.x, p.y + short_line, 0.0});
    if (std::fabs(p.y) < near_pole_latitude) {
        // Meridians converge, so the longitude half-width grows to keep the line's ground length:
        // at 60 degrees the cosine is 0.5 and m doubles. The latitude limit keeps the cosine away
        // from zero.
        const double m = short_line / std::cos(p.y);
        const double k_parallel = line_scale({p.x - m, p.y, 0.0}, {p.x + m, p.y, 0.0});
        return {k_parallel, k_meridian};
    }
    return {k_meridian, k_meridian};
}

double map_projection::convergence(const point3& p) const
{
    std::unique_ptr<transform> owned;
    const map_projection* forward = forward_projection(owned);
    return forward ? forward->numeric_convergence(p) : 0.0;
}

double map_projection::convergence(const point3& p1, const point3& p2) const
{
    if (p1 == p2) {
        return convergence(p1);
    }
    std::unique_ptr<transform> owned;
    const map_projection* forward = forward_projection(owned);
    if (!forward) {
        return 0.0;
    }
    constexpr double pi = std::numbers::pi;
    const double alpha = geodesic_inverse(ellipsoid_, p1, p2).azimuth;
    const point3 a = forward->apply(on_surface(p1));
    const point3 b = forward->apply(on_surface(p2));
    // With easting as the first argument, the angle runs clockwise from grid north, as the azimuth
    // does.
    const double t = to_zero_two_pi(std::atan2(b.x - a.x, b.y - a.y));
    const double d = alpha - t + pi;
    // Wraps alpha - t into [-pi, pi): 0.1 - 6.2 = -6.1 becomes about 0.183.
    return d - 2.0 * pi * std::floor(d / (2.0 * pi)) - pi;
}

double map_projection::scale_factor(const point3& p1, const point3& p2) const
{
    std::unique_ptr<transform> owned;
    const map_projection* forward = forward_projection(owned);
    if (!forward) {
        return 1.0;
    }
    if (p1 == p2) {
        // A line of zero length has no ratio, so equal points take the scale along the parallel.
        return forward->short_line_scale(p1).first;
    }
    return forward->line_scale(p1, p2);
}

scale_pair map_projection::scale_factor(const point3& p) const
{
    std::unique_ptr<transform> owned;
    const map_projection* forward = forward_projection(owned);
    if (!forward) {
        return {};
    }
    if (is_conformal()) {
        // Conformal scale is the same in every direction, so one meridian line serves both values.
        const double k = forward->line_scale({p.x, p.y - short_line, 0.0}, {p.x, p.y + short_line, 0.0});
        return {k, k};
    }
    // Non-conformal: measure grid steps through the reverse projection.
    std::unique_ptr<transform> owned_reverse;
    // When this object is the reverse one, `forward` is already its inverse and no second object
    // is needed.
    const map_projection* reverse = forward == this ? other_direction(*this, owned_reverse) : this;
    if (!reverse) {
        return {};
    }
    const point3 grid = forward->apply(on_surface(p));
    const point3 south = reverse->apply({grid.x, grid.y - grid_step, 0.0});
    const point3 north = reverse->apply({grid.x, grid.y + grid_step, 0.0});
    const double dn = geodesic_inverse(ellipsoid_, south, north).distance;
    if (std::fabs(p.y) < near_pole_latitude) {
        const point3 west = reverse->apply({grid.x - grid_step, grid.y, 0.0});
        const point3 east = reverse->apply({grid.x + grid_step, grid.y, 0.0});
        const double de = geodesic_inverse(ellipsoid_, west, east).distance;
        // The grid length is fixed and the ground length measured: 200 m of grid over 200.08 m of
        // ground gives about 0.9996.
        return {2.0 * grid_step / de, 2.0 * grid_step / dn};
    }
    return {2.0 * grid_step / dn, 2.0 * grid_step / dn};
}

std::unique_ptr<map_projection> clone_map_projection(const transform* t)
{
    if (t == nullptr) {
        return nullptr;
    }
    std::unique_ptr<transform> copy = t->clone();
    if (auto* projection = dynamic_cast<map_projection*>(copy.get())) {
        // Ownership is given up before the cast pointer is wrapped, so the clone never has two
        // owners.
        copy.release();
        return std::unique_ptr<map_projection>(projection);
    }
    return nullptr;
}

} // namespace Vexlo::geo2
