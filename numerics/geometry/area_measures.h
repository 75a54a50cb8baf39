// Measures on plane point lists: x to the right, y up, coordinates in any one unit. Points
// are compared and summed exactly, without tolerance.
#pragma once

#include <cstddef>
#include <vector>

namespace Vexlo::cg {

struct point_2d {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const point_2d&) const = default;
};

// The signed area of the closed polygon through the points [first, last) in that order,
// in square units: 0.5 * sum of x_i * (y_(i+1) - y_(i-1)) with the indices taken cyclically.
// Positive for counter-clockwise order, negative for clockwise; 0 for fewer than three
// points. A NaN coordinate gives NaN.
double polygon_area(const point_2d* first, const point_2d* last);

// One closed ring of an area: the edge from the last point back to the first belongs to it.
struct area_ring {
    std::vector<point_2d> points;
    bool is_hole = false;
};

// One area: independent rings, no nesting stored. An area whose holes enclose more surface than
// its outer rings (negative net area) describes the outside of its rings.
using area_rings = std::vector<area_ring>;

// polygon_area of the ring's points.
double ring_area(const area_ring& ring);
// Net area: |ring_area| added for outer rings and subtracted for holes, in ring order.
double area_of_rings(const area_rings& area);
// area_of_rings(area) >= 0; true for an area without rings.
bool net_area_not_negative(const area_rings& area);

// atan2(v.y, v.x) in radians, the point read as a vector: (-pi, pi], 0 along +x.
double vector_angle(const point_2d& v);

// Even-odd crossing test of the closed polygon through [first, last). A point on the boundary
// is never inside. An edge counts for heights above its lower end up to its upper end, so a ray
// through a vertex is counted once.
bool point_in_polygon(const point_2d& p, const point_2d* first, const point_2d* last);
bool point_in_ring(const point_2d& p, const area_ring& ring);
// The point equals a vertex or lies exactly on an edge; false for an empty ring.
bool point_on_ring(const point_2d& p, const area_ring& ring);
// Parity over the rings: a ring counts when the point is on it and its boundary is not excluded
// (the first flag for outer rings, the second for holes), or when the point is strictly inside
// it. Both flags clear: an outer boundary is inside the area, a hole boundary outside.
bool point_in_area(const point_2d& p, const area_rings& area, bool outer_boundary_excluded,
                   bool hole_boundary_excluded);
// point_in_area, inverted when the net area is negative; false for an area without rings.
bool point_inside_area(const point_2d& p, const area_rings& area, bool outer_boundary_excluded,
                       bool hole_boundary_excluded);

} // namespace Vexlo::cg
