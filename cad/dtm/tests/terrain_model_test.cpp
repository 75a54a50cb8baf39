// Terrain models: elevations against SciPy's linear interpolation on the same Delaunay
// triangulation (random points in general position, where the Delaunay triangulation is unique),
// the link limits, contour lines lying on their level, profiles, and the refused input.
#include "cad/dtm/terrain_model.h"

#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <stdexcept>

using namespace Vexlo::cad::dtm;

namespace terrain_model_test {

std::vector<terrain_point> random_points(size_t n, unsigned seed, double x0, double y0)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1000.0);
    std::vector<terrain_point> p;
    for (size_t i = 0; i < n; ++i) {
        const double x = u(rng), y = u(rng);
        p.push_back({x0 + x, y0 + y, 5.0 + 0.01 * x - 0.02 * y + std::sin(x / 90.0) * 3.0, int32_t(i + 1)});
    }
    return p;
}

bool scipy_present()
{
    bool ok = false;
    oracle::run("'" + oracle::interpreter() + "' -c 'import scipy.interpolate' 2>/dev/null", ok);
    return ok;
}

TEST(TerrainModel, ElevationsMatchScipyLinearInterpolation)
{
    VEXLO_REQUIRE_PYTHON();
    if (!scipy_present()) {
        GTEST_SKIP() << "python3-scipy is missing: the elevations were not checked against SciPy";
    }
    const double x0 = 452000.0, y0 = 6105000.0;
    const auto points = random_points(400, 7, x0, y0);
    const terrain_model model = terrain_model::link(points, {});
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u(-50.0, 1050.0);
    std::vector<std::array<double, 2>> queries;
    for (int i = 0; i < 600; ++i) {
        queries.push_back({x0 + u(rng), y0 + u(rng)});
    }
    // Queries at vertices and on an edge's midpoint too.
    queries.push_back({points[3].x, points[3].y});
    const auto t0 = model.triangle(0);
    queries.push_back({(points[t0[0]].x + points[t0[1]].x) / 2, (points[t0[0]].y + points[t0[1]].y) / 2});

    std::ostringstream in;
    in.precision(17);
    in << points.size() << "\n";
    for (const auto& p : points) {
        in << p.x << " " << p.y << " " << p.z << "\n";
    }
    for (const auto& q : queries) {
        in << q[0] << " " << q[1] << "\n";
    }
    const std::string script = R"(
import sys
import numpy as np
from scipy.spatial import Delaunay
from scipy.interpolate import LinearNDInterpolator
lines = sys.stdin.read().split("\n")
n = int(lines[0])
pts = np.array([[float(v) for v in l.split()] for l in lines[1:1 + n]])
qs = np.array([[float(v) for v in l.split()] for l in lines[1 + n:] if l.strip()])
# Shifted to the points' first corner, as the interpolation's own rescaling would not be exact.
origin = pts[0, :2].copy()
tri = Delaunay(pts[:, :2] - origin)
f = LinearNDInterpolator(tri, pts[:, 2])
print(len(tri.simplices))
for v in f(qs - origin):
    print("nan" if np.isnan(v) else repr(float(v)))
)";
    const std::vector<std::string> out = vexlo_test::run_python(script, {in.str()});
    ASSERT_EQ(out.size(), queries.size() + 1);
    EXPECT_EQ(std::stoul(out[0]), model.triangle_count());
    int inside = 0;
    for (size_t i = 0; i < queries.size(); ++i) {
        const elevation e = model.at(queries[i][0], queries[i][1]);
        const std::string& expected = out[i + 1];
        if (expected == "nan") {
            EXPECT_FALSE(e.inside) << "query " << i;
            EXPECT_EQ(e.z, 0.0);
            continue;
        }
        ++inside;
        ASSERT_TRUE(e.inside) << "query " << i;
        EXPECT_NEAR(e.z, std::stod(expected), 1e-9) << "query " << i;
        for (const int32_t v : e.vertices) {
            EXPECT_GE(v, 1);
            EXPECT_LE(v, 400);
        }
    }
    EXPECT_GT(inside, 400);
    // A vertex reports its own height.
    EXPECT_NEAR(model.at(points[3].x, points[3].y).z, points[3].z, 1e-9);
}

TEST(TerrainModel, LinkLimits)
{
    // A unit square split in two, and a far point making long, thin triangles.
    const std::vector<terrain_point> p = {
        {0, 0, 0, 1}, {1, 0, 0, 2}, {1, 1, 0, 3}, {0, 1, 0, 4}, {100, 0.5, 0, 5}};
    EXPECT_EQ(terrain_model::link(p, {}).triangle_count(), 3u);
    // Distance: the triangle reaching the far point goes; the square's diagonal of exactly the
    // limit stays.
    EXPECT_EQ(terrain_model::link(p, {0.0, 50.0}).triangle_count(), 2u);
    EXPECT_EQ(terrain_model::link(p, {0.0, std::sqrt(2.0)}).triangle_count(), 2u);
    // A limit below every edge: the unlimited triangulation stands.
    EXPECT_EQ(terrain_model::link(p, {0.0, 0.5}).triangle_count(), 3u);
    // Angle: the square's halves have a right angle and go at a 90-degree limit; the thin
    // triangle (corners of about 89.7 degrees) stays.
    const double deg = M_PI / 180.0;
    EXPECT_EQ(terrain_model::link(p, {90.0 * deg, 0.0}).triangle_count(), 1u);
    EXPECT_EQ(terrain_model::link(p, {180.0 * deg, 0.0}).triangle_count(), 3u) << "180 disables the limit";
    EXPECT_THROW(terrain_model::link(p, {10.0 * deg, 0.0}), std::runtime_error);
    // Outside the kept triangles there is no height.
    const terrain_model near = terrain_model::link(p, {0.0, 50.0});
    EXPECT_FALSE(near.at(50.0, 0.5).inside);
    EXPECT_TRUE(near.at(0.5, 0.5).inside);
}

