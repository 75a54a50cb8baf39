#include "geo2/grids/projection.h"

#include "geo2/grids/grid_shift_operation.h"
#include "geo2/projections/projection_operation.h"

#include <utility>

namespace Vexlo::geo2 {

projection::projection(const projection& other)
    : operation_builder(other), geodetic_item(other),
      map_projection_(clone_map_projection(other.map_projection_.get())),
      grid_correction_(clone_shift_grid(other.grid_correction_.get())),
      correction_unavailable_(other.correction_unavailable_), refused_(other.refused_)
{
}

projection& projection::operator=(const projection& other)
{
    if (this != &other) {
        geodetic_item::operator=(other);
        map_projection_ = clone_map_projection(other.map_projection_.get());
        grid_correction_ = clone_shift_grid(other.grid_correction_.get());
        correction_unavailable_ = other.correction_unavailable_;
        refused_ = other.refused_;
    }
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
    grid_correction_.swap(other.grid_correction_);
    correction_unavailable_.swap(other.correction_unavailable_);
    refused_.swap(other.refused_);
}

void projection::set_map_projection(std::unique_ptr<map_projection> p)
{
    if (p.get() != map_projection_.get()) {
        map_projection_ = std::move(p);
    }
}

void projection::set_grid_correction(const shift_grid* grid)
{
    grid_correction_ = clone_shift_grid(grid);
}

void projection::set_grid_correction(std::unique_ptr<shift_grid> grid)
{
    grid_correction_ = std::move(grid);
}

void projection::clear()
{
    map_projection_.reset();
    grid_correction_.reset();
    correction_unavailable_.clear();
    refused_.clear();
}

std::unique_ptr<geo2::operation> projection::create_operation()
{
    if (!map_projection_) {
        return nullptr;
    }
    const std::string position_name = map_projection_->ellipsoid().name;
    std::unique_ptr<projection_operation> made;
    if (grid_correction_ && correction_unavailable_.empty()) {
        std::unique_ptr<geo2::operation> grid = grid_correction_->create_operation();
        const auto* shift = dynamic_cast<const grid_shift_operation*>(grid.get());
        std::string refusal;
        if (!grid) {
            refusal = "the projection's correction grid cannot be applied";
        } else if (shift != nullptr && shift->shifts().empty()) {
            // The load problem names the file ("grid file ... cannot be found").
            refusal = "the projection's correction " +
                      (!shift->load_problem().empty() ? shift->load_problem() : std::string("grid cannot be read"));
        }
        if (grid) {
            grid->set_position_name(position_name);
        }
        made = std::make_unique<projection_operation>(*map_projection_, std::move(grid));
        if (!refusal.empty()) {
            made->refuse_points(refusal);
        }
    } else {
        made = std::make_unique<projection_operation>(*map_projection_);
        if (!correction_unavailable_.empty()) {
            made->refuse_points(correction_unavailable_);
        }
    }
    made->set_position_name(position_name);
    return made;
}

int32_t projection::operation_kind() const { return map_projection_ ? operation_map_projection : 0; }

void projection::set_default_unit() { unit = unit_meter(); }

void projection::set_default_area() { area = world_area(); }

} // namespace Vexlo::geo2
