// Heights between two different vertical datums (two vertical systems alone, or the vertical
// parts of two compound systems) through chains: a height changes only through an operation of
// the EPSG dataset between the two vertical systems, chosen at the point as the horizontal road
// chooses (the most accurate one in force whose area holds the point; a pair and its reverse take
// the same one); where none can be applied the point is refused with status 3 and a reason that
// names both vertical systems. Oracles: PROJ's C API where it applies the operation (compound
// pairs, and the grid through PROJ's own vgridshift on the same file), and EPSG's formulas of
// Guidance Note 7-2 written out below where PROJ does not (it fails on vertical systems alone
// with offset methods).
#include "geo2/chains/chain_services.h"
#include "geo2/chains/reference_chain.h"
#include "geo2/chains/tests/chains_test_support.h"
#include "geo2/grids/settings.h"
#include "geo2/resources/geo2_initializer.h"

#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace Vexlo::geo2;

namespace chain_vertical_test {

constexpr double degree = 0.017453292519943295; // radians
constexpr double british_foot_1936 = 0.3048007491; // metres, EPSG unit 9095
constexpr double unused = std::numeric_limits<double>::quiet_NaN();

std::string epsg(int64_t code) { return "EPSG:" + std::to_string(code); }

// EPSG 9616, vertical offset: X2 = X1 + A (A in the systems' unit, on their axis).
double vertical_offset(double x1, double a) { return x1 + a; }

// EPSG 1046, vertical offset and slope: X2 = X1 + A + I_lat * rho0 * (lat - lat0) + I_lon * nu0 *
// (lon - lon0) * cos(lat), with rho0 and nu0 the meridian and prime-vertical radii of curvature
// of the ellipsoid (a, 1/f) at lat0; inclinations in arc-seconds, angles in degrees.
double vertical_offset_and_slope(double x1, double a, double lat0, double lon0, double i_lat, double i_lon,
                                 double lat, double lon, double semi_major, double inverse_flattening)
{
    const double f = 1.0 / inverse_flattening;
    const double e2 = f * (2.0 - f);
    const double s = std::sin(lat0 * degree);
    const double w = 1.0 - e2 * s * s;
    const double rho0 = semi_major * (1.0 - e2) / std::pow(w, 1.5);
    const double nu0 = semi_major / std::sqrt(w);
    const double arc_second = degree / 3600.0;
    return x1 + a + i_lat * arc_second * rho0 * (lat - lat0) * degree +
           i_lon * arc_second * nu0 * (lon - lon0) * degree * std::cos(lat * degree);
}

// EPSG 5199, Oostende height to EVRF2007 height (1), at a point (degrees), on GRS 1980 (ETRS89's):
// A = -2.317 m, evaluation point 50 deg 43' N, 4 deg 46' E, inclinations -0.031" and 0".
double oostende_to_evrf2007(double h, double lon, double lat)
{
    return vertical_offset_and_slope(h, -2.317, 50.0 + 43.0 / 60.0, 4.0 + 46.0 / 60.0, -0.031, 0.0, lat, lon, 6378137.0,
                                     298.257222101);
}

// The centre of the area of use of an EPSG operation (degrees).
void operation_centre(int64_t code, double& lon, double& lat)
{
    epsg_db::operation_record record;
    area_of_use<double> area("", -180, 180, -90, 90);
    ASSERT_TRUE(chains_test::dataset().operation_by_code(code, record));
    ASSERT_FALSE(record.extents.empty());
    ASSERT_TRUE(chains_test::dataset().get_area_of_use(record.extents.front(), area));
    const double east = area.east < area.west ? area.east + 360.0 : area.east;
    lon = std::remainder((area.west + east) / 2.0, 360.0);
    lat = (area.south + area.north) / 2.0;
}

wkt_transformation_chain* chain_of(chain_services& services, const std::string& from, const std::string& to,
                                   std::unique_ptr<transformation_chain>& holder)
{
    const auto source = services.make_system(from);
    const auto target = services.make_system(to);
    if (source == nullptr || target == nullptr) {
        return nullptr;
    }
    holder = services.make_chain(*source, *target, 0);
    return dynamic_cast<wkt_transformation_chain*>(holder.get());
}

// One conversion of a height between two vertical datums.
struct height_case {
    const char* what;
    std::string from; // a definition: an EPSG code's, or WKT of its own
    std::string to;
    int64_t base;       // the geographic system the position below is given on (0: the source is vertical)
    int64_t horizontal; // the source's horizontal system (the position is projected into it by PROJ)
    int64_t centre_of;  // the operation whose area's centre is the point (0: lon, lat below)
    double lon;
    double lat;
    double z;
    // The height expected: a number (EPSG's formula), NaN with proj set (PROJ's height), or NaN
    // for a refusal whose reason holds `reason`.
    double expected;
    bool proj = false;
    int64_t operation = 0; // the operation the chain names for the height (signed; 0: not checked)
    const char* reason = "";
    const char* proj_from = nullptr; // PROJ's source and target where they differ from from/to
    const char* proj_to = nullptr;
};

// Each row through a chain made by the chain services (with the EGM96 model list): the height
// within 1 mm of the oracle and the position within 1 cm of PROJ's, or the point refused with
// status 3, unchanged, and a reason naming both vertical systems.
void check_heights(const std::vector<height_case>& cases)
{
    VEXLO_REQUIRE_ORACLE(chains_test::proj_api_present(), "PROJ's C API and proj.db (packages libproj-dev, proj-data)");
    settings::set_directory(2, u"Shift");
    settings::set_extra_model_folders(proj_data_folders());
    const auto geoids = chains_test::egm96_list();
    chain_services services(chains_test::dataset(), nullptr, nullptr, geoids.get());
    for (const height_case& c : cases) {
        SCOPED_TRACE(std::string(c.what));
        double lon = c.lon;
        double lat = c.lat;
        if (c.centre_of != 0) {
            operation_centre(c.centre_of, lon, lat);
        }
        std::unique_ptr<transformation_chain> holder;
        wkt_transformation_chain* chain = chain_of(services, c.from, c.to, holder);
        ASSERT_NE(chain, nullptr);
        ASSERT_TRUE(chain->built()) << chain->error_text();
        double x = lon;
        double y = lat;
        double ignored = 0.0;
        if (c.base != 0 && c.horizontal != c.base) {
            ASSERT_TRUE(proj_api_oracle::crs_to_crs_point(epsg(c.base), epsg(c.horizontal), x, y, ignored));
        }
        const double given_x = x;
        const double given_y = y;
        double z = c.z;
        const bool converted = chain->transform_point(x, y, z);
        double expected = c.expected;
        double px = given_x;
        double py = given_y;
        double pz = c.z;
        const bool proj_converted =
            c.proj && proj_api_oracle::crs_to_crs_point(c.proj_from != nullptr ? c.proj_from : c.from,
                                                        c.proj_to != nullptr ? c.proj_to : c.to, px, py, pz);
        if (c.proj) {
            ASSERT_TRUE(proj_converted);
            expected = pz;
        }
        std::printf("[ VERTICAL ] %s at (%.4f, %.4f): %s (status %d, operation %lld) z %.4f, expected %.4f %s\n",
                    c.what, lon, lat, converted ? "converted" : "refused", chain->status_code(),
                    static_cast<long long>(chain->last_vertical_operation()), z, expected,
                    converted ? "" : chain->error_text().c_str());
        if (std::isnan(expected)) {
            EXPECT_FALSE(converted);
            EXPECT_EQ(chain->status_code(), 3);
            EXPECT_EQ(chain->status_text(), "Transformation Failed");
            EXPECT_EQ(x, given_x);
            EXPECT_EQ(y, given_y);
            EXPECT_EQ(z, c.z);
            const std::string reason = chain->error_text();
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
            EXPECT_NE(reason.find("The height is not converted from "), std::string::npos) << reason;
            continue;
        }
        ASSERT_TRUE(converted) << chain->status_text() << ": " << chain->error_text();
        EXPECT_EQ(chain->status_code(), 0);
        EXPECT_NEAR(z, expected, 0.001);
        if (c.operation != 0) {
            EXPECT_EQ(chain->last_vertical_operation(), c.operation);
        }
        if (proj_converted) {
            // Degrees (a geographic target) or metres (a projected one).
            const double tolerance = std::fabs(px) <= 360.0 && std::fabs(py) <= 90.0 ? 1e-7 : 0.01;
            EXPECT_NEAR(x, px, tolerance);
            EXPECT_NEAR(y, py, tolerance);
        } else if (c.base == 0) {
            EXPECT_EQ(x, given_x); // a vertical system alone passes the position through
            EXPECT_EQ(y, given_y);
        }
    }
}

// A compound system of Lambert-93 with NGF-IGN69 depths in feet, which the dataset does not have
// (its datum's operations are those of NGF-IGN69 height, EPSG 5720).
const char* const lambert93_ngf_depth_feet =
    R"w(COMPD_CS["RGF93 / Lambert-93 + NGF-IGN69 depth (ft)",PROJCS["RGF93 / Lambert-93",GEOGCS["RGF93",)w"
    R"w(DATUM["Reseau_Geodesique_Francais_1993",SPHEROID["GRS 1980",6378137,298.257222101,AUTHORITY["EPSG","7019"]],)w"
    R"w(AUTHORITY["EPSG","6171"]],PRIMEM["Greenwich",0,AUTHORITY["EPSG","8901"]],)w"
    R"w(UNIT["degree",0.0174532925199433,AUTHORITY["EPSG","9122"]],AUTHORITY["EPSG","4171"]],)w"
    R"w(PROJECTION["Lambert_Conformal_Conic_2SP"],PARAMETER["latitude_of_origin",46.5],)w"
    R"w(PARAMETER["central_meridian",3],PARAMETER["standard_parallel_1",49],PARAMETER["standard_parallel_2",44],)w"
    R"w(PARAMETER["false_easting",700000],PARAMETER["false_northing",6600000],)w"
    R"w(UNIT["metre",1,AUTHORITY["EPSG","9001"]],AXIS["Easting",EAST],AXIS["Northing",NORTH],)w"
    R"w(AUTHORITY["EPSG","2154"]],VERT_CS["NGF-IGN69 depth (ft)",)w"
    R"w(VERT_DATUM["Nivellement General de la France - IGN69",2005,AUTHORITY["EPSG","5119"]],)w"
    R"w(UNIT["foot",0.3048,AUTHORITY["EPSG","9002"]],AXIS["Gravity-related depth",DOWN]]])w";

} // namespace chain_vertical_test

