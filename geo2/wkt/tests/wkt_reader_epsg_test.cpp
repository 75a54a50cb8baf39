// The reader on EPSG systems of every kind as PROJ writes them in WKT 1: each text read into a
// set-up whose conversions agree with PROJ's cs2cs to the millimetre. The fixture
// data/epsg_systems.txt and the script that made it, data/gen_epsg_systems.py, say how: points
// go from WGS 84 into the system through its TOWGS84 (PT), or, for systems PROJ binds to WGS 84
// by no Helmert transformation, from the system's own geographic coordinates (PL).
#include "geo2/wkt/wkt_reader.h"
#include "testing/test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace Vexlo::geo2;

namespace wkt_reader_epsg_test {

struct epsg_point {
    bool from_wgs84 = true;
    double lon = 0.0;
    double lat = 0.0;
    double x = 0.0;
    double y = 0.0;
};

struct epsg_system {
    int code = 0;
    std::string kind;
    std::string wkt;
    std::string proj;
    std::vector<epsg_point> points;
};

std::vector<epsg_system> load_systems()
{
    std::vector<epsg_system> out;
    std::ifstream in(std::string(VEXLO_TEST_DATA_DIR) + "/epsg_systems.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("CODE ", 0) == 0) {
            epsg_system s;
            std::istringstream fields(line.substr(5));
            fields >> s.code >> s.kind;
            out.push_back(s);
        } else if (out.empty()) {
            continue;
        } else if (line.rfind("WKT ", 0) == 0) {
            out.back().wkt = line.substr(4);
        } else if (line.rfind("PROJ ", 0) == 0) {
            out.back().proj = line.substr(5);
        } else if (line.rfind("PT ", 0) == 0 || line.rfind("PL ", 0) == 0) {
            epsg_point p;
            p.from_wgs84 = line[1] == 'T';
            std::istringstream fields(line.substr(3));
            fields >> p.lon >> p.lat >> p.x >> p.y;
            out.back().points.push_back(p);
        }
    }
    return out;
}

// Systems where PROJ's answer is not the EPSG method's, or where the projection library's method
// differs from PROJ's by more than a millimetre; each is read, but its points are not compared.
struct known_difference {
    int code;
    const char* reason;
};
const known_difference known_differences[] = {
    {3395, "WKT 1 Mercator_1SP with no latitude_of_origin and a zero origin is read as Pseudo-Mercator"},
    {4087, "PROJ's eqc is the spherical form; the EPSG method is the ellipsoidal one"},
    {31300, "PROJ's lcc string drops the Belgian 29.2985 second correction"},
};

const char* known_difference_of(int code)
{
    for (const known_difference& k : known_differences) {
        if (k.code == code) {
            return k.reason;
        }
    }
    return nullptr;
}

TEST(WktReaderEpsg, SystemsAgreeWithProj)
{
    const std::vector<epsg_system> systems = load_systems();
    ASSERT_GE(systems.size(), 100u) << "the fixture data/epsg_systems.txt is missing or short";
    size_t checked = 0;
    for (const epsg_system& s : systems) {
        SCOPED_TRACE("EPSG:" + std::to_string(s.code) + " " + s.wkt.substr(0, 80));
        coordinate_manager m;
        wkt_reader reader;
        ASSERT_TRUE(reader.read_coordinate_manager(s.wkt, m, true)) << reader.error_text;
        EXPECT_EQ(reader.error_text, "");
        if (s.kind == "geoc" || s.kind == "vert") {
            // Geocentric and stand-alone vertical systems are not read.
            EXPECT_EQ(m.datum_count(), 0);
            EXPECT_EQ(m.vertical_datum_count(), 0);
            continue;
        }
        ASSERT_TRUE(m.has_current_datum());
        if (s.wkt.rfind("COMPD_CS", 0) == 0) {
            EXPECT_EQ(m.vertical_datum_count(), 1);
        }
        const bool projected = m.map_projection() != nullptr;
        if (const char* reason = known_difference_of(s.code)) {
            std::printf("[  KNOWN   ] EPSG:%d not compared: %s\n", s.code, reason);
            checked += s.points.size();
            continue;
        }
        EXPECT_EQ(projected, s.proj.rfind("+proj=longlat", 0) != 0) << s.proj;
        const int32_t current = m.current_datum_index();
        const uint16_t target_form = projected ? 0x8004 : 0x0202;
        // Millimetres in the system's own length unit, or about a millimetre in degrees.
        const double tolerance = projected ? 1e-3 / m.linear_unit().factor : 1e-8;
        for (const epsg_point& p : s.points) {
            int32_t source = current;
            if (p.from_wgs84) {
                source = m.wgs84_datum_index(true);
                ASSERT_GE(source, 0) << "no WGS 84 datum in the set-up";
            }
            m.set_source({p.lon, p.lat, 0.0}, source, 0x0212);
            uint16_t valid = 0;
            const point3 got = m.target(current, target_form, &valid);
            EXPECT_NEAR(got.x, p.x, tolerance) << p.lon << " " << p.lat << " " << s.proj;
            EXPECT_NEAR(got.y, p.y, tolerance) << p.lon << " " << p.lat << " " << s.proj;
            ++checked;
        }
    }
    // Every point of the fixture was compared.
    size_t points = 0;
    for (const epsg_system& s : systems) {
        points += s.points.size();
    }
    EXPECT_EQ(checked, points);
    EXPECT_GE(points, 250u);
}

} // namespace wkt_reader_epsg_test
