// Orienting, inverting and grouping the rings of an area, offsetting and repairing areas, and
// comparing areas within a tolerance. Areas are changed in place unless a function returns one.
#pragma once

#include "numerics/geometry/area_measures.h"

#include <list>

namespace Vexlo::cg {

// Outer rings counter-clockwise, holes clockwise; rings of fewer than 3 points stay as they are.
void orient_rings(area_rings& area);
// Every ring's hole flag flipped and its points reversed.
void invert_area(area_rings& area);
area_rings inverted_area(const area_rings& area);

// Areas of one outer ring first and then the holes assigned to it.
using polygon_list = std::list<area_rings>;
// Each outer ring becomes an area; the areas are sorted stably by signed area of their first
// ring, greatest first; each hole goes to the first area containing its first point, the last
// area taking every hole that no earlier one contains. Holes are dropped when there is no area.
polygon_list group_rings_into_polygons(const area_rings& area);
void append_polygons(const area_rings& area, polygon_list& polygons);

// Mitred offset of every ring by d (positive: away from the area's inside), then the union of
// the area with itself.
void offset_area(area_rings& area, double d);
// The mitred offset of the ring [first, last) written from `out` on (which may be `first`);
// rings of fewer than 3 points are copied unchanged. A last point equal to the first stays the
// closing repeat of the new first point.
void offset_ring(const point_2d* first, const point_2d* last, point_2d* out, double d);

// Inserts into each edge every vertex of the area that lies closer than d to it and farther
// than d from both of its ends.
void snap_vertices_to_edges(area_rings& area, double d);
// Snapping, removal of vertices that make a triangle of area below 1e-15 with their neighbours
// (rings keep at least 3 points), then the union of the area with itself.
void repair_area(area_rings& area, double d);

// Same point count, same hole flag and every coordinate within the tolerance, index by index
// (a NaN difference or tolerance never matches).
bool ring_equal_within(const area_ring& a, const area_ring& b, double tolerance);
// Same ring count and every pair of rings equal within the tolerance, in order.
bool area_equal_within(const area_rings& a, const area_rings& b, double tolerance);

} // namespace Vexlo::cg
