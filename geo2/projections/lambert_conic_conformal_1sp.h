// Lambert Conic Conformal with one standard parallel (EPSG method 9801): the cone touches the
// parallel of the latitude of natural origin, where the scale is k0.
#pragma once

#include "geo2/projections/lambert_conic_conformal_base.h"

namespace Vexlo::geo2 {

class lambert_conic_conformal_1sp : public lambert_conic_conformal_base {
public:
    lambert_conic_conformal_1sp();
    lambert_conic_conformal_1sp(const datum_ellipsoid& e, const geographic_origin& origin,
                                const grid_origin& false_origin, double k0);
    lambert_conic_conformal_1sp(const lambert_conic_conformal_1sp&) = default;
    lambert_conic_conformal_1sp& operator=(const lambert_conic_conformal_1sp&) = default;

    point3 apply(const point3& p) const override { return apply_forward(p); }
    std::unique_ptr<transform> clone() const override;
    std::unique_ptr<transform> inverse() const override;
    uint16_t input_kind() const override { return kind_geographic_radians; }
    uint16_t output_kind() const override { return kind_projected_metres; }
    int32_t epsg_method() const override { return 9801; }
    std::string name() const override { return "Lambert Conformal Conic 1SP"; }
    uint32_t tag() const override { return make_tag("fl1p"); }

    bool needs_prepare(projection_parameter_id_t id) const override
    {
        return id == pp_ellipsoid || id == pp_latitude_of_origin;
    }
    void prepare() override { prepare_1sp(); }

protected:
    // Copies the definition and cone of any Lambert projection.
    explicit lambert_conic_conformal_1sp(const lambert_conic_conformal_base& other)
        : lambert_conic_conformal_base(other)
    {
    }
};

using reverse_lambert_conic_conformal_1sp = reverse_projection<lambert_conic_conformal_1sp>;

} // namespace Vexlo::geo2
