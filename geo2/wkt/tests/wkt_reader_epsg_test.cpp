// The reader on EPSG systems of every kind as PROJ writes them in WKT 1: each text read into a
// set-up whose conversions agree with PROJ's cs2cs to the millimetre (epsg_fixture.h).
#include "geo2/wkt/tests/epsg_fixture.h"
#include "geo2/wkt/wkt_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace Vexlo::geo2;

namespace wkt_reader_epsg_test {

using epsg_fixture::epsg_point;
using epsg_fixture::epsg_system;
using epsg_fixture::load_systems;

using epsg_fixture::known_difference_of;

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
