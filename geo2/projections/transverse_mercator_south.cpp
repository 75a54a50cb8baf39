#include "geo2/projections/transverse_mercator_south.h"

namespace Vexlo::geo2 {

transverse_mercator_south::transverse_mercator_south() { prepare_south(); }

transverse_mercator_south::transverse_mercator_south(const datum_ellipsoid& e, const geographic_origin& origin,
                                                     const grid_origin& false_origin, double k0)
    : transverse_mercator(e, origin, false_origin, k0)
{
    set_orientation(orientation_west_south, false);
    negate_stored_false_origin(true, true);
    prepare_south();
}

void transverse_mercator_south::prepare()
{
    transverse_mercator::prepare();
    prepare_south();
}

void transverse_mercator_south::parameter_changed(projection_parameter_id_t id)
{
    if (id == pp_orientation) {
        negate_stored_false_origin(true, true);
    } else {
        transverse_mercator::prepare();
    }
    prepare_south();
}

void transverse_mercator_south::prepare_south()
{
    north_ = origin_.latitude > 0.0;
    method.name = name();
    set_method_authority({epsg_authority, epsg_method()});
}

point3 transverse_mercator_south::apply(const point3& p) const
{
    point3 out = transverse_mercator::apply(p);
    if (orientation_ == orientation_west_south) {
        out.x = -out.x;
        out.y = -out.y;
    }
    return out;
}

std::unique_ptr<transform> transverse_mercator_south::clone() const
{
    return std::make_unique<transverse_mercator_south>(*this);
}

std::unique_ptr<transform> transverse_mercator_south::inverse() const
{
    return std::make_unique<reverse_transverse_mercator_south>(*this);
}

point3 transverse_mercator_south::apply_inverse(const point3& p) const
{
    require_finite_input(p);
    point3 q = p;
    if (orientation_ == orientation_west_south) {
        q.x = -q.x;
        q.y = -q.y;
    }
    return inverse_formula(from_grid(q), p);
}

} // namespace Vexlo::geo2
