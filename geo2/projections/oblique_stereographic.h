// Oblique Stereographic (EPSG method 9809): the ellipsoid is mapped conformally onto a sphere that
// touches it at the latitude of the natural origin (the shared conformal_sphere), and the sphere
// is projected stereographically from the point opposite the origin:
//   k = 2R / (1 + sin chi0 sin chi + cos chi0 cos chi cos Lambda),
//   x = k cos chi sin Lambda, y = k (cos chi0 sin chi - sin chi0 cos chi cos Lambda).
// The point opposite the origin has no image and throws undefined_result. The inverse takes the
// sphere longitude from the two-argument arctangent, so points more than 90 degrees of sphere
// longitude from the origin come back as well.
#pragma once

#include "geo2/projections/map_projection.h"
#include "geo2/projections/projection_math.h"

namespace Vexlo::geo2 {

class stereographic : public map_projection {
public:
    // Default ellipsoid, origin at (0, 0); no parameter marked as defined.
    stereographic();
    // Marks ids 7 to 11 (the scale factor also when it is 1).
    stereographic(const datum_ellipsoid& e, const geographic_origin& origin, const grid_origin& false_origin,
                  double k0);
    stereographic(const stereographic&) = default;
    stereographic& operator=(const stereographic&) = default;

    point3 apply(const point3& p) const override;
    std::unique_ptr<transform> clone() const override;
    std::unique_ptr<transform> inverse() const override;
    uint16_t input_kind() const override { return kind_geographic_radians; }
    uint16_t output_kind() const override { return kind_projected_metres; }
    int32_t epsg_method() const override { return 9809; }
    std::string name() const override { return "Oblique Stereographic"; }
    uint32_t tag() const override { return make_tag("fost"); }
    bool is_conformal() const override { return true; }

    // Analytic, on the conformal sphere.
    double convergence(const point3& p) const override;
    scale_pair scale_factor(const point3& p) const override;
    using map_projection::convergence;
    using map_projection::scale_factor;

    bool needs_prepare(projection_parameter_id_t id) const override
    {
        return id == pp_ellipsoid || id == pp_latitude_of_origin || id == pp_longitude_of_origin;
    }
    void prepare() override;

    const conformal_sphere& origin_sphere() const { return sphere_; }
    double sin_chi0() const { return sin_chi0_; }
    double cos_chi0() const { return cos_chi0_; }

protected:
    point3 apply_inverse(const point3& p) const;
    // (Lambda, chi) on the sphere of a point and the longitude difference wrapped into [-pi, pi).
    point3 sphere_image(const point3& p) const;

    conformal_sphere sphere_{ellipsoid_, 0.0, 0.0};
    double two_r_ = 0.0;
    double sin_chi0_ = 0.0;
    double cos_chi0_ = 1.0;
};

using reverse_stereographic = reverse_projection<stereographic>;

} // namespace Vexlo::geo2
