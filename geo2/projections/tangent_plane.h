// The tangent plane (the library's own method 9995, "Tangent Plane"): a local Cartesian plane
// that touches the ellipsoid at the natural origin (lambda0, phi0) at the ellipsoidal height h0
// (the vertical offset, id 18). A point goes to geocentric coordinates, is moved to the tangent
// point, rotated into east, north and up there, shifted by the false origin, turned by the grid
// angle gamma (id 15) and scaled by k0:
//   (x, y, z) = k0 Rz(-gamma) (R_enu (X - X0) - (FE, FN, 0)).
// The height comes out as the up coordinate. The transform is a chain of elementary transforms
// built by prepare; the axis scale factors and false-origin step of the other projections are not
// applied. A scale factor of 0 leaves no reverse: the reverse throws geo_error.
#pragma once

#include "geo2/operations/elementary_transforms.h"
#include "geo2/projections/map_projection.h"

namespace Vexlo::geo2 {

class tangent_plane : public map_projection {
public:
    tangent_plane();
    // Marks ids 7 to 11, 15 and 18.
    tangent_plane(const datum_ellipsoid& e, const geographic_origin& origin, const grid_origin& false_origin,
                  double k0, double vertical_offset, double rectified_grid_angle);
    tangent_plane(const tangent_plane&) = default;
    tangent_plane& operator=(const tangent_plane&) = default;

    point3 apply(const point3& p) const override;
    std::unique_ptr<transform> clone() const override;
    std::unique_ptr<transform> inverse() const override;
    uint16_t input_kind() const override { return kind_geographic_radians; }
    uint16_t output_kind() const override { return kind_projected_metres; }
    int32_t epsg_method() const override { return 9995; }
    std::string name() const override { return "Tangent Plane"; }
    uint32_t tag() const override { return make_tag("ftan"); }
    bool is_conformal() const override { return true; }

    // The grid angle everywhere; the line scale is k0.
    double convergence(const point3&) const override { return rectified_grid_angle_; }
    double convergence(const point3&, const point3&) const override { return rectified_grid_angle_; }
    double scale_factor(const point3&, const point3&) const override { return k0_; }
    using map_projection::scale_factor;

    bool needs_prepare(projection_parameter_id_t id) const override
    {
        return id == pp_ellipsoid || id == pp_latitude_of_origin || id == pp_longitude_of_origin ||
               id == pp_false_easting || id == pp_false_northing || id == pp_scale_factor ||
               id == pp_rectified_grid_angle || id == pp_vertical_offset;
    }
    // Rebuilds both chains from the current parameters.
    void prepare() override;

    const point3& tangent_origin() const { return tangent_origin_; }
    // Geographic to plane, six parts; and its inverse (empty when k0 is 0).
    const combine& chain() const { return chain_; }
    const combine& reverse_chain() const { return reverse_chain_; }

protected:
    point3 apply_inverse(const point3& p) const;

    point3 tangent_origin_{};
    combine chain_;
    combine reverse_chain_;
};

using reverse_tangent_plane = reverse_projection<tangent_plane>;

} // namespace Vexlo::geo2
