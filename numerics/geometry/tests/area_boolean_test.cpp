// Area boolean operations checked against Boost.Geometry's overlay on random star-shaped
// polygons (with and without holes) and on degenerate pairs: shared edges, touching vertices,
// identical rings, nearly collinear vertices. The comparison is by net area and by even-odd
// membership of sample points, since vertex order and start points may differ. The area bound is
// 1e-7 of the bounding square: Boost's crossing points are off by up to about 1e-8 of the
// coordinate range (checked against exact rational arithmetic), ours are correctly rounded.
#include "numerics/geometry/area_boolean.h"
#include "numerics/geometry/area_cleanup.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/multi_polygon.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Vexlo::cg;

namespace area_boolean_test {

namespace bg = boost::geometry;
using bpoint = bg::model::d2::point_xy<double>;
using bpolygon = bg::model::polygon<bpoint>; // clockwise outer rings, closed
using bmulti = bg::model::multi_polygon<bpolygon>;

// One polygon: an outer ring and optional holes, as plain point lists.
struct shape {
    std::vector<point_2d> outer;
    std::vector<std::vector<point_2d>> holes;
};

area_rings to_rings(const shape& s)
{
    area_rings r{{s.outer, false}};
    for (const auto& h : s.holes) {
        r.push_back({h, true});
    }
    return r;
}

bmulti to_boost(const shape& s)
{
    bpolygon p;
    for (const point_2d& q : s.outer) {
        p.outer().push_back({q.x, q.y});
    }
    for (const auto& h : s.holes) {
        p.inners().emplace_back();
        for (const point_2d& q : h) {
            p.inners().back().push_back({q.x, q.y});
        }
    }
    bg::correct(p);
    return bmulti{p};
}

// A star-shaped ring around (cx, cy): simple by construction.
std::vector<point_2d> star(std::mt19937& rng, double cx, double cy, double rmin, double rmax, int n)
{
    std::uniform_real_distribution<double> radius(rmin, rmax);
    std::vector<point_2d> ring;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * M_PI * i / n;
        const double r = radius(rng);
        ring.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return ring;
}

bool inside_even_odd(const point_2d& p, const area_rings& rings)
{
    bool in = false;
    for (const area_ring& r : rings) {
        in ^= point_in_ring(p, r);
    }
    return in;
}

double net_area(const area_rings& rings)
{
    double sum = 0.0;
    for (const area_ring& r : rings) {
        sum += r.is_hole ? -std::fabs(ring_area(r)) : std::fabs(ring_area(r));
    }
    return sum;
}

bmulti boost_result(area_operation op, const bmulti& a, const bmulti& b)
{
    bmulti out;
    switch (op) {
    case area_operation::intersection:
        bg::intersection(a, b, out);
        break;
    case area_operation::difference:
        bg::difference(a, b, out);
        break;
    case area_operation::exclusive_or:
        bg::sym_difference(a, b, out);
        break;
    case area_operation::union_:
        bg::union_(a, b, out);
        break;
    }
    return out;
}

// Compares the operation with Boost.Geometry by area and by sample points; also checks the
// orientation convention of the result rings.
void expect_matches_boost(const shape& a, const shape& b, std::mt19937& rng, const char* what)
{
    const area_rings ra = to_rings(a);
    const area_rings rb = to_rings(b);
    const bmulti ba = to_boost(a);
    const bmulti bb = to_boost(b);
    double lo = 1e300;
    double hi = -1e300;
    for (const auto* s : {&a, &b}) {
        for (const point_2d& p : s->outer) {
            lo = std::min({lo, p.x, p.y});
            hi = std::max({hi, p.x, p.y});
        }
    }
    std::uniform_real_distribution<double> coord(lo, hi);
    const double scale = (hi - lo) * (hi - lo);
    for (area_operation op : {area_operation::intersection, area_operation::difference,
                              area_operation::exclusive_or, area_operation::union_}) {
        area_rings ours;
        area_boolean_operation(op, ra, rb, ours);
        const bmulti theirs = boost_result(op, ba, bb);
        EXPECT_NEAR(net_area(ours), bg::area(theirs), 1e-7 * scale) << what << " op " << static_cast<int>(op);
        for (const area_ring& r : ours) {
            EXPECT_GE(r.points.size(), 3u);
            if (r.is_hole) {
                EXPECT_GT(ring_area(r), 0.0) << what;
            } else {
                EXPECT_LT(ring_area(r), 0.0) << what;
            }
        }
        int mismatches = 0;
        for (int i = 0; i < 200; ++i) {
            const point_2d p{coord(rng), coord(rng)};
            mismatches += inside_even_odd(p, ours) != bg::within(bpoint{p.x, p.y}, theirs);
        }
        EXPECT_EQ(mismatches, 0) << what << " op " << static_cast<int>(op);
    }
}

shape square(double x0, double y0, double size)
{
    return {{{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}}, {}};
}

} // namespace area_boolean_test

