// The footprint of a ping as the first, plainest implementation worked it out, kept as the
// oracle for the one in spd2/records/ping_geometry.cpp: sort (or reverse) the finite points, one
// monotone chain after the other with one test at a time, then rotating calipers over the hull.
// The library must give the same rectangle, bit for bit, for every input.
#pragma once

#include "spd2/records/ping_geometry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>
#include <vector>

namespace ping_geometry_reference {

using Vexlo::Spd2::RegionFromCorners;
using Vexlo::cg::point_2d;
using Vexlo::cg::rectangle;

inline constexpr double kEpsilon = 2.220446049250313e-16;

struct Vec {
    double x = 0.0;
    double y = 0.0;
};

inline Vec sub(const point_2d& a, const point_2d& b)
{
    return {a.x - b.x, a.y - b.y};
}

inline double dot(const Vec& a, const Vec& b)
{
    return a.x * b.x + a.y * b.y;
}

inline double cross(const Vec& a, const Vec& b)
{
    return a.x * b.y - a.y * b.x;
}

inline rectangle point_region(const point_2d& p)
{
    rectangle r;
    r.origin_x = p.x;
    r.origin_y = p.y;
    return r;
}

// The hull read forwards or backwards.
class HullView {
public:
    HullView(const std::vector<point_2d>& points, bool reversed) : points_(&points), reversed_(reversed) {}
    size_t size() const { return points_->size(); }
    const point_2d& operator[](size_t i) const { return (*points_)[reversed_ ? size() - 1 - i : i]; }

private:
    const std::vector<point_2d>* points_;
    bool reversed_;
};

// u turned quarter quarter turns counter-clockwise.
inline Vec turned(const Vec& u, int quarter)
{
    switch (quarter) {
    case 1: return {-u.y, u.x};
    case 2: return {-u.x, -u.y};
    case 3: return {u.y, -u.x};
    default: return u;
    }
}

struct Caliper {
    size_t current = 0;
    bool wrapped = false;
    size_t stop = 0;
    bool stop_wrapped = false;
    int quarter = 0;

    Caliper(size_t start, size_t after, size_t n, int k) : current(start), quarter(k)
    {
        if (after == n - 1) {
            stop = 0;
            stop_wrapped = true;
        } else {
            stop = after + 1;
            stop_wrapped = stop <= start;
        }
    }

    void move_on(size_t n)
    {
        if (++current == n) {
            current = 0;
            wrapped = true;
        }
    }