// The rows of the issue's table, each at the centre of its operation's area (or the point named),
// height 100: vertical offsets (9616) and the vertical offset and slope (1046), both ways, alone
// and as the vertical part of compound systems, on the direct pipeline and through the managers
// (two compound systems on ETRS89).
TEST(ChainVertical, OffsetsAndSlopesBothWays)
{
    using namespace chain_vertical_test;
    const std::string ostend = chains_test::crs_text(5710);
    const double ostend_lon = 4.45;
    const double ostend_lat = 50.505;
    check_heights({
        {"Vienna to GHA (9371)", chains_test::crs_text(8881), chains_test::crs_text(5778), 0, 0, 9371, unused, unused,
         100.0, vertical_offset(100.0, 156.68), false, 9371},
        {"GHA to Vienna (9371 reversed)", chains_test::crs_text(5778), chains_test::crs_text(8881), 0, 0, 9371, unused,
         unused, 100.0, vertical_offset(100.0, -156.68), false, -9371},
        {"Baltic 1977 to Caspian (5438)", chains_test::crs_text(5705), chains_test::crs_text(5611), 0, 0, 5438, unused,
         unused, 100.0, vertical_offset(100.0, 28.0), false, 5438},
        {"Oostende to EVRF2007 (5199)", ostend, chains_test::crs_text(5621), 0, 0, 0, ostend_lon, ostend_lat, 100.0,
         oostende_to_evrf2007(100.0, ostend_lon, ostend_lat), false, 5199},
        {"EVRF2007 to Oostende (5199 reversed)", chains_test::crs_text(5621), ostend, 0, 0, 0, ostend_lon, ostend_lat,
         100.0, 100.0 - (oostende_to_evrf2007(100.0, ostend_lon, ostend_lat) - 100.0), false, -5199},
        {"BD72 Lambert 72 + Ostend to ETRS89 + EVRF2007", chains_test::crs_text(6190), chains_test::crs_text(7423),
         4313, 31370, 0, ostend_lon, ostend_lat, 100.0, unused, true, 5199, "", "EPSG:6190", "EPSG:7423"},
        {"ETRS89 + EVRF2007 to BD72 Lambert 72 + Ostend", chains_test::crs_text(7423), chains_test::crs_text(6190),
         4258, 4258, 0, ostend_lon, ostend_lat, 100.0, unused, true, -5199, "", "EPSG:7423", "EPSG:6190"},
        {"Lambert-93 + NGF-IGN69 to ETRS89 + EVRF2000", chains_test::crs_text(5698), chains_test::crs_text(7409), 4171,
         2154, 0, 1.68, 46.735, 100.0, unused, true, 5419, "", "EPSG:5698", "EPSG:7409"},
        {"ETRS89 + EVRF2000 to Lambert-93 + NGF-IGN69", chains_test::crs_text(7409), chains_test::crs_text(5698), 4258,
         4258, 0, 1.68, 46.735, 100.0, unused, true, -5419, "", "EPSG:7409", "EPSG:5698"},
        {"KKJ Finland Uniform + N60 to ETRS89 + EVRF2000", chains_test::crs_text(3901), chains_test::crs_text(7409),
         4123, 2393, 0, 25.415, 64.92, 100.0, unused, true, 5432, "", "EPSG:3901", "EPSG:7409"},
        {"ETRS89 + ODN to ETRS89 + EVRF2019 mean-tide (managers)", chains_test::crs_text(9424),
         chains_test::crs_text(9423), 4258, 4258, 0, -2.63, 54.32, 100.0, unused, true, 9562, "", "EPSG:9424",
         "EPSG:9423"},
        {"ETRS89 + EVRF2019 mean-tide to ETRS89 + ODN (managers)", chains_test::crs_text(9423),
         chains_test::crs_text(9424), 4258, 4258, 0, -2.63, 54.32, 100.0, unused, true, -9562, "", "EPSG:9423",
         "EPSG:9424"},
    });
}

