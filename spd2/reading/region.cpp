/*
 * Answers whether plane areas meet, contain a point, or are equal or nearly so. The factories
 * reduce their input to the simplest kind that describes it (empty, whole plane, box, turned
 * rectangle, single polygon, ring set, plane with holes), and each query switches on that kind to
 * pick the cheapest fitting test. Bounds, rect_ and rings_ describe the same area side by side, so
 * whatever builds a region must fill those its kind is queried by. Rectangle tests work by moving
 * the other shape into the rectangle's own frame, where it becomes a box starting at (0, 0).
 */
#include "spd2/reading/region.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace Vexlo::cg {

namespace {

constexpr double kUlp = 0x1p-52; // DBL_EPSILON
constexpr double kInf = std::numeric_limits<double>::infinity();

double dot(double ax, double ay, double bx, double by)
{
    return ax * bx + ay * by;
}

// p in the frame of r: along its direction and across it, from its origin.
point_2d in_frame(const rectangle& r, const point_2d& p)
{
    // The second axis is the direction turned a quarter to the left. With origin (10, 10) and
    // direction (0, 1), the point (8, 13) has dx = -2 and dy = 3 and comes out as (3, 2): 3 along,
    // 2 across.
    const double dx = p.x - r.origin_x;
    const double dy = p.y - r.origin_y;
    return {dot(dx, dy, r.direction_x, r.direction_y), dot(dx, dy, -r.direction_y, r.direction_x)};
}

// Separating-axis test of the closed box against the rectangle, with a tolerance of a few
// units in the last place of the coordinates involved.
// boxes_known_to_meet: the rectangle's corner box meets the box (closed), so the first
// test, whose tolerance only widens it, would pass.
bool box_meets_rectangle(double bx0, double by0, double bx1, double by1, const rectangle& r,
                         bool boxes_known_to_meet = false)
{
    // Scaled to the coordinates, since rounding grows with them: at 500000 the tolerance is about
    // 1.1e-10. It widens the test, so shapes that just touch count as meeting.
    const double eps_u = kUlp * std::max(std::fabs(r.origin_x), std::fabs(bx0));
    const double eps_v = kUlp * std::max(std::fabs(r.origin_y), std::fabs(by0));
    if (!boxes_known_to_meet) {
        const auto [rx0, ry0, rx1, ry1] = r.bounds();
        if (rx1 < bx0 - eps_u || rx0 > bx1 + eps_u || ry1 < by0 - eps_v || ry0 > by1 + eps_v) {
            return false;
        }
    }
    // The second pair of axes, those of the rectangle. A box is convex, so its extremes along any
    // axis lie at its corners, and four transformed corners give its exact intervals to hold
    // against 0..length and 0..width. The bounds test alone would accept a box lying in the empty
    // corner beside a turned rectangle.
    double u0 = kInf, u1 = -kInf, v0 = kInf, v1 = -kInf;
    const point_2d corners[4] = {{bx0, by0}, {bx1, by0}, {bx1, by1}, {bx0, by1}};
    for (const point_2d& c : corners) {
        const point_2d f = in_frame(r, c);
        u0 = std::min(u0, f.x);
        u1 = std::max(u1, f.x);
        v0 = std::min(v0, f.y);
        v1 = std::max(v1, f.y);
    }
    return u1 >= -eps_u && u0 <= r.length + eps_u && v1 >= -eps_v && v0 <= r.width + eps_v;
}

// The query rectangle q against the region's rectangle r: q in r's frame, r's box there.
bool rectangle_meets_rectangle(const rectangle& r, const rectangle& q)
{
    const point_2d o = in_frame(r, {q.origin_x, q.origin_y});
    rectangle moved = q;
    moved.origin_x = o.x;
    moved.origin_y = o.y;
    // The direction of q turned back by the angle of r. With r pointing along (0, 1) and q along
    // (-1, 0) the result is (0, 1): q stands a quarter turn to the left of r. Length and width
    // need no change under a rotation.
    moved.direction_x = q.direction_x * r.direction_x + q.direction_y * r.direction_y;
    moved.direction_y = q.direction_y * r.direction_x - q.direction_x * r.direction_y;
    return box_meets_rectangle(0.0, 0.0, r.length, r.width, moved);
}

// The segment p-q against the closed box: extents overlap the box's open extents and the box
// does not lie wholly on one side of the segment's line.
bool segment_meets_box(const point_2d& p, const point_2d& q, double bx0, double by0, double bx1, double by1)
{
    // Strict comparisons, so a segment that only touches an edge or corner of the box goes on to
    // the side test.
    if (std::max(p.x, q.x) < bx0 || std::min(p.x, q.x) > bx1 || std::max(p.y, q.y) < by0 || std::min(p.y, q.y) > by1) {
        return false;
    }
    const double dx = q.x - p.x;
    const double dy = q.y - p.y;
    // The side values below are cross products, a coordinate difference times the segment's
    // length, so the tolerance carries the same two factors.
    const double tolerance = kUlp * std::max(std::fabs(p.x), std::fabs(p.y)) * std::hypot(dx, dy);
    bool above = false;
    bool below = false;
    const point_2d corners[4] = {{bx0, by0}, {bx1, by0}, {bx1, by1}, {bx0, by1}};
    for (const point_2d& c : corners) {
        // Positive for a corner left of p-q, negative for one to the right. For the box (0,
        // 0)-(10, 10) and the segment (9, -3)-(14, 2) the extents overlap, but the four values are
        // 60, 10, 60 and 110: all on one side, no meeting. A segment of zero length gives 0
        // everywhere and counts as both above and below, which leaves the extent test to decide.
        const double side = dx * (c.y - p.y) - dy * (c.x - p.x);
        above = above || side >= -tolerance;
        below = below || side <= tolerance;
    }
    return above && below;
}

bool segment_meets_rectangle(const point_2d& p, const point_2d& q, const rectangle& r)
{
    // In the frame of r the rectangle is an upright box from the origin, so the box test serves
    // unchanged.
    return segment_meets_box(in_frame(r, p), in_frame(r, q), 0.0, 0.0, r.length, r.width);
}

double orientation(const point_2d& a, const point_2d& b, const point_2d& c)
{
    // Twice the signed area of the triangle a, b, c: positive when c lies left of a-b, zero when
    // the three are in line.
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

bool on_segment(const point_2d& a, const point_2d& b, const point_2d& p)
{
    // Checks the extents only, so it is meaningful just for a point already known to be in line
    // with a and b; segments_meet calls it after finding an orientation of exactly 0.
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
}

// Closed segments a-b and c-d have a point in common.
bool segments_meet(const point_2d& a, const point_2d& b, const point_2d& c, const point_2d& d)
{
    const double o1 = orientation(a, b, c);
    const double o2 = orientation(a, b, d);
    const double o3 = orientation(c, d, a);
    const double o4 = orientation(c, d, b);
    // A proper crossing: each segment has its end points strictly on opposite sides of the other.
    // Touching and collinear cases have a zero among the orientations and fall to the tests below.
    // For (0, 0)-(4, 0) and (2, 0)-(2, 3), o1 is 0 and c lies between a and b, so they meet.
    if (((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0))) {
        return true;
    }
    return (o1 == 0 && on_segment(a, b, c)) || (o2 == 0 && on_segment(a, b, d)) || (o3 == 0 && on_segment(c, d, a)) ||
           (o4 == 0 && on_segment(c, d, b));
}

// Visits the edges of each ring, including the closing one from the last point to the first, and
// stops at the first edge accepted. A ring that repeats its first point at the end therefore
// yields a closing edge of zero length, which the visitors must tolerate.
template <class Visit>
bool any_edge(const area_rings& rings, Visit&& visit)
{
    for (const area_ring& ring : rings) {
        const size_t n = ring.points.size();
        for (size_t i = 0; i < n; ++i) {
            if (visit(ring.points[i], ring.points[(i + 1) % n])) {
                return true;
            }
        }
    }
    return false;
}

// Inside the area or on its boundary.
bool in_closed_area(const point_2d& p, const area_rings& rings)
{
    // The boundary is tested against every ring, holes too, so a point on the edge of a hole
    // belongs to the closed area.
    bool on_boundary = false;
    for (const area_ring& ring : rings) {
        on_boundary = on_boundary || point_on_ring(p, ring);
    }
    return on_boundary || point_inside_area(p, rings, true, false);
}

// Four points, or five with the fifth the first, forming a rectangle.
bool ring_is_rectangle(const std::vector<point_2d>& p)
{
    if (p.size() != 4 && !(p.size() == 5 && p[4] == p[0])) {
        return false;
    }
    double largest = 0.0;
    for (size_t i = 0; i < 4; ++i) {
        largest = std::max({largest, std::fabs(p[i].x), std::fabs(p[i].y)});
    }
    // Relative to the largest coordinate: at 500000 it is about 1.1e-7.
    const double t = 2.220446049250313e-13 * largest;
    const double ax = p[0].x - p[1].x;
    const double ay = p[0].y - p[1].y;
    const double bx = p[3].x - p[2].x;
    const double by = p[3].y - p[2].y;
    // Equal opposite sides make a parallelogram, and a vanishing dot product of two adjacent sides
    // makes it right-angled. The last comparison is strict, so a ring with all its points at (0,
    // 0), where t is 0, is refused.
    return std::fabs(ax - bx) <= t && std::fabs(ay - by) <= t &&
           std::fabs(dot(ax, ay, p[2].x - p[1].x, p[2].y - p[1].y)) < t;
}

bool close(double a, double b, double tolerance)
{
    return std::fabs(a - b) <= tolerance;
}

} // namespace

// The empty region gets inverted bounds, minimum above maximum, so that merging them by min and
// max with other bounds yields the others unchanged.
region::region(bool whole_plane)
{
    if (whole_plane) {
        kind_ = kPlane;
        min_x_ = min_y_ = -kInf;
        max_x_ = max_y_ = kInf;
    } else {
        kind_ = kEmpty;
        min_x_ = min_y_ = DBL_MAX;
        max_x_ = max_y_ = -DBL_MAX;
    }
}

// Fills all three descriptions of the box together: intersects reads the bounds or rect_, while
// contains_point reads rings_.
void region::set_box(double min_x, double max_x, double min_y, double max_y)
{
    kind_ = kBox;
    min_x_ = min_x;
    max_x_ = max_x;
    min_y_ = min_y;
    max_y_ = max_y;
    rect_ = rectangle{min_x, min_y, max_x - min_x, max_y - min_y, 1.0, 0.0};
    rings_ = {area_ring{{{min_x, min_y}, {max_x, min_y}, {max_x, max_y}, {min_x, max_y}}, false}};
}

// Unusable bounds give the whole plane or the empty region, as whole_plane chooses. Equal bounds
// are accepted, so a box may shrink to a line or a point.
region region::from_bounds(double min_x, double max_x, double min_y, double max_y, bool whole_plane)
{
    // A NaN bound is as unusable as an inverted interval.
    if (!(min_x <= max_x) || !(min_y <= max_y)) {
        return region(whole_plane);
    }
    region out;
    out.set_box(min_x, max_x, min_y, max_y);
    return out;
}

region region::from_box(double min_x, double min_y, double max_x, double max_y, bool whole_plane)
{
    // Four exact zeros mean that no box was given; a box that is just the point (0, 0) can be made
    // through from_bounds.
    if (min_x == 0.0 && min_y == 0.0 && max_x == 0.0 && max_y == 0.0) {
        return region(whole_plane);
    }
    // The argument order changes here: from_box takes both minima first, from_bounds takes x and
    // then y.
    return from_bounds(min_x, max_x, min_y, max_y, whole_plane);
}

region region::from_rectangle(const rectangle& r, bool whole_plane)
{
    const double c = r.direction_x;
    const double s = r.direction_y;
    // The direction has to be a unit vector, as in_frame does not normalise it. The negated
    // comparison turns away NaN as well.
    if (!(std::fabs(1.0 - (c * c + s * s)) <= 1e-4)) {
        return region(whole_plane);
    }
    const auto [x0, y0, x1, y1] = r.bounds();
    // A rectangle parallel to the axes becomes a plain box, which has the cheaper tests and
    // compares by its bounds.
    if (std::fabs(1.0 - std::fabs(c)) <= kUlp || std::fabs(1.0 - std::fabs(s)) <= kUlp) {
        return from_bounds(x0, x1, y0, y1, whole_plane);
    }
    rectangle q = r;
    // Turns the direction into the first quadrant by quarter turns, so that one rectangle
    // described from different corners ends in one form; operator== and near rely on this when
    // they compare rect_ and its corners by number. An odd number of quarter turns swaps length
    // and width: direction (-0.6, 0.8) with length 10 and width 4 becomes (0.8, 0.6) with length 4
    // and width 10. The corner numbers depend on the order in which corner() counts.
    if (s >= 0.0 && c < 0.0) {
        const point_2d o = r.corner(1);
        q = rectangle{o.x, o.y, r.width, r.length, s, -c};
    } else if (s < 0.0 && c < 0.0) {
        const point_2d o = r.corner(2);
        q = rectangle{o.x, o.y, r.length, r.width, -c, -s};
    } else if (s < 0.0 && c >= 0.0) {
        const point_2d o = r.corner(3);
        q = rectangle{o.x, o.y, r.width, r.length, -s, c};
    }
    region out;
    out.kind_ = kRectangle;
    out.min_x_ = x0;
    out.max_x_ = x1;
    out.min_y_ = y0;
    out.max_y_ = y1;
    out.rect_ = q;
    out.rings_ = {area_ring{{q.corner(0), q.corner(1), q.corner(2), q.corner(3)}, false}};
    return out;
}

region region::from_rings(const area_rings& rings, bool whole_plane)
{
    area_rings kept;
    for (const area_ring& ring : rings) {
        // Empty rings are dropped because the later tests take points.front() of each stored ring.
        if (!ring.points.empty()) {
            kept.push_back(ring);
        }
    }
    if (kept.empty()) {
        return region(whole_plane);
    }
    // Only a lone outer ring may be reduced to a rectangle; a hole of that shape describes what
    // lies around it.
    if (kept.size() == 1 && !kept[0].is_hole && ring_is_rectangle(kept[0].points)) {
        return from_rectangle(Spd2::RegionFromCorners(kept[0].points.data(), 4), whole_plane);
    }
    region out;
    double x0 = kInf, y0 = kInf, x1 = -kInf, y1 = -kInf;
    // Every ring counts, holes too: membership is by parity over all rings, so a hole ring
    // reaching outside the outer rings adds area there, and a spatial index prunes by these
    // bounds. A hole inside an outer ring leaves them as they are.
    for (const area_ring& ring : kept) {
        for (const point_2d& p : ring.points) {
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
    }
    // A negative net area means the holes outweigh the outer rings, so the region is the unbounded
    // outside and the bounds gathered above give way to infinite ones.
    if (kept.size() == 1 && !kept[0].is_hole) {
        out.kind_ = kPolygon;
    } else if (area_of_rings(kept) >= 0.0) {
        out.kind_ = kRings;
    } else {
        out.kind_ = kPlaneWithHoles;
        x0 = y0 = -kInf;
        x1 = y1 = kInf;
    }
    out.min_x_ = x0;
    out.max_x_ = x1;
    out.min_y_ = y0;
    out.max_y_ = y1;
    out.rings_ = std::move(kept);
    return out;
}

bool region::contains_point(const point_2d& p) const
{
    // The other kinds go through the test over all rings, box and rectangle included, which is why
    // those keep rings_ next to rect_.
    if (kind_ == kPolygon) {
        return point_in_ring(p, rings_.front()); // a point on an edge is outside
    }
    return point_inside_area(p, rings_, true, false);
}

bool region::rings_meet_box(double bx0, double by0, double bx1, double by1) const
{
    // The box counts as filled here, so an edge lying wholly inside it is a meeting too.
    if (any_edge(rings_, [&](const point_2d& a, const point_2d& b) { return segment_meets_box(a, b, bx0, by0, bx1, by1); })) {
        return true;
    }
    for (const area_ring& ring : rings_) {
        const point_2d& p = ring.points.front();
        const bool inside = kind_ == kPolygon ? (p.x > bx0 && p.x < bx1 && p.y > by0 && p.y < by1)
                                              : (p.x >= bx0 && p.x <= bx1 && p.y >= by0 && p.y <= by1);
        if (inside) {
            return true;
        }
    }
    // With no edge reaching the box, it lies entirely inside or entirely outside the area, and one
    // corner speaks for all of it. For the triangle (0, 0), (100, 0), (0, 100) and the box (10,
    // 10)-(20, 20) no edge meets the box, but the corner (10, 10) is inside, so they intersect.
    return contains_point({bx0, by0});
}

bool region::rings_meet_rectangle(const rectangle& r) const
{
    if (any_edge(rings_, [&](const point_2d& a, const point_2d& b) { return segment_meets_rectangle(a, b, r); })) {
        return true;
    }
    const double e = kUlp * std::max(std::fabs(r.origin_x), std::fabs(r.origin_y));
    for (const area_ring& ring : rings_) {
        const point_2d f = in_frame(r, ring.points.front());
        if (f.x >= -e && f.x <= r.length + e && f.y >= -e && f.y <= r.width + e) {
            return true;
        }
    }
    return contains_point({r.origin_x, r.origin_y});
}

bool region::intersects(double bx0, double by0, double bx1, double by1) const
{
    // Comes before the switch, so an inverted or NaN box meets nothing, not even the whole plane.
    if (!(bx0 <= bx1) || !(by0 <= by1)) {
        return false;
    }
    switch (kind_) {
    case kEmpty:
        return false;
    case kPlane:
        return true;
    case kBox:
    case kRectangle:
        return box_meets_rectangle(bx0, by0, bx1, by1, rect_);
    default:
        return rings_meet_box(bx0, by0, bx1, by1);
    }
}

bool region::intersects(const rectangle& r) const
{
    switch (kind_) {
    case kEmpty:
        return false;
    case kPlane:
        return true;
    case kBox:
        // The box itself against the rectangle: no change of frame needed.
        return box_meets_rectangle(min_x_, min_y_, max_x_, max_y_, r);
    case kRectangle:
        return rectangle_meets_rectangle(rect_, r);
    default:
        return rings_meet_rectangle(r);
    }
}

// Precondition: the bounding box of r already meets this region's bounds, as after a search by
// bounds. A box region then skips that first test; the other kinds run the full one.
bool region::intersects_candidate(const rectangle& r) const
{
    return kind_ == kBox ? box_meets_rectangle(min_x_, min_y_, max_x_, max_y_, r, true) : intersects(r);
}

bool region::intersects(const area_rings& rings) const
{
    // Each call copies the rings into a new region, so for repeated tests a region built once is
    // cheaper.
    return intersects(from_rings(rings));
}

bool region::intersects(const region& other) const
{
    // Settles the simple kinds of the other region first. Past this switch the other is a polygon,
    // a ring set or a plane with holes, and the second switch turns the question round, letting
    // the other's rings test this box or rectangle.
    switch (other.kind_) {
    case kEmpty:
        return false;
    case kPlane:
        return kind_ != kEmpty;
    case kBox:
        return intersects(other.min_x_, other.min_y_, other.max_x_, other.max_y_);
    case kRectangle:
        return intersects(other.rect_);
    default:
        break;
    }
    switch (kind_) {
    case kEmpty:
        return false;
    case kPlane:
        return true;
    case kBox:
        return other.rings_meet_box(min_x_, min_y_, max_x_, max_y_);
    case kRectangle:
        return other.rings_meet_rectangle(rect_);
    // Two regions of this kind are bound to meet, since both extend without limit beyond their
    // rings.
    case kPlaneWithHoles:
        // Everything outside its rings: only a ring set inside one of its holes misses it.
        return other.kind_ == kPlaneWithHoles || ring_sets_intersect(rings_, other.rings_);
    default:
        return ring_sets_intersect(rings_, other.rings_);
    }
}

bool ring_sets_intersect(const area_rings& a, const area_rings& b)
{
    // Tries every edge of a against every edge of b, so the cost grows with the product of their
    // point counts.
    const bool edges_meet = any_edge(a, [&](const point_2d& p, const point_2d& q) {
        return any_edge(b, [&](const point_2d& r, const point_2d& s) { return segments_meet(p, q, r, s); });
    });
    if (edges_meet) {
        return true;
    }
    // No boundaries cross: one area holds a vertex of the other, or they are apart (or both
    // are unbounded).
    for (const area_ring& ring : a) {
        if (!ring.points.empty() && in_closed_area(ring.points.front(), b)) {
            return true;
        }
    }
    // Both directions are needed: when a surrounds b, no vertex of a lies in b, and only this loop
    // finds the overlap.
    for (const area_ring& ring : b) {
        if (!ring.points.empty() && in_closed_area(ring.points.front(), a)) {
            return true;
        }
    }
    return !net_area_not_negative(a) && !net_area_not_negative(b);
}

bool region::operator==(const region& other) const
{
    if (kind_ != other.kind_) {
        return false;
    }
    switch (kind_) {
    case kEmpty:
    case kPlane:
        return true;
    case kBox:
        return min_x_ == other.min_x_ && max_x_ == other.max_x_ && min_y_ == other.min_y_ && max_y_ == other.max_y_;
    case kRectangle:
        return rect_ == other.rect_;
    default:
        break;
    }
    // Exact comparison, with rings and points in stored order: the same polygon begun at another
    // vertex is not equal.
    if (!(min_x_ == other.min_x_ && max_x_ == other.max_x_ && min_y_ == other.min_y_ && max_y_ == other.max_y_) ||
        rings_.size() != other.rings_.size()) {
        return false;
    }
    for (size_t i = 0; i < rings_.size(); ++i) {
        if (rings_[i].points != other.rings_[i].points) {
            return false;
        }
    }
    return true;
}

bool region::near(const region& other, double d) const
{
    // Kinds are not compared across, so a box and a rectangle turned by a tiny angle are not near,
    // however small the difference.
    if (kind_ != other.kind_) {
        return false;
    }
    const bool bounds_near = close(min_x_, other.min_x_, d) && close(max_x_, other.max_x_, d) &&
                             close(min_y_, other.min_y_, d) && close(max_y_, other.max_y_, d);
    switch (kind_) {
    case kEmpty:
    case kPlane:
        return true;
    case kBox:
        return bounds_near;
    case kRectangle:
        for (int i = 0; i < 4; ++i) {
            const point_2d p = rect_.corner(i);
            const point_2d q = other.rect_.corner(i);
            // The limit holds for x and y separately: with d = 1 a corner off by 0.9 in both still
            // passes, though it is about 1.27 away.
            if (!close(p.x, q.x, d) || !close(p.y, q.y, d)) {
                return false;
            }
        }
        return true;
    default:
        break;
    }
    // The bounds of a plane with holes are infinite, and infinity minus infinity is NaN, which
    // close() rejects; this kind is therefore judged by its rings alone.
    if ((kind_ != kPlaneWithHoles && !bounds_near) || rings_.size() != other.rings_.size()) {
        return false;
    }
    for (size_t i = 0; i < rings_.size(); ++i) {
        const auto& p = rings_[i].points;
        const auto& q = other.rings_[i].points;
        if (p.size() != q.size()) {
            return false;
        }
        for (size_t k = 0; k < p.size(); ++k) {
            if (!close(p[k].x, q[k].x, d) || !close(p[k].y, q[k].y, d)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace Vexlo::cg
