#include "session/dubins.h"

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

constexpr double kDubinsTestDeg = 0.017453292519943295;

struct DubinsCase {
    double x0, y0, b0, x1, y1, b1, rho;
};

std::vector<DubinsCase> DubinsCases()
{
    std::vector<DubinsCase> cases = {
        {0, 0, 0, 100, 0, 180, 20},     {0, 0, 90, 10, 5, 270, 30},   {0, 0, 0, 0, 300, 10, 50},
        {500, -20, 45, 480, 10, 225, 40}, {0, 0, 0, 30, 30, 90, 25},  {0, 0, 10, -5, 2, 350, 60},
        {-1000, 2000, 300, 1500, -700, 123, 75}, {0, 0, 170, 1, 1, 10, 1},
    };
    // A fixed pseudo-random spread of poses, near and far relative to the radius.
    uint64_t state = 0x9e3779b97f4a7c15ULL;
    auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    for (int i = 0; i < 60; ++i) {
        const double rho = 5.0 + 95.0 * next();
        const double spread = (i % 3 == 0 ? 1.5 : 8.0) * rho;
        cases.push_back({spread * (next() - 0.5), spread * (next() - 0.5), 360.0 * next(),
                         spread * (next() - 0.5), spread * (next() - 0.5), 360.0 * next(), rho});
    }
    return cases;
}

TEST(DubinsSolver, LengthsAgreeWithBruteForceConstruction)
{
    if (!oracle::have_python()) {
        return;
    }
    const std::vector<DubinsCase> cases = DubinsCases();
    std::vector<std::string> input;
    for (const DubinsCase& c : cases) {
        char line[256];
        std::snprintf(line, sizeof line, "%.17g %.17g %.17g %.17g %.17g %.17g %.17g", c.x0, c.y0, c.b0,
                      c.x1, c.y1, c.b1, c.rho);
        input.emplace_back(line);
    }
    std::ifstream script(std::string(vexlo_test::data_dir()) + "/dubins_brute_force.py");
    std::stringstream text;
    text << script.rdbuf();
    const std::vector<std::string> out = vexlo_test::run_python(text.str(), input);
    ASSERT_EQ(out.size(), cases.size());
    int ccc_solved = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const DubinsCase& c = cases[i];
        std::istringstream row(out[i]);
        double expected[6];
        double shortest = INFINITY;
        for (double& e : expected) {
            std::string v;
            row >> v;
            e = std::stod(v);
            if (!std::isnan(e)) {
                shortest = std::min(shortest, e);
            }
        }
        DubinsSolver solver;
        solver.SetRadius(c.rho);
        for (int32_t w = -1; w < 6; ++w) {
            const sDubinsPath path =
                solver.GetPath(c.x0, c.y0, c.b0 * kDubinsTestDeg, c.x1, c.y1, c.b1 * kDubinsTestDeg, w);
            const double want = w < 0 ? shortest : expected[w];
            SCOPED_TRACE(testing::Message() << "case " << i << " word " << w << ": " << input[i]);
            if (std::isnan(want)) {
                EXPECT_EQ(path.status, DUBINS_NO_PATH);
                continue;
            }
            ASSERT_EQ(path.status, DUBINS_OK);
            ccc_solved += w >= 4 ? 1 : 0;
            EXPECT_NEAR(path.total_length, want, 1e-9 * want);
            if (w < 0) {
                EXPECT_NEAR(expected[path.word], shortest, 1e-9 * shortest);
            }
            // The pieces join up and end on the end point.
            ASSERT_FALSE(path.pieces.empty());
            EXPECT_NEAR(path.pieces.front().start_x, c.x0, 1e-9 * (1 + std::fabs(c.x0)));
            EXPECT_NEAR(path.pieces.back().end_x, c.x1, 1e-7 * (c.rho + std::fabs(c.x1)));
            EXPECT_NEAR(path.pieces.back().end_y, c.y1, 1e-7 * (c.rho + std::fabs(c.y1)));
            for (size_t k = 1; k < path.pieces.size(); ++k) {
                EXPECT_DOUBLE_EQ(path.pieces[k].start_x, path.pieces[k - 1].end_x);
            }
        }
    }
    EXPECT_GT(ccc_solved, 5); // the table reaches the three-arc words too
}

