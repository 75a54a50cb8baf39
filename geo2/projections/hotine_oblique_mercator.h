// Hotine Oblique Mercator: the Mercator projection of a conformal "aposphere" turned so that its
// equator follows the initial line through the projection centre (lambdac, phic) at the azimuth
// alphac, then the skew grid turned by the rectified grid angle gammac onto the grid:
// variant A (1, EPSG 9812): grid coordinates from the natural origin, where the initial line
//   meets the aposphere's equator;
// variant B (2, EPSG 9815, "Oblique Mercator"): the false origin at the projection centre (u less
//   u_c along the initial line);
// variant 3 (EPSG 9814, "Swiss Oblique Cylindrical"): variant B with the initial line due east
//   (alphac within 1e-9 rad of 90 degrees).
// Latitudes (and the centre's) beyond pi/2 - 2e-5 are taken there. Points on the aposphere's
// poles (U = +-1) lie at infinity and throw undefined_result, as do grid points whose latitude
// would not be finite.
#pragma once

#include "geo2/projections/map_projection.h"

namespace Vexlo::geo2 {

class hotine_oblique_mercator : public map_projection {
public:
    // Which point the false origin (FE, FN) belongs to.
    enum class false_origin_at { natural_origin, projection_centre };

    hotine_oblique_mercator();
    // Marks ids 7 to 11, 14 and 15; the variant follows `at` (and alphac for the centre).
    hotine_oblique_mercator(const datum_ellipsoid& e, const geographic_origin& centre, const grid_origin& false_origin,
                            double k0, double azimuth, double rectified_grid_angle,
                            false_origin_at at = false_origin_at::natural_origin);
    hotine_oblique_mercator(const hotine_oblique_mercator&) = default;
    hotine_oblique_mercator& operator=(const hotine_oblique_mercator&) = default;

    point3 apply(const point3& p) const override;
    std::unique_ptr<transform> clone() const override;
    std::unique_ptr<transform> inverse() const override;
    uint16_t input_kind() const override { return kind_geographic_radians; }
    uint16_t output_kind() const override { return kind_projected_metres; }
    int32_t epsg_method() const override;
    std::string name() const override;
    uint32_t tag() const override { return make_tag("fhom"); }
    bool is_conformal() const override { return true; }
    // The base's numeric point scale, both values replaced by their mean.
    scale_pair scale_factor(const point3& p) const override;
    using map_projection::scale_factor;

    bool needs_prepare(projection_parameter_id_t id) const override
    {
        return id == pp_ellipsoid || id == pp_latitude_of_origin || id == pp_longitude_of_origin ||
               id == pp_azimuth || id == pp_rectified_grid_angle || id == pp_variant;
    }
    void prepare() override;

    double a_over_b() const { return a_over_b_; }
    double b_constant() const { return b_; }
    double h_constant() const { return h_; }
    double u_c() const { return u_c_; }
    double lambda0() const { return lambda0_; }

protected:
    point3 apply_inverse(const point3& p) const;

    double a_over_b_ = 0.0;
    double b_ = 0.0;
    double h_ = 0.0;
    double sin_gamma0_ = 0.0;
    double cos_gamma0_ = 1.0;
    double sin_gamma_c_ = 0.0;
    double cos_gamma_c_ = 1.0;
    double u_c_ = 0.0;
    double lambda0_ = 0.0;
};

using reverse_hotine_oblique_mercator = reverse_projection<hotine_oblique_mercator>;

} // namespace Vexlo::geo2
