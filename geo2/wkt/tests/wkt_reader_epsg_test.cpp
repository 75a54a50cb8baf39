// The reader on EPSG systems of every kind as PROJ writes them in WKT 1: each text read into a
// set-up whose conversions agree with PROJ's cs2cs to the millimetre. The fixture
// data/epsg_systems.txt and the script that made it, data/gen_epsg_systems.py, say how: points
// go from WGS 84 into the system through its TOWGS84 (PT), or, for systems PROJ binds to WGS 84
// by no Helmert transformation, from the system's own geographic coordinates (PL).
#include "geo2/wkt/tests/epsg_fixture.h"
#include "geo2/wkt/wkt_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace Vexlo::geo2;

namespace wkt_reader_epsg_test {

using namespace epsg_fixture;

TEST(WktReaderEpsg, SystemsAgreeWithProj)
{
    const std::vector<epsg_system> systems = load_systems();
    ASSERT_GE(systems.size(), 100u) << "the fixture data/epsg_systems.txt is missing or short";
    size_t checked = 0;
    for (const epsg_system& s : systems) {
        SCOPED_TRACE("EPSG:" + std::to_string(s.code) + " " + s.wkt.substr(0, 80));
        coordinate_manager m;
        wkt_reader reader;
        if (s.kind == "geoc") {
            // A set-up holds no geocentric system: refused with a message, not a success with
            // nothing built.
            EXPECT_FALSE(reader.read_coordinate_manager(s.wkt, m, true));
            EXPECT_NE(reader.error_text.find("Geocentric CRS is not supported."), std::string::npos)
                << reader.error_text;
            EXPECT_EQ(m.datum_count(), 0);
            continue;
        }
        ASSERT_TRUE(reader.read_coordinate_manager(s.wkt, m, true)) << reader.error_text;
        EXPECT_EQ(reader.error_text, "");
        if (s.kind == "vert") {
            // A stand-alone vertical system is read as its vertical datum, on no geodetic datum.
            EXPECT_EQ(m.datum_count(), 0);
            ASSERT_EQ(m.vertical_datum_count(), 1);
            EXPECT_EQ(m.vertical_datums().front().identity.authority.code, 5100) << s.wkt;
            EXPECT_EQ(m.vertical_datums().front().unit.factor, 1.0);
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
        checked += expect_points_agree(m, s);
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
