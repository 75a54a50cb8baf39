// The chain step that adds a constant offset going forward and subtracts it going back, such as
// the height offset between two vertical nodes. Its positions accept a point of any form.
#pragma once

#include "geo2/operations/operation.h"

#include <memory>
#include <string>

namespace Vexlo::geo2 {

class fixed_shift_operation : public operation {
public:
    // The offset is in the units of the positions it is applied to.
    fixed_shift_operation(const point3& offset, const std::string& name, int32_t node);
    fixed_shift_operation(const point3& offset, const std::string& input_name, const std::string& output_name,
                          int32_t input_node, int32_t output_node);
    fixed_shift_operation(const fixed_shift_operation&) = default;

    const point3& offset() const { return offset_; }

    // Sets the offset to zero.
    void release() override { offset_ = {}; }
    std::unique_ptr<operation> clone() const override { return std::make_unique<fixed_shift_operation>(*this); }
    using operation::find;
    // By kind and node (the form is not examined) or by kind and exact name of either side.
    operation* find(int32_t kind, uint32_t form, int32_t node) override;
    operation* find(int32_t kind, uint32_t form, const std::string& name) override;
    operation* find(int32_t kind, int32_t node) override;
    const position_item& forward(const position_item& position) override;
    const position_item& inverse(const position_item& position) override;
    // By node id when both ids are set (0 or above), else by exact name.
    bool accepts_input(const position_item& position) const override;
    bool accepts_output(const position_item& position) const override;

private:
    static bool same_side(const position_item& side, const position_item& position);
    point3 offset_;
};

} // namespace Vexlo::geo2
