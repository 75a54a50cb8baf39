/*
 * Turns the two-parallel grid by a fixed angle, which the base's formulas subtract from theta
 * going forward and add back in the inverse.
 */
#include "geo2/projections/lambert_conic_conformal_2sp_belgium.h"

namespace Vexlo::geo2 {

lambert_conic_conformal_2sp_belgium::lambert_conic_conformal_2sp_belgium() { angle_correction_ = belgian_angle; }

lambert_conic_conformal_2sp_belgium::lambert_conic_conformal_2sp_belgium(
    const datum_ellipsoid& e, const geographic_origin& origin, const grid_origin& false_origin, double k0,
    double standard_parallel_1, double standard_parallel_2)
    : lambert_conic_conformal_2sp(e, origin, false_origin, k0, standard_parallel_1, standard_parallel_2)
{
    // Left at the base's 0, the grid would not be turned. At a radius of 1000000 m the angle moves
    // a point on the central meridian by about -142 m in x.
    angle_correction_ = belgian_angle;
}

void lambert_conic_conformal_2sp_belgium::prepare()
{
    angle_correction_ = belgian_angle;
    prepare_2sp();
}

std::unique_ptr<transform> lambert_conic_conformal_2sp_belgium::clone() const
{
    return std::make_unique<lambert_conic_conformal_2sp_belgium>(*this);
}

std::unique_ptr<transform> lambert_conic_conformal_2sp_belgium::inverse() const
{
    return std::make_unique<reverse_lambert_conic_conformal_2sp_belgium>(*this);
}

} // namespace Vexlo::geo2
