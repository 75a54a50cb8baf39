// Area boolean operations checked against Boost.Geometry's overlay on random star-shaped
// polygons (with and without holes) and on degenerate pairs: shared edges, touching vertices,
// identical rings, nearly collinear vertices. The comparison is by net area and by even-odd
// membership of sample points, since vertex order and start points may differ. The area bound is
// 1e-7 of the bounding square: Boost's crossing points are off by up to about 1e-8 of the
// coordinate range (checked against exact rational arithmetic), ours are correctly rounded.
#include "numerics/geometry/area_boolean.h"

#include <gtest/gtest.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/multi_polygon.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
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
// crossing test on the operands decides each sample point. Every operation either answers
// correctly or throws; it never crashes or answers wrongly.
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
            } catch (const std::runtime_error&) {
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
    EXPECT_GT(answered, 100);
}
