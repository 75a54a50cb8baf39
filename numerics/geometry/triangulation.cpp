#include "numerics/geometry/triangulation.h"

#include "numerics/geometry/robust_predicates.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace Vexlo::cg {

namespace {

constexpr double epsilon = 2.220446049250313e-16;
constexpr double largest = std::numeric_limits<double>::max();

double squared_distance(double ax, double ay, double bx, double by)
{
    const double dx = ax - bx;
    const double dy = ay - by;
    return dx * dx + dy * dy;
}

// True when p, q, r run counter-clockwise; exact, so that nearly collinear points cannot make
// the hull walk and the flips disagree.
bool orient(double px, double py, double qx, double qy, double rx, double ry)
{
    return orientation_sign(px, py, qx, qy, rx, ry) > 0;
}

// The circumcentre of a, b, c relative to a; false when two points coincide or the three are
// collinear (the offsets are then not finite).
bool circumcentre_offset(double ax, double ay, double bx, double by, double cx, double cy, double& x, double& y)
{
    const double dx = bx - ax;
    const double dy = by - ay;
    const double ex = cx - ax;
    const double ey = cy - ay;
    const double bl = dx * dx + dy * dy;
    const double cl = ex * ex + ey * ey;
    const double den = dx * ey - dy * ex;
    const double d = 0.5 / den;
    x = (ey * bl - dy * cl) * d;
    y = (dx * cl - ex * bl) * d;
    return bl != 0.0 && cl != 0.0 && den != 0.0;
}

// The squared circumradius, or the largest value for a degenerate triangle.
double circumradius(double ax, double ay, double bx, double by, double cx, double cy)
{
    double x = 0.0;
    double y = 0.0;
    if (!circumcentre_offset(ax, ay, bx, by, cx, cy, x, y)) {
        return largest;
    }
    return x * x + y * y;
}

void circumcentre(double ax, double ay, double bx, double by, double cx, double cy, double& x, double& y)
{
    (void)circumcentre_offset(ax, ay, bx, by, cx, cy, x, y);
    x += ax;
    y += ay;
}

// True when p lies strictly inside the circumcircle of the clockwise triangle a, b, c; exact.
bool in_circle(double ax, double ay, double bx, double by, double cx, double cy, double px, double py)
{
    return in_circle_sign(ax, ay, bx, by, cx, cy, px, py) < 0;
}

// Equal within the rounding of the coordinates' own magnitude (2^-52 relative): a fixed bound
// would merge every point of a small-unit data set and none of a large-unit one.
bool same_point(double ax, double ay, double bx, double by)
{
    return std::fabs(ax - bx) <= epsilon * std::max(std::fabs(ax), std::fabs(bx)) &&
           std::fabs(ay - by) <= epsilon * std::max(std::fabs(ay), std::fabs(by));
}

class sweep {
public:
    sweep(planar_triangulation& t, const std::vector<double>& coordinates) : t_(t), c_(coordinates) {}

    double x(uint32_t i) const { return c_[2 * size_t{i}]; }
    bool finite(uint32_t i) const { return std::isfinite(x(i)) && std::isfinite(y(i)); }
    double y(uint32_t i) const { return c_[2 * size_t{i} + 1]; }

    size_t angle_bucket(double px, double py) const
    {
        const double dx = px - t_.centre_x;
        const double dy = py - t_.centre_y;
        const double sum = std::fabs(dx) + std::fabs(dy);
        // A point at the centre itself has no direction; any bucket serves it.
        const double q = sum > 0.0 ? dx / sum : 0.0;
        const double angle = dy > 0.0 ? (3.0 - q) / 4.0 : (1.0 + q) / 4.0;
        const long long k = std::llround(std::floor(angle * static_cast<double>(t_.bucket_count)));
        const auto n = static_cast<long long>(t_.bucket_count);
        return static_cast<size_t>(k >= n ? k % n : std::max(k, 0LL));
    }

