/*
 * Stores the definition values of a local grid, gives access to them by id as numbers or text, and
 * derives the scale and rotation that the transforms use. Numeric writes end in mark, which
 * records the ids as defined and, when asked to notify, reports a change of angle or scale through
 * parameter_changed. update_grid turns the stored points, scales and azimuths into the result by
 * the definition method and then calls prepare. Setting a point or one system's scale or azimuth
 * does not itself touch the result; update_grid has to run for the result to follow.
 */
#include "geo2/projections/local_grid_item.h"

#include "foundation/base/format.h"
#include "foundation/text/number_parse.h"
#include "geo2/projections/projection_math.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Vexlo::geo2 {

namespace {

using namespace projection_angles;
// Distances and height differences below this (metres) define no scale or bearing.
constexpr double degenerate_length = 1e-4;

// Names must match exactly, while factors may differ by the tolerance, so a factor written with 15
// decimals and read back still compares equal.
bool units_equal(const unit_of_measure& a, const unit_of_measure& b)
{
    return a.name == b.name && std::fabs(a.factor - b.factor) <= unit_factor_tolerance;
}

axis_pair single_azimuth(double a) { return {a + half_pi, a}; }

// sqrt((x^2 + y^2) / 2) of the normalised triple.
double mean_scale(const point3& s)
{
    // Normalising first keeps zeros out of the mean: (2, 0, 1) becomes (2, 2, 1) and gives 2,
    // where the raw values would give about 1.414.
    const point3 n = normalised_scale(s);
    return std::sqrt((n.x * n.x + n.y * n.y) / 2.0);
}

} // namespace

// x has to be settled before y, because a zero y takes the corrected x: (0, 0, 0) gives (1, 1, 1)
// and (2, 0, 0) gives (2, 2, 1). Negative values keep their sign, and NaN passes through, since
// its comparison with the limit is false.
point3 normalised_scale(const point3& s)
{
    point3 n = s;
    if (std::fabs(n.x) <= zero_limit) {
        n.x = 1.0;
    }
    if (std::fabs(n.y) <= zero_limit) {
        n.y = n.x;
    }
    if (std::fabs(n.z) <= zero_limit) {
        n.z = 1.0;
    }
    return n;
}

// (2, 0, 4) is first completed to (2, 2, 4) and then gives (0.5, 0.5, 0.25), so a zero component
// is never divided by.
point3 reciprocal_scale(const point3& s)
{
    const point3 n = normalised_scale(s);
    return {1.0 / n.x, 1.0 / n.y, 1.0 / n.z};
}

// lg_count is one past the highest id, 49, and also spans the unassigned numbers 6 and 7. A new id
// must be placed below it.
local_grid_item::local_grid_item() : parameter_item(lg_count) {}

// The azimuth and rotation pairs compare exactly, so grids that reach the same rotation by
// different arithmetic can be unequal; unit factors have a tolerance. The marks of defined ids are
// not compared. A new data member has to be added here by hand.
bool local_grid_item::operator==(const local_grid_item& other) const
{
    return item_name() == other.item_name() && status == other.status && authority.name == other.authority.name &&
           authority.code == other.authority.code && method.name == other.method.name &&
           method.authority.name == other.method.authority.name &&
           method.authority.code == other.method.authority.code && units_equal(linear_unit, other.linear_unit) &&
           units_equal(angular_unit, other.angular_unit) && units_equal(scale_unit, other.scale_unit) &&
           area.name == other.area.name && area.west == other.area.west && area.east == other.area.east &&
           area.south == other.area.south && area.north == other.area.north && local_origin_ == other.local_origin_ && local_to_ == other.local_to_ &&
           global_origin_ == other.global_origin_ && global_to_ == other.global_to_ &&
           local_scale_ == other.local_scale_ && global_scale_ == other.global_scale_ &&
           result_scale_ == other.result_scale_ && local_azimuth_ == other.local_azimuth_ &&
           global_azimuth_ == other.global_azimuth_ && result_rotation_ == other.result_rotation_ &&
           auxiliary_scale_ == other.auxiliary_scale_ && vertical_offset_ == other.vertical_offset_ &&
           auxiliary_length_ == other.auxiliary_length_ && definition_method_ == other.definition_method_;
}

