// Regions of the area queries: construction by kind, and intersection against Shapely (GEOS)
// over random boxes, oriented rectangles, polygons and ring sets with holes.
#include "spd2/reading/region.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace region_test {

using namespace Vexlo::cg;

area_ring ring_of(std::vector<point_2d> points, bool hole = false)
{
    return area_ring{std::move(points), hole};
}

rectangle turned(double x, double y, double length, double width, double angle)
{
    return rectangle{x, y, length, width, std::cos(angle), std::sin(angle)};
}

std::string wkt_ring(const std::vector<point_2d>& points)
{
    std::ostringstream out;
    out.precision(17);
    out << "(";
    for (const point_2d& p : points) {
        out << p.x << " " << p.y << ", ";
    }
    out << points.front().x << " " << points.front().y << ")";
    return out.str();
}

std::vector<point_2d> corners(const rectangle& r)
{
    return {r.corner(0), r.corner(1), r.corner(2), r.corner(3)};
}

// A star-shaped simple polygon around (cx, cy).
std::vector<point_2d> star(std::mt19937& rng, double cx, double cy, double radius)
{
    std::uniform_real_distribution<double> unit(0.3, 1.0);
    const int n = 5 + static_cast<int>(rng() % 5);
    std::vector<point_2d> out;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * M_PI * (i + 0.5 * unit(rng)) / n;
        const double r = radius * unit(rng);
        out.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return out;
}

} // namespace region_test

TEST(Region, ConstructionByKind)
{
    using namespace region_test;
    EXPECT_EQ(region().kind(), region::kEmpty);
    EXPECT_EQ(region().min_x(), DBL_MAX);
    EXPECT_EQ(region(true).kind(), region::kPlane);
    EXPECT_EQ(region(true).max_y(), INFINITY);
    // Unusable inputs: empty, or the whole plane by the caller's flag.
    EXPECT_EQ(region::from_box(0, 0, 0, 0).kind(), region::kEmpty);
    EXPECT_EQ(region::from_box(0, 0, 0, 0, true).kind(), region::kPlane);
    EXPECT_EQ(region::from_bounds(2, 1, 0, 1).kind(), region::kEmpty);
    EXPECT_EQ(region::from_bounds(NAN, 1, 0, 1).kind(), region::kEmpty);
    EXPECT_EQ(region::from_rings({ring_of({}), ring_of({})}).kind(), region::kEmpty);
    EXPECT_EQ(region::from_rectangle({0, 0, 2, 1, 0.6, 0.81}).kind(), region::kEmpty);

    const region box = region::from_box(1, 2, 4, 6);
    EXPECT_EQ(box.kind(), region::kBox);
    EXPECT_EQ(box.rect(), (rectangle{1, 2, 3, 4, 1, 0}));
    EXPECT_EQ(box.rings().front().points, (std::vector<point_2d>{{1, 2}, {4, 2}, {4, 6}, {1, 6}}));

    const region oriented = region::from_rectangle({0, 0, 2, 1, 0.6, 0.8});
    EXPECT_EQ(oriented.kind(), region::kRectangle);
    EXPECT_DOUBLE_EQ(oriented.min_x(), -0.8);
    EXPECT_DOUBLE_EQ(oriented.max_y(), 2.2);
    // Direction (0, 1) is axis-parallel: the box of its corners.
    const region upright = region::from_rectangle({5, 5, 2, 1, 0.0, 1.0});
    EXPECT_EQ(upright.kind(), region::kBox);
    EXPECT_TRUE(upright.near(region::from_box(4, 5, 5, 7), 1e-12));
    // Every direction ends in the first quadrant with the same corners.
    for (double angle : {0.5, 2.0, 3.5, 5.5}) {
        SCOPED_TRACE(angle);
        const rectangle r = turned(10, -3, 4, 1.5, angle);
        const region g = region::from_rectangle(r);
        ASSERT_EQ(g.kind(), region::kRectangle);
        EXPECT_GE(g.rect().direction_x, 0.0);
        EXPECT_GE(g.rect().direction_y, 0.0);
        for (const point_2d& c : corners(r)) {
            bool found = false;
            for (const point_2d& d : corners(g.rect())) {
                found = found || (std::fabs(c.x - d.x) < 1e-12 && std::fabs(c.y - d.y) < 1e-12);
            }
            EXPECT_TRUE(found) << c.x << " " << c.y;
        }
    }
    // A closed five-point rectangular ring is a rectangle; a parallelogram stays a polygon.
    const rectangle r = turned(3, 4, 5, 2, 0.4);
    std::vector<point_2d> closed = corners(r);
    closed.push_back(closed.front());
    EXPECT_EQ(region::from_rings({ring_of(closed)}).kind(), region::kRectangle);
    EXPECT_TRUE(region::from_rings({ring_of(closed)}).near(region::from_rectangle(r), 1e-9));
    EXPECT_EQ(region::from_rings({ring_of({{0, 0}, {4, 0}, {5, 2}, {1, 2}})}).kind(), region::kPolygon);
    // Ring sets by net area; the plane with holes is unbounded.
    const area_ring outer = ring_of({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {-1, 5}});
    const area_ring hole = ring_of({{2, 2}, {4, 2}, {4, 4}}, true);
    const region rings = region::from_rings({outer, hole});
    EXPECT_EQ(rings.kind(), region::kRings);
    EXPECT_EQ(rings.min_x(), -1.0);
    const region holes = region::from_rings({ring_of(outer.points, true)});
    EXPECT_EQ(holes.kind(), region::kPlaneWithHoles);
    EXPECT_EQ(holes.min_x(), -INFINITY);
    EXPECT_TRUE(holes.intersects(20, 20, 21, 21));
    EXPECT_FALSE(holes.intersects(4, 4, 5, 5)) << "inside its hole";
    EXPECT_FALSE(holes.intersects(region::from_rings({ring_of({{4, 4}, {5, 4}, {5, 5}})})));
    EXPECT_TRUE(holes.intersects(region::from_rings({ring_of({{4, 4}, {50, 4}, {5, 5}})})));
}