    void link(uint32_t a, uint32_t b)
    {
        set_opposite(a, b);
        if (b != no_index) {
            set_opposite(b, a);
        }
    }

    uint32_t append(uint32_t i0, uint32_t i1, uint32_t i2, uint32_t a, uint32_t b, uint32_t c)
    {
        const auto t = static_cast<uint32_t>(t_.triangle_vertices.size());
        t_.triangle_vertices.push_back(i0);
        t_.triangle_vertices.push_back(i1);
        t_.triangle_vertices.push_back(i2);
        link(t, a);
        link(t + 1, b);
        link(t + 2, c);
        return t;
    }

    uint32_t restore_delaunay(uint32_t a)
    {
        auto& tv = t_.triangle_vertices;
        auto& he = t_.opposite_half_edges;
        auto& stack = t_.flip_stack;
        stack.clear();
        size_t depth = 0;
        uint32_t ar = 0;
        for (;;) {
            const uint32_t b = he[a];
            const uint32_t a0 = a - a % 3;
            ar = a0 + (a + 2) % 3;
            if (b == no_index) {
                if (depth == 0) {
                    break;
                }
                a = stack[--depth];
                continue;
            }
            const uint32_t b0 = b - b % 3;
            const uint32_t al = a0 + (a + 1) % 3;
            const uint32_t bl = b0 + (b + 2) % 3;
            const uint32_t p0 = tv[ar];
            const uint32_t pr = tv[a];
            const uint32_t pl = tv[al];
            const uint32_t p1 = tv[bl];
            if (in_circle(x(p0), y(p0), x(pr), y(pr), x(pl), y(pl), x(p1), y(p1))) {
                tv[a] = p1;
                tv[b] = p0;
                const uint32_t hbl = he[bl];
                if (hbl == no_index) {
                    uint32_t e = t_.hull_first;
                    do {
                        if (t_.hull_triangle[e] == bl) {
                            t_.hull_triangle[e] = a;
                            break;
                        }
                        e = t_.hull_previous[e];
                    } while (e != t_.hull_first);
                }
                link(a, hbl);
                link(b, he[ar]);
                link(ar, bl);
                const uint32_t br = b0 + (b + 1) % 3;
                if (depth < stack.size()) {
                    stack[depth] = br;
                } else {
                    stack.push_back(br);
                }
                ++depth;
            } else {
                if (depth == 0) {
                    break;
                }
                a = stack[--depth];
            }
        }
        return ar;
    }

