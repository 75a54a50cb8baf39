#include "geo2/projections/projection_operation.h"

#include "geo2/operations/geo_error.h"

#include <utility>

namespace Vexlo::geo2 {

namespace {

constexpr const char* outside_text = "the point lies outside the correction grid of its projection";

} // namespace

projection_operation::projection_operation(const map_projection& projection)
    : operation(kind_geographic_radians, kind_projected_metres, {}, {}, operation_map_projection)
{
    set_projection(&projection);
}

projection_operation::projection_operation(const map_projection& projection, std::unique_ptr<operation> grid)
    : projection_operation(projection)
{
    grid_ = std::move(grid);
}

projection_operation::projection_operation(const projection_operation& other)
    : operation(other), forward_(other.forward_ ? other.forward_->clone() : nullptr),
      reverse_(forward_ ? forward_->inverse() : nullptr), grid_(other.grid_ ? other.grid_->clone() : nullptr),
      refusal_(other.refusal_)
{
}

void projection_operation::set_projection(const transform* t)
{
    if (t != nullptr && t == forward_.get()) {
        return;
    }
    forward_.reset();
    reverse_.reset();
    if (t != nullptr) {
        forward_ = t->clone();
        reverse_ = t->inverse();
    }
}

void projection_operation::release()
{
    forward_.reset();
    reverse_.reset();
    grid_.reset();
}

void projection_operation::set_owner(operation_owner* new_owner)
{
    operation::set_owner(new_owner);
    if (grid_) {
        grid_->set_owner(new_owner);
    }
}

int32_t projection_operation::number_nodes(int32_t n)
{
    input_number_ = n;
    output_number_ = grid_ ? grid_->number_nodes(n + 1) : n + 1;
    return output_number_ + 1;
}

const position_item& projection_operation::forward(const position_item& position)
{
    if (!forward_) {
        throw invalid_transformation(this, position.point);
    }
    if (!accepts_input(position)) {
        return refuse(position, output_);
    }
    if (!refusal_.empty()) {
        throw undefined_result(refusal_, position.point);
    }
    if (!input_changed(position.point)) {
        return output_;
    }
    // A point refused before leaves its marks on the sides: a new one starts without them.
    input_.valid_mask &= static_cast<uint16_t>(~failure_marks);
    output_.valid_mask &= static_cast<uint16_t>(~failure_marks);
    input_.store(position.point);
    output_.store(forward_->apply(position.point));
    if (grid_) {
        const position_item& corrected = grid_->forward(output_);
        output_.point = corrected.point;
        output_.valid_mask = corrected.valid_mask;
        if ((corrected.valid_mask & failure_marks) != 0) {
            // Both sides marked: neither is a cached result for the next call either way.
            input_.valid_mask |= corrected.valid_mask & failure_marks;
            throw undefined_result(outside_text, position.point);
        }
    }
    return output_;
}

const position_item& projection_operation::inverse(const position_item& position)
{
    if (!reverse_) {
        throw invalid_transformation(this, position.point);
    }
    if (!accepts_output(position)) {
        return refuse(position, input_);
    }
    if (!refusal_.empty()) {
        throw undefined_result(refusal_, position.point);
    }
    if (!output_changed(position.point)) {
        return input_;
    }
    input_.valid_mask &= static_cast<uint16_t>(~failure_marks);
    output_.valid_mask &= static_cast<uint16_t>(~failure_marks);
    output_.store(position.point);
    point3 working = position.point;
    if (grid_) {
        const position_item& uncorrected = grid_->inverse(output_);
        working = uncorrected.point;
        if ((uncorrected.valid_mask & failure_marks) != 0) {
            // Both sides marked: neither is a cached result for the next call either way.
            input_.valid_mask |= uncorrected.valid_mask & failure_marks;
            output_.valid_mask |= uncorrected.valid_mask & failure_marks;
            throw undefined_result(outside_text, position.point);
        }
    }
    input_.store(reverse_->apply(working));
    return input_;
}

void projection_operation::clear_positions()
{
    operation::clear_positions();
    if (grid_) {
        grid_->clear_positions();
    }
}

void projection_operation::set_position_name(const std::string& name)
{
    operation::set_position_name(name);
    if (grid_) {
        grid_->set_position_name(name);
    }
}

void projection_operation::set_node(int32_t node)
{
    operation::set_node(node);
    if (grid_) {
        grid_->set_node(node);
    }
}

bool projection_operation::same_side(const position_item& side, const position_item& position)
{
    if (side.node_id >= 0 && position.node_id >= 0) {
        return side.node_id == position.node_id;
    }
    return side.name == position.name;
}

bool projection_operation::accepts_input(const position_item& position) const
{
    return (position.kind & kind_geographic) != 0 && same_side(input_, position);
}

bool projection_operation::accepts_output(const position_item& position) const
{
    return (position.kind & kind_projected) != 0 && same_side(output_, position);
}

} // namespace Vexlo::geo2