// Feet and depth axes around the operation: a depth system whose operations are registered on
// its datum's height system (5706 Caspian depth from 5705 through 5438), the dataset's own
// operation between two depth systems (5440), a concatenated operation through a change of unit
// (7965: British feet, then 9616), one through a change of axis (7983: height to depth, then
// an offset on depths), one ending on both (7987), and a compound system in feet and depths that
// the dataset does not have.
TEST(ChainVertical, FeetDepthsAndConcatenatedOperations)
{
    using namespace chain_vertical_test;
    check_heights({
        {"Baltic 1977 height to Caspian depth (5438)", chains_test::crs_text(5705), chains_test::crs_text(5706), 0, 0,
         5438, unused, unused, 100.0, -vertical_offset(100.0, 28.0), false, 5438},
        {"Baltic 1977 depth to Caspian depth (5440, on depths)", chains_test::crs_text(5612),
         chains_test::crs_text(5706), 0, 0, 5440, unused, unused, 10.0, vertical_offset(10.0, -28.0), false, 5440},
        {"Caspian depth to Baltic 1977 depth (5440 reversed)", chains_test::crs_text(5706),
         chains_test::crs_text(5612), 0, 0, 5440, unused, unused, 10.0, vertical_offset(10.0, 28.0), false, -5440},
        {"Poolbeg height (ft) to Malin Head (7965: feet, then 9616)", chains_test::crs_text(5754),
         chains_test::crs_text(5731), 0, 0, 7965, unused, unused, 100.0,
         vertical_offset(100.0 * british_foot_1936, -2.7), false, 7965},
        {"Malin Head to Poolbeg height (ft) (7965 reversed)", chains_test::crs_text(5731), chains_test::crs_text(5754),
         0, 0, 7965, unused, unused, 30.0, vertical_offset(30.0, 2.7) / british_foot_1936, false, -7965},
        {"HKPD height to HKCD depth (7983: to depths, then 9616)", chains_test::crs_text(5738),
         chains_test::crs_text(5739), 0, 0, 7983, unused, unused, 100.0, vertical_offset(-100.0, -0.146), false, 7983},
        // KOC CD height to KOC WD depth (ft) (7987): an offset, then to depths, then to feet (the
        // target, a derived system, has no datum of its own in the dataset).
        {"KOC CD height to KOC WD depth (ft) (7987)", chains_test::crs_text(5790), chains_test::crs_text(5614), 0, 0,
         7987, unused, unused, 100.0, -vertical_offset(100.0, -4.74) / 0.3048, false, 7987},
        {"KOC WD depth (ft) to KOC CD height (7987 reversed)", chains_test::crs_text(5614),
         chains_test::crs_text(5790), 0, 0, 7987, unused, unused, 300.0, vertical_offset(-300.0 * 0.3048, 4.74), false,
         -7987},
        // (PROJ does not identify this vertical system and keeps the height: EPSG's formula.)
        {"Lambert-93 + NGF-IGN69 depth (ft) to ETRS89 + EVRF2000", lambert93_ngf_depth_feet,
         chains_test::crs_text(7409), 4171, 2154, 0, 1.68, 46.735, 30.0, vertical_offset(-30.0 * 0.3048, -0.486), false,
         5419},
        {"ETRS89 + EVRF2000 to Lambert-93 + NGF-IGN69 depth (ft)", chains_test::crs_text(7409),
         lambert93_ngf_depth_feet, 4258, 4258, 0, 1.68, 46.735, 30.0, -vertical_offset(30.0, 0.486) / 0.3048, false,
         -5419},
    });
}

