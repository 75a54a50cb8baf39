// Set-ups of the coordinate transform tests as a survey's configuration gives them (WKT): ED50 /
// UTM zone 31N with its translation to WGS 84 and a site grid fitted onto that projection (the
// geoid set-up is the WKT tests' EGM96 one, geo2/wkt/tests/egm96_setup.h).
#pragma once

#include "geo2/manager/transform_manager.h"
#include "geo2/wkt/wkt_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace resources_test {

inline const std::string wgs84_geogcs =
    R"(GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],PRIMEM["Greenwich",0],)"
    R"(UNIT["degree",0.0174532925199433]])";

inline const std::string ed50_geogcs =
    R"(GEOGCS["ED50",DATUM["European_Datum_1950",SPHEROID["International 1924",6378388,297],)"
    R"(TOWGS84[-87,-98,-121,0,0,0,0]],PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]])";

inline std::string utm31_ed50(const std::string& unit = R"(UNIT["metre",1])")
{
    return R"(PROJCS["ED50 / UTM zone 31N",)" + ed50_geogcs +
           R"(,PROJECTION["Transverse_Mercator"],PARAMETER["latitude_of_origin",0],PARAMETER["central_meridian",3],)"
           R"(PARAMETER["scale_factor",0.9996],PARAMETER["false_easting",500000],PARAMETER["false_northing",0],)" +
           unit + "]";
}

// The PROJ pipeline of utm31_ed50 from WGS 84 geographic degrees (with ellipsoidal heights).
inline const std::string utm31_ed50_from_wgs84 =
    "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step +proj=cart +ellps=WGS84 "
    "+step +inv +proj=helmert +x=-87 +y=-98 +z=-121 +step +inv +proj=cart +ellps=intl "
    "+step +proj=utm +zone=31 +ellps=intl";

// Site grid: local (0, 0) is UTM (450000, 5800000), local (100, 0) is UTM (450000, 5800200):
// scale 2, local x along grid north.
inline std::string site_grid()
{
    return R"(FITTED_CS["Site grid",PARAM_MT["engineering",PARAMETER["x_local",0],PARAMETER["y_local",0],)"
           R"(PARAMETER["x_local_to",100],PARAMETER["y_local_to",0],PARAMETER["x_global",450000],)"
           R"(PARAMETER["y_global",5800000],PARAMETER["x_global_to",450000],PARAMETER["y_global_to",5800200]],)" +
           utm31_ed50() + "]";
}

inline Vexlo::geo2::transform_manager read_setup(const std::string& text)
{
    Vexlo::geo2::transform_manager managers;
    Vexlo::geo2::wkt_reader reader;
    EXPECT_TRUE(reader.read_transform_manager(text, managers, true)) << reader.error_text;
    return managers;
}

} // namespace resources_test
