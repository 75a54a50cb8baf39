// The engineering datum of a reference-system set-up: it owns the local engineering grid that maps
// projected coordinates to local ones and builds the operation that applies it.
#pragma once

#include "geo2/items/geodetic_item.h"
#include "geo2/manager/vertical_datum.h"
#include "geo2/operations/geodetic_datum.h"
#include "geo2/operations/local_grid_interface.h"
#include "geo2/operations/operation_builder.h"
#include "geo2/operations/transform.h"

#include <memory>
#include <string>

namespace Vexlo::geo2 {

// The tag of the engineering grid transform (projected to engineering coordinates).
inline constexpr uint32_t engineering_grid_tag = make_tag("feng");

class engineering_datum : public operation_builder, public geodetic_item, public datum_item, public datums_item {
public:
    // True: the grid acts after the vertical datum (on heights in the vertical datum); false: on
    // the plane, before it.
    bool on_heights = true;

    engineering_datum();
    explicit engineering_datum(const std::string& datum_name);
    engineering_datum(const std::string& datum_name, const transform* grid);
    // Both names from the grid's name.
    explicit engineering_datum(const transform* grid);
    // The three identities start empty; no built operation.
    engineering_datum(const engineering_datum& other);
    engineering_datum(engineering_datum&& other) noexcept;
    // The three identities are not copied.
    engineering_datum& operator=(const engineering_datum& other);
    ~engineering_datum() override = default;
    void swap(engineering_datum& other) noexcept;

    // Operation builder: an engineering datum operation over the grid (kind 3; no grid allowed).
    std::unique_ptr<geo2::operation> create_operation() override;
    int32_t operation_kind() const override { return 3; }

    void set_default_unit() override;
    void set_default_area() override;

    // Keeps a clone of the grid when that is an engineering grid; otherwise no grid.
    void set_grid(const transform* grid);
    void set_grid(std::unique_ptr<transform> grid);
    void release_grid() { grid_.reset(); }
    const transform* grid() const { return grid_.get(); }
    // The grid's definition and measures; null when there is no grid or it offers none.
    const local_grid_interface* grid_definition() const;

    // The unit becomes the datum's unit; points A and B (one point), or all four (two points),
    // are converted to metres by it and handed to the grid's definition. False, changing
    // nothing, when the datum has no grid that can be defined.
    bool define_one_point(const point3& a, const point3& b, const point3& third, const point3& fourth, double number_1,
                          double number_2, const unit_of_measure& u);
    bool define_two_points(const point3& p1, const point3& p2, const point3& p3, const point3& p4,
                           const unit_of_measure& u);

private:
    std::unique_ptr<transform> grid_;
};

} // namespace Vexlo::geo2