// Marks each id, then sends at most one notification for the whole group, carrying the highest id
// that needs a prepare: for lg_scale_x and lg_scale_y that is lg_scale_y. Points need none,
// because prepare works from the result scale and rotation alone.
void local_grid_item::mark(std::initializer_list<local_grid_parameter_id_t> ids, bool notify)
{
    local_grid_parameter_id_t highest = lg_name;
    bool needed = false;
    for (local_grid_parameter_id_t id : ids) {
        mark_defined(id, false);
        if (needs_prepare(id)) {
            needed = true;
            highest = std::max(highest, id);
        }
    }
    if (notify && needed) {
        parameter_changed(highest);
    }
}

// Like the other point setters, this marks all three coordinates, even when set_parameter has
// changed only one of them.
void local_grid_item::set_local_origin(const point3& p, bool notify)
{
    local_origin_ = p;
    mark({lg_local_x, lg_local_y, lg_local_z}, notify);
}

void local_grid_item::set_local_to(const point3& p, bool notify)
{
    local_to_ = p;
    mark({lg_local_to_x, lg_local_to_y, lg_local_to_z}, notify);
}

void local_grid_item::set_global_origin(const point3& p, bool notify)
{
    global_origin_ = p;
    mark({lg_global_x, lg_global_y, lg_global_z}, notify);
}

void local_grid_item::set_global_to(const point3& p, bool notify)
{
    global_to_ = p;
    mark({lg_global_to_x, lg_global_to_y, lg_global_to_z}, notify);
}

void local_grid_item::set_local_scale(const point3& s, bool notify)
{
    local_scale_ = normalised_scale(s);
    // The z scale is stored too but has no id of its own, so only x and y can be marked.
    mark({lg_local_scale_x, lg_local_scale_y}, notify);
}

void local_grid_item::set_global_scale(const point3& s, bool notify)
{
    // A triple that comes in here is a divisor in the one-point branch of update_grid, so its
    // zeros are replaced before it is stored.
    global_scale_ = normalised_scale(s);
    mark({lg_global_scale_x, lg_global_scale_y}, notify);
}

// With local equal to the result and global 1, a later one-point derivation divides s by 1 and
// returns the same scale.
void local_grid_item::set_result_scale(const point3& s, bool notify)
{
    result_scale_ = s;
    local_scale_ = s;
    global_scale_ = {1.0, 1.0, 1.0};
    mark({lg_scale_x, lg_scale_y}, notify);
}

void local_grid_item::set_local_azimuth(const axis_pair& a, bool notify)
{
    local_azimuth_ = a;
    mark({lg_local_azimuth_x, lg_local_azimuth_y}, notify);
}

void local_grid_item::set_global_azimuth(const axis_pair& a, bool notify)
{
    global_azimuth_ = a;
    mark({lg_global_azimuth_x, lg_global_azimuth_y}, notify);
}

// The azimuth pairs stay as they are, so a later one-point or two-point derivation replaces this
// rotation with its own.
void local_grid_item::set_result_rotation(const axis_pair& r, bool notify)
{
    result_rotation_ = r;
    mark({lg_rotation_x, lg_rotation_y}, notify);
}

std::string local_grid_item::method_text(int32_t m)
{
    switch (m) {
    case local_grid_one_point:
        return "ONE POINT";
    case local_grid_two_points:
        return "TWO POINTS";
    case local_grid_p6_right:
        return "P6 RIGHT";
    case local_grid_p6_left:
        return "P6 LEFT";
    default:
        return "default";
    }
}

void local_grid_item::derive_vertical_offset()
{
    vertical_offset_ = global_origin_.z - local_origin_.z * result_scale_.z;
}