    // Inserts point i where it lies inside the triangulated part or on its boundary: the sweep
    // inserts points in order of their rounded distance from the centre, and where two
    // distances round out of order a point can come after points that already enclose it, so
    // that no hull edge sees it. The triangle holding it is split in three, or the two
    // triangles at the edge it lies on in two each (one, on the hull, which then passes
    // through it), and the new triangles are made locally Delaunay. False when it coincides
    // with a vertex.
    bool insert_inside(uint32_t i)
    {
        auto& tv = t_.triangle_vertices;
        auto& he = t_.opposite_half_edges;
        const double px = x(i);
        const double py = y(i);
        // The triangles are clockwise: a point inside lies right of each of their edges.
        uint32_t on_edge = no_index;
        uint32_t inside = no_index;
        for (uint32_t t = 0; t < tv.size() && inside == no_index; t += 3) {
            int zeros = 0;
            int right = 0;
            uint32_t zero_edge = no_index;
            for (uint32_t k = 0; k < 3; ++k) {
                const uint32_t a = tv[t + k];
                const uint32_t b = tv[t + (k + 1) % 3];
                const int o = orientation_sign(x(a), y(a), x(b), y(b), px, py);
                right += o < 0 ? 1 : 0;
                if (o == 0) {
                    ++zeros;
                    zero_edge = t + k;
                }
            }
            if (right == 3) {
                inside = t;
            } else if (right == 2 && zeros == 1) {
                on_edge = zero_edge;
                break;
            }
        }
        if (inside != no_index) {
            const uint32_t t = inside;
            const uint32_t a = tv[t];
            const uint32_t b = tv[t + 1];
            const uint32_t c = tv[t + 2];
            const uint32_t old1 = he[t + 1];
            const uint32_t old2 = he[t + 2];
            tv[t + 2] = i; // (a, b, i)
            const uint32_t t1 = append(b, c, i, old1, no_index, t + 1);
            const uint32_t t2 = append(c, a, i, old2, t + 2, t1 + 1);
            if (old1 == no_index) {
                t_.hull_triangle[b] = t1;
            }
            if (old2 == no_index) {
                t_.hull_triangle[c] = t2;
            }
            restore_delaunay(t);
            restore_delaunay(t1);
            restore_delaunay(t2);
            return true;
        }
        if (on_edge == no_index) {
            return false;
        }
        // i lies on the edge a -> b of the triangle (a, b, c), h that edge's half-edge.
        const uint32_t h = on_edge;
        const uint32_t t0 = h - h % 3;
        const uint32_t hn = t0 + (h + 1) % 3;
        const uint32_t hp = t0 + (h + 2) % 3;
        const uint32_t a = tv[h];
        const uint32_t b = tv[hn];
        const uint32_t c = tv[hp];
        const uint32_t g = he[h];
        const uint32_t old_bc = he[hn];
        tv[hn] = i; // (a, i, c)
        const uint32_t t1 = append(i, b, c, g, old_bc, hn);
        if (old_bc == no_index) {
            t_.hull_triangle[b] = t1 + 1;
        }
        if (g == no_index) {
            // A hull edge: the hull now runs a -> i -> b.
            t_.hull_following[a] = i;
            t_.hull_previous[i] = a;
            t_.hull_following[i] = b;
            t_.hull_previous[b] = i;
            t_.hull_triangle[a] = h;
            t_.angle_buckets[angle_bucket(px, py)] = i;
            restore_delaunay(hp);
            // The hull edge i -> b precedes the edge made Delaunay here, and flips move it: its
            // final half-edge is what the flips hand back (as for the sweep's own new triangles).
            t_.hull_triangle[i] = restore_delaunay(t1 + 1);
            return true;
        }
        // The triangle across the edge, (b, a, d) with g running b -> a.
        const uint32_t u0 = g - g % 3;
        const uint32_t gn = u0 + (g + 1) % 3;
        const uint32_t gp = u0 + (g + 2) % 3;
        const uint32_t d = tv[gp];
        const uint32_t old_ad = he[gn];
        tv[gn] = i; // (b, i, d)
        const uint32_t u1 = append(i, a, d, h, old_ad, gn);
        if (old_ad == no_index) {
            t_.hull_triangle[a] = u1 + 1;
        }
        restore_delaunay(hp);
        restore_delaunay(t1 + 1);
        restore_delaunay(gp);
        restore_delaunay(u1 + 1);
        return true;
    }

private:
    void set_opposite(uint32_t a, uint32_t b)
    {
        auto& he = t_.opposite_half_edges;
        if (a == he.size()) {
            he.push_back(b);
        } else if (a < he.size()) {
            he[a] = b;
        } else {
            throw std::runtime_error("Cannot link edge");
        }
    }

    planar_triangulation& t_;
    const std::vector<double>& c_;
};

} // namespace

double planar_triangulation::hull_area_sum() const
{
    if (hull_first == no_index || points == nullptr) {
        return 0.0;
    }
    const std::vector<double>& c = *points;
    double sum = 0.0;
    double compensation = 0.0;
    uint32_t e = hull_first;
    do {
        const uint32_t p = hull_previous[e];
        const double k = (c[2 * size_t{e}] - c[2 * size_t{p}]) * (c[2 * size_t{e} + 1] + c[2 * size_t{p} + 1]);
        const double m = sum + k;
        compensation += std::fabs(sum) >= std::fabs(k) ? (sum - m) + k : (k - m) + sum;
        sum = m;
        e = hull_following[e];
    } while (e != hull_first);
    return sum + compensation;
}

