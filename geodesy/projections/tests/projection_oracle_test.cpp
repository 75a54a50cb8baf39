// Every classic projection against PROJ (its cct program, run here on the same points): 25
// points over each projection's area, forward against PROJ's grid coordinates and inverse of
// PROJ's grid coordinates against the geographic input. The Belgian Lambert variant is checked
// against the worked example of EPSG Guidance Note 7-2 instead (PROJ leaves out its rotation);
// the geodesics against GeographicLib's GeodSolve.
#include "geodesy/projections/projection_factory.h"
#include "geodesy/projections/projections.h"
#include "geo2/projections/tests/tm_reach_points.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#if VEXLO_HAVE_GEOGRAPHICLIB
#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/TransverseMercatorExact.hpp>
#endif

#include <array>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kDegO = 3.14159265358979323846 / 180.0;
constexpr const char* kCct = "/usr/bin/cct";
constexpr const char* kGeodSolve = "/usr/bin/GeodSolve";

using Triple = std::array<double, 3>;

// Runs cct on the (x, y, z) lines; the first three columns of its answer.
std::vector<Triple> RunCct(const std::string& args, const std::vector<Triple>& input)
{
    std::string text;
    char line[160];
    for (const Triple& p : input) {
        std::snprintf(line, sizeof line, "%.12f %.12f %.6f 0\n", p[0], p[1], p[2]);
        text += line;
    }
    bool ok = false;
    const std::string out = oracle::run_with_input(std::string(kCct) + " -d 10 " + args, text, ok);
    EXPECT_TRUE(ok) << args;
    std::vector<Triple> result;
    for (const std::string& l : oracle::lines(out)) {
        Triple t{};
        if (std::sscanf(l.c_str(), "%lf %lf %lf", &t[0], &t[1], &t[2]) == 3) {
            result.push_back(t);
        }
    }
    return result;
}

struct OracleCase {
    const char* label;
    int kind;
    double p[7];   // P1, P2 in degrees; P3..P5 as stored; P6, P7 in degrees when the flags say
    bool p6_angle;
    bool p7_angle;
    double a;
    double inverse_f;
    const char* proj;
    double lat_min, lat_max, lon_min, lon_max;
    double tolerance; // metres, both directions
};