// 0 keeps the stored method, which is why callers that have just written definition_method_ pass
// 0. Methods other than one point and two points leave scale and rotation untouched and only
// prepare.
void local_grid_item::update_grid(int32_t m)
{
    if (m != 0 && m != definition_method_) {
        definition_method_ = m;
        mark_defined(lg_definition_method, false);
    }
    if (definition_method_ == local_grid_one_point) {
        // Scales are divided and azimuths subtracted: local 1.0002 over global 0.9996 gives about
        // 1.0006, and a global azimuth of 0.5 less a local one of 0.2 gives a rotation of 0.3.
        result_scale_ = {local_scale_.x / global_scale_.x, local_scale_.y / global_scale_.y,
                         local_scale_.z / global_scale_.z};
        result_rotation_ = {global_azimuth_.x - local_azimuth_.x, global_azimuth_.y - local_azimuth_.y};
        derive_vertical_offset();
    } else if (definition_method_ == local_grid_two_points) {
        const double lx = local_to_.x - local_origin_.x;
        const double ly = local_to_.y - local_origin_.y;
        const double gx = global_to_.x - global_origin_.x;
        const double gy = global_to_.y - global_origin_.y;
        const double local_distance = std::hypot(lx, ly);
        const double global_distance = std::hypot(gx, gy);
        // A line shorter than 0.1 mm has no usable bearing, and a zero global distance would be a
        // zero divisor. Scale 1 and rotation 0 leave a pure shift between the origins in plan.
        if (local_distance < degenerate_length || global_distance < degenerate_length) {
            result_scale_.x = result_scale_.y = 1.0;
            result_rotation_ = {};
        } else {
            result_scale_.x = result_scale_.y = local_distance / global_distance;
            // atan2 takes x first, which measures the bearing from the y axis towards the x axis.
            // A local line (0, 100) and a global line (200, 0) have bearings 0 and pi/2, so r is
            // pi/2 and the scale 0.5; global_to_local then turns (200, 0) into (0, 100). The
            // difference is not wrapped to one turn, which does not affect sine and cosine.
            const double r = std::atan2(gx, gy) - std::atan2(lx, ly);
            result_rotation_ = {r, r};
        }
        const double lz = local_to_.z - local_origin_.z;
        const double gz = global_to_.z - global_origin_.z;
        // The height scale is independent of the plan scale: differences of 5 local and 10 global
        // give 0.5, while points level in either system give 1. Differences of opposite sign give
        // a negative scale.
        result_scale_.z = std::fabs(lz) < degenerate_length || std::fabs(gz) < degenerate_length ? 1.0 : lz / gz;
        // Has to follow the line above, because the offset is computed with the z scale.
        derive_vertical_offset();
    }
    prepare();
}

double local_grid_item::get_parameter(local_grid_parameter_id_t id) const
{
    switch (id) {
    case lg_local_x:
        return local_origin_.x;
    case lg_local_y:
        return local_origin_.y;
    case lg_local_z:
        return local_origin_.z;
    case lg_local_to_x:
        return local_to_.x;
    case lg_local_to_y:
        return local_to_.y;
    case lg_local_to_z:
        return local_to_.z;
    case lg_local_scale_x:
        return local_scale_.x;
    case lg_local_scale_y:
        return local_scale_.y;
    case lg_local_scale:
        return mean_scale(local_scale_);
    case lg_local_azimuth_x:
        return local_azimuth_.x;
    case lg_local_azimuth_y:
        return local_azimuth_.y;
    case lg_local_azimuth:
        return std::min(local_azimuth_.x, local_azimuth_.y);
    case lg_global_x:
        return global_origin_.x;
    case lg_global_y:
        return global_origin_.y;
    case lg_global_z:
        return global_origin_.z;
    case lg_global_to_x:
        return global_to_.x;
    case lg_global_to_y:
        return global_to_.y;
    case lg_global_to_z:
        return global_to_.z;
    case lg_global_scale_x:
        return global_scale_.x;
    case lg_global_scale_y:
        return global_scale_.y;
    case lg_global_scale:
        return mean_scale(global_scale_);
    case lg_global_azimuth_x:
        return global_azimuth_.x;
    case lg_global_azimuth_y:
        return global_azimuth_.y;
    case lg_global_azimuth:
        return std::min(global_azimuth_.x, global_azimuth_.y);
    case lg_scale_x:
        // The stored triple can still hold a zero that set_result_scale accepted, so the read
        // returns what prepare would make of it.
        return normalised_scale(result_scale_).x;
    case lg_scale_y:
        return normalised_scale(result_scale_).y;
    case lg_scale:
        return mean_scale(result_scale_);
    case lg_rotation_x:
        return result_rotation_.x;
    case lg_rotation_y:
        return result_rotation_.y;
    case lg_rotation:
        return std::min(result_rotation_.x, result_rotation_.y);
    case lg_auxiliary_scale_x:
        return auxiliary_scale_.x;
    case lg_auxiliary_scale_y:
        return auxiliary_scale_.y;
    case lg_auxiliary_scale:
        return std::min(auxiliary_scale_.x, auxiliary_scale_.y);
    case lg_vertical_offset:
        return vertical_offset_;
    case lg_auxiliary_length:
        return auxiliary_length_;
    // Text ids and lg_definition_method have no number here and read 0; parameter_text serves
    // them.
    default:
        return 0.0;
    }
}

