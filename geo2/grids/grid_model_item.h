// The definition of one grid-based model: a geoid model, a geoid height or height-correction
// model, a fixed height offset or a grid shift model. It names the model, its file, format,
// interpolation, units and ellipsoids, and the values that mark empty cells or bound valid
// values. Definitions are filled through the typed setters or the generic parameter interface
// (by id, from numbers or texts) and read back the same ways.
//
// Units: the file unit is the unit of the node coordinates in the model file (kept in the model
// base's angular unit slot, though it may be linear: metres for east-north grids); the value unit
// is the linear unit of the model's values (the base's linear unit slot).
//
// Keyword tables: every conversion from text compares case-insensitively over the whole text.
#pragma once

#include "geo2/items/datum_ellipsoid.h"
#include "geo2/items/geodetic_item.h"
#include "geo2/items/mixins.h"

#include <array>
#include <cstdint>
#include <string>

namespace Vexlo::geo2 {

enum class grid_model_parameter_id_t : int32_t {
    code = 0,
    name = 1,
    status = 2,
    authority_name = 3,
    authority_code = 4,
    method_authority_name = 5,
    method_authority_code = 6,
    ellipsoid = 7,
    source_ellipsoid = 8,
    target_ellipsoid = 9,
    source_name = 10,
    target_name = 11,
    comment = 12,
    file_path = 13,
    file_name = 14,
    file_format = 15,
    unit_code = 16,
    file_type = 17,
    interpolation_method = 18,
    scale = 19,
    data_mask = 20,
    maximum_value = 21,
    file_unit_name = 22,
    file_unit_factor = 23,
    value_unit_name = 24,
    value_unit_factor = 25,
    accuracy = 26,
    model_kind = 27,
};
inline constexpr int32_t grid_model_parameter_count = 28;

// Model kinds: 1 "Geoid Model", 11 "Geoid Height Model", 12 "Height Correction Model",
// 2 "Fixed Height Offset", 3 "Grid Shift Model"; another code gives "default", an unknown text 0.
std::string model_kind_text(int32_t code);
int32_t model_kind_from_text(const std::string& text);
// Grid file formats 0 to 20 ("lldlld" ... "sgf"); another code gives "", an unknown text -1.
std::string grid_format_name(int32_t code);
int32_t grid_format_index(const std::string& text);
// Formats 19 ("pro") and 20 ("sgf") hold TIN models; 2 ("ife") is the IFE format.
bool is_tin_format(int32_t code);
bool is_ife_format(int32_t code);
// The unit code of a format's node coordinates: 3 (metres) for the east-north formats 10 and 11,
// 4 (units) for the TIN formats, -1 for -1, else 1 (degrees).
int32_t default_unit_code(int32_t format);
// Interpolation methods: 0 "bilinear", 1 "spline", 2 "tin"; another code "", an unknown text -1.
std::string interpolation_text(int32_t code);
int32_t interpolation_index(const std::string& text);
// File types: 0 "grid_shift", 1 "tin_shift"; from text also "bilinear" and "spline" (0) and
// "tin" (1); another code "", an unknown text -1.
std::string file_type_text(int32_t code);
int32_t file_type_from_text(const std::string& text);
// Unit codes: 0 "radians", 1 "degrees", 2 "seconds", 3 "metres", 4 "units"; from text also
// "meters" and the built-in unit names "radian", "degree", "arcsecond", "meter", "survey unit";
// another code "", an unknown text -1.
std::string unit_code_text(int32_t code);
int32_t unit_code_from_text(const std::string& text);
// The built-in unit of a code (radian, degree, arcsecond, meter, survey unit); another code an
// unnamed unit of factor 1 and kind 0.
unit_of_measure unit_from_code(int32_t code);
// The first built-in of the code table the unit is equivalent to; -1 when none.
int32_t unit_code_of(const unit_of_measure& unit);
// The file unit itself when it is linear, else "meter".
unit_of_measure value_unit_for(const unit_of_measure& file_unit);
// A name that is not empty and ends with ".sgfvom" or ".pro" (any case).
bool is_tin_model_file(const std::string& file_name);

class grid_model_item : public geodetic_model_item, public parameter_item<grid_model_parameter_id_t> {
public:
    using id = grid_model_parameter_id_t;

    // Empty name, every field at its default, no parameter marked.
    grid_model_item();
    // The name, then the code as set_code without notification.
    grid_model_item(const std::string& item_name, int32_t model_code);
    // The model kind (marked when not 0) and a copy of the ellipsoid as ellipsoid A (marked).
    grid_model_item(int32_t kind, const datum_ellipsoid& e);
    // The model kind (marked when not 0) and the file type (marked).
    grid_model_item(int32_t kind, int32_t type_of_file);
    // Copies everything; the scale factors (and their mark) only when the source's kz is not 0.
    grid_model_item(const grid_model_item& other);
    // As the copy, then prepare.
    grid_model_item& operator=(const grid_model_item& other);
    ~grid_model_item() override = default;

    // The file unit becomes a copy of the unit, resolved; the value unit follows it unless it is
    // fully defined already.
    virtual void assign_file_unit(const unit_of_measure& unit);
    virtual void assign_value_unit(const unit_of_measure& unit);
    void set_default_units() override;
    void set_default_area() override;

    // The parameter interface.
    double get_parameter(id i) const override;
    void set_parameter(id i, double value, bool notify) override;
    // Numbers convert with default 0 (1.0 for the scale); unknown keywords store their table's
    // none value. Every stored id is marked.
    void set_parameter_text(id i, const std::string& text, bool notify) override;
    bool has_parameter(id i) const override;
    // "unknown parameter" for ids outside 0 to 27.
    std::string parameter_text(id i) const override;
    int32_t parameter_kind(id i) const override;
    bool needs_prepare(id i) const override;

