// Triangulation checked against geometry it must satisfy whatever the insertion order: every
// triangle clockwise, no input point strictly inside any triangle's circumcircle, the triangles
// tiling the convex hull (areas add up to the hull's area from an independent monotone-chain
// hull), and the half-edge twins consistent. Then the small fixed cases and the failures.
#include "numerics/geometry/triangulation.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Vexlo::cg;

namespace triangulation_test {

struct xy {
    double x;
    double y;
};

xy at(const std::vector<double>& c, uint32_t i) { return {c[2 * i], c[2 * i + 1]}; }

double cross(xy o, xy a, xy b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// Twice the area of the convex hull (Andrew's monotone chain), independent of the sweep.
double hull_area2(std::vector<xy> p)
{
    std::sort(p.begin(), p.end(), [](xy a, xy b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    std::vector<xy> h(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) {
            --k;
        }
        h[k++] = p[i];
    }
    for (size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && cross(h[k - 2], h[k - 1], p[i]) <= 0) {
            --k;
        }
        h[k++] = p[i];
    }
    // Summed relative to the first hull point: products of raw coordinates far from the origin
    // would cancel away the digits that matter.
    double a = 0;
    for (size_t i = 0; i + 1 < k; ++i) {
        a += cross(h[0], h[i], h[i + 1]);
    }
    return a;
}

// Long-double in-circle determinant: positive when d lies strictly inside the circle through the
// counter-clockwise triangle a, b, c.
long double in_circle(xy a, xy b, xy c, xy d)
{
    const long double ax = a.x - d.x, ay = a.y - d.y, bx = b.x - d.x, by = b.y - d.y, cx = c.x - d.x, cy = c.y - d.y;
    return (ax * ax + ay * ay) * (bx * cy - cx * by) - (bx * bx + by * by) * (ax * cy - cx * ay) +
           (cx * cx + cy * cy) * (ax * by - bx * ay);
}

void check_delaunay(const std::vector<double>& c, const planar_triangulation& t)
{
    const size_t n = c.size() / 2;
    const auto& tv = t.triangle_vertices;
    const auto& he = t.opposite_half_edges;
    ASSERT_EQ(tv.size() % 3, 0u);
    ASSERT_EQ(he.size(), tv.size());
    double area2 = 0;
    for (size_t e = 0; e < tv.size(); e += 3) {
        const xy a = at(c, tv[e]), b = at(c, tv[e + 1]), d = at(c, tv[e + 2]);
        const double o = cross(a, b, d);
        EXPECT_LT(o, 0.0) << "triangle " << e / 3 << " is not clockwise";
        area2 -= o;
        double scale = 0;
        for (const xy q : {a, b, d}) {
            scale = std::max({scale, std::fabs(q.x), std::fabs(q.y)});
        }
        for (uint32_t i = 0; i < n; ++i) {
            // a, d, b is the counter-clockwise order.
            EXPECT_LE(in_circle(a, d, b, at(c, i)), 1e-9L * scale * scale * scale * scale)
                << "point " << i << " inside the circumcircle of triangle " << e / 3;
        }
    }
    for (size_t e = 0; e < he.size(); ++e) {
        if (he[e] != no_index) {
            ASSERT_LT(he[e], he.size());
            EXPECT_EQ(he[he[e]], e);
            // The twin runs the other way: its start is this edge's end.
            EXPECT_EQ(tv[he[e]], tv[e - e % 3 + (e + 1) % 3]);
        }
    }
    std::vector<xy> pts;
    for (uint32_t i = 0; i < n; ++i) {
        pts.push_back(at(c, i));
    }
    EXPECT_NEAR(area2, hull_area2(pts), 1e-9 * std::fabs(hull_area2(pts)));
    EXPECT_NEAR(t.hull_area_sum(), hull_area2(pts), 1e-9 * std::fabs(hull_area2(pts)))
        << "the hull ring runs clockwise: its trapezoid sum is twice the area";
}

std::string failure_of(const std::vector<double>& c)
{
    try {
        triangulate(c);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

} // namespace triangulation_test

TEST(Triangulation, RandomAndGriddedPointSetsAreDelaunayAndTileTheHull)
{
    using namespace triangulation_test;
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> u(-5000.0, 5000.0);
    for (const size_t n : {4u, 10u, 100u, 2000u}) {
        std::vector<double> c;
        for (size_t i = 0; i < n; ++i) {
            c.push_back(u(random));
            c.push_back(u(random) - 1e6); // all negative y: the centre is the true box centre
        }
        const planar_triangulation t = triangulate(c);
        check_delaunay(c, t);
        // Random points: every one is used.
        std::set<uint32_t> used(t.triangle_vertices.begin(), t.triangle_vertices.end());
        EXPECT_EQ(used.size(), n);
    }
    // A regular grid: many cocircular quadruples and collinear hull points.
    std::vector<double> grid;
    for (int i = 0; i < 12; ++i) {
        for (int j = 0; j < 9; ++j) {
            grid.push_back(100.0 * i);
            grid.push_back(50.0 * j);
        }
    }
    const planar_triangulation g = triangulate(grid);
    check_delaunay(grid, g);
    EXPECT_EQ(g.triangle_count(), 2u * 11 * 8);
}

TEST(Triangulation, SmallSetsAndDuplicates)
{
    using namespace triangulation_test;
    const std::vector<double> three{0, 0, 1, 0, 0, 1};
    const planar_triangulation t = triangulate(three);
    ASSERT_EQ(t.triangle_count(), 1u);
    check_delaunay(three, t);
    for (const uint32_t h : t.opposite_half_edges) {
        EXPECT_EQ(h, no_index);
    }

    const std::vector<double> square{0, 0, 1, 0, 1, 1, 0, 1};
    const planar_triangulation s = triangulate(square);
    ASSERT_EQ(s.triangle_count(), 2u);
    check_delaunay(square, s);
    EXPECT_EQ(std::count(s.opposite_half_edges.begin(), s.opposite_half_edges.end(), no_index), 4);

    // The repeated point (index 4, a copy of index 1) is in no triangle.
    const std::vector<double> repeated{0, 0, 10, 0, 10, 10, 0, 10, 10, 0, 4, 6};
    const planar_triangulation r = triangulate(repeated);
    check_delaunay(repeated, r);
    const std::set<uint32_t> used(r.triangle_vertices.begin(), r.triangle_vertices.end());
    EXPECT_EQ(used.size(), 5u);
    EXPECT_EQ(used.count(1) + used.count(4), 1u);

    // Points without finite coordinates are refused, wherever they stand.
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    const std::string refused = "point coordinate is not a finite number";
    EXPECT_EQ(failure_of({0, 0, nan, 1, 1, 0, 0, 1}), refused);
    EXPECT_EQ(failure_of({0, 0, 1, 0, 0, 1, inf, 2}), refused);
    EXPECT_EQ(failure_of({nan, nan, 1, 1}), refused);

    // Coordinates so large that the exact in-circle test overflows are refused too: with them
    // (a river profile's 1e308) the edge flips went on for ever. 1e75 itself still triangulates.
    const std::string too_large = "point coordinate is out of range";
    EXPECT_EQ(failure_of({1, -1e308, 0, 0, 1, 1, 11, 1e308, 2, 5}), too_large);
    EXPECT_EQ(failure_of({0, 0, -1e76, 1, 1, 0, 0, 1}), too_large);
    EXPECT_EQ(failure_of({0, 0, 1e75, 0, 0, -1e75, -1e75, 1e75}), "");
}

TEST(Triangulation, SetsWithoutTriangulationThrow)
{
    using triangulation_test::failure_of;
    EXPECT_EQ(failure_of({}), "could not find first point");
    EXPECT_EQ(failure_of({3, 4}), "could not find second point");
    EXPECT_EQ(failure_of({3, 4, 3, 4, 3, 4}), "could not find second point");
    EXPECT_EQ(failure_of({0, 0, 1, 1, 2, 2, 3, 3}), "not triangulation");
    EXPECT_EQ(failure_of({0, 0, 5, 5}), "not triangulation");
}

// Points in general position, far from the origin: the same triangles as SciPy's Delaunay
// (Qhull), from the table written by tests/data/gen_oracles.py.
TEST(Triangulation, SameTrianglesAsScipyDelaunay)
{
    std::ifstream file(std::string(VEXLO_TEST_DATA_DIR) + "/delaunay_scipy.txt");
    ASSERT_TRUE(file) << "oracle table missing";
    std::string tag;
    size_t n = 0;
    file >> tag >> n;
    ASSERT_EQ(tag, "P");
    std::vector<double> c(2 * n);
    for (double& v : c) {
        file >> v;
    }
    size_t m = 0;
    file >> tag >> m;
    ASSERT_EQ(tag, "T");
    std::set<std::array<uint32_t, 3>> expected;
    for (size_t i = 0; i < m; ++i) {
        std::array<uint32_t, 3> t{};
        file >> t[0] >> t[1] >> t[2];
        expected.insert(t);
    }
    ASSERT_TRUE(file);
    const planar_triangulation t = triangulate(c);
    std::set<std::array<uint32_t, 3>> got;
    for (size_t e = 0; e < t.triangle_vertices.size(); e += 3) {
        std::array<uint32_t, 3> tri{t.triangle_vertices[e], t.triangle_vertices[e + 1], t.triangle_vertices[e + 2]};
        std::sort(tri.begin(), tri.end());
        got.insert(tri);
    }
    EXPECT_EQ(got.size(), t.triangle_count());
    EXPECT_EQ(got, expected);
}

// Points within an ulp of one another's lines and circles: the exact tests keep the result a
// triangulation (every point used once the duplicates are gone, the twins consistent).
TEST(Triangulation, NearlyDegenerateGridStaysConsistent)
{
    using namespace triangulation_test;
    std::vector<double> c;
    for (int i = 0; i < 20; ++i) {
        for (int j = 0; j < 20; ++j) {
            const double x = 6.1e6 + 0.1 * i;
            const double y = 4.5e5 + 0.1 * j;
            c.push_back((i + j) % 3 == 0 ? std::nextafter(x, 1e300) : x);
            c.push_back((i * j) % 5 == 0 ? std::nextafter(y, 0.0) : y);
        }
    }
    const planar_triangulation t = triangulate(c);
    check_delaunay(c, t);
    const std::set<uint32_t> used(t.triangle_vertices.begin(), t.triangle_vertices.end());
    EXPECT_EQ(used.size(), 400u);
}

namespace triangulation_exact {

// Checks a triangulation in rational arithmetic (Python's fractions), points as hexadecimal
// doubles. Input per set: "P n x y ..." and "T m a b c ...". Output per set: the number of
// triangles not strictly clockwise, the number of (triangle, used point) pairs with the point
// strictly inside the triangle's circumcircle, and 1 when the triangles' areas add up exactly
// to the area of the convex hull of the points they use, else 0.
const char* const exact_check_script = R"PY(
import sys
from fractions import Fraction as F
def cross(o, a, b):
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0])
def hull_area2(p):
    p = sorted(set(p))
    if len(p) < 3:
        return 0
    def chain(points):
        h = []
        for q in points:
            while len(h) >= 2 and cross(h[-2], h[-1], q) <= 0:
                h.pop()
            h.append(q)
        return h[:-1]
    h = chain(p) + chain(p[::-1])
    return sum(cross(h[0], h[i], h[i + 1]) for i in range(1, len(h) - 1))
def in_circle(a, b, c, d):
    m = [(p[0] - d[0], p[1] - d[1]) for p in (a, b, c)]
    (ax, ay), (bx, by), (cx, cy) = m
    return ((ax * ax + ay * ay) * (bx * cy - cx * by) + (bx * bx + by * by) * (cx * ay - ax * cy)
            + (cx * cx + cy * cy) * (ax * by - bx * ay))
lines = [l.split() for l in sys.stdin if l.strip()]
for k in range(0, len(lines), 2):
    p, t = lines[k], lines[k + 1]
    n = int(p[1])
    # Every double is an integer multiple of 2^-1074: in that unit the points are integers,
    # and the signs and equalities below are those of the rational values.
    unit = lambda v: int(F(float.fromhex(v)) * 2 ** 1074)
    pts = [(unit(p[2 + 2 * i]), unit(p[3 + 2 * i])) for i in range(n)]
    m = int(t[1])
    tris = [tuple(int(v) for v in t[2 + 3 * i:5 + 3 * i]) for i in range(m)]
    used = sorted({v for tr in tris for v in tr})
    not_clockwise = inside = 0
    area2 = 0
    for a, b, c in tris:
        o = cross(pts[a], pts[b], pts[c])
        not_clockwise += o >= 0
        area2 -= o
        inside += sum(1 for i in used if in_circle(pts[a], pts[c], pts[b], pts[i]) > 0)
    print(not_clockwise, inside, int(area2 == hull_area2([pts[i] for i in used])))
)PY";

std::string hex(double v)
{
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%a", v);
    return buffer;
}

// Equal by the rule of the header: within 2^-52 relative to the magnitude in both coordinates.
bool same_by_rule(double ax, double ay, double bx, double by)
{
    const double e = 0x1p-52;
    return std::fabs(ax - bx) <= e * std::max(std::fabs(ax), std::fabs(bx)) &&
           std::fabs(ay - by) <= e * std::max(std::fabs(ay), std::fabs(by));
}

} // namespace triangulation_exact

