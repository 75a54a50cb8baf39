/*
 * Reads the six-float header of a geographic grid into its axes, latitude first, and registers the
 * prototype under "lldlld".
 */
#include "geo2/grids/lat_lon_loader.h"

#include "geo2/grids/loader_registry.h"
#include "geo2/grids/model_settings.h"

namespace Vexlo::geo2 {

lat_lon_loader::lat_lon_loader()
{
    mask_value_ = grid_mask_value();
    rescale();
}

void lat_lon_loader::register_format()
{
    register_if_absent("lldlld", lat_lon_loader());
}

bool lat_lon_loader::read_header()
{
    return read_fixed_header(24, 2, [this](const uint8_t* h, double f) {
        // Both ends of each axis are stored, so no maximum is derived from a cell count here.
        y_axis_.minimum = f * bytes::f32(h + 0);
        y_axis_.maximum = f * bytes::f32(h + 4);
        y_axis_.spacing = f * bytes::f32(h + 8);
        x_axis_.minimum = f * bytes::f32(h + 12);
        x_axis_.maximum = f * bytes::f32(h + 16);
        x_axis_.spacing = f * bytes::f32(h + 20);
        rescale();
        return true;
    });
}

} // namespace Vexlo::geo2
