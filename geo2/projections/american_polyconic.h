// American Polyconic (EPSG method 9818): every parallel is the arc of its own tangent cone, the
// central meridian is true to scale. Points 90 degrees from the central meridian (within 1e-8 rad)
// cannot be projected; points beyond are reflected through the pole and back again by the inverse.
// The meridian distance is meridian_arc_series (Helmert's series to n^6, exact to rounding).
#pragma once

#include "geo2/projections/map_projection.h"
#include "geo2/projections/projection_math.h"

#include <array>

namespace Vexlo::geo2 {

class american_polyconic : public map_projection {
public:
    american_polyconic();
    american_polyconic(const datum_ellipsoid& e, const geographic_origin& origin, const grid_origin& false_origin,
                       double k0);
    american_polyconic(const american_polyconic&) = default;
    american_polyconic& operator=(const american_polyconic&) = default;

    point3 apply(const point3& p) const override;
    std::unique_ptr<transform> clone() const override;
    std::unique_ptr<transform> inverse() const override;
    uint16_t input_kind() const override { return kind_geographic_radians; }
    uint16_t output_kind() const override { return kind_projected_metres; }
    int32_t epsg_method() const override { return 9818; }
    std::string name() const override { return "Polyconic"; }
    uint32_t tag() const override { return make_tag("fapc"); }
    bool is_conformal() const override { return false; }

    bool needs_prepare(projection_parameter_id_t id) const override
    {
        return id == pp_ellipsoid || id == pp_latitude_of_origin;
    }
    void prepare() override;

    // M(phi) in metres, and the series M(phi) / a and (dM/dphi) / a of the inverse iteration.
    double meridian_arc(double phi) const { return ellipsoid_.semi_major_axis * meridian_arc_ratio(phi); }
    double meridian_arc_ratio(double phi) const;
    double meridian_arc_slope(double phi) const;
    double meridian_arc_at_origin() const { return m0_; }

protected:
    point3 apply_inverse(const point3& p) const;

    double m0_ = 0.0;
    meridian_arc_series arc_; // on the unit sphere's scale: M(phi) / a
};

using reverse_american_polyconic = reverse_projection<american_polyconic>;

} // namespace Vexlo::geo2
