// Cassini-Soldner (EPSG method 9806) by the series of the EPSG guidance note, with the meridian
// arc M(phi) and the footpoint latitude of meridian_arc_series (Helmert's series to n^6, exact to
// rounding; the note's series in e^2 truncated after e^6 leaves 0.8 mm at 60 degrees).
// The series are written for points near the central meridian: a point 90 degrees or more from
// it (its foot beyond the pole) has no position, and the forward throws undefined_result for it,
// as the inverse does for a grid point whose footpoint latitude lies beyond a pole or whose
// series do not come back to it within a millimetre. The inverse starts from the guidance note's
// inverse series and then closes on the forward series by Newton's method, so a round trip
// returns the point to 1e-9 degrees.
#pragma once

#include "geo2/projections/map_projection.h"
#include "geo2/projections/projection_math.h"

#include <array>
#include <utility>

namespace Vexlo::geo2 {

class cassini_soldner : public map_projection {
public:
    cassini_soldner();
    // Marks ids 7 to 10, and 11 only when k0 is not 1.
    cassini_soldner(const datum_ellipsoid& e, const geographic_origin& origin, const grid_origin& false_origin,
                    double k0);
    cassini_soldner(const cassini_soldner&) = default;
    cassini_soldner& operator=(const cassini_soldner&) = default;

    point3 apply(const point3& p) const override;
    std::unique_ptr<transform> clone() const override;
    std::unique_ptr<transform> inverse() const override;
    uint16_t input_kind() const override { return kind_geographic_radians; }
    uint16_t output_kind() const override { return kind_projected_metres; }
    int32_t epsg_method() const override { return 9806; }
    std::string name() const override { return "Cassini Soldner"; }
    uint32_t tag() const override { return make_tag("fcas"); }
    bool is_conformal() const override { return false; }

    bool needs_prepare(projection_parameter_id_t id) const override
    {
        return id == pp_ellipsoid || id == pp_latitude_of_origin || id == pp_orientation;
    }
    void prepare() override;
    // Orientation 2 ("W S", grids whose axes point west and south): W = FE - x, S = FN - y; the
    // stored false origin is held signed as false_origin() expects. Any other orientation is
    // easting and northing.
    void parameter_changed(projection_parameter_id_t id) override;

    double m0() const { return m0_; }
    // The meridian arc from the equator to phi, metres.
    double arc(double phi) const;
    // The footpoint latitude of a meridian arc m, radians.
    double footpoint(double m) const;

protected:
    point3 apply_inverse(const point3& p) const;
    // The forward series without the grid's scale and false origin: (x, y) in metres of a
    // latitude and a longitude difference (radians, |dlambda| below 90 degrees).
    std::pair<double, double> series_forward(double phi, double dlambda) const;
    // Takes the inverse series' estimate of phi and dlambda to the point whose forward image is
    // (x, y), to well below a micrometre where the forward series is regular; returns the
    // distance (metres) left between that image and (x, y).
    double refine_inverse(double x, double y, double& phi, double& dlambda) const;

    // The grid's own signs of the projected coordinates, by the orientation.
    point3 oriented(point3 p) const;
    // Brings the stored false origin to the signs of the current orientation.
    void sign_false_origin();

    double m0_ = 0.0;
    meridian_arc_series arc_;
    // The orientation the stored false origin is signed for.
    int32_t signed_orientation_ = 0;
};

using reverse_cassini_soldner = reverse_projection<cassini_soldner>;

} // namespace Vexlo::geo2
