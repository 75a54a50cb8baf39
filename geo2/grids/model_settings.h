// Library-wide values of the grid and geoid models, and the constant transforms of the Norway
// offshore reverse operations.
//
// The values start at their built-in defaults and are read from the geodetic settings
// (settings.h) by read_grid_model_parameters, which the library's start-up calls each time it
// loads its resources. Objects copy a value when they are built; a later change does not reach
// them. Reads are safe from any thread; changes belong to the start-up.
#pragma once

#include "geo2/operations/affine.h"

#include <string>

namespace Vexlo::geo2 {

// Setting "grid_mask_value", default -999: the stored value that marks an empty cell.
double grid_mask_value();
// "grid_max_value_m", default 1000000 (metres): the largest valid model value.
double grid_max_value_m();
// "grid_default_accuracy_m", default 0.1 (metres): the accuracy of a model that states none.
double grid_default_accuracy_m();
// "boundary_tolerance_fraction" (older key "default_outside_factor"), default 0.01: how far, as
// a fraction of a grid spacing, a position may lie outside a grid and still be served.
double boundary_tolerance_fraction();
// "tin_link_distance_m", default 1010 (metres), and "tin_link_angle_deg", default 160 (degrees):
// the limits of the TIN triangulation.
double tin_link_distance_m();
double tin_link_angle_deg();
// "geoid_layer_name", default "GEOIDPOINTS", and "area_layer_name", default "GEOIDAREA": the
// layers of the geoid points and the model area in SGF and PRO model files.
std::string geoid_layer_name();
std::string area_layer_name();

// Reads each value from the settings with its current value as the default, so an absent key or
// a text that is no number keeps it. The tolerance reads the older key first, and the newer key
// wins when both are present.
void read_grid_model_parameters();

// The four constant Helmert transforms of the Norway offshore reverse operations (index 0 to 3;
// the 1991 form uses 0 and 3, the 2001 form 1, 2 and 3), built once on first use.
const affine& norway_offshore_transform(int index);

} // namespace Vexlo::geo2
