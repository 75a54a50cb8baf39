/*
 * Turns, groups, offsets, repairs and compares the rings of an area. Offsetting and repairing
 * first edit the points ring by ring, then pass the area to area_boolean_operation as both
 * operands and as result, so a union rebuilds the rings. Offsetting needs oriented rings, because
 * the side a ring moves to follows from its direction; repairing snaps vertices before it drops
 * flat ones. Grouping copies rings into a list, outer rings before holes, since a hole is placed
 * by testing it against the polygons already there.
 */
#include "numerics/geometry/area_cleanup.h"

#include "numerics/geometry/area_boolean.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

namespace Vexlo::cg {
namespace {

// x wrapped into [-pi, pi).
double wrap_angle(double x)
{
    if (x >= -M_PI && x < M_PI) {
        return x;
    }
    // Takes off the whole turns counted from -pi: 1.5 pi gives floor(2.5 pi / 2 pi) = 1 and so
    // -0.5 pi.
    return x + M_PI - 2.0 * M_PI * std::floor((x + M_PI) / (2.0 * M_PI)) - M_PI;
}

double squared(double v) { return v * v; }

// Distance from o to the segment c-s. Dot products with the edge tell whether o lies beyond an
// end, where the distance to that end counts: for (0,0)-(4,0) and o = (7,4), 4 * 3 > 0 gives
// hypot(3, 4) = 5.
double segment_distance(const point_2d& c, const point_2d& s, const point_2d& o)
{
    const double ex = s.x - c.x;
    const double ey = s.y - c.y;
    if (ex * (o.x - s.x) + ey * (o.y - s.y) > 0.0) {
        return std::hypot(o.x - s.x, o.y - s.y);
    }
    if (-ex * (o.x - c.x) - ey * (o.y - c.y) > 0.0) {
        return std::hypot(o.x - c.x, o.y - c.y);
    }
    // Cross product over edge length. When c equals s this is 0/0, a NaN, which fails the caller's
    // `< d` test, so a zero-length edge takes in no vertices.
    return std::fabs(ex * (o.y - c.y) - ey * (o.x - c.x)) / std::hypot(ex, ey);
}

bool within(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

} // namespace

void orient_rings(area_rings& area)
{
    for (area_ring& r : area) {
        const double a = ring_area(r);
        // A ring of zero area meets neither condition and keeps its order.
        if ((r.is_hole && a > 0.0) || (!r.is_hole && a < 0.0)) {
            std::reverse(r.points.begin(), r.points.end());
        }
    }
}

// Flag and direction change together, so rings that were oriented for their old role are oriented
// for the new one.
void invert_area(area_rings& area)
{
    for (area_ring& r : area) {
        r.is_hole = !r.is_hole;
        std::reverse(r.points.begin(), r.points.end());
    }
}

area_rings inverted_area(const area_rings& area)
{
    area_rings copy = area;
    invert_area(copy);
    return copy;
}

// Polygons already in the list take part too: they are sorted with the new ones and may receive
// holes. Each must have at least one ring, as the sort reads ring 0.
void append_polygons(const area_rings& area, polygon_list& polygons)
{
    for (const area_ring& r : area) {
        if (!r.is_hole) {
            polygons.push_back(area_rings{r});
        }
    }
    if (polygons.size() >= 2) {
        // The area is signed, so among clockwise outer rings the smallest comes first: -1 sorts
        // before -100, and a hole inside both goes to the inner one.
        polygons.sort([](const area_rings& a, const area_rings& b) { return ring_area(a[0]) > ring_area(b[0]); });
    }
    // Without this return, std::prev below would step back from the end of an empty list.
    if (polygons.empty()) {
        return;
    }
    for (const area_ring& r : area) {
        if (!r.is_hole) {
            continue;
        }
        auto target = std::prev(polygons.end());
        if (!r.points.empty()) {
            for (auto it = polygons.begin(); it != std::prev(polygons.end()); ++it) {
                // The test sees holes attached earlier in this loop, so a point strictly inside
                // one of those is not taken as inside the polygon.
                if (point_inside_area(r.points.front(), *it, false, false)) {
                    target = it;
                    break;
                }
            }
        }
        target->push_back(r);
    }
}

polygon_list group_rings_into_polygons(const area_rings& area)
{
    polygon_list polygons;
    append_polygons(area, polygons);
    return polygons;
}

void offset_ring(const point_2d* first, const point_2d* last, point_2d* out, double d)
{
    const ptrdiff_t n = last - first;
    if (n < 3) {
        if (out != first) {
            std::copy(first, last, out);
        }
        return;
    }
    // A closing repeat is left out of the walk, as it would form a zero-length edge without a
    // direction.
    const bool closed = first[n - 1] == first[0];
    const ptrdiff_t walked = closed ? n - 1 : n;
    // The old points are copied because out may be first, and each corner needs its neighbours
    // where they stood before the move.
    const std::vector<point_2d> before(first, first + walked);
    for (ptrdiff_t i = 0; i < walked; ++i) {
        const point_2d& p = before[static_cast<size_t>(i)];
        const point_2d& prev = before[static_cast<size_t>((i + walked - 1) % walked)];
        const point_2d& next = before[static_cast<size_t>((i + 1) % walked)];
        const double a1 = std::atan2(p.y - prev.y, p.x - prev.x);
        const double a2 = std::atan2(next.y - p.y, next.x - p.x);
        // h is half the turn at p, and t the direction midway between both edges. The point moves
        // to the right of t by d / cos(h), which puts both edges at distance d. For a corner (1,0)
        // between directions 0 and pi/2 with d = 1, the step is sqrt(2) at pi/4, giving (2,-1).
        const double h = wrap_angle(wrap_angle(a2 - a1) / 2.0);
        const double t = a1 + h;
        const double m = d / std::cos(h);
        out[i] = {p.x + m * std::sin(t), p.y - m * std::cos(t)};
    }
    if (closed) {
        out[n - 1] = out[0];
    }
}

void offset_area(area_rings& area, double d)
{
    orient_rings(area);
    for (area_ring& r : area) {
        offset_ring(r.points.data(), r.points.data() + r.points.size(), r.points.data(), d);
    }
    // The offset is already written into area here, so an exception from the union leaves the
    // moved rings in place.
    area_boolean_operation(area_operation::union_, area, area, area);
}

void snap_vertices_to_edges(area_rings& area, double d)
{
    auto less = [](const point_2d& a, const point_2d& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); };
    // Filled from all rings before the first one changes, so the outcome does not depend on ring
    // order; equal points are held once.
    std::set<point_2d, decltype(less)> vertices(less);
    for (const area_ring& r : area) {
        vertices.insert(r.points.begin(), r.points.end());
    }
    for (area_ring& r : area) {
        const size_t n = r.points.size();
        if (n == 0) {
            continue;
        }
        std::vector<point_2d> out;
        std::vector<point_2d> closing;
        auto snapped = [&](const point_2d& c, const point_2d& s) {
            std::vector<std::pair<double, point_2d>> found;
            for (const point_2d& o : vertices) {
                if (std::hypot(o.x - c.x, o.y - c.y) > d && std::hypot(o.x - s.x, o.y - s.y) > d &&
                    segment_distance(c, s, o) < d) {
                    found.push_back({squared(o.x - c.x) + squared(o.y - c.y), o});
                }
            }
            // Sorted by distance from the edge's start, so the new points follow the direction of
            // travel. The vertices go in unprojected, which bends the edge to meet them exactly.
            std::stable_sort(found.begin(), found.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            std::vector<point_2d> points;
            for (const auto& f : found) {
                points.push_back(f.second);
            }
            return points;
        };
        for (size_t i = 0; i < n; ++i) {
            out.push_back(r.points[i]);
            if (i + 1 < n) {
                const std::vector<point_2d> add = snapped(r.points[i], r.points[i + 1]);
                out.insert(out.end(), add.begin(), add.end());
            }
        }
        // The closing edge's vertices go in front of the first point.
        closing = snapped(r.points[n - 1], r.points[0]);
        // The ring is cyclic, so in front of the first point is also after the last: A, B, C with
        // V near edge C-A becomes V, A, B, C.
        closing.insert(closing.end(), out.begin(), out.end());
        r.points = std::move(closing);
    }
}

void repair_area(area_rings& area, double d)
{
    snap_vertices_to_edges(area, d);
    for (area_ring& r : area) {
        bool removed = true;
        while (removed && r.points.size() >= 4) {
            removed = false;
            const size_t n = r.points.size();
            for (size_t i = 0; i < n; ++i) {
                const point_2d tri[3] = {r.points[(i + n - 1) % n], r.points[i], r.points[(i + 1) % n]};
                // The limit is absolute: a right corner with legs of 1e-8 has area 5e-17 and goes,
                // as does a repeated neighbour.
                if (std::fabs(polygon_area(tri, tri + 3)) < 1e-15) {
                    r.points.erase(r.points.begin() + static_cast<ptrdiff_t>(i));
                    removed = true;
                    // Removal gives the neighbours new triangles, so the scan starts again from
                    // the first point.
                    break;
                }
            }
        }
    }
    area_boolean_operation(area_operation::union_, area, area, area);
}

// Rings with the same outline but a different starting point do not match.
bool ring_equal_within(const area_ring& a, const area_ring& b, double tolerance)
{
    if (a.points.size() != b.points.size() || a.is_hole != b.is_hole) {
        return false;
    }
    for (size_t i = 0; i < a.points.size(); ++i) {
        if (!within(a.points[i].x, b.points[i].x, tolerance) || !within(a.points[i].y, b.points[i].y, tolerance)) {
            return false;
        }
    }
    return true;
}

bool area_equal_within(const area_rings& a, const area_rings& b, double tolerance)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (!ring_equal_within(a[i], b[i], tolerance)) {
            return false;
        }
    }
    return true;
}

} // namespace Vexlo::cg
