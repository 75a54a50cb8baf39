// The survey-line KP transformation over the geodesy library's helper (a coordinate system given
// as WKT): true lengths, azimuths and KPs of lines in UTM zone 31N against GeographicLib's
// GeodSolve on the positions that PROJ's cct gives for their grid coordinates, the grid
// convergence against GeoConvert, and the points and area outlines of a WGS84 group of an SGF
// line database brought into the grid, against cct.
#include "cad/surveylines/cad_project_lines.h"
#include "geo2/startup/library_registration.h"
#include "geo2/startup/line_transformation_helper.h"
#include "session/line_transformation.h"
#include "session/session.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace line_helper_test {

using Vexlo::CSurveyLine;
using xy = std::array<double, 2>;

const std::string kUtm31 =
    R"(PROJCS["WGS 84 / UTM zone 31N",GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],)"
    R"(PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],)"
    R"(PARAMETER["latitude_of_origin",0],PARAMETER["central_meridian",3],PARAMETER["scale_factor",0.9996],)"
    R"(PARAMETER["false_easting",500000],PARAMETER["false_northing",0],UNIT["metre",1]])";
const char* const kCctUtm31 = "+proj=utm +zone=31 +ellps=WGS84";

class FixedModes : public ISurveyLineModes {
public:
    FixedModes(int32_t kp, int32_t bearing) : m_kp(kp), m_bearing(bearing) {}
    int32_t GetKpMode() const override { return m_kp; }
    int32_t GetBearingMode() const override { return m_bearing; }

private:
    int32_t m_kp;
    int32_t m_bearing;
};

// Points through cct (inverse: grid to longitude, latitude); empty when cct cannot run.
std::vector<xy> Cct(const std::vector<xy>& points, bool inverse)
{
    std::string input;
    for (const xy& p : points) {
        char text[128];
        std::snprintf(text, sizeof text, "%.12f %.12f 0 0\n", p[0], p[1]);
        input += text;
    }
    bool ok = false;
    const std::string out = oracle::run_with_input(std::string("cct -d 10 ") + (inverse ? "-I " : "") + kCctUtm31,
                                                   input, ok);
    std::vector<xy> result;
    std::istringstream rows(out);
    double a = 0, b = 0, c = 0, d = 0;
    while (ok && rows >> a >> b >> c >> d) {
        result.push_back({a, b});
    }
    return result.size() == points.size() ? result : std::vector<xy>{};
}

// GeodSolve's (distance, azimuth in [0, 360)) between geographic points (longitude, latitude).
std::vector<xy> Geodesics(const std::vector<std::pair<xy, xy>>& pairs)
{
    std::string input;
    for (const auto& [a, b] : pairs) {
        char text[200];
        std::snprintf(text, sizeof text, "%.15g %.15g %.15g %.15g\n", a[1], a[0], b[1], b[0]);
        input += text;
    }
    bool ok = false;
    const std::string out = oracle::run_with_input("GeodSolve -i -p 9", input, ok);
    std::vector<xy> result;
    std::istringstream rows(out);
    double azi1 = 0, azi2 = 0, s12 = 0;
    while (ok && rows >> azi1 >> azi2 >> s12) {
        result.push_back({s12, azi1 < 0 ? azi1 + 360.0 : azi1});
    }
    return result.size() == pairs.size() ? result : std::vector<xy>{};
}

// A route across Flanders in UTM 31N: two long straight sections, KPs increasing from 1000.
CSurveyLine Route()
{
    CSurveyLine line;
    line.SetProperties("plan.sgf", "Route", Vexlo::LINE_TYPE_ROUTE, 7, Vexlo::color{0, 0, 0, 1});
    std::vector<Vexlo::sSectionDef> defs(2);
    defs[0] = {};
    defs[0].start_x = 520000;
    defs[0].start_y = 5650000;
    defs[0].end_x = 560000;
    defs[0].end_y = 5680000;
    defs[0].start_kp = 1000;
    defs[0].end_kp = 51000;
    defs[1] = {};
    defs[1].start_x = 560000;
    defs[1].start_y = 5680000;
    defs[1].end_x = 590000;
    defs[1].end_y = 5640000;
    defs[1].start_kp = 51000;
    defs[1].end_kp = 101000;
    line.SetSections(defs);
    line.flags |= Vexlo::LINE_KP_INCREASING;
    return line;
}

