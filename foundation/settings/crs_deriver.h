// The conversion of a geodetic database set-up file into the WKT of its coordinate reference
// system lives with the geodetic resources, above this library; they register it here.
#pragma once

#include <string>

// UTF-8 path of the set-up file (may be empty) to WKT; empty when there is none.
using CrsWktDeriver = std::string (*)(const std::string& geodetic_db_file);
void SetCrsWktDeriver(CrsWktDeriver deriver);
// Empty while no conversion is registered.
std::string derive_crs_wkt(const std::string& geodetic_db_file);
