#include "geo2/projections/transverse_mercator.h"

#include "foundation/base/format.h"
#include "geo2/projections/projection_math.h"

namespace Vexlo::geo2 {

transverse_mercator::transverse_mercator() { transverse_mercator::prepare(); }

transverse_mercator::transverse_mercator(const datum_ellipsoid& e, const geographic_origin& origin,
                                         const grid_origin& false_origin, double k0)
    : transverse_mercator_base(e, origin, false_origin, k0)
{
    define_exactly({pp_latitude_of_origin, pp_longitude_of_origin, pp_false_easting, pp_false_northing,
                    pp_scale_factor});
    transverse_mercator::prepare();
}

transverse_mercator::transverse_mercator(const transverse_mercator& other) : transverse_mercator_base(other)
{
    prepare_series();
}

void transverse_mercator::prepare()
{
    prepare_series();
    prepare_definition();
}

void transverse_mercator::prepare_definition()
{
    const int32_t zone = utm_zone(origin_.longitude * degrees_per_radian, true);
    if (is_utm_north()) {
        variant_ = 4;
        north_ = true;
        set_item_name(format_string("UTM zone %dN", zone));
        authority.name = epsg_authority;
        authority.code = 16000 + zone;
    } else if (is_utm_south()) {
        variant_ = 4;
        north_ = false;
        set_item_name(format_string("UTM zone %dS", zone));
        authority.name = epsg_authority;
        authority.code = 16100 + zone;
    } else {
        north_ = origin_.latitude >= 0.0;
    }
    method.name = "Transverse Mercator";
    set_method_authority({epsg_authority, variant_ == 5 ? 9824 : 9807});
}

point3 transverse_mercator::apply(const point3& p) const
{
    return require_finite_result(to_grid(forward_formula(p)), p);
}

std::unique_ptr<transform> transverse_mercator::clone() const { return std::make_unique<transverse_mercator>(*this); }

std::unique_ptr<transform> transverse_mercator::inverse() const
{
    return std::make_unique<reverse_transverse_mercator>(*this);
}

point3 transverse_mercator::apply_inverse(const point3& p) const
{
    require_finite_input(p);
    return inverse_formula(from_grid(p), p);
}

} // namespace Vexlo::geo2
