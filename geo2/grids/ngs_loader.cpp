#include "geo2/grids/ngs_loader.h"

#include "geo2/grids/loader_registry.h"

namespace Vexlo::geo2 {

ngs_loader::ngs_loader() = default;

void ngs_loader::register_format()
{
    register_if_absent("ngs", ngs_loader());
}

bool ngs_loader::read_header()
{
    return read_fixed_header(44, 1, [this](const uint8_t* h, double f) {
        const int32_t rows = bytes::i32(h + 32);
        const int32_t columns = bytes::i32(h + 36);
        if (bytes::i32(h + 40) != 1 || rows < 1 || columns < 1) {
            return false;
        }
        y_axis_.minimum = f * bytes::f64(h + 0);
        x_axis_.minimum = f * bytes::f64(h + 8);
        y_axis_.spacing = f * bytes::f64(h + 16);
        x_axis_.spacing = f * bytes::f64(h + 24);
        x_axis_.maximum = (columns - 1) * x_axis_.spacing + x_axis_.minimum;
        y_axis_.maximum = (rows - 1) * y_axis_.spacing + y_axis_.minimum;
        return true;
    });
}

} // namespace Vexlo::geo2