// Where no operation can be applied the point is refused with the reason: outside every
// operation's area, no operation between the two datums, a grid that is not installed.
TEST(ChainVertical, RefusalsNameBothSystemsAndTheReason)
{
    using namespace chain_vertical_test;
    check_heights({
        {"Oostende to EVRF2007 in Bavaria", chains_test::crs_text(5710), chains_test::crs_text(5621), 0, 0, 0, 11.5,
         48.5, 100.0, unused, false, 0, "outside the area of use of every operation between them"},
        {"Lambert-93 + NGF-IGN69 to ETRS89 + EVRF2000 at sea", chains_test::crs_text(5698),
         chains_test::crs_text(7409), 4171, 2154, 0, -6.0, 47.0, 100.0, unused, false, 0,
         "EPSG:5720 (NGF-IGN69 height) to EPSG:5730 (EVRF2000 height): the point (longitude -6.000000, latitude "
         "47.000000) lies outside the area of use of every operation between them"},
        {"ETRS89 + NAP height to ETRS89 + LAT NL depth: no operation", chains_test::crs_text(9286),
         chains_test::crs_text(9289), 4258, 4258, 0, 5.0, 52.0, 10.0, unused, false, 0,
         "EPSG:5709 (NAP height) to EPSG:9287 (LAT NL depth): the dataset has no operation"},
        {"AHD to NGF-IGN69: no operation", chains_test::crs_text(5711), chains_test::crs_text(5720), 0, 0, 0, 2.0, 47.0,
         100.0, unused, false, 0, "the dataset has no operation between the two vertical datums"},
        {"Lambert-93 + NGF-IGN69 to ETRS89 + EGM96: no operation", chains_test::crs_text(5698),
         chains_test::crs_text(9707), 4171, 2154, 0, 1.68, 46.735, 100.0, unused, false, 0,
         "EPSG:5720 (NGF-IGN69 height) to EPSG:5773 (EGM96 height)"},
        {"NGVD29 to NAVD88: VERTCON not installed", chains_test::crs_text(7968), chains_test::crs_text(5703), 0, 0,
         7969, unused, unused, 100.0, unused, false, 0, "vertconw.94 (EPSG operation 7969)"},
    });
}

