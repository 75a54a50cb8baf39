#include "geo2/projections/projection.h"

#include "geo2/operations/geo_error.h"

#include <utility>

namespace Vexlo::geo2 {

namespace {

std::unique_ptr<map_projection> clone_map_projection(const map_projection* p)
{
    if (!p) {
        return nullptr;
    }
    std::unique_ptr<transform> copy = p->clone();
    if (auto* typed = dynamic_cast<map_projection*>(copy.get())) {
        copy.release();
        return std::unique_ptr<map_projection>(typed);
    }
    return nullptr;
}

bool same_position(const position_item& side, const position_item& position)
{
    if (side.node_id >= 0 && position.node_id >= 0) {
        return side.node_id == position.node_id;
    }
    return side.name == position.name;
}

} // namespace

projection::projection(const projection& other)
    : operation_builder(), geodetic_item(other), map_projection_(clone_map_projection(other.map_projection_.get()))
{
}

projection& projection::operator=(const projection& other)
{
    if (this == &other) {
        return *this;
    }
    operation_builder::operator=(other);
    name = other.name;
    status = other.status;
    authority = other.authority;
    unit = other.unit;
    area = other.area;
    map_projection_ = clone_map_projection(other.map_projection_.get());
    return *this;
}

void projection::swap(projection& other) noexcept
{
    operation_builder::swap(other);
    std::swap(name, other.name);
    std::swap(status, other.status);
    std::swap(authority, other.authority);
    std::swap(unit, other.unit);
    std::swap(area, other.area);
    map_projection_.swap(other.map_projection_);
}

void projection::set_map_projection(std::unique_ptr<geo2::map_projection> p)
{
    if (p.get() != map_projection_.get()) {
        map_projection_ = std::move(p);
    }
}

std::unique_ptr<geo2::operation> projection::create_operation()
{
    if (!map_projection_) {
        return nullptr;
    }
    auto op = std::make_unique<projection_operation>(map_projection_.get());
    op->set_position_name(map_projection_->ellipsoid().name);
    return op;
}

void projection::set_default_unit() { set_unit(unit_meter()); }

void projection::set_default_area()
{
    area = world_area();
    validate_area();
}

projection_operation::projection_operation(const transform* map_projection)
    : operation(kind_geographic_radians, kind_projected_metres, std::string(), std::string(),
                operation_map_projection)
{
    set_projection(map_projection);
}

projection_operation::projection_operation(const projection_operation& other) : operation(other)
{
    set_projection(other.forward_.get());
}

void projection_operation::set_projection(const transform* map_projection)
{
    if (map_projection && map_projection == forward_.get()) {
        return;
    }
    forward_.reset();
    inverse_.reset();
    if (map_projection) {
        forward_ = map_projection->clone();
        inverse_ = map_projection->inverse();
    }
}

void projection_operation::release()
{
    forward_.reset();
    inverse_.reset();
}

bool projection_operation::accepts_input(const position_item& position) const
{
    return (position.kind & kind_geographic) && same_position(input_, position);
}

bool projection_operation::accepts_output(const position_item& position) const
{
    return (position.kind & kind_projected) && same_position(output_, position);
}

const position_item& projection_operation::forward(const position_item& position)
{
    if (!forward_) {
        throw invalid_transformation(this, position.point);
    }
    if (!accepts_input(position)) {
        return refuse(position, output_);
    }
    if (!input_changed(position.point)) {
        return output_;
    }
    // Computed first: a point the projection cannot map leaves both ends as they were.
    const point3 result = forward_->apply(position.point);
    input_.store(position.point);
    output_.store(result);
    return output_;
}

const position_item& projection_operation::inverse(const position_item& position)
{
    if (!inverse_) {
        throw invalid_transformation(this, position.point);
    }
    if (!accepts_output(position)) {
        return refuse(position, input_);
    }
    if (!output_changed(position.point)) {
        return input_;
    }
    const point3 result = inverse_->apply(position.point);
    output_.store(position.point);
    input_.store(result);
    return input_;
}

} // namespace Vexlo::geo2
