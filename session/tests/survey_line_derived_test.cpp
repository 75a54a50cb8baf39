/*
 * Checks the geometry that survey lines derive from other lines: offset barge tracks, copies with
 * arcs cut into short sections, copies subdivided by length, and polygon outlines. Two builders
 * prepare the sources, one for straight legs with KPs summed by hand and one that also allows
 * arcs. Expected values are closed-form numbers, except in the parallel offset test, which writes
 * source and track into a Python script and lets shapely measure how far they differ. A barge
 * track remembers its last build, so the calls in the first test depend on their order.
 */
#include "session/survey_line.h"

#include "numerics/real_polygon.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

namespace {

using Vexlo::CSurveyLine;

// Each point after the first makes one straight section, so n points give n - 1 sections. KPs
// start at start_kp and grow by the plan length, which gives a KP scale of 1: points (0, 0), (0,
// 100) with start_kp 1000 run from KP 1000 to 1100.
CSurveyLine DerivedLine(const std::vector<std::pair<double, double>>& points, double start_kp = 0.0)
{
    std::vector<Vexlo::sSectionDef> defs;
    double kp = start_kp;
    for (size_t i = 1; i < points.size(); ++i) {
        const double length = std::hypot(points[i].first - points[i - 1].first, points[i].second - points[i - 1].second);
        // The fields are positional: start x, y, z, end x, y, z, radius, start KP, end KP, then
        // the attribute values. The zero before kp is the radius, which makes the section
        // straight.
        defs.push_back({points[i - 1].first, points[i - 1].second, 0, points[i].first, points[i].second, 0, 0, kp,
                        kp + length, {}});
        kp += length;
    }
    CSurveyLine line;
    line.SetSections(defs);
    line.name = "Main 7";
    line.line_id = 12;
    return line;
}

TEST(DerivedLines, BargeTrackSidesMemoryAndReset)
{
    const CSurveyLine source = DerivedLine({{0, 0}, {0, 100}});
    CSurveyLine track;
    // The second argument is the cross offset and the third the along offset; the last is the
    // heading. The result is 1 when the track was built, 0 when it was left as it was and -1 when
    // it was reset.
    EXPECT_EQ(track.MakeBargeTrack(&source, 10, 0, 0, 50, 0, 10), 1);
    ASSERT_EQ(track.sections.size(), 1u);
    EXPECT_NEAR(track.sections[0].start.x, 10, 1e-9);
    EXPECT_NEAR(track.sections[0].end.y, 100, 1e-9);
    // The along offset comes first in the text and the cross offset second, the reverse of the
    // argument order.
    EXPECT_EQ(track.description, "Bargetrack (0, 10)");
    // The name is taken over from the source but the id is not: the source has id 12.
    EXPECT_EQ(track.line_id, 10);
    EXPECT_EQ(track.name, "Main 7");
    // The same again, or within 0.005: unchanged.
    EXPECT_EQ(track.MakeBargeTrack(&source, 10, 0, 0, 50, 0, 10), 0);
    EXPECT_EQ(track.MakeBargeTrack(&source, 10.004, 0, 0, 50, 0, 10), 0);
    // The comparison is with the offset last built, not the one last asked for. Against 10 the
    // change is 0.006 and forces a rebuild; had the unchanged call above stored 10.004, the change
    // would be only 0.002 and this would return 0.
    EXPECT_EQ(track.MakeBargeTrack(&source, 10.006, 0, 0, 50, 0, 10), 1);
    // Heading against the line: mirrored to the other side.
    EXPECT_EQ(track.MakeBargeTrack(&source, 10, 0, 0, 50, 0, 190), 1);
    EXPECT_NEAR(track.sections[0].start.x, -10, 1e-9);
    EXPECT_NEAR(track.sections[0].end.x, -10, 1e-9);
    // The memory is each track's own: another track builds although the first one just did.
    CSurveyLine other;
    other.name = "main 7"; // the name compares without case
    EXPECT_EQ(other.MakeBargeTrack(&source, 10, 0, 0, 50, 0, 190), 1);
    EXPECT_EQ(track.MakeBargeTrack(&source, 10, 0, 0, 50, 0, 190), 0);
    // Nothing to work from: reset.
    EXPECT_EQ(track.MakeBargeTrack(&source, 10, 0, 0, 0, 0, 0), -1);
    EXPECT_TRUE(track.sections.empty());
    // A null source gives the same -1 even with the other arguments set.
    EXPECT_EQ(track.MakeBargeTrack(nullptr, 10, 0, 5, 5, 1, 1), -1);
}

// A vertex of a source line and the radius of the section that ends at it (0 straight, > 0
// clockwise).
struct BargeVertex {
    // The radius of the first vertex is ignored, because no section ends there.
    double x, y, radius;
};

// Radii are set once all points are in, and sections[i - 1] must be the section that ends at
// vertex i. The start KP is set last, since bending a section makes it longer than the chord it
// was added with.
CSurveyLine BargeSource(const std::vector<BargeVertex>& vertices)
{
    CSurveyLine line;
    for (const BargeVertex& v : vertices) {
        line.AddPoint(v.x, v.y, 0.0);
    }
    for (size_t i = 1; i < vertices.size(); ++i) {
        if (vertices[i].radius != 0.0) {
            line.sections[i - 1].SetRadius(vertices[i].radius);
        }
    }
    line.SetStartKp(0.0);
    line.name = "Main 7";
    return line;
}

// The barge track against shapely's parallel offset of the whole source line with mitred
// corners (arcs sampled densely on their exact circles, in the script): the Hausdorff distance
// between the two. Legs that are not parallel after a corner lie metres off.
TEST(DerivedLines, BargeTrackIsTheParallelOffsetOfTheLine)
{
    VEXLO_REQUIRE_PYTHON();
    struct Case {
        const char* name;
        std::vector<BargeVertex> vertices;
        double cross;
        double heading; // -1: along the line; 190 against a northbound start
    };
    const Case cases[] = {
        {"a right-angled corner", {{0, 0, 0}, {0, 100, 0}, {100, 100, 0}}, 10, -1},
        {"the same, heading against the line", {{0, 0, 0}, {0, 100, 0}, {100, 100, 0}}, 10, 190},
        {"corners both ways", {{0, 0, 0}, {30, 80, 0}, {150, 95, 0}, {170, -20, 0}, {400, -60, 0}}, 12.5, -1},
        {"corners both ways, left", {{0, 0, 0}, {30, 80, 0}, {150, 95, 0}, {170, -20, 0}, {400, -60, 0}}, -12.5, -1},
        {"a repeated vertex at a corner", {{0, 0, 0}, {0, 100, 0}, {0, 100, 0}, {100, 100, 0}}, 10, -1},
        {"tangent arcs", {{0, 0, 0}, {0, 100, 0}, {100, 200, 100}, {200, 200, 0}}, 10, -1},
        {"arcs meeting legs at corners", {{0, 0, 0}, {0, 100, 0}, {100, 100, 60}, {180, 40, -70}, {260, 60, 0}}, 8, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CSurveyLine source = BargeSource(c.vertices);
        CSurveyLine track;
        ASSERT_EQ(track.MakeBargeTrack(&source, c.cross, 0, 0, 50, 0, c.heading), 1);
        // The track keeps one section for each source section, also where a vertex is repeated.
        ASSERT_EQ(track.sections.size(), source.sections.size());
        // The side shapely offsets to: right of the line's direction, the left when mirrored.
        const double right = c.heading == 190 ? -c.cross : c.cross;
        std::ostringstream script;
        // Seventeen significant digits carry a double through text without loss, so the script
        // sees the same coordinates as the test.
        script.precision(17);
        // curve() turns sections into a polyline. It skips zero-length chords and draws a section
        // straight when its sag is at most 0.05 or its radius is too small for the chord. For
        // radius 100 and chord 141.42 the sag is 100 - 70.71 = 29.29, so it is sampled as an arc.
        // The centre lies right of the chord for a positive radius and left for a negative one,
        // and the sweep never exceeds a half circle. Near-coincident neighbours are dropped at the
        // end.
        script << "import math\nfrom shapely.geometry import LineString\n"
                  "def curve(secs):\n"
                  "    out = []\n"
                  "    for sx, sy, ex, ey, r in secs:\n"
                  "        c = math.hypot(ex - sx, ey - sy)\n"
                  "        if c == 0:\n"
                  "            continue\n"
                  "        sag = 0 if r == 0 or c / 2 > abs(r) else abs(r) - math.sqrt(r * r - c * c / 4)\n"
                  "        if sag <= 0.05:\n"
                  "            out += [(sx, sy), (ex, ey)]\n"
                  "            continue\n"
                  "        R = abs(r); h = math.sqrt(max(0, R * R - c * c / 4)); ux, uy = (ex - sx) / c, (ey - sy) / c\n"
                  "        nx, ny = (uy, -ux) if r > 0 else (-uy, ux)\n"
                  "        cx, cy = (sx + ex) / 2 + h * nx, (sy + ey) / 2 + h * ny\n"
                  "        a0 = math.atan2(sy - cy, sx - cx); sweep = 2 * math.asin(min(1, c / (2 * R)))\n"
                  "        n = 1500\n"
                  "        out += [(cx + R * math.cos(a0 - (1 if r > 0 else -1) * sweep * i / n),\n"
                  "                 cy + R * math.sin(a0 - (1 if r > 0 else -1) * sweep * i / n)) for i in range(n + 1)]\n"
                  "    kept = [out[0]]\n"
                  "    for p in out[1:]:\n"
                  "        if math.hypot(p[0] - kept[-1][0], p[1] - kept[-1][1]) > 1e-9:\n"
                  "            kept.append(p)\n"
                  "    return LineString(kept)\n";
        const auto list = [](const CSurveyLine& line) {
            std::ostringstream out;
            out.precision(17);
            out << "[";
            for (const auto& s : line.sections) {
                out << "(" << s.start.x << ", " << s.start.y << ", " << s.end.x << ", " << s.end.y << ", "
                    << s.geometry.radius << "), ";
            }
            out << "]";
            return out.str();
        };
        script << "src = curve(" << list(source) << ")\n";
        // The track goes through the same curve() as the source, so its radii are tested as well
        // as its end points.
        script << "ours = curve(" << list(track) << ")\n";
        // The side is given by name, hence the absolute distance. Join style 2 is a mitre, and the
        // high limit keeps sharp corners from being cut off.
        script << "off = src.parallel_offset(" << std::fabs(right) << ", '" << (right > 0 ? "right" : "left")
               << "', join_style=2, mitre_limit=1000)\n";
        script << "print('%.9f' % ours.hausdorff_distance(off))\n";
        const std::vector<std::string> out = vexlo_test::run_python(script.str());
        ASSERT_FALSE(out.empty());
        // The sampling error is far below this limit: a quarter circle of radius 100 in 1500 steps
        // strays only about 0.000014 from the true arc.
        EXPECT_LT(std::stod(out[0]), 5e-3) << "Hausdorff distance to shapely's offset";
        for (size_t i = 1; i < track.sections.size(); ++i) {
            EXPECT_EQ(track.sections[i].start.x, track.sections[i - 1].end.x) << i; // the sections join
            EXPECT_EQ(track.sections[i].start.y, track.sections[i - 1].end.y) << i;
        }
    }
}

// The corner of the right-angled line in closed form, with an along offset: the joint stays
// where the offset legs cross; only the free ends move along their legs.
TEST(DerivedLines, BargeTrackCornerWithAlongOffset)
{
    const CSurveyLine source = BargeSource({{0, 0, 0}, {0, 100, 0}, {100, 100, 0}});
    CSurveyLine track;
    ASSERT_EQ(track.MakeBargeTrack(&source, 10, 5, 0, 50, 0, -1), 1);
    ASSERT_EQ(track.sections.size(), 2u);
    // Ten to the right puts the first leg on x = 10 and the second on y = 90, so they cross at
    // (10, 90). The along offset of 5 moves the start to y = 5 and the end to x = 105.
    const double expected[3][2] = {{10, 5}, {10, 90}, {105, 90}};
    const double got[3][2] = {{track.sections[0].start.x, track.sections[0].start.y},
                              {track.sections[0].end.x, track.sections[0].end.y},
                              {track.sections[1].end.x, track.sections[1].end.y}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(got[i][0], expected[i][0], 1e-9) << i;
        EXPECT_NEAR(got[i][1], expected[i][1], 1e-9) << i;
    }
    EXPECT_EQ(track.sections[1].start, track.sections[0].end);
}

TEST(DerivedLines, DensifyArcsBothTurns)
{
    for (const bool clockwise : {true, false}) {
        // A quarter circle of radius 100 about (0, 0): from (0, 100) to (100, 0) clockwise, or
        // the other way round, KPs 0 to 157.08.
        std::vector<Vexlo::sSectionDef> defs(1);
        // The KP range equals the arc length, so KPs advance by true distance along the arc.
        const double quarter = 100 * M_PI / 2;
        // A positive radius turns clockwise and a negative one anticlockwise. Z climbs from 0 to
        // 10 to show that heights are interpolated too.
        defs[0] = clockwise ? Vexlo::sSectionDef{0, 100, 0, 100, 0, 10, 100, 0, quarter, {}}
                            : Vexlo::sSectionDef{100, 0, 0, 0, 100, 10, -100, 0, quarter, {}};
        CSurveyLine arc;
        arc.SetSections(defs);
        ASSERT_TRUE(arc.sections[0].TreatedAsArc());
        CSurveyLine dense;
        // The 10 acts as an angle in degrees: the 90 degree turn gives nine sections of about
        // 17.45 m each. A spacing of 10 m would need about 16.
        ASSERT_TRUE(arc.DensifyArcs(dense, 10));
        // start, 8 inside (n = 9), end
        ASSERT_EQ(dense.sections.size(), 9u) << clockwise;
        double previous_kp = -1;
        for (const auto& s : dense.sections) {
            EXPECT_NEAR(std::hypot(s.end.x, s.end.y), 100.0, 1e-9);
            EXPECT_GT(s.end.kp, previous_kp);
            previous_kp = s.end.kp;
        }
        EXPECT_NEAR(dense.sections[0].start.x, defs[0].start_x, 1e-12);
        EXPECT_NEAR(dense.sections.back().end.kp, quarter, 1e-9);
        EXPECT_NEAR(dense.sections[0].end.kp, quarter / 9, 1e-9);
        // Section 3 ends after four of the nine equal steps, at a height of about 4.44.
        EXPECT_NEAR(dense.sections[3].end.z, 10 * 4 / 9.0, 1e-9);
    }
}

TEST(DerivedLines, SubdivideKeepsKpsAndOutline)
{
    // The first leg is a hair over 100 m. Rounding 100.000004 / 25 strictly up would give five
    // pieces, but the eight expected below mean four on each leg, so the tiny excess must not add
    // a sliver.
    const CSurveyLine line = DerivedLine({{0, 0}, {0, 100.000004}, {100, 100.000004}}, 1000.0);
    CSurveyLine pieces;
    ASSERT_TRUE(line.Subdivide(pieces, 25));
    ASSERT_EQ(pieces.sections.size(), 8u);
    // The pieces keep the line's KPs: the first starts at 1000, not at 0.
    EXPECT_NEAR(pieces.sections[0].start.kp, 1000.0, 1e-9);
    EXPECT_NEAR(pieces.sections[1].start.kp, 1025.0, 1e-5);
    EXPECT_NEAR(pieces.sections.back().end.kp, line.sections.back().end.kp, 1e-9);
    // The target still holds the eight earlier pieces; the new result replaces them.
    EXPECT_TRUE(line.Subdivide(pieces, 90));
    EXPECT_EQ(pieces.sections.size(), 2u); // 90 / 100 > 0.8: whole
    CSurveyLine point;
    point.SetPoint(1, 1, 0, 0, 0);
    EXPECT_FALSE(point.Subdivide(pieces, 10));
    EXPECT_FALSE(CSurveyLine().Subdivide(pieces, 10));

    const CSurveyLine route = DerivedLine({{0, 0}, {0, 100}, {100, 100}});
    CRealPolygon polygon;
    route.GetOutline(polygon, true);
    // Closing repeats the first vertex at the end, so three vertices become four points.
    ASSERT_EQ(polygon.GetCount(), 4u);
    EXPECT_EQ(polygon.m_Points[2], CRealPolygon::sRealPoint(100, 100, 0));
    EXPECT_EQ(polygon.m_Points[3], CRealPolygon::sRealPoint(0, 0, 0));
    route.GetOutline(polygon, false);
    EXPECT_EQ(polygon.GetCount(), 3u);
    // A point line yields a single point even when closing is asked for.
    point.GetOutline(polygon, true);
    EXPECT_EQ(polygon.GetCount(), 1u);
}

} // namespace
