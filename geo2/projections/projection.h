// The projection of a projected reference system as a component of a set-up: a named,
// authorised item that owns the map projection transform and builds the chain step that converts
// geographic positions (radians) into projected ones (metres) and back.
#pragma once

#include "geo2/items/geodetic_item.h"
#include "geo2/operations/operation.h"
#include "geo2/operations/operation_builder.h"
#include "geo2/projections/map_projection.h"

#include <memory>

namespace Vexlo::geo2 {

class projection : public operation_builder, public geodetic_item {
public:
    projection() = default;
    // Clones the source's map projection; no built operation.
    projection(const projection& other);
    // Item fields (the unit by the unit assignment rule), a clone of the map projection and of
    // the built operation.
    projection& operator=(const projection& other);
    ~projection() override = default;
    void swap(projection& other) noexcept;

    // Takes ownership; nothing happens when it is the stored object.
    void set_map_projection(std::unique_ptr<geo2::map_projection> p);
    const geo2::map_projection* map_projection() const { return map_projection_.get(); }
    // Deletes the map projection; name, authority and parameters stay.
    void reset() { map_projection_.reset(); }
    void clear() { reset(); }

    // A projection operation over the map projection; null without one.
    std::unique_ptr<geo2::operation> create_operation() override;
    // 8 with a map projection, else 0.
    int32_t operation_kind() const override { return map_projection_ ? 8 : 0; }

    // "meter" and the "World" area.
    void set_default_unit() override;
    void set_default_area() override;

private:
    std::unique_ptr<geo2::map_projection> map_projection_;
};

// The chain step of a projection (kind 8): geographic radians (274) at the input, projected
// metres (4116) at the output. Heights pass through the map projection.
class projection_operation : public operation {
public:
    explicit projection_operation(const transform* map_projection);
    projection_operation(const projection_operation& other);

    // Nothing when it is the stored forward transform; else keeps a clone and its inverse.
    void set_projection(const transform* map_projection);
    const transform* forward_transform() const { return forward_.get(); }

    void release() override;
    std::unique_ptr<operation> clone() const override { return std::make_unique<projection_operation>(*this); }
    // Throws invalid_transformation without transforms.
    const position_item& forward(const position_item& position) override;
    const position_item& inverse(const position_item& position) override;
    // A geographic (respectively projected) position of the same node (both node ids set), else
    // of the same name.
    bool accepts_input(const position_item& position) const override;
    bool accepts_output(const position_item& position) const override;

private:
    std::unique_ptr<transform> forward_;
    std::unique_ptr<transform> inverse_;
};

} // namespace Vexlo::geo2