TEST(TerrainModel, LinksAtAPoint)
{
    const std::vector<terrain_point> p = {{0, 0, 0, 10}, {2, 0, 0, 20}, {2, 2, 0, 30}, {0, 2, 0, 40}, {1, 1.2, 0, 50}};
    const terrain_model m = terrain_model::link(p, {});
    EXPECT_EQ(m.links_at(50), (std::vector<int32_t>{10, 20, 30, 40}));
    EXPECT_TRUE(m.links_at(99).empty());
}

TEST(TerrainModel, ContoursLieOnTheirLevelAndCloseAroundAHill)
{
    // A cone on a ring of points: every level between the rim and the top gives one closed line.
    std::vector<terrain_point> p = {{0, 0, 10, 1}};
    for (int i = 0; i < 24; ++i) {
        const double a = 2 * M_PI * i / 24;
        p.push_back({100 * std::cos(a), 100 * std::sin(a), 0.0, i + 2});
        p.push_back({50 * std::cos(a + 0.1), 50 * std::sin(a + 0.1), 5.0, i + 30});
    }
    const terrain_model m = terrain_model::link(p, {});
    const auto lines = m.contours(2.0, 1.0); // levels 1, 3, 5, 7, 9
    ASSERT_EQ(lines.size(), 5u);
    for (const auto& line : lines) {
        EXPECT_EQ(line.points.front(), line.points.back()) << "closed at level " << line.level;
        EXPECT_GT(line.points.size(), 4u);
        for (const auto& q : line.points) {
            const elevation e = m.at(q[0], q[1]);
            ASSERT_TRUE(e.inside);
            EXPECT_NEAR(e.z, line.level, 1e-9);
        }
    }
    // An open line ends on the border: a tilted plane.
    const std::vector<terrain_point> plane = {{0, 0, 0, 1}, {10, 0, 10, 2}, {10, 10, 10, 3}, {0, 10, 0, 4}, {5, 5, 5, 5}};
    const auto open = terrain_model::link(plane, {}).contours(4.0, 1.0); // 1, 5, 9
    ASSERT_EQ(open.size(), 3u);
    EXPECT_NEAR(open[1].points.front()[0], 5.0, 1e-12);
    EXPECT_NEAR(open[1].points.back()[0], 5.0, 1e-12);
    EXPECT_NEAR(std::fabs(open[1].points.front()[1] - open[1].points.back()[1]), 10.0, 1e-12);
    EXPECT_THROW(m.contours(0.0, 0.0), std::invalid_argument);
    EXPECT_THROW(m.contours(1e-9, 0.0), std::invalid_argument);
}

TEST(TerrainModel, ProfileAcrossTheModel)
{
    const std::vector<terrain_point> plane = {{0, 0, 0, 1}, {10, 0, 10, 2}, {10, 10, 10, 3}, {0, 10, 0, 4}, {5, 5, 5, 5}};
    const terrain_model m = terrain_model::link(plane, {});
    const auto prof = m.profile(-5, 2, 15, 2);
    ASSERT_GE(prof.size(), 2u);
    EXPECT_NEAR(prof.front().x, 0.0, 1e-12);
    EXPECT_NEAR(prof.front().distance, 5.0, 1e-12);
    EXPECT_NEAR(prof.back().x, 10.0, 1e-12);
    for (size_t i = 0; i < prof.size(); ++i) {
        EXPECT_NEAR(prof[i].z, prof[i].x, 1e-9);
        EXPECT_EQ(prof[i].section, 0);
        if (i > 0) {
            EXPECT_GT(prof[i].distance, prof[i - 1].distance);
        }
    }
    EXPECT_TRUE(m.profile(20, 20, 30, 30).empty());
}

TEST(TerrainModel, RefusesBadInput)
{
    EXPECT_THROW(terrain_model::link({{0, 0, 0, 1}, {1, 0, 0, 2}}, {}), std::invalid_argument);
    EXPECT_THROW(terrain_model::link({{0, 0, 0, 1}, {1, 0, NAN, 2}, {0, 1, 0, 3}}, {}), std::invalid_argument);
    EXPECT_THROW(terrain_model::link({{0, 0, 0, 1}, {1, 1, 0, 2}, {2, 2, 0, 3}}, {}), std::runtime_error);
    const terrain_model m = terrain_model::link({{0, 0, 0, 1}, {1, 0, 0, 2}, {0, 1, 0, 3}}, {});
    EXPECT_FALSE(m.at(NAN, 0.0).inside);
}

} // namespace terrain_model_test
