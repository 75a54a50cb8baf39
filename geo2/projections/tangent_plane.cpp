#include "geo2/projections/tangent_plane.h"

#include "geo2/operations/affine.h"

namespace Vexlo::geo2 {

tangent_plane::tangent_plane() { tangent_plane::prepare(); }

tangent_plane::tangent_plane(const datum_ellipsoid& e, const geographic_origin& origin,
                             const grid_origin& false_origin, double k0, double vertical_offset,
                             double rectified_grid_angle)
    : map_projection(e, origin, false_origin, k0)
{
    define_exactly({pp_latitude_of_origin, pp_longitude_of_origin, pp_false_easting, pp_false_northing,
                    pp_scale_factor, pp_rectified_grid_angle, pp_vertical_offset});
    set_vertical_offset(vertical_offset, false);
    set_rectified_grid_angle(rectified_grid_angle, false);
    tangent_plane::prepare();
}

void tangent_plane::prepare()
{
    const geographic_to_geocentric to_geocentric(ellipsoid_);
    tangent_origin_ = to_geocentric.apply({origin_.longitude, origin_.latitude, vertical_offset_});
    chain_ = combine();
    chain_.append_clone(to_geocentric);
    chain_.append_clone(affine(translation_matrix(-tangent_origin_.x, -tangent_origin_.y, -tangent_origin_.z)));
    chain_.append_clone(affine(topocentric_rotation_matrix(origin_.longitude, origin_.latitude)));
    chain_.append_clone(affine(translation_matrix(-stored_false_easting(), -stored_false_northing(), 0.0)));
    chain_.append_clone(affine(rotation_matrix_z(-rectified_grid_angle_)));
    chain_.append_clone(affine(scale_matrix(k0_)));
    reverse_chain_ = combine();
    if (k0_ != 0.0) {
        reverse_chain_ = chain_;
        reverse_chain_.invert();
    }
}

point3 tangent_plane::apply(const point3& p) const
{
    require_geographic(p);
    return require_finite_result(chain_.apply(p), p);
}

point3 tangent_plane::apply_inverse(const point3& p) const
{
    require_finite_input(p);
    if (reverse_chain_.size() == 0) {
        // The scale part has no inverse; report it as the matrix inversion does.
        (void)matrix_inverse(scale_matrix(k0_));
    }
    return require_finite_result(reverse_chain_.apply(p), p);
}

std::unique_ptr<transform> tangent_plane::clone() const { return std::make_unique<tangent_plane>(*this); }

std::unique_ptr<transform> tangent_plane::inverse() const { return std::make_unique<reverse_tangent_plane>(*this); }

} // namespace Vexlo::geo2
