#include "session/line_transformation.h"

#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <tuple>

namespace {

using Vexlo::CSurveyLine;

constexpr double kLtLat0 = 60.0;
constexpr double kLtLon0 = 5.0;
constexpr double kLtMetresPerDegree = 111320.0;

// A fixture grid: geographic degrees from grid metres by a plain scaling about (60 N, 5 E).
void LtGridToGeographic(double e, double n, double& lat, double& lon)
{
    lat = kLtLat0 + n / kLtMetresPerDegree;
    lon = kLtLon0 + e / (kLtMetresPerDegree * std::cos(kLtLat0 * M_PI / 180.0));
}

using LtKey = std::tuple<double, double, double, double>;

// Geodesics on WGS84 from GeographicLib's GeodSolve for the point pairs asked for beforehand;
// a pair not asked for gives NaN, as a failed inverse does.
class GeodSolveHelper : public ITransformationHelper {
public:
    bool usable = true;
    std::map<LtKey, std::pair<double, double>> table;

    bool IsUsable() const override { return usable; }
    void GetDistanceAndAzimuth(double e0, double n0, double, double e1, double n1, double, double& distance,
                               double& azimuth) const override
    {
        distance = azimuth = 0.0;
        if (!usable) {
            return;
        }
        const auto it = table.find({e0, n0, e1, n1});
        distance = it == table.end() ? NAN : it->second.first;
        azimuth = it == table.end() ? NAN : it->second.second;
    }
    double GetConvergence(double, double, double) const override { return usable ? 0.75 : 0.0; }
    void GeographicToGrid(double lon, double lat, double h, double& e, double& n, double& z) const override
    {
        e = (lon - kLtLon0) * kLtMetresPerDegree * std::cos(kLtLat0 * M_PI / 180.0);
        n = (lat - kLtLat0) * kLtMetresPerDegree;
        z = h;
    }