class Geo2LineTransformation : public ::testing::Test {
protected:
    void SetUp() override { Vexlo::geo2::register_library_services(); }
    void TearDown() override { SetGeo2HelperFactory({}); }
};

TEST_F(Geo2LineTransformation, TrueLengthsDirectionsAndKpsFollowTheGeodesics)
{
    const FixedModes true_modes(0, 0);
    CSurveyLineTransformation t;
    ASSERT_TRUE(t.CreateGeo2Helper(kUtm31, &true_modes));
    ASSERT_TRUE(t.IsUsable());

    CSurveyLine line = Route();
    const std::vector<xy> grid = {{520000, 5650000}, {560000, 5680000}, {590000, 5640000}};
    const std::vector<xy> geographic = Cct(grid, true);
    VEXLO_REQUIRE_ORACLE(!geographic.empty(), "PROJ's cct");
    const std::vector<xy> geodesics =
        Geodesics({{geographic[0], geographic[1]}, {geographic[1], geographic[2]}, {geographic[0], geographic[2]}});
    VEXLO_REQUIRE_ORACLE(!geodesics.empty(), "GeographicLib's GeodSolve");

    // Sections, the whole line, and the KPs recomputed from the true lengths (within 1 mm and
    // 1e-7 degrees).
    EXPECT_NEAR(t.GetTrueLength(&line, 0), geodesics[0][0], 1e-3);
    EXPECT_NEAR(t.GetTrueLength(&line, 2), geodesics[1][0], 1e-3);
    EXPECT_NEAR(t.GetTrueLength(&line, kSelectWholeLine), geodesics[0][0] + geodesics[1][0], 2e-3);
    EXPECT_NEAR(t.GetTrueDirection(&line, 0), geodesics[0][1], 1e-7);
    EXPECT_NEAR(t.GetTrueDirection(&line, 2), geodesics[1][1], 1e-7);
    EXPECT_NEAR(t.GetTrueDirection(&line, kSelectWholeLine), geodesics[2][1], 1e-7);
    ASSERT_TRUE(t.UpdateLine(&line, false));
    EXPECT_DOUBLE_EQ(line.sections[0].start.kp, 1000.0);
    EXPECT_NEAR(line.sections[0].end.kp, 1000.0 + geodesics[0][0], 1e-3);
    EXPECT_NEAR(line.sections[1].end.kp, 1000.0 + geodesics[0][0] + geodesics[1][0], 2e-3);
    EXPECT_NE(line.flags & Vexlo::LINE_KP_SCALE_FIXED, 0u);
    // A grid length is not a true length here: the scale factor is about 0.9996 near the
    // central meridian, so the two differ by metres over 50 km.
    EXPECT_GT(std::fabs(line.sections[0].geometry.kp_scale - 1.0), 1e-5);

    // At a position: the nearest section becomes the current one; true mode gives its true
    // length and azimuth, grid mode its grid length and bearing.
    EXPECT_NEAR(t.GetLengthAt(&line, 575000, 5661000), geodesics[1][0], 1e-3);
    EXPECT_EQ(line.current_section, 1);
    EXPECT_NEAR(t.GetDirectionAt(&line, 530000, 5658000), geodesics[0][1], 1e-7);
    EXPECT_EQ(line.current_section, 0);
    const FixedModes grid_modes(1, 1);
    t.SetHelper(std::make_unique<Geo2TransformationHelper>(kUtm31), &grid_modes);
    EXPECT_NEAR(t.GetLengthAt(&line, 575000, 5661000), 50000.0, 1e-6);
    EXPECT_NEAR(t.GetDirectionAt(&line, 575000, 5661000), std::atan2(30000.0, -40000.0) * 180.0 / M_PI, 1e-9);

    // The convergence (true north to grid north) against GeoConvert at the route's corner.
    char input[64];
    std::snprintf(input, sizeof input, "%.12f %.12f\n", geographic[1][1], geographic[1][0]);
    bool ok = false;
    const std::string out = oracle::run_with_input("GeoConvert -c -p 9", input, ok);
    double gamma = 0, k = 0;
    VEXLO_REQUIRE_ORACLE(ok && (std::istringstream(out) >> gamma >> k), "GeographicLib's GeoConvert");
    EXPECT_NEAR(t.GetHelper()->GetConvergence(560000, 5680000, 0), gamma, 1e-8);
}

