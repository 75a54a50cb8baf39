#include "geo2/projections/projection_item.h"

#include "foundation/base/format.h"
#include "foundation/text/number_parse.h"
#include "geo2/items/position_item.h"

#include <algorithm>
#include <cmath>

namespace Vexlo::geo2 {

namespace {

// A scale factor at or below this magnitude counts as absent.

// The stored form of a false origin under an orientation, and back (the map is its own inverse).
grid_origin orientation_signed(const grid_origin& o, int32_t orientation)
{
    switch (orientation) {
    case orientation_west_south:
        return {-o.easting, -o.northing};
    case orientation_west_north:
        return {-o.easting, o.northing};
    default:
        return o;
    }
}

} // namespace

projection_item::projection_item() : parameter_item(pp_count) {}

projection_item::projection_item(const datum_ellipsoid& e, const geographic_origin& origin,
                                 const grid_origin& false_origin, double k0)
    : parameter_item(pp_count), ellipsoid_(e), origin_(origin), false_origin_(false_origin), k0_(k0)
{
    projection_item::set_scale_factor(k0, k0, 1.0);
}

projection_item::projection_item(const datum_sphere& s, const geographic_origin& origin,
                                 const grid_origin& false_origin, double k0)
    : projection_item(datum_ellipsoid(s.name, s.radius, 0.0), origin, false_origin, k0)
{
}

void projection_item::set_scale_factor(const axis_scale& k)
{
    axis_ = k;
    if (std::fabs(axis_.x) <= zero_limit) {
        axis_.x = 1.0;
    }
    if (std::fabs(axis_.y) <= zero_limit) {
        axis_.y = axis_.x;
    }
    if (std::fabs(axis_.z) <= zero_limit) {
        axis_.z = 1.0;
    }
    inverse_axis_ = {1.0 / axis_.x, 1.0 / axis_.y, 1.0 / axis_.z};
}

void projection_item::set_scale_factor(double kx, double ky, double kz) { set_scale_factor(axis_scale{kx, ky, kz}); }

void projection_item::set_scale_factor(double k) { set_scale_factor(k, k, 1.0); }

void projection_item::define_exactly(std::initializer_list<projection_parameter_id_t> ids)
{
    std::fill(defined.begin(), defined.end(), 0u);
    for (projection_parameter_id_t id : ids) {
        mark_defined(id, false);
    }
}

void projection_item::mark_and_notify(std::initializer_list<projection_parameter_id_t> ids, bool notify)
{
    bool needed = false;
    projection_parameter_id_t highest = *ids.begin();
    for (projection_parameter_id_t id : ids) {
        mark_defined(id, false);
        needed = needed || needs_prepare(id);
        highest = std::max(highest, id);
    }
    if (notify && needed) {
        parameter_changed(highest);
    }
}

void projection_item::negate_stored_false_origin(bool easting, bool northing)
{
    if (easting) {
        false_origin_.easting = -false_origin_.easting;
    }
    if (northing) {
        false_origin_.northing = -false_origin_.northing;
    }
}

void projection_item::set_ellipsoid(const datum_ellipsoid& e, bool notify)
{
    ellipsoid_ = e;
    mark_and_notify({pp_ellipsoid}, notify);
}

void projection_item::set_origin(const geographic_origin& o, bool notify)
{
    origin_ = o;
    mark_and_notify({pp_latitude_of_origin, pp_longitude_of_origin}, notify);
}

grid_origin projection_item::false_origin() const { return orientation_signed(false_origin_, orientation_); }

void projection_item::set_false_origin(const grid_origin& o, bool notify)
{
    false_origin_ = orientation_signed(o, orientation_);
    mark_and_notify({pp_false_easting, pp_false_northing}, notify);
}

void projection_item::set_standard_parallel_1(double value, bool notify)
{
    standard_parallel_1_ = value;
    mark_and_notify({pp_standard_parallel_1}, notify);
}

void projection_item::set_standard_parallel_2(double value, bool notify)
{
    standard_parallel_2_ = value;
    mark_and_notify({pp_standard_parallel_2}, notify);
}

void projection_item::set_azimuth(double value, bool notify)
{
    azimuth_ = value;
    mark_and_notify({pp_azimuth}, notify);
}

void projection_item::set_rectified_grid_angle(double value, bool notify)
{
    rectified_grid_angle_ = value;
    mark_and_notify({pp_rectified_grid_angle}, notify);
}

void projection_item::set_radius_of_auxiliary_sphere(double value, bool notify)
{
    radius_of_auxiliary_sphere_ = value;
    mark_and_notify({pp_radius_of_auxiliary_sphere}, notify);
}

void projection_item::set_vertical_offset(double value, bool notify)
{
    vertical_offset_ = value;
    mark_and_notify({pp_vertical_offset}, notify);
}

void projection_item::set_variant(int32_t value, bool notify)
{
    if (value == variant_) {
        return;
    }
    variant_ = value;
    mark_and_notify({pp_variant}, notify);
}

void projection_item::set_orientation(int32_t value, bool notify)
{
    if (value == orientation_) {
        return;
    }
    orientation_ = value;
    mark_and_notify({pp_orientation}, notify);
}

double projection_item::get_parameter(projection_parameter_id_t id) const
{
    switch (id) {
    case pp_latitude_of_origin:
        return origin_.latitude;
    case pp_longitude_of_origin:
        return origin_.longitude;
    case pp_false_easting:
        return false_origin().easting;
    case pp_false_northing:
        return false_origin().northing;
    case pp_scale_factor:
        return k0_;
    case pp_standard_parallel_1:
        return standard_parallel_1_;
    case pp_standard_parallel_2:
        return standard_parallel_2_;
    case pp_azimuth:
        return azimuth_;
    case pp_rectified_grid_angle:
        return rectified_grid_angle_;
    case pp_zone_width:
        return zone_width_;
    case pp_radius_of_auxiliary_sphere:
        return radius_of_auxiliary_sphere_;
    case pp_vertical_offset:
        return vertical_offset_;
    case pp_accuracy:
        return accuracy_;
    default:
        return 0.0;
    }
}

void projection_item::set_parameter(projection_parameter_id_t id, double value, bool notify)
{
    switch (id) {
    case pp_latitude_of_origin:
        set_origin({origin_.longitude, value}, notify);
        return;
    case pp_longitude_of_origin:
        set_origin({value, origin_.latitude}, notify);
        return;
    case pp_false_easting: {
        const grid_origin given = false_origin();
        set_false_origin({value, given.northing}, notify);
        return;
    }
    case pp_false_northing: {
        const grid_origin given = false_origin();
        set_false_origin({given.easting, value}, notify);
        return;
    }
    case pp_scale_factor:
        if (std::fabs(value) <= zero_limit) {
            return;
        }
        set_scale_factor(value);
        k0_ = value;
        break;
    case pp_standard_parallel_1:
        standard_parallel_1_ = value;
        break;
    case pp_standard_parallel_2:
        standard_parallel_2_ = value;
        break;
    case pp_azimuth:
        azimuth_ = value;
        break;
    case pp_rectified_grid_angle:
        rectified_grid_angle_ = value;
        break;
    case pp_zone_width:
        zone_width_ = value;
        break;
    case pp_radius_of_auxiliary_sphere:
        radius_of_auxiliary_sphere_ = value;
        break;
    case pp_vertical_offset:
        vertical_offset_ = value;
        break;
    case pp_accuracy:
        accuracy_ = value;
        break;
    default:
        return;
    }
    mark_and_notify({id}, notify);
}

void projection_item::set_parameter_text(projection_parameter_id_t id, const std::string& text, bool notify)
{
    if (is_linear_parameter(id) || is_angular_parameter(id)) {
        set_parameter(id, to_double_or_default(text, 0.0), notify);
        return;
    }
    if (is_scale_parameter(id)) {
        set_parameter(id, to_double_or_default(text, 1.0), notify);
        return;
    }
    auto set_factor = [&text](unit_of_measure& u) {
        const double f = to_double_or_default(text, 1.0);
        if (std::fabs(f) > unit_factor_tolerance) {
            u.factor = f;
        }
    };
    switch (id) {
    case pp_name:
        set_item_name(text);
        break;
    case pp_status:
        set_status(static_cast<status_type_t>(to_int_or_default(text, 0)));
        break;
    case pp_authority_name:
        authority.name = text;
        break;
    case pp_authority_code:
        authority.code = to_int_or_default(text, 0);
        break;
    case pp_method_authority_name:
        method.authority.name = text;
        break;
    case pp_method_authority_code:
        method.authority.code = to_int_or_default(text, 0);
        break;
    case pp_linear_unit_name:
        linear_unit.name = text;
        break;
    case pp_linear_unit_factor:
        set_factor(linear_unit);
        break;
    case pp_angular_unit_name:
        angular_unit.name = text;
        break;
    case pp_angular_unit_factor:
        set_factor(angular_unit);
        break;
    case pp_scale_unit_name:
        scale_unit.name = text;
        break;
    case pp_scale_unit_factor:
        set_factor(scale_unit);
        break;
    default:
        break;
    }
}

bool projection_item::has_parameter(projection_parameter_id_t id) const
{
    switch (id) {
    case pp_authority_name:
    case pp_authority_code:
        return has_authority();
    case pp_method_authority_name:
    case pp_method_authority_code:
        return method.authority.code >= 0 && !method.authority.name.empty();
    case pp_linear_unit_name:
    case pp_linear_unit_factor:
        return unit_is_defined(linear_unit);
    case pp_angular_unit_name:
    case pp_angular_unit_factor:
        return unit_is_defined(angular_unit);
    case pp_scale_unit_name:
    case pp_scale_unit_factor:
        return unit_is_defined(scale_unit);
    default:
        return parameter_item::has_parameter(id);
    }
}

std::string projection_item::parameter_text(projection_parameter_id_t id) const
{
    switch (id) {
    case pp_name:
        return item_name();
    case pp_status:
        return to_string_int(static_cast<int32_t>(status));
    case pp_authority_name:
        return authority.name;
    case pp_authority_code:
        return to_string_int(authority.code);
    case pp_method_authority_name:
        return method.authority.name;
    case pp_method_authority_code:
        return to_string_int(method.authority.code);
    case pp_ellipsoid:
        return ellipsoid_.name;
    case pp_latitude_of_origin:
    case pp_longitude_of_origin:
    case pp_standard_parallel_1:
    case pp_standard_parallel_2:
    case pp_azimuth:
    case pp_rectified_grid_angle:
    case pp_zone_width:
        return to_string_fixed(get_parameter(id), 16);
    case pp_false_easting:
    case pp_false_northing:
    case pp_radius_of_auxiliary_sphere:
    case pp_vertical_offset:
    case pp_accuracy:
        return to_string_fixed(get_parameter(id), 4);
    case pp_scale_factor:
        return to_string_fixed(k0_, 15);
    case pp_linear_unit_name:
        return linear_unit.name;
    case pp_linear_unit_factor:
        return to_string_fixed(linear_unit.factor, 15);
    case pp_angular_unit_name:
        return angular_unit.name;
    case pp_angular_unit_factor:
        return to_string_fixed(angular_unit.factor, 15);
    case pp_scale_unit_name:
        return scale_unit.name;
    case pp_scale_unit_factor:
        return to_string_fixed(scale_unit.factor, 15);
    case pp_variant:
        switch (variant_) {
        case 1:
            return "A";
        case 2:
            return "B";
        case 3:
            return "C";
        default:
            return "default";
        }
    case pp_orientation:
        switch (orientation_) {
        case orientation_east_north:
            return "E N";
        case orientation_west_south:
            return "W S";
        case orientation_west_north:
            return "W N";
        default:
            return "default";
        }
    default:
        return "unknown parameter";
    }
}

int32_t projection_item::parameter_kind(projection_parameter_id_t id) const
{
    switch (id) {
    case pp_latitude_of_origin:
    case pp_longitude_of_origin:
    case pp_standard_parallel_1:
    case pp_standard_parallel_2:
    case pp_azimuth:
    case pp_rectified_grid_angle:
    case pp_zone_width:
        return unit_kind_angular;
    case pp_false_easting:
    case pp_false_northing:
    case pp_radius_of_auxiliary_sphere:
    case pp_vertical_offset:
    case pp_accuracy:
        return unit_kind_linear;
    case pp_scale_factor:
        return unit_kind_scale;
    default:
        return unit_kind_none;
    }
}

void projection_item::set_default_units()
{
    linear_unit = unit_meter();
    angular_unit = unit_degree();
    scale_unit = unit_unity();
}

void projection_item::set_default_area()
{
    area = world_area();
    validate_area();
}

} // namespace Vexlo::geo2
