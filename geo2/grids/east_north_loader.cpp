#include "geo2/grids/east_north_loader.h"

#include "geo2/grids/loader_registry.h"
#include "geo2/grids/model_settings.h"

namespace Vexlo::geo2 {

east_north_loader::east_north_loader()
{
    mask_value_ = grid_mask_value();
    rescale();
}

void east_north_loader::register_format()
{
    register_if_absent("eednnd", east_north_loader());
}

void east_north_columns_loader::register_format()
{
    register_if_absent("eednnd_columns", east_north_columns_loader());
}

bool east_north_loader::read_header()
{
    return read_fixed_header(24, 1, [this](const uint8_t* h, double f) {
        x_axis_.minimum = f * bytes::f32(h + 0);
        x_axis_.maximum = f * bytes::f32(h + 4);
        x_axis_.spacing = f * bytes::f32(h + 8);
        y_axis_.minimum = f * bytes::f32(h + 12);
        y_axis_.maximum = f * bytes::f32(h + 16);
        y_axis_.spacing = f * bytes::f32(h + 20);
        rescale();
        return true;
    });
}

} // namespace Vexlo::geo2
