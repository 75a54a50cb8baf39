// The common part of the Lambert Conic Conformal projections: the cone constants and the forward
// and inverse formulas. The scale factor at the origin enters through the axis scale factors, so
// the formulas give coordinates at unit scale relative to the false origin:
//   forward  r = a F t^n, theta = n (lambda - lambda0) - angle_correction,
//            x = r sin theta, y = r0 - r cos theta;
//   inverse  the same solved for t and theta, the latitude iterated from t.
// t is the conformal function of the latitude (conformal_t). The pole opposite the cone's apex
// lies at infinity and cannot be projected.
#pragma once

#include "geo2/projections/map_projection.h"
#include "geo2/projections/projection_math.h"

namespace Vexlo::geo2 {

class lambert_conic_conformal_base : public map_projection {
public:
    using map_projection::map_projection;
    lambert_conic_conformal_base() = default;
    lambert_conic_conformal_base(const lambert_conic_conformal_base&) = default;
    lambert_conic_conformal_base& operator=(const lambert_conic_conformal_base&) = default;

    bool is_conformal() const override { return true; }
    // n (lambda - lambda0) - angle_correction: the direction of the meridian's image.
    double convergence(const point3& p) const override;
    using map_projection::convergence;

    double origin_radius() const { return origin_radius_; }
    double cone_constant() const { return cone_constant_; }
    double radius_factor() const { return radius_factor_; }
    double angle_correction() const { return angle_correction_; }

protected:
    // Geographic radians to unit-scale (x, y) relative to the false origin.
    point3 forward_formula(const point3& p) const;
    // Unit-scale (x, y) back to geographic radians; `input` is reported on failure.
    point3 inverse_formula(const point3& q, const point3& input) const;
    point3 apply_forward(const point3& p) const { return require_finite_result(to_grid(forward_formula(p)), p); }
    point3 apply_inverse(const point3& p) const
    {
        require_finite_input(p);
        return inverse_formula(from_grid(p), p);
    }

    // The one-parallel cone at the latitude of origin.
    void prepare_1sp();
    // The cone through two standard parallels with the false origin at (lambdaF, phiF).
    void prepare_2sp();

    double origin_radius_ = 0.0;
    double cone_constant_ = 0.0;
    double radius_factor_ = 0.0;
    double angle_correction_ = 0.0;
    conformal_latitude_inverse latitude_inverse_;
};

} // namespace Vexlo::geo2