// A pair and its reverse take the same operation at a point, a two-dimensional call through a
// pair whose heights would be refused still converts the position, and heights without a
// position convert where the operation needs none (9616) and are refused where it does (1046).
TEST(ChainVertical, PairAndReverseTwoDimensionalCallsAndHeightsAlone)
{
    using namespace chain_vertical_test;
    VEXLO_REQUIRE_ORACLE(chains_test::proj_api_present(), "PROJ's C API and proj.db (packages libproj-dev, proj-data)");
    settings::set_directory(2, u"Shift");
    settings::set_extra_model_folders(proj_data_folders());
    const auto geoids = chains_test::egm96_list();
    chain_services services(chains_test::dataset(), nullptr, nullptr, geoids.get());
    // Baltic 1977 to EVRF2007: three 1046 operations (5203, 5204, 5210) over different countries.
    for (const auto& [lon, lat] : {std::pair<double, double>{24.0, 56.9}, {25.3, 54.7}, {25.0, 58.6}}) {
        SCOPED_TRACE(std::to_string(lon) + " " + std::to_string(lat));
        std::unique_ptr<transformation_chain> a;
        std::unique_ptr<transformation_chain> b;
        wkt_transformation_chain* forward =
            chain_of(services, chains_test::crs_text(5705), chains_test::crs_text(5621), a);
        wkt_transformation_chain* reverse =
            chain_of(services, chains_test::crs_text(5621), chains_test::crs_text(5705), b);
        ASSERT_TRUE(forward != nullptr && reverse != nullptr);
        double x = lon;
        double y = lat;
        double z = 50.0;
        ASSERT_TRUE(forward->transform_point(x, y, z)) << forward->error_text();
        double back = z;
        x = lon;
        y = lat;
        ASSERT_TRUE(reverse->transform_point(x, y, back)) << reverse->error_text();
        EXPECT_NE(forward->last_vertical_operation(), 0);
        EXPECT_EQ(reverse->last_vertical_operation(), -forward->last_vertical_operation());
        EXPECT_NEAR(back, 50.0, 1e-9);
        EXPECT_GT(std::fabs(z - 50.0), 0.01);
    }
    // No operation between the two vertical datums: the position alone converts.
    std::unique_ptr<transformation_chain> held;
    wkt_transformation_chain* chain = chain_of(services, chains_test::crs_text(5698), chains_test::crs_text(9707), held);
    ASSERT_NE(chain, nullptr);
    ASSERT_TRUE(chain->built()) << chain->error_text();
    double x = 652000.0;
    double y = 6615000.0;
    ASSERT_TRUE(chain->transform_point(x, y)) << chain->error_text();
    EXPECT_EQ(chain->status_code(), 0);
    EXPECT_LT(std::fabs(x - 1.68), 1.0);
    // Heights alone (no position in the call).
    struct alone_case {
        int64_t from;
        int64_t to;
        double z;
        double expected; // NaN: refused
        const char* reason;
    };
    const alone_case alone[] = {
        {8881, 5778, 100.0, 256.68, ""},
        {5754, 5731, 100.0, vertical_offset(100.0 * british_foot_1936, -2.7), ""},
        {5710, 5621, 100.0, unused, "EPSG operation 5199 (Oostende height to EVRF2007 height (1)) needs the point's"},
    };
    for (const alone_case& c : alone) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        chain = chain_of(services, chains_test::crs_text(c.from), chains_test::crs_text(c.to), held);
        ASSERT_NE(chain, nullptr);
        double zs[2] = {c.z, c.z};
        const bool converted = chain->transform(2, nullptr, nullptr, zs);
        if (std::isnan(c.expected)) {
            EXPECT_FALSE(converted);
            EXPECT_EQ(chain->status_code(), 3);
            EXPECT_EQ(zs[0], c.z);
            EXPECT_NE(chain->error_text().find(c.reason), std::string::npos) << chain->error_text();
        } else {
            EXPECT_TRUE(converted) << chain->error_text();
            EXPECT_NEAR(zs[0], c.expected, 0.001);
            EXPECT_NEAR(zs[1], c.expected, 0.001);
        }
    }
}