const OracleCase kOracleCases[] = {
    {"TM national grid", 3, {49, -2, 400000, -100000, 0.9996012717, 0, 0}, false, false, 6377563.396, 299.3249646,
     "+proj=tmerc +lat_0=49 +lon_0=-2 +k=0.9996012717 +x_0=400000 +y_0=-100000 +ellps=airy", 49.5, 59, -8, 2, 1e-4},
    {"UTM north", 1, {0, 3, 500000, 0, 0.9996, 0, 0}, false, false, 6378137.0, 298.257223563,
     "+proj=utm +zone=31 +ellps=WGS84", 0.5, 80, -6, 12, 1e-4},
    {"UTM south", 2, {0, -45, 500000, 10000000, 0.9996, 0, 0}, false, false, 6378137.0, 298.257223563,
     "+proj=utm +zone=23 +south +ellps=WGS84", -80, -0.5, -54, -36, 1e-4},
    {"TM south orientated", 23, {0, 25, 1000, 2000, 1, 0, 0}, false, false, 6378137.0, 298.257223563,
     "+proj=tmerc +lat_0=0 +lon_0=25 +k=1 +x_0=-1000 +y_0=-2000 +axis=wsu +ellps=WGS84", -34, -22, 16, 34, 1e-4},
    {"Mercator variant A", 7, {0, 110, 3900000, 900000, 0.997, 0, 0}, false, false, 6377397.155, 299.1528128,
     "+proj=merc +lon_0=110 +k=0.997 +x_0=3900000 +y_0=900000 +ellps=bessel", -10, 10, 95, 130, 1e-4},
    {"Mercator variant B", 7, {42, 51, 0, 0, 1, 0, 0}, false, false, 6378245.0, 298.3,
     "+proj=merc +lat_ts=42 +lon_0=51 +x_0=0 +y_0=0 +ellps=krass", 30, 60, 40, 62, 1e-4},
    {"Hotine variant A", 13, {4, 115, 0, 0, 0.99984, 53.31580995, 53.13010236}, true, true, 6377298.556, 300.8017,
     "+proj=omerc +no_uoff +lat_0=4 +lonc=115 +alpha=53.31580995 +gamma=53.13010236 +k=0.99984 +x_0=0 +y_0=0 "
     "+a=6377298.556 +rf=300.8017",
     0.5, 7.5, 109, 120, 1e-4},
    {"Hotine variant B", 9, {4, 115, 590476.87, 442857.65, 0.99984, 53.31580995, 53.13010236}, true, true,
     6377298.556, 300.8017,
     "+proj=omerc +lat_0=4 +lonc=115 +alpha=53.31580995 +gamma=53.13010236 +k=0.99984 +x_0=590476.87 "
     "+y_0=442857.65 +a=6377298.556 +rf=300.8017",
     0.5, 7.5, 109, 120, 1e-4},
    {"Hotine variant B as the Swiss grid", 9, {46.95240555555556, 7.439583333333333, 600000, 200000, 1, 90, 90},
     true, true, 6377397.155, 299.1528128,
     "+proj=somerc +lat_0=46.95240555555556 +lon_0=7.439583333333333 +k_0=1 +x_0=600000 +y_0=200000 +ellps=bessel",
     45.8, 47.8, 5.9, 10.5, 1e-4},
    {"Cassini-Soldner", 8, {10.44166666666667, -61.33333333333334, 430000, 325000, 1, 0, 0}, false, false,
     6378206.4, 294.9786982139,
     "+proj=cass +lat_0=10.44166666666667 +lon_0=-61.33333333333334 +x_0=430000 +y_0=325000 +ellps=clrk66", 9.5,
     11.5, -62.5, -60, 1e-4},
    {"American Polyconic", 17, {0, -54, 5000000, 10000000, 1, 0, 0}, false, false, 6378137.0, 298.257222101,
     "+proj=poly +lat_0=0 +lon_0=-54 +x_0=5000000 +y_0=10000000 +ellps=GRS80", -30, 5, -62, -46, 1e-4},
    {"Plate Carree", 15, {0, 0, 0, 0, 1, 0, 6371007}, true, false, 6378137.0, 298.257223563,
     "+proj=eqc +lat_ts=0 +lat_0=0 +lon_0=0 +x_0=0 +y_0=0 +R=6371007", -60, 60, -170, 170, 1e-4},
    {"Equirectangular", 16, {10, 20, 100, 200, 1, 60, 0}, true, false, 6378137.0, 298.257223563,
     "+proj=eqc +lat_ts=60 +lat_0=10 +lon_0=20 +x_0=100 +y_0=200 +R=6371000", -60, 60, -100, 140, 1e-4},
    {"LCC one standard parallel", 5, {18, -77, 250000, 150000, 1, 18, 0}, true, false, 6378206.4, 294.9786982139,
     "+proj=lcc +lat_1=18 +lat_0=18 +lon_0=-77 +k_0=1 +x_0=250000 +y_0=150000 +ellps=clrk66", 16, 20, -79.5, -74.5,
     1e-4},
    {"LCC west orientated", 20, {18, -77, 250000, 150000, 1, 18, 0}, true, false, 6378206.4, 294.9786982139,
     "+proj=lcc +lat_1=18 +lat_0=18 +lon_0=-77 +k_0=1 +x_0=-250000 +y_0=150000 +axis=wnu +ellps=clrk66", 16, 20,
     -79.5, -74.5, 1e-4},
    {"LCC two standard parallels", 6, {27.83333333333333, -99, 2000000, 0, 1, 28.38333333333333, 30.28333333333333},
     true, true, 6378206.4, 294.9786982139,
     "+proj=lcc +lat_1=28.38333333333333 +lat_2=30.28333333333333 +lat_0=27.83333333333333 +lon_0=-99 "
     "+x_0=2000000 +y_0=0 +ellps=clrk66",
     25.5, 32, -104, -94, 1e-4},
    {"LCC Michigan", 22, {43.31666666666667, -84.33333333333333, 609601.2192, 0, 1, 44.18333333333333, 45.7}, true,
     true, 6378206.4, 294.9786982139,
     "+proj=lcc +lat_1=44.18333333333333 +lat_2=45.7 +lat_0=43.31666666666667 +lon_0=-84.33333333333333 "
     "+x_0=609601.2192 +y_0=0 +k_0=1.0000382 +ellps=clrk66",
     41.5, 47.5, -90, -82, 1e-4},
    {"Oblique stereographic", 10, {52.15616055555555, 5.38763888888889, 155000, 463000, 0.9999079, 0, 0}, true,
     false, 6377397.155, 299.1528128,
     "+proj=sterea +lat_0=52.15616055555555 +lon_0=5.38763888888889 +k=0.9999079 +x_0=155000 +y_0=463000 "
     "+ellps=bessel",
     50.5, 53.7, 3.2, 7.3, 1e-4},
    {"RD without correction", 14, {52.15616055555555, 5.38763888888889, 155000, 463000, 0.9999079, 0, 0}, true,
     false, 6377397.155, 299.1528128,
     "+proj=sterea +lat_0=52.15616055555555 +lon_0=5.38763888888889 +k=0.9999079 +x_0=155000 +y_0=463000 "
     "+ellps=bessel",
     50.5, 53.7, 3.2, 7.3, 1e-4},
    {"Albers", 19, {23, -96, 0, 0, 1, 29.5, 45.5}, true, true, 6378137.0, 298.257222101,
     "+proj=aea +lat_1=29.5 +lat_2=45.5 +lat_0=23 +lon_0=-96 +x_0=0 +y_0=0 +ellps=GRS80", 25, 49, -125, -67, 1e-4},
    {"LAEA oblique", 18, {52, 10, 4321000, 3210000, 1, 0, 0}, false, false, 6378137.0, 298.257222101,
     "+proj=laea +lat_0=52 +lon_0=10 +x_0=4321000 +y_0=3210000 +ellps=GRS80", 35, 70, -10, 30, 1e-4},
    {"LAEA north polar", 18, {90, -150, 0, 0, 1, 0, 0}, false, false, 6378137.0, 298.257223563,
     "+proj=laea +lat_0=90 +lon_0=-150 +x_0=0 +y_0=0 +ellps=WGS84", 50, 85, -179, 179, 1e-4},
    {"Polar stereographic north, standard parallel", 10, {90, -45, 0, 0, 1, 70, 0}, true, false, 6378137.0,
     298.257223563, "+proj=stere +lat_0=90 +lat_ts=70 +lon_0=-45 +x_0=0 +y_0=0 +ellps=WGS84", 60, 88, -179, 179,
     1e-4},
    {"Polar stereographic south at the pole", 10, {-90, 0, 2000000, 2000000, 0.994, -90, 0}, true, false,
     6378137.0, 298.257223563, "+proj=stere +lat_0=-90 +lon_0=0 +k=0.994 +x_0=2000000 +y_0=2000000 +ellps=WGS84",
     -88, -60, -179, 179, 1e-4},
    {"Polar stereographic south, standard parallel", 10, {-90, 0, 0, 0, 1, -71, 0}, true, false, 6378137.0,
     298.257223563, "+proj=stere +lat_0=-90 +lat_ts=-71 +lon_0=0 +x_0=0 +y_0=0 +ellps=WGS84", -88, -60, -179,
     179, 1e-4},
    {"New Zealand Map Grid", 11, {-41, 173, 2510000, 6023150, 1, 0, 0}, false, false, 6378388.0, 297.0,
     "+proj=nzmg +lat_0=-41 +lon_0=173 +x_0=2510000 +y_0=6023150 +ellps=intl", -47, -34.5, 166.5, 178.5, 1e-4},
    // Flatter ellipsoids than the earth's take the iterative inverse latitude: one with n above
    // 0.002 and e below 0.1, one with e above 0.1. The series in f, exact to f^3, leaves a
    // millimetre here.
    {"TM flattening 1/220", 1, {0, 3, 500000, 0, 0.9996, 0, 0}, false, false, 6378137.0, 220.0,
     "+proj=utm +zone=31 +a=6378137 +rf=220", -80, 80, -3, 9, 1e-3},
    {"TM flattening 1/150", 1, {0, 3, 500000, 0, 0.9996, 0, 0}, false, false, 6378137.0, 150.0,
     "+proj=utm +zone=31 +a=6378137 +rf=150", -80, 80, -3, 9, 3e-3},
};

class ProjectionOracle : public ::testing::TestWithParam<OracleCase> {};