    bool at_stop() const { return current == stop && wrapped == stop_wrapped; }
};

// The unit vector along the hull edge that starts at the caliper's point.
inline Vec edge(const HullView& hull, const Caliper& c)
{
    const Vec e = sub(hull[(c.current + 1) % hull.size()], hull[c.current]);
    const double length = std::hypot(e.x, e.y);
    return {e.x / length, e.y / length};
}

// The intersection of the line through a with direction da and the line through b with
// direction db (not parallel).
inline point_2d intersect(const point_2d& a, const Vec& da, const point_2d& b, const Vec& db)
{
    const double t = cross(sub(b, a), db) / cross(da, db);
    return {a.x + da.x * t, a.y + da.y * t};
}

inline rectangle minimum_width(const HullView& hull)
{
    const size_t n = hull.size();
    if (n == 0) {
        return rectangle();
    }
    if (n == 1) {
        return point_region(hull[0]);
    }
    if (n == 2) {
        const Vec d = sub(hull[1], hull[0]);
        const double length = std::hypot(d.x, d.y);
        if (length == 0.0) {
            return point_region(hull[0]);
        }
        rectangle r;
        r.origin_x = hull[0].x;
        r.origin_y = hull[0].y;
        r.length = length;
        r.direction_x = d.x / length;
        r.direction_y = d.y / length;
        return r;
    }
    size_t min_x = 0, max_x = 0, min_y = 0, max_y = 0;
    for (size_t i = 1; i < n; ++i) {
        if (hull[i].x < hull[min_x].x) {
            min_x = i;
        }
        if (hull[i].x >= hull[max_x].x) {
            max_x = i;
        }
        if (hull[i].y < hull[min_y].y) {
            min_y = i;
        }
        if (hull[i].y >= hull[max_y].y) {
            max_y = i;
        }
    }
    Vec u{1.0, 0.0};
    double best = DBL_MAX;
    Caliper calipers[4] = {Caliper(max_y, max_x, n, 0), Caliper(max_x, min_y, n, 3), Caliper(min_y, min_x, n, 2),
                           Caliper(min_x, max_y, n, 1)};
    Vec best_u = u;
    point_2d best_points[4];
    for (int k = 0; k < 4; ++k) {
        best_points[k] = hull[calipers[k].current];
    }
    for (;;) {
        int selected = -1;
        double best_c = -DBL_MAX;
        Vec selected_e;
        for (int k = 0; k < 4; ++k) {
            Caliper& c = calipers[k];
            const Vec d = turned(u, c.quarter);
            Vec e = edge(hull, c);
            double cosine = dot(d, e);
            if (std::fabs(cosine - 1.0) < kEpsilon && !c.at_stop()) {
                c.move_on(n);
                e = edge(hull, c);
                cosine = dot(d, e);
            }
            if (cosine > best_c) {
                best_c = cosine;
                selected = k;
                selected_e = e;
            }
        }
        if (selected < 0) {
            break; // no edge has a direction (repeated points): keep what was found
        }
        Caliper& chosen = calipers[selected];
        const Vec d = turned(u, chosen.quarter);
        const double sine = cross(d, selected_e);
        Vec turned_u{u.x * best_c - u.y * sine, u.y * best_c + u.x * sine};
        const double norm = std::hypot(turned_u.x, turned_u.y);
        u = {turned_u.x / norm, turned_u.y / norm};
        const Vec v{-u.y, u.x};
        const double h = dot(v, sub(hull[calipers[0].current], hull[calipers[2].current]));
        const double w = dot(u, sub(hull[calipers[1].current], hull[calipers[3].current]));
        const double m = std::min(h, w);
        if (m < best) {
            best = m;
            best_u = u;
            for (int k = 0; k < 4; ++k) {
                best_points[k] = hull[calipers[k].current];
            }
        }
        if (chosen.at_stop()) {
            break;
        }
        chosen.move_on(n);
        if (chosen.at_stop()) {
            break;
        }
    }
    const Vec d0 = turned(best_u, calipers[0].quarter);
    const Vec d1 = turned(best_u, calipers[1].quarter);
    const Vec d2 = turned(best_u, calipers[2].quarter);
    const Vec d3 = turned(best_u, calipers[3].quarter);
    const point_2d o = intersect(best_points[2], d2, best_points[3], d3);
    const point_2d q1 = intersect(best_points[1], d1, best_points[2], d2);
    const point_2d q3 = intersect(best_points[3], d3, best_points[0], d0);
    rectangle r;
    r.origin_x = o.x;
    r.origin_y = o.y;
    r.length = std::hypot(q1.x - o.x, q1.y - o.y);
    r.width = std::hypot(q3.x - o.x, q3.y - o.y);
    r.direction_x = best_u.x;
    r.direction_y = best_u.y;
    return r;
}

// One monotone chain over the points [begin, end), pushed onto the stack out[0, k): the first
// `floor` points are never taken off (the chain starts from the point at floor when there is
// one). The new stack size; out has room for every point.
template <typename It> inline size_t push_chain(point_2d* out, size_t k, size_t floor, It begin, It end)
{
    for (It it = begin; it != end; ++it) {
        const point_2d p = *it;
        while (k >= floor + 2) {
            const point_2d& l = out[k - 1];
            const point_2d& s = out[k - 2];
            if ((s.x - l.x) * (p.y - l.y) - (s.y - l.y) * (p.x - l.x) < 0.0) {
                break;
            }
            --k;
        }
        out[k++] = p;
    }
    return k;
}

// The hull of points that are all finite; they are put in order here.
inline std::vector<point_2d> hull_of_finite(std::vector<point_2d>& points)
{
    if (points.empty()) {
        return {};
    }
    const auto before = [](const point_2d& a, const point_2d& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); };
    // The beams of a swath usually come in order across it, so their points are often in order
    // already, or in reverse order (equal points are the same value, so reversing gives what
    // sorting gives): a sort's unpredictable comparisons cost more than the whole hull.
    if (std::is_sorted(points.rbegin(), points.rend(), before)) {
        std::reverse(points.begin(), points.end());
    } else if (!std::is_sorted(points.begin(), points.end(), before)) {
        std::sort(points.begin(), points.end(), before);
    }
    // The lower chain, then the upper one over the points backwards: it starts from the last
    // point, which ends the lower chain, and ends with the first, which starts it (kept once).
    // Both chains fit without moving the list (each holds at most every point).
    std::vector<point_2d> hull(2 * points.size());
    const size_t upper = push_chain(hull.data(), 0, 0, points.begin(), points.end()) - 1;
    size_t k = push_chain(hull.data(), upper + 1, upper, points.rbegin() + 1, points.rend());
    if (k - upper >= 2 && hull[k - 1] == hull[0]) {
        --k;
    }
    hull.resize(k);
    return hull;
}

// The hull without a point repeated right after itself (also across the wrap from the last
// point to the first): an edge of no length has no direction for the calipers to follow.
inline std::vector<point_2d> without_repeats(const std::vector<point_2d>& hull)
{
    std::vector<point_2d> out;
    out.reserve(hull.size());
    for (const point_2d& p : hull) {
        if (out.empty() || !(p == out.back())) {
            out.push_back(p);
        }
    }
    while (out.size() > 1 && out.back() == out.front()) {
        out.pop_back();
    }
    return out;
}

// The region of points, all finite.
inline std::optional<rectangle> region_of(std::vector<point_2d> points)
{
    switch (points.size()) {
    case 0:
        return std::nullopt;
    case 1:
        return point_region(points[0]);
    case 2: {
        const point_2d corners[4] = {points[0], points[1], points[1], points[0]};
        return RegionFromCorners(corners, 4);
    }
    default: {
        const std::vector<point_2d> hull = hull_of_finite(points);
        if (Vexlo::cg::polygon_area(hull.data(), hull.data() + hull.size()) < 0.0) {
            const std::vector<point_2d> ring = without_repeats(hull);
            return minimum_width(HullView(ring, false));
        }
        const std::vector<point_2d> ring = without_repeats(hull);
        return minimum_width(HullView(ring, true));
    }
    }
}

// The region of positions, as MakePingRegion gives it: the finite ones only.
inline std::optional<rectangle> region_of_positions(const std::vector<point_2d>& positions)
{
    std::vector<point_2d> points;
    for (const point_2d& p : positions) {
        if (std::isfinite(p.x) && std::isfinite(p.y)) {
            points.push_back(p);
        }
    }
    return region_of(std::move(points));
}

} // namespace ping_geometry_reference
