#include "session/survey_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using Vexlo::CSurveyLine;

// (0, 0) to (0, 100), KPs 1000 to 1100; as a route, split at (0, 60).
CSurveyLine QueryLine(bool route)
{
    std::vector<Vexlo::sSectionDef> defs;
    if (route) {
        defs.push_back({0, 0, 0, 0, 60, 0, 0, 1000, 1060, {}});
        defs.push_back({0, 60, 0, 0, 100, 4, 0, 1060, 1100, {{Vexlo::kAttrEos1, 7.5}}});
    } else {
        defs.push_back({0, 0, 0, 0, 100, 0, 0, 1000, 1100, {}});
    }
    CSurveyLine line;
    line.SetSections(defs);
    return line;
}

TEST(SurveyLineQueries, AlongAcrossAndInverse)
{
    CSurveyLine line = QueryLine(false);
    ASSERT_EQ(line.line_type, Vexlo::LINE_TYPE_LINE);
    double along = 0, across = 0;
    std::string a, c;
    EXPECT_EQ(line.GetAlongAcross(5, 40, along, across, a, c), Vexlo::LINE_TYPE_LINE);
    EXPECT_NEAR(along, 1040, 1e-9);
    EXPECT_NEAR(across, 5, 1e-9);
    EXPECT_EQ(a, "MP");
    EXPECT_EQ(c, "DX");
    double x = 0, y = 0;
    line.GetPositionFromAlongAcross(1040, 5, x, y);
    EXPECT_NEAR(x, 5, 1e-9);
    EXPECT_NEAR(y, 40, 1e-9);
    line.flags |= Vexlo::LINE_REVERSED; // the across value is negated first
    line.GetPositionFromAlongAcross(1040, 5, x, y);
    EXPECT_NEAR(x, -5, 1e-9);

    CSurveyLine route = QueryLine(true);
    ASSERT_EQ(route.line_type, Vexlo::LINE_TYPE_ROUTE);
    route.GetAlongAcross(5, 40, along, across, a, c);
    EXPECT_NEAR(along, 1.04, 1e-12);
    EXPECT_EQ(a, "KP");
    route.GetPositionFromAlongAcross(1.08, -3, x, y);
    EXPECT_NEAR(x, -3, 1e-9);
    EXPECT_NEAR(y, 80, 1e-9);

    CSurveyLine point;
    point.SetPoint(0, 0, 0, 0, 0);
    point.GetAlongAcross(0, 50, along, across, a, c);
    EXPECT_NEAR(along, 50, 1e-12);
    EXPECT_NEAR(across, 180, 1e-12);
    EXPECT_EQ(a, "DtP");
    EXPECT_EQ(c, "BtP (\xC2\xB0)");
    CSurveyLine::GetAlongAcrossLabels(Vexlo::LINE_TYPE_POINT, true, a, c);
    EXPECT_EQ(c, "BtP");
    point.GetPositionFromAlongAcross(50, 180, x, y);
    EXPECT_NEAR(x, 0, 1e-9);
    EXPECT_NEAR(y, 50, 1e-9);
}

TEST(SurveyLineQueries, SelectorsAndWholeLine)
{
    CSurveyLine route = QueryLine(true);
    EXPECT_EQ(route.GetSelectedSection(3), nullptr);
    EXPECT_DOUBLE_EQ(route.GetSectionLength(3), 100.0);
    EXPECT_DOUBLE_EQ(route.GetSectionSlopeLength(3), route.GetSlopeLength());
    EXPECT_DOUBLE_EQ(route.GetSectionKpScale(3), route.GetKpScale());
    EXPECT_DOUBLE_EQ(route.GetSectionLength(0), 60.0);
    EXPECT_DOUBLE_EQ(route.GetSectionLength(2), 40.0);
    EXPECT_DOUBLE_EQ(route.GetSectionEndKm(2), 1.1);
    EXPECT_DOUBLE_EQ(route.GetSectionAttribute(2, Vexlo::kAttrEos1), 7.5);
    EXPECT_DOUBLE_EQ(route.GetSectionAttribute(0, Vexlo::kAttrEos1), 0.0);
    route.current_section = 57; // outside the list: the first
    EXPECT_DOUBLE_EQ(route.GetSectionStartKp(1), 1000.0);
    // By position: the section that holds it, and the distances over the whole line.
    EXPECT_DOUBLE_EQ(route.GetSectionStartKp(1.0, 70.0), 1060.0);
    EXPECT_DOUBLE_EQ(route.GetSectionStartKp(1), 1060.0);
    EXPECT_NEAR(route.GetDistanceAlongLine(1, 70), 70.0, 1e-9);
    EXPECT_NEAR(route.GetDistanceToGoLine(1, 70), 30.0, 1e-9);
    EXPECT_NEAR(route.GetRunDistance(1, 70), 70.0, 1e-9);
    EXPECT_NEAR(route.GetRunDistanceToGo(1, 70), 30.0, 1e-9);
    EXPECT_NEAR(route.GetLineBearing(), 0.0, 1e-12);
    EXPECT_NEAR(route.GetLineHeading(1, 70), 0.0, 1e-12);
    route.flags &= ~Vexlo::LINE_KP_INCREASING;
    EXPECT_NEAR(route.GetLineHeading(), 180.0, 1e-12);
    sSectionPoint closest;
    EXPECT_NEAR(route.GetNearestSection3D(3, 90, 3, closest), 3.0, 1e-9);
    EXPECT_NEAR(closest.y, 90.0, 1e-9);
    // A line without sections answers 0 everywhere.
    CSurveyLine empty;
    EXPECT_EQ(empty.GetSelectedSection(0), nullptr);
    EXPECT_EQ(empty.GetSectionLength(0), 0.0);
    EXPECT_EQ(empty.GetSectionAt(1, 1), nullptr);
    EXPECT_EQ(empty.GetDistanceAlongLine(1, 1), 0.0);
    double av = 1, cv = 1, t = 1;
    EXPECT_FALSE(empty.GetTimeToGo(0, 0, 2, 0, av, cv, t, 0));
}

TEST(SurveyLineQueries, TimeToGo)
{
    CSurveyLine line = QueryLine(false);
    double along = 0, across = 0, time = 0;
    struct Case {
        double x, y, heading;
        int32_t mode;
        double time;
    };
    const Case cases[] = {
        {0, -100, 0, 0, 100.0},  // before, ahead: (100 + 100) / 2
        {0, -100, 0, 1, 50.0},   // to the first point
        {0, -100, 180, 0, 0.0},  // before, going away
        {1, 30, 0, 0, 35.0},     // on, ahead: 70 to go
        {1, 30, 180, 0, 15.0},   // on, back: 30 run
        {1, 30, 0, 2, 0.0},
        {0, 150, 180, 1, 25.0},  // past, back: to the last point
        {0, 150, 180, 0, 75.0},  // past, back: to the first point
        {0, 40, 90, 0, 0.0},     // across the line: along speed 0
        {0, 40, 0, 9, 0.0},      // unknown mode
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(line.GetTimeToGo(c.x, c.y, 2.0, c.heading, along, across, time, c.mode))
            << c.x << "," << c.y;
        EXPECT_NEAR(time, c.time, 1e-9) << c.x << "," << c.y << " heading " << c.heading << " mode " << c.mode;
    }
    line.GetTimeToGo(0, -100, 2.0, 0, along, across, time, 0);
    EXPECT_NEAR(along, 2.0, 1e-12);
    EXPECT_NEAR(across, 0.0, 1e-12);
}

} // namespace
