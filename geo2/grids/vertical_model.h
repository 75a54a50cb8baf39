// Height models of a vertical datum: definition objects that turn the ellipsoidal height at a
// position into a height in another height system. The vertical datum keeps copies of them and
// asks each for its operation when the set-up is built.
//
// This is the part of the model family that the vertical datum relies on: the model kind, the
// datum the model refers to, the equality that keeps grid models unique, cloning, validity and
// the model's file. Grid-based height models (geoid, geoid-height and height-correction models,
// kinds 1, 11 and 12) derive from it together with their grid model description; the fixed height
// offset (kind 2) is complete here.
#pragma once

#include "geo2/grids/grid_model_parameters.h"
#include "geo2/grids/shift.h"
#include "geo2/items/items.h"
#include "geo2/items/unit_of_measure.h"
#include "geo2/operations/operation_builder.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Vexlo::geo2 {

// Model kinds: 1 geoid, 11 geoid height, 12 height correction (grid-based), 2 fixed offset.
enum vertical_model_kind : int32_t {
    vertical_model_geoid = 1,
    vertical_model_fixed_offset = 2,
    vertical_model_geoid_height = 11,
    vertical_model_height_correction = 12,
};

inline bool is_grid_model_kind(int32_t kind)
{
    return kind == vertical_model_geoid || kind == vertical_model_geoid_height ||
           kind == vertical_model_height_correction;
}

class vertical_model : public operation_builder, public authorized_status_item {
public:
    // The position (datum name and node index) at which the built operation is attached: the
    // geodetic datum whose ellipsoidal heights the model applies to.
    authorized_index_item position;

    explicit vertical_model(int32_t kind) : kind_(kind) {}
    vertical_model(int32_t kind, const std::string& position_name, int32_t index);
    vertical_model(const vertical_model& other);
    vertical_model& operator=(const vertical_model& other);
    ~vertical_model() override = default;

    int32_t model_kind() const { return kind_; }
    // Same kind, and the same datum index when this model's index is set, else the same
    // (exact) datum name when this model's name is not empty; otherwise never equal. Derived
    // classes add their own class test.
    virtual bool equals(const vertical_model& other) const;
    virtual std::unique_ptr<vertical_model> clone() const = 0;
    // Whether the model can build its operation.
    virtual bool is_valid() const = 0;
    // The model's own identifier when not 0; else its "VEXLO" authority code when that is 0 or
    // more; else 0.
    virtual int32_t model_id() const;
    // The model file (empty for models without one).
    virtual std::string file_name() const { return {}; }
    // True for the grid-based geoid models (the vertical datum names itself after them).
    virtual bool is_geoid_model() const { return false; }

    // A TIN-based model: the file name ends with ".sgfvom" or ".pro" (letter case ignored).
    bool is_tin_model() const;
    void clear();

protected:
    int32_t kind_;
};

// A constant separation: heights h become h - offset. Valid while the offset is a number.
class fixed_vertical_offset : public vertical_model {
public:
    // The model's unit: the unit the offset was given in.
    unit_of_measure unit;

    fixed_vertical_offset();
    // Offset in metres.
    fixed_vertical_offset(double offset_metres, const std::string& position_name, int32_t index);
    // Offset in the given unit; stored in metres.
    fixed_vertical_offset(double value, const unit_of_measure& value_unit, const std::string& position_name,
                          int32_t index);
    fixed_vertical_offset(const fixed_vertical_offset&) = default;
    fixed_vertical_offset& operator=(const fixed_vertical_offset&) = default;

    double offset() const { return offset_; }

    // A fixed shift operation adding (0, 0, -offset) at the model's position; null when invalid.
    std::unique_ptr<geo2::operation> create_operation() override;
    int32_t operation_kind() const override;
    // Another fixed offset, the base test, and offsets within 0.0001 m.
    bool equals(const vertical_model& other) const override;
    std::unique_ptr<vertical_model> clone() const override { return std::make_unique<fixed_vertical_offset>(*this); }
    bool is_valid() const override;
    void clear();

private:
    double offset_;
};

// A grid- or TIN-based height model (geoid separations or height corrections) read from a model
// file. Its parameters name the file, format and interpolation; from them it builds its height
// shift (a TIN or grid height shift definition, model_file_helpers.h), whose operation the
// vertical datum applies at the model's position. Every copy builds its own height shift.
class geoid_model : public vertical_model {
public:
    // The model's definition; its name, authority and status are also the model's own.
    grid_model_parameters parameters;

    // Kind 1, no height shift (not valid).
    geoid_model();
    // The parameters' own kind when they carry one, else `kind`; the height shift is built from
    // the parameters (locating the model file) and the value unit becomes the metre.
    geoid_model(const grid_model_item& model_parameters, const std::string& position_name, int32_t index,
                int32_t kind = vertical_model_geoid);
    geoid_model(const geoid_model& other);
    geoid_model& operator=(const geoid_model& other);
    ~geoid_model() override = default;

    // The height shift's operation attached at the model's position (node and name); the height
    // shift is built first when there is none. Null when none can be built.
    std::unique_ptr<geo2::operation> create_operation() override;
    // The height shift's operation kind; 0 without one.
    int32_t operation_kind() const override;
    // Another geoid model and the base test.
    bool equals(const vertical_model& other) const override;
    std::unique_ptr<vertical_model> clone() const override { return std::make_unique<geoid_model>(*this); }
    // A height shift was built.
    bool is_valid() const override { return height_shift_ != nullptr; }
    // The parameters' code (their own, else a "VEXLO" authority code, else 0).
    int32_t model_id() const override { return parameters.code(); }
    std::string file_name() const override { return parameters.file_name(); }
    bool is_geoid_model() const override { return true; }
    // No EPSG method and no method name of its own: the parameters' method name when set.
    int32_t method_code() const { return 0; }
    std::string method_name() const { return parameters.method.name; }
    // The parameters' method authority when it has a name and a code of 0 or more, else "EPSG"
    // with method_code (0: written nowhere, as no authority code is below 1).
    geo2::authority method_authority() const;

    const shift* height_shift() const { return height_shift_.get(); }
    // Builds the height shift from the parameters (none when they name no usable
    // interpolation); its input form follows the coordinate unit of the model file: 274
    // (radians), 530 (degrees, arc-seconds) or 4116 (metres, units).
    void rebuild_height_shift();

    // The accuracy parameter when above 0, else the library's default grid accuracy (metres),
    // or that divided by the unit's factor.
    double accuracy() const;
    double accuracy_in(const unit_of_measure& unit) const;
    // The parameters' name when not empty, else the position's name.
    std::string display_name() const;
    bool has_code() const { return parameters.code() >= 0; }
    bool has_file() const { return !parameters.file_name().empty(); }
    // Takes the given parameters (and rebuilds the height shift) unless their code is the model's.
    void assign_parameters_if_code_differs(const grid_model_item& other);
    // Releases the height shift, then the base clear.
    void clear();

private:
    void take_identity();

    std::unique_ptr<shift> height_shift_;
};

} // namespace Vexlo::geo2
