// Helpers for stored coordinate-system definitions: detaching the METADATA node that follows a
// definition at the top level of a WKT text (to compare or re-read stored definitions), and
// giving the geoid models of a set-up read from WKT the codes of the catalogued models of the
// same file.
#pragma once

#include "geo2/manager/coordinate_manager.h"
#include "geo2/wkt/geoid_model_list.h"
#include "geo2/wkt/wkt_object.h"

namespace Vexlo::geo2::wkt {

// When the tree is a container (no keyword, no values) whose last top-level node has exactly the
// keyword "METADATA", removes that node and answers true; otherwise changes nothing and answers
// false. A METADATA node elsewhere (not last, or inside a definition) is never touched.
bool remove_trailing_metadata(wkt_object& tree);
// As remove_trailing_metadata, the removed node (with its children) first replacing the target's
// content; on false the target is left as it was.
bool take_trailing_metadata(wkt_object& tree, wkt_object& target);

// Every geoid model of the set-up's vertical datums whose code is 0 and which names a grid file
// takes the low 32 bits of the identifier of the catalogued model of that file
// (geoid_model_list::from_geoid_file); other models and unmatched files are left alone. Answers
// the number of vertical datums. The manager must not be used on another thread meanwhile.
int assign_geoid_model_codes(coordinate_manager& manager, const geoid_model_list& models);

} // namespace Vexlo::geo2::wkt
