// The EPSG fixture data/epsg_systems.txt (made by data/gen_epsg_systems.py from PROJ): for each
// system its code and kind, PROJ's WKT 1 text bound to WGS 84 where PROJ knows a Helmert
// transformation, its PROJ string, and points converted by cs2cs:
//   PT lon lat x y   from WGS 84 (longitude, latitude in degrees) into the system;
//   PL lon lat x y   from the system's own geographic system into the system (no datum change).
#pragma once

#include "testing/test_paths.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace epsg_fixture {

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

inline std::vector<epsg_system> load_systems()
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
inline const known_difference known_differences[] = {
    {3395, "WKT 1 Mercator_1SP with no latitude_of_origin and a zero origin is read as Pseudo-Mercator"},
    {4087, "PROJ's eqc is the spherical form; the EPSG method is the ellipsoidal one"},
    {31300, "PROJ's lcc string drops the Belgian 29.2985 second correction"},
    {2056, "Hotine variant B at 90 degrees differs from PROJ's somerc by 6.5 cm"},
    {21780, "Hotine variant B at 90 degrees differs from PROJ's somerc by 6.5 cm"},
    {21781, "Hotine variant B at 90 degrees differs from PROJ's somerc by 6.5 cm"},
    {21782, "Hotine variant B at 90 degrees differs from PROJ's somerc by 6.5 cm"},
};

inline const char* known_difference_of(int code)
{
    for (const known_difference& k : known_differences) {
        if (k.code == code) {
            return k.reason;
        }
    }
    return nullptr;
}

} // namespace epsg_fixture
