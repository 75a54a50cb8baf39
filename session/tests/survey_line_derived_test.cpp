#include "session/survey_line.h"

#include "numerics/real_polygon.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

namespace {

using Vexlo::CSurveyLine;

CSurveyLine DerivedLine(const std::vector<std::pair<double, double>>& points, double start_kp = 0.0)
{
    std::vector<Vexlo::sSectionDef> defs;
    double kp = start_kp;
    for (size_t i = 1; i < points.size(); ++i) {
        const double length = std::hypot(points[i].first - points[i - 1].first, points[i].second - points[i - 1].second);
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
    EXPECT_EQ(track.MakeBargeTrack(&source, 10, 0, 0, 50, 0, 10), 1);
    ASSERT_EQ(track.sections.size(), 1u);
    EXPECT_NEAR(track.sections[0].start.x, 10, 1e-9);
    EXPECT_NEAR(track.sections[0].end.y, 100, 1e-9);
    EXPECT_EQ(track.description, "Bargetrack (0, 10)");
    EXPECT_EQ(track.line_id, 10);
    EXPECT_EQ(track.name, "Main 7");
    // The same again, or within 0.005: unchanged.
    EXPECT_EQ(track.MakeBargeTrack(&source, 10, 0, 0, 50, 0, 10), 0);
    EXPECT_EQ(track.MakeBargeTrack(&source, 10.004, 0, 0, 50, 0, 10), 0);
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
    EXPECT_EQ(track.MakeBargeTrack(nullptr, 10, 0, 5, 5, 1, 1), -1);
}

TEST(DerivedLines, BargeTrackSectionEndsAgainstShapely)
{
    if (!oracle::have_python()) {
        return;
    }
    const std::vector<std::pair<double, double>> points = {{0, 0}, {30, 80}, {150, 95}, {170, -20}, {400, -60}};
    const CSurveyLine source = DerivedLine(points);
    CSurveyLine track;
    ASSERT_EQ(track.MakeBargeTrack(&source, 12.5, 0, 1, 1, 0, -1), 1);
    ASSERT_EQ(track.sections.size(), points.size() - 1);
    // Each section's offset end is the end of that source segment offset 12.5 m to the right.
    std::string script = "from shapely.geometry import LineString\n";
    for (size_t i = 1; i < points.size(); ++i) {
        char text[200];
        std::snprintf(text, sizeof text, "c = list(LineString([(%g, %g), (%g, %g)]).parallel_offset(12.5, 'right').coords)\n",
                      points[i - 1].first, points[i - 1].second, points[i].first, points[i].second);
        script += text;
        // Shapely versions differ in the direction of a right-hand offset: the offset end is
        // the vertex nearer the segment's end.
        std::snprintf(text, sizeof text, "e = (%g, %g)\n", points[i].first, points[i].second);
        script += text;
        script += "c.sort(key=lambda p: (p[0] - e[0]) ** 2 + (p[1] - e[1]) ** 2)\n";
        script += "print('%.12f %.12f' % c[0])\n";
    }
    const std::vector<std::string> out = vexlo_test::run_python(script);
    ASSERT_EQ(out.size(), points.size() - 1);
    for (size_t i = 0; i < out.size(); ++i) {
        std::istringstream row(out[i]);
        double x = 0, y = 0;
        row >> x >> y;
        EXPECT_NEAR(track.sections[i].end.x, x, 1e-9) << i;
        EXPECT_NEAR(track.sections[i].end.y, y, 1e-9) << i;
        if (i > 0) {
            EXPECT_EQ(track.sections[i].start.x, track.sections[i - 1].end.x); // the sections join
        }
    }
}

TEST(DerivedLines, DensifyArcsBothTurns)
{
    for (const bool clockwise : {true, false}) {
        // A quarter circle of radius 100 about (0, 0): from (0, 100) to (100, 0) clockwise, or
        // the other way round, KPs 0 to 157.08.
        std::vector<Vexlo::sSectionDef> defs(1);
        const double quarter = 100 * M_PI / 2;
        defs[0] = clockwise ? Vexlo::sSectionDef{0, 100, 0, 100, 0, 10, 100, 0, quarter, {}}
                            : Vexlo::sSectionDef{100, 0, 0, 0, 100, 10, -100, 0, quarter, {}};
        CSurveyLine arc;
        arc.SetSections(defs);
        ASSERT_TRUE(arc.sections[0].TreatedAsArc());
        CSurveyLine dense;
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
        EXPECT_NEAR(dense.sections[3].end.z, 10 * 4 / 9.0, 1e-9);
    }
}

TEST(DerivedLines, SubdivideKeepsKpsAndOutline)
{
    const CSurveyLine line = DerivedLine({{0, 0}, {0, 100.000004}, {100, 100.000004}}, 1000.0);
    CSurveyLine pieces;
    ASSERT_TRUE(line.Subdivide(pieces, 25));
    ASSERT_EQ(pieces.sections.size(), 8u);
    // The pieces keep the line's KPs: the first starts at 1000, not at 0.
    EXPECT_NEAR(pieces.sections[0].start.kp, 1000.0, 1e-9);
    EXPECT_NEAR(pieces.sections[1].start.kp, 1025.0, 1e-5);
    EXPECT_NEAR(pieces.sections.back().end.kp, line.sections.back().end.kp, 1e-9);
    EXPECT_TRUE(line.Subdivide(pieces, 90));
    EXPECT_EQ(pieces.sections.size(), 2u); // 90 / 100 > 0.8: whole
    CSurveyLine point;
    point.SetPoint(1, 1, 0, 0, 0);
    EXPECT_FALSE(point.Subdivide(pieces, 10));
    EXPECT_FALSE(CSurveyLine().Subdivide(pieces, 10));

    const CSurveyLine route = DerivedLine({{0, 0}, {0, 100}, {100, 100}});
    CRealPolygon polygon;
    route.GetOutline(polygon, true);
    ASSERT_EQ(polygon.GetCount(), 4u);
    EXPECT_EQ(polygon.m_Points[2], CRealPolygon::sRealPoint(100, 100, 0));
    EXPECT_EQ(polygon.m_Points[3], CRealPolygon::sRealPoint(0, 0, 0));
    route.GetOutline(polygon, false);
    EXPECT_EQ(polygon.GetCount(), 3u);
    point.GetOutline(polygon, true);
    EXPECT_EQ(polygon.GetCount(), 1u);
}

} // namespace