    // Fills the table for every section of the line from one GeodSolve run; false when it
    // cannot run.
    bool Load(const CSurveyLine& line)
    {
        std::string input;
        std::vector<LtKey> keys;
        for (const auto& s : line.sections) {
            double lat0, lon0, lat1, lon1;
            LtGridToGeographic(s.start.x, s.start.y, lat0, lon0);
            LtGridToGeographic(s.end.x, s.end.y, lat1, lon1);
            char text[200];
            std::snprintf(text, sizeof text, "%.15g %.15g %.15g %.15g\n", lat0, lon0, lat1, lon1);
            input += text;
            keys.emplace_back(s.start.x, s.start.y, s.end.x, s.end.y);
        }
        bool ok = false;
        const std::string out = oracle::run_with_input("GeodSolve -i -p 9", input, ok);
        std::istringstream rows(out);
        for (const LtKey& key : keys) {
            double azi1 = 0, azi2 = 0, s12 = 0;
            if (!(rows >> azi1 >> azi2 >> s12)) {
                return false;
            }
            table[key] = {s12, azi1 < 0 ? azi1 + 360.0 : azi1};
        }
        return ok;
    }
};

class FixedModes : public ISurveyLineModes {
public:
    int32_t kp = 1;
    int32_t bearing = 0;
    int32_t GetKpMode() const override { return kp; }
    int32_t GetBearingMode() const override { return bearing; }
};

// Two straight sections of 100 and 50 m, first start KP 1000.
CSurveyLine LtShortLine(uint32_t extra_flags)
{
    std::vector<Vexlo::sSectionDef> defs(2);
    defs[0] = {0, 0, 0, 0, 100, 0, 0, 1000, 1100, {}};
    defs[1] = {0, 100, 0, 0, 150, 0, 0, 1100, 1150, {}};
    CSurveyLine line;
    line.SetSections(defs);
    line.flags |= extra_flags;
    return line;
}

TEST(SurveyLineTransformation, GridKpsAnchorsDirectionsAndFlags)
{
    CSurveyLineTransformation t;
    struct Case {
        uint32_t clear, set;
        double anchor_end_kp;
        double kps[4];
        double scale;
    };
    const Case cases[] = {
        {0, 0, 0, {1000, 1100, 1100, 1150}, 1.0},
        {Vexlo::LINE_KP_INCREASING, 0, 0, {1000, 900, 900, 850}, -1.0},
        {0, Vexlo::LINE_REVERSED, 500, {350, 450, 450, 500}, 1.0},
    };
    for (const Case& c : cases) {
        CSurveyLine line = LtShortLine(0);
        line.flags = (line.flags & ~c.clear) | c.set;
        line.flags &= ~(Vexlo::LINE_KP_UNIT_SCALE | Vexlo::LINE_KP_SCALE_FIXED | Vexlo::LINE_KP_SCALED);
        line.flags |= Vexlo::LINE_KP_SCALE_FIXED;
        if (c.anchor_end_kp != 0) {
            line.sections.back().end.kp = c.anchor_end_kp;
        }
        ASSERT_TRUE(t.ComputeKp(&line, 1, 1, false));
        EXPECT_DOUBLE_EQ(line.sections[0].start.kp, c.kps[0]);
        EXPECT_DOUBLE_EQ(line.sections[0].end.kp, c.kps[1]);
        EXPECT_DOUBLE_EQ(line.sections[1].start.kp, c.kps[2]);
        EXPECT_DOUBLE_EQ(line.sections[1].end.kp, c.kps[3]);
        EXPECT_DOUBLE_EQ(line.sections[1].geometry.kp_scale, c.scale);
        EXPECT_NE(line.flags & Vexlo::LINE_KP_UNIT_SCALE, 0u);
        EXPECT_EQ(line.flags & Vexlo::LINE_KP_SCALE_FIXED, 0u);
        // Once in grid mode, again only when forced.
        line.sections[0].start.kp = 7;
        const CSurveyLine before = line;
        EXPECT_FALSE(t.ComputeKp(&line, 1, 1, false));
        EXPECT_EQ(line.sections[0].end.kp, before.sections[0].end.kp);
        EXPECT_TRUE(t.ComputeKp(&line, 1, 1, true));
    }
    // Never recomputed: a scaled line, a point line, an empty line, another mode.
    CSurveyLine scaled = LtShortLine(Vexlo::LINE_KP_SCALED);
    EXPECT_FALSE(t.ComputeKp(&scaled, 1, 1, true));
    CSurveyLine point;
    point.SetPoint(1, 2, 0, 0, 0);
    EXPECT_FALSE(t.ComputeKp(&point, 1, 1, true));
    CSurveyLine empty;
    EXPECT_FALSE(t.ComputeKp(&empty, 1, 1, true));
    EXPECT_FALSE(t.ComputeKp(nullptr, 1, 1, true));
    CSurveyLine line = LtShortLine(0);
    EXPECT_FALSE(t.ComputeKp(&line, 2, 1, true));
    EXPECT_FALSE(t.ComputeKp(&line, -1, 1, true));
}

TEST(SurveyLineTransformation, TrueModeWithoutHelperUsesGridLengths)
{
    // Without a helper the true lengths are unknown: the grid lengths stand in instead of every
    // KP collapsing onto the anchor with scale 0.
    CSurveyLineTransformation t;
    CSurveyLine line = LtShortLine(0);
    ASSERT_TRUE(t.ComputeKp(&line, 0, 0, true));
    EXPECT_DOUBLE_EQ(line.sections[1].end.kp, 1150.0);
    EXPECT_DOUBLE_EQ(line.sections[0].geometry.kp_scale, 1.0);
    EXPECT_NE(line.flags & Vexlo::LINE_KP_SCALE_FIXED, 0u);
    EXPECT_EQ(line.flags & Vexlo::LINE_KP_UNIT_SCALE, 0u);
    // A helper that is not usable gives zero distances: horizontal lengths, the same KPs.
    auto helper = std::make_unique<GeodSolveHelper>();
    helper->usable = false;
    FixedModes modes;
    EXPECT_FALSE(t.SetHelper(std::move(helper), &modes));
    CSurveyLine other = LtShortLine(0);
    EXPECT_FALSE(t.UpdateLine(&other, true)); // not usable: nothing recomputed
    ASSERT_TRUE(t.ComputeKp(&other, 0, 0, true));
    EXPECT_DOUBLE_EQ(other.sections[1].end.kp, 1150.0);
}

TEST(SurveyLineTransformation, TrueKpsAgainstGeodSolve)
{
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available("/usr/bin/GeodSolve"),
                         "GeodSolve (package geographiclib-tools)");
    // Kilometre sections at 60 N, the second an arc.
    std::vector<Vexlo::sSectionDef> defs;
    Vexlo::AppendSectionDefPoint(defs, 0, 0, 0, 0, 0, 0);
    Vexlo::AppendSectionDefArcPoint(defs, 20000, 8000, 15000, 0, 0, 0, 0);
    Vexlo::AppendSectionDefPoint(defs, 20000, 30000, 0, 0, 0, 0);
    Vexlo::AppendSectionDefPoint(defs, 45000, 31000, 0, 0, 0, 0);
    CSurveyLine line(defs);
    ASSERT_EQ(line.sections.size(), 3u);
    ASSERT_GT(line.sections[1].geometry.sagitta, Vexlo::kArcSagittaMin);
    line.sections[0].start.kp = 2000.0;
    auto helper = std::make_unique<GeodSolveHelper>();
    ASSERT_TRUE(helper->Load(line));
    const GeodSolveHelper& geodesics = *helper;
    FixedModes modes;
    modes.kp = 0;
    CSurveyLineTransformation t;
    ASSERT_TRUE(t.SetHelper(std::move(helper), &modes));
    ASSERT_TRUE(t.UpdateLine(&line, true));
    EXPECT_EQ(t.m_nKpMode, 0);
    double kp = 2000.0;
    for (const auto& s : line.sections) {
        const auto& [distance, azimuth] = geodesics.table.at({s.start.x, s.start.y, s.end.x, s.end.y});
        const double expected = s.geometry.sagitta > Vexlo::kArcSagittaMin ? distance * s.geometry.arc_ratio : distance;
        EXPECT_NEAR(s.start.kp, kp, 1e-6);
        EXPECT_NEAR(s.end.kp - s.start.kp, expected, 1e-6);
        EXPECT_NEAR(s.geometry.kp_scale, expected / s.geometry.horizontal_length, 1e-12);
        EXPECT_GT(std::fabs(s.geometry.kp_scale - 1.0), 1e-4); // the grid is not true to scale
        EXPECT_NEAR(t.GetTrueSectionDirection(s),
                    s.geometry.sagitta > Vexlo::kArcSagittaMin
                        ? azimuth + s.geometry.start_bearing - s.geometry.chord_bearing
                        : azimuth,
                    1e-9);
        kp = s.end.kp;
    }
    EXPECT_NEAR(t.GetLength(&line, kSelectWholeLine), kp - 2000.0, 1e-6);
    EXPECT_NEAR(t.GetGridLength(&line, kSelectWholeLine), line.GetLength(), 1e-9);
    EXPECT_NE(line.flags & Vexlo::LINE_KP_SCALE_FIXED, 0u);
    // Same mode again without force: nothing to do.
    EXPECT_FALSE(t.UpdateLine(&line, false));
}