TEST(Region, RectangleCornersAndEquality)
{
    using namespace region_test;
    const rectangle r{1, 2, 3, 4, 0.6, 0.8};
    EXPECT_NEAR(r.corner(1).x, 1 - 4 * 0.8, 1e-15);
    EXPECT_NEAR(r.corner(3).y, 2 + 3 * 0.8, 1e-15);
    try {
        r.corner(4);
        FAIL() << "no error";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "index 4 is out of range");
    }
    EXPECT_EQ(region(), region());
    EXPECT_EQ(region(true), region(true));
    EXPECT_FALSE(region() == region(true));
    EXPECT_EQ(region::from_box(0, 0, 1, 1), region::from_box(0, 0, 1, 1));
    EXPECT_FALSE(region::from_box(0, 0, 1, 1) == region::from_box(0, 0, 1, 1.0000001));
    EXPECT_TRUE(region::from_box(0, 0, 1, 1).near(region::from_box(0, 0, 1, 1.0000001), 1e-6));
    EXPECT_FALSE(region::from_box(0, 0, 1, 1).near(region::from_box(0, 0, 1, 1.1), 1e-6));
    const area_rings a{ring_of({{0, 0}, {3, 0}, {1, 2}})};
    area_rings b = a;
    b[0].is_hole = false;
    EXPECT_EQ(region::from_rings(a), region::from_rings(b));
    b[0].points[2].y = 2.0 + 1e-9;
    EXPECT_FALSE(region::from_rings(a) == region::from_rings(b));
    EXPECT_TRUE(region::from_rings(a).near(region::from_rings(b), 1e-8));
}

// Touching counts: boxes sharing an edge or a corner, a rectangle's corner on a box edge.
TEST(Region, TouchingAndSeparated)
{
    using namespace region_test;
    const region box = region::from_box(0, 0, 10, 10);
    EXPECT_TRUE(box.intersects(10, 10, 11, 11));
    EXPECT_TRUE(box.intersects(-5, 3, 0, 4));
    EXPECT_FALSE(box.intersects(10.000001, 0, 11, 1));
    // Diamond whose left corner touches the box's right edge, then moved off.
    const rectangle diamond = turned(10, 5, 2, 2, -M_PI / 4);
    EXPECT_TRUE(box.intersects(diamond));
    EXPECT_FALSE(box.intersects(turned(10.001, 5, 2, 2, -M_PI / 4)));
    // A rotated rectangle whose bounds overlap the box but whose body does not.
    const region slim = region::from_rectangle(turned(12, 0, 20, 0.5, M_PI / 4));
    EXPECT_FALSE(slim.intersects(0, 9, 1, 10));
    EXPECT_TRUE(slim.intersects(0, 0, 13, 1));
    EXPECT_FALSE(region().intersects(box));
    EXPECT_TRUE(region(true).intersects(box));
    EXPECT_FALSE(region(true).intersects(region()));
}

