// Albers Conic Equal Area (EPSG method 9822): the equal-area cone through two standard parallels
// phi1 and phi2, with the false origin (EF, NF) at (lambdaF, phiF):
//   rho = (a / n) sqrt(C - n q(phi)), theta = n (lambda - lambdaF),
//   x = rho sin theta, y = rho0 - rho cos theta,
// q the authalic function of the latitude, n = (m1^2 - m2^2) / (q2 - q1), C = m1^2 + n q1.
// Standard parallels equal within 1e-8 rad (or a cone constant within 1e-8 of 0) give no cone:
// every point then throws undefined_result. Grid points inside the image of the pole (beyond the
// map) throw as well.
#pragma once

#include "geo2/projections/map_projection.h"

namespace Vexlo::geo2 {

class albers_equal_area : public map_projection {
public:
    albers_equal_area();
    albers_equal_area(const datum_ellipsoid& e, const geographic_origin& origin, const grid_origin& false_origin,
                      double k0, double standard_parallel_1, double standard_parallel_2);
    albers_equal_area(const albers_equal_area&) = default;
    albers_equal_area& operator=(const albers_equal_area&) = default;

    point3 apply(const point3& p) const override;
    std::unique_ptr<transform> clone() const override;
    std::unique_ptr<transform> inverse() const override;
    uint16_t input_kind() const override { return kind_geographic_radians; }
    uint16_t output_kind() const override { return kind_projected_metres; }
    int32_t epsg_method() const override { return 9822; }
    std::string name() const override { return "Albers Conic Equal Area"; }
    uint32_t tag() const override { return make_tag("faea"); }
    bool is_conformal() const override { return false; }

    bool needs_prepare(projection_parameter_id_t id) const override
    {
        return id == pp_ellipsoid || id == pp_latitude_of_origin || id == pp_standard_parallel_1 ||
               id == pp_standard_parallel_2;
    }
    void prepare() override;

    double pole_q() const { return pole_q_; }
    double cone_constant() const { return cone_constant_; }
    double c() const { return c_; }
    double radius_factor() const { return radius_factor_; }
    double origin_radius() const { return origin_radius_; }

protected:
    point3 apply_inverse(const point3& p) const;
    bool has_cone() const { return std::fabs(cone_constant_) > 1e-8; }

    double pole_q_ = 0.0;
    double cone_constant_ = 0.0;
    double c_ = 0.0;
    double radius_factor_ = 0.0;
    double origin_radius_ = 0.0;
};

using reverse_albers_equal_area = reverse_projection<albers_equal_area>;

} // namespace Vexlo::geo2