// A single component of a point, scale, azimuth or rotation is written by copying the stored
// group, replacing one entry and calling the group's setter, so its normalising and marking apply.
// The auxiliary pair is written in place. Cases that break store their value directly and mark
// only their own id at the end.
void local_grid_item::set_parameter(local_grid_parameter_id_t id, double v, bool notify)
{
    switch (id) {
    case lg_local_x:
    case lg_local_y:
    case lg_local_z: {
        point3 p = local_origin_;
        (id == lg_local_x ? p.x : id == lg_local_y ? p.y : p.z) = v;
        set_local_origin(p, notify);
        return;
    }
    case lg_local_to_x:
    case lg_local_to_y:
    case lg_local_to_z: {
        point3 p = local_to_;
        (id == lg_local_to_x ? p.x : id == lg_local_to_y ? p.y : p.z) = v;
        set_local_to(p, notify);
        return;
    }
    case lg_global_x:
    case lg_global_y:
    case lg_global_z: {
        point3 p = global_origin_;
        (id == lg_global_x ? p.x : id == lg_global_y ? p.y : p.z) = v;
        set_global_origin(p, notify);
        return;
    }
    case lg_global_to_x:
    case lg_global_to_y:
    case lg_global_to_z: {
        point3 p = global_to_;
        (id == lg_global_to_x ? p.x : id == lg_global_to_y ? p.y : p.z) = v;
        set_global_to(p, notify);
        return;
    }
    case lg_local_scale_x:
    case lg_local_scale_y: {
        point3 s = local_scale_;
        (id == lg_local_scale_x ? s.x : s.y) = v;
        set_local_scale(s, notify);
        return;
    }
    case lg_local_scale:
        local_scale_ = {v, v, 1.0};
        break;
    case lg_local_azimuth_x:
    case lg_local_azimuth_y: {
        axis_pair a = local_azimuth_;
        (id == lg_local_azimuth_x ? a.x : a.y) = v;
        set_local_azimuth(a, notify);
        return;
    }
    case lg_local_azimuth:
        local_azimuth_ = single_azimuth(v);
        break;
    case lg_global_scale_x:
    case lg_global_scale_y: {
        point3 s = global_scale_;
        (id == lg_global_scale_x ? s.x : s.y) = v;
        set_global_scale(s, notify);
        return;
    }
    case lg_global_scale:
        global_scale_ = {v, v, 1.0};
        break;
    case lg_global_azimuth_x:
    case lg_global_azimuth_y: {
        axis_pair a = global_azimuth_;
        (id == lg_global_azimuth_x ? a.x : a.y) = v;
        set_global_azimuth(a, notify);
        return;
    }
    case lg_global_azimuth:
        global_azimuth_ = single_azimuth(v);
        break;
    case lg_scale_x:
    case lg_scale_y: {
        point3 s = result_scale_;
        (id == lg_scale_x ? s.x : s.y) = v;
        set_result_scale(s, notify);
        return;
    }
    case lg_scale:
        // The three scales are written together so that local / global equals the result: for v =
        // 0.9996 the one-point derivation gives 0.9996 / 1 again.
        local_scale_ = {v, v, 1.0};
        global_scale_ = {1.0, 1.0, 1.0};
        result_scale_ = {v, v, 1.0};
        break;
    case lg_rotation_x:
    case lg_rotation_y: {
        axis_pair r = result_rotation_;
        (id == lg_rotation_x ? r.x : r.y) = v;
        set_result_rotation(r, notify);
        return;
    }
    case lg_rotation:
        // The local pair stands for azimuth 0, so global less local is v on both axes, and a
        // one-point derivation reproduces the rotation stored here.
        local_azimuth_ = {half_pi, 0.0};
        global_azimuth_ = single_azimuth(v);
        result_rotation_ = {v, v};
        break;
    case lg_auxiliary_scale_x:
    case lg_auxiliary_scale_y:
        (id == lg_auxiliary_scale_x ? auxiliary_scale_.x : auxiliary_scale_.y) = v;
        mark({lg_auxiliary_scale_x, lg_auxiliary_scale_y}, notify);
        return;
    case lg_auxiliary_scale:
        auxiliary_scale_ = {v, v};
        break;
    case lg_vertical_offset:
        // The local height of the global zero: marks the two origin heights, not its own id.
        local_origin_.z = v;
        global_origin_.z = 0.0;
        vertical_offset_ = v;
        mark({lg_local_z, lg_global_z}, notify);
        return;
    case lg_auxiliary_length:
        auxiliary_length_ = v;
        break;
    default:
        // Ids without a numeric value leave before mark, so nothing is changed, marked or
        // notified.
        return;
    }
    mark({id}, notify);
}