// Points a few units in the last place off a grid, so that distances from the sweep's centre
// round out of order, and the same sets scaled down to magnitudes where squared distances
// underflow, down to the subnormal range. Every point that no other point duplicates by the
// header's rule is a vertex, the twins of the half-edges agree, and in exact arithmetic the
// triangles are clockwise, tile the convex hull of the points used and have no used point
// strictly inside a circumcircle.
TEST(Triangulation, EveryDistinctPointIsAVertexAndTheResultIsDelaunayExactly)
{
    using namespace triangulation_exact;
    VEXLO_REQUIRE_PYTHON();
    std::vector<std::vector<double>> sets = {
        // Point 2 lies strictly inside the hull; the sweep met it after points enclosing it.
        {3.0000000000000004, 3.9999999999999996, 4.0000000000000018, 0.99999999999999989, 2.0000000000000004,
         1.0000000000000002, 3.0000000000000009, 4.0000000000000018, 1.9999999999999996, 0.99999999999999989},
        // Point 5 comes after points whose hull edge it lies on; the flips that follow its
        // insertion move that hull edge.
        {2, 2, 5.0000000000000009, 3.9999999999999996, 5.0000000000000009, 1.0000000000000002, 4.0000000000000018,
         4.9999999999999973, 2.9999999999999996, 1, 3.0000000000000013, 1, 1.0000000000000007, 0.99999999999999989,
         1.0000000000000002, 1.9999999999999993, 4.9999999999999973, 4.9999999999999991, 3, 2.9999999999999991,
         2.9999999999999987, 1, 4.0000000000000027, 2.9999999999999996},
        // A subnormal grid: integer multiples of the least double.
        {0.0, 0.0, 0x1p-1074, 0.0, 0x1p-1073, 0x1p-1074, 0.0, 0x1p-1073, 0x1.8p-1073, 0x1.8p-1073},
    };
    std::mt19937_64 rng(20261216);
    std::uniform_int_distribution<int> grid(0, 4);
    std::uniform_int_distribution<int> ulps(-3, 3);
    auto jittered = [&](double v) {
        for (int k = ulps(rng); k != 0; k += k > 0 ? -1 : 1) {
            v = std::nextafter(v, k > 0 ? 10.0 : -10.0);
        }
        return v;
    };
    for (int trial = 0; trial < 80; ++trial) {
        std::vector<double> c;
        const int n = trial % 8 == 7 ? 80 : trial % 4 == 3 ? 30 : 12;
        for (int i = 0; i < 2 * n; ++i) {
            c.push_back(jittered(1.0 + grid(rng)));
        }
        sets.push_back(c);
        if (trial % 4 == 0) {
            for (const int m : {-300, -600, -1000}) {
                std::vector<double> small;
                for (const double v : c) {
                    small.push_back(std::ldexp(v, m));
                }
                sets.push_back(small);
            }
        }
    }
    std::vector<std::string> input;
    for (const std::vector<double>& c : sets) {
        const size_t n = c.size() / 2;
        planar_triangulation t;
        try {
            t = triangulate(c);
        } catch (const std::runtime_error& e) {
            ADD_FAILURE() << "set " << input.size() / 2 << ": " << e.what();
        }
        const std::set<uint32_t> used(t.triangle_vertices.begin(), t.triangle_vertices.end());
        std::string points = "P " + std::to_string(n);
        for (size_t i = 0; i < n; ++i) {
            points += ' ' + hex(c[2 * i]) + ' ' + hex(c[2 * i + 1]);
            bool duplicated = false;
            for (size_t k = 0; k < n; ++k) {
                duplicated = duplicated || (k != i && same_by_rule(c[2 * i], c[2 * i + 1], c[2 * k], c[2 * k + 1]));
            }
            EXPECT_TRUE(duplicated || used.count(static_cast<uint32_t>(i)) == 1)
                << "set " << input.size() / 2 << ": point " << i << " is in no triangle";
        }
        // Twins as the header describes them: each runs the other way along the same edge.
        const auto& tv = t.triangle_vertices;
        const auto& he = t.opposite_half_edges;
        ASSERT_EQ(he.size(), tv.size());
        for (size_t e = 0; e < he.size(); ++e) {
            if (he[e] != no_index) {
                ASSERT_LT(he[e], he.size());
                EXPECT_TRUE(he[he[e]] == e && tv[he[e]] == tv[e - e % 3 + (e + 1) % 3])
                    << "set " << input.size() / 2 << ": half-edge " << e << " and its twin disagree";
            }
        }
        std::string triangles = "T " + std::to_string(t.triangle_count());
        for (const uint32_t v : t.triangle_vertices) {
            triangles += ' ' + std::to_string(v);
        }
        input.push_back(points);
        input.push_back(triangles);
    }
    const std::vector<std::string> checks = vexlo_test::run_python(exact_check_script, input);
    ASSERT_GE(checks.size(), sets.size());
    for (size_t k = 0; k < sets.size(); ++k) {
        EXPECT_EQ(checks[k], "0 0 1") << "set " << k << ": triangles not clockwise, points inside circumcircles, "
                                      << "tiling of the hull";
    }
}
