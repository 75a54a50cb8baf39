/*
 * Builds the one-parallel cone: the constructors run prepare_1sp at once, so the constants that
 * the base's forward and inverse formulas read are ready before first use.
 */
#include "geo2/projections/lambert_conic_conformal_1sp.h"

namespace Vexlo::geo2 {

lambert_conic_conformal_1sp::lambert_conic_conformal_1sp()
{
    set_variant(1, false);
    prepare_1sp();
}

lambert_conic_conformal_1sp::lambert_conic_conformal_1sp(const datum_ellipsoid& e, const geographic_origin& origin,
                                                         const grid_origin& false_origin, double k0)
    : lambert_conic_conformal_base(e, origin, false_origin, k0)
{
    define_exactly({pp_latitude_of_origin, pp_longitude_of_origin, pp_false_easting, pp_false_northing,
                    pp_scale_factor});
    set_variant(1, false);
    // The cone needs only the ellipsoid and latitude of origin, not k0. On a sphere at 30 degrees,
    // n = 0.5 and origin_radius_ = 1.732 a.
    prepare_1sp();
}

std::unique_ptr<transform> lambert_conic_conformal_1sp::clone() const
{
    return std::make_unique<lambert_conic_conformal_1sp>(*this);
}

std::unique_ptr<transform> lambert_conic_conformal_1sp::inverse() const
{
    return std::make_unique<reverse_lambert_conic_conformal_1sp>(*this);
}

} // namespace Vexlo::geo2