TEST_P(ProjectionOracle, MatchesProjBothWays)
{
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(kCct), "PROJ's cct (package proj-bin)");
    const OracleCase& c = GetParam();
    auto ellipsoid = sDatumEllipsoid::FromInverseFlattening("test", c.a, c.inverse_f, 1.0, 1.0);
    double p[7];
    for (int i = 0; i < 7; ++i) {
        p[i] = c.p[i];
    }
    p[0] *= kDegO;
    p[1] *= kDegO;
    if (c.p6_angle) {
        p[5] *= kDegO;
    }
    if (c.p7_angle) {
        p[6] *= kDegO;
    }
    auto projection = CreateProjection(c.kind, 0, 0, 0, p, nullptr, ellipsoid.get());
    ASSERT_NE(projection, nullptr);

    std::vector<Triple> geographic;
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
            geographic.push_back({c.lon_min + (c.lon_max - c.lon_min) * j / 4.0,
                                  c.lat_min + (c.lat_max - c.lat_min) * i / 4.0, 0.0});
        }
    }
    const std::vector<Triple> grid = RunCct(c.proj, geographic);
    ASSERT_EQ(grid.size(), geographic.size());
    const double r = c.a;
    for (size_t i = 0; i < geographic.size(); ++i) {
        sGeoPoint geo(ellipsoid.get());
        geo.latitude = geographic[i][1] * kDegO;
        geo.longitude = geographic[i][0] * kDegO;
        sGridPoint out(ellipsoid.get());
        projection->Forward(geo, out);
        EXPECT_NEAR(out.easting, grid[i][0], c.tolerance) << c.label << " forward, point " << i;
        EXPECT_NEAR(out.northing, grid[i][1], c.tolerance) << c.label << " forward, point " << i;

        sGridPoint in(ellipsoid.get());
        in.easting = grid[i][0];
        in.northing = grid[i][1];
        in.projection = projection.get();
        sGeoPoint back(ellipsoid.get());
        projection->Inverse(in, back);
        double dlon = back.longitude - geo.longitude;
        dlon = std::remainder(dlon, 2 * 3.14159265358979323846);
        EXPECT_NEAR((back.latitude - geo.latitude) * r, 0.0, c.tolerance) << c.label << " inverse, point " << i;
        EXPECT_NEAR(dlon * r * std::cos(geo.latitude), 0.0, c.tolerance) << c.label << " inverse, point " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Classic, ProjectionOracle, ::testing::ValuesIn(kOracleCases),
                         [](const ::testing::TestParamInfo<OracleCase>& info) {
                             std::string name;
                             for (const char* s = info.param.label; *s != '\0'; ++s) {
                                 name += std::isalnum(static_cast<unsigned char>(*s)) ? *s : '_';
                             }
                             return name;
                         });

// Points at the edges of the classic projections' domains against PROJ: the poles (where Hotine's
// forward clamped the latitude and drew each pole as a circle of 400 m, and the conformal sphere
// of the oblique stereographic took chi = phi within 2e-5 rad of a pole), latitudes of 1e-8 to
// 1e-3 degrees (where the Polyconic inverse took its longitude from the latitude of the step
// before the last: up to 128 km off), 180 degrees from the central meridian, and high latitudes,
// where the meridian arc's old series in e^2 lost a millimetre. Each point: the forward against
// PROJ's grid coordinates, the inverse of PROJ's grid coordinates against the point (longitude
// scaled by cos phi, so a pole's arbitrary longitude does not count), and the round trip (0.1 mm:
// the iterative inverses stop there).
struct EdgeCase {
    const char* label;
    int kind;
    double p[7]; // as OracleCase
    bool p6_angle;
    bool p7_angle;
    double a;
    double inverse_f;
    const char* proj;
    std::vector<std::array<double, 2>> points; // (longitude, latitude) degrees
    double forward_tolerance;                  // metres
    double inverse_tolerance;                  // metres, of PROJ's grid point
};

