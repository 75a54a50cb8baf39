// Survey lines: the editors of the section list, deleting runs of sections, reversal, positions
// by KP on lines with increasing and decreasing KPs, the off-line check, KP assignment and
// comparison. Expected positions are hand geometry (reasoning beside each table); positions
// found by KP are also checked against the independent nearest-section search and evaluation.
#include "session/survey_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace Vexlo;

namespace survey_line_edit_test {

constexpr double kPi = std::numbers::pi;

const std::pair<double, double> kFourSectionVertices[] = {{0, 0}, {0, 100}, {100, 100}, {100, 200}, {200, 200}};

// (0, 0) north to (0, 100), east to (100, 100), north to (100, 200), east to (200, 200); KPs
// running with the length, 0 to 400.
CSurveyLine four_sections()
{
    CSurveyLine line;
    for (auto [x, y] : kFourSectionVertices) {
        line.AddPoint(x, y, 0);
    }
    return line;
}

// (0, 0) north to (0, 100), a clockwise quarter circle of radius 100 (centre (100, 100)) to
// (100, 200), then east to (200, 200): smooth, KPs from 0 with the length.
CSurveyLine arc_route()
{
    std::vector<sSectionDef> list;
    const double arc_end = 100.0 + 50.0 * kPi;
    AppendSectionDefPoint(list, 0, 0, 0, 0, 0, 0);
    AppendSectionDefArcPoint(list, 100, 0, 100, 0, 100, 1, 0);
    AppendSectionDefPoint(list, 100, 200, 0, arc_end, 2, 0);
    AppendSectionDefPoint(list, 200, 200, 0, arc_end + 100, 3, 0);
    CSurveyLine line(list);
    EXPECT_EQ(list.size(), 3u); // the open entry after the last point left the caller's list
    return line;
}

// The KP and the offset (right when facing increasing KP) that the search finds at (x, y).
std::pair<double, double> kp_and_offset(CSurveyLine& line, double x, double y)
{
    const int32_t i = line.FindSection(x, y);
    EXPECT_GE(i, 0);
    return {line.GetSectionValueAt(x, y), line.sections[static_cast<size_t>(i)].GetSignedOffset(x, y)};
}

TEST(SurveyLinePositionAtKp, ArcRouteAgainstClosedFormAndSearch)
{
    CSurveyLine line = arc_route();
    ASSERT_EQ(line.sections.size(), 3u);
    EXPECT_EQ(line.line_type, LINE_TYPE_ROUTE);
    const double a = 100.0 + 50.0 * kPi; // KP at the arc's end
    const double h = 100.0 / std::numbers::sqrt2;
    struct Case {
        double kp, offset, x, y;
        bool on_line; // inside the KP range, where the search gives KP and offset back
    };
    const Case cases[] = {
        {-10, 0, 0, -10, false},             // before the open start, along its tangent
        {0, 0, 0, 0, true},                  //
        {50, -5, -5, 50, true},              // left of north is west
        {100 + 25 * kPi, 0, 100 - h, 100 + h, true}, // mid-arc: 45 degrees round the centre
        {100 + 25 * kPi, 10, 100 - 0.9 * h, 100 + 0.9 * h, true}, // right of a clockwise arc: inward
        {a, 4, 100, 196, true},              // the arc's end: right of east is south
        {a + 50, 0, 150, 200, true},
        {a + 130, 2, 230, 198, false},       // past the open end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kp " << c.kp << " offset " << c.offset);
        double x = 0.0;
        double y = 0.0;
        double z = 1.0;
        ASSERT_TRUE(line.GetPositionAtKp(c.kp, c.offset, x, y, &z));
        EXPECT_NEAR(x, c.x, 1e-6);
        EXPECT_NEAR(y, c.y, 1e-6);
        EXPECT_NEAR(z, 0.0, 1e-12);
        // The found position is cached: the search answers with the same section at once.
        const int32_t found = line.current_section;
        EXPECT_EQ(line.FindSection(x, y), found);
        if (c.on_line) {
            line.current_section = -1;
            const auto [kp, offset] = kp_and_offset(line, x, y);
            EXPECT_NEAR(kp, c.kp, 1e-6);
            EXPECT_NEAR(offset, c.offset, 1e-6);
        }
    }
    CSurveyLine empty;
    double x = 0.0;
    double y = 0.0;
    EXPECT_FALSE(empty.GetPositionAtKp(0, 0, x, y));
}

TEST(SurveyLinePositionAtKp, DecreasingKps)
{
    // (0, 0) north to (0, 500), then east to (500, 500), KPs 1000, 500, 0. KP 250 lies on the
    // second section 250 m from its start; facing the increasing KP (west) the right is north.
    std::vector<sSectionDef> list;
    AppendSectionDefPoint(list, 0, 0, 0, 1000, 0, 0);
    AppendSectionDefPoint(list, 0, 500, 0, 500, 0, 0);
    AppendSectionDefPoint(list, 500, 500, 0, 0, 0, 0);
    CSurveyLine line(list);
    ASSERT_FALSE(line.flags & LINE_KP_INCREASING);
    struct Case {
        double kp, offset, x, y;
    };
    const Case cases[] = {
        {250, 10, 250, 510}, {750, 10, -10, 250}, {1000, 0, 0, 0}, {1100, 0, 0, -100}, {-50, -3, 550, 497},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kp " << c.kp);
        double x = 0.0;
        double y = 0.0;
        ASSERT_TRUE(line.GetPositionAtKp(c.kp, c.offset, x, y));
        EXPECT_NEAR(x, c.x, 1e-9);
        EXPECT_NEAR(y, c.y, 1e-9);
        line.current_section = -1;
        const auto [kp, offset] = kp_and_offset(line, x, y);
        EXPECT_NEAR(kp, c.kp, 1e-9);
        EXPECT_NEAR(offset, c.offset, 1e-9);
    }
    // The current section is kept while it holds the KP, whatever the binary search would pick.
    double x = 0.0;
    double y = 0.0;
    line.GetPositionAtKp(500, 0, x, y);
    const int32_t at_joint = line.current_section;
    line.GetPositionAtKp(500, 0, x, y);
    EXPECT_EQ(line.current_section, at_joint);
}

TEST(SurveyLineDelete, RunsAtTheEndInsideAndAtTheStart)
{
    struct Case {
        int32_t first, count;
        bool keep_kps;
        std::vector<std::pair<double, double>> vertices; // start points then the last end point
        std::vector<double> kps;                         // start KPs then the last end KP
    };
    const double d = 100.0 * std::numbers::sqrt2;
    const Case cases[] = {
        {3, 1, false, {{0, 0}, {0, 100}, {100, 100}, {100, 200}}, {0, 100, 200, 300}},
        {2, 9, false, {{0, 0}, {0, 100}, {100, 100}}, {0, 100, 200}}, // count beyond the end
        // Inside: sections 1 and 2 become one straight section from (0, 100) to (100, 200).
        {1, 2, false, {{0, 0}, {0, 100}, {100, 200}, {200, 200}}, {0, 100, 300, 400}},
        {1, 2, true, {{0, 0}, {0, 100}, {100, 200}, {200, 200}}, {0, 100, 100 + d, 200 + d}},
        // Count 1 inside: nothing removed, the section made straight (it was already).
        {2, 1, false, {{0, 0}, {0, 100}, {100, 100}, {100, 200}, {200, 200}}, {0, 100, 200, 300, 400}},
        // At the start: the first sections go; keeping KPs the line starts at the old KP 0.
        {0, 1, false, {{0, 100}, {100, 100}, {100, 200}, {200, 200}}, {100, 200, 300, 400}},
        {0, 2, true, {{100, 100}, {100, 200}, {200, 200}}, {0, 100, 200}},
        {0, 4, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "first " << c.first << " count " << c.count << (c.keep_kps ? " keep" : ""));
        CSurveyLine line = four_sections();
        ASSERT_TRUE(line.DeleteSections(c.first, c.count, c.keep_kps));
        if (c.vertices.empty()) {
            EXPECT_TRUE(line.sections.empty());
            EXPECT_EQ(line.line_type, LINE_TYPE_POINT);
            continue;
        }
        ASSERT_EQ(line.sections.size() + 1, c.vertices.size());
        for (size_t i = 0; i < c.vertices.size(); ++i) {
            const sSectionPoint& p = i < line.sections.size() ? line.sections[i].start : line.sections.back().end;
            EXPECT_EQ(p.x, c.vertices[i].first) << i;
            EXPECT_EQ(p.y, c.vertices[i].second) << i;
            EXPECT_NEAR(p.kp, c.kps[i], 1e-9) << i;
        }
        for (size_t i = 0; i + 1 < line.sections.size(); ++i) {
            const sSectionPoint& a = line.sections[i].end;
            const sSectionPoint& b = line.sections[i + 1].start;
            EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z) << i;
            EXPECT_NEAR(a.kp, b.kp, 1e-9) << i;
        }
        EXPECT_TRUE(line.sections.front().flags & SECTION_EXTEND_START);
        EXPECT_TRUE(line.sections.back().flags & SECTION_EXTEND_END);
    }
    CSurveyLine line = four_sections();
    const CSurveyLine before = line;
    const std::pair<int32_t, int32_t> refused[] = {{-1, 1}, {4, 1}, {0, 0}, {1, -2}};
    for (auto [first, count] : refused) {
        EXPECT_FALSE(line.DeleteSections(first, count, false)) << first << "," << count;
    }
    EXPECT_TRUE(line.IsSame(before, false));
}

