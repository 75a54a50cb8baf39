// The map-projection factory: a projection method name with its PARAMETER list to a ready map
// projection on an ellipsoid.
#pragma once

#include "geo2/items/datum_ellipsoid.h"
#include "geo2/items/unit_of_measure.h"
#include "geo2/projections/map_projection.h"
#include "geo2/wkt/wkt_parameter.h"

#include <memory>
#include <string>

namespace Vexlo::geo2 {

// Null when the method is unknown or its parameters do not make a projection. Angular parameter
// values are converted by the angular unit, lengths by the linear unit and the scale factor by
// the scale unit, unless a parameter carries a UNIT of its own.
std::unique_ptr<map_projection> make_map_projection(const datum_ellipsoid& ellipsoid, const std::string& name,
                                                    const wkt_parameter_list& parameters,
                                                    const unit_of_measure& angular_unit,
                                                    const unit_of_measure& linear_unit,
                                                    const unit_of_measure& scale_unit, std::string* reason = nullptr);

} // namespace Vexlo::geo2
