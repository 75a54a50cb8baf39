#include "geo2/grids/nrcan_loader.h"

#include "geo2/grids/loader_registry.h"

#include <cmath>

namespace Vexlo::geo2 {

nrcan_loader::nrcan_loader() = default;

void nrcan_loader::register_format()
{
    register_if_absent("nrcan", nrcan_loader());
}

bool nrcan_loader::read_header()
{
    return read_fixed_header(80, 2, [this](const uint8_t* h, double f) {
        if (bytes::i16(h + 22) != 1 || bytes::i16(h + 32) != 4 || bytes::i16(h + 40) != 0 ||
            bytes::i16(h + 48) != 1) {
            return false;
        }
        y_axis_.minimum = f * bytes::i32(h + 0);
        y_axis_.maximum = f * bytes::i32(h + 4);
        x_axis_.minimum = f * bytes::i32(h + 8);
        x_axis_.maximum = f * bytes::i32(h + 12);
        y_axis_.spacing = f * bytes::u16(h + 16);
        x_axis_.spacing = f * bytes::u16(h + 18);
        const double factor = bytes::f64(h + 24);
        if (factor != 0.0) {
            if (std::fabs(1.0 / factor) > 2.220446049250313e-16) {
                scale_[0] = 1.0 / factor;
                scale_[1] = 1.0 / factor;
            }
            mask_value_ = factor * 9999.0;
            rescale();
        }
        return true;
    });
}

} // namespace Vexlo::geo2