TEST(SurveyLineDelete, BridgeKeepsTheValuesAtItsEnds)
{
    // Per-vertex values 1..5 on the five vertices: the straight section that bridges a deleted
    // run starts with the value of its first vertex and ends with that of its last.
    CSurveyLine line;
    double v = 1.0;
    for (auto [x, y] : kFourSectionVertices) {
        line.AddPoint(x, y, 0, 0, v, -v);
        v += 1.0;
    }
    line.sections[2].SetRadius(80.0); // an arc inside the run
    ASSERT_TRUE(line.DeleteSections(1, 2, false));
    const CSection& bridge = line.sections[1];
    EXPECT_EQ(bridge.geometry.radius, 0.0);
    EXPECT_EQ(bridge.Attribute(kAttrSos1), 2.0);
    EXPECT_EQ(bridge.Attribute(kAttrSos2), -2.0);
    EXPECT_EQ(bridge.Attribute(kAttrEos1), 4.0);
    EXPECT_EQ(bridge.Attribute(kAttrEos2), -4.0);
    EXPECT_EQ(line.sections[0].Attribute(kAttrEos1), bridge.Attribute(kAttrSos1));
    EXPECT_EQ(bridge.Attribute(kAttrEos1), line.sections[2].Attribute(kAttrSos1));
}

