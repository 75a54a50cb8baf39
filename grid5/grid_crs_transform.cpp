/*
 * Builds its transform once, in the constructor, and then converts points through it, writing the
 * caller's outputs only on success.
 */
#include "grid5/grid_crs_transform.h"

#include "grid5/grid.h"

#include <cmath>

namespace Vexlo::Grid5 {

grid_crs_transform::grid_crs_transform(const grid& owner, const grid_transform_factory& factory) : grid_(owner)
{
    if (factory) {
        transform_ = factory(owner.coordinate_system_text());
    }
    ready_ = transform_ != nullptr;
}

bool grid_crs_transform::transform_point(double x, double y, double& out_x, double& out_y) const
{
    if (!ready_) {
        return false;
    }
    if (grid_.extent().geo == 0) {
        out_x = x;
        out_y = y;
        return true;
    }
    if (!transform_->usable()) {
        return false;
    }
    double z = 0.0;
    // The transform overwrites x and y, which are this call's own copies, so a failed or
    // non-finite result never reaches the outputs.
    if (!transform_->transform_point(x, y, z) || !std::isfinite(x) || !std::isfinite(y)) {
        return false;
    }
    out_x = x;
    out_y = y;
    return true;
}

} // namespace Vexlo::Grid5
