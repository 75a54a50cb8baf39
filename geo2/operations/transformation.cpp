/*
 * Holds the parameters of a datum transformation, converts them to and from text by numbered id,
 * and binds one transformation to a named source and target datum. Setters store a value and mark
 * its id as defined, passing the notify flag on. A definition mirrors its datum names and indexes
 * into the transformation it holds, asks that transformation to build or create operations, and
 * puts the datum names on them. When positions are processed, the operation base swaps a
 * geographic position for the geocentric result of the same node's datum operation before running
 * the ordinary step.
 */
#include "geo2/operations/transformation.h"
#include "foundation/base/c_number.h"

#include "foundation/text/number_parse.h"
#include "geo2/operations/transformation_matrix.h"

#include <cmath>
#include <cstdio>

namespace Vexlo::geo2 {

namespace {

// The buffer fits the longest finite value at the precisions used here: 309 integer digits, a
// point, 15 decimals, a sign and the terminator make 327 characters.
std::string fixed_text(double value, int decimals)
{
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

// A number read from a text; `fallback` when the text is not a number.
double number_or(const std::string& text, double fallback)
{
    const char* begin = text.c_str();
    const char* end = nullptr;
    const double value = read_c_double(begin, &end);
    // An end pointer that has not moved means no number was read. Nothing checks that the whole
    // text was consumed, so characters after a leading number do not trigger the fallback.
    if (end == begin) {
        return fallback;
    }
    return value;
}

} // namespace

transformation_item::transformation_item() : parameter_item(tp_count) {}

// Marks the three offsets as defined without notifying, because the object is still under
// construction. Type and kind are stored but not marked. A scale that set_scale refuses leaves the
// default 1.0 in place and tp_scale unmarked.
transformation_item::transformation_item(int32_t type, int32_t kind, const point3& offset, double scale)
    : parameter_item(tp_count), type_(type), kind_(kind), offset_(offset)
{
    mark_defined(tp_offset_x, false);
    mark_defined(tp_offset_y, false);
    mark_defined(tp_offset_z, false);
    set_scale(scale, false);
}

// Delegates first, so offset and scale are already stored and marked when the ellipsoids are
// added.
transformation_item::transformation_item(int32_t type, int32_t kind, const datum_ellipsoid& source,
                                         const datum_ellipsoid& target, const point3& offset, double scale)
    : transformation_item(type, kind, offset, scale)
{
    source_ellipsoid_ = source;
    target_ellipsoid_ = target;
    mark_defined(tp_source_ellipsoid, false);
    mark_defined(tp_target_ellipsoid, false);
}

// Copies both bases and then the item's own fields; a new field has to be added here by hand,
// while the defaulted copy constructor picks it up by itself.
transformation_item& transformation_item::operator=(const transformation_item& other)
{
    if (this != &other) {
        geodetic_method_item::operator=(other);
        parameter_item::operator=(other);
        source_ellipsoid_ = other.source_ellipsoid_;
        target_ellipsoid_ = other.target_ellipsoid_;
        type_ = other.type_;
        kind_ = other.kind_;
        offset_ = other.offset_;
        scale_ = other.scale_;
        inverse_scale_ = other.inverse_scale_;
        accuracy_ = other.accuracy_;
        variant_ = other.variant_;
        second_variant_ = other.second_variant_;
        // Runs last, since an override of prepare derives its values from the fields copied above.
        // At this level it does nothing.
        prepare();
    }
    return *this;
}

void transformation_item::set_source_ellipsoid(const datum_ellipsoid& e, bool notify)
{
    source_ellipsoid_ = e;
    mark_defined(tp_source_ellipsoid, notify);
}

void transformation_item::set_target_ellipsoid(const datum_ellipsoid& e, bool notify)
{
    target_ellipsoid_ = e;
    mark_defined(tp_target_ellipsoid, notify);
}

void transformation_item::set_type(int32_t value, bool notify)
{
    type_ = value;
    mark_defined(tp_type, notify);
}

void transformation_item::set_kind(int32_t value, bool notify)
{
    kind_ = value;
    mark_defined(tp_kind, notify);
}

void transformation_item::set_offset(const point3& value, bool notify)
{
    offset_ = value;
    mark_defined(tp_offset_x, false);
    mark_defined(tp_offset_y, false);
    mark_defined(tp_offset_z, false);
    // The three components are marked quietly and reported at most once, under the z id, so a
    // class that recomputes on offset changes does so once per call instead of three times. With
    // this class's own needs_prepare, which names only the ellipsoids, no report is sent.
    if (notify && (needs_prepare(tp_offset_x) || needs_prepare(tp_offset_y) || needs_prepare(tp_offset_z))) {
        parameter_changed(tp_offset_z);
    }
}

void transformation_item::set_scale(double value, bool notify)
{
    // Zero, infinity and NaN are dropped without an error: the old scale, its reciprocal and the
    // defined mark stay as they were. An accepted 1.25 stores 0.8 as the inverse.
    if (value == 0.0 || !std::isfinite(value)) {
        return;
    }
    scale_ = value;
    inverse_scale_ = 1.0 / value;
    mark_defined(tp_scale, notify);
}

void transformation_item::set_accuracy(double value, bool notify)
{
    accuracy_ = value;
    mark_defined(tp_accuracy, notify);
}

void transformation_item::set_variant(int32_t value, bool notify)
{
    // An unchanged value is neither marked nor notified, so setting 0 on a new item leaves
    // tp_variant as it was.
    if (value == variant_) {
        return;
    }
    variant_ = value;
    mark_defined(tp_variant, notify);
}

void transformation_item::set_second_variant(int32_t value, bool notify)
{
    if (value == second_variant_) {
        return;
    }
    second_variant_ = value;
    mark_defined(tp_second_variant, notify);
}

// Covers only the ids stored as double. Any other id gives 0.0, which a caller cannot tell from a
// stored zero; type, kind and the variants are read through their getters or parameter_text.
double transformation_item::get_parameter(transformation_parameter_id_t id) const
{
    switch (id) {
    case tp_offset_x:
        return offset_.x;
    case tp_offset_y:
        return offset_.y;
    case tp_offset_z:
        return offset_.z;
    case tp_scale:
        return scale_;
    case tp_accuracy:
        return accuracy_;
    default:
        return 0.0;
    }
}

void transformation_item::set_parameter(transformation_parameter_id_t id, double value, bool notify)
{
    // One axis is changed in a copy and the whole offset is stored again, so all three axes become
    // defined. Setting tp_offset_y to 5 on (1, 2, 3) stores (1, 5, 3).
    point3 o = offset_;
    switch (id) {
    case tp_offset_x:
        o.x = value;
        set_offset(o, notify);
        break;
    case tp_offset_y:
        o.y = value;
        set_offset(o, notify);
        break;
    case tp_offset_z:
        o.z = value;
        set_offset(o, notify);
        break;
    case tp_scale:
        set_scale(value, notify);
        break;
    case tp_accuracy:
        set_accuracy(value, notify);
        break;
    default:
        break;
    }
}

// Numeric parameters go through set_parameter with a neutral fallback for unreadable text: 0 for
// linear and angular values, 1 for a scale, where 0 would be refused. Names, codes and units are
// written directly to their fields and send no notification. An id without a case is ignored.
void transformation_item::set_parameter_text(transformation_parameter_id_t id, const std::string& text, bool notify)
{
    if (is_linear_parameter(id) || is_angular_parameter(id)) {
        set_parameter(id, number_or(text, 0.0), notify);
        return;
    }
    if (is_scale_parameter(id)) {
        set_parameter(id, number_or(text, 1.0), notify);
        return;
    }
    // Unreadable text reads as 0 and falls under the tolerance, so the unit keeps its present
    // factor. Thus "0.3048" replaces the factor while "abc" or "0" changes nothing.
    auto set_factor = [&text](unit_of_measure& u) {
        const double f = number_or(text, 0.0);
        if (std::fabs(f) > unit_factor_tolerance) {
            u.factor = f;
        }
    };
    switch (id) {
    case tp_name:
        name = text;
        break;
    case tp_status:
        set_status(static_cast<status_type_t>(to_int_or_default(text, 0)));
        break;
    case tp_authority_name:
        authority.name = text;
        break;
    case tp_authority_code:
        // Unreadable text becomes -1, which has_parameter and transformation::method_authority
        // treat as no code; 0 would count as a real one.
        authority.code = to_int_or_default(text, -1);
        break;
    case tp_method_authority_name:
        method.authority.name = text;
        break;
    case tp_method_authority_code:
        method.authority.code = to_int_or_default(text, -1);
        break;
    case tp_type:
        set_type(to_int_or_default(text, 0), notify);
        break;
    case tp_kind:
        set_kind(to_int_or_default(text, 0), notify);
        break;
    case tp_linear_unit_name:
        linear_unit.name = text;
        break;
    case tp_linear_unit_factor:
        set_factor(linear_unit);
        break;
    case tp_angular_unit_name:
        angular_unit.name = text;
        break;
    case tp_angular_unit_factor:
        set_factor(angular_unit);
        break;
    case tp_scale_unit_name:
        scale_unit.name = text;
        break;
    case tp_scale_unit_factor:
        set_factor(scale_unit);
        break;
    default:
        break;
    }
}

// Name and code of an authority, and name and factor of a unit, count as present only as a pair,
// so asking for either id gives the same answer. Other ids fall back to the defined marks of
// parameter_item.
bool transformation_item::has_parameter(transformation_parameter_id_t id) const
{
    auto unit_present = [](const unit_of_measure& u) { return u.factor > unit_factor_tolerance && !u.name.empty(); };
    switch (id) {
    case tp_authority_name:
    case tp_authority_code:
        return !authority.name.empty() && authority.code >= 0;
    case tp_method_authority_name:
    case tp_method_authority_code:
        return !method.authority.name.empty() && method.authority.code >= 0;
    // The item holds both ellipsoids from construction, so they are reported as present even when
    // no setter has been called.
    case tp_source_ellipsoid:
    case tp_target_ellipsoid:
        return true;
    case tp_linear_unit_name:
    case tp_linear_unit_factor:
        return unit_present(linear_unit);
    case tp_angular_unit_name:
    case tp_angular_unit_factor:
        return unit_present(angular_unit);
    case tp_scale_unit_name:
    case tp_scale_unit_factor:
        return unit_present(scale_unit);
    default:
        return parameter_item::has_parameter(id);
    }
}

// Offsets and accuracy are rounded to four decimals, so 12.34567 gives "12.3457", while scale and
// unit factors keep fifteen because small differences from 1 matter there. An ellipsoid is given
// by its name alone.
std::string transformation_item::parameter_text(transformation_parameter_id_t id) const
{
    switch (id) {
    case tp_name:
        return name;
    case tp_status:
        return std::to_string(static_cast<int32_t>(status));
    case tp_authority_name:
        return authority.name;
    case tp_authority_code:
        return std::to_string(authority.code);
    case tp_method_authority_name:
        return method.authority.name;
    case tp_method_authority_code:
        return std::to_string(method.authority.code);
    case tp_source_ellipsoid:
        return source_ellipsoid_.name;
    case tp_target_ellipsoid:
        return target_ellipsoid_.name;
    case tp_type:
        return std::to_string(type_);
    case tp_kind:
        return std::to_string(kind_);
    case tp_offset_x:
        return fixed_text(offset_.x, 4);
    case tp_offset_y:
        return fixed_text(offset_.y, 4);
    case tp_offset_z:
        return fixed_text(offset_.z, 4);
    case tp_scale:
        return fixed_text(scale_, 15);
    case tp_linear_unit_name:
        return linear_unit.name;
    case tp_linear_unit_factor:
        return fixed_text(linear_unit.factor, 15);
    case tp_angular_unit_name:
        return angular_unit.name;
    case tp_angular_unit_factor:
        return fixed_text(angular_unit.factor, 15);
    case tp_scale_unit_name:
        return scale_unit.name;
    case tp_scale_unit_factor:
        return fixed_text(scale_unit.factor, 15);
    case tp_accuracy:
        return fixed_text(accuracy_, 4);
    case tp_variant:
        return std::to_string(variant_);
    case tp_second_variant:
        return std::to_string(second_variant_);
    default:
        return "unknown parameter";
    }
}

// The x and y offsets have a code apart from z because a geographic method uses them for longitude
// and latitude, with z as a height; z therefore shares its code with the accuracy.
int32_t transformation_item::parameter_kind(transformation_parameter_id_t id) const
{
    switch (id) {
    case tp_offset_x:
    case tp_offset_y:
        return 2;
    case tp_offset_z:
    case tp_accuracy:
        return 1;
    case tp_scale:
        return 3;
    default:
        return 0;
    }
}

void transformation_item::set_default_units()
{
    // Only the second byte of the working kind selects a unit, so 0x1002 is masked to 0x1000 and
    // gives the metre. A kind with two bits set in that byte, such as 0x1100, matches no case and
    // leaves the units alone.
    switch (kind_ & 0xFF00) {
    case 0x100:
        set_angular_unit(unit_radian());
        break;
    case 0x200:
        set_angular_unit(unit_degree());
        break;
    case 0x400:
        set_angular_unit(unit_grad());
        break;
    case 0x1000:
        set_linear_unit(unit_meter());
        break;
    case 0x2000:
        set_linear_unit(unit_foot());
        break;
    case 0x4000:
        set_linear_unit(unit_us_survey_foot());
        break;
    case 0x8000:
        set_linear_unit(unit_user_defined());
        break;
    default:
        break;
    }
}

void transformation_item::set_default_area()
{
    area = world_area();
    validate_area();
}

// Offset and scale are not touched here. A method whose parameters depend on direction has to
// override this and invert them itself, as transformation_geographic does.
void transformation::reverse()
{
    swap_ellipsoids();
    std::swap(source_datum, target_datum);
}

std::string transformation::method_name() const
{
    if (!method.name.empty()) {
        return method.name;
    }
    return default_method_name();
}

geo2::authority transformation::method_authority() const
{
    // The item's authority is used only when it is complete. With a name but code -1, the method's
    // own code under "EPSG" is returned instead; code 0 is accepted as given.
    if (method.authority.code >= 0 && !method.authority.name.empty()) {
        return geo2::authority(method.authority.name, method.authority.code);
    }
    return geo2::authority("EPSG", epsg_method());
}

transformation_definition::transformation_definition() { set_default_unit(); }

// The held transformation is cloned, so the two definitions can be changed or reversed
// independently. A clone made with the transformation copy constructor starts from a fresh
// operation_builder and does not take over the source's. Without a transformation the copy has
// none either.
transformation_definition::transformation_definition(const transformation_definition& other)
    : geodetic_item(other), source(other.source), target(other.target),
      transformation_(other.transformation_ ? other.transformation_->clone() : nullptr)
{
}

transformation_definition& transformation_definition::operator=(const transformation_definition& other)
{
    if (this != &other) {
        geodetic_item::operator=(other);
        source = other.source;
        target = other.target;
        // The previous transformation is destroyed here together with the operation it owns, so
        // pointers obtained earlier from transformation() or make_operation() on this object must
        // not be used afterwards.
        transformation_ = other.transformation_ ? other.transformation_->clone() : nullptr;
    }
    return *this;
}

void transformation_definition::set_datums(const std::string& source_name, const std::string& target_name,
                                           bool rename)
{
    source.name = source_name;
    target.name = target_name;
    // A name that is already set survives unless the caller asks for a rename.
    if (rename || name.empty()) {
        update_name();
    }
    // The transformation keeps its own copy of the datum names. set_transformation does not fill
    // it in, so a transformation has to be attached before this call to receive them.
    if (transformation_) {
        transformation_->source_datum.name = source_name;
        transformation_->target_datum.name = target_name;
    }
}

void transformation_definition::update_name()
{
    // With "A" and "B" the name becomes "A to B". When only the target is named, the present name
    // is kept.
    if (!source.name.empty() && !target.name.empty()) {
        name = source.name + " to " + target.name;
    } else if (source.name.empty() && !target.name.empty()) {
        return;
    } else {
        name = target.name;
    }
}

// Writes the indexes to both copies so that the definition and its transformation refer to the
// same datums; as with the names, a transformation attached later does not get them.
void transformation_definition::set_datum_indexes(int32_t source_index, int32_t target_index)
{
    source.index = source_index;
    target.index = target_index;
    if (transformation_) {
        transformation_->source_datum.index = source_index;
        transformation_->target_datum.index = target_index;
    }
}

// Both levels must turn together: the definition swaps its own ends and the transformation swaps
// its datum references and ellipsoids. The name is rebuilt even if it was chosen by hand, so "A to
// B" becomes "B to A". An operation already built keeps its position names.
void transformation_definition::reverse()
{
    std::swap(source, target);
    update_name();
    if (transformation_) {
        transformation_->reverse();
    }
}

void transformation_definition::reverse_and_rename()
{
    reverse();
    // The names are read after reverse, so the operation's input now carries the former target
    // name. Nothing is built here; without an existing operation the step is skipped.
    if (geo2::operation* op = built_operation()) {
        op->set_position_names(source.name, target.name, false);
    }
}

// The names are applied on every call, so calling it again after set_datums brings the operation's
// position names up to date. The result is also null when the build yields nothing.
geo2::operation* transformation_definition::make_operation()
{
    if (!transformation_) {
        return nullptr;
    }
    geo2::operation* op = transformation_->build();
    if (op) {
        op->set_position_names(source.name, target.name, false);
    }
    return op;
}

std::unique_ptr<geo2::operation> transformation_definition::make_new_operation() const
{
    if (!transformation_) {
        return nullptr;
    }
    // Calls create_operation directly instead of build, so the caller gets a separate object.
    auto op = transformation_->create_operation();
    if (op) {
        op->set_position_names(source.name, target.name, false);
    }
    return op;
}

// Only looks up an operation; it never starts a build, unlike make_operation.
geo2::operation* transformation_definition::built_operation() const
{
    return transformation_ ? transformation_->operation() : nullptr;
}

void transformation_definition::set_default_unit() { set_unit(unit_meter()); }

void transformation_definition::set_default_area()
{
    area = world_area();
    validate_area();
}

bool transformation_definition::is_status_11() const
{
    // Either level is enough. A definition holding a null_transformation therefore always answers
    // true.
    return geodetic_item::is_status_11() || (transformation_ && transformation_->is_status_11());
}

// The coordinates of a geographic position are not used, only its node id, which finds the datum
// operation holding the matching geocentric result.
const position_item& transformation_operation::apply(const position_item& position)
{
    if (position.kind & kind_geographic) {
        return apply_from_geocentric(position.node_id);
    }
    return operation::apply(position);
}

const position_item& transformation_operation::apply_from_geocentric(int32_t node)
{
    operation* datum = owner_find(operation_geodetic_datum, node);
    if (!datum) {
        throw undefined_result(result_not_defined_text, {});
    }
    // The qualified call goes straight to the base step and does not pass through the kind test in
    // apply again.
    return operation::apply(datum->result_position(node, kind_geocentric_metres));
}

// The counterpart for methods that work in geographic radians; transformation_geo_operation calls
// it when it is handed a geocentric position.
const position_item& transformation_operation::apply_from_geographic(int32_t node)
{
    operation* datum = owner_find(operation_geodetic_datum, node);
    if (!datum) {
        throw undefined_result(result_not_defined_text, {});
    }
    return operation::apply(datum->result_position(node, kind_geographic_radians));
}

const position_item* transformation_operation::settled(const position_item& position, bool forward_direction)
{
    // The result side is output_ going forward and input_ going back. The returned pointer refers
    // to that member, so a later step overwrites what it points to.
    position_item& result = forward_direction ? output_ : input_;
    // Acceptance is tested before the cache, so a position of the wrong side is refused even if
    // its coordinates equal those of the last one computed.
    if (forward_direction ? !accepts_input(position) : !accepts_output(position)) {
        return &refuse(position, result);
    }
    if (forward_direction ? !input_changed(position.point) : !output_changed(position.point)) {
        return &result;
    }
    return nullptr;
}

// The operation starts with empty position names; a transformation_definition fills them in after
// creating it.
std::unique_ptr<geo2::operation> null_transformation::create_operation()
{
    return std::make_unique<null_transformation_operation>(static_cast<uint32_t>(kind()));
}

// Both sides receive the same point whichever way the step runs; forward and inverse differ only
// in the side they return.
const position_item& null_transformation_operation::forward(const position_item& position)
{
    input_.store(position.point);
    output_.store(position.point);
    return output_;
}

const position_item& null_transformation_operation::inverse(const position_item& position)
{
    input_.store(position.point);
    output_.store(position.point);
    return input_;
}

std::unique_ptr<transformation> make_null_transformation(int32_t kind)
{
    return std::make_unique<null_transformation>(kind);
}

// Returned as the base type, so callers need only transformation.h and not the header of
// transformation_matrix.
std::unique_ptr<transformation> make_helmert_transformation() { return std::make_unique<transformation_matrix>(); }

} // namespace Vexlo::geo2