TEST(AreaBoolean, RandomPolygonsMatchBoostGeometry)
{
    using namespace area_boolean_test;
    std::mt19937 rng(20261214);
    for (int trial = 0; trial < 60; ++trial) {
        shape a{star(rng, 0.0, 0.0, 2.0, 10.0, 5 + trial % 17), {}};
        shape b{star(rng, 3.0, 1.0, 2.0, 10.0, 4 + trial % 23), {}};
        if (trial % 3 == 0) {
            a.holes.push_back(star(rng, 0.0, 0.0, 0.5, 1.5, 6));
        }
        if (trial % 4 == 1) {
            b.holes.push_back(star(rng, 3.0, 1.0, 0.5, 1.5, 7));
        }
        expect_matches_boost(a, b, rng, "random");
    }
}

// Jagged stars of some hundred vertices: long active edge lists with many bounds starting and
// ending in one beam, runs of crossings between the operands, and vertices on a coarse lattice
// in half the trials (shared heights, coincident edges and touching vertices).
TEST(AreaBoolean, JaggedStarsWithLongActiveListsMatchBoostGeometry)
{
    using namespace area_boolean_test;
    std::mt19937 rng(20261215);
    for (int trial = 0; trial < 6; ++trial) {
        shape a{star(rng, 0.0, 0.0, 90.0, 100.0, 300 + 40 * trial), {}};
        shape b{star(rng, 50.0, 10.0 * trial, 90.0, 100.0, 280 + 30 * trial), {}};
        if (trial % 2 == 1) {
            for (shape* s : {&a, &b}) {
                for (point_2d& q : s->outer) {
                    q = {std::round(q.x * 2.0) * 0.5, std::round(q.y * 2.0) * 0.5};
                }
                // Lattice points may repeat; a ring passing a point twice is no simple polygon.
                auto same = [](const point_2d& p, const point_2d& q) { return p.x == q.x && p.y == q.y; };
                s->outer.erase(std::unique(s->outer.begin(), s->outer.end(), same), s->outer.end());
            }
        }
        if (trial % 3 == 2) {
            a.holes.push_back(star(rng, 0.0, 0.0, 20.0, 40.0, 50));
        }
        expect_matches_boost(a, b, rng, "jagged");
    }
}

TEST(AreaBoolean, DegeneratePairsMatchBoostGeometry)
{
    using namespace area_boolean_test;
    std::mt19937 rng(7);
    struct Case {
        const char* what;
        shape a;
        shape b;
    };
    const std::vector<Case> cases = {
        {"shared edge", square(0, 0, 1), square(1, 0, 1)},
        {"shared half edge", square(0, 0, 2), square(2, 1, 2)},
        {"touching corners", square(0, 0, 1), square(1, 1, 1)},
        {"identical", square(0, 0, 1), square(0, 0, 1)},
        {"quarter overlap", square(0, 0, 2), square(1, 1, 2)},
        {"contained", square(0, 0, 4), square(1, 1, 1)},
        {"disjoint", square(0, 0, 1), square(3, 3, 1)},
        {"common bottom", square(0, 0, 2), {{{0.5, 0}, {1.5, 0}, {1, 3}}, {}}},
        {"near collinear",
         {{{0, 0}, {5, 1e-9}, {10, 0}, {10, 5}, {0, 5}}, {}},
         {{{2, -1}, {8, -1}, {8, 1e-9 / 2}, {2, 1e-9 / 2}}, {}}},
        {"hole shares outer edge",
         {{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{{1, 1}, {2, 1}, {2, 2}, {1, 2}}}},
         square(2, 1, 1)},
    };
    for (const Case& c : cases) {
        expect_matches_boost(c.a, c.b, rng, c.what);
    }
}

