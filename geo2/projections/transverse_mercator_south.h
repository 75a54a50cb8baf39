// Transverse Mercator, south orientated (EPSG method 9808): westing and southing, W = FE - E' and
// S = FN - N' for the Transverse Mercator offsets E', N'. With orientation 1 ("E N") the class
// behaves as the plain method 9807 and says so in its code and name.
#pragma once

#include "geo2/projections/transverse_mercator.h"

namespace Vexlo::geo2 {

class transverse_mercator_south : public transverse_mercator {
public:
    transverse_mercator_south();
    // Orientation 2 ("W S"): the false origin is held negated, false_origin() returns it as given.
    transverse_mercator_south(const datum_ellipsoid& e, const geographic_origin& origin,
                              const grid_origin& false_origin, double k0);
    transverse_mercator_south(const transverse_mercator_south&) = default;
    transverse_mercator_south& operator=(const transverse_mercator_south&) = default;

    point3 apply(const point3& p) const override;
    std::unique_ptr<transform> clone() const override;
    std::unique_ptr<transform> inverse() const override;
    int32_t epsg_method() const override { return orientation_ == orientation_east_north ? 9807 : 9808; }
    std::string name() const override
    {
        return orientation_ == orientation_east_north ? "Transverse Mercator" : "Transverse Mercator South Orientated";
    }
    uint32_t tag() const override { return make_tag("ftms"); }

    bool needs_prepare(projection_parameter_id_t id) const override
    {
        return id == pp_orientation || transverse_mercator::needs_prepare(id);
    }
    void prepare() override;
    // A change of orientation converts the stored false origin so that false_origin() keeps the
    // values passed in; any other change prepares the Transverse Mercator constants again.
    void parameter_changed(projection_parameter_id_t id) override;

protected:
    point3 apply_inverse(const point3& p) const;
    // Hemisphere and method identity by the orientation.
    void prepare_south();
};

using reverse_transverse_mercator_south = reverse_projection<transverse_mercator_south>;

} // namespace Vexlo::geo2
