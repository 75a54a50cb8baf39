#include "geo2/grids/vertical_model.h"

#include "foundation/text/string_compare.h"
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
    const std::string file = file_name();
    return ends_with(file, ".sgfvom", true) || ends_with(file, ".pro", true);
}

void vertical_model::clear()
{
    kind_ = 0;
    position = authorized_index_item();
}

fixed_vertical_offset::fixed_vertical_offset()
    : vertical_model(vertical_model_fixed_offset), offset_(std::numeric_limits<double>::quiet_NaN())
{
}

fixed_vertical_offset::fixed_vertical_offset(double offset_metres, const std::string& position_name, int32_t index)
    : vertical_model(vertical_model_fixed_offset, position_name, index), unit(unit_meter()), offset_(offset_metres)
{
}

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
    return std::make_unique<fixed_shift_operation>(point3{0.0, 0.0, -offset_}, position.name, position.index);
}

int32_t fixed_vertical_offset::operation_kind() const { return is_valid() ? operation_fixed_shift : 0; }

bool fixed_vertical_offset::equals(const vertical_model& other) const
{
    const auto* offset_model = dynamic_cast<const fixed_vertical_offset*>(&other);
    return offset_model && vertical_model::equals(other) && std::fabs(offset_ - offset_model->offset_) <= 0.0001;
}

bool fixed_vertical_offset::is_valid() const { return !std::isnan(offset_); }

void fixed_vertical_offset::clear()
{
    offset_ = std::numeric_limits<double>::quiet_NaN();
    vertical_model::clear();
}

} // namespace Vexlo::geo2