TEST(AreaBoolean, EmptyOperandsNestingAndIdenticalRings)
{
    using namespace area_boolean_test;
    const area_rings unit = to_rings(square(0, 0, 1));
    const area_rings none;
    EXPECT_TRUE(area_intersection(unit, none).empty());
    EXPECT_TRUE(area_difference(none, unit).empty());
    // Union with nothing normalises: the counter-clockwise input comes back clockwise.
    const area_rings u = area_union(unit, none);
    ASSERT_EQ(u.size(), 1u);
    EXPECT_DOUBLE_EQ(ring_area(u[0]), -1.0);
    EXPECT_FALSE(u[0].is_hole);
    // Identical rings bundle: intersection and union give the ring once, the others nothing.
    EXPECT_EQ(area_intersection(unit, unit).size(), 1u);
    EXPECT_EQ(area_union(unit, unit).size(), 1u);
    EXPECT_TRUE(area_difference(unit, unit).empty());
    EXPECT_TRUE(area_exclusive_or(unit, unit).empty());
    // A ring inside a ring is a hole by the even-odd rule, whatever its flag or orientation.
    area_rings nested = to_rings(square(0, 0, 4));
    nested.push_back({{{1, 1}, {2, 1}, {2, 2}, {1, 2}}, false});
    const area_rings n = area_union(nested, none);
    ASSERT_EQ(n.size(), 2u);
    EXPECT_DOUBLE_EQ(net_area(n), 15.0);
    // The result may be an operand.
    area_rings a = to_rings(square(0, 0, 2));
    area_boolean_operation(area_operation::intersection, a, to_rings(square(1, 1, 2)), a);
    EXPECT_DOUBLE_EQ(net_area(a), 1.0);
}

TEST(AreaBoolean, SplittingAtRepeatedPointsAndOverlap)
{
    using namespace area_boolean_test;
    // Two squares touching at one corner: their union passes (1, 1) twice and is split there
    // into two outer rings.
    const area_rings u = area_union(to_rings(square(0, 0, 1)), to_rings(square(1, 1, 1)));
    ASSERT_EQ(u.size(), 2u);
    for (const area_ring& r : u) {
        EXPECT_FALSE(r.is_hole);
        EXPECT_DOUBLE_EQ(ring_area(r), -1.0);
    }
    EXPECT_FALSE(area_overlaps(to_rings(square(0, 0, 1)), to_rings(square(1, 0, 1))));
    EXPECT_TRUE(area_overlaps(to_rings(square(0, 0, 2)), to_rings(square(1, 1, 2))));
    EXPECT_FALSE(area_overlaps(to_rings(square(0, 0, 2)), area_rings{}));
}

TEST(AreaBoolean, NonFiniteCoordinatesAreRefused)
{
    using namespace area_boolean_test;
    area_rings bad = to_rings(square(0, 0, 1));
    bad[0].points[2].y = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(area_overlaps(bad, to_rings(square(0, 0, 1))), std::runtime_error);
    bad[0].points[2].y = std::numeric_limits<double>::infinity();
    EXPECT_THROW(area_union(bad, area_rings{}), std::runtime_error);
}

