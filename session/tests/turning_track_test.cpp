#include "session/turning_track.h"

#include "foundation/base/numeric_basics.h"
#include "testing/oracle.h"
#include "testing/test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// Turns whose arcs come near or past a whole circle, against the shortest path built by the
// construction oracle of the Dubins tests (data/dubins_brute_force.py, every word's candidates
// driven from the start pose to the end pose): the track must hold every arc of it and end at the
// entry of the target line. Checked without the track's own solver: the turn part's length lies
// between the path's length with each arc replaced by chords of the step angle and the path's
// length, and its total signed turning (the chord bearings from the vessel's heading to the
// line's) is the path's.
TEST(TurningTrack, TurnsHoldEveryArcOfThePath)
{
    VEXLO_REQUIRE_PYTHON();
    struct Case {
        double x1, y1, b1; // the target line's entry point and bearing; the vessel at (0, 200) heading north
        int step;
        double run_out, run_in;
    };
    const Case cases[] = {
        {5.648, 216.033, 32.206, 5, 0, 0},        // RLR, middle arc 353.8 degrees
        {3.938, 217.566, 17.811, 5, 0, 0},        // LSR, first arc 351.2 degrees
        {4.011, 211.135, 32.815, 5, 0, 0},        // RLR, middle arc 350.6 degrees
        {-44.210, 195.492, 253.681, 30, 0, 0},    // LRL, middle arc 327.4 degrees
        {55.081, 194.970, 104.768, 30, 0, 0},     // LSR, first arc 309.6 degrees
        {59.951, 282.771, 6.504, 30, 0, 0},       // LSL, first arc 325.7 degrees
        {-1.545, 281.223, 47.006, 30, 20, 15},    // RSL, last arc 320.3 degrees, run-out and run-in
        {300.0, 400.0, 90.0, 10, 0, 0},           // an ordinary turn
    };
    std::ifstream file(std::string(vexlo_test::data_dir()) + "/dubins_brute_force.py");
    ASSERT_TRUE(file.good()) << "dubins_brute_force.py";
    std::stringstream text;
    text << file.rdbuf();
    std::string script = text.str();
    // The shortest path of all words: its length, the length of its arcs and its signed turning
    // in degrees (clockwise positive, as bearings run).
    script.replace(script.find("if __name__"), std::string::npos, R"PY(
for line in sys.stdin:
    x0, y0, b0, x1, y1, b1, rho = map(float, line.split())
    start, end = (x0, y0, math.radians(90.0 - b0)), (x1, y1, math.radians(90.0 - b1))
    best = None
    for word in KINDS:
        for c in candidates(start, end, word, rho):
            if best is None or sum(c) < sum(best[1]):
                best = (word, c)
    word, c = best
    arcs = sum(u for k, u in zip(word, c) if k != "S")
    turn = sum((u if k == "R" else -u) for k, u in zip(word, c) if k != "S")
    print(word, repr(sum(c) * rho), repr(arcs * rho), repr(math.degrees(turn)))
)PY");
    std::vector<std::string> input;
    for (const Case& c : cases) {
        // The path runs between the run-out's end and the run-in's start.
        const double b = c.b1 * 0.017453292519943295;
        char line[256];
        std::snprintf(line, sizeof line, "0 %.17g 0 %.17g %.17g %.17g 50", 200.0 + c.run_out, c.x1 - c.run_in * std::sin(b),
                      c.y1 - c.run_in * std::cos(b), c.b1);
        input.emplace_back(line);
    }
    const std::vector<std::string> out = vexlo_test::run_python(script, input);
    ASSERT_GE(out.size(), input.size());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        std::istringstream row(out[i]);
        std::string word;
        double length = 0.0;
        double arcs = 0.0;
        double turn = 0.0;
        row >> word >> length >> arcs >> turn;
        SCOPED_TRACE(testing::Message() << "case " << i << ": " << word << " of " << length << " m, step " << c.step);
        CTurningTrack track;
        std::vector<Vexlo::sSectionDef> defs(1);
        const double b = c.b1 * 0.017453292519943295;
        defs[0] = {c.x1, c.y1, 0, c.x1 + 300 * std::sin(b), c.y1 + 300 * std::cos(b), 0, 0, 0, 300, {}};
        track.m_TargetLine.SetSections(defs);
        track.m_bVesselValid = true;
        track.m_dVesselX = 0;
        track.m_dVesselY = 200;
        track.m_dVesselHeading = 0;
        Vexlo::TurningTrack::Settings settings;
        settings.mode = 1;
        settings.min_radius = 50;
        settings.max_turn_angle = c.step;
        settings.same_dir_threshold = 0;
        settings.run_out = c.run_out;
        settings.run_in = c.run_in;
        ASSERT_TRUE(track.Build(settings));
        // The turn part: the sections up to the one that ends at the line's entry.
        size_t entry = 0;
        while (entry < track.sections.size() &&
               std::hypot(track.sections[entry].end.x - c.x1, track.sections[entry].end.y - c.y1) > 1e-6) {
            ++entry;
        }
        ASSERT_LT(entry, track.sections.size()) << "the turn never reaches the line's entry";
        EXPECT_NEAR(track.sections[0].start.x, 0.0, 1e-9);
        EXPECT_NEAR(track.sections[0].start.y, 200.0, 1e-9);
        double turn_length = 0.0;
        double turning = 0.0;
        double heading = 0.0;
        for (size_t k = 0; k <= entry; ++k) {
            const Vexlo::CSection& s = track.sections[k];
            turn_length += s.geometry.horizontal_length;
            turning += NormalizeAngle180(s.geometry.chord_bearing - heading);
            heading = s.geometry.chord_bearing;
        }
        turning += NormalizeAngle180(c.b1 - heading);
        const double total = length + c.run_out + c.run_in;
        const double half = c.step * 0.017453292519943295 / 2.0;
        EXPECT_LE(turn_length, total + 1e-6);
        EXPECT_GE(turn_length, total - arcs * (1.0 - std::sin(half) / half) - 0.05);
        EXPECT_NEAR(turning, turn, 1e-6);
    }
}

} // namespace
