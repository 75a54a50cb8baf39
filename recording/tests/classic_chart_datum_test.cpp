// The recording's chart datum on the classic geodesy: the set-up block it keeps, grid points to
// latitude and longitude against PROJ's cct, and the survey line's true KPs against
// GeographicLib's GeodSolve on the survey ellipsoid.
#include "recording/classic_chart_datum.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

namespace classic_chart_datum_test {

using namespace Vexlo::Recording;

constexpr const char* kCctProgram = "/usr/bin/cct";
constexpr const char* kGeodSolveProgram = "/usr/bin/GeodSolve";

void SetDatumEntry(sGeodeticSetup& block, int number, const char* name, const char* ellipsoid, double a, double rf)
{
    sDatumRecord& d = block.datums[number - 1];
    d.number = number;
    std::strncpy(d.datum_name, name, sizeof d.datum_name - 1);
    std::strncpy(d.ellipsoid_name, ellipsoid, sizeof d.ellipsoid_name - 1);
    d.a = a;
    d.unit = 1.0;
    d.inverse_flattening = rf;
}

// ED50 (International 1924) on UTM zone 31 north, WGS 84 as datum 2 with a Helmert shift.
std::array<uint8_t, kGeodeticSetupSize> Ed50Block()
{
    sGeodeticSetup block{};
    block.projection_kind = 1;
    block.parameters[1] = 3.0 * 3.14159265358979323846 / 180.0;
    block.parameters[2] = 500000.0;
    block.parameters[4] = 0.9996;
    SetDatumEntry(block, 1, "ED50", "International 1924", 6378388.0, 297.0);
    SetDatumEntry(block, 2, "WGS 84", "WGS 84", 6378137.0, 298.257223563);
    sDatumShiftRecord& s = block.shifts[0];
    s.from = 2;
    s.to = 1;
    s.convention = 1;
    s.translation[0] = 89.5;
    s.translation[1] = 93.8;
    s.translation[2] = 123.1;
    block.wgs84_index = 1;
    block.metres_per_unit = 1.0;
    block.height_models[0].level_id = 1000;
    std::array<uint8_t, kGeodeticSetupSize> bytes{};
    std::memcpy(bytes.data(), &block, sizeof block);
    return bytes;
}

// cct's inverse UTM on the survey ellipsoid: (easting, northing) to (longitude, latitude).
bool CctInverseUtm(double e, double n, double& lon, double& lat)
{
    char input[100];
    std::snprintf(input, sizeof input, "%.6f %.6f 0 0\n", e, n);
    bool ok = false;
    const std::string out =
        oracle::run_with_input(std::string(kCctProgram) + " -d 12 -I +proj=utm +zone=31 +ellps=intl", input, ok);
    return ok && std::sscanf(out.c_str(), "%lf %lf", &lon, &lat) == 2;
}

TEST(ClassicRecordingChartDatum, GridPointsToGeographicAgainstCct)
{
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(kCctProgram), "cct (package proj-bin)");
    ClassicRecordingChartDatum datum;
    double point[3] = {600000.0, 5800000.0, -12.5};
    EXPECT_FALSE(datum.Convert(point, 1)); // not set up
    const auto block = Ed50Block();
    datum.Setup(block);
    ASSERT_TRUE(datum.IsSetUp());
    EXPECT_EQ(datum.GetGeodeticSetup(), block);

    EXPECT_FALSE(datum.Convert(point, 0)); // only grid to geographic
    EXPECT_EQ(point[0], 600000.0);
    for (const auto& [e, n] : {std::pair{600000.0, 5800000.0}, std::pair{412345.6, 6123456.7}}) {
        double lon = 0.0;
        double lat = 0.0;
        ASSERT_TRUE(CctInverseUtm(e, n, lon, lat));
        double p[3] = {e, n, -12.5};
        ASSERT_TRUE(datum.Convert(p, 1));
        EXPECT_NEAR(p[0], lat, 1e-9) << e << ' ' << n;
        EXPECT_NEAR(p[1], lon, 1e-9) << e << ' ' << n;
        EXPECT_EQ(p[2], -12.5); // the height stays
    }
}