// Self-intersecting rings with many vertices: no oracle library takes them, so the even-odd
// crossing test on the operands decides each sample point. Every operation answers, and
// correctly.
TEST(AreaBoolean, SelfIntersectingRingsFollowTheEvenOddRule)
{
    using namespace area_boolean_test;
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> coord(-10.0, 10.0);
    auto random_ring = [&](int n) {
        std::vector<point_2d> ring;
        for (int i = 0; i < n; ++i) {
            ring.push_back({coord(rng), coord(rng)});
        }
        return ring;
    };
    int answered = 0;
    for (int trial = 0; trial < 40; ++trial) {
        const area_rings a{{random_ring(5 + trial), false}};
        const area_rings b{{random_ring(4 + trial / 2), true}, {random_ring(6), false}};
        for (area_operation op : {area_operation::intersection, area_operation::difference,
                                  area_operation::exclusive_or, area_operation::union_}) {
            area_rings r;
            try {
                area_boolean_operation(op, a, b, r);
            } catch (const std::runtime_error& e) {
                ADD_FAILURE() << "trial " << trial << " op " << static_cast<int>(op) << ": " << e.what();
                continue;
            }
            ++answered;
            int mismatches = 0;
            for (int i = 0; i < 100; ++i) {
                const point_2d p{coord(rng), coord(rng)};
                const bool in_a = inside_even_odd(p, a);
                const bool in_b = inside_even_odd(p, b);
                const bool expected = op == area_operation::intersection ? in_a && in_b
                                      : op == area_operation::difference ? in_a && !in_b
                                      : op == area_operation::exclusive_or ? in_a != in_b
                                                                           : in_a || in_b;
                mismatches += inside_even_odd(p, r) != expected;
            }
            EXPECT_EQ(mismatches, 0) << "trial " << trial << " op " << static_cast<int>(op);
        }
    }
    EXPECT_EQ(answered, 160);
}

namespace area_boolean_exact {

// The even-odd area of an operation, exactly, by vertical slabs in rational arithmetic: every
// vertex x and every crossing x of two edges cuts the plane into slabs in which no edges cross;
// each trapezoid between neighbouring edges is inside an operand when an odd number of its
// edges lie below it. Input lines "op ringsA (n x y ...)... ringsB (n x y ...)...", op one of
// i d x u; one line out per case, the area rounded to a double.
const char* const slab_area_script = R"PY(
import sys
from fractions import Fraction as F
def rings(tok, k):
    out = []
    for _ in range(int(tok[k])):
        n = int(tok[k + 1]); k += 2
        out.append([(F(float(tok[k + 2 * i])), F(float(tok[k + 2 * i + 1]))) for i in range(n)])
        k += 2 * n - 1
    return out, k + 1
def edges(rs, operand):
    out = []
    for r in rs:
        for i in range(len(r)):
            a, b = r[i], r[(i + 1) % len(r)]
            if a[0] != b[0]:
                out.append(((a, b) if a[0] < b[0] else (b, a), operand))
    return out
def area(op, A, B):
    es = edges(A, 0) + edges(B, 1)
    xs = {p[0] for (e, _) in es for p in e}
    for i in range(len(es)):
        (p1, p2), _ = es[i]
        for j in range(i):
            (q1, q2), _ = es[j]
            d = (p2[0] - p1[0]) * (q2[1] - q1[1]) - (p2[1] - p1[1]) * (q2[0] - q1[0])
            if d != 0:
                t = ((q1[0] - p1[0]) * (q2[1] - q1[1]) - (q1[1] - p1[1]) * (q2[0] - q1[0])) / d
                x = p1[0] + t * (p2[0] - p1[0])
                if p1[0] < x < p2[0] and q1[0] < x < q2[0]:
                    xs.add(x)
    xs = sorted(xs)
    y = lambda e, x: e[0][1] + (e[1][1] - e[0][1]) * (x - e[0][0]) / (e[1][0] - e[0][0])
    total = F(0)
    for x0, x1 in zip(xs, xs[1:]):
        xm = (x0 + x1) / 2
        act = sorted((y(e, xm), y(e, x0), y(e, x1), k) for (e, k) in es if e[0][0] <= x0 and e[1][0] >= x1)
        inside = [False, False]
        for lo, hi in zip(act, act[1:]):
            inside[lo[3]] = not inside[lo[3]]
            a, b = inside
            if {'i': a and b, 'd': a and not b, 'x': a != b, 'u': a or b}[op]:
                total += ((hi[1] - lo[1]) + (hi[2] - lo[2])) * (x1 - x0) / 2
    return total
for line in sys.stdin:
    tok = line.split()
    if not tok:
        continue
    A, k = rings(tok, 1)
    B, k = rings(tok, k)
    print(repr(float(area(tok[0], A, B))))
)PY";

struct exact_case {
    area_operation op;
    area_rings a;
    area_rings b;
};

