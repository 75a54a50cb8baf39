/*
 * Implements a datum that carries its own unit, area and an optional grid transform, which it
 * owns. Constructors taking a name or a grid set metres first and then attach a clone of any grid
 * given. The two define methods write control points into that grid through its
 * local_grid_interface, so a suitable grid must be attached before they are called.
 * create_operation then builds an operation from whatever grid is held at that moment.
 */
#include "geo2/manager/engineering_datum.h"

#include "geo2/operations/datum_operations.h"

#include <utility>

namespace Vexlo::geo2 {

engineering_datum::engineering_datum() { set_default_unit(); }

engineering_datum::engineering_datum(const std::string& datum_name)
    : geodetic_item(datum_name), datum_item(datum_name)
{
    set_default_unit();
}

engineering_datum::engineering_datum(const std::string& datum_name, const transform* grid)
    : engineering_datum(datum_name)
{
    set_grid(grid);
}

// A null grid is accepted: the name becomes an empty string and no grid is attached.
engineering_datum::engineering_datum(const transform* grid) : engineering_datum(grid ? grid->name() : std::string())
{
    set_grid(grid);
}

engineering_datum::engineering_datum(const engineering_datum& other)
    : operation_builder(), geodetic_item(other), datum_item(other), on_heights(other.on_heights)
{
    // The grid is cloned, so the two datums never share one and redefining points in the copy
    // leaves the source as it was.
    set_grid(other.grid_.get());
}

engineering_datum::engineering_datum(engineering_datum&& other) noexcept
    : operation_builder(std::move(other)), geodetic_item(other), datum_item(other), datums_item(other),
      on_heights(other.on_heights), grid_(std::move(other.grid_))
{
}

engineering_datum& engineering_datum::operator=(const engineering_datum& other)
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
    identity = other.identity;
    on_heights = other.on_heights;
    set_grid(other.grid_.get());
    return *this;
}

void engineering_datum::swap(engineering_datum& other) noexcept
{
    operation_builder::swap(other);
    std::swap(name, other.name);
    std::swap(status, other.status);
    std::swap(authority, other.authority);
    std::swap(unit, other.unit);
    std::swap(area, other.area);
    std::swap(identity, other.identity);
    std::swap(identities, other.identities);
    std::swap(on_heights, other.on_heights);
    grid_.swap(other.grid_);
}

std::unique_ptr<geo2::operation> engineering_datum::create_operation()
{
    // Passes a raw pointer while the datum keeps ownership; it is null when no grid is set.
    return std::make_unique<engineering_datum_operation>(grid_.get());
}

void engineering_datum::set_default_unit() { set_unit(unit_meter()); }

void engineering_datum::set_default_area()
{
    area = world_area();
    validate_area();
}

void engineering_datum::set_grid(const transform* grid)
{
    // Must come before the reset below, which would otherwise destroy the very object about to be
    // cloned.
    if (grid && grid == grid_.get()) {
        return;
    }
    grid_.reset();
    if (grid) {
        std::unique_ptr<transform> copy = grid->clone();
        // A clone with another tag is discarded, and since the old grid is already gone, the datum
        // ends up with none.
        if (copy && copy->tag() == engineering_grid_tag) {
            grid_ = std::move(copy);
        }
    }
}

void engineering_datum::set_grid(std::unique_ptr<transform> grid)
{
    if (grid.get() != grid_.get()) {
        grid_ = std::move(grid);
    }
}

const local_grid_interface* engineering_datum::grid_definition() const
{
    return dynamic_cast<const local_grid_interface*>(grid_.get());
}

namespace {

point3 scaled(const point3& p, double f) { return {p.x * f, p.y * f, p.z * f}; }

} // namespace

bool engineering_datum::define_one_point(const point3& a, const point3& b, const point3& third, const point3& fourth,
                                         double number_1, double number_2, const unit_of_measure& u)
{
    auto* definition = dynamic_cast<local_grid_interface*>(grid_.get());
    // Covers both a missing grid and one of another kind; the unit is still untouched on this
    // path.
    if (!definition) {
        return false;
    }
    if (&u != &unit) {
        unit = u;
    }
    complete_unit();
    // Only the first two points are scaled by the unit factor; third and fourth pass through
    // unchanged. With a factor of 0.3048, a = (100, 200, 0) is stored as (30.48, 60.96, 0).
    definition->define_one_point(scaled(a, unit.factor), scaled(b, unit.factor), third, fourth, number_1, number_2);
    return true;
}

bool engineering_datum::define_two_points(const point3& p1, const point3& p2, const point3& p3, const point3& p4,
                                          const unit_of_measure& u)
{
    auto* definition = dynamic_cast<local_grid_interface*>(grid_.get());
    if (!definition) {
        return false;
    }
    if (&u != &unit) {
        unit = u;
    }
    complete_unit();
    // Read after complete_unit so that any change it makes to the unit is picked up; here all four
    // points are scaled.
    const double f = unit.factor;
    definition->define_two_points(scaled(p1, f), scaled(p2, f), scaled(p3, f), scaled(p4, f));
    return true;
}

} // namespace Vexlo::geo2
