#include "spd2/records/ping_geometry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Vexlo::Spd2 {

using cg::point_2d;
using cg::rectangle;

namespace {

constexpr double kEpsilon = 2.220446049250313e-16;

struct Vec {
    double x = 0.0;
    double y = 0.0;
};

Vec sub(const point_2d& a, const point_2d& b)
{
    return {a.x - b.x, a.y - b.y};
}

double dot(const Vec& a, const Vec& b)
{
    return a.x * b.x + a.y * b.y;
}

double cross(const Vec& a, const Vec& b)
{
    return a.x * b.y - a.y * b.x;
}

rectangle point_region(const point_2d& p)
{
    rectangle r;
    r.origin_x = p.x;
    r.origin_y = p.y;
    return r;
}

// The hull read forwards or backwards.
class HullView {
public:
    HullView(const point_2d* points, size_t count, bool reversed) : points_(points), count_(count), reversed_(reversed)
    {
    }
    size_t size() const { return count_; }
    const point_2d& operator[](size_t i) const { return points_[reversed_ ? count_ - 1 - i : i]; }

private:
    const point_2d* points_;
    size_t count_;
    bool reversed_;
};

// u turned quarter quarter turns counter-clockwise.
Vec turned(const Vec& u, int quarter)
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

// The unit vector along the hull edge that starts at point i (the last one's edge ends at the
// first point).
Vec unit_edge(const HullView& hull, size_t i)
{
    const Vec e = sub(hull[(i + 1) % hull.size()], hull[i]);
    const double length = std::hypot(e.x, e.y);
    return {e.x / length, e.y / length};
}

// The intersection of the line through a with direction da and the line through b with
// direction db (not parallel).
point_2d intersect(const point_2d& a, const Vec& da, const point_2d& b, const Vec& db)
{
    const double t = cross(sub(b, a), db) / cross(da, db);
    return {a.x + da.x * t, a.y + da.y * t};
}

// edges: room for hull.size() vectors, overwritten.
rectangle minimum_width(const HullView& hull, Vec* edges)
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
    // The calipers visit each edge several times: its direction is worked out once.
    for (size_t i = 0; i < n; ++i) {
        edges[i] = unit_edge(hull, i);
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
            Vec e = edges[c.current];
            double cosine = dot(d, e);
            if (std::fabs(cosine - 1.0) < kEpsilon && !c.at_stop()) {
                c.move_on(n);
                e = edges[c.current];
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

// Writes the finite (x, y) positions of beams [first, end) to out (room for end - first points),
// in beam order; how many there are.
size_t finite_beams(const IPing& ping, uint32_t first, uint32_t end, point_2d* out)
{
    size_t m = 0;
    for (uint32_t i = first; i < end; ++i) {
        const Position3 p = ping.GetBeamPosition(i);
        out[m] = {p.x, p.y};
        m += std::isfinite(p.x) && std::isfinite(p.y) ? 1 : 0;
    }
    return m;
}

// Whether a monotone chain takes l off its stack when p comes, s being below l: unless p lies
// strictly to the left of the line from s through l, that is unless the cross product
// (s - l) x (p - l) = (s.x - l.x)(p.y - l.y) - (s.y - l.y)(p.x - l.x) is negative (one that is not
// a number is not, and l is taken off). The two products are compared instead of subtracted, which saves the CPU a
// step on the chain's critical path and gives the same outcome for every pair of doubles: with
// rounding to nearest and gradual underflow (nothing here turns on flush-to-zero) a difference
// is negative exactly when the first operand is less, infinities included, and neither holds
// for NaN.
inline bool pops(const point_2d& s, const point_2d& l, const point_2d& p)
{
    return !((s.x - l.x) * (p.y - l.y) < (s.y - l.y) * (p.x - l.x));
}

// A monotone chain built on a stack out[0, size()): each point takes off the top while pops()
// says so (never the bottom point), then goes on top.
//
// Taking points off one at a time waits, for each test, on the one before and on the stack in
// memory, and a nearly straight swath makes the tests' outcomes a coin toss for the branch
// predictor (a point takes off none, one or more about a quarter, a half and a fifth of the
// time). With SSE2 the three top points are also held in registers (w1 the top), and a new
// point makes the tests for taking off one and two points both at once, on the same values and
// with the same operations as one at a time would (the second is made but not used when the
// first keeps the top); the stack and the three top points follow without a branch. Only a
// point that takes off two or more goes on one test at a time.
class Chain {
public:
    explicit Chain(point_2d* out) : out_(out) {}
    size_t size() const { return k_; }

    void add(const point_2d& p)
    {
#if defined(__SSE2__)
        if (k_ >= 3) {
            const __m128d q = _mm_loadu_pd(&p.x);
            const __m128d one = pops_mask(w2_, w1_, q);
            const __m128d two = _mm_and_pd(one, pops_mask(w3_, w2_, q));
            if (_mm_movemask_pd(two) == 0) {
                k_ -= static_cast<size_t>(_mm_movemask_pd(one) & 1);
                _mm_storeu_pd(&out_[k_++].x, q);
                w3_ = pick(one, w3_, w2_);
                w2_ = pick(one, w2_, w1_);
                w1_ = q;
                return;
            }
            k_ -= 2;
        }
#endif
        while (k_ >= 2 && pops(out_[k_ - 2], out_[k_ - 1], p)) {
            --k_;
        }
        out_[k_++] = p;
#if defined(__SSE2__)
        if (k_ >= 3) {
            w1_ = _mm_loadu_pd(&out_[k_ - 1].x);
            w2_ = _mm_loadu_pd(&out_[k_ - 2].x);
            w3_ = _mm_loadu_pd(&out_[k_ - 3].x);
        }
#endif
    }

private:
#if defined(__SSE2__)
    static_assert(sizeof(point_2d) == 2 * sizeof(double) && offsetof(point_2d, y) == sizeof(double),
                  "a point is loaded into a register as its x and y");
    // pops(s, l, p) for points held as (x, y): all bits set in both halves when it holds. The
    // same differences, products and comparison as pops(), lane by lane.
    static __m128d pops_mask(__m128d s, __m128d l, __m128d p)
    {
        const __m128d a = _mm_sub_pd(s, l);               // s.x - l.x, s.y - l.y
        const __m128d b = _mm_sub_pd(p, l);               // p.x - l.x, p.y - l.y
        const __m128d m = _mm_mul_pd(a, _mm_shuffle_pd(b, b, 1));
        const __m128d mask = _mm_cmpnlt_sd(m, _mm_unpackhi_pd(m, m)); // not (m0 < m1)
        return _mm_unpacklo_pd(mask, mask);
    }
    // mask ? if_set : if_clear
    static __m128d pick(__m128d mask, __m128d if_set, __m128d if_clear)
    {
        return _mm_or_pd(_mm_and_pd(mask, if_set), _mm_andnot_pd(mask, if_clear));
    }

    __m128d w1_ = _mm_setzero_pd(), w2_ = w1_, w3_ = w1_; // out_[k_ - 1] .. out_[k_ - 3] once k_ >= 3
#endif
    point_2d* out_;
    size_t k_ = 0;
};

// The hull of the n > 0 points at `points`, all finite, which are put in order here; written to
// out, which has room for 2 n points. The hull's number of points.
size_t hull_of_finite(point_2d* points, size_t n, point_2d* out)
{
    const auto before = [](const point_2d& a, const point_2d& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); };
    // The beams of a swath usually come in order across it, so their points are often in order
    // already, or in reverse order (equal points are the same value, so reversing gives what
    // sorting gives): a sort's unpredictable comparisons cost more than the whole hull. One walk
    // finds whether some point comes after the one before it in that order and whether some
    // point comes before it.
    bool rises = false;
    bool falls = false;
    for (size_t i = 1; i < n && !(rises && falls); ++i) {
        rises = rises || before(points[i - 1], points[i]);
        falls = falls || before(points[i], points[i - 1]);
    }
    if (!rises) {
        std::reverse(points, points + n);
    } else if (falls) {
        std::sort(points, points + n, before);
    }
    // The lower chain over the points forwards, and the upper one over them backwards: it
    // starts from the last point, which ends the lower chain, and ends with the first, which
    // starts it (kept once). Neither chain looks at the other's points, so they are built side
    // by side, the upper one at out + n, and the CPU works on both at once; then the upper one
    // follows the lower one without its first point.
    Chain lower(out);
    Chain upper(out + n);
    for (size_t i = 0; i < n; ++i) {
        lower.add(points[i]);
        upper.add(points[n - 1 - i]);
    }
    const size_t last = lower.size() - 1;
    std::copy(out + n + 1, out + n + upper.size(), out + last + 1);
    size_t k = last + upper.size();
    if (k - last >= 2 && out[k - 1] == out[0]) {
        --k;
    }
    return k;
}

std::vector<point_2d> hull_of_finite(std::vector<point_2d>& points)
{
    if (points.empty()) {
        return {};
    }
    std::vector<point_2d> hull(2 * points.size());
    hull.resize(hull_of_finite(points.data(), points.size(), hull.data()));
    return hull;
}

} // namespace

std::vector<point_2d> ConvexHull(std::vector<point_2d> points)
{
    // Only finite points are ordered: NaN would break the sort's ordering.
    points.erase(std::remove_if(points.begin(), points.end(),
                                [](const point_2d& p) { return !std::isfinite(p.x) || !std::isfinite(p.y); }),
                 points.end());
    return hull_of_finite(points);
}

std::vector<point_2d> ConvexHull(const IPing& ping, uint32_t first, uint32_t end)
{
    end = std::min(end, ping.GetBeamCount());
    std::vector<point_2d> points(first < end ? end - first : 0);
    points.resize(finite_beams(ping, first, end, points.data()));
    return hull_of_finite(points);
}

namespace {

// The hull [hull, hull + n) without a point repeated right after itself (also across the wrap
// from the last point to the first), written to out (room for n points): an edge of no length
// has no direction for the calipers to follow. The number of points left.
size_t without_repeats(const point_2d* hull, size_t n, point_2d* out)
{
    size_t m = 0;
    for (size_t i = 0; i < n; ++i) {
        if (m == 0 || !(hull[i] == out[m - 1])) {
            out[m++] = hull[i];
        }
    }
    while (m > 1 && out[m - 1] == out[0]) {
        --m;
    }
    return m;
}

// Buffers a thread keeps from one ping to the next, so that a ping's footprint allocates nothing
// once they have grown to the largest ping seen. Their content is overwritten by each use.
struct Scratch {
    std::vector<point_2d> points; // the finite positions, then put in order
    std::vector<point_2d> chains; // both monotone chains: twice the points
    std::vector<point_2d> ring;   // the hull without repeated points
    std::vector<Vec> edges;       // the ring's unit edges
};

Scratch& scratch()
{
    thread_local Scratch s;
    return s;
}

// Grows v to hold at least n elements (what it holds is of no use to the caller).
template <typename T> T* room(std::vector<T>& v, size_t n)
{
    if (v.size() < n) {
        v.resize(n);
    }
    return v.data();
}

// The narrowest rectangle of the hull [hull, hull + n), read backwards when reversed.
rectangle minimum_width_of(const point_2d* hull, size_t n, bool reversed, Scratch& s)
{
    point_2d* ring = room(s.ring, n);
    const size_t m = without_repeats(hull, n, ring);
    return minimum_width(HullView(ring, m, reversed), room(s.edges, m));
}

} // namespace

rectangle MinimumWidthRectangle(const std::vector<point_2d>& hull)
{
    return minimum_width_of(hull.data(), hull.size(), false, scratch());
}

rectangle MinimumWidthRectangleReversed(const std::vector<point_2d>& hull)
{
    return minimum_width_of(hull.data(), hull.size(), true, scratch());
}

rectangle RegionFromCorners(const point_2d* p, size_t count)
{
    if (count < 4) {
        return rectangle();
    }
    if (p[0] == p[3]) {
        if (p[0] == p[1]) {
            return point_region(p[0]);
        }
        const Vec d = sub(p[1], p[0]);
        const double length = std::hypot(d.x, d.y);
        rectangle r;
        r.origin_x = p[0].x;
        r.origin_y = p[0].y;
        r.length = length;
        r.direction_x = d.x / length;
        r.direction_y = d.y / length;
        return r;
    }
    const bool clockwise = cg::polygon_area(p, p + 4) < 0.0;
    const Vec a = sub(p[3], p[0]);
    const Vec b = sub(p[2], p[3]);
    const double l1 = std::hypot(a.x, a.y);
    const double l2 = std::hypot(b.x, b.y);
    Vec u;
    point_2d o;
    if (l1 < l2) {
        u = {b.x / l2, b.y / l2};
        o = clockwise ? p[3] : p[2];
    } else {
        u = {a.x / l1, a.y / l1};
        o = clockwise ? p[0] : p[3];
    }
    if (!clockwise) {
        u = {-u.x, -u.y};
    }
    double min_x = 0.0;
    double max_x = 0.0;
    double max_y = 0.0;
    for (int i = 1; i < 4; ++i) {
        const Vec d = sub(p[i], o);
        const double x = dot(u, d);
        const double y = u.x * d.y - u.y * d.x;
        min_x = std::min(min_x, x);
        max_x = std::max(max_x, x);
        max_y = std::max(max_y, y);
    }
    rectangle r;
    r.origin_x = o.x + min_x * u.x;
    r.origin_y = o.y + min_x * u.y;
    r.length = max_x - min_x;
    r.width = max_y;
    r.direction_x = u.x;
    r.direction_y = u.y;
    return r;
}

namespace {

// The region of the n finite points at `points` (put in order here when there are more than two).
std::optional<rectangle> region_of(point_2d* points, size_t n, Scratch& s)
{
    switch (n) {
    case 0:
        return std::nullopt;
    case 1:
        return point_region(points[0]);
    case 2: {
        const point_2d corners[4] = {points[0], points[1], points[1], points[0]};
        return RegionFromCorners(corners, 4);
    }
    default: {
        point_2d* hull = room(s.chains, 2 * n);
        const size_t k = hull_of_finite(points, n, hull);
        const bool clockwise = cg::polygon_area(hull, hull + k) < 0.0;
        return minimum_width_of(hull, k, !clockwise, s);
    }
    }
}

} // namespace

std::optional<rectangle> MakePingRegion(const IPing& ping)
{
    Scratch& s = scratch();
    const uint32_t count = ping.GetBeamCount();
    point_2d* points = room(s.points, count);
    return region_of(points, finite_beams(ping, 0, count, points), s);
}

std::optional<rectangle> MakePingRegion(const std::vector<Position3>& positions)
{
    Scratch& s = scratch();
    point_2d* points = room(s.points, positions.size());
    size_t n = 0;
    for (const Position3& p : positions) {
        points[n] = {p.x, p.y};
        n += std::isfinite(p.x) && std::isfinite(p.y) ? 1 : 0;
    }
    return region_of(points, n, s);
}

} // namespace Vexlo::Spd2