    // Typed access; every setter marks its id and, with notify, reports a change that needs it.
    // Without authority, the item takes "VEXLO" with the code as its authority.
    void set_code(int32_t value, bool notify = true);
    void set_code(const std::string& text, bool notify = true);
    // The stored code when not 0, else the authority code of a "VEXLO" authority, else 0.
    int32_t code() const;
    void set_ellipsoid(const std::string& ellipsoid_name, bool notify = true);
    void set_ellipsoid(const datum_ellipsoid& e, bool notify = true);
    void set_source_ellipsoid(const std::string& ellipsoid_name, bool notify = true);
    void set_source_ellipsoid(const datum_ellipsoid& e, bool notify = true);
    void set_target_ellipsoid(const std::string& ellipsoid_name, bool notify = true);
    void set_target_ellipsoid(const datum_ellipsoid& e, bool notify = true);
    const datum_ellipsoid& ellipsoid() const { return ellipsoid_a_; }
    const datum_ellipsoid& source_ellipsoid() const { return ellipsoid_a_; }
    const datum_ellipsoid& target_ellipsoid() const { return ellipsoid_b_; }
    void set_source_name(const std::string& text, bool notify = true);
    void set_target_name(const std::string& text, bool notify = true);
    void set_comment(const std::string& text, bool notify = true);
    const std::string& source_name() const { return source_name_; }
    const std::string& target_name() const { return target_name_; }
    const std::string& comment() const { return comment_; }
    void set_file_path(const std::string& text, bool notify = true);
    void set_file_name(const std::string& text, bool notify = true);
    const std::string& file_path() const { return file_path_; }
    const std::string& file_name() const { return file_name_; }
    // The path and the name joined: the name alone for an empty path, the path when it ends with
    // the name already, else with '\' when the path holds one, else '/'.
    std::string full_file_name() const;
    // Also sets the unit code to the format's default (unmarked) and the file unit to its unit.
    void set_file_format(int32_t format, bool notify = true);
    void set_file_format(const std::string& text, bool notify = true);
    int32_t file_format() const { return file_format_; }
    std::string file_format_text() const { return grid_format_name(file_format_); }
    // Also sets the file unit to the code's unit.
    void set_unit_code(int32_t value, bool notify = true);
    void set_unit_code(const std::string& text, bool notify = true);
    int32_t unit_code() const { return unit_code_; }
    std::string unit_code_keyword() const { return unit_code_text(unit_code_); }
    // The file unit, then the unit code of that unit.
    void set_file_unit(const unit_of_measure& unit, bool notify = true);
    const unit_of_measure& file_unit() const { return angular_unit; }
    const unit_of_measure& value_unit() const { return linear_unit; }
    void set_file_type(int32_t value, bool notify = true);
    void set_file_type(const std::string& text, bool notify = true);
    int32_t file_type() const { return file_type_; }
    std::string file_type_keyword() const { return file_type_text(file_type_); }
    void set_interpolation_method(int32_t value, bool notify = true);
    void set_interpolation_method(const std::string& text, bool notify = true);
    int32_t interpolation_method() const { return interpolation_method_; }
    std::string interpolation_keyword() const { return interpolation_text(interpolation_method_); }
    // 0 (bilinear) behind a spline, else -1.
    int32_t fallback_interpolation() const { return interpolation_method_ == 1 ? 0 : -1; }
    // A triple whose kz is 0 (within 2.2e-16) is ignored.
    void set_scale(double kx, double ky, double kz, bool notify = true);
    const std::array<double, 3>& scale() const { return scale_; }
    // 0 (within 2.2e-16) stands for the library-wide grid mask value.
    void set_data_mask(double value, bool notify = true);
    double data_mask() const { return data_mask_; }
    // Metres.
    void set_maximum_value(double value, bool notify = true);
    double maximum_value() const { return maximum_value_; }
    void set_accuracy(double value, bool notify = true);
    double accuracy() const { return accuracy_; }
    // Nothing at all when the kind is unchanged.
    void set_model_kind(int32_t value, bool notify = true);
    void set_model_kind(const std::string& text, bool notify = true);
    int32_t model_kind() const { return model_kind_; }

    // Status, name, authority, method, units (equivalent), area (within 1.57e-5 rad), both
    // ellipsoids, file path and name, format, unit code, file type, interpolation, scales, mask,
    // maximum, accuracy, model kind and code; names of source, target and comment do not count.
    bool operator==(const grid_model_item& other) const;
    bool operator!=(const grid_model_item& other) const { return !(*this == other); }

protected:
    void mark(id i, bool notify) { mark_defined(i, notify); }

private:
    void copy_fields(const grid_model_item& other);

    datum_ellipsoid ellipsoid_a_;
    datum_ellipsoid ellipsoid_b_;
    std::string source_name_;
    std::string target_name_;
    std::string comment_;
    std::string file_path_;
    std::string file_name_;
    int32_t file_format_ = -1;
    int32_t unit_code_ = -1;
    int32_t file_type_ = -1;
    int32_t interpolation_method_ = -1;
    std::array<double, 3> scale_{1.0, 1.0, 1.0};
    double data_mask_ = 0.0;
    double maximum_value_;
    double accuracy_;
    int32_t model_kind_ = 0;
    int32_t code_ = 0;
};

} // namespace Vexlo::geo2