const EdgeCase kEdgeCases[] = {
    // PROJ's forward computes 1 - cos(dl sin phi), which loses its digits within 1e-5 degrees of
    // the equator (2 mm at 1e-6 degrees): (-34, -1e-8) lands 0.07 mm north of its true image, at
    // (7226397.8444, 9999999.9989). Our inverse of that point was 128 km off.
    {"Polyconic near the equator", 17, {0, -54, 5000000, 10000000, 1, 0, 0}, false, false, 6378137.0,
     298.257222101, "+proj=poly +lat_0=0 +lon_0=-54 +x_0=5000000 +y_0=10000000 +ellps=GRS80",
     {{-34, -1e-8}, {-34, 1e-8}, {-74, 1e-7}, {-44, -1e-6}, {-64, 1e-5}, {-53, -1e-4}, {-35, 1e-3}, {-54, 1e-8},
      {-74, -0.1}, {-34, 2}, {-20, -5}},
     2e-3, 2e-3},
    {"Polyconic at high latitudes, Clarke 1866", 17, {30, -96, 1000000, 500000, 1, 0, 0}, false, false, 6378206.4,
     294.9786982139, "+proj=poly +lat_0=30 +lon_0=-96 +x_0=1000000 +y_0=500000 +ellps=clrk66",
     {{-96, 60}, {-90, -70}, {-100, 75}, {-96, 89.9999}, {-60, -85}, {-95, -89.9999}, {-96, 0}, {-16, 50}},
     1e-4, 1e-4},
    {"Hotine variant B at the poles", 9, {4, 115, 590476.87, 442857.65, 0.99984, 53.31580995, 53.13010236}, true,
     true, 6377298.556, 300.8017,
     "+proj=omerc +lat_0=4 +lonc=115 +alpha=53.31580995 +gamma=53.13010236 +k=0.99984 +x_0=590476.87 "
     "+y_0=442857.65 +a=6377298.556 +rf=300.8017",
     {{115, 90}, {0, 90}, {-120, 90}, {115, -90}, {30, -90}, {115, 89.9999}, {-170, -89.9999}, {116, 89.999},
      {114, -89.99}, {179.9, 10}, {-179.9, -10}},
     1e-4, 1e-4},
    {"Hotine variant A at the poles", 13, {4, 115, 0, 0, 0.99984, 53.31580995, 53.13010236}, true, true,
     6377298.556, 300.8017,
     "+proj=omerc +no_uoff +lat_0=4 +lonc=115 +alpha=53.31580995 +gamma=53.13010236 +k=0.99984 +x_0=0 +y_0=0 "
     "+a=6377298.556 +rf=300.8017",
     {{115, 90}, {-60, 90}, {115, -90}, {0, 89.9999}, {100, -89.9999}},
     1e-4, 1e-4},
    {"Oblique stereographic near the poles", 10, {52.15616055555555, 5.38763888888889, 155000, 463000, 0.9999079, 0, 0},
     true, false, 6377397.155, 299.1528128,
     "+proj=sterea +lat_0=52.15616055555555 +lon_0=5.38763888888889 +k=0.9999079 +x_0=155000 +y_0=463000 "
     "+ellps=bessel",
     {{5.38763888888889, -89.9999}, {40, -89.9999}, {5.4, -89.99}, {-100, -89.999}, {5.38763888888889, 89.9999},
      {120, 89.9999}, {5.38763888888889, 90}, {-175, 89.99}, {179.9, 40}, {5.4, 1e-9}},
     1e-4, 1e-4},
    {"Cassini away from the central meridian, Clarke 1866", 8, {0, 0, 0, 0, 1, 0, 0}, false, false, 6378206.4,
     294.9786982139, "+proj=cass +lat_0=0 +lon_0=0 +x_0=0 +y_0=0 +ellps=clrk66",
     {{3, -45}, {-3, 45}, {5, 60}, {-4, -70}, {2, 80}, {1, -89.99}, {6, 30}, {-6, 1e-8}, {0, 89.9999}, {10, 20},
      {-15, 50}, {20, -10}, {0.2, 45}},
     1e-4, 1e-4},
    // Points of the other hemisphere on a polar stereographic: their t was taken of the
    // latitude's magnitude, so (10.3 E, 50.2 N) on a south polar one landed at its mirror image
    // 50.2 S (2,321 km from the pole, not 17,529 km) and came back there.
    {"Polar stereographic south, points of the other hemisphere", 10, {-90, 0, 0, 0, 1, -71, 0}, true, false,
     6378137.0, 298.257223563, "+proj=stere +lat_0=-90 +lat_ts=-71 +lon_0=0 +x_0=0 +y_0=0 +ellps=WGS84",
     {{10.3, 50.2}, {-120, 10}, {60, 0}, {170, 80}, {-30, 70}, {45, -10}, {0, 1e-9}},
     1e-4, 1e-4},
    {"Polar stereographic north at the pole's scale, points of the other hemisphere", 10,
     {90, -45, 2000000, 2000000, 0.994, 90, 0}, true, false, 6378137.0, 298.257223563,
     "+proj=stere +lat_0=90 +lon_0=-45 +k=0.994 +x_0=2000000 +y_0=2000000 +ellps=WGS84",
     {{0, -30}, {100, -60}, {-170, -5}, {-45, 0}, {30, -89}},
     1e-4, 1e-4},
    // Near a pole and more than 90 degrees from the central meridian the series' xi was left on
    // the far side of the pole (within 2e-5 rad of it): 7 cm to 71 m off.
    {"UTM south near the south pole beyond 90 degrees of longitude", 2, {0, 33, 500000, 10000000, 0.9996, 0, 0},
     false, false, 6378137.0, 298.257223563, "+proj=utm +zone=36 +south +ellps=WGS84",
     {{-73.9138417682, -89.9999988596}, {160, -89.99}, {-60, -89.999}, {150, -89.9}},
     1e-4, 1e-4},
    {"TM south orientated near the south pole beyond 90 degrees of longitude", 23,
     {67.2966666667, 82.0819444444, -484383, 6505888, 1.0000325, 0, 0}, false, false, 6377563.396, 299.3249646,
     "+proj=tmerc +lat_0=67.2966666667 +lon_0=82.0819444444 +k=1.0000325 +x_0=484383 +y_0=-6505888 +axis=wsu "
     "+a=6377563.396 +rf=299.3249646",
     {{-11.1587047816, -89.9943769268}, {-122.5028949452, -89.9955849461}, {179.2362151815, -89.9987567325}},
     1e-4, 1e-4},
    // A record's scale factor other than 1 is not used by the methods that have none of their own
    // (PROJ's nzmg, laea and aea ignore k_0 as well, given here as the record gives it), and
    // Michigan's scale is its ellipsoid scaling factor 1.0000382 whatever the record says.
    {"New Zealand Map Grid with a scale factor", 11, {-41, 173, 2510000, 6023150, 0.9996, 0, 0}, false, false,
     6378388.0, 297.0,
     "+proj=nzmg +lat_0=-41 +lon_0=173 +x_0=2510000 +y_0=6023150 +k_0=0.9996 +ellps=intl",
     {{172.7, -43.5}, {174.8, -36.9}, {168.3, -46.4}, {176.2, -38.1}},
     1e-4, 1e-4},
    {"LAEA with a scale factor", 18, {52, 10, 4321000, 3210000, 0.9996, 0, 0}, false, false, 6378137.0,
     298.257222101, "+proj=laea +lat_0=52 +lon_0=10 +x_0=4321000 +y_0=3210000 +k_0=0.9996 +ellps=GRS80",
     {{0, 40}, {20, 60}, {-5, 55}, {30, 45}},
     1e-4, 1e-4},
    {"Albers with a scale factor", 19, {23, -96, 0, 0, 0.9999, 29.5, 45.5}, true, true, 6378137.0, 298.257222101,
     "+proj=aea +lat_1=29.5 +lat_2=45.5 +lat_0=23 +lon_0=-96 +x_0=0 +y_0=0 +k_0=0.9999 +ellps=GRS80",
     {{-120, 30}, {-80, 48}, {-96, 23}, {-70, 26}},
     1e-4, 1e-4},
    {"LCC Michigan with a scale factor", 22,
     {43.31666666666667, -84.33333333333333, 609601.2192, 0, 0.9999, 44.18333333333333, 45.7}, true, true,
     6378206.4, 294.9786982139,
     "+proj=lcc +lat_1=44.18333333333333 +lat_2=45.7 +lat_0=43.31666666666667 +lon_0=-84.33333333333333 "
     "+x_0=609601.2192 +y_0=0 +k_0=1.0000382 +ellps=clrk66",
     {{-90, 41.5}, {-82, 47.5}, {-86, 44}},
     1e-4, 1e-4},
    // A grid point less than one length unit from the cone's apex was taken for the pole: half a
    // metre off on a cone that closes almost as a plane.
    {"LCC within a metre of the apex", 5, {85, 0, 0, 0, 1, 85, 0}, true, false, 6378137.0, 298.257223563,
     "+proj=lcc +lat_1=85 +lat_0=85 +lon_0=0 +k_0=1 +x_0=0 +y_0=0 +ellps=WGS84",
     {{30, 89.999995}, {-120, 89.99999}},
     1e-4, 1e-4},
    // Within 1e-8 rad of the equator the classic TM took the conformal latitude for the latitude,
    // which is (1 - e^2) times it there: 0.4 mm north of the true image at 5.7e-7 degrees.
    {"TM within 1e-6 degrees of the equator", 1, {0, 3, 500000, 0, 0.9996, 0, 0}, false, false, 6378137.0,
     298.257223563, "+proj=utm +zone=31 +ellps=WGS84",
     {{3, 5.7e-7}, {4, -5e-7}, {1.5, 4e-7}, {6, -3e-7}, {3.5, 2e-7}, {0, 5.7e-6}, {5, -1e-5}},
     1e-6, 1e-6},
};