namespace chain_vertical_test {

// Big-endian bytes of a GTX grid (40-byte header: south latitude, west longitude, latitude and
// longitude spacing as float64, rows and columns as int32; float32 values, rows from the south).
void append_big_endian(std::string& out, const void* value, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(value);
    for (size_t i = size; i-- > 0;) {
        out.push_back(static_cast<char>(bytes[i]));
    }
}

std::string gtx_grid(double south, double west, double step, int32_t rows, int32_t columns)
{
    std::string out;
    for (const double v : {south, west, step, step}) {
        append_big_endian(out, &v, sizeof v);
    }
    for (const int32_t v : {rows, columns}) {
        append_big_endian(out, &v, sizeof v);
    }
    for (int32_t row = 0; row < rows; ++row) {
        for (int32_t column = 0; column < columns; ++column) {
            // Offsets that vary in both directions and not linearly, so that the interpolation
            // shows.
            const float value = static_cast<float>(0.35 + 0.04 * row - 0.03 * column + 0.002 * row * column);
            append_big_endian(out, &value, sizeof value);
        }
    }
    return out;
}

} // namespace chain_vertical_test

// A vertical offset by grid interpolation (method 1084): EPSG 9312, NZVD2016 height to Auckland
// 1946 height, and EPSG 9318, to Moturiki 1953 height, whose interpolation system (parameter
// 1048) the dataset stores as text where a file name would stand. Without its grid the height is
// refused naming the file (and that file alone); with a grid written here under the dataset's
// name (in other letter case for 9312), heights convert as PROJ's vgridshift gives on the same
// file, both ways; a point outside the grid is refused.
TEST(ChainVertical, GridOffsetWithAndWithoutItsFile)
{
    using namespace chain_vertical_test;
    VEXLO_REQUIRE_ORACLE(chains_test::proj_api_present(), "PROJ's C API and proj.db (packages libproj-dev, proj-data)");
    struct grid_case {
        int64_t operation;
        int64_t target;
        const char* systems; // the refusal's names of the two systems
        const char* installed_as;
        const char* missing; // how the refusal names the missing file
        double south;        // the grid: 0.25 degrees a cell, 7 by 7 nodes from its south-west corner
        double west;
        std::vector<std::pair<double, double>> points; // inside the grid
        double z;
        std::pair<double, double> outside; // inside the operation's area, outside the grid
    };
    const grid_case cases[] = {
        {9312, 5759, "EPSG:7839 (NZVD2016 height) to EPSG:5759 (Auckland 1946 height)", "AUCKHT1946-NZVD2016.GTX",
         "auckht1946-nzvd2016.gtx (EPSG operation 9312)", -37.5, 174.0,
         {{174.76, -36.85}, {174.13, -37.4}, {175.2, -36.3}}, 100.0, {172.5, -40.5}},
        {9318, 5764, "EPSG:7839 (NZVD2016 height) to EPSG:5764 (Moturiki 1953 height)", "motuht1953-nzvd2016.gtx",
         "motuht1953-nzvd2016.gtx (EPSG operation 9318)", -39.5, 175.5,
         {{175.915, -39.055}, {176.3, -38.7}, {175.6, -39.4}}, 3.822, {174.8, -40.3}},
    };
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vexlo_vertical_grid_" + std::to_string(::getpid()));
    const auto geoids = chains_test::egm96_list();
    chain_services services(chains_test::dataset(), nullptr, nullptr, geoids.get());
    for (const grid_case& c : cases) {
        SCOPED_TRACE("EPSG operation " + std::to_string(c.operation));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        settings::set_extra_model_folders(proj_data_folders());
        std::unique_ptr<transformation_chain> held;
        wkt_transformation_chain* chain =
            chain_of(services, chains_test::crs_text(7839), chains_test::crs_text(c.target), held);
        ASSERT_NE(chain, nullptr);
        ASSERT_TRUE(chain->built()) << chain->error_text();
        double x = c.points.front().first;
        double y = c.points.front().second;
        double z = c.z;
        EXPECT_FALSE(chain->transform_point(x, y, z));
        EXPECT_EQ(chain->status_code(), 3);
        EXPECT_EQ(z, c.z);
        EXPECT_NE(chain->error_text().find(c.missing), std::string::npos) << chain->error_text();
        // The interpolation system's code is no file.
        EXPECT_EQ(chain->error_text().find("4167"), std::string::npos) << chain->error_text();
        EXPECT_NE(chain->error_text().find(c.systems), std::string::npos) << chain->error_text();

        const std::filesystem::path file = folder / c.installed_as;
        std::ofstream(file, std::ios::binary) << gtx_grid(c.south, c.west, 0.25, 7, 7);
        std::vector<std::u16string> folders = proj_data_folders();
        folders.push_back(folder.u16string());
        settings::set_extra_model_folders(folders);
#if VEXLO_HAVE_PROJ_API
        const proj_api_oracle::pj_ptr pipeline(proj_create(
            proj_api_oracle::context(),
            ("+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step +proj=vgridshift +grids=" +
             file.string() + " +multiplier=1 +step +proj=unitconvert +xy_in=rad +xy_out=deg")
                .c_str()));
        ASSERT_NE(pipeline, nullptr);
        for (const bool forward : {true, false}) {
            chain = chain_of(services, chains_test::crs_text(forward ? 7839 : c.target),
                             chains_test::crs_text(forward ? c.target : 7839), held);
            ASSERT_NE(chain, nullptr);
            for (const auto& [lon, lat] : c.points) {
                SCOPED_TRACE(std::string(forward ? "forward" : "reverse") + " at " + std::to_string(lon) + " " +
                             std::to_string(lat));
                const PJ_COORD expected =
                    proj_trans(pipeline.get(), forward ? PJ_FWD : PJ_INV, proj_coord(lon, lat, c.z, 0));
                ASSERT_TRUE(std::isfinite(expected.xyz.z));
                x = lon;
                y = lat;
                z = c.z;
                ASSERT_TRUE(chain->transform_point(x, y, z)) << chain->error_text();
                std::printf("[ VERTICAL ] grid of %lld %s at (%.3f, %.3f): %.4f, PROJ %.4f\n",
                            static_cast<long long>(c.operation), forward ? "forward" : "reverse", lon, lat, z,
                            expected.xyz.z);
                EXPECT_NEAR(z, expected.xyz.z, 0.001);
                EXPECT_GT(std::fabs(z - c.z), 0.1);
                EXPECT_EQ(chain->last_vertical_operation(), forward ? c.operation : -c.operation);
            }
        }
#endif
        // Outside the grid (inside the operation's area): refused.
        x = c.outside.first;
        y = c.outside.second;
        z = c.z;
        EXPECT_FALSE(chain->transform_point(x, y, z));
        EXPECT_EQ(chain->status_code(), 3);
        EXPECT_NE(chain->error_text().find("outside"), std::string::npos) << chain->error_text();
    }
    settings::set_extra_model_folders(proj_data_folders());
    std::filesystem::remove_all(folder);
}

