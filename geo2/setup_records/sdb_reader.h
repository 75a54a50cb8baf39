// Builds a coordinate set-up (a coordinate_manager) from the geodetic header records of a
// database set-up: the reverse of sdb_formatter. Records shorter than their layout are read as
// far as they go (missing fields read 0); nothing is read beyond a record.
#pragma once

#include "geo2/setup_records/record_map.h"

namespace Vexlo::geo2 {
class coordinate_manager;
namespace wkt {
class geoid_model_list;
class shift_model_list;
} // namespace wkt
} // namespace Vexlo::geo2

namespace Vexlo::geo2::db {

// Fills the manager from the records: survey unit, angular unit, datums, map projection (with
// its grid correction), datum transformations (every usable RecId-206 record), height models
// and the local grid; with `build` the manager's operations are built at the end. A step that
// finds nothing to convert leaves the manager as it was. Exceptions of the geo2 classes pass.
void init(const wkt::geoid_model_list& geoids, const wkt::shift_model_list& shifts,
          const geodetic_record_map& records, coordinate_manager& manager, bool build);

} // namespace Vexlo::geo2::db
