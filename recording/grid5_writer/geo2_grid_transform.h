// The grid's coordinate holder on the geodesy library: the grid's coordinate-system text (WKT)
// read into a set-up whose map grid positions are converted into its geographic positions
// (degrees: x longitude, y latitude) on the same datum, for grids whose geo flag is set.
#pragma once

#include "grid5/grid_crs_transform.h"

namespace Vexlo::Grid5 {

// The factory for grid_crs_transform. Each transform takes a reference to the geodesy library
// (starting it at `level` when it is not started, see geo2_initialize) and gives it back when it
// is destroyed.
grid_transform_factory geo2_grid_transform_factory(int level = 4);

} // namespace Vexlo::Grid5