// Numeric ids are forwarded to set_parameter, with a neutral fallback for unreadable text: 0 for
// lengths and angles, 1 for scales. The number is taken as metres or radians; the unit factors are
// not applied.
void local_grid_item::set_parameter_text(local_grid_parameter_id_t id, const std::string& text, bool notify)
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
        // A value within the tolerance of 0 keeps the old factor, so the text "0" changes nothing,
        // while unreadable text sets 1.
        if (std::fabs(f) > unit_factor_tolerance) {
            u.factor = f;
        }
    };
    switch (id) {
    case lg_name:
        named_item::name = text;
        break;
    case lg_status:
        set_status(static_cast<status_type_t>(to_int_or_default(text, 0)));
        break;
    case lg_authority_name:
        authority.name = text;
        break;
    case lg_authority_code:
        authority.code = to_int_or_default(text, 0);
        break;
    case lg_method_authority_name:
        method.authority.name = text;
        break;
    case lg_method_authority_code:
        method.authority.code = to_int_or_default(text, 0);
        break;
    case lg_linear_unit_name:
        linear_unit.name = text;
        break;
    case lg_linear_unit_factor:
        set_factor(linear_unit);
        break;
    case lg_angular_unit_name:
        angular_unit.name = text;
        break;
    case lg_angular_unit_factor:
        set_factor(angular_unit);
        break;
    case lg_scale_unit_name:
        scale_unit.name = text;
        break;
    case lg_scale_unit_factor:
        set_factor(scale_unit);
        break;
    default:
        break;
    }
}

// The plan coordinates of both origins count as present from the start, when they read 0.
// Authority and unit ids answer from the stored content, so a name and its code or factor are
// present or absent together.
bool local_grid_item::has_parameter(local_grid_parameter_id_t id) const
{
    switch (id) {
    case lg_local_x:
    case lg_local_y:
    case lg_global_x:
    case lg_global_y:
        return true;
    case lg_authority_name:
    case lg_authority_code:
        return has_authority();
    case lg_method_authority_name:
    case lg_method_authority_code:
        return method.authority.code >= 0 && !method.authority.name.empty();
    case lg_linear_unit_name:
    case lg_linear_unit_factor:
        return unit_is_defined(linear_unit);
    case lg_angular_unit_name:
    case lg_angular_unit_factor:
        return unit_is_defined(angular_unit);
    case lg_scale_unit_name:
    case lg_scale_unit_factor:
        return unit_is_defined(scale_unit);
    default:
        return parameter_item::has_parameter(id);
    }
}

