/*
 * Adds a westward easting to the one-parallel cone by flipping signs around the shared formulas,
 * which themselves stay east-positive. The orientation decides whether apply and apply_inverse
 * flip the easting, and also which name and method code are reported. The stored false easting
 * must therefore change sign together with the orientation.
 */
#include "geo2/projections/lambert_conic_conformal_1sp_west.h"

namespace Vexlo::geo2 {

lambert_conic_conformal_1sp_west::lambert_conic_conformal_1sp_west() { set_method_identity(); }

lambert_conic_conformal_1sp_west::lambert_conic_conformal_1sp_west(const datum_ellipsoid& e,
                                                                   const geographic_origin& origin,
                                                                   const grid_origin& false_origin, double k0)
    : lambert_conic_conformal_1sp(e, origin, false_origin, k0)
{
    set_orientation(orientation_west_north, false);
    // With a false easting of 500000 the stored value is -500000; a point 100 m east gives
    // -499900, which apply turns into 499900.
    negate_stored_false_origin(true, false);
    set_method_identity();
}

lambert_conic_conformal_1sp_west::lambert_conic_conformal_1sp_west(const datum_ellipsoid& e,
                                                                   const geographic_origin& origin,
                                                                   double false_easting, double false_northing,
                                                                   double k0)
    : lambert_conic_conformal_1sp(e, origin, {false_easting, false_northing}, k0)
{
    set_orientation(orientation_east_north, false);
    set_method_identity();
}

lambert_conic_conformal_1sp_west::lambert_conic_conformal_1sp_west(const lambert_conic_conformal_base& other)
    : lambert_conic_conformal_1sp(other)
{
    if (orientation_ == 0) {
        set_orientation(orientation_west_north, false);
    }
}

void lambert_conic_conformal_1sp_west::prepare()
{
    prepare_1sp();
    set_method_identity();
}

void lambert_conic_conformal_1sp_west::parameter_changed(projection_parameter_id_t id)
{
    // The cone does not depend on the orientation, so only the sign changes; switching from 3 to 1
    // and back restores the stored value.
    if (id == pp_orientation) {
        negate_stored_false_origin(true, false);
    } else {
        prepare_1sp();
    }
    set_method_identity();
}

void lambert_conic_conformal_1sp_west::set_method_identity()
{
    // Both values depend on orientation_, so this must follow any change to it.
    method.name = name();
    set_method_authority({epsg_authority, orientation_method_code()});
}

point3 lambert_conic_conformal_1sp_west::apply(const point3& p) const
{
    point3 out = apply_forward(p);
    if (orientation_ == orientation_west_north) {
        out.x = -out.x;
    }
    return out;
}

point3 lambert_conic_conformal_1sp_west::apply_inverse(const point3& p) const
{
    require_finite_input(p);
    point3 q = p;
    // The flip comes before from_grid because the stored false easting is negated too: 499900
    // becomes -499900, which lies 100 from -500000. The untouched p is kept for error reports.
    if (orientation_ == orientation_west_north) {
        q.x = -q.x;
    }
    return inverse_formula(from_grid(q), p);
}

std::unique_ptr<transform> lambert_conic_conformal_1sp_west::clone() const
{
    return std::make_unique<lambert_conic_conformal_1sp_west>(*this);
}

std::unique_ptr<transform> lambert_conic_conformal_1sp_west::inverse() const
{
    return std::make_unique<reverse_lambert_conic_conformal_1sp_west>(*this);
}

} // namespace Vexlo::geo2
