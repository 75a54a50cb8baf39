// The record of a METADATA node: what the writer turns into METADATA and what the reader fills
// when it meets one.
#pragma once

#include "geo2/items/area_of_use.h"

#include <cstdint>
#include <string>

namespace Vexlo::geo2 {

// Kinds of a definition, written as "Project", "Positioning System" and "Fixed Node".
enum wkt_metadata_type : int32_t {
    metadata_project = 0,
    metadata_positioning_system = 1,
    metadata_fixed_node = 2,
};

struct wkt_metadata {
    std::string name;      // no METADATA node is written while it is empty
    std::string source;    // origin of the definition
    int32_t code = 0;      // code within that source
    std::string timestamp; // empty: the time of writing
    area_of_use<double> area; // degrees: west, south, east, north; all 0 means none
    double version = 2.0;  // 0 suppresses the node
    double epoch = 0.0;    // coordinate epoch in decimal years; 0 means none
    std::string comment;
    int32_t type = metadata_project; // a negative type writes none
};

// The written name of a type: any non-negative value other than 1 and 2 is "Project".
inline const char* metadata_type_name(int32_t type)
{
    return type == metadata_positioning_system ? "Positioning System"
           : type == metadata_fixed_node       ? "Fixed Node"
                                               : "Project";
}

} // namespace Vexlo::geo2