// Both roads give one answer: ODN heights to EVRF2019 mean-tide heights (9562) from OSGB36 /
// British National Grid + ODN (the chain's own pipeline, a horizontal datum shift), from ETRS89 +
// ODN (through the managers, one horizontal datum) and from ODN height alone, each against PROJ
// where PROJ applies the operation and the offset otherwise; through the transform manager over
// a collection as well.
TEST(ChainVertical, BothRoadsGiveOneHeight)
{
    using namespace chain_vertical_test;
    VEXLO_REQUIRE_ORACLE(chains_test::proj_api_present(), "PROJ's C API and proj.db (packages libproj-dev, proj-data)");
    settings::set_directory(2, u"Shift");
    settings::set_extra_model_folders(proj_data_folders());
    const auto geoids = chains_test::egm96_list();
    GeoCollection collection(chains_test::dataset(), geoids.get());
    ASSERT_EQ(collection.initialise(), -1); // no catalogues
    chain_services with_collection(chains_test::dataset(), &collection, nullptr, geoids.get());
    chain_services without_collection(chains_test::dataset(), nullptr, nullptr, geoids.get());
    const double lon = -2.63;
    const double lat = 54.32;
    const double expected = vertical_offset(100.0, -0.17);
    struct road_case {
        int64_t from;
        int64_t to;
        int64_t horizontal; // the source's horizontal system (0: a vertical system alone)
        bool direct;        // the road the chain takes
    };
    const road_case roads[] = {
        {7405, 9423, 27700, true},
        {9424, 9423, 4258, false},
        {5701, 9390, 0, false},
    };
    for (chain_services* services : {&with_collection, &without_collection}) {
        SCOPED_TRACE(services == &with_collection ? "with a collection" : "without a collection");
        TransformManager manager(*services);
        for (const road_case& r : roads) {
            SCOPED_TRACE(std::to_string(r.from) + " -> " + std::to_string(r.to));
            const chain_ptr held = manager.get_chain(manager.get_system(chains_test::crs_text(r.from)),
                                                     manager.get_system(chains_test::crs_text(r.to)));
            ASSERT_NE(held, nullptr) << manager.last_error();
            auto* chain = dynamic_cast<wkt_transformation_chain*>(held.get());
            ASSERT_NE(chain, nullptr);
            EXPECT_EQ(chain->direct(), r.direct);
            double x = lon;
            double y = lat;
            double ignored = 0.0;
            if (r.horizontal != 0 && r.horizontal != 4258) {
                ASSERT_TRUE(proj_api_oracle::crs_to_crs_point("EPSG:4258", epsg(r.horizontal), x, y, ignored));
            }
            double px = x;
            double py = y;
            double pz = 100.0;
            double z = 100.0;
            ASSERT_TRUE(chain->transform_point(x, y, z)) << chain->error_text();
            std::printf("[ VERTICAL ] road %s %lld -> %lld: %.4f\n", r.direct ? "direct" : "managers",
                        static_cast<long long>(r.from), static_cast<long long>(r.to), z);
            EXPECT_NEAR(z, expected, 0.001);
            EXPECT_EQ(chain->last_vertical_operation(), 9562);
            if (r.horizontal != 0) {
                ASSERT_TRUE(proj_api_oracle::crs_to_crs_point(epsg(r.from), epsg(r.to), px, py, pz));
                EXPECT_NEAR(pz, expected, 0.001);
                EXPECT_NEAR(x, px, 1e-7);
                EXPECT_NEAR(y, py, 1e-7);
            }
        }
    }
}