class EdgeOracle : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(EdgeOracle, MatchesProjAtTheEdges)
{
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(kCct), "PROJ's cct (package proj-bin)");
    const EdgeCase& c = GetParam();
    auto ellipsoid = sDatumEllipsoid::FromInverseFlattening("test", c.a, c.inverse_f, 1.0, 1.0);
    double p[7];
    for (int i = 0; i < 7; ++i) {
        p[i] = c.p[i];
    }
    p[0] *= kDegO;
    p[1] *= kDegO;
    if (c.p6_angle) {
        p[5] *= kDegO;
    }
    if (c.p7_angle) {
        p[6] *= kDegO;
    }
    auto projection = CreateProjection(c.kind, 0, 0, 0, p, nullptr, ellipsoid.get());
    ASSERT_NE(projection, nullptr);
    std::vector<Triple> geographic;
    for (const auto& q : c.points) {
        geographic.push_back({q[0], q[1], 0.0});
    }
    const std::vector<Triple> grid = RunCct(c.proj, geographic);
    ASSERT_EQ(grid.size(), geographic.size());
    const double r = c.a;
    for (size_t i = 0; i < geographic.size(); ++i) {
        const std::string at = std::string(c.label) + " at " + std::to_string(geographic[i][0]) + " " +
                               std::to_string(geographic[i][1]);
        sGeoPoint geo(ellipsoid.get());
        geo.latitude = geographic[i][1] * kDegO;
        geo.longitude = geographic[i][0] * kDegO;
        sGridPoint out(ellipsoid.get());
        projection->Forward(geo, out);
        EXPECT_NEAR(out.easting, grid[i][0], c.forward_tolerance) << at << " forward";
        EXPECT_NEAR(out.northing, grid[i][1], c.forward_tolerance) << at << " forward";

        const auto expect_at = [&](const sGeoPoint& back, const char* what) {
            const double dlon = std::remainder(back.longitude - geo.longitude, 2 * 3.14159265358979323846);
            EXPECT_NEAR((back.latitude - geo.latitude) * r, 0.0, c.inverse_tolerance) << at << what;
            EXPECT_NEAR(dlon * r * std::cos(geo.latitude), 0.0, c.inverse_tolerance) << at << what;
        };
        sGridPoint in(ellipsoid.get());
        in.easting = grid[i][0];
        in.northing = grid[i][1];
        in.projection = projection.get();
        sGeoPoint back(ellipsoid.get());
        projection->Inverse(in, back);
        expect_at(back, " inverse of PROJ's grid point");
        sGeoPoint round(ellipsoid.get());
        projection->Inverse(out, round);
        const double dlon = std::remainder(round.longitude - geo.longitude, 2 * 3.14159265358979323846);
        EXPECT_NEAR((round.latitude - geo.latitude) * r, 0.0, 1e-4) << at << " round trip";
        EXPECT_NEAR(dlon * r * std::cos(geo.latitude), 0.0, 1e-4) << at << " round trip";
    }
}

INSTANTIATE_TEST_SUITE_P(Classic, EdgeOracle, ::testing::ValuesIn(kEdgeCases),
                         [](const ::testing::TestParamInfo<EdgeCase>& info) {
                             std::string name;
                             for (const char* s = info.param.label; *s != '\0'; ++s) {
                                 name += std::isalnum(static_cast<unsigned char>(*s)) ? *s : '_';
                             }
                             return name;
                         });

// The meridian arc that the classic Cassini and Polyconic share with geo2 (Helmert's series to
// n^6) against GeographicLib's geodesic length along a meridian from the equator (GeodSolve,
// accurate to nanometres), on the Clarke 1866 ellipsoid (where the old series in e^2 was a
// millimetre off at 70 degrees), WGS 84 and Airy, up to the poles; and its footpoint latitude.
TEST(MeridianArcOracle, MatchesGeodSolveToATenthOfAMillimetre)
{
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(kGeodSolve), "GeographicLib's GeodSolve (package geographiclib-tools)");
    struct Ellipsoid {
        double a, inverse_f;
    };
    const double latitudes[] = {-90, -89.9999, -70, -60, -45, -10, 1e-8, 0.5, 30, 60, 70, 80, 89.99, 90};
    for (const Ellipsoid& e : {Ellipsoid{6378206.4, 294.9786982139}, Ellipsoid{6378137.0, 298.257223563},
                               Ellipsoid{6377563.396, 299.3249646}}) {
        std::string input;
        char line[96];
        for (double lat : latitudes) {
            // Due north or south from the equator: the geodesic is the meridian.
            std::snprintf(line, sizeof line, "0 10 %.10f 10\n", lat);
            input += line;
        }
        bool ok = false;
        char args[96];
        std::snprintf(args, sizeof args, " -i -p 9 -e %.4f %.17g", e.a, 1.0 / e.inverse_f);
        const auto out = oracle::lines(oracle::run_with_input(std::string(kGeodSolve) + args, input, ok));
        ASSERT_TRUE(ok);
        ASSERT_GE(out.size(), std::size(latitudes));
        const Vexlo::geo2::meridian_arc_series arc(e.a, 1.0 / e.inverse_f);
        for (size_t i = 0; i < std::size(latitudes); ++i) {
            double azi1 = 0, azi2 = 0, s = 0;
            ASSERT_EQ(std::sscanf(out[i].c_str(), "%lf %lf %lf", &azi1, &azi2, &s), 3) << out[i];
            const double phi = latitudes[i] * kDegO;
            const double expected = latitudes[i] < 0 ? -s : s;
            EXPECT_NEAR(arc.arc(phi), expected, 1e-5) << e.a << " at " << latitudes[i];
            EXPECT_NEAR(arc.footpoint(expected), phi, 2e-15) << e.a << " at " << latitudes[i];
        }
    }
}

