// Mercator on the ellipsoid in its three EPSG variants, one class chosen by the variant (id 26):
// A (1, EPSG 9804, "Mercator 1SP"): scale factor k0 at the equator;
// B (2, EPSG 9805, "Mercator 2SP"): true scale on the standard parallel phi1, k0 = m(phi1);
// C (3, EPSG 1108, "Mercator (Variant C)"): as B with the false origin at the latitude phiF.
//   x = a (lambda - lambda0), y = a psi(phi), then the axis scale factors and the false origin;
//   variant C subtracts the northing of phiF, a ky psi(phiF).
// The poles lie at infinity: latitudes within 1e-10 rad of a pole cannot be projected.
#pragma once

#include "geo2/projections/map_projection.h"

namespace Vexlo::geo2 {

class mercator : public map_projection {
public:
    // Variant 0, every parameter 0, k0 1.
    mercator();
    // Variant A.
    mercator(const datum_ellipsoid& e, const geographic_origin& origin, const grid_origin& false_origin, double k0);
    // Variant B.
    mercator(const datum_ellipsoid& e, double longitude_of_origin, double standard_parallel,
             const grid_origin& false_origin);
    // Variant C: the false origin (EF, NF) lies at (lambdaF, phiF).
    mercator(const datum_ellipsoid& e, double longitude_of_false_origin, double latitude_of_false_origin,
             double standard_parallel, const grid_origin& false_origin);
    // Variant C given a scale factor in place of the standard parallel (derived from k0).
    mercator(const datum_ellipsoid& e, double longitude_of_false_origin, double latitude_of_false_origin,
             const grid_origin& false_origin, double k0);
    mercator(const mercator&) = default;
    mercator& operator=(const mercator&) = default;

    point3 apply(const point3& p) const override;
    std::unique_ptr<transform> clone() const override;
    std::unique_ptr<transform> inverse() const override;
    uint16_t input_kind() const override { return kind_geographic_radians; }
    uint16_t output_kind() const override { return kind_projected_metres; }
    int32_t epsg_method() const override { return variant_method_code(); }
    std::string name() const override { return variant_name(true); }
    uint32_t tag() const override { return make_tag("fmer"); }
    // The EPSG method code of the variant: 9805 (B), 1108 (C), else 9804.
    int32_t variant_method_code() const;
    // Short names "Mercator 1SP", "Mercator 2SP", "Mercator (Variant C)"; long names
    // "Mercator (Variant A)", "Mercator (Variant B)", "Mercator (Variant C)".
    std::string variant_name(bool short_names) const;

    bool is_conformal() const override { return true; }
    double convergence(const point3&) const override { return 0.0; }
    // (kx w, ky w), w = sqrt(1 - e^2 sin^2 phi) / cos phi; throws at the poles.
    scale_pair scale_factor(const point3& p) const override;
    using map_projection::convergence;
    using map_projection::scale_factor;

    bool needs_prepare(projection_parameter_id_t id) const override
    {
        return id == pp_ellipsoid || id == pp_latitude_of_origin || id == pp_scale_factor ||
               id == pp_standard_parallel_1 || id == pp_variant;
    }
    // Chooses the axis scale factor (k0, or m of the standard parallel) and the variant C offset;
    // a variant B or C without a standard parallel derives it from k0.
    void prepare() override;

    double northing_offset() const { return northing_offset_; }

protected:
    point3 apply_inverse(const point3& p) const;

    double northing_offset_ = 0.0;
};

using reverse_mercator = reverse_projection<mercator>;

} // namespace Vexlo::geo2