char op_letter(area_operation op)
{
    return op == area_operation::intersection ? 'i'
           : op == area_operation::difference ? 'd'
           : op == area_operation::exclusive_or ? 'x'
                                                 : 'u';
}

std::string to_line(const exact_case& c)
{
    std::string line(1, op_letter(c.op));
    char buffer[64];
    for (const area_rings* rings : {&c.a, &c.b}) {
        line += ' ' + std::to_string(rings->size());
        for (const area_ring& r : *rings) {
            line += ' ' + std::to_string(r.points.size());
            for (const point_2d& p : r.points) {
                std::snprintf(buffer, sizeof buffer, " %.17g %.17g", p.x, p.y);
                line += buffer;
            }
        }
    }
    return line;
}

// Even-odd areas of the cases from the exact slab oracle, in order; empty when python3 is
// missing (the calling test has then failed or been marked skipped).
std::vector<double> exact_areas(const std::vector<exact_case>& cases)
{
    std::vector<std::string> input;
    for (const exact_case& c : cases) {
        input.push_back(to_line(c));
    }
    std::vector<double> out;
    for (const std::string& line : vexlo_test::run_python(slab_area_script, input)) {
        if (!line.empty()) {
            out.push_back(std::strtod(line.c_str(), nullptr)); // subnormal areas too
        }
    }
    return out;
}

area_rings one_ring(std::vector<point_2d> points) { return {{std::move(points), false}}; }

} // namespace area_boolean_exact

