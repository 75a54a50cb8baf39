// The operations that datum definitions create: geographic <-> geocentric on a geodetic datum,
// ellipsoidal height <-> vertical-datum height, projected <-> engineering coordinates.
#pragma once

#include "geo2/operations/elementary_transforms.h"
#include "geo2/operations/operation.h"
#include "geo2/operations/operation_builder.h"

#include <memory>
#include <vector>

namespace Vexlo::geo2 {

class geodetic_datum;

class geodetic_datum_operation : public operation {
public:
    explicit geodetic_datum_operation(const geodetic_datum& datum);
    // Both positions named `name`, on an ellipsoid and a prime meridian longitude (radians).
    geodetic_datum_operation(const std::string& name, const ellipsoid& e, double meridian_longitude);
    geodetic_datum_operation(const geodetic_datum_operation& other);

    void release() override {}
    std::unique_ptr<operation> clone() const override { return std::make_unique<geodetic_datum_operation>(*this); }
    const position_item& forward(const position_item& position) override;
    const position_item& inverse(const position_item& position) override;
    bool rotates() const { return rotate_; }

private:
    geographic_to_geocentric to_geocentric_;
    geocentric_to_geographic to_geographic_;
    longitude_rotation to_greenwich_;
    longitude_rotation from_greenwich_;
    bool rotate_;
};

// Heights in a vertical datum as the sum of the corrections of its height models. The models
// are the operations of the datum's height-model definitions; they are not owned and must
// outlive this operation.
class vertical_datum_operation : public operation {
public:
    // Asks every definition, in order, to build its operation and keeps the non-null results.
    explicit vertical_datum_operation(const std::vector<operation_builder*>& height_models);
    vertical_datum_operation(const vertical_datum_operation&) = default;

    void release() override { models_.clear(); }
    std::unique_ptr<operation> clone() const override { return std::make_unique<vertical_datum_operation>(*this); }
    void set_owner(operation_owner* new_owner) override;
    using operation::find;
    operation* find(int32_t kind, uint32_t form, int32_t node) override;
    operation* find(int32_t kind, uint32_t form, const std::string& name) override;
    operation* find(int32_t kind, int32_t node) override;
    int32_t number_nodes(int32_t n) override;
    const position_item& forward(const position_item& position) override;
    const position_item& inverse(const position_item& position) override;
    void clear_positions() override;
    bool accepts_input(const position_item& position) const override;
    bool accepts_output(const position_item& position) const override;

    void add_model(operation* model);
    void remove_model(operation* model);
    const std::vector<operation*>& models() const { return models_; }

private:
    position_item height_model_sum(const position_item& given, int sign);
    std::vector<operation*> models_;
};

// Projected to engineering coordinates through an engineering grid transform (or unchanged
// without one).
class engineering_datum_operation : public operation {
public:
    explicit engineering_datum_operation(const transform* grid);
    engineering_datum_operation(const engineering_datum_operation& other);

    void release() override
    {
        grid_.reset();
        inverse_grid_.reset();
    }
    std::unique_ptr<operation> clone() const override { return std::make_unique<engineering_datum_operation>(*this); }
    void set_grid(const transform* grid);
    const position_item& forward(const position_item& position) override;
    const position_item& inverse(const position_item& position) override;
    bool accepts_input(const position_item& position) const override;
    bool accepts_output(const position_item& position) const override;

private:
    std::unique_ptr<transform> grid_;
    std::unique_ptr<transform> inverse_grid_;
};

} // namespace Vexlo::geo2
