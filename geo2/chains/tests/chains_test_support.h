// What the chain layer's tests share: the EPSG dataset built with the project (one manager per
// test program) and the dataset's definition of a code.
#pragma once

#include "geo2/epsg/epsg_manager.h"

#include <cstdint>
#include <string>

namespace chains_test {

inline Vexlo::geo2::epsg_db::epsg_manager& dataset()
{
    static Vexlo::geo2::epsg_db::epsg_manager manager(VEXLO_EPSG_DATASET);
    return manager;
}

inline std::string crs_text(int64_t code)
{
    std::string errors;
    return dataset().get_crs_wkt(code, false, 0, errors);
}

} // namespace chains_test
