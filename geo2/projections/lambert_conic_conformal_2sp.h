// Lambert Conic Conformal with two standard parallels (EPSG method 9802): the cone cuts the
// parallels phi1 and phi2 at true scale; the false origin (EF, NF) lies at (lambdaF, phiF). A scale
// factor other than 1 (not part of the EPSG method) multiplies the finished offsets.
#pragma once

#include "geo2/projections/lambert_conic_conformal_base.h"

namespace Vexlo::geo2 {

class lambert_conic_conformal_2sp : public lambert_conic_conformal_base {
public:
    lambert_conic_conformal_2sp();
    // `origin` is the false origin's geographic position (lambdaF, phiF), `false_origin` its grid
    // coordinates (EF, NF).
    lambert_conic_conformal_2sp(const datum_ellipsoid& e, const geographic_origin& origin,
                                const grid_origin& false_origin, double k0, double standard_parallel_1,
                                double standard_parallel_2);
    lambert_conic_conformal_2sp(const lambert_conic_conformal_2sp&) = default;
    lambert_conic_conformal_2sp& operator=(const lambert_conic_conformal_2sp&) = default;

    point3 apply(const point3& p) const override { return apply_forward(p); }
    std::unique_ptr<transform> clone() const override;
    std::unique_ptr<transform> inverse() const override;
    uint16_t input_kind() const override { return kind_geographic_radians; }
    uint16_t output_kind() const override { return kind_projected_metres; }
    int32_t epsg_method() const override { return 9802; }
    std::string name() const override { return "Lambert Conformal Conic 2SP"; }
    uint32_t tag() const override { return make_tag("fl2p"); }

    bool needs_prepare(projection_parameter_id_t id) const override
    {
        return id == pp_ellipsoid || id == pp_latitude_of_origin || id == pp_standard_parallel_1 ||
               id == pp_standard_parallel_2;
    }
    void prepare() override { prepare_2sp(); }
};

using reverse_lambert_conic_conformal_2sp = reverse_projection<lambert_conic_conformal_2sp>;

} // namespace Vexlo::geo2
