#include "session/turning_track.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

Vexlo::CSurveyLine TurnTarget()
{
    std::vector<Vexlo::sSectionDef> defs(1);
    defs[0] = {0, 0, 0, 0, 500, 0, 0, 0, 500, {}};
    Vexlo::CSurveyLine line;
    line.SetSections(defs);
    line.name = "L12";
    line.description = "north";
    line.line_id = 12;
    return line;
}

Vexlo::TurningTrack::Settings TurnSettings()
{
    Vexlo::TurningTrack::Settings s;
    s.mode = 1;
    s.min_radius = 50;
    s.same_dir_threshold = 30;
    return s;
}

TEST(TurningTrack, StraightLinkWhenTheLineIsJustAhead)
{
    CTurningTrack track;
    track.m_TargetLine = TurnTarget();
    track.m_bVesselValid = true;
    track.m_dVesselY = -80;
    ASSERT_TRUE(track.Build(TurnSettings()));
    ASSERT_EQ(track.sections.size(), 2u);
    EXPECT_DOUBLE_EQ(track.sections[0].start.y, -80);
    EXPECT_DOUBLE_EQ(track.sections[0].end.y, 0);
    EXPECT_NEAR(track.sections[0].start.kp, -80, 1e-9); // the KPs run on into the line
    EXPECT_NEAR(track.sections[1].start.kp, 0, 1e-9);
    EXPECT_NEAR(track.sections[1].end.kp, 500, 1e-9);
    EXPECT_EQ(track.name, "L12");
    EXPECT_EQ(track.description, "turn_to_north");
    EXPECT_EQ(track.line_type, Vexlo::LINE_TYPE_ROUTE);
    EXPECT_EQ(track.flags & Vexlo::LINE_FULL_SEARCH, 0u);
    EXPECT_FLOAT_EQ(track.colour.g, 0.647f);
    // 200 m before: a real turn radius, still a straight path (all arcs 0) into the line.
    track.m_dVesselY = -200;
    ASSERT_TRUE(track.Build(TurnSettings()));
    EXPECT_NEAR(track.sections.front().start.kp, -200, 1e-9);
}

TEST(TurningTrack, FarEndEntryRunsTheLineBackwards)
{
    CTurningTrack track;
    track.m_TargetLine = TurnTarget();
    const Vexlo::CSurveyLine original = track.m_TargetLine;
    track.m_bVesselValid = true;
    track.m_dVesselX = 300;
    track.m_dVesselY = -100;
    track.m_dVesselHeading = 0;
    auto settings = TurnSettings();
    settings.flag = 2 | 4;
    ASSERT_TRUE(track.Build(settings));
    // It ends at the line's start after running it from its far end; the KPs decrease.
    EXPECT_NEAR(track.sections.back().end.x, 0, 1e-9);
    EXPECT_NEAR(track.sections.back().end.y, 0, 1e-9);
    EXPECT_NEAR(track.sections.back().end.kp, 0, 1e-9);
    EXPECT_GT(track.sections.front().start.kp, 500);
    EXPECT_EQ(track.flags & Vexlo::LINE_KP_INCREASING, 0u);
    EXPECT_EQ(track.colour, original.colour);
    ASSERT_EQ(track.m_TargetLine.sections.size(), 1u); // turned back
    EXPECT_EQ(track.m_TargetLine.sections[0].start, original.sections[0].start);
    EXPECT_EQ(track.m_TargetLine.sections[0].end, original.sections[0].end);
    EXPECT_EQ(track.m_TargetLine.flags, original.flags);
    for (size_t i = 1; i < track.sections.size(); ++i) {
        EXPECT_NEAR(track.sections[i].start.x, track.sections[i - 1].end.x, 1e-9);
    }
}

TEST(TurningTrack, PointTargetAndRefusals)
{
    CTurningTrack track;
    track.m_TargetLine.SetPoint(100, 300, 0, 0, 0);
    track.m_bVesselValid = true;
    ASSERT_TRUE(track.Build(TurnSettings()));
    EXPECT_NEAR(track.sections.back().end.x, 100, 1e-9); // ends on the point, nothing appended
    EXPECT_NEAR(track.sections.back().end.y, 300, 1e-9);

    auto settings = TurnSettings();
    settings.mode = 3;
    track.m_PreviousLine = TurnTarget();
    track.m_TargetLine = TurnTarget();
    EXPECT_FALSE(track.Build(settings));
    EXPECT_TRUE(track.sections.empty());
    settings.mode = 1;
    track.m_TargetLine = Vexlo::CSurveyLine();
    EXPECT_TRUE(track.Build(settings)); // nothing to build
    EXPECT_TRUE(track.sections.empty());
    settings.mode = 0;
    EXPECT_FALSE(track.Build(settings));
    track.m_TargetLine = TurnTarget();
    track.m_bVesselValid = false;
    EXPECT_FALSE(track.Build(settings));
    track.m_bVesselValid = true;
    settings.mode = 2;
    EXPECT_FALSE(track.Build(settings)); // needs the second flag
    // An unsolvable word far away: only the run-out and run-in points, then the line.
    settings.mode = 1;
    settings.best_fit_scenario = 4;
    settings.run_out = 10;
    settings.run_in = 10;
    track.m_dVesselX = 5000;
    track.m_dVesselY = -5000;
    ASSERT_TRUE(track.Build(settings));
    ASSERT_EQ(track.sections.size(), 2u);
    EXPECT_DOUBLE_EQ(track.sections[0].start.x, 5000);
    EXPECT_DOUBLE_EQ(track.sections[0].end.y, 0);
}

} // namespace