TEST(SurveyLineReverse, RouteTurnsRoundAndBack)
{
    CSurveyLine line = arc_route();
    line.sections[0].attributes[kAttrSos2] = 9.0;
    const CSurveyLine original = line;
    // Twice reversed is the line as it was, cached evaluations included.
    CSurveyLine twice = original;
    twice.FindSection(40, 170);
    const CSurveyLine queried = twice;
    twice.Reverse(false);
    EXPECT_FALSE(twice.IsEqual(queried));
    twice.Reverse(false);
    EXPECT_TRUE(twice.IsEqual(queried));
    twice = original;
    twice.Reverse(true);
    twice.Reverse(true);
    EXPECT_TRUE(twice.IsEqual(original));
    // Points near every section and beyond both ends.
    const std::pair<double, double> points[] = {{3, 50}, {40, 170}, {150, 195}, {-2, -40}, {260, 205}};
    std::vector<std::pair<double, double>> before;
    for (auto [x, y] : points) {
        before.push_back(kp_and_offset(line, x, y));
    }

    line.current_section = 0;
    line.Reverse(true);
    EXPECT_EQ(line.current_section, 2);
    EXPECT_TRUE(line.flags & LINE_REVERSED);
    EXPECT_FALSE(line.flags & LINE_KP_INCREASING);
    EXPECT_EQ(line.sections.front().start, original.sections.back().end);
    EXPECT_EQ(line.sections.back().end, original.sections.front().start);
    EXPECT_EQ(line.sections[1].geometry.radius, -100.0);
    EXPECT_EQ(line.sections.back().Attribute(kAttrEos2), 9.0);
    // A KP belongs to the place, not to the direction of the line; the offset, seen facing
    // the increasing KP, keeps its side too.
    for (size_t i = 0; i < std::size(points); ++i) {
        SCOPED_TRACE(i);
        line.current_section = -1;
        const auto [kp, offset] = kp_and_offset(line, points[i].first, points[i].second);
        EXPECT_NEAR(kp, before[i].first, 1e-9);
        EXPECT_NEAR(offset, before[i].second, 1e-9);
    }

    line.Reverse(false);
    EXPECT_EQ(line.current_section, -1);
    EXPECT_FALSE(line.flags & LINE_REVERSED);
    EXPECT_TRUE(line.flags & LINE_KP_INCREASING);

    // An odd count reverses its middle section in place; a point line is left alone entirely;
    // a line without sections only toggles the flag.
    CSurveyLine odd = four_sections();
    odd.DeleteSections(3, 1, false);
    odd.Reverse(false);
    EXPECT_EQ(odd.sections[1].start.x, 100.0);
    EXPECT_EQ(odd.sections[1].end.x, 0.0);
    CSurveyLine point;
    point.SetPoint(1, 2, 3, 0, 0);
    const CSurveyLine point_before = point;
    point.Reverse(true);
    EXPECT_TRUE(point.IsSame(point_before, false));
    CSurveyLine empty;
    empty.Reverse(true);
    EXPECT_TRUE(empty.flags & LINE_REVERSED);
}

