/*
 * Describes how heights pass from one vertical reference to another, either by a fixed offset or
 * by a geoid grid, and builds the operation that does it. The base class holds the kind and the
 * position, which together decide equality. A geoid model also keeps height_shift_, an object
 * derived from its parameters and used to make operations. It has to be rebuilt whenever the
 * parameters change, which the constructors, the assignment and assign_parameters_if_code_differs
 * do themselves.
 */
#include "geo2/grids/vertical_model.h"

#include "foundation/text/string_compare.h"
#include "geo2/grids/model_file_helpers.h"
#include "geo2/grids/model_settings.h"
#include "geo2/operations/fixed_shift.h"

#include <cmath>
#include <limits>

namespace Vexlo::geo2 {

vertical_model::vertical_model(int32_t kind, const std::string& position_name, int32_t index) : kind_(kind)
{
    position.name = position_name;
    position.index = index;
}

vertical_model::vertical_model(const vertical_model& other)
    : operation_builder(), authorized_status_item(other), position(other.position), kind_(other.kind_)
{
}

vertical_model& vertical_model::operator=(const vertical_model& other)
{
    if (this != &other) {
        operation_builder::operator=(other);
        authorized_status_item::operator=(other);
        position = other.position;
        kind_ = other.kind_;
    }
    return *this;
}

bool vertical_model::equals(const vertical_model& other) const
{
    if (kind_ != other.kind_) {
        return false;
    }
    // This model's index decides when it is set: index 5 equals index 5 even if the names differ.
    // Names count only when the index is -1, and an empty name matches nothing, so two
    // unidentified positions are not equal.
    if (position.index != -1) {
        return position.index == other.position.index;
    }
    return !position.name.empty() && position.name == other.position.name;
}

int32_t vertical_model::model_id() const
{
    if (authority.code >= 0 && authority.name == "VEXLO") {
        return authority.code;
    }
    return 0;
}

bool vertical_model::is_tin_model() const
{
    // The file ending alone decides; the file is not opened.
    const std::string file = file_name();
    return ends_with(file, ".sgfvom", true) || ends_with(file, ".pro", true);
}

void vertical_model::clear()
{
    kind_ = 0;
    position = authorized_index_item();
}

// NaN stands for "no offset given", which keeps 0.0 free as a real offset. is_valid tests for it,
// and create_operation and operation_kind depend on that test.
fixed_vertical_offset::fixed_vertical_offset()
    : vertical_model(vertical_model_fixed_offset), offset_(std::numeric_limits<double>::quiet_NaN())
{
}

fixed_vertical_offset::fixed_vertical_offset(double offset_metres, const std::string& position_name, int32_t index)
    : vertical_model(vertical_model_fixed_offset, position_name, index), unit(unit_meter()), offset_(offset_metres)
{
}

// offset_ is held in metres whatever the unit: 3 with a factor of 0.3048 is stored as 0.9144,
// while unit keeps the unit given.
fixed_vertical_offset::fixed_vertical_offset(double value, const unit_of_measure& value_unit,
                                             const std::string& position_name, int32_t index)
    : vertical_model(vertical_model_fixed_offset, position_name, index), unit(value_unit),
      offset_(value * value_unit.factor)
{
}

std::unique_ptr<geo2::operation> fixed_vertical_offset::create_operation()
{
    if (!is_valid()) {
        return nullptr;
    }
    // The offset is subtracted from the height: an offset of 2 makes a shift of (0, 0, -2).
    return std::make_unique<fixed_shift_operation>(point3{0.0, 0.0, -offset_}, position.name, position.index);
}

int32_t fixed_vertical_offset::operation_kind() const { return is_valid() ? operation_fixed_shift : 0; }

bool fixed_vertical_offset::equals(const vertical_model& other) const
{
    const auto* offset_model = dynamic_cast<const fixed_vertical_offset*>(&other);
    // Offsets are compared in metres, within 0.1 mm, so equal heights given in different units
    // match. A NaN on either side makes the comparison false, so two unset offsets are not equal.
    return offset_model && vertical_model::equals(other) && std::fabs(offset_ - offset_model->offset_) <= 0.0001;
}

bool fixed_vertical_offset::is_valid() const { return !std::isnan(offset_); }

void fixed_vertical_offset::clear()
{
    offset_ = std::numeric_limits<double>::quiet_NaN();
    vertical_model::clear();
}

geoid_model::geoid_model() : vertical_model(vertical_model_geoid) {}

// A kind stored in the parameters wins over the argument, which serves only when the stored one is
// 0. The chosen kind is written back so that both agree, and the shift is built last because it
// reads the finished parameters.
geoid_model::geoid_model(const grid_model_item& model_parameters, const std::string& position_name, int32_t index,
                         int32_t kind)
    : vertical_model(model_parameters.model_kind() != 0 ? model_parameters.model_kind() : kind, position_name, index),
      parameters(model_parameters)
{
    parameters.set_model_kind(kind_, false);
    parameters.assign_value_unit(unit_meter());
    take_identity();
    rebuild_height_shift();
}

geoid_model::geoid_model(const geoid_model& other) : vertical_model(other), parameters(other.parameters)
{
    // The copy builds its own shift from the copied parameters, as height_shift_ has a single
    // owner.
    rebuild_height_shift();
}

geoid_model& geoid_model::operator=(const geoid_model& other)
{
    // The self test is needed: clear would wipe this object's kind and position before they could
    // be copied from it.
    if (this != &other) {
        clear();
        vertical_model::operator=(other);
        parameters = other.parameters;
        rebuild_height_shift();
    }
    return *this;
}

void geoid_model::take_identity()
{
    // The casts copy only the authorized_status_item part, so kind_ and position stay as they are.
    static_cast<authorized_status_item&>(*this) = static_cast<const authorized_status_item&>(parameters);
}

void geoid_model::rebuild_height_shift()
{
    height_shift_ = make_model_shift(parameters);
    if (!height_shift_) {
        return;
    }
    // The unit code of the parameters chooses the coordinate form: codes 1 and 2 both give 530,
    // the value of kind_geographic_degrees. It must be set before an operation is created from the
    // shift.
    switch (parameters.unit_code()) {
    case 0:
        height_shift_->form_flags = 274;
        break;
    case 1:
    case 2:
        height_shift_->form_flags = 530;
        break;
    case 3:
    case 4:
        height_shift_->form_flags = 4116;
        break;
    default:
        height_shift_->form_flags = 0;
        break;
    }
}

std::unique_ptr<geo2::operation> geoid_model::create_operation()
{
    // A shift that could not be made earlier is tried again here. operation_kind does not retry,
    // so it answers 0 until a shift exists.
    if (!height_shift_) {
        rebuild_height_shift();
    }
    if (!height_shift_) {
        return nullptr;
    }
    std::unique_ptr<geo2::operation> op = height_shift_->create_operation();
    if (op) {
        op->set_node(position.index);
        op->set_position_name(position.name);
    }
    return op;
}

int32_t geoid_model::operation_kind() const { return height_shift_ ? height_shift_->operation_kind() : 0; }

bool geoid_model::equals(const vertical_model& other) const
{
    return dynamic_cast<const geoid_model*>(&other) != nullptr && vertical_model::equals(other);
}

double geoid_model::accuracy() const
{
    const double a = parameters.accuracy();
    // Zero, negative and NaN accuracies all fail this test and give the default.
    return a > 0.0 ? a : grid_default_accuracy_m();
}

// The accuracy is in metres, so 0.3048 with a unit factor of 0.3048 gives 1.
double geoid_model::accuracy_in(const unit_of_measure& unit) const { return accuracy() / unit.factor; }

geo2::authority geoid_model::method_authority() const
{
    const geo2::authority& stored = parameters.method.authority;
    // The stored authority counts only with both a name and a code of 0 or more; otherwise the
    // method code is reported under EPSG.
    if (stored.code >= 0 && !stored.name.empty()) {
        return geo2::authority(stored.name, stored.code);
    }
    return geo2::authority("EPSG", method_code());
}

std::string geoid_model::display_name() const
{
    return parameters.name.empty() ? position.name : parameters.name;
}

void geoid_model::assign_parameters_if_code_differs(const grid_model_item& other)
{
    // Only the codes are compared, so an item with the same code is ignored even if its other
    // values differ.
    if (other.code() == parameters.code()) {
        return;
    }
    static_cast<grid_model_item&>(parameters) = other;
    take_identity();
    rebuild_height_shift();
}

void geoid_model::clear()
{
    height_shift_.reset();
    vertical_model::clear();
}

} // namespace Vexlo::geo2
