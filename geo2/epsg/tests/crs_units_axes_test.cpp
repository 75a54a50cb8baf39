// The dataset's systems and Helmert transformations written as WKT and read by the project's
// reader convert as PROJ converts the same EPSG codes (cs2cs and cct on projinfo's pipelines):
// every length unit the dataset's projected systems count in, a false origin given in another
// unit than the axes, axes pointing south and west, and the small-angle rotation matrix of the
// Helmert methods. Fixed tables of codes keep the run short.
#include "epsg_test_support.h"

#include "geo2/manager/coordinate_manager.h"
#include "geo2/wkt/wkt_object.h"
#include "geo2/wkt/wkt_reader.h"
#include "geo2/wkt/wkt_writer.h"

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace crs_units_axes_test {

using namespace epsg_test_support;
using Vexlo::geo2::coordinate_manager;
using Vexlo::geo2::point3;
using Vexlo::geo2::wkt_reader;

constexpr const char* cs2cs_program = "/usr/bin/cs2cs";
constexpr const char* cct_program = "/usr/bin/cct";
constexpr const char* projinfo_program = "/usr/bin/projinfo";

bool have_proj_tools()
{
    return vexlo_test::oracle_present(vexlo_test::program_available(cs2cs_program) &&
                                          vexlo_test::program_available(cct_program) &&
                                          vexlo_test::program_available(projinfo_program),
                                      "cs2cs, cct and projinfo (package proj-bin)");
}

// The first two numbers of each line of an oracle's answer.
std::vector<std::pair<double, double>> pairs_of(const std::string& text)
{
    std::vector<std::pair<double, double>> out;
    for (const std::string& line : oracle::lines(text)) {
        std::istringstream fields(line);
        double a = 0.0;
        double b = 0.0;
        if (fields >> a >> b) {
            out.emplace_back(a, b);
        }
    }
    return out;
}

struct projected_case {
    int code;
    int base;            // its geographic system, in whose axis order (latitude first) cs2cs reads
    double lon;          // degrees from the base system's own prime meridian
    double lat;
    bool north_first;    // the system's first axis is the north-south one
    const char* what;
};

// One system for each length unit of the dataset's projected systems, the systems whose axes
// are not easting then northing, and one whose false origin is given in another unit than its
// axes count in.
const projected_case projected_cases[] = {
    {3167, 4751, 102.095, 3.965, false, "British chain (Sears 1922 truncated), 9301"},
    {2314, 4302, -61.3, 10.45, false, "Clarke's foot, 9005"},
    {29371, 4293, 17.0, -22.0, false, "German legal metre, 9031, south orientated"},
    {5472, 5467, -80.0, 8.5, false, "Clarke's yard, 9037"},
    {2066, 4157, -60.7, 11.25, false, "Clarke's link, 9039"},
    {27291, 4272, 175.5, -39.0, false, "British yard (Sears 1922), 9040"},
    {29872, 4298, 116.0, 5.0, false, "British foot (Sears 1922), 9041"},
    {29871, 4298, 116.0, 5.0, false, "British chain (Sears 1922), 9042"},
    {24370, 4243, 70.0, 36.0, false, "Indian yard, 9084"},
    {2136, 4168, -1.0, 7.0, false, "Gold Coast foot, 9094"},
    {2222, 4269, -110.5, 32.5, false, "foot, 9002"},
    {2230, 4269, -116.5, 33.0, false, "US survey foot, 9003"},
    {26814, 4269, -68.5, 45.0, false, "axes in metres, false origin in US survey feet"},
    {8044, 8042, 31.6667, 48.2, true, "Cassini-Soldner, axes south and west"},
    {8045, 8043, 34.3017, 48.935, true, "Cassini-Soldner, axes south and west"},
    {31466, 4314, 6.5, 50.5, true, "northing first"},
    {2046, 4148, 15.5, -27.0, false, "Transverse Mercator south orientated"},
};

// The point in the set-up read for the system's WKT, from its geographic system; x is the
// east-west coordinate.
point3 convert(coordinate_manager& m, double lon, double lat)
{
    const int32_t current = m.current_datum_index();
    m.set_source({lon, lat, 0.0}, current, 0x0212);
    uint16_t valid = 0;
    return m.target(current, 0x8004, &valid);
}

TEST(EpsgCrsUnitsAxes, ProjectedSystemsConvertAsProj)
{
    auto& dataset = real_dataset();
    if (!have_proj_tools()) {
        return;
    }
    std::string script;
    for (const projected_case& c : projected_cases) {
        char line[256];
        std::snprintf(line, sizeof line, "echo '%.9f %.9f' | %s -f %%.6f EPSG:%d EPSG:%d | head -1\n", c.lat, c.lon,
                      cs2cs_program, c.base, c.code);
        script += line;
    }
    bool ok = false;
    const auto answers = pairs_of(oracle::run_with_input("/bin/sh", script, ok));
    ASSERT_TRUE(ok);
    ASSERT_EQ(answers.size(), std::size(projected_cases));
    for (size_t i = 0; i < std::size(projected_cases); ++i) {
        const projected_case& c = projected_cases[i];
        SCOPED_TRACE("EPSG:" + std::to_string(c.code) + " " + c.what);
        std::string errors;
        const std::string text = dataset.get_crs_wkt(c.code, false, 0, errors);
        ASSERT_FALSE(text.empty()) << errors;
        coordinate_manager m;
        wkt_reader reader;
        ASSERT_TRUE(reader.read_coordinate_manager(text, m, true)) << reader.error_text << "\n" << text;
        ASSERT_NE(m.map_projection(), nullptr) << text;
        const point3 got = convert(m, c.lon, c.lat);
        const double want_x = c.north_first ? answers[i].second : answers[i].first;
        const double want_y = c.north_first ? answers[i].first : answers[i].second;
        // A millimetre in the system's own unit.
        const double tolerance = 1e-3 / m.linear_unit().factor;
        EXPECT_NEAR(got.x, want_x, tolerance) << text;
        EXPECT_NEAR(got.y, want_y, tolerance) << text;
    }
}

// The units and axes as written: the unit of the axes with the false origin in it, and AXIS
// nodes only where the axes are not easting then northing.
TEST(EpsgCrsUnitsAxes, UnitAndAxesAsWritten)
{
    auto& dataset = real_dataset();
    std::string errors;
    const std::string chains = dataset.get_crs_wkt(3167, false, 0, errors);
    EXPECT_NE(chains.find("PARAMETER[\"false_easting\",40000]"), std::string::npos) << chains;
    EXPECT_NE(chains.find("UNIT[\"British chain (Sears 1922 truncated)\",20.11675"), std::string::npos) << chains;
    EXPECT_EQ(chains.find("AXIS["), std::string::npos) << chains;
    // Axes in metres, false origin in US survey feet: written in metres.
    const std::string mixed = dataset.get_crs_wkt(26814, false, 0, errors);
    EXPECT_NE(mixed.find("PARAMETER[\"false_easting\",300000]"), std::string::npos) << mixed;
    EXPECT_NE(mixed.find("PARAMETER[\"false_northing\",0],PARAMETER[\"latitude_of_origin\""), std::string::npos) << mixed;
    EXPECT_NE(mixed.find("UNIT[\"meter\",1,AUTHORITY[\"EPSG\",\"9001\"]]"), std::string::npos) << mixed;
    const std::string south_west = dataset.get_crs_wkt(8044, false, 0, errors);
    EXPECT_NE(south_west.find("AXIS[\"Southing\",SOUTH],AXIS[\"Westing\",WEST],AUTHORITY[\"EPSG\",\"8044\"]]"),
              std::string::npos)
        << south_west;
    const std::string north_east = dataset.get_crs_wkt(31466, false, 0, errors);
    EXPECT_NE(north_east.find("AXIS[\"Northing\",NORTH],AXIS[\"Easting\",EAST],"), std::string::npos)
        << north_east;
    // The polar systems' axes ("North along 90°E") are the method's own geometry: not written.
    EXPECT_EQ(dataset.get_crs_wkt(3031, false, 0, errors).find("AXIS["), std::string::npos);
    // Without its authorities the text still identifies its system: the candidates' lengths are
    // compared in the unit of their axes.
    for (const int code : {3167, 2314, 8044, 31466}) {
        std::string text = dataset.get_crs_wkt(code, false, 0, errors);
        Vexlo::geo2::wkt::wkt_object root(text.data(), text.size());
        root.remove_all("AUTHORITY");
        epsg::crs_identification found;
        (void)dataset.identify_crs(root, found);
        EXPECT_EQ(found.projected_code, code) << root.to_text();
    }
    // A geographic system whose axes count in degrees, minutes, seconds and hemisphere (a way of
    // writing degrees, with no factor in the dataset) is written in degrees.
    const std::string dmsh = dataset.get_crs_wkt(4035, false, 0, errors);
    EXPECT_NE(dmsh.find("UNIT[\"degree\",0.0174532925199433"), std::string::npos) << dmsh;
}

// A Cassini-Soldner grid read with its south and west axes is written back with them, and the
// text written converts as the dataset's one.
TEST(EpsgCrsUnitsAxes, OrientedCassiniWritesItsAxes)
{
    auto& dataset = real_dataset();
    std::string errors;
    const std::string text = dataset.get_crs_wkt(8045, false, 0, errors);
    coordinate_manager first;
    wkt_reader reader;
    ASSERT_TRUE(reader.read_coordinate_manager(text, first, true)) << reader.error_text;
    Vexlo::geo2::wkt::wkt_object root;
    ASSERT_TRUE(Vexlo::geo2::wkt_writer().write_object(first, root, false));
    const std::string written = root.to_text();
    EXPECT_NE(written.find("AXIS[\"Westing\",WEST],AXIS[\"Southing\",SOUTH]"), std::string::npos) << written;
    coordinate_manager second;
    ASSERT_TRUE(reader.read_coordinate_manager(written, second, true)) << reader.error_text << "\n" << written;
    const point3 a = convert(first, 34.3017, 48.935);
    const point3 b = convert(second, 34.3017, 48.935);
    EXPECT_NEAR(a.x, b.x, 1e-6);
    EXPECT_NEAR(a.y, b.y, 1e-6);
    EXPECT_LT(a.x, 0.0);
    EXPECT_LT(a.y, 0.0);
    // The same grid without its axes is easting and northing.
    std::string plain = written;
    plain.erase(plain.find(",AXIS[\"Westing\""), std::string(",AXIS[\"Westing\",WEST],AXIS[\"Southing\",SOUTH]").size());
    coordinate_manager third;
    ASSERT_TRUE(reader.read_coordinate_manager(plain, third, true)) << reader.error_text;
    const point3 c = convert(third, 34.3017, 48.935);
    EXPECT_NEAR(c.x, -a.x, 1e-6);
    EXPECT_NEAR(c.y, -a.y, 1e-6);
    // Easting and northing axes on a south orientated method say nothing: read as without them.
    const std::string lo15_text = dataset.get_crs_wkt(2046, false, 0, errors);
    Vexlo::geo2::wkt::wkt_object lo15_tree(lo15_text.data(), lo15_text.size());
    lo15_tree.remove_all("AXIS");
    std::string lo15 = lo15_tree.to_text();
    coordinate_manager bare;
    ASSERT_TRUE(reader.read_coordinate_manager(lo15, bare, true)) << reader.error_text;
    lo15.insert(lo15.rfind(",AUTHORITY["), ",AXIS[\"E\",EAST],AXIS[\"N\",NORTH]");
    coordinate_manager with_east_north;
    ASSERT_TRUE(reader.read_coordinate_manager(lo15, with_east_north, true)) << reader.error_text << "\n" << lo15;
    EXPECT_NEAR(convert(bare, 15.5, -27.0).x, convert(with_east_north, 15.5, -27.0).x, 1e-6);
    // Axes that the projection cannot give are refused rather than ignored.
    std::string mercator = dataset.get_crs_wkt(3395, false, 0, errors);
    mercator.insert(mercator.rfind(",AUTHORITY["), ",AXIS[\"W\",WEST],AXIS[\"S\",SOUTH]");
    coordinate_manager refused;
    EXPECT_FALSE(reader.read_coordinate_manager(mercator, refused, true)) << mercator;
    EXPECT_NE(reader.error_text.find("The axis directions of the projected CRS are not supported by its projection."),
              std::string::npos)
        << reader.error_text;
}

struct helmert_case {
    int code;
    double lon;
    double lat;
    const char* what;
};

const helmert_case helmert_cases[] = {
    {5239, 17.1675, 50.44, "coordinate frame (9607)"},
    {1194, 15.0, 47.5, "coordinate frame (9607)"},
    {1112, 5.4, 52.1, "position vector (9606)"},
    {1066, 5.4, 52.1, "Molodensky-Badekas coordinate frame (9636)"},
};

// The Helmert methods are defined with the small-angle rotation matrix, scaled as a whole by
// 1 + ds: the exact rotation differs by millimetres. cct runs projinfo's pipeline of the same
// EPSG transformation; 1e-9 degrees is a tenth of a millimetre.
TEST(EpsgCrsUnitsAxes, HelmertRotationsAsTheMethodDefines)
{
    auto& dataset = real_dataset();
    if (!have_proj_tools()) {
        return;
    }
    std::string script;
    for (const helmert_case& c : helmert_cases) {
        char line[512];
        std::snprintf(line, sizeof line,
                      "echo '%.9f %.9f 0' | %s -d 12 $(%s -q -o PROJ --single-line "
                      "urn:ogc:def:coordinateOperation:EPSG::%d) | head -1\n",
                      c.lat, c.lon, cct_program, projinfo_program, c.code);
        script += line;
    }
    bool ok = false;
    const auto answers = pairs_of(oracle::run_with_input("/bin/sh", script, ok));
    ASSERT_TRUE(ok);
    ASSERT_EQ(answers.size(), std::size(helmert_cases));
    for (size_t i = 0; i < std::size(helmert_cases); ++i) {
        const helmert_case& c = helmert_cases[i];
        SCOPED_TRACE("EPSG:" + std::to_string(c.code) + " " + c.what);
        std::string errors;
        const std::string text = dataset.get_transformation_wkt(c.code, 0, 0, errors, 0);
        EXPECT_NE(text.find("PARAMETER[\"matrix\",\"helmert_ra\"]"), std::string::npos) << text;
        coordinate_manager m;
        wkt_reader reader;
        ASSERT_TRUE(reader.read_coordinate_manager(text, m, true)) << reader.error_text << "\n" << text;
        m.set_source({c.lon, c.lat, 0.0}, m.current_datum_index(), 0x0212);
        uint16_t valid = 0;
        const point3 got = m.target(m.other_datum_index(false), 0x0212, &valid);
        EXPECT_NEAR(got.x, answers[i].second, 1e-9);
        EXPECT_NEAR(got.y, answers[i].first, 1e-9);
    }
    // The geocentric and time-dependent forms name the same matrix.
    for (const int code : {7377, 6936, 5900, 6276, 8952, 7702}) {
        std::string errors;
        const std::string text = dataset.get_transformation_wkt(code, 0, 0, errors, 0);
        EXPECT_NE(text.find("PARAMETER[\"matrix\",\"helmert_ra\"]"), std::string::npos) << code << ": " << text;
    }
    // Translations alone have no rotation matrix.
    std::string errors;
    EXPECT_EQ(dataset.get_transformation_wkt(1173, 0, 0, errors, 0).find("\"matrix\""), std::string::npos);
}

} // namespace crs_units_axes_test