TEST(SurveyLineOffLine, ForgetsTheSectionOfAPositionFarOff)
{
    CSurveyLine line = four_sections();
    line.flags &= ~LINE_FULL_SEARCH;
    line.CheckOffLine(1, 50, 5);
    EXPECT_EQ(line.current_section, 0);
    line.CheckOffLine(40, 50, 5); // 40 m off whichever section holds it
    EXPECT_EQ(line.current_section, -1);

    line.flags |= LINE_FULL_SEARCH;
    line.FindSection(1, 50);
    line.CheckOffLine(40, 50, 5);
    EXPECT_NE(line.current_section, -1);

    CSurveyLine single;
    single.AddPoint(0, 0, 0);
    single.AddPoint(0, 100, 0);
    single.flags &= ~LINE_FULL_SEARCH;
    single.CheckOffLine(40, 50, 5);
    EXPECT_EQ(single.current_section, 0);
}

TEST(SurveyLineEditors, BuildingLines)
{
    CSurveyLine line;
    line.SetPoint(5, 6, 7, 1.5, 2.5, 30.0);
    ASSERT_EQ(line.sections.size(), 1u);
    EXPECT_EQ(line.line_type, LINE_TYPE_POINT);
    EXPECT_EQ(line.sections[0].geometry.radius, 30.0);
    EXPECT_EQ(line.sections[0].end.kp, 1.0);
    EXPECT_EQ(line.sections[0].Attribute(kAttrEos2), 2.5);
    EXPECT_EQ(line.current_section, 0);

    // A zero-length single section leaves the line empty and its type as it was.
    line.SetSingleSection(1, 1, 0, 1, 1, 0, 0, 10, 0, 0, 0, 0, 0);
    EXPECT_TRUE(line.sections.empty());
    EXPECT_EQ(line.line_type, LINE_TYPE_POINT);
    line.SetSingleSection(0, 0, 0, 0, 100, 0, 50, 150, 0, 1, 2, 3, 4);
    ASSERT_EQ(line.sections.size(), 1u);
    EXPECT_EQ(line.line_type, LINE_TYPE_LINE);
    EXPECT_EQ(line.sections[0].Attribute(kAttrEos1), 3.0);

    // Straight on from the end, KPs continuing with the section's scale (1 here).
    line.ExtendStraight(20);
    ASSERT_EQ(line.sections.size(), 2u);
    EXPECT_NEAR(line.sections[1].end.y, 120.0, 1e-12);
    EXPECT_NEAR(line.sections[1].end.kp, 170.0, 1e-12);
    EXPECT_EQ(line.sections[1].Attribute(kAttrSos1), 3.0);
    line.ExtendStraight(20); // two sections: nothing
    EXPECT_EQ(line.sections.size(), 2u);

    // North-south about the old start point, with the old KPs and start values.
    CSurveyLine ns;
    ns.SetSingleSection(10, 20, 1, 50, 20, 1, 5, 45, 0, 7, 8, 9, 9);
    ns.MakeNorthSouthLine(60);
    ASSERT_EQ(ns.sections.size(), 1u);
    EXPECT_EQ(ns.sections[0].start, (sSectionPoint{10, -10, 1, 5}));
    EXPECT_EQ(ns.sections[0].end, (sSectionPoint{10, 50, 1, 45}));
    EXPECT_EQ(ns.sections[0].Attribute(kAttrEos1), 7.0);

    // Definitions of zero length are skipped; an empty list changes nothing.
    std::vector<sSectionDef> defs(3);
    defs[0] = {0, 0, 0, 0, 10, 0, 0, 0, 0, {}};
    defs[1] = {0, 10, 0, 0, 10, 0, 0, 0, 0, {}};
    defs[2] = {0, 10, 0, 10, 10, 0, 0, 0, 0, {}};
    CSurveyLine from_defs;
    from_defs.SetSections(defs);
    ASSERT_EQ(from_defs.sections.size(), 2u);
    EXPECT_EQ(from_defs.sections[1].end.kp, 20.0); // no KP range: KPs from the lengths
    from_defs.SetSections({});
    EXPECT_EQ(from_defs.sections.size(), 2u);

    struct Vertex {
        double x, y, z;
    };
    CSurveyLine polyline;
    polyline.SetFromPoints(std::vector<Vertex>{{0, 0, 0}, {30, 40, 0}, {30, 100, 0}}, false);
    ASSERT_EQ(polyline.sections.size(), 2u);
    EXPECT_EQ(polyline.sections[1].end.kp, 110.0);
    polyline.SetFromPoints(std::vector<Vertex>{{30, 110, 0}}, true);
    EXPECT_EQ(polyline.sections.size(), 3u);
    EXPECT_NEAR(polyline.GetSlopeLength(), 120.0, 1e-12);
}