TEST(DubinsSolver, RefusalsAndTies)
{
    DubinsSolver solver;
    solver.SetRadius(0.0);
    EXPECT_EQ(solver.GetPath(0, 0, 0, 10, 10, 0, -1).status, DUBINS_BAD_RADIUS);
    solver.SetRadius(-5.0);
    EXPECT_EQ(solver.GetPath(0, 0, 0, 10, 10, 0, -1).status, DUBINS_BAD_RADIUS);
    solver.SetRadius(10.0);
    EXPECT_EQ(solver.GetPath(0, 0, NAN, 10, 10, 0, -1).status, DUBINS_BAD_RADIUS);
    const sDubinsPath unknown = solver.GetPath(0, 0, 0, 10, 10, 0, 6);
    EXPECT_EQ(unknown.status, DUBINS_NO_PATH);
    EXPECT_TRUE(unknown.pieces.empty());
    // Far apart, the three-arc words have no solution.
    EXPECT_EQ(solver.GetPath(0, 0, 0, 0, 1000, 0, DUBINS_RLR).status, DUBINS_NO_PATH);
    // Straight ahead: LSL and RSR cost the same and the lower code wins; the arcs of zero length
    // make no pieces.
    const sDubinsPath ahead = solver.GetPath(0, 0, 0, 0, 100, 0, -1);
    EXPECT_EQ(ahead.word, DUBINS_LSL);
    ASSERT_EQ(ahead.pieces.size(), 1u);
    EXPECT_EQ(ahead.pieces[0].kind, 0);
    EXPECT_DOUBLE_EQ(ahead.total_length, 100.0);
}

TEST(DubinsSolver, ArcCentreSide)
{
    // A right quarter turn from (0, 0) heading north to (10, 10) heading east: centre (10, 0).
    sDubinsSegment right{1, 0, 0, 10, 10, 10 * M_PI / 2, 10};
    auto [cx, cy] = GetArcCentre(right);
    EXPECT_NEAR(cx, 10, 1e-12);
    EXPECT_NEAR(cy, 0, 1e-12);
    // The same chord turned left the long way round (three quarters): centre (10, 0) as well.
    sDubinsSegment left{-1, 0, 0, 10, 10, 10 * 3 * M_PI / 2, -10};
    std::tie(cx, cy) = GetArcCentre(left);
    EXPECT_NEAR(cx, 10, 1e-12);
    EXPECT_NEAR(cy, 0, 1e-12);
    sDubinsSegment straight{0, 0, 0, 4, 6, 7.2, 0};
    std::tie(cx, cy) = GetArcCentre(straight);
    EXPECT_DOUBLE_EQ(cx, 2);
    EXPECT_DOUBLE_EQ(cy, 3);
}

TEST(DubinsPathTrack, SamplesHalfCircleAtStepAngle)
{
    CDubinsPathTrack track;
    track.m_dEndX = 100.0;
    track.m_dEndHeading = 180.0;
    track.m_dRadius = 50.0;
    std::vector<std::pair<double, double>> points;
    // One right half circle about (50, 0): its start, then 37 samples 5 degrees apart (the first
    // on the start point, dropped by the thinning).
    EXPECT_EQ(track.GeneratePoints(points, -1), 38);
    EXPECT_EQ(track.GetPoints(points, -1), 37);
    for (const auto& [x, y] : points) {
        EXPECT_NEAR(std::hypot(x - 50.0, y), 50.0, 1e-9);
    }
    EXPECT_NEAR(points.back().first, 100.0, 1e-9);
    // A coarser step; the step is in whole degrees.
    track.m_nStepAngle = 30;
    EXPECT_EQ(track.GetPoints(points, -1), 7);
    // With run-out and run-in the true ends come first and last.
    track.m_dRunOut = 10.0;
    track.m_dRunIn = 20.0;
    track.GetPoints(points, -1);
    EXPECT_EQ(points.front(), std::make_pair(0.0, 0.0));
    EXPECT_NEAR(points.back().first, 100.0, 1e-12);
    EXPECT_NEAR(points.back().second, 0.0, 1e-12);
    EXPECT_NEAR(points[1].second, 10.0, 1e-12);
}

