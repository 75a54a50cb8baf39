#include "recording/grid5_writer/geo2_grid_transform.h"

#include "geo2/resources/coordinate_transform.h"
#include "geo2/resources/geo2_initializer.h"
#include "geo2/wkt/wkt_reader.h"

#include <cmath>

namespace Vexlo::Grid5 {

namespace {

class geo2_position_transform final : public grid_position_transform {
public:
    explicit geo2_position_transform(bool owns_library) : owns_library_(owns_library) {}
    ~geo2_position_transform() override
    {
        if (owns_library_) {
            Vexlo::geo2::geo2_shutdown();
        }
    }
    bool usable() const override { return transform.is_ready(); }
    bool transform_point(double& x, double& y, double& z) override
    {
        const Vexlo::geo2::point3 out = transform.transform_point({x, y, z});
        // A conversion that cannot be made gives (0, 0, 0).
        if (out == Vexlo::geo2::point3{} && !(x == 0.0 && y == 0.0)) {
            return false;
        }
        if (!std::isfinite(out.x) || !std::isfinite(out.y)) {
            return false;
        }
        x = out.x;
        y = out.y;
        z = out.z;
        return true;
    }

    Vexlo::geo2::coordinate_transform transform;

private:
    bool owns_library_;
};

} // namespace

grid_transform_factory geo2_grid_transform_factory(int level)
{
    return [level](const std::string& wkt) -> std::unique_ptr<grid_position_transform> {
        if (wkt.empty()) {
            return nullptr; // no coordinate system: not ready
        }
        // Every transform holds a reference to the library while it lives, also when another
        // user started it: that user's shut-down then never releases what this writer thread
        // converts with.
        Vexlo::geo2::geo2_initialize(level);
        auto holder = std::make_unique<geo2_position_transform>(true);
        Vexlo::geo2::transform_manager managers;
        Vexlo::geo2::wkt_reader reader;
        if (!reader.read_transform_manager(wkt, managers, true) ||
            holder->transform.set_transform_manager(managers) == nullptr ||
            !holder->transform.select_grid_to_geographic()) {
            return nullptr; // not ready; the holder gives its reference back
        }
        return holder;
    };
}

} // namespace Vexlo::Grid5
