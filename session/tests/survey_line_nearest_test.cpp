// Which section of a survey line holds a position, and the KP and offset read there, against the
// exact geometry of the sections: the nearest point of each section's own arc or chord, computed
// apart by a Python script (circle and segment in closed form). The windowed search must give
// what a search of the whole line gives, for vessels running the line either way; flat arcs
// (evaluated as their chord) must give back the position of a KP as that KP.
#include "session/survey_line.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace Vexlo;

namespace survey_line_nearest_test {

// A vertex of a planned line and the radius of the section that ends at it (0 straight, > 0
// clockwise). A vertex repeated makes a section of zero length, as AddPoint does.
struct PlannedVertex {
    double x, y, radius;
};

CSurveyLine planned_line(const std::vector<PlannedVertex>& vertices)
{
    CSurveyLine line;
    for (const PlannedVertex& v : vertices) {
        line.AddPoint(v.x, v.y, 0.0);
    }
    for (size_t i = 1; i < vertices.size(); ++i) {
        if (vertices[i].radius != 0.0) {
            line.sections[i - 1].SetRadius(vertices[i].radius);
        }
    }
    line.SetStartKp(0.0); // KPs by the horizontal (arc) lengths
    return line;
}

struct PlannedCase {
    const char* name;
    std::vector<PlannedVertex> vertices;
};

const std::vector<PlannedCase>& planned_cases()
{
    static const std::vector<PlannedCase> cases = {
        {"arc of 164 degrees, then a leg back", {{0, 0, 0}, {0, 200, 101}, {100, 100, 0}}},
        {"the same arc turning the other way", {{0, 0, 0}, {0, 200, -101}, {100, 100, 0}}},
        {"a corner with a repeated vertex", {{0, 0, 0}, {0, 100, 0}, {0, 100, 0}, {100, 100, 0}}},
        {"a southbound leg after a repeated vertex", {{0, 300, 0}, {0, 0, 0}, {0, 0, 0}, {150, -50, 0}}},
        {"arcs both ways and a flat arc",
         {{0, 0, 0}, {0, 100, 0}, {100, 200, 100}, {200, 200, -80}, {300, 150, 0}, {300, 50, 30000}}},
        {"a zigzag with a repeated vertex on an arc joint",
         {{0, 0, 0}, {60, 80, 0}, {120, 0, 70}, {120, 0, 0}, {180, 80, -90}, {240, 0, 0}}},
    };
    return cases;
}

struct OraclePoint {
    double x, y;
    int kind; // 0 inside a section, 1 an inner joint, 2 an end of the line
    int section;
    double kp, offset, margin;
};

// The nearest point of the line's sections by the Python oracle, for `count` random points around
// the line (seeded) and the fixed points.
std::vector<OraclePoint> oracle_points(const CSurveyLine& line, int seed, int count,
                                       const std::vector<std::pair<double, double>>& fixed)
{
    static const char* script = R"PY(
import math, random, sys
secs, pts = [], []
for line in sys.stdin:
    f = line.split()
    if not f:
        continue
    if f[0] == 's':
        secs.append([float(v) for v in f[1:]])
    elif f[0] == 'seed':
        rnd = random.Random(int(f[1]))
        x0, y0, x1, y1 = map(float, f[3:7])
        pts += [(rnd.uniform(x0, x1), rnd.uniform(y0, y1)) for _ in range(int(f[2]))]
    elif f[0] == 'p':
        pts.append((float(f[1]), float(f[2])))
def nearest(sec, px, py):
    sx, sy, ex, ey, r, k0, k1 = sec
    dx, dy = ex - sx, ey - sy
    c = math.hypot(dx, dy)
    sag = 0.0 if r == 0 or c / 2 > abs(r) else abs(r) - math.sqrt(r * r - c * c / 4)
    if sag > 0.05:
        R = abs(r)
        h = math.sqrt(max(0.0, R * R - c * c / 4))
        ux, uy = dx / c, dy / c
        nx, ny = (uy, -ux) if r > 0 else (-uy, ux)
        cx, cy = (sx + ex) / 2 + h * nx, (sy + ey) / 2 + h * ny
        sweep = 2 * math.asin(min(1.0, c / (2 * R)))
        a0 = math.atan2(sy - cy, sx - cx)
        t = ((a0 - math.atan2(py - cy, px - cx)) if r > 0 else (math.atan2(py - cy, px - cx) - a0)) % (2 * math.pi)
        rho = math.hypot(px - cx, py - cy)
        if t <= sweep:
            return abs(rho - R), 0, k0 + (k1 - k0) * t / sweep, (R - rho) if r > 0 else (rho - R)
    else:
        t = ((px - sx) * dx + (py - sy) * dy) / (c * c)
        if 0 < t < 1:
            off = (dy * (px - sx) - dx * (py - sy)) / c
            return abs(off), 0, k0 + (k1 - k0) * t, off
    ds, de = math.hypot(px - sx, py - sy), math.hypot(px - ex, py - ey)
    return (ds, 1, k0, 0.0) if ds <= de else (de, 2, k1, 0.0)
real = [i for i, s in enumerate(secs) if math.hypot(s[2] - s[0], s[3] - s[1]) > 0]
for px, py in pts:
    found = sorted((nearest(secs[i], px, py) + (i,) for i in real), key=lambda v: (v[0], v[4]))
    d, kind, kp, off, i = found[0]
    if kind:
        kind = 2 if (kind == 1 and i == real[0]) or (kind == 2 and i == real[-1]) else 1
    print('%.17g %.17g %d %d %.12f %.12f %.12g' % (px, py, kind, i, kp, off, found[1][0] - d))
)PY";
    std::vector<std::string> input;
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    char text[256];
    for (const CSection& s : line.sections) {
        std::snprintf(text, sizeof text, "s %.17g %.17g %.17g %.17g %.17g %.17g %.17g", s.start.x, s.start.y, s.end.x,
                      s.end.y, s.geometry.radius, s.start.kp, s.end.kp);
        input.emplace_back(text);
        x0 = std::min({x0, s.start.x, s.end.x});
        y0 = std::min({y0, s.start.y, s.end.y});
        x1 = std::max({x1, s.start.x, s.end.x});
        y1 = std::max({y1, s.start.y, s.end.y});
    }
    std::snprintf(text, sizeof text, "seed %d %d %.17g %.17g %.17g %.17g", seed, count, x0 - 120, y0 - 120, x1 + 120,
                  y1 + 120);
    input.emplace_back(text);
    for (const auto& [x, y] : fixed) {
        std::snprintf(text, sizeof text, "p %.17g %.17g", x, y);
        input.emplace_back(text);
    }
    std::vector<OraclePoint> out;
    for (const std::string& row : vexlo_test::run_python(script, input)) {
        if (row.empty()) {
            continue;
        }
        std::istringstream in(row);
        OraclePoint p{};
        in >> p.x >> p.y >> p.kind >> p.section >> p.kp >> p.offset >> p.margin;
        out.push_back(p);
    }
    return out;
}

