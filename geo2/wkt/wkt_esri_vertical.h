// The vertical coordinate systems of ESRI's WKT dialect (the form of ".prj" files), read by turning
// them into the WKT 1 nodes this system reads:
//
//   VERTCS[name, VDATUM[datum], PARAMETER["Vertical_Shift", 0], PARAMETER["Direction", 1], UNIT[...]]
//     heights above a vertical datum (gravity-related), the VERT_DATUM type 2005;
//   VERTCS[name, DATUM[datum, SPHEROID[...]], PARAMETER..., UNIT[...]]
//     heights above the ellipsoid of a geodetic datum, the VERT_DATUM type 2002.
//
// "Direction" 1 (or none) means heights, axis up; -1 depths, axis down. "Vertical_Shift" would move
// every height by a constant; only 0 (or none) is read: PROJ and GDAL drop any other value without
// a word, so no reader agrees on its sign, and a height shifted the wrong way is worse than a
// refusal. ESRI has no compound node: a horizontal and a vertical system stand side by side at
// the top level.
#pragma once

#include "geo2/wkt/wkt_object.h"

#include <string>

namespace Vexlo::geo2::wkt {

inline const std::string VERTCS = "VERTCS";
inline const std::string VDATUM = "VDATUM";

// Whether the node's keyword is VERTCS exactly.
bool is_esri_vertical_system(const wkt_object& node);

// The VERT_CS equivalent of an ESRI VERTCS: VERT_CS[name, VERT_DATUM[datum, type, AUTHORITY], UNIT,
// AXIS, AUTHORITY], the datum's, the unit's and the system's AUTHORITY as written. False, with a
// message appended to `messages` and the output left as it was, for a node that is not a VERTCS,
// has no name, no datum node or a datum node without a name, a UNIT without a finite positive
// factor, a Vertical_Shift other than 0, a Direction other than 1 or -1, or a PARAMETER of another
// name.
bool esri_vertical_to_vert_cs(const wkt_object& esri, wkt_object& vert_cs, std::string& messages);

// In a definition (a container of top-level nodes): each top-level VERTCS that can be turned into
// its VERT_CS is replaced by it, in its place (beside the horizontal system, which reads as a
// VERT_CS beside it does), and so is a VERTCS inside a top-level COMPD_CS. A VERTCS that cannot
// be turned is left in place and its message appended (a reader then refuses it). False when one
// was left.
bool esri_vertical_systems_to_vert_cs(wkt_object& root, std::string& messages);

} // namespace Vexlo::geo2::wkt