TEST(SurveyLineTransformation, FailedInverseRefusedNotNanKps)
{
    auto helper = std::make_unique<GeodSolveHelper>(); // empty table: every inverse is NaN
    FixedModes modes;
    modes.kp = 0;
    CSurveyLineTransformation t;
    ASSERT_TRUE(t.SetHelper(std::move(helper), &modes));
    CSurveyLine line = LtShortLine(0);
    const CSurveyLine before = line;
    EXPECT_FALSE(t.UpdateLine(&line, true));
    EXPECT_TRUE(line.IsEqual(before));
    EXPECT_FALSE(std::isnan(line.sections[1].end.kp));
}

TEST(SurveyLineTransformation, ModesDirectionsAndPoints)
{
    FixedModes modes;
    CSurveyLineTransformation t;
    // (Without modes given, the queries load the project's own settings:
    // line_transformation_settings_test.cpp, in a private settings store.)
    t.SetHelper(std::make_unique<GeodSolveHelper>(), &modes);
    EXPECT_TRUE(t.HasKpModeChanged(false));
    EXPECT_TRUE(t.HasKpModeChanged(true));
    EXPECT_FALSE(t.HasKpModeChanged());
    EXPECT_FALSE(t.IsTrueKpMode(false));
    EXPECT_TRUE(t.IsTrueBearingMode(true));
    EXPECT_EQ(t.m_nBearingMode, 0);
    // A closed line: the grid bearing plus the convergence, folded into [0, 360).
    std::vector<Vexlo::sSectionDef> defs(2);
    defs[0] = {0, 0, 0, -10, 100, 0, 0, 0, 0, {}};
    defs[1] = {-10, 100, 0, 0, 0, 0, 0, 0, 0, {}};
    CSurveyLine closed;
    closed.SetSections(defs);
    EXPECT_NEAR(t.GetTrueDirection(&closed, kSelectWholeLine), std::fmod(0.0 + 0.75, 360.0), 1e-12);
    // Segments: grid arc length and chord bearing; a coincident segment gives 0.
    const sLineSegment arc{0, 0, 0, 20, 10};
    EXPECT_NEAR(CSurveyLineTransformation::GetGridSegmentLength(arc), 10 * M_PI, 1e-9);
    EXPECT_NEAR(CSurveyLineTransformation::GetGridSegmentDirection(arc), 0.0, 1e-12);
    EXPECT_EQ(CSurveyLineTransformation::GetGridSegmentLength({3, 3, 3, 3, 0}), 0.0);
    // Points: unchanged without a helper, through GeographicToGrid with one.
    double x = 5.5, y = 60.25, z = 3;
    CSurveyLineTransformation bare;
    bare.ConvertPointToGrid(x, y, z);
    EXPECT_EQ(x, 5.5);
    t.ConvertPointToGrid(x, y, z);
    EXPECT_NEAR(y, 0.25 * kLtMetresPerDegree, 1e-6);
    EXPECT_GT(x, 0.0);
    EXPECT_EQ(z, 3);
}

} // namespace
