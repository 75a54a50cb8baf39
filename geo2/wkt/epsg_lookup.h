// What the model lists ask of the EPSG dataset: whether a position lies inside a named area of use,
// and the WKT of a reference system by its EPSG code. The EPSG database's manager implements it; the
// lists hold it by reference or pointer and never own it.
#pragma once

#include "geo2/items/area_of_use.h"

#include <cstdint>
#include <string>

namespace Vexlo::geo2::epsg_db {

class epsg_lookup {
public:
    virtual ~epsg_lookup() = default;

    // Whether the position (longitude and latitude in degrees) lies inside the area of use that
    // the name designates; the resolved bounds (degrees) are left in `area`. False when the
    // database is not open or the name resolves to no area. The model lists call it while they
    // hold their shared lock, so it may be called from several threads at once.
    virtual bool extent_contains(const std::string& name, area_of_use<double>& area, double longitude,
                                 double latitude) = 0;

    // The WKT text of the reference system with that EPSG code; empty when the dataset does not
    // know it. `with_towgs84` asks for a TOWGS84 node inside each DATUM, `wkt_names` 1 for the
    // manager's name style; messages are appended to `errors`.
    virtual std::string get_crs_wkt(int64_t code, bool with_towgs84, int32_t wkt_names, std::string& errors) = 0;
};

} // namespace Vexlo::geo2::epsg_db
