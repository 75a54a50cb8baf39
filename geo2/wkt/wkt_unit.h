// Units and authorities read from WKT nodes (either tree).
#pragma once

#include "geo2/items/unit_of_measure.h"
#include "geo2/wkt/wkt_object.h"

#include <vector>

namespace Vexlo::geo2 {

// An AUTHORITY node with exactly two values: name and integer code. False leaves it unchanged.
bool wkt_read_authority(const wkt::const_wkt_object_interface& node, authority& out);

// The first AUTHORITY child, read as above; false when there is none.
bool wkt_find_authority(const std::vector<wkt::wkt_object>& children, authority& out);

// Fills the unit from a UNIT node (a container stands for its first child): a known EPSG code
// or a known name gives the built-in unit; otherwise name and factor. False for a node that is
// not a UNIT, or an unknown name with fewer than two values; the unit is then unchanged.
bool read_wkt_unit(const wkt::const_wkt_object_interface& node, unit_of_measure& unit);

} // namespace Vexlo::geo2
