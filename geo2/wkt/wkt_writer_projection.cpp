// The projection nodes of the WKT writer: PROJECTION_NAME, PROJECTION and one PARAMETER per
// defined projection parameter, named by the table below with the few method-specific names.
#include "geo2/wkt/wkt_writer.h"

#include "geo2/projections/hotine_oblique_mercator.h"
#include "geo2/projections/laborde_oblique_mercator.h"
#include "geo2/projections/lambert_azimuthal_equal_area.h"
#include "geo2/projections/lambert_conic_conformal_1sp.h"
#include "geo2/projections/lambert_conic_conformal_1sp_west.h"
#include "geo2/projections/lambert_conic_conformal_2sp.h"
#include "geo2/projections/mercator.h"
#include "geo2/projections/polar_stereographic.h"
#include "geo2/projections/transverse_mercator_zoned_grid.h"
#include "geo2/items/position_item.h"
#include "geo2/wkt/wkt_keywords.h"

#include <cmath>
#include <optional>
#include <typeinfo>

namespace Vexlo::geo2 {

namespace {

using wkt::wkt_object;


enum class unit_class { none, linear, angular, scale };

struct wkt_parameter_name {
    const char* name;
    unit_class unit;
};

// The exact run-time class: a class derived from the tested one does not match.
template <class T>
bool is_exactly(const map_projection& p)
{
    return typeid(p) == typeid(T);
}

// Mercator's variant: 1 A, 2 B, 3 C; 0 for every other class.
int32_t mercator_variant(const map_projection& p)
{
    return is_exactly<mercator>(p) ? p.variant() : 0;
}

wkt_parameter_name name_of(const map_projection& p, int32_t id)
{
    // The oblique Mercators name their origin as a projection centre.
    const bool hotine = is_exactly<hotine_oblique_mercator>(p) || is_exactly<laborde_oblique_mercator>(p);
    const bool variant_c = mercator_variant(p) == 3;
    switch (id) {
    case pp_latitude_of_origin:
        return {hotine ? "latitude_of_center" : variant_c ? "latitude_of_false_origin" : "latitude_of_origin",
                unit_class::angular};
    case pp_longitude_of_origin:
        if (is_exactly<transverse_mercator_zoned_grid>(p)) {
            return {"initial_longitude", unit_class::angular};
        }
        return {hotine ? "longitude_of_center" : variant_c ? "longitude_of_false_origin" : "central_meridian",
                unit_class::angular};
    case pp_false_easting:
        return {"false_easting", unit_class::linear};
    case pp_false_northing:
        return {"false_northing", unit_class::linear};
    case pp_scale_factor:
        return {"scale_factor", unit_class::scale};
    case pp_standard_parallel_1:
        // The polar stereographic's by its EPSG name, which readers of its variants take.
        if (is_exactly<polar_stereographic>(p) && p.variant() != 1) {
            return {"latitude_of_standard_parallel", unit_class::angular};
        }
        return {"standard_parallel_1", unit_class::angular};
    case pp_standard_parallel_2:
        return {"standard_parallel_2", unit_class::angular};
    case pp_azimuth:
        return {"azimuth", unit_class::angular};
    case pp_rectified_grid_angle:
        return {"rectified_grid_angle", unit_class::angular};
    case pp_zone_width:
        return {"zone_width", unit_class::angular};
    case pp_radius_of_auxiliary_sphere:
        return {"radius_of_auxiliary_sphere", unit_class::linear};
    case pp_vertical_offset:
        return {"vertical_offset", unit_class::linear};
    case pp_accuracy:
        return {"accuracy", unit_class::linear};
    default:
        return {nullptr, unit_class::none};
    }
}

// The method's name in the PROJECTION node: the projection's own (the name of what it computes;
// a stored method name may be a set-up's label for the projection, which names no method), in
// the spelling readers know where the class's own differs from it.
std::string wkt_method_name(const map_projection& p)
{
    if (is_exactly<hotine_oblique_mercator>(p) && p.variant() == 2) {
        return "Hotine_Oblique_Mercator_Azimuth_Center";
    }
    return p.name();
}

// The Mercator to write in place of one whose form readers take otherwise, with the same
// identity and units; none when it is written as it is:
// - a false origin at a latitude of its own (variant C) is the variant A of the same central
//   meridian and scale at the equator with the false northing moved by the northing of that
//   latitude (no reader takes variant C from its scale factor, common readers know no variant C);
// - variant A with a latitude of origin and a scale of 1 takes that latitude as its standard
//   parallel: variant B (readers take variant A's latitude of origin only as 0);
// - variant A with a latitude of origin and a scale other than 1 does not use the latitude: 0.
std::optional<mercator> mercator_as_written(const map_projection& p)
{
    const int32_t variant = mercator_variant(p);
    if (variant != 3 && !(variant == 1 && p.origin().latitude != 0.0)) {
        return std::nullopt;
    }
    const auto& m = static_cast<const mercator&>(p);
    const grid_origin at = m.false_origin();
    std::optional<mercator> out;
    if (variant == 3) {
        out.emplace(m.ellipsoid(), geographic_origin{m.origin().longitude, 0.0},
                    grid_origin{at.easting, at.northing - m.northing_offset()}, m.axis_scale_factors().y);
    } else if (std::fabs(m.scale_factor() - 1.0) <= zero_limit) {
        out.emplace(m.ellipsoid(), m.origin().longitude, m.origin().latitude, at);
    } else {
        out.emplace(m.ellipsoid(), geographic_origin{m.origin().longitude, 0.0}, at, m.scale_factor());
    }
    out->set_item_name(m.item_name());
    out->authority = m.authority;
    out->angular_unit = m.angular_unit;
    out->linear_unit = m.linear_unit;
    out->scale_unit = m.scale_unit;
    return out;
}

// Parameters a method defines but the WKT form of the method leaves out: a Mercator scale factor
// outside variant A, a scale factor of exactly 1 where it is the default, the standard parallel
// of a one-parallel Lambert and of Mercator variant A.
bool left_out(const map_projection& p, int32_t id, double value)
{
    if (id == pp_scale_factor) {
        if (is_exactly<mercator>(p) && p.variant() != 1) {
            return true;
        }
        if ((is_exactly<lambert_azimuthal_equal_area>(p) || is_exactly<lambert_conic_conformal_2sp>(p)) &&
            std::fabs(value - 1.0) <= zero_limit) {
            return true;
        }
    }
    if (id == pp_standard_parallel_1) {
        if (is_exactly<lambert_conic_conformal_1sp>(p) || is_exactly<lambert_conic_conformal_1sp_west>(p)) {
            return true;
        }
        if (mercator_variant(p) == 1) {
            return true;
        }
    }
    return false;
}

} // namespace

bool wkt_writer::write_projection(const map_projection& projection, wkt_object& container, bool full,
                                  const unit_of_measure* system_unit) const
{
    if (const std::optional<mercator> plain = mercator_as_written(projection)) {
        return write_projection(*plain, container, full, system_unit);
    }
    if (full && mode == 1) {
        wkt_object name;
        name.keyword = wkt::kw::PROJECTION_NAME;
        name.add_value(projection.item_name());
        add_authority(projection.authority, name);
        container.add_child(std::move(name));
    }
    if (full) {
        wkt_object method;
        method.keyword = wkt::kw::PROJECTION;
        method.add_value(wkt_method_name(projection));
        add_authority(projection.method_authority(), method);
        container.add_child(std::move(method));
    }
    std::vector<projection_parameter> entries;
    (void)projection_parameters(projection, entries);
    for (const projection_parameter& entry : entries) {
        (void)write_projection_parameter(projection, entry, container, system_unit);
    }
    return true;
}

bool wkt_writer::projection_parameters(const map_projection& projection, std::vector<projection_parameter>& out) const
{
    out.clear();
    for (int32_t i = 0; i < projection.parameter_count(); ++i) {
        const auto id = static_cast<projection_parameter_id_t>(i);
        if (projection.has_parameter(id) && projection.parameter_kind(id) != 0) {
            out.emplace_back(i, projection.get_parameter(id));
        }
    }
    return !out.empty();
}

bool wkt_writer::write_projection_parameter(const map_projection& projection, const projection_parameter& entry,
                                            wkt_object& parent, const unit_of_measure* system_unit) const
{
    const auto [id, stored] = entry;
    const wkt_parameter_name named = name_of(projection, id);
    if (named.name == nullptr || left_out(projection, id, stored)) {
        return false;
    }
    unit_of_measure unit;
    switch (named.unit) {
    case unit_class::angular:
        unit = first_valid_unit(projection.angular_unit, unit_degree());
        break;
    case unit_class::linear:
        unit = system_unit != nullptr ? *system_unit : projection.linear_unit;
        break;
    default:
        unit = projection.scale_unit;
        break;
    }
    const bool convert = unit.factor != 1.0 && std::fabs(unit.factor) > zero_limit;
    const double value = convert ? stored / unit.factor : stored;
    wkt_object node;
    make_parameter(node, named.name, value, wkt::unit_based_precision(unit, extra_decimals));
    if (mode == 1) {
        add_unit(unit, node);
    }
    parent.add_child(std::move(node));
    return true;
}

std::string wkt_writer::write_projection(const map_projection& projection, bool full) const
{
    wkt_object node;
    return write_projection(projection, node, full) ? print(node) : std::string();
}

std::string wkt_writer::write_projection_parameter(const map_projection& projection,
                                                   const projection_parameter& entry) const
{
    wkt_object node;
    if (!write_projection_parameter(projection, entry, node) || node.children.empty()) {
        return {};
    }
    return print(node.children.front());
}

} // namespace Vexlo::geo2
