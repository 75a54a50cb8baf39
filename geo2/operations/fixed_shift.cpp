/*
 * Moves a point by a constant offset between two named or numbered sides. Both directions first
 * check that the position belongs to the side they start from, and a position that does not goes
 * to refuse, which applies the input error policy. An accepted point is stored on its own side
 * before the shifted one is stored on the other, so both sides then hold a matching pair.
 */
#include "geo2/operations/fixed_shift.h"

namespace Vexlo::geo2 {

// Both sides get the same name and node, so each accepts the same positions. operation::apply
// tests the input side first and so goes forward here; subtracting the offset takes a direct call
// of inverse.
fixed_shift_operation::fixed_shift_operation(const point3& offset, const std::string& name, int32_t node)
    : fixed_shift_operation(offset, name, name, node, node)
{
}

fixed_shift_operation::fixed_shift_operation(const point3& offset, const std::string& input_name,
                                             const std::string& output_name, int32_t input_node,
                                             int32_t output_node)
    : operation(kind_any, kind_any, input_name, output_name, operation_fixed_shift), offset_(offset)
{
    input_.node_id = input_node;
    output_.node_id = output_node;
}

operation* fixed_shift_operation::find(int32_t kind, uint32_t, int32_t node) { return find(kind, node); }

operation* fixed_shift_operation::find(int32_t kind, uint32_t, const std::string& name)
{
    return kind == operation_fixed_shift && (name == input_.name || name == output_.name) ? this : nullptr;
}

operation* fixed_shift_operation::find(int32_t kind, int32_t node)
{
    return kind == operation_fixed_shift && (node == input_.node_id || node == output_.node_id) ? this : nullptr;
}

bool fixed_shift_operation::same_side(const position_item& side, const position_item& position)
{
    // Ids 3 and 3 match whatever the names are, while 3 and -1 leave the decision to the names,
    // where two empty names count as equal.
    if (side.node_id >= 0 && position.node_id >= 0) {
        return side.node_id == position.node_id;
    }
    return side.name == position.name;
}

bool fixed_shift_operation::accepts_input(const position_item& position) const
{
    return same_side(input_, position);
}

bool fixed_shift_operation::accepts_output(const position_item& position) const
{
    return same_side(output_, position);
}

const position_item& fixed_shift_operation::forward(const position_item& position)
{
    if (!accepts_input(position)) {
        return refuse(position, output_);
    }
    input_.store(position.point);
    const point3& p = position.point;
    output_.store({p.x + offset_.x, p.y + offset_.y, p.z + offset_.z});
    return output_;
}

const position_item& fixed_shift_operation::inverse(const position_item& position)
{
    if (!accepts_output(position)) {
        return refuse(position, input_);
    }
    output_.store(position.point);
    const point3& p = position.point;
    input_.store({p.x - offset_.x, p.y - offset_.y, p.z - offset_.z});
    return input_;
}

} // namespace Vexlo::geo2
