#include "geo2/grids/dsbb_loader.h"

#include "geo2/grids/loader_registry.h"

#include <algorithm>
#include <cmath>

namespace Vexlo::geo2 {

dsbb_loader::dsbb_loader() = default;

void dsbb_loader::register_format()
{
    register_if_absent("dsbb", dsbb_loader());
}

bool dsbb_loader::read_header()
{
    return read_fixed_header(56, 1, [this](const uint8_t* h, double f) {
        const uint16_t nx = bytes::u16(h + 4);
        const uint16_t ny = bytes::u16(h + 6);
        if (nx < 2 || ny < 2) {
            return false; // the spacing would divide by zero
        }
        x_axis_.minimum = f * bytes::f64(h + 8);
        x_axis_.maximum = f * bytes::f64(h + 16);
        y_axis_.minimum = f * bytes::f64(h + 24);
        y_axis_.maximum = f * bytes::f64(h + 32);
        x_axis_.spacing = (x_axis_.maximum - x_axis_.minimum) / (nx - 1);
        y_axis_.spacing = (y_axis_.maximum - y_axis_.minimum) / (ny - 1);
        const double lowest = bytes::f64(h + 40);
        const double highest = bytes::f64(h + 48);
        if (std::fabs(lowest) > 2.220446049250313e-16 && std::fabs(highest) > 2.220446049250313e-16) {
            const double a = lowest * effective_scale_[0];
            const double b = highest * effective_scale_[1];
            value_range_.minimum = std::min(a, b);
            value_range_.maximum = std::max(a, b);
        }
        return true;
    });
}

} // namespace Vexlo::geo2
