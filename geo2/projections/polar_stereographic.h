// Polar Stereographic on the ellipsoid in three variants:
// A (1, EPSG 9810): the scale factor k0 at the pole; rho = 2 a k0 t / c;
// B (2, EPSG 9829): true scale on the standard parallel phiF, k0 = c mF / (2 tF);
// C (3, EPSG 9830): as B with the false origin (EF, NF) at (lambda0, phiF); rho = a mF t / tF and
//   the northing of the standard parallel added back.
// t = conformal_t of the latitude, c = sqrt((1 + e)^(1 + e) (1 - e)^(1 - e)). The hemisphere is
// chosen once by the constructor; the south pole case feeds negated latitudes to the north pole
// formulas. Orientation (id 27) is set to 4 for the north pole case and 5 for the south. The pole
// opposite the projection's lies at infinity and throws undefined_result.
#pragma once

#include "geo2/projections/map_projection.h"

namespace Vexlo::geo2 {

class polar_stereographic : public map_projection {
public:
    polar_stereographic();
    // Variant A: the hemisphere is that of phi0; marks ids 7 to 11.
    polar_stereographic(const datum_ellipsoid& e, const geographic_origin& origin, const grid_origin& false_origin,
                        double k0);
    // Variant B (variant 2) or C (variant 3) from the longitude of origin and the standard parallel;
    // the origin is the pole of phiF's hemisphere, k0 1; marks ids 8, 9, 10 and 12.
    polar_stereographic(const datum_ellipsoid& e, double longitude_of_origin, double standard_parallel,
                        const grid_origin& false_origin, int32_t variant);
    polar_stereographic(const polar_stereographic&) = default;
    polar_stereographic& operator=(const polar_stereographic&) = default;

    point3 apply(const point3& p) const override;
    std::unique_ptr<transform> clone() const override;
    std::unique_ptr<transform> inverse() const override;
    uint16_t input_kind() const override { return kind_geographic_radians; }
    uint16_t output_kind() const override { return kind_projected_metres; }
    int32_t epsg_method() const override;
    std::string name() const override;
    uint32_t tag() const override { return make_tag("fpst"); }
    bool is_conformal() const override { return true; }
    bool is_ups() const override { return is_ups_north() || is_ups_south(); }
    // Variant A at the pole with longitude of origin 0, false origin (2000000, 2000000) and k0 0.994.
    bool is_ups_north() const;
    bool is_ups_south() const;

    // Analytic: the longitude difference (times the hemisphere) and k = kx rho / (nu cos phi).
    double convergence(const point3& p) const override;
    scale_pair scale_factor(const point3& p) const override;
    using map_projection::convergence;
    using map_projection::scale_factor;

    bool needs_prepare(projection_parameter_id_t id) const override
    {
        return id == pp_ellipsoid || id == pp_scale_factor || id == pp_standard_parallel_1 || id == pp_variant;
    }
    void prepare() override;

    double hemisphere() const { return hemisphere_; }
    double radius_factor() const { return radius_factor_; }
    double northing_offset() const { return northing_offset_; }

protected:
    point3 apply_inverse(const point3& p) const;
    bool is_ups_at(double pole_degrees) const;

    double hemisphere_ = 1.0;
    double radius_factor_ = 0.0;
    double northing_offset_ = 0.0;
};

using reverse_polar_stereographic = reverse_projection<polar_stereographic>;

} // namespace Vexlo::geo2