// Operands read by the even-odd rule may cross themselves, and edges of both operands may pass
// through one point (three or more edges crossing at one place, or crossings a few units in the
// last place apart that rounding puts out of order): every such operation answers, with the
// area that exact rational arithmetic gives for the even-odd regions.
TEST(AreaBoolean, SelfCrossingRingsAndCrossingsAtOnePointMatchExactAreas)
{
    using namespace area_boolean_exact;
    VEXLO_REQUIRE_PYTHON();
    std::vector<exact_case> cases = {
        // Triangle minus a bow-tie whose own crossing (2, 2.5) lies on the triangle's edge.
        {area_operation::difference, one_ring({{4, 4}, {3, 3}, {0, 1}}), one_ring({{3, 1}, {1, 4}, {1, 3}, {3, 2}})},
        // Union of a triangle and a bow-tie, again three edges through (2, 2.5).
        {area_operation::union_, one_ring({{0, 0}, {0, 1}, {4, 4}}), one_ring({{2, 3}, {2, 1}, {5, 1}, {1, 3}})},
        {area_operation::exclusive_or, one_ring({{5, 0}, {0, 0}, {3, 3}, {1, 4}}),
         one_ring({{3, 5}, {2, 4}, {3, 1}, {5, 0}})},
        {area_operation::union_, one_ring({{0, 0}, {3, 1}, {0, 3}, {2, 2}}),
         one_ring({{3, 0}, {4, 1}, {2, 4}, {1, 3}})},
        // Edges of subnormal height (a grid point at 0 moved by a unit in the last place)
        // whose slopes are both infinite, crossing each other.
        {area_operation::exclusive_or, one_ring({{1, 0}, {3.0000000000000004, 0x1p-1074}, {0.9999999999999999, 3}}),
         one_ring({{1, -0x1p-1074}, {4, 2}, {1.9999999999999998, 0x1p-1074}})},
        {area_operation::union_, one_ring({{3, 1}, {0.9999999999999999, 3}, {2.999999999999999, 4.999999999999998}}),
         one_ring({{5.999999999999999, -0x1p-1074}, {9.000000000000002, -0x1p-1073}, {9, 0}, {7.000000000000002, 6}})},
        // Four edges through the centre of a square: both diagonals and both mid-lines.
        {area_operation::intersection, one_ring({{0, 0}, {2, 2}, {2, 0}, {0, 2}}),
         one_ring({{1, -1}, {1, 3}, {3, 1}, {-1, 1}})},
    };
    // Seeded random batch: rings of 3 to 10 vertices on a 6 x 6 grid, half of them moved by a
    // few units in the last place, and two-ring operands; then rings on a grid from 0 moved by
    // a few units in the last place (subnormal coordinates beside 0).
    std::mt19937 rng(20261216);
    std::uniform_int_distribution<int> grid(1, 6);
    std::uniform_int_distribution<int> ulps(-4, 4);
    std::uniform_int_distribution<int> vertices(3, 10);
    auto ring = [&](bool jitter) {
        std::vector<point_2d> r(static_cast<size_t>(vertices(rng)));
        for (point_2d& p : r) {
            p = {grid(rng) + (jitter ? ulps(rng) * 0x1p-50 : 0.0), grid(rng) + (jitter ? ulps(rng) * 0x1p-50 : 0.0)};
        }
        return r;
    };
    auto moved = [&](double v) {
        for (int k = ulps(rng) / 2; k != 0; k += k > 0 ? -1 : 1) {
            v = std::nextafter(v, k > 0 ? 10.0 : -10.0);
        }
        return v;
    };
    auto ring_from_zero = [&]() {
        std::vector<point_2d> r(static_cast<size_t>(vertices(rng)) / 2 + 2);
        for (point_2d& p : r) {
            p = {moved(grid(rng) - 1.0), moved(grid(rng) - 1.0)};
        }
        return r;
    };
    const area_operation ops[] = {area_operation::intersection, area_operation::difference,
                                  area_operation::exclusive_or, area_operation::union_};
    for (int trial = 0; trial < 400; ++trial) {
        const bool jitter = trial % 2 == 1;
        exact_case c{ops[trial % 4], one_ring(ring(jitter)), one_ring(ring(jitter))};
        if (trial % 5 == 0) {
            c.b.push_back({ring(jitter), true});
        }
        cases.push_back(std::move(c));
    }
    for (int trial = 0; trial < 80; ++trial) {
        exact_case c{ops[trial % 4], one_ring(ring_from_zero()), one_ring(ring_from_zero())};
        if (trial % 3 == 0) {
            c.a.push_back({ring_from_zero(), false});
        }
        cases.push_back(std::move(c));
    }
    const std::vector<double> expected = exact_areas(cases);
    ASSERT_EQ(expected.size(), cases.size());
    int failed = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const exact_case& c = cases[i];
        area_rings r;
        try {
            area_boolean_operation(c.op, c.a, c.b, r);
        } catch (const std::runtime_error& e) {
            ADD_FAILURE() << "case " << i << " " << to_line(c) << ": " << e.what();
            ++failed;
            continue;
        }
        EXPECT_NEAR(area_boolean_test::net_area(r), expected[i], 1e-12 * 36.0) << "case " << i << " " << to_line(c);
    }
    EXPECT_EQ(failed, 0);
}

// Clean-up by self-union takes the same operands: a bow-tie and a triangle through its
// crossing, as one area, repaired and offset by 0 keep their even-odd area.
TEST(AreaBoolean, RepairAndOffsetTakeSelfCrossingAreas)
{
    using namespace area_boolean_exact;
    VEXLO_REQUIRE_PYTHON();
    const std::vector<area_rings> areas = {
        {{{{0, 0}, {0, 1}, {4, 4}}, false}, {{{2, 3}, {2, 1}, {5, 1}, {1, 3}}, false}},
        {{{{4, 4}, {3, 3}, {0, 1}}, false}, {{{3, 1}, {1, 4}, {1, 3}, {3, 2}}, true}},
    };
    std::vector<exact_case> cases;
    for (const area_rings& a : areas) {
        cases.push_back({area_operation::union_, a, {}});
    }
    const std::vector<double> expected = exact_areas(cases);
    ASSERT_EQ(expected.size(), cases.size());
    for (size_t i = 0; i < areas.size(); ++i) {
        area_rings repaired = areas[i];
        ASSERT_NO_THROW(repair_area(repaired, 1e-9)) << i;
        EXPECT_NEAR(area_boolean_test::net_area(repaired), expected[i], 1e-12) << i;
        area_rings offset = areas[i];
        ASSERT_NO_THROW(offset_area(offset, 0.0)) << i;
        EXPECT_NEAR(area_boolean_test::net_area(offset), expected[i], 1e-12) << i;
    }
}