TEST(SurveyLineKps, StartKpRangeAndScaleFlags)
{
    CSurveyLine line = four_sections();
    line.SetKpRange(1000, 1800); // 800 KP metres over 400 m of line
    EXPECT_EQ(line.sections[2].start.kp, 1400.0);
    EXPECT_EQ(line.sections[3].end.kp, 1800.0);
    EXPECT_EQ(line.sections[1].geometry.kp_scale, 2.0);
    EXPECT_TRUE(line.flags & LINE_KP_SCALED);
    EXPECT_FALSE(line.flags & LINE_KP_UNIT_SCALE);
    line.SetStartKp(50);
    EXPECT_EQ(line.sections[3].end.kp, 450.0);
    EXPECT_TRUE(line.flags & LINE_KP_UNIT_SCALE);
    EXPECT_FALSE(line.flags & LINE_KP_SCALED);
    line.flags &= ~LINE_KP_INCREASING;
    line.SetStartKp(400);
    EXPECT_EQ(line.sections[3].end.kp, 0.0);
    // A range running the other way turns the KP direction round for the lookups: KP 150 of
    // 400..0 lies 250 m along the line, half-way up the third section.
    line.flags |= LINE_KP_INCREASING;
    line.SetKpRange(400, 0);
    EXPECT_FALSE(line.flags & LINE_KP_INCREASING);
    double x = 0.0;
    double y = 0.0;
    ASSERT_TRUE(line.GetPositionAtKp(150, 0, x, y));
    EXPECT_NEAR(x, 100.0, 1e-9);
    EXPECT_NEAR(y, 150.0, 1e-9);
    CSurveyLine empty;
    empty.SetKpRange(0, 10); // no length: nothing
    EXPECT_TRUE(empty.sections.empty());
}