// The first switch takes ids with a form of their own, the second formats the rest by kind. The
// auxiliary scales must be caught in the first, because their kind would give them 15 decimals in
// place of 4.
std::string local_grid_item::parameter_text(local_grid_parameter_id_t id) const
{
    switch (id) {
    case lg_name:
        return item_name();
    case lg_status:
        return to_string_int(static_cast<int32_t>(status));
    case lg_authority_name:
        return authority.name;
    case lg_authority_code:
        return to_string_int(authority.code);
    case lg_method_authority_name:
        return method.authority.name;
    case lg_method_authority_code:
        return to_string_int(method.authority.code);
    case lg_auxiliary_scale_x:
    case lg_auxiliary_scale_y:
    case lg_auxiliary_scale:
        return to_string_fixed(get_parameter(id), 4);
    case lg_linear_unit_name:
        return linear_unit.name;
    case lg_linear_unit_factor:
        return to_string_fixed(linear_unit.factor, 15);
    case lg_angular_unit_name:
        return angular_unit.name;
    case lg_angular_unit_factor:
        return to_string_fixed(angular_unit.factor, 15);
    case lg_scale_unit_name:
        return scale_unit.name;
    case lg_scale_unit_factor:
        return to_string_fixed(scale_unit.factor, 15);
    case lg_definition_method:
        return method_text(definition_method_);
    default:
        break;
    }
    switch (parameter_kind(id)) {
    case unit_kind_linear:
        return to_string_fixed(get_parameter(id), 4);
    case unit_kind_angular:
        // Ten decimals of a radian leave a rounding error of at most 5e-11, about 0.005 mm at a
        // distance of 100 km.
        return to_string_fixed(get_parameter(id), 10);
    case unit_kind_scale:
        return to_string_fixed(get_parameter(id), 15);
    default:
        return "unknown parameter";
    }
}

// parameter_text picks its decimals from this kind, so a new numeric id needs a case here as well
// as in get_parameter and set_parameter; without one its text is "unknown parameter".
int32_t local_grid_item::parameter_kind(local_grid_parameter_id_t id) const
{
    switch (id) {
    case lg_local_x:
    case lg_local_y:
    case lg_local_z:
    case lg_local_to_x:
    case lg_local_to_y:
    case lg_local_to_z:
    case lg_global_x:
    case lg_global_y:
    case lg_global_z:
    case lg_global_to_x:
    case lg_global_to_y:
    case lg_global_to_z:
    case lg_vertical_offset:
    case lg_auxiliary_length:
        return unit_kind_linear;
    case lg_local_azimuth_x:
    case lg_local_azimuth_y:
    case lg_local_azimuth:
    case lg_global_azimuth_x:
    case lg_global_azimuth_y:
    case lg_global_azimuth:
    case lg_rotation_x:
    case lg_rotation_y:
    case lg_rotation:
        return unit_kind_angular;
    case lg_local_scale_x:
    case lg_local_scale_y:
    case lg_local_scale:
    case lg_global_scale_x:
    case lg_global_scale_y:
    case lg_global_scale:
    case lg_scale_x:
    case lg_scale_y:
    case lg_scale:
    case lg_auxiliary_scale_x:
    case lg_auxiliary_scale_y:
    case lg_auxiliary_scale:
        return unit_kind_scale;
    default:
        return unit_kind_none;
    }
}

// Replaces the descriptive units only: stored coordinates and angles are not rescaled, and angles
// remain in radians although the unit is the degree.
void local_grid_item::set_default_units()
{
    linear_unit = unit_meter();
    angular_unit = unit_degree();
    scale_unit = unit_unity();
}

void local_grid_item::set_default_area()
{
    area = world_area();
    validate_area();
}

} // namespace Vexlo::geo2
