/*
 * Builds the cone through two standard parallels; the constructors leave its constants ready for
 * the base's formulas.
 */
#include "geo2/projections/lambert_conic_conformal_2sp.h"

namespace Vexlo::geo2 {

lambert_conic_conformal_2sp::lambert_conic_conformal_2sp()
{
    set_variant(2, false);
    prepare_2sp();
}

lambert_conic_conformal_2sp::lambert_conic_conformal_2sp(const datum_ellipsoid& e, const geographic_origin& origin,
                                                         const grid_origin& false_origin, double k0,
                                                         double standard_parallel_1, double standard_parallel_2)
    : lambert_conic_conformal_base(e, origin, false_origin, k0)
{
    define_exactly({pp_latitude_of_origin, pp_longitude_of_origin, pp_false_easting, pp_false_northing,
                    pp_standard_parallel_1, pp_standard_parallel_2});
    if (k0 != 1.0) {
        mark_defined(pp_scale_factor, false);
    }
    set_variant(2, false);
    // The base constructor does not receive the parallels, so they must be stored before
    // prepare_2sp derives the cone from them. If they differ by no more than 1e-8 rad, the cone
    // constant is the sine of the first, since the logarithm quotient would approach 0/0.
    set_standard_parallel_1(standard_parallel_1, false);
    set_standard_parallel_2(standard_parallel_2, false);
    prepare_2sp();
}

std::unique_ptr<transform> lambert_conic_conformal_2sp::clone() const
{
    return std::make_unique<lambert_conic_conformal_2sp>(*this);
}

std::unique_ptr<transform> lambert_conic_conformal_2sp::inverse() const
{
    return std::make_unique<reverse_lambert_conic_conformal_2sp>(*this);
}

} // namespace Vexlo::geo2