TEST(DubinsPathTrack, RadiusShrinksWhenTheLineIsJustAhead)
{
    // The vessel 80 m before the entry, heading along the line: 2.2 * 50 > 80 and the offset is
    // 0, so the radius becomes 0 and the link is straight.
    CDubinsPathTrack track;
    track.m_dStartY = -80.0;
    track.m_dRadius = 50.0;
    track.m_dSameDirThreshold = 30.0;
    EXPECT_DOUBLE_EQ(track.PrepareEnds().radius, 0.0);
    std::vector<std::pair<double, double>> points;
    ASSERT_EQ(track.GetPoints(points, -1), 2);
    EXPECT_EQ(points[0], std::make_pair(0.0, -80.0));
    EXPECT_EQ(points[1], std::make_pair(0.0, 0.0));
    // 200 m before: the radius stays.
    track.m_dStartY = -200.0;
    EXPECT_DOUBLE_EQ(track.PrepareEnds().radius, 50.0);
    // 80 m behind and 20 m to the side: min(20, 80) / 2.2.
    track.m_dStartX = 20.0;
    track.m_dStartY = -80.0;
    EXPECT_NEAR(track.PrepareEnds().radius, 20.0 / 2.2, 1e-9);
    // Fixed radius, or headings apart by more than the threshold: no reduction.
    track.m_bFixedRadius = true;
    EXPECT_DOUBLE_EQ(track.PrepareEnds().radius, 50.0);
    track.m_bFixedRadius = false;
    track.m_dEndHeading = 40.0;
    EXPECT_DOUBLE_EQ(track.PrepareEnds().radius, 50.0);
}

TEST(DubinsPathTrack, UnsolvedWordKeepsOnlyRunOutAndRunIn)
{
    CDubinsPathTrack track;
    track.m_dEndY = 5000.0;
    track.m_dEndX = 300.0;
    track.m_dEndHeading = 90.0;
    track.m_dRunOut = 10.0;
    track.m_dRunIn = 10.0;
    std::vector<std::pair<double, double>> points;
    ASSERT_EQ(track.GetPoints(points, DUBINS_RLR), 2);
    EXPECT_EQ(points[0], std::make_pair(0.0, 0.0));
    EXPECT_EQ(points[1], std::make_pair(300.0, 5000.0));
    track.m_dRunOut = 0.0;
    track.m_dRunIn = 0.0;
    EXPECT_EQ(track.GetPoints(points, DUBINS_RLR), 0);
}

TEST(DubinsPathTrack, NearlyFullCircleIsSampledToTheEnd)
{
    // Word LSL between two poses 1 m apart on nearly the same heading: the first arc is 0 and the
    // last almost a full circle. That arc is part of the path: it is sampled every 5 degrees on
    // its circle, left of the end pose, and the points end on the end pose.
    CDubinsPathTrack track;
    track.m_dRadius = 10.0;
    track.m_dEndX = 0.0;
    track.m_dEndY = 1.0;
    track.m_dEndHeading = 1.0;
    track.m_bFixedRadius = true;
    std::vector<std::pair<double, double>> points;
    DubinsSolver solver;
    solver.SetRadius(10.0);
    const sDubinsPath path = solver.GetPath(0, 0, 0, 0, 1, 1.0 * kDubinsTestDeg, DUBINS_LSL);
    ASSERT_EQ(path.status, DUBINS_OK);
    ASSERT_EQ(path.pieces.back().kind, -1);
    const double sweep = path.pieces.back().length / 10.0 / kDubinsTestDeg;
    ASSERT_GT(sweep, 350.0);
    track.GeneratePoints(points, DUBINS_LSL);
    const double cx = -10.0 * std::cos(1.0 * kDubinsTestDeg);
    const double cy = 1.0 + 10.0 * std::sin(1.0 * kDubinsTestDeg);
    int on_circle = 0;
    for (const auto& [x, y] : points) {
        on_circle += std::fabs(std::hypot(x - cx, y - cy) - 10.0) < 1e-9 ? 1 : 0;
    }
    EXPECT_GE(on_circle, static_cast<int>(sweep / 5.0) + 1);
    EXPECT_NEAR(points.back().first, 0.0, 1e-9);
    EXPECT_NEAR(points.back().second, 1.0, 1e-9);
}

} // namespace

namespace {

TEST(DubinsPathTrack, TurnReachesTheEndBetweenSteps)
{
    // A quarter turn of 90 degrees at a 7 degree step: 12 steps reach 84 degrees; the arc's end
    // follows so that the points reach the end pose.
    CDubinsPathTrack track;
    track.m_dRadius = 50.0;
    track.m_nStepAngle = 7;
    track.m_dEndX = 50.0;
    track.m_dEndY = 50.0;
    track.m_dEndHeading = 90.0;
    track.m_bFixedRadius = true;
    std::vector<std::pair<double, double>> points;
    ASSERT_GT(track.GetPoints(points, -1), 2);
    EXPECT_NEAR(points.back().first, 50.0, 1e-9);
    EXPECT_NEAR(points.back().second, 50.0, 1e-9);
}

} // namespace