TEST(SurveyLineAccess, SectionsByIndexPropertiesAndComparison)
{
    CSurveyLine line = arc_route();
    sSectionPoint start;
    sSectionPoint end;
    double eos1 = -1.0;
    ASSERT_TRUE(line.GetSection(1, &start, &end, nullptr, nullptr, nullptr, nullptr, &eos1));
    EXPECT_EQ(start.y, 100.0);
    EXPECT_EQ(end.x, 100.0);
    EXPECT_EQ(eos1, 2.0);
    sSectionPoint centre;
    double kp = 0.0;
    ASSERT_TRUE(line.GetSectionCentre(1, &centre, &kp));
    EXPECT_EQ(centre.x, 50.0); // the chord's midpoint, also for the arc
    EXPECT_EQ(centre.y, 150.0);
    EXPECT_NEAR(kp, 100.0 + 25.0 * kPi, 1e-9);
    sSectionDef def;
    ASSERT_TRUE(line.GetSectionDefinition(1, def));
    EXPECT_EQ(def.radius, 100.0);
    for (int32_t bad : {-1, 3}) {
        EXPECT_FALSE(line.GetSection(bad, &start, nullptr));
        EXPECT_FALSE(line.GetSectionCentre(bad, &centre, &kp));
        EXPECT_FALSE(line.GetSectionDefinition(bad, def));
    }

    // IsSame also compares the search state; IsEqual does not.
    CSurveyLine copy = line;
    EXPECT_TRUE(copy.IsSame(line, false));
    copy.FindSection(150, 250);
    EXPECT_FALSE(copy.IsSame(line, true));
    copy.cached_x = line.cached_x;
    copy.cached_y = line.cached_y;
    copy.current_section = line.current_section;
    EXPECT_TRUE(copy.IsSame(line, true));
    EXPECT_FALSE(copy.IsSame(line, false)); // a section's cached evaluation differs
    EXPECT_TRUE(copy.IsDifferent(line));

    CSurveyLine named("plan.sgf", "text", LINE_TYPE_ROUTE, 7, color{1, 0, 0, 1});
    EXPECT_TRUE(named.HasSgfName());
    EXPECT_EQ(named.line_type, LINE_TYPE_ROUTE);
    EXPECT_EQ(named.flags, 13u);
    named.AddPoint(0, 0, 0);
    named.AddPoint(0, 10, 0);
    named.UpdateProperties("other", "more", 8, color{0, 1, 0, 1});
    EXPECT_EQ(named.sections.size(), 1u);
    EXPECT_EQ(named.line_type, LINE_TYPE_LINE);
    EXPECT_EQ(named.line_id, 8);
    CSurveyLine from_properties(static_cast<const SurveyLineProperties&>(named));
    EXPECT_TRUE(from_properties.sections.empty());
    EXPECT_EQ(from_properties.name, "other");
    named.flags |= LINE_REVERSED;
    named.ResetGeometry();
    EXPECT_TRUE(named.sections.empty());
    EXPECT_EQ(named.flags, 13u);
    EXPECT_EQ(named.name, "other");
}

} // namespace survey_line_edit_test
