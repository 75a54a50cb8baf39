// The projection of a projected reference system: a named catalogue item that owns the map
// projection of the system and, optionally, a grid correction applied to its projected
// coordinates. As a builder it makes the chain step (a projection_operation) that converts the
// system's geographic positions to projected ones and back.
#pragma once

#include "geo2/grids/shift.h"
#include "geo2/items/geodetic_item.h"
#include "geo2/operations/operation_builder.h"
#include "geo2/projections/map_projection.h"

#include <memory>
#include <string>
#include <utility>

namespace Vexlo::geo2 {

class projection : public operation_builder, public geodetic_item {
public:
    // Empty name, status 0, no authority, no map projection, no grid correction.
    projection() = default;
    // Independent copies of the map projection and the grid correction.
    projection(const projection& other);
    projection& operator=(const projection& other);
    ~projection() override = default;
    void swap(projection& other) noexcept;

    // Takes ownership; the previous projection is deleted.
    void set_map_projection(std::unique_ptr<map_projection> p);
    // A copy of the given correction, or none.
    void set_grid_correction(const shift_grid* grid);
    void set_grid_correction(std::unique_ptr<shift_grid> grid);
    // Why the grid correction cannot be had (no shift model names its files, say): the
    // projection step then refuses every point with this text. Empty when nothing is known
    // against it.
    void set_correction_unavailable(std::string reason) { correction_unavailable_ = std::move(reason); }
    const std::string& correction_unavailable() const { return correction_unavailable_; }
    // Why the projection a set-up names is refused (its values define none): it then holds no
    // map projection, and a coordinate manager refuses every conversion to or from projected
    // coordinates with this text. Empty when nothing was refused.
    void set_refused(std::string reason) { refused_ = std::move(reason); }
    const std::string& refused() const { return refused_; }
    // Deletes both, and forgets the reasons above.
    void clear();
    const map_projection* get_map_projection() const { return map_projection_.get(); }
    const shift_grid* grid_correction() const { return grid_correction_.get(); }

    // None without a map projection; otherwise the projection step, its positions named after the
    // projection's ellipsoid, with the grid correction's operation behind it when there is one.
    // A correction that is unavailable, or whose files give no grid, makes a step that refuses
    // every point with the reason: the projection never runs without it.
    std::unique_ptr<geo2::operation> create_operation() override;
    // 8 (map projection) with a map projection, else 0.
    int32_t operation_kind() const override;

    // "meter" and "World".
    void set_default_unit() override;
    void set_default_area() override;

private:
    std::unique_ptr<map_projection> map_projection_;
    std::unique_ptr<shift_grid> grid_correction_;
    std::string correction_unavailable_;
    std::string refused_;
};

} // namespace Vexlo::geo2