namespace {
// The sweep on the points scaled by 2^shift, filling t (whose points stay the caller's).
void sweep_points(planar_triangulation& t, const std::vector<double>& coordinates, int shift);
} // namespace

planar_triangulation triangulate(const std::vector<double>& coordinates)
{
    planar_triangulation t;
    t.points = &coordinates;
    const size_t n = coordinates.size() / 2;
    if (n == 0) {
        throw std::runtime_error("could not find first point");
    }
    if (n >= no_index) {
        throw std::runtime_error("not triangulation");
    }
    sweep s(t, coordinates);
    const auto count = static_cast<uint32_t>(n);
    // A coordinate that is no finite number breaks the distance order and every orientation
    // test: such input is refused, not quietly thinned. So is one past 1e75: the circumcentres
    // that choose the seed and order the sweep take products of three coordinate differences,
    // which overflow to infinity and NaN from about 1e102 on, and the limit keeps a margin.
    constexpr double kLargestCoordinate = 1e75;
    for (uint32_t i = 0; i < count; ++i) {
        if (!s.finite(i)) {
            throw std::runtime_error("point coordinate is not a finite number");
        }
        if (std::fabs(s.x(i)) > kLargestCoordinate || std::fabs(s.y(i)) > kLargestCoordinate) {
            throw std::runtime_error("point coordinate is out of range");
        }
    }

    // Points of small magnitude are scaled up by one power of two, exactly, so that the largest
    // magnitude lies in [1, 2): the squared distances and circumcentres that order the sweep
    // would otherwise underflow (below about 1e-154 every distance is 0), while the exact tests
    // give the same answers for the scaled points. Results are indices; the centre is scaled
    // back.
    double largest_magnitude = 0.0;
    for (const double v : coordinates) {
        largest_magnitude = std::max(largest_magnitude, std::fabs(v));
    }
    const int shift = largest_magnitude > 0.0 && largest_magnitude < 1.0 ? -std::ilogb(largest_magnitude) : 0;
    std::vector<double> scaled;
    if (shift != 0) {
        scaled.reserve(coordinates.size());
        for (const double v : coordinates) {
            scaled.push_back(std::ldexp(v, shift));
        }
    }
    sweep_points(t, shift != 0 ? scaled : coordinates, shift);
    return t;
}