TEST_F(Geo2LineTransformation, UnreadableWktLeavesAHelperThatIsNotUsable)
{
    const FixedModes modes(0, 0);
    CSurveyLineTransformation t;
    EXPECT_FALSE(t.CreateGeo2Helper("PROJCS[\"broken\"", &modes));
    ASSERT_NE(t.GetHelper(), nullptr); // installed and owned all the same
    EXPECT_FALSE(t.IsUsable());
    CSurveyLine line = Route();
    const CSurveyLine before = line;
    EXPECT_FALSE(t.UpdateLine(&line, true));
    EXPECT_EQ(line.sections[1].end.kp, before.sections[1].end.kp);
    double x = 3.5, y = 51.2, z = 0.0;
    EXPECT_FALSE(t.ConvertPointToGrid(x, y, z));
    EXPECT_EQ(x, 3.5);
    // Without the library's factory no helper can be made.
    SetGeo2HelperFactory({});
    EXPECT_FALSE(t.CreateGeo2Helper(kUtm31, &modes));
    EXPECT_EQ(t.GetHelper(), nullptr);
}

// The WGS84 group of an SGF line database (cad/surveylines/tests/data/gen_line_database.py): its
// point and its area outline are longitude and latitude, brought into the session's grid; its line
// is taken as it stands. Without a transformation they are left out.
TEST_F(Geo2LineTransformation, Wgs84ObjectsOfAnSgfDatabaseReachTheGrid)
{
    const FixedModes modes(1, 0);
    CSurveyLineTransformation t;
    ASSERT_TRUE(t.CreateGeo2Helper(kUtm31, &modes));
    const std::vector<xy> expected =
        Cct({{5.1, 52.3}, {3.50, 51.20}, {3.52, 51.20}, {3.52, 51.21}, {3.50, 51.21}}, false);
    VEXLO_REQUIRE_ORACLE(!expected.empty(), "PROJ's cct");

    CSession session;
    Vexlo::cad::SessionLineDatabases databases;
    session.SetLineDatabases(&databases);
    session.SetLineTransformation(&t);
    const std::string path = VEXLO_LINE_DATABASE_SGF;
    ASSERT_EQ(session.ImportLineDatabase(path.c_str(), false), 6);
    const CSurveyLine* far = nullptr;
    const CSurveyLine* box = nullptr;
    for (const auto& line : session.m_Lines) {
        EXPECT_NE(line->description, "Locked run");
        EXPECT_NE(line->description, "Locked buoy");
        if (line->description == "Far") {
            far = line.get();
        } else if (line->description == "Wbox") {
            box = line.get();
        }
    }
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(far->line_type, Vexlo::LINE_TYPE_POINT);
    EXPECT_EQ(far->line_id, 21);
    EXPECT_NEAR(far->sections[0].start.x, expected[0][0], 1e-4);
    EXPECT_NEAR(far->sections[0].start.y, expected[0][1], 1e-4);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->line_id, 23);
    ASSERT_EQ(box->sections.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(box->sections[i].start.x, expected[i + 1][0], 1e-4) << i;
        EXPECT_NEAR(box->sections[i].start.y, expected[i + 1][1], 1e-4) << i;
        EXPECT_NEAR(box->sections[i].end.x, expected[i + 2][0], 1e-4) << i;
        EXPECT_NEAR(box->sections[i].end.y, expected[i + 2][1], 1e-4) << i;
    }

    // No transformation: the two WGS84 objects are left out, the rest read as before.
    std::vector<CSurveyLine> plain;
    ASSERT_TRUE(databases.ReadLineDatabase(path.c_str(), plain));
    EXPECT_EQ(plain.size(), 4u);
}

} // namespace line_helper_test
