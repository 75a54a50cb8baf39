// New Zealand Map Grid (EPSG method 9811): a real power series turns the latitude difference
// (in units of 1e5 arc-seconds) into an isometric-latitude difference, and a complex power series
// in zeta = dpsi + i dlambda gives the grid offsets (northing, easting) in units of the
// semi-major axis; the longitude difference is brought into [-pi, pi] first. The inverse starts
// from a complex series estimate and takes Newton-Raphson steps (two at least, as the published
// method does) until they settle. Only a of the ellipsoid is used.
// The series hold only near New Zealand: the latitude series and its inverse are truncated
// inverses of each other, and far away the complex series has other roots. A point whose round
// trip through both ways misses by more than a millimetre has no position and throws
// undefined_result with that reason, in either direction.
#pragma once

#include "geo2/projections/map_projection.h"

namespace Vexlo::geo2 {

class new_zealand_map_grid : public map_projection {
public:
    new_zealand_map_grid() = default;
    // Marks ids 7 to 10, and 11 only when k0 is not exactly 1.
    new_zealand_map_grid(const datum_ellipsoid& e, const geographic_origin& origin, const grid_origin& false_origin,
                         double k0);
    new_zealand_map_grid(const new_zealand_map_grid&) = default;
    new_zealand_map_grid& operator=(const new_zealand_map_grid&) = default;

    point3 apply(const point3& p) const override;
    std::unique_ptr<transform> clone() const override;
    std::unique_ptr<transform> inverse() const override;
    uint16_t input_kind() const override { return kind_geographic_radians; }
    uint16_t output_kind() const override { return kind_projected_metres; }
    int32_t epsg_method() const override { return 9811; }
    std::string name() const override { return "New Zealand Map Grid"; }
    uint32_t tag() const override { return make_tag("fnzm"); }
    bool is_conformal() const override { return true; }

    bool needs_prepare(projection_parameter_id_t) const override { return false; }
    void prepare() override {}

protected:
    point3 apply_inverse(const point3& p) const;
};

using reverse_new_zealand_map_grid = reverse_projection<new_zealand_map_grid>;

} // namespace Vexlo::geo2
