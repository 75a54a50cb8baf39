// Lambert Conic Conformal, one standard parallel, west orientated (EPSG method 9826): westing
// W = FE - k0 r sin theta and northing as the 1SP method. The false easting is held negated
// while the orientation is 3 ("W N"), and the forward easting is negated after the false origin.
// With orientation 1 ("E N") the class is the plain 1SP method and reports 9801.
#pragma once

#include "geo2/projections/lambert_conic_conformal_1sp.h"

namespace Vexlo::geo2 {

class lambert_conic_conformal_1sp_west : public lambert_conic_conformal_1sp {
public:
    lambert_conic_conformal_1sp_west();
    // Orientation 3 ("W N").
    lambert_conic_conformal_1sp_west(const datum_ellipsoid& e, const geographic_origin& origin,
                                     const grid_origin& false_origin, double k0);
    // Orientation 1 ("E N").
    lambert_conic_conformal_1sp_west(const datum_ellipsoid& e, const geographic_origin& origin,
                                     double false_easting, double false_northing, double k0);
    // The definition and cone of another Lambert projection; an orientation of 0 becomes 3
    // without converting the false easting, so the grid is the other's with the easting negated.
    explicit lambert_conic_conformal_1sp_west(const lambert_conic_conformal_base& other);
    lambert_conic_conformal_1sp_west(const lambert_conic_conformal_1sp_west&) = default;
    lambert_conic_conformal_1sp_west& operator=(const lambert_conic_conformal_1sp_west&) = default;

    point3 apply(const point3& p) const override;
    std::unique_ptr<transform> clone() const override;
    std::unique_ptr<transform> inverse() const override;
    int32_t epsg_method() const override { return orientation_method_code(); }
    std::string name() const override
    {
        return orientation_ == orientation_east_north ? "Lambert Conformal Conic 1SP"
                                                      : "Lambert Conformal Conic 1SP West";
    }
    uint32_t tag() const override { return make_tag("fl1w"); }
    // 9801 with orientation 1, else 9826, in both directions.
    int32_t orientation_method_code() const { return orientation_ == orientation_east_north ? 9801 : 9826; }

    bool needs_prepare(projection_parameter_id_t id) const override
    {
        return id == pp_orientation || lambert_conic_conformal_1sp::needs_prepare(id);
    }
    void prepare() override;
    // A change of orientation converts the stored false easting; any other change prepares the cone.
    void parameter_changed(projection_parameter_id_t id) override;

protected:
    point3 apply_inverse(const point3& p) const;
    void set_method_identity();
};

using reverse_lambert_conic_conformal_1sp_west = reverse_projection<lambert_conic_conformal_1sp_west>;

} // namespace Vexlo::geo2