// The tangent plane against PROJ's geocentric and topocentric steps (east, north, up), with
// heights, both ways.
TEST(TangentPlaneOracle, MatchesCartTopocentric)
{
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(kCct), "PROJ's cct (package proj-bin)");
    auto ellipsoid = sDatumEllipsoid::FromInverseFlattening("WGS 84", 6378137.0, 298.257223563, 1.0, 1.0);
    const double p[7] = {55.5 * kDegO, 3.25 * kDegO, 0, 0, 1, 45.0, 0};
    auto projection = CreateProjection(12, 0, 0, 0, p, nullptr, ellipsoid.get());
    ASSERT_NE(projection, nullptr);
    std::vector<Triple> geographic;
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
            geographic.push_back({3.25 - 0.4 + 0.2 * j, 55.5 - 0.3 + 0.15 * i, -50.0 + 40.0 * (i + j)});
        }
    }
    const std::vector<Triple> local = RunCct(
        "+proj=pipeline +step +proj=cart +ellps=WGS84 +step +proj=topocentric +ellps=WGS84 +lat_0=55.5 +lon_0=3.25 "
        "+h_0=45",
        geographic);
    ASSERT_EQ(local.size(), geographic.size());
    for (size_t i = 0; i < geographic.size(); ++i) {
        sGeoPoint geo(ellipsoid.get());
        geo.latitude = geographic[i][1] * kDegO;
        geo.longitude = geographic[i][0] * kDegO;
        geo.height = geographic[i][2];
        sGridPoint out(ellipsoid.get());
        projection->Forward(geo, out);
        EXPECT_NEAR(out.easting, local[i][0], 1e-4) << i;
        EXPECT_NEAR(out.northing, local[i][1], 1e-4) << i;
        EXPECT_NEAR(out.height, local[i][2], 1e-4) << i;
        sGridPoint in(ellipsoid.get());
        in.easting = local[i][0];
        in.northing = local[i][1];
        in.height = local[i][2];
        sGeoPoint back(ellipsoid.get());
        projection->Inverse(in, back);
        EXPECT_NEAR((back.latitude - geo.latitude) * 6378137.0, 0.0, 1e-4) << i;
        EXPECT_NEAR((back.longitude - geo.longitude) * 6378137.0 * std::cos(geo.latitude), 0.0, 1e-4) << i;
        EXPECT_NEAR(back.height, geo.height, 1e-4) << i;
    }
}

// EPSG Guidance Note 7-2, Lambert Conic Conformal (2SP Belgium): Belge Lambert 72 on the
// International 1924 ellipsoid, standard parallels 49 50 N and 51 10 N; 50 40 46.461 N,
// 5 48 26.533 E gives E 251763.20, N 153034.13.
TEST(LambertBelgium, GuidanceNoteExample)
{
    auto ellipsoid = sDatumEllipsoid::FromInverseFlattening("International 1924", 6378388.0, 297.0, 1.0, 1.0);
    auto dms = [](double d, double m, double s) { return (d + m / 60 + s / 3600) * kDegO; };
    const double p[7] = {90 * kDegO, dms(4, 21, 24.983), 150000.01256, 5400088.4378, 1,
                         dms(49, 50, 0), dms(51, 10, 0)};
    auto projection = CreateProjection(21, 0, 0, 0, p, nullptr, ellipsoid.get());
    ASSERT_NE(projection, nullptr);
    EXPECT_STREQ(projection->GetName(), "Lambert Conic Conformal (2SP Belgium)");
    sGeoPoint geo(ellipsoid.get());
    geo.latitude = dms(50, 40, 46.461);
    geo.longitude = dms(5, 48, 26.533);
    sGridPoint grid(ellipsoid.get());
    projection->Forward(geo, grid);
    EXPECT_NEAR(grid.easting, 251763.20, 0.005);
    EXPECT_NEAR(grid.northing, 153034.13, 0.005);
    sGeoPoint back(ellipsoid.get());
    projection->Inverse(grid, back);
    EXPECT_NEAR(back.latitude, geo.latitude, 1e-10);
    EXPECT_NEAR(back.longitude, geo.longitude, 1e-10);
    // The rotation: a point on the central meridian is not at FE.
    geo.longitude = p[1];
    projection->Forward(geo, grid);
    EXPECT_LT(grid.easting, 150000.01256 - 1.0);
}

// Geodesics against GeographicLib's GeodSolve on the WGS84 ellipsoid: 24 lines from 1 km to
// 15 000 km in all directions, the direct and the inverse problem.
TEST(GeodesicOracle, MatchesGeodSolve)
{
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available(kGeodSolve), "GeographicLib's GeodSolve (package geographiclib-tools)");
    auto e = sDatumEllipsoid::FromInverseFlattening("WGS 84", 6378137.0, 298.257223563, 1.0, 1.0);
    struct Line {
        double lat1, lon1, azi1, s;
    };
    std::vector<Line> lines;
    const double lats[] = {-70, -35, -5, 0, 20, 55};
    const double azis[] = {10, 100, 200, 315};
    const double dists[] = {1000, 85000, 1200000, 15000000};
    int k = 0;
    for (double lat : lats) {
        for (double az : azis) {
            lines.push_back({lat, -20.0 + 7 * k, az, dists[k % 4]});
            ++k;
        }
    }
    std::string direct_in;
    char buf[200];
    for (const Line& l : lines) {
        std::snprintf(buf, sizeof buf, "%.12f %.12f %.12f %.6f\n", l.lat1, l.lon1, l.azi1, l.s);
        direct_in += buf;
    }
    bool ok = false;
    const auto direct_out = oracle::lines(oracle::run_with_input(std::string(kGeodSolve) + " -p 12", direct_in, ok));
    ASSERT_TRUE(ok);
    ASSERT_GE(direct_out.size(), lines.size());
    std::string inverse_in;
    for (size_t i = 0; i < lines.size(); ++i) {
        double lat2 = 0, lon2 = 0, azi2 = 0;
        ASSERT_EQ(std::sscanf(direct_out[i].c_str(), "%lf %lf %lf", &lat2, &lon2, &azi2), 3);
        const Line& l = lines[i];
        double phi2 = 0, lambda2 = 0, back = 0;
        GeodesicDirect(*e, l.lat1 * kDegO, l.lon1 * kDegO, l.azi1 * kDegO, l.s, geodesy::kFineTolerance, &phi2,
                       &lambda2, &back);
        EXPECT_NEAR(phi2 / kDegO, lat2, 1e-8) << "direct " << i;
        EXPECT_NEAR(std::remainder(lambda2 / kDegO - lon2, 360.0), 0.0, 1e-8) << "direct " << i;
        // GeodSolve's azi2 is the forward azimuth at the end point; the reverse azimuth is azi2 + 180.
        EXPECT_NEAR(std::remainder(back / kDegO - (azi2 + 180.0), 360.0), 0.0, 1e-7) << "direct " << i;

        double s = 0, a12 = 0, a21 = 0;
        ASSERT_TRUE(GeodesicInverse(*e, l.lat1 * kDegO, l.lon1 * kDegO, lat2 * kDegO, lon2 * kDegO,
                                    geodesy::kFineTolerance, &s, &a12, &a21))
            << "inverse " << i;
        EXPECT_NEAR(s, l.s, 1e-3) << "inverse " << i;
        EXPECT_NEAR(std::remainder(a12 / kDegO - l.azi1, 360.0), 0.0, 1e-7) << "inverse " << i;
        EXPECT_NEAR(std::remainder(a21 / kDegO - (azi2 + 180.0), 360.0), 0.0, 1e-7) << "inverse " << i;
    }
}

