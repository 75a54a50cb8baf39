// Lambert Conic Conformal, two standard parallels, Michigan (EPSG method 1051): the 2SP cone
// enlarged by the ellipsoid scaling factor K = 1.0000382, applied with the scale factor through
// the axis scale factors (k K, k K, 1). A scale factor already equal to K is not applied twice.
#pragma once

#include "geo2/projections/lambert_conic_conformal_2sp.h"

namespace Vexlo::geo2 {

class lambert_conic_conformal_2sp_michigan : public lambert_conic_conformal_2sp {
public:
    lambert_conic_conformal_2sp_michigan();
    lambert_conic_conformal_2sp_michigan(const datum_ellipsoid& e, const geographic_origin& origin,
                                         const grid_origin& false_origin, double k0, double standard_parallel_1,
                                         double standard_parallel_2);
    lambert_conic_conformal_2sp_michigan(const lambert_conic_conformal_2sp_michigan&) = default;
    lambert_conic_conformal_2sp_michigan& operator=(const lambert_conic_conformal_2sp_michigan&) = default;

    std::unique_ptr<transform> clone() const override;
    std::unique_ptr<transform> inverse() const override;
    int32_t epsg_method() const override { return 1051; }
    std::string name() const override { return "Lambert Conformal Conic 2SP Michigan"; }
    uint32_t tag() const override { return make_tag("fl2m"); }

    double ellipsoid_scaling_factor() const { return ellipsoid_scaling_factor_; }

    bool needs_prepare(projection_parameter_id_t id) const override
    {
        return id == pp_scale_factor || lambert_conic_conformal_2sp::needs_prepare(id);
    }
    void prepare() override;

protected:
    void apply_ellipsoid_scaling();

    double ellipsoid_scaling_factor_ = 1.0000382;
};

using reverse_lambert_conic_conformal_2sp_michigan = reverse_projection<lambert_conic_conformal_2sp_michigan>;

} // namespace Vexlo::geo2