// A spatial index's candidate (the rectangle's corner box meets the region's bounds) gets the
// full test's answer: touching at a corner or an edge, a turned body beside the box's corner,
// inside, across; and for a region other than a box.
TEST(Region, ACandidateOfAnIndexGetsTheFullAnswer)
{
    using namespace region_test;
    const region box = region::from_box(0, 0, 10, 10);
    const struct {
        const char* what;
        region query;
        rectangle r;
        bool meets;
    } cases[] = {
        {"diamond's corner on the right edge", box, turned(10, 5, 2, 2, -M_PI / 4), true},
        {"turned body beyond the top right corner", box, turned(9, 12, 4, 0.5, -M_PI / 4), false},
        {"edge through the top right corner", box, turned(9, 11, 4, 0.5, -M_PI / 4), true},
        {"inside", box, turned(2, 2, 3, 1, 0.3), true},
        {"across", box, turned(-5, 5, 30, 1, 0), true},
        {"edge on the right edge", box, turned(10, 0, 5, 1, 0), true},
        {"a slim turned region beside a box-like rectangle",
         region::from_rectangle(turned(12, 0, 20, 0.5, M_PI / 4)), turned(0, 9, 1, 1, 0), false},
        {"a slim turned region across a rectangle", region::from_rectangle(turned(12, 0, 20, 0.5, M_PI / 4)),
         turned(0, 0, 13, 1, 0), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.query.intersects(c.r), c.meets);
        EXPECT_EQ(c.query.intersects_candidate(c.r), c.meets);
    }
}

TEST(Region, IntersectionAgreesWithShapely)
{
    using namespace region_test;
    VEXLO_REQUIRE_PYTHON();
    VEXLO_REQUIRE_ORACLE(vexlo_test::run_python("import shapely\nprint('ok')") == std::vector<std::string>{"ok"},
                         "Shapely (package python3-shapely)");
    std::mt19937 rng(20261214);
    std::uniform_real_distribution<double> at(-30.0, 30.0);
    std::uniform_real_distribution<double> size(0.5, 30.0);
    std::uniform_real_distribution<double> angle(0.0, 2.0 * M_PI);

    // Regions: a box, a turned rectangle, a polygon, a ring set (outer with a hole and a
    // second outer ring); the wkt Shapely builds each from.
    struct Shape {
        region g;
        std::string wkt;
    };
    auto make = [&](int kind) -> Shape {
        const double x = at(rng), y = at(rng);
        switch (kind) {
        case 0: {
            const double w = size(rng), h = size(rng);
            const region g = region::from_box(x, y, x + w, y + h);
            return {g, "POLYGON(" + wkt_ring(g.rings().front().points) + ")"};
        }
        case 1: {
            const rectangle r = turned(x, y, size(rng), size(rng), angle(rng));
            return {region::from_rectangle(r), "POLYGON(" + wkt_ring(corners(r)) + ")"};
        }
        case 2: {
            const auto p = star(rng, x, y, size(rng));
            return {region::from_rings({ring_of(p)}), "POLYGON(" + wkt_ring(p) + ")"};
        }
        default: {
            const double r = 5.0 + size(rng);
            const auto outer = star(rng, x, y, r);
            // The hole lies inside the smallest radius of the outer ring (0.3 r).
            std::vector<point_2d> hole;
            for (int i = 0; i < 4; ++i) {
                hole.push_back({x + 0.25 * r * std::cos(i * M_PI / 2), y + 0.25 * r * std::sin(i * M_PI / 2)});
            }
            const auto other = star(rng, x + 2.5 * r, y, 0.8 * r);
            return {region::from_rings({ring_of(outer), ring_of(hole, true), ring_of(other)}),
                    "MULTIPOLYGON((" + wkt_ring(outer) + "," + wkt_ring(hole) + "),(" + wkt_ring(other) + "))"};
        }
        }
    };
    std::vector<std::string> input;
    std::vector<bool> ours;
    for (int n = 0; n < 1200; ++n) {
        const Shape a = make(n % 4);
        const int query = (n / 4) % 4;
        const Shape b = make(query);
        bool got = a.g.intersects(b.g);
        if (query == 0) {
            // The box form too.
            EXPECT_EQ(a.g.intersects(b.g.min_x(), b.g.min_y(), b.g.max_x(), b.g.max_y()), got) << a.wkt << " / " << b.wkt;
        } else if (query == 1) {
            EXPECT_EQ(a.g.intersects(b.g.rect()), got) << a.wkt << " / " << b.wkt;
        } else {
            EXPECT_EQ(a.g.intersects(b.g.rings()), got) << a.wkt << " / " << b.wkt;
        }
        input.push_back(a.wkt + ";" + b.wkt);
        ours.push_back(got);
    }
    const std::vector<std::string> theirs = vexlo_test::run_python(
        "import sys\nfrom shapely import wkt\n"
        "for line in sys.stdin:\n"
        "    a, b = line.strip().split(';')\n"
        "    print(1 if wkt.loads(a).intersects(wkt.loads(b)) else 0)\n",
        input);
    ASSERT_EQ(theirs.size(), input.size());
    int met = 0;
    for (size_t i = 0; i < input.size(); ++i) {
        EXPECT_EQ(ours[i], theirs[i] == "1") << input[i];
        met += ours[i];
    }
    // Both answers occur often enough to mean something.
    EXPECT_GT(met, 200);
    EXPECT_LT(met, 1000);
}