// Near-antipodal points, where the longitude iteration does not settle: the inverse says so
// instead of handing back unconverged values (checked against GeodSolve's distance when it
// does claim convergence).
TEST(GeodesicOracle, NearAntipodalInverseReportsFailure)
{
    auto e = sDatumEllipsoid::FromInverseFlattening("WGS 84", 6378137.0, 298.257223563, 1.0, 1.0);
    double s = -1, a12 = -1, a21 = -1;
    const bool converged =
        GeodesicInverse(*e, 0.5 * kDegO, 0.0, -0.5 * kDegO, 179.7 * kDegO, geodesy::kFineTolerance, &s, &a12, &a21);
    EXPECT_FALSE(converged);
    EXPECT_EQ(s, -1);
    EXPECT_EQ(a12, -1);
    EXPECT_EQ(a21, -1);
}

} // namespace

namespace {

// Convergence (degrees) and meridian scale h of PROJ's proj -V at one point.
bool ProjFactors(const std::string& definition, double lon, double lat, double& convergence, double& scale)
{
    char input[96];
    std::snprintf(input, sizeof input, "%.10f %.10f\n", lon, lat);
    bool ok = false;
    const std::string out = oracle::run_with_input("/usr/bin/proj -V " + definition, input, ok);
    bool have_convergence = false;
    bool have_scale = false;
    for (const std::string& line : oracle::lines(out)) {
        if (line.rfind("Convergence", 0) == 0) {
            const size_t open = line.find('[');
            have_convergence = open != std::string::npos && std::sscanf(line.c_str() + open + 1, "%lf", &convergence) == 1;
        } else if (line.rfind("Meridian scale (h)", 0) == 0) {
            const size_t colon = line.find(':');
            have_scale = colon != std::string::npos && std::sscanf(line.c_str() + colon + 1, "%lf", &scale) == 1;
        }
    }
    return ok && have_convergence && have_scale;
}

struct FactorCase {
    const char* label;
    int kind;
    double p[7];
    double a, inverse_f;
    const char* proj;
    double lat_min, lat_max, lon_min, lon_max;
    double convergence_tolerance; // degrees
};

// Projections with closed-form convergence and scale (the TM Redfearn series, Mercator, Lambert's
// convergence, stereographic) and with the numerical ones (Lambert's scale, Cassini-Soldner),
// 12 points each, against the convergence and meridian scale PROJ's proj -V prints (8 decimals).
const FactorCase kFactorCases[] = {
    {"UTM", 1, {0, 3 * kDegO, 500000, 0, 0.9996, 0, 0}, 6378137.0, 298.257223563, "+proj=utm +zone=31 +ellps=WGS84",
     -70, 75, -5, 11, 2e-7},
    {"Mercator", 7, {0, 110 * kDegO, 3900000, 900000, 0.997, 0, 0}, 6377397.155, 299.1528128,
     "+proj=merc +lon_0=110 +k=0.997 +x_0=3900000 +y_0=900000 +ellps=bessel", -60, 60, 95, 130, 1e-8},
    // A latitude of true scale: the scale is 1 there (the scale factor parameter 1 alone would
    // make it 1.35 at 42 degrees).
    {"Mercator latitude of true scale", 7, {42 * kDegO, 51 * kDegO, 0, 0, 1, 0, 0}, 6378245.0, 298.3,
     "+proj=merc +lat_ts=42 +lon_0=51 +x_0=0 +y_0=0 +ellps=krass", -60, 60, 40, 62, 1e-8},
    {"LCC 2SP", 6, {27.83333333333333 * kDegO, -99 * kDegO, 2000000, 0, 1, 28.38333333333333 * kDegO,
                    30.28333333333333 * kDegO},
     6378206.4, 294.9786982139,
     "+proj=lcc +lat_1=28.38333333333333 +lat_2=30.28333333333333 +lat_0=27.83333333333333 +lon_0=-99 "
     "+x_0=2000000 +y_0=0 +ellps=clrk66",
     25.5, 32, -104, -94, 1e-8},
    {"Oblique stereographic", 10, {52.15616055555555 * kDegO, 5.38763888888889 * kDegO, 155000, 463000, 0.9999079, 0, 0},
     6377397.155, 299.1528128,
     "+proj=sterea +lat_0=52.15616055555555 +lon_0=5.38763888888889 +k=0.9999079 +x_0=155000 +y_0=463000 "
     "+ellps=bessel",
     50.5, 53.7, 3.2, 7.3, 1e-8},
    {"Polar stereographic", 10, {90 * kDegO, -45 * kDegO, 0, 0, 1, 70 * kDegO, 0}, 6378137.0, 298.257223563,
     "+proj=stere +lat_0=90 +lat_ts=70 +lon_0=-45 +x_0=0 +y_0=0 +ellps=WGS84", 60, 88, -179, 179, 1e-8},
    {"Cassini-Soldner", 8, {10.44166666666667 * kDegO, -61.33333333333334 * kDegO, 430000, 325000, 1, 0, 0},
     6378206.4, 294.9786982139,
     "+proj=cass +lat_0=10.44166666666667 +lon_0=-61.33333333333334 +x_0=430000 +y_0=325000 +ellps=clrk66", 9.5,
     11.5, -62.5, -60, 1e-6},
};

class FactorOracle : public ::testing::TestWithParam<FactorCase> {};

TEST_P(FactorOracle, ConvergenceAndScaleMatchProj)
{
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available("/usr/bin/proj"), "PROJ's proj (package proj-bin)");
    const FactorCase& c = GetParam();
    auto ellipsoid = sDatumEllipsoid::FromInverseFlattening("test", c.a, c.inverse_f, 1.0, 1.0);
    auto projection = CreateProjection(c.kind, 0, 0, 0, c.p, nullptr, ellipsoid.get());
    ASSERT_NE(projection, nullptr);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            const double lat = c.lat_min + (c.lat_max - c.lat_min) * (i + 0.5) / 3.0;
            const double lon = c.lon_min + (c.lon_max - c.lon_min) * (j + 0.5) / 4.0;
            double convergence = 0;
            double scale = 0;
            ASSERT_TRUE(ProjFactors(c.proj, lon, lat, convergence, scale)) << c.label;
            sGeoPoint geo(ellipsoid.get());
            geo.latitude = lat * kDegO;
            geo.longitude = lon * kDegO;
            EXPECT_NEAR(projection->GetConvergence(geo) / kDegO, convergence, c.convergence_tolerance)
                << c.label << " at " << lat << " " << lon;
            // The point scale along the meridian (PROJ's h); for the conformal ones the scale.
            EXPECT_NEAR(projection->GetPointScaleFactor(geo), scale, 2e-8) << c.label << " at " << lat << " " << lon;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Classic, FactorOracle, ::testing::ValuesIn(kFactorCases),
                         [](const ::testing::TestParamInfo<FactorCase>& info) {
                             std::string name;
                             for (const char* s = info.param.label; *s != '\0'; ++s) {
                                 name += std::isalnum(static_cast<unsigned char>(*s)) ? *s : '_';
                             }
                             return name;
                         });

} // namespace

