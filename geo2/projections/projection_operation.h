// The step of a coordinate chain that converts geographic positions (kind 274, radians) of a
// projected reference system into its projected ones (kind 4116, metres) and back, optionally
// followed by a grid correction of the projected coordinates.
//
// The operation owns a copy of the map projection and its inverse, and the grid correction's
// operation. It computes again only when the point of the side it is given has changed (within
// the position's tolerance); exceptions of the transforms (a point outside the projection's
// domain) pass out unchanged. A point that the grid correction cannot correct is refused, never
// handed on uncorrected.
#pragma once

#include "geo2/operations/operation.h"
#include "geo2/operations/transform.h"
#include "geo2/projections/map_projection.h"

#include <memory>
#include <string>

namespace Vexlo::geo2 {

class projection_operation : public operation {
public:
    // A copy of the projection and its inverse, without grid correction.
    explicit projection_operation(const map_projection& projection);
    // With the grid correction's operation, applied to the projected coordinates.
    projection_operation(const map_projection& projection, std::unique_ptr<operation> grid);
    // The operation part, copies of both transforms and of the grid operation.
    projection_operation(const projection_operation& other);

    // Nothing when it is the stored forward transform; otherwise the transform's copy and
    // inverse replace both (none for none).
    void set_projection(const transform* t);
    const transform* forward_transform() const { return forward_.get(); }
    const transform* reverse_transform() const { return reverse_.get(); }
    const operation* grid_operation() const { return grid_.get(); }
    // Every point is refused with this reason (a grid correction that cannot be applied): the
    // projection never runs without the correction its system needs.
    void refuse_points(std::string reason) { refusal_ = std::move(reason); }

    // Deletes both transforms and the grid operation.
    void release() override;
    std::unique_ptr<operation> clone() const override { return std::make_unique<projection_operation>(*this); }
    void set_owner(operation_owner* new_owner) override;
    // The input takes n; a grid operation numbers its positions from n + 1 and the output takes
    // the number it returns (n + 1 without one); returns the output's number + 1.
    int32_t number_nodes(int32_t n) override;
    // Geographic to projected, then the grid correction; throws invalid_transformation without
    // a projection, undefined_result with the reason for a refused point or one the correction
    // grid does not cover.
    const position_item& forward(const position_item& position) override;
    // The grid correction undone, then projected to geographic; throws as forward does.
    const position_item& inverse(const position_item& position) override;
    void clear_positions() override;
    void set_position_name(const std::string& name) override;
    void set_node(int32_t node) override;
    // A geographic (projected) position of the same node, or of the same name without node ids.
    bool accepts_input(const position_item& position) const override;
    bool accepts_output(const position_item& position) const override;

private:
    static bool same_side(const position_item& side, const position_item& position);

    std::unique_ptr<transform> forward_;
    std::unique_ptr<transform> reverse_;
    std::unique_ptr<operation> grid_;
    std::string refusal_;
};

} // namespace Vexlo::geo2