TEST(SurveyLineNearest, SectionKpAndOffsetAgainstExactGeometry)
{
    VEXLO_REQUIRE_PYTHON();
    int seed = 100;
    for (const PlannedCase& c : planned_cases()) {
        SCOPED_TRACE(c.name);
        CSurveyLine line = planned_line(c.vertices);
        // The point near the long arc that a bisector through the arc gave to the next section.
        const std::vector<std::pair<double, double>> fixed = {{-30, 5}, {98, 95}, {5, 92}, {20, -150}};
        const std::vector<OraclePoint> points = oracle_points(line, ++seed, 1500, fixed);
        ASSERT_EQ(points.size(), 1500u + fixed.size());
        int inside = 0;
        int joints = 0;
        int wrong = 0;
        for (const OraclePoint& p : points) {
            line.current_section = -1;
            const int32_t section = line.FindSection(p.x, p.y);
            const double kp = line.GetSectionValueAt(p.x, p.y);
            const double offset = line.GetSignedOffsetAt(p.x, p.y);
            bool right = true;
            if (p.kind == 0) {
                ++inside;
                right = std::fabs(kp - p.kp) < 1e-6 && std::fabs(offset - p.offset) < 1e-6 &&
                        (p.margin < 1e-6 || section == p.section);
            } else if (p.kind == 1) {
                ++joints; // nearest at a joint: either neighbour reads the joint's KP
                right = std::fabs(kp - p.kp) < 1e-6;
            }
            if (!right && ++wrong <= 5) {
                ADD_FAILURE() << "(" << p.x << ", " << p.y << "): section " << section << " KP " << kp << " offset "
                              << offset << "; exact geometry: section " << p.section << " KP " << p.kp << " offset "
                              << p.offset;
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(inside, 300);
        EXPECT_GT(joints, 0);
    }
}

struct VesselFix {
    double x, y;
    int32_t section;
    double kp, offset;
};

// Fixes in order, searched with the window around the last hit: the closed-form answers of the
// nearest section, which a fresh search gives too.
TEST(SurveyLineNearest, WindowedSearchFollowsAVesselEitherWay)
{
    struct Run {
        const char* name;
        std::vector<PlannedVertex> vertices;
        std::vector<VesselFix> fixes;
    };
    const Run runs[] = {
        {"backward over the corner",
         {{0, 0, 0}, {0, 100, 0}, {100, 100, 0}},
         {{20, 95, 1, 120, 5}, {10, 95, 1, 110, 5}, {5, 92, 0, 92, 5}, {5, 50, 0, 50, 5}, {5, 0, 0, 0, 5}}},
        {"forward over a repeated vertex",
         {{0, 0, 0}, {0, 100, 0}, {0, 100, 0}, {100, 100, 0}},
         {{5, 50, 0, 50, 5}, {5, 90, 0, 90, 5}, {5, 97, 2, 105, 3}, {30, 95, 2, 130, 5}, {98, 95, 2, 198, 5}}},
        {"backward over a repeated vertex",
         {{0, 0, 0}, {0, 100, 0}, {0, 100, 0}, {100, 100, 0}},
         {{98, 95, 2, 198, 5}, {30, 95, 2, 130, 5}, {5, 97, 2, 105, 3}, {5, 90, 0, 90, 5}, {-5, 10, 0, 10, -5}}},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        CSurveyLine line = planned_line(run.vertices);
        line.flags &= ~LINE_FULL_SEARCH;
        for (const VesselFix& f : run.fixes) {
            SCOPED_TRACE(testing::Message() << "(" << f.x << ", " << f.y << ")");
            EXPECT_EQ(line.FindSection(f.x, f.y), f.section);
            EXPECT_NEAR(line.GetSectionValueAt(f.x, f.y), f.kp, 1e-9);
            EXPECT_NEAR(line.GetSignedOffsetAt(f.x, f.y), f.offset, 1e-9);
        }
    }
}

// Seeded random runs along each line, forward and backward, a few metres to a few hundred off
// it and now and then a jump: the windowed search must answer as a search of the whole line.
TEST(SurveyLineNearest, WindowedSearchEqualsAFreshSearch)
{
    std::vector<PlannedCase> cases = planned_cases();
    PlannedCase bends{"a bending route of short sections", {{0, 0, 0}}};
    double x = 0.0;
    double y = 0.0;
    double heading = 0.0;
    for (int i = 0; i < 60; ++i) {
        heading += 35.0 * std::sin(i * 0.7);
        x += 12.0 * std::sin(heading * std::numbers::pi / 180.0);
        y += 12.0 * std::cos(heading * std::numbers::pi / 180.0);
        bends.vertices.push_back({x, y, i % 5 == 2 ? 40.0 * (i % 2 ? 1 : -1) : 0.0});
    }
    cases.push_back(bends);
    std::mt19937 random(20261216);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int compared = 0;
    for (const PlannedCase& c : cases) {
        SCOPED_TRACE(c.name);
        CSurveyLine plan = planned_line(c.vertices);
        const double first_kp = plan.sections.front().start.kp;
        const double last_kp = plan.sections.back().end.kp;
        for (const bool forward : {true, false}) {
            CSurveyLine windowed = plan;
            windowed.flags &= ~LINE_FULL_SEARCH;
            CSurveyLine fresh = plan;
            double kp = forward ? first_kp - 30 : last_kp + 30;
            double offset = 0.0;
            int mismatches = 0;
            while (forward ? kp < last_kp + 30 : kp > first_kp - 30) {
                kp += (forward ? 1 : -1) * (0.5 + 14.5 * unit(random));
                offset = std::clamp(offset + 20.0 * (unit(random) - 0.5), -300.0, 300.0);
                if (unit(random) < 0.03) {
                    offset = 600.0 * (unit(random) - 0.5);
                }
                double px = 0.0;
                double py = 0.0;
                plan.GetPositionAtKp(kp, offset, px, py);
                fresh.current_section = -1;
                const int32_t expected = fresh.FindSection(px, py);
                const int32_t got = windowed.FindSection(px, py);
                ++compared;
                if (got != expected || windowed.GetSectionValueAt(px, py) != fresh.GetSectionValueAt(px, py) ||
                    windowed.GetSignedOffsetAt(px, py) != fresh.GetSignedOffsetAt(px, py)) {
                    if (++mismatches <= 3) {
                        ADD_FAILURE() << (forward ? "forward" : "backward") << " at (" << px << ", " << py
                                      << "): windowed section " << got << " KP " << windowed.GetSectionValueAt(px, py)
                                      << ", fresh section " << expected << " KP " << fresh.GetSectionValueAt(px, py);
                    }
                }
            }
            EXPECT_EQ(mismatches, 0) << (forward ? "forward" : "backward");
        }
    }
    EXPECT_GT(compared, 800);
}

// Flat arcs (sagitta 0.05 m or less) are evaluated as their chord: the position at a KP lies on
// the chord at the KP's fraction (closed form below) and reads back as that KP and offset.
TEST(SurveyLineNearest, FlatArcPositionsReadBack)
{
    struct Flat {
        double sx, sy, ex, ey, radius, skp, ekp;
    };
    const Flat flats[] = {
        {0, 0, 0, 100, 30000, 0, 100},          // sagitta 0.042
        {0, 0, 0, 100, -30000, 0, 100},         // turning the other way
        {10, 20, 90, -40, 25000.5, 500, 300},   // sagitta just under 0.05, KPs decreasing
        {0, 0, 3, 4, 62.6, 0, 5.0017},          // a short chord, sagitta 0.05
    };
    for (const Flat& f : flats) {
        SCOPED_TRACE(testing::Message() << "radius " << f.radius << " KPs " << f.skp << ".." << f.ekp);
        CSection arc;
        arc.Set(f.sx, f.sy, 0, f.ex, f.ey, 0, f.skp, f.ekp, f.radius);
        ASSERT_GT(arc.geometry.sagitta, 0.0);
        ASSERT_FALSE(arc.TreatedAsArc());
        CSurveyLine line;
        line.sections = {arc};
        line.Update();
        const double c = std::hypot(f.ex - f.sx, f.ey - f.sy);
        // Right of travel from start to end; facing the increasing KP it flips when KPs decrease.
        const double sign = f.ekp >= f.skp ? 1.0 : -1.0;
        const double rx = sign * (f.ey - f.sy) / c;
        const double ry = -sign * (f.ex - f.sx) / c;
        for (const double fraction : {0.0, 0.25, 0.5, 0.9, 1.0, -0.2, 1.3}) {
            for (const double offset : {0.0, 7.5, -3.0, 0.02, -0.02}) {
                SCOPED_TRACE(testing::Message() << "fraction " << fraction << " offset " << offset);
                const double kp = f.skp + fraction * (f.ekp - f.skp);
                double x = 0.0;
                double y = 0.0;
                ASSERT_TRUE(line.GetPositionAtKp(kp, offset, x, y));
                EXPECT_NEAR(x, f.sx + fraction * (f.ex - f.sx) + offset * rx, 1e-9);
                EXPECT_NEAR(y, f.sy + fraction * (f.ey - f.sy) + offset * ry, 1e-9);
                line.current_section = -1;
                line.cached_x = line.cached_y = 1e300;
                EXPECT_NEAR(line.GetSectionValueAt(x, y), kp, 1e-9);
                EXPECT_NEAR(line.GetSignedOffsetAt(x, y), offset, 1e-9);
            }
        }
    }
}

} // namespace survey_line_nearest_test