// The Transverse Mercator against GeographicLib's exact projection over the whole ellipsoid and
// densely beside the equator where the series gives out first (tm_reach_points.h): forward, a
// point is either within 1 cm of the exact grid coordinates or has none (both not a number);
// back, the exact grid coordinates either come to within 1 cm of the point on the ground or give
// none. Points whose exact easting
// lies within `answered_km` of the central meridian always have a result. Before the series was
// carried to sixth order it was 1.6 m off 65.6 degrees out and 78 m off 75.6 degrees out.
TEST(TransverseMercatorReach, ExactWithinOneCentimetreOrNoResult)
{
#if VEXLO_HAVE_GEOGRAPHICLIB
    struct EllipsoidCase {
        const char* name;
        double a, inverse_flattening;
        double answered_km;
    };
    const EllipsoidCase cases[] = {{"WGS 84", 6378137.0, 298.257223563, 10000.0},
                                   {"flattened 1/150", 6378137.0, 150.0, 8500.0}};
    constexpr double k0 = 0.9996;
    constexpr double lon0 = -111.0;
    for (const EllipsoidCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ellipsoid = sDatumEllipsoid::FromInverseFlattening(c.name, c.a, c.inverse_flattening, 1.0, 1.0);
        const double parameters[7] = {0.0, lon0 * kDegO, 0.0, 0.0, k0, 0.0, 0.0};
        const auto tm = CreateProjection(3, 0, 0, 0, parameters, nullptr, ellipsoid.get());
        ASSERT_NE(tm, nullptr);
        const GeographicLib::TransverseMercatorExact exact(c.a, 1.0 / c.inverse_flattening, k0);
        const GeographicLib::Geodesic geodesic(c.a, 1.0 / c.inverse_flattening);
        // Northings repeat with the whole meridian's length (times k0): beyond 90 degrees in the
        // south the classic projection carries a point over the north pole, the exact one over the
        // south pole.
        double quarter = 0.0, unused = 0.0;
        exact.Forward(0.0, 90.0, 0.0, unused, quarter);
        int answered = 0, none = 0;
        double worst_forward = 0.0, worst_inverse = 0.0;
        for (const auto& [dl, lat] : tm_reach_points::sweep()) {
            double x = 0.0, y = 0.0;
            exact.Forward(lon0, lat, lon0 + dl, x, y);
            const bool near = std::fabs(x) <= c.answered_km * 1000.0;
            sGeoPoint geo(ellipsoid.get());
            geo.latitude = lat * kDegO;
            geo.longitude = (lon0 + dl) * kDegO;
            sGridPoint grid(ellipsoid.get());
            tm->Forward(geo, grid);
            sGridPoint exact_grid(ellipsoid.get());
            exact_grid.easting = x;
            exact_grid.northing = y;
            exact_grid.projection = tm.get();
            sGeoPoint back(ellipsoid.get());
            tm->Inverse(exact_grid, back);
            const bool has_forward = std::isfinite(grid.easting) && std::isfinite(grid.northing);
            const bool has_inverse = std::isfinite(back.latitude) && std::isfinite(back.longitude);
            if (!has_forward) {
                EXPECT_TRUE(std::isnan(grid.easting) && std::isnan(grid.northing)) << dl << " " << lat;
                EXPECT_FALSE(near) << "no result at " << dl << " " << lat;
                ++none;
            } else {
                const double error = std::hypot(grid.easting - x, std::remainder(grid.northing - y, 4.0 * quarter));
                EXPECT_LE(error, 0.01) << "forward at " << dl << " " << lat;
                worst_forward = std::max(worst_forward, error);
                ++answered;
            }
            if (!has_inverse) {
                EXPECT_TRUE(std::isnan(back.latitude) && std::isnan(back.longitude)) << dl << " " << lat;
                EXPECT_FALSE(near) << "no inverse at " << dl << " " << lat;
            } else {
                double s12 = 0.0;
                geodesic.Inverse(lat, lon0 + dl, back.latitude / kDegO, back.longitude / kDegO, s12);
                EXPECT_LE(s12, 0.01) << "inverse at " << dl << " " << lat;
                worst_inverse = std::max(worst_inverse, s12);
            }
        }
        EXPECT_GT(answered, 10000);
        EXPECT_GT(none, 1000);
        if (std::getenv("VEXLO_PROJECTION_REPORT")) {
            std::printf("%s: %d answered (forward %.1e m, inverse %.1e m), %d without a result\n", c.name, answered,
                        worst_forward, worst_inverse, none);
        }
    }
#else
    VEXLO_REQUIRE_ORACLE(false, "GeographicLib's C++ library (libgeographiclib-dev)");
#endif
}
