// The two typed loaders that the single-grid formats derive from: 32-bit float and 32-bit
// integer records.
#pragma once

#include "geo2/grids/grid_data_loader.h"

namespace Vexlo::geo2 {

using float_grid_loader = grid_data_loader<float, data_record_2d<float>>;
using int_grid_loader = grid_data_loader<int, data_record_2d<int>>;

// The body of a format class's create: a copy of this loader's grid_loader part (settings, mask,
// factors, file and header state) as a new loader of the same class.
template <class Format>
std::unique_ptr<grid_loader> copy_loader(const Format& self)
{
    return std::make_unique<Format>(self);
}

} // namespace Vexlo::geo2
