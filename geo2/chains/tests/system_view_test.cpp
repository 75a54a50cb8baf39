// The questions about a stored system through its handle, on EPSG systems of each kind and on the
// empty handle.
#include "geo2/chains/system_view.h"
#include "geo2/chains/tests/chains_test_support.h"

#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

using namespace Vexlo::geo2;

namespace {

TEST(SystemView, NamesKindsAndUnits)
{
    const wkt_reference_system utm(&chains_test::dataset(), chains_test::crs_text(32631));
    const system_view projected{reference_system_handle(&utm)};
    EXPECT_TRUE(projected.is_valid());
    EXPECT_TRUE(projected.is_projected());
    EXPECT_FALSE(projected.is_compound());
    EXPECT_EQ(projected.epsg_code(), 32631);
    EXPECT_EQ(projected.id(), 32631u);
    EXPECT_EQ(projected.crs_name(), "WGS 84 / UTM zone 31N");
    EXPECT_EQ(projected.geographic_name(), "WGS 84");
    EXPECT_EQ(projected.projection_name(), "Transverse Mercator");
    EXPECT_EQ(projected.horizontal_unit_name(), "meter");
    EXPECT_DOUBLE_EQ(projected.horizontal_unit_factor(), 1.0);
    EXPECT_EQ(projected.vertical_name(), "");
    EXPECT_FALSE(projected.is_plain_wgs84_equivalent());
    EXPECT_EQ(projected.horizontal_wkt_text(), projected.wkt_text());
    EXPECT_EQ(projected.extra_definitions_text(), "");
    EXPECT_EQ(projected.geographic_wkt_with_definitions().rfind("GEOGCS[\"WGS 84\"", 0), 0u);

    // The projection under its WKT name.
    const std::string named = projected.wkt_with_projection_names(chains_test::dataset());
    EXPECT_NE(named.find("PROJECTION[\"Transverse_Mercator\""), std::string::npos) << named;

    // WGS 84 + EGM96 height: the two parts and the vertical unit.
    const wkt_reference_system compound(&chains_test::dataset(), chains_test::crs_text(9707));
    const system_view both{reference_system_handle(&compound)};
    EXPECT_TRUE(both.is_compound());
    EXPECT_EQ(both.epsg_code(), 9707);
    EXPECT_EQ(both.vertical_name(), "EGM96 height");
    EXPECT_EQ(both.horizontal_wkt_text(), chains_test::crs_text(4326));
    EXPECT_EQ(both.vertical_unit_abbreviation(), "m");
    EXPECT_NE(both.vertical_wkt(chains_test::dataset()).find("AUTHORITY[\"EPSG\",\"5773\"]"), std::string::npos);
    EXPECT_FALSE(both.vertical_unit_is_not_unity());

    // A vertical system in US survey feet; a geographic system's angular unit.
    const wkt_reference_system feet(&chains_test::dataset(),
                                    "COMPD_CS[\"Site + depth\"," + chains_test::crs_text(4326) +
                                        ",VERT_CS[\"Chart depth\",VERT_DATUM[\"Chart datum\",2005],UNIT[\"US survey "
                                        "foot\",0.304800609601219,AUTHORITY[\"EPSG\",\"9003\"]]]]");
    const system_view survey_feet{reference_system_handle(&feet)};
    EXPECT_EQ(survey_feet.vertical_unit_abbreviation(), "USft");
    EXPECT_TRUE(survey_feet.vertical_unit_is_not_unity());
    EXPECT_NEAR(survey_feet.vertical_unit_factor(), 1200.0 / 3937.0, 1e-15);
    const wkt_reference_system wgs84(&chains_test::dataset(), chains_test::crs_text(4326));
    const system_view geographic{reference_system_handle(&wgs84)};
    EXPECT_TRUE(geographic.is_plain_wgs84_equivalent());
    EXPECT_TRUE(geographic.is_geographic());
    EXPECT_NEAR(geographic.horizontal_unit_factor(), 0.0174532925199433, 1e-16);
    EXPECT_EQ(geographic.vertical_unit_abbreviation(), "");

    // The empty handle answers empty.
    const system_view none{reference_system_handle()};
    EXPECT_FALSE(none.is_valid());
    EXPECT_EQ(none.epsg_code(), 0);
    EXPECT_EQ(none.crs_name(), "");
    EXPECT_DOUBLE_EQ(none.horizontal_unit_factor(), 1.0);
    EXPECT_FALSE(none.vertical_unit_is_not_unity());
    EXPECT_FALSE(geographic.same_system(none, false));
}

// A polar system picked by EPSG code is handed out as the dataset writes it, which PROJ reads as
// the EPSG system: NSIDC's north polar stereographic (variant B, true scale at 70 degrees N)
// puts (-45, 75) where PROJ's EPSG:3413 does (read with the parallel as a latitude of true scale
// of 0 it was 789 km off); variant C's text keeps its EPSG method name (the WKT name of polar
// stereographic would make it variant B).
TEST(SystemView, PolarSystemsByCodeReadAsTheirEpsgSystems)
{
    if (!chains_test::proj_api_present()) {
        return;
    }
    for (const int64_t code : {3413, 2985}) {
        SCOPED_TRACE(code);
        const wkt_reference_system polar(&chains_test::dataset(), chains_test::crs_text(code));
        const system_view view{reference_system_handle(&polar)};
        ASSERT_EQ(view.epsg_code(), code);
        std::string messages;
        const std::string named = view.wkt_with_projection_names(chains_test::dataset());
        EXPECT_EQ(named, chains_test::dataset().get_crs_wkt(code, true, 1, messages));
        if (code != 3413) {
            continue;
        }
        double x = -45.0;
        double y = 75.0;
        double z = 0.0;
        ASSERT_TRUE(proj_api_oracle::crs_to_crs_point("EPSG:4326", "EPSG:3413", x, y, z));
        double ours_x = -45.0;
        double ours_y = 75.0;
        z = 0.0;
        ASSERT_TRUE(proj_api_oracle::crs_to_crs_point("EPSG:4326", named, ours_x, ours_y, z)) << named;
        EXPECT_LT(std::hypot(ours_x - x, ours_y - y), 0.01) << named;
    }
}

TEST(SystemView, ConvergenceAndScaleAgainstGeographicLib)
{
    if (!vexlo_test::oracle_present(vexlo_test::program_available("/usr/bin/GeoConvert"), "/usr/bin/GeoConvert")) {
        return;
    }
    const wkt_reference_system utm(&chains_test::dataset(), chains_test::crs_text(32631));
    const system_view view{reference_system_handle(&utm)};
    for (const auto& [lon, lat] : {std::pair{5.0, 50.0}, std::pair{0.5, 10.0}, std::pair{3.0, -30.0}}) {
        char input[64];
        std::snprintf(input, sizeof input, "%.6f %.6f", lat, lon);
        bool ok = false;
        std::stringstream out(oracle::run("echo '" + std::string(input) + "' | /usr/bin/GeoConvert -u -z 31 -c -p 9", ok));
        double gamma = NAN;
        double scale = NAN;
        out >> gamma >> scale;
        ASSERT_TRUE(ok && std::isfinite(gamma)) << "GeoConvert gave no answer";
        EXPECT_NEAR(view.convergence_at(lon, lat) * 57.29577951308232, gamma, 1e-7) << lon << " " << lat;
        double k = 0;
        double h = 0;
        ASSERT_TRUE(view.scale_factors_at(lon, lat, k, h));
        EXPECT_NEAR(k, scale, 1e-9) << lon << " " << lat;
    }
    double k = 0;
    double h = 0;
    EXPECT_FALSE(system_view{reference_system_handle()}.scale_factors_at(5, 50, k, h));
    EXPECT_EQ(system_view{reference_system_handle()}.convergence_at(5, 50), 0.0);
}

TEST(SystemView, SameHorizontalAndVertical)
{
    const wkt_reference_system wgs84(&chains_test::dataset(), chains_test::crs_text(4326));
    const wkt_reference_system etrs89(&chains_test::dataset(), chains_test::crs_text(4258));
    const wkt_reference_system compound(&chains_test::dataset(), chains_test::crs_text(9707));
    // The same geographic system written by hand: identified as 4326 too.
    const wkt_reference_system written(&chains_test::dataset(),
                                       "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
                                       "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]");
    const system_view a{reference_system_handle(&wgs84)};
    const system_view b{reference_system_handle(&etrs89)};
    const system_view c{reference_system_handle(&compound)};
    const system_view d{reference_system_handle(&written)};
    EXPECT_TRUE(a.same_horizontal(d));
    EXPECT_FALSE(a.same_horizontal(b));
    EXPECT_TRUE(a.same_horizontal(c)); // the compound system's horizontal part
    // Without vertical parts on one side the vertical comparison holds; by text it does not.
    EXPECT_TRUE(a.same_vertical(c, false));
    EXPECT_FALSE(a.same_vertical(c, true));
    EXPECT_TRUE(c.same_system(c, true));
    EXPECT_TRUE(a.same_system(d, true));
}

} // namespace
