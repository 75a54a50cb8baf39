// Builds a coordinate set-up (a coordinate_manager) from the geodetic header records of a
// database set-up: the reverse of sdb_formatter. Records shorter than their layout are read as
// far as they go (missing fields read 0); nothing is read beyond a record.
#pragma once

#include "geo2/setup_records/record_map.h"

#include <map>
#include <string>

namespace Vexlo::geo2 {
class coordinate_manager;
namespace wkt {
class geoid_model_list;
class shift_model_list;
} // namespace wkt
} // namespace Vexlo::geo2

namespace Vexlo::geo2::db {

// Fills the manager from the records: survey unit, angular unit, datums (known by the numbers
// they carry, 1 to 9, added in that order), map projection (with its grid correction), datum
// transformations (the RecId-206 records that join the datums as a tree to the survey datum, each
// with its companions whichever way round they name the pair; the others left aside, named on
// the error stream), height models and the local grid; with `build` the manager's operations are
// built at the end. Where the records leave the WGS 84 datum without its way to the survey datum,
// or contradict that way, or a record the conversions use holds values that define no datum shift
// (shift_record_problem) (datum_shift_refusal), no shift record is read and the WGS 84 datum is
// joined to the survey datum by a link that refuses every point with the reason. A step that
// finds nothing to convert leaves the manager as it was. Exceptions of the geo2 classes pass.
void init(const wkt::geoid_model_list& geoids, const wkt::shift_model_list& shifts,
          const geodetic_record_map& records, coordinate_manager& manager, bool build);

// The name each datum number of the records takes in the manager that init fills (with the
// suffix of its HARN grid or prime meridian); numbers without a named datum record are absent.
std::map<int32_t, std::string> datum_names(const wkt::shift_model_list& shifts, const geodetic_record_map& records);

// Why init refuses the records' datum shifts (see init); empty when it reads them.
std::string datum_shift_refusal(const wkt::shift_model_list& shifts, const geodetic_record_map& records);

} // namespace Vexlo::geo2::db
