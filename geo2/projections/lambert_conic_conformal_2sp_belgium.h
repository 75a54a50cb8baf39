// Lambert Conic Conformal, two standard parallels, Belgium (EPSG method 9803): the 2SP cone with
// the grid turned by 29.2985 arc-seconds, theta = n (lambda - lambdaF) - 29.2985".
#pragma once

#include "geo2/projections/lambert_conic_conformal_2sp.h"

namespace Vexlo::geo2 {

class lambert_conic_conformal_2sp_belgium : public lambert_conic_conformal_2sp {
public:
    // 29.2985 arc-seconds in radians.
    static constexpr double belgian_angle = 0.0001420431363598774;

    lambert_conic_conformal_2sp_belgium();
    lambert_conic_conformal_2sp_belgium(const datum_ellipsoid& e, const geographic_origin& origin,
                                        const grid_origin& false_origin, double k0, double standard_parallel_1,
                                        double standard_parallel_2);
    lambert_conic_conformal_2sp_belgium(const lambert_conic_conformal_2sp_belgium&) = default;
    lambert_conic_conformal_2sp_belgium& operator=(const lambert_conic_conformal_2sp_belgium&) = default;

    std::unique_ptr<transform> clone() const override;
    std::unique_ptr<transform> inverse() const override;
    int32_t epsg_method() const override { return 9803; }
    std::string name() const override { return "Lambert Conformal Conic 2SP Belgium"; }
    uint32_t tag() const override { return make_tag("fl2b"); }

    void prepare() override;
};

using reverse_lambert_conic_conformal_2sp_belgium = reverse_projection<lambert_conic_conformal_2sp_belgium>;

} // namespace Vexlo::geo2
