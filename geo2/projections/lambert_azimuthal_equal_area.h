// Lambert Azimuthal Equal Area (EPSG method 9820) on the ellipsoid, through the authalic latitude
// beta (q = authalic_q(phi), qP its polar value, Rq = a sqrt(qP / 2)), in three aspects chosen by
// the latitude of origin and kept in the orientation (id 27): 4 north polar, 5 south polar (phi0
// within 2e-5 rad of a pole), 0 oblique or equatorial.
//   Polar:   rho = a sqrt(qP -+ q), x = rho sin dlambda, y = -+rho cos dlambda.
//   Oblique: B = Rq sqrt(2 / (1 + sin beta0 sin beta + cos beta0 cos beta cos dlambda)),
//            x = B D cos beta sin dlambda, y = (B / D)(cos beta0 sin beta - sin beta0 cos beta cos dlambda).
// The point opposite the origin (and, in the polar aspects, the other pole) has no single image,
// and grid points outside the projected disc have no geographic one: both throw undefined_result.
#pragma once

#include "geo2/projections/map_projection.h"

namespace Vexlo::geo2 {

class lambert_azimuthal_equal_area : public map_projection {
public:
    lambert_azimuthal_equal_area();
    // Marks ids 7 to 10, and 11 only when k0 is not exactly 1.
    lambert_azimuthal_equal_area(const datum_ellipsoid& e, const geographic_origin& origin,
                                 const grid_origin& false_origin, double k0);
    lambert_azimuthal_equal_area(const lambert_azimuthal_equal_area&) = default;
    lambert_azimuthal_equal_area& operator=(const lambert_azimuthal_equal_area&) = default;

    point3 apply(const point3& p) const override;
    std::unique_ptr<transform> clone() const override;
    std::unique_ptr<transform> inverse() const override;
    uint16_t input_kind() const override { return kind_geographic_radians; }
    uint16_t output_kind() const override { return kind_projected_metres; }
    int32_t epsg_method() const override { return 9820; }
    std::string name() const override { return "Lambert Azimuthal Equal Area"; }
    uint32_t tag() const override { return make_tag("flea"); }
    bool is_conformal() const override { return false; }

    bool needs_prepare(projection_parameter_id_t id) const override
    {
        return id == pp_ellipsoid || id == pp_latitude_of_origin;
    }
    void prepare() override;

    double q_pole() const { return q_pole_; }
    double radius_q() const { return radius_q_; }
    double d_factor() const { return d_factor_; }
    double sin_beta0() const { return sin_beta0_; }
    double cos_beta0() const { return cos_beta0_; }

protected:
    point3 apply_inverse(const point3& p) const;

    double q_pole_ = 0.0;
    double radius_q_ = 0.0;
    double half_over_radius_q_ = 0.0;
    double d_factor_ = 0.0;
    double sin_beta0_ = 0.0;
    double cos_beta0_ = 1.0;
};

using reverse_lambert_azimuthal_equal_area = reverse_projection<lambert_azimuthal_equal_area>;

} // namespace Vexlo::geo2
