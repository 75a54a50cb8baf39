/*
 * Computes signed areas and answers point queries for single rings and whole areas. Area queries
 * combine the ring tests by parity and then use the net area to decide whether the answer is
 * inverted. Net area goes by the hole flags, not by ring direction, so the rings need no orienting
 * beforehand.
 */
#include "numerics/geometry/area_measures.h"

#include <algorithm>
#include <cmath>

namespace Vexlo::cg {

double polygon_area(const point_2d* first, const point_2d* last)
{
    const ptrdiff_t n = last - first;
    if (n < 3) {
        return 0.0;
    }
    double sum = 0.0;
    for (ptrdiff_t i = 0; i < n; ++i) {
        // Adding n - 1 instead of subtracting 1 keeps the index from going negative at i = 0. The
        // unit square from (0,0) counter-clockwise sums to 2 and gives 1.
        const point_2d& before = first[(i + n - 1) % n];
        const point_2d& after = first[(i + 1) % n];
        sum += first[i].x * (after.y - before.y);
    }
    return 0.5 * sum;
}


double vector_angle(const point_2d& v) { return std::atan2(v.y, v.x); }

double ring_area(const area_ring& ring)
{
    return polygon_area(ring.points.data(), ring.points.data() + ring.points.size());
}

double area_of_rings(const area_rings& area)
{
    double sum = 0.0;
    for (const area_ring& ring : area) {
        const double a = std::fabs(ring_area(ring));
        sum += ring.is_hole ? -a : a;
    }
    return sum;
}

bool net_area_not_negative(const area_rings& area) { return area_of_rings(area) >= 0.0; }

bool point_in_polygon(const point_2d& p, const point_2d* first, const point_2d* last)
{
    const ptrdiff_t n = last - first;
    bool inside = false;
    for (ptrdiff_t i = 0; i < n; ++i) {
        const point_2d& s = first[i];
        const point_2d& q = first[(i + 1) % n];
        const double a = s.y;
        const double b = q.y;
        if (a == p.y && b == p.y && p.x >= std::min(s.x, q.x) && p.x <= std::max(s.x, q.x)) {
            return false;
        }
        if ((p.y > a && p.y > b) || (p.y < a && p.y < b)) {
            continue;
        }
        // A level edge that gets here lies at p's height but beside p; taking s.x avoids a
        // division by zero.
        const double xc = a == b ? s.x : s.x + (q.x - s.x) * (p.y - a) / (b - a);
        if (xc == p.x) {
            return false;
        }
        if (a == b && a == p.y) {
            continue;
        }
        // Counts crossings to the left of p, leaving out an edge's lower end. In the diamond
        // (0,-1), (1,0), (0,1), (-1,0), the point (0,0) meets two edges at (-1,0), and just the
        // one below counts, so it is inside.
        if (p.x > xc && p.y != std::min(a, b)) {
            inside = !inside;
        }
    }
    return inside;
}

bool point_in_ring(const point_2d& p, const area_ring& ring)
{
    return point_in_polygon(p, ring.points.data(), ring.points.data() + ring.points.size());
}

bool point_on_ring(const point_2d& p, const area_ring& ring)
{
    const size_t n = ring.points.size();
    for (size_t i = 0; i < n; ++i) {
        const point_2d& s = ring.points[i];
        const point_2d& q = ring.points[(i + 1) % n];
        if (p == s) {
            return true;
        }
        if ((p.y > s.y && p.y > q.y) || (p.y < s.y && p.y < q.y)) {
            continue;
        }
        if (s.y == q.y) {
            if (p.x >= std::min(s.x, q.x) && p.x <= std::max(s.x, q.x)) {
                return true;
            }
            continue;
        }
        // The same expression as in point_in_polygon, so both round alike and a point found on a
        // sloped edge here is not inside there. Keep the two in step.
        if (s.x + (q.x - s.x) * (p.y - s.y) / (q.y - s.y) == p.x) {
            return true;
        }
    }
    return false;
}

bool point_in_area(const point_2d& p, const area_rings& area, bool outer_boundary_excluded,
                   bool hole_boundary_excluded)
{
    bool parity = false;
    for (const area_ring& ring : area) {
        const bool excluded = ring.is_hole ? hole_boundary_excluded : outer_boundary_excluded;
        // Either test flips the parity once per ring: a point in an outer ring and its hole flips
        // twice and is outside, and an island in that hole makes it inside again.
        if ((!excluded && point_on_ring(p, ring)) || point_in_ring(p, ring)) {
            parity = !parity;
        }
    }
    return parity;
}

bool point_inside_area(const point_2d& p, const area_rings& area, bool outer_boundary_excluded,
                       bool hole_boundary_excluded)
{
    if (area.empty()) {
        return false;
    }
    const bool parity = point_in_area(p, area, outer_boundary_excluded, hole_boundary_excluded);
    // A lone hole of area 4 has net area -4, so points within it are outside and distant points
    // inside. A net area of exactly 0 is not inverted.
    return area_of_rings(area) < 0.0 ? !parity : parity;
}

} // namespace Vexlo::cg
