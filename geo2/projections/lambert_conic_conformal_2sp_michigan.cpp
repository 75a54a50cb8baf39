/*
 * Enlarges the two-parallel grid by folding a fixed factor into the scale factor; the cone
 * constants do not read the scale, so prepare_2sp serves unchanged.
 */
#include "geo2/projections/lambert_conic_conformal_2sp_michigan.h"

#include <cmath>

namespace Vexlo::geo2 {

lambert_conic_conformal_2sp_michigan::lambert_conic_conformal_2sp_michigan() { apply_ellipsoid_scaling(); }

lambert_conic_conformal_2sp_michigan::lambert_conic_conformal_2sp_michigan(
    const datum_ellipsoid& e, const geographic_origin& origin, const grid_origin& false_origin, double k0,
    double standard_parallel_1, double standard_parallel_2)
    : lambert_conic_conformal_2sp(e, origin, false_origin, k0, standard_parallel_1, standard_parallel_2)
{
    apply_ellipsoid_scaling();
}

void lambert_conic_conformal_2sp_michigan::apply_ellipsoid_scaling()
{
    const double k = k0_;
    const double big_k = ellipsoid_scaling_factor_;
    // A scale factor of 1 becomes 1.0000382. On the next call that value is within 1e-9 of big_k
    // and no longer near 1, so it is left alone and repeated preparation does not enlarge it
    // again.
    if (std::fabs(1.0 - k) <= 1e-9 || std::fabs(big_k - k) > 1e-9) {
        set_scale_factor(k * big_k);
    }
}

void lambert_conic_conformal_2sp_michigan::prepare()
{
    apply_ellipsoid_scaling();
    prepare_2sp();
}

std::unique_ptr<transform> lambert_conic_conformal_2sp_michigan::clone() const
{
    return std::make_unique<lambert_conic_conformal_2sp_michigan>(*this);
}

std::unique_ptr<transform> lambert_conic_conformal_2sp_michigan::inverse() const
{
    return std::make_unique<reverse_lambert_conic_conformal_2sp_michigan>(*this);
}

} // namespace Vexlo::geo2