namespace {

void sweep_points(planar_triangulation& t, const std::vector<double>& coordinates, int shift)
{
    const size_t n = coordinates.size() / 2;
    sweep s(t, coordinates);
    const auto count = static_cast<uint32_t>(n);
    double min_x = std::numeric_limits<double>::infinity();
    double min_y = min_x;
    double max_x = -min_x;
    double max_y = -min_x;
    for (uint32_t i = 0; i < count; ++i) {
        if (!s.finite(i)) {
            continue;
        }
        min_x = std::min(min_x, s.x(i));
        min_y = std::min(min_y, s.y(i));
        max_x = std::max(max_x, s.x(i));
        max_y = std::max(max_y, s.y(i));
    }
    const double cx = (min_x + max_x) / 2.0;
    const double cy = (min_y + max_y) / 2.0;

    uint32_t i0 = no_index;
    double best = largest;
    for (uint32_t i = 0; i < count; ++i) {
        if (!s.finite(i)) {
            continue;
        }
        const double d = squared_distance(cx, cy, s.x(i), s.y(i));
        if (d < best) {
            i0 = i;
            best = d;
        }
    }
    if (i0 == no_index) {
        throw std::runtime_error("could not find first point");
    }
    uint32_t i1 = no_index;
    best = largest;
    for (uint32_t i = 0; i < count; ++i) {
        if (i == i0 || !s.finite(i)) {
            continue;
        }
        const double d = squared_distance(s.x(i0), s.y(i0), s.x(i), s.y(i));
        if (d < best && d > 0.0) {
            i1 = i;
            best = d;
        }
    }
    if (i1 == no_index) {
        throw std::runtime_error("could not find second point");
    }
    uint32_t i2 = no_index;
    double smallest_radius = largest;
    for (uint32_t i = 0; i < count; ++i) {
        if (i == i0 || i == i1 || !s.finite(i)) {
            continue;
        }
        const double r = circumradius(s.x(i0), s.y(i0), s.x(i1), s.y(i1), s.x(i), s.y(i));
        if (r < smallest_radius) {
            i2 = i;
            smallest_radius = r;
        }
    }
    if (!(smallest_radius < largest)) {
        throw std::runtime_error("not triangulation");
    }
    if (orient(s.x(i0), s.y(i0), s.x(i1), s.y(i1), s.x(i2), s.y(i2))) {
        std::swap(i1, i2);
    }
    circumcentre(s.x(i0), s.y(i0), s.x(i1), s.y(i1), s.x(i2), s.y(i2), t.centre_x, t.centre_y);

    std::vector<double> distances(n);
    for (uint32_t i = 0; i < count; ++i) {
        distances[i] = squared_distance(s.x(i), s.y(i), t.centre_x, t.centre_y);
    }
    // Points with a coordinate that is no finite number take no part: they would break the
    // ordering of the sort and every orientation test.
    std::vector<uint32_t> order;
    order.reserve(n);
    for (uint32_t i = 0; i < count; ++i) {
        if (s.finite(i)) {
            order.push_back(i);
        }
    }
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        if (distances[a] != distances[b]) {
            return distances[a] < distances[b];
        }
        if (s.x(a) != s.x(b)) {
            return s.x(a) < s.x(b);
        }
        return s.y(a) < s.y(b);
    });

    // The sweep runs on the points renumbered in insertion order: the hull front and the
    // triangles being flipped then lie in a recent window of the arrays instead of all over
    // them. Every result is mapped back to the caller's numbering at the end.
    std::vector<double> sorted(2 * n);
    uint32_t new_i0 = no_index, new_i1 = no_index, new_i2 = no_index;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t i = order[k];
        sorted[2 * size_t{k}] = s.x(i);
        sorted[2 * size_t{k} + 1] = s.y(i);
        new_i0 = i == i0 ? k : new_i0;
        new_i1 = i == i1 ? k : new_i1;
        new_i2 = i == i2 ? k : new_i2;
    }
    i0 = new_i0;
    i1 = new_i1;
    i2 = new_i2;
    sweep r(t, sorted);

    t.bucket_count = static_cast<size_t>(std::llround(std::ceil(std::sqrt(static_cast<double>(n)))));
    t.angle_buckets.assign(t.bucket_count, no_index);
    // Entries of points never on the hull stay no_index here and become 0 when mapped back.
    t.hull_previous.assign(n, no_index);
    t.hull_following.assign(n, no_index);
    t.hull_triangle.assign(n, 0);
    t.hull_first = i0;
    t.hull_following[i0] = t.hull_previous[i2] = i1;
    t.hull_following[i1] = t.hull_previous[i0] = i2;
    t.hull_following[i2] = t.hull_previous[i1] = i0;
    t.hull_triangle[i0] = 0;
    t.hull_triangle[i1] = 1;
    t.hull_triangle[i2] = 2;
    t.angle_buckets[r.angle_bucket(r.x(i0), r.y(i0))] = i0;
    t.angle_buckets[r.angle_bucket(r.x(i1), r.y(i1))] = i1;
    t.angle_buckets[r.angle_bucket(r.x(i2), r.y(i2))] = i2;
    const size_t half_edges = n < 3 ? 3 : 3 * (2 * n - 5);
    t.triangle_vertices.reserve(half_edges);
    t.opposite_half_edges.reserve(half_edges);
    r.append(i0, i1, i2, no_index, no_index, no_index);

    double xp = std::numeric_limits<double>::quiet_NaN();
    double yp = xp;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t i = k;
        const double x = r.x(i);
        const double y = r.y(i);
        if (k > 0 && same_point(x, y, xp, yp)) {
            continue;
        }
        xp = x;
        yp = y;
        if (same_point(x, y, r.x(i0), r.y(i0)) || same_point(x, y, r.x(i1), r.y(i1)) ||
            same_point(x, y, r.x(i2), r.y(i2))) {
            continue;
        }

        uint32_t start = no_index;
        const size_t key = r.angle_bucket(x, y);
        for (size_t j = 0; j < t.bucket_count; ++j) {
            const uint32_t h = t.angle_buckets[(key + j) % t.bucket_count];
            if (h != no_index && h != t.hull_following[h]) {
                start = t.hull_previous[h];
                break;
            }
        }
        if (start == no_index) {
            continue;
        }
        uint32_t e = start;
        bool visible = true;
        while (!orient(x, y, r.x(e), r.y(e), r.x(t.hull_following[e]), r.y(t.hull_following[e]))) {
            e = t.hull_following[e];
            if (e == start) {
                visible = false;
                break;
            }
        }
        if (!visible) {
            (void)r.insert_inside(i);
            continue;
        }

        uint32_t tri = r.append(e, i, t.hull_following[e], no_index, no_index, t.hull_triangle[e]);
        t.hull_triangle[i] = r.restore_delaunay(tri + 2);
        t.hull_triangle[e] = tri;

        uint32_t m = t.hull_following[e];
        for (;;) {
            const uint32_t q = t.hull_following[m];
            if (!orient(x, y, r.x(m), r.y(m), r.x(q), r.y(q))) {
                break;
            }
            tri = r.append(m, i, q, t.hull_triangle[i], no_index, t.hull_triangle[m]);
            t.hull_triangle[i] = r.restore_delaunay(tri + 2);
            t.hull_following[m] = m;
            m = q;
        }
        if (e == start) {
            for (;;) {
                const uint32_t q = t.hull_previous[e];
                if (!orient(x, y, r.x(q), r.y(q), r.x(e), r.y(e))) {
                    break;
                }
                tri = r.append(q, i, e, no_index, t.hull_triangle[e], t.hull_triangle[q]);
                r.restore_delaunay(tri + 2);
                t.hull_triangle[q] = tri;
                t.hull_following[e] = e;
                e = q;
            }
        }
        t.hull_previous[i] = e;
        t.hull_first = e;
        t.hull_previous[m] = i;
        t.hull_following[e] = i;
        t.hull_following[i] = m;
        t.angle_buckets[r.angle_bucket(x, y)] = i;
        t.angle_buckets[r.angle_bucket(r.x(e), r.y(e))] = e;
    }

    for (uint32_t& v : t.triangle_vertices) {
        v = order[v];
    }
    for (uint32_t& v : t.angle_buckets) {
        v = v == no_index ? no_index : order[v];
    }
    t.hull_first = order[t.hull_first];
    std::vector<uint32_t> mapped(n);
    for (std::vector<uint32_t>* a : {&t.hull_previous, &t.hull_following}) {
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t v = (*a)[k];
            mapped[order[k]] = v == no_index ? 0 : order[v];
        }
        a->swap(mapped);
    }
    for (uint32_t k = 0; k < count; ++k) {
        mapped[order[k]] = t.hull_triangle[k];
    }
    t.hull_triangle.swap(mapped);
    t.centre_x = std::ldexp(t.centre_x, -shift);
    t.centre_y = std::ldexp(t.centre_y, -shift);
}

} // namespace

} // namespace Vexlo::cg
