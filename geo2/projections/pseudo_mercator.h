// Popular Visualisation Pseudo Mercator (EPSG method 1024), the web-map projection: the spherical
// Mercator formulas applied to ellipsoidal latitudes and longitudes, with the semi-major axis a as
// the sphere radius R (id 17, kept equal to a by prepare):
//   x = R (lambda - lambda0), y = R ln tan(pi/4 + (phi - phi0)/2),
// then the axis scale factors and the false origin. The standard parallel and the variant are
// stored with the definition only. Not conformal on the ellipsoid: the point scale differs along
// the parallel and the meridian (ratio rho / nu). Points whose northing is not finite (phi - phi0
// at +-90 degrees) throw undefined_result.
#pragma once

#include "geo2/projections/map_projection.h"

namespace Vexlo::geo2 {

class pseudo_mercator : public map_projection {
public:
    // Defaults of the base, R = a of the default ellipsoid.
    pseudo_mercator();
    // Variant 1: from a scale factor k0 (id 11 marked only when k0 is not 1).
    pseudo_mercator(const datum_ellipsoid& e, const geographic_origin& origin, const grid_origin& false_origin,
                    double k0);
    pseudo_mercator(const datum_sphere& s, const geographic_origin& origin, const grid_origin& false_origin,
                    double k0);
    // Variant 2: with the latitude of a standard parallel, stored only.
    pseudo_mercator(const datum_ellipsoid& e, const geographic_origin& origin, double standard_parallel,
                    const grid_origin& false_origin, double k0);
    pseudo_mercator(const datum_sphere& s, const geographic_origin& origin, double standard_parallel,
                    const grid_origin& false_origin, double k0);
    pseudo_mercator(const pseudo_mercator&) = default;
    pseudo_mercator& operator=(const pseudo_mercator&) = default;

    point3 apply(const point3& p) const override;
    std::unique_ptr<transform> clone() const override;
    std::unique_ptr<transform> inverse() const override;
    uint16_t input_kind() const override { return kind_geographic_radians; }
    uint16_t output_kind() const override { return kind_projected_metres; }
    int32_t epsg_method() const override { return 1024; }
    std::string name() const override { return "Popular Visualisation Pseudo Mercator"; }
    uint32_t tag() const override { return make_tag("fweb"); }
    bool is_conformal() const override { return false; }

    double convergence(const point3&) const override { return 0.0; }
    // (kx R / (nu cos phi), ky R / (rho cos phi)); (0, 0) within 2e-5 rad of a pole.
    scale_pair scale_factor(const point3& p) const override;
    using map_projection::convergence;
    using map_projection::scale_factor;
    // The scale in the direction of azimuth alpha (radians), without the axis factors:
    // R (cos^2 alpha / rho + sin^2 alpha / nu) / cos phi; 0 within 2e-5 rad of a pole.
    double scale_factor_in_azimuth(const point3& p, double alpha) const;
    // The largest change of an angle at the point, radians: 2 asin(|nu - rho| / (nu + rho)).
    double maximum_angular_distortion(const point3& p) const;

    bool needs_prepare(projection_parameter_id_t id) const override { return id == pp_ellipsoid; }
    // R = a.
    void prepare() override;

protected:
    point3 apply_inverse(const point3& p) const;
    void define(double k0, int32_t variant);
};

using reverse_pseudo_mercator = reverse_projection<pseudo_mercator>;

} // namespace Vexlo::geo2