TEST(ClassicRecordingChartDatum, TrueKpsAreGeodesicsOnTheSurveyEllipsoid)
{
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(kCctProgram), "cct (package proj-bin)");
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(kGeodSolveProgram), "GeodSolve (package geographiclib-tools)");
    ClassicRecordingChartDatum datum;
    std::vector<Vexlo::sSectionDef> defs(1);
    defs[0] = {600000.0, 5800000.0, 0, 612000.0, 5809000.0, 0, 0, 0, 15000, {}};
    Vexlo::CSurveyLine line;
    line.SetSections(defs);
    EXPECT_FALSE(datum.TransformLine(line, 0)); // not set up
    datum.Setup(Ed50Block());
    EXPECT_FALSE(datum.TransformLine(line, 2));

    double lon0 = 0, lat0 = 0, lon1 = 0, lat1 = 0;
    ASSERT_TRUE(CctInverseUtm(600000.0, 5800000.0, lon0, lat0));
    ASSERT_TRUE(CctInverseUtm(612000.0, 5809000.0, lon1, lat1));
    char input[200];
    std::snprintf(input, sizeof input, "%.12f %.12f %.12f %.12f\n", lat0, lon0, lat1, lon1);
    bool ok = false;
    const std::string out =
        oracle::run_with_input(std::string(kGeodSolveProgram) + " -i -p 6 -e 6378388 1/297", input, ok);
    ASSERT_TRUE(ok);
    double azi1 = 0, azi2 = 0, s12 = 0;
    std::istringstream(out) >> azi1 >> azi2 >> s12;

    const ITransformationHelper* helper = datum.LineTransformation().GetHelper();
    ASSERT_NE(helper, nullptr);
    ASSERT_TRUE(helper->IsUsable());
    double distance = 0.0;
    double azimuth = 0.0;
    helper->GetDistanceAndAzimuth(600000.0, 5800000.0, 0, 612000.0, 5809000.0, 0, distance, azimuth);
    EXPECT_NEAR(distance, s12, 1e-3);
    EXPECT_NEAR(azimuth, azi1, 1e-7);

    ASSERT_TRUE(datum.TransformLine(line, 0));
    EXPECT_NEAR(line.sections[0].end.kp - line.sections[0].start.kp, s12, 1e-3);
    ASSERT_TRUE(datum.TransformLine(line, 1)); // grid lengths: the 15 km of the grid
    EXPECT_NEAR(line.sections[0].end.kp - line.sections[0].start.kp, 15000.0, 1e-6);
}

// A WGS 84 geographic point to survey grid (through the shift) and the grid convergence; zeros
// before the set-up.
TEST(ClassicRecordingChartDatum, HelperGeographicToGridAndRefusals)
{
    ClassicRecordingChartDatum datum;
    ChartDatumTransformationHelper unset(&datum.Datum());
    double e = 1, n = 1, z = 1;
    unset.GeographicToGrid(3.0, 52.0, 0.0, e, n, z);
    EXPECT_EQ(e, 0.0);
    EXPECT_EQ(unset.GetConvergence(500000.0, 5800000.0, 0.0), 0.0);

    datum.Setup(Ed50Block());
    const ITransformationHelper* helper = datum.LineTransformation().GetHelper();
    helper->GeographicToGrid(3.0, 52.0, 0.0, e, n, z);
    EXPECT_NEAR(e, 500000.0, 200.0); // on the central meridian, shifted by the datum change
    EXPECT_GT(n, 5700000.0);
    // On the central meridian the convergence is 0; east of it, positive in the north.
    EXPECT_NEAR(helper->GetConvergence(500000.0, 5800000.0, 0.0), 0.0, 1e-9);
    EXPECT_GT(helper->GetConvergence(600000.0, 5800000.0, 0.0), 0.5);
}

} // namespace classic_chart_datum_test
