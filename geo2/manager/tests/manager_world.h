// A small hand-built world of six datums joined by their EPSG Helmert and geocentric-translation
// transformations, as a coordinate manager holds them, with the PROJ pipeline of any chain of
// those definitions for the oracle.
#pragma once

#include "geo2/manager/coordinate_manager.h"
#include "geo2/operations/transformation_matrix.h"

#include <cstdio>
#include <string>
#include <vector>

namespace manager_world {

using namespace Vexlo::geo2;

struct datum_entry {
    const char* name;
    datum_ellipsoid (*ellipsoid)();
    const char* proj_ellps;
};

inline const std::vector<datum_entry>& datums()
{
    static const std::vector<datum_entry> list{
        {"ED50", international_1924, "intl"},    {"ETRS89", grs_1980, "GRS80"}, {"WGS 84", default_datum_ellipsoid, "WGS84"},
        {"OSGB36", airy_1830, "airy"},           {"NAD27", clarke_1866, "clrk66"}, {"NAD83", grs_1980, "GRS80"},
    };
    return list;
}

// EPSG parameters: metres, arc-seconds, ppm; Position Vector rotations, exact rotation model.
struct definition_entry {
    int epsg;
    const char* source;
    const char* target;
    point3 t;
    point3 r;
    double ds;
};

inline const std::vector<definition_entry>& definitions()
{
    static const std::vector<definition_entry> list{
        {1133, "ED50", "WGS 84", {-87.0, -98.0, -121.0}, {}, 0.0},
        {1149, "ETRS89", "WGS 84", {}, {}, 0.0},
        {1314, "OSGB36", "WGS 84", {446.448, -125.157, 542.06}, {0.15, 0.247, 0.842}, -20.489},
        {1173, "NAD27", "WGS 84", {-8.0, 160.0, 176.0}, {}, 0.0},
        {1188, "NAD83", "WGS 84", {}, {}, 0.0},
        {1783, "ED50", "ETRS89", {-84.1, -101.8, -129.7}, {0.0, 0.0, 0.468}, 1.05},
    };
    return list;
}

inline int datum_position(const std::string& name)
{
    for (size_t i = 0; i < datums().size(); ++i) {
        if (name == datums()[i].name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

inline std::unique_ptr<transformation> make_transformation(const definition_entry& d)
{
    return std::make_unique<transformation_matrix>(d.t, d.r, d.ds, unit_meter(), unit_arcsecond(),
                                                   unit_part_per_million(), 1, 0);
}

// The world with its datums and definitions in table order; `current` names the current datum.
inline coordinate_manager make_manager(const std::string& current)
{
    coordinate_manager m;
    for (const datum_entry& d : datums()) {
        const int32_t index = m.add_datum(geodetic_datum(d.name, d.ellipsoid(), greenwich()));
        if (current == d.name) {
            m.select_datum(index);
        }
    }
    for (const definition_entry& d : definitions()) {
        m.add_transformation(d.source, d.target, make_transformation(d));
    }
    return m;
}

inline std::string helmert_step(const definition_entry& d, bool inverse)
{
    char text[400];
    std::snprintf(text, sizeof text,
                  " +step%s +proj=helmert +x=%.17g +y=%.17g +z=%.17g +rx=%.17g +ry=%.17g +rz=%.17g +s=%.17g "
                  "+convention=position_vector +exact",
                  inverse ? " +inv" : "", d.t.x, d.t.y, d.t.z, d.r.x, d.r.y, d.r.z, d.ds);
    return text;
}

// The definition joining two datums: the first in table order, in either direction.
inline const definition_entry* joining(const std::string& a, const std::string& b, bool& inverse)
{
    for (const definition_entry& d : definitions()) {
        if (a == d.source && b == d.target) {
            inverse = false;
            return &d;
        }
        if (b == d.source && a == d.target) {
            inverse = true;
            return &d;
        }
    }
    return nullptr;
}

// Geocentric steps along a path of datum names, between the geocentric forms of its ends.
inline std::string path_steps(const std::vector<std::string>& path)
{
    std::string steps;
    for (size_t i = 1; i < path.size(); ++i) {
        bool inverse = false;
        const definition_entry* d = joining(path[i - 1], path[i], inverse);
        if (d) {
            steps += helmert_step(*d, inverse);
        }
    }
    return steps;
}

inline const char* ellps(const std::string& datum) { return datums()[static_cast<size_t>(datum_position(datum))].proj_ellps; }

// Geographic (degrees, ellipsoidal height) in the first datum of the path to geographic in the last.
inline std::string geographic_pipeline(const std::vector<std::string>& path)
{
    return std::string("+proj=pipeline +step +proj=cart +ellps=") + ellps(path.front()) + path_steps(path) +
           " +step +inv +proj=cart +ellps=" + ellps(path.back());
}

} // namespace manager_world
