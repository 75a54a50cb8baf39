// The EPSG fixture data/epsg_systems.txt (made by data/gen_epsg_systems.py from PROJ): EPSG
// systems of every kind with their WKT 1 text as projinfo writes it (bound to WGS 84 where PROJ
// knows a Helmert transformation), their PROJ string, and points converted by cs2cs:
//   PT lon lat x y   from WGS 84 (longitude, latitude in degrees) into the system;
//   PL lon lat x y   from the system's own geographic system into the system (no datum change).
#pragma once

#include "geo2/manager/coordinate_manager.h"
#include "testing/test_paths.h"

#include <gtest/gtest.h>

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
    std::string kind; // proj, geog, compd, geoc, vert
    std::string wkt;
    std::string proj;
    std::vector<epsg_point> points;
};

inline std::vector<epsg_system> load_systems()
{
    std::vector<epsg_system> out;
    std::ifstream in(std::string(vexlo_test::data_dir()) + "/epsg_systems.txt");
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
// differs from PROJ's by more than a millimetre; their points are not compared with PROJ's.
struct known_difference {
    int code;
    const char* reason;
};
inline const known_difference known_differences[] = {
    {4087, "PROJ's eqc is the spherical form; the EPSG method is the ellipsoidal one"},
    {31300, "PROJ's lcc string drops the Belgian 29.2985 second correction"},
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

// Converts the system's points in the set-up read for it and expects PROJ's results: millimetres
// in the system's own length unit, or about a millimetre in degrees. Returns the number of points
// compared.
inline size_t expect_points_agree(Vexlo::geo2::coordinate_manager& m, const epsg_system& s)
{
    using Vexlo::geo2::point3;
    const bool projected = m.map_projection() != nullptr;
    const int32_t current = m.current_datum_index();
    const uint16_t target_form = projected ? 0x8004 : 0x0202;
    const double tolerance = projected ? 1e-3 / m.linear_unit().factor : 1e-8;
    size_t checked = 0;
    for (const epsg_point& p : s.points) {
        int32_t source = current;
        if (p.from_wgs84) {
            source = m.wgs84_datum_index(true);
            if (source < 0) {
                ADD_FAILURE() << "no WGS 84 datum in the set-up";
                return checked;
            }
        }
        m.set_source({p.lon, p.lat, 0.0}, source, 0x0212);
        uint16_t valid = 0;
        const point3 got = m.target(current, target_form, &valid);
        EXPECT_NEAR(got.x, p.x, tolerance) << p.lon << " " << p.lat << " " << s.proj;
        EXPECT_NEAR(got.y, p.y, tolerance) << p.lon << " " << p.lat << " " << s.proj;
        ++checked;
    }
    return checked;
}

} // namespace epsg_fixture
