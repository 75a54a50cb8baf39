// Mix-ins that give the catalogue items their units, their area of use and their numeric
// parameters, each keeping its data complete by itself.
#pragma once

#include "geo2/items/area_of_use.h"
#include "geo2/items/unit_of_measure.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Vexlo::geo2 {

class unit_item {
public:
    unit_of_measure unit;

    unit_item() = default;
    unit_item(const unit_item&) = default;
    unit_item& operator=(const unit_item&) = default;
    virtual ~unit_item() = default;

    // A missing factor gives the default unit; an unnamed unit becomes the built-in of its factor.
    virtual void complete_unit();
    virtual void set_default_unit() = 0;
    void set_unit(const unit_of_measure& u);
    // A copy of the item's unit.
    unit_of_measure get_unit() const { return unit; }
};

class method_units_item {
public:
    unit_of_measure linear_unit;
    unit_of_measure angular_unit;
    unit_of_measure scale_unit;

    method_units_item() = default;
    method_units_item(const method_units_item&) = default;
    method_units_item& operator=(const method_units_item&) = default;
    virtual ~method_units_item() = default;

    virtual void set_linear_unit(const std::string& unit_name, double unit_factor);
    virtual void set_linear_unit(const unit_of_measure& u);
    virtual void set_angular_unit(const std::string& unit_name, double unit_factor);
    virtual void set_angular_unit(const unit_of_measure& u);
    virtual void set_scale_unit(const std::string& unit_name, double unit_factor);
    virtual void set_scale_unit(const unit_of_measure& u);
    virtual void complete_units();
    virtual void complete_linear_unit();
    virtual void complete_angular_unit();
    virtual void complete_scale_unit();
    virtual void set_default_units() = 0;
    virtual void set_default_linear_unit();
    virtual void set_default_angular_unit();
    virtual void set_default_scale_unit();
    // Copies of the first unit (linear), the second (angular) and the third (scale).
    unit_of_measure get_unit() const { return linear_unit; }
    unit_of_measure get_angular_unit() const { return angular_unit; }
    unit_of_measure get_scale_unit() const { return scale_unit; }
};

class model_units_item {
public:
    unit_of_measure angular_unit;
    unit_of_measure linear_unit;

    model_units_item() = default;
    model_units_item(const model_units_item&) = default;
    model_units_item& operator=(const model_units_item&) = default;
    virtual ~model_units_item() = default;

    virtual void set_angular_unit(const std::string& unit_name, double unit_factor);
    virtual void set_angular_unit(const unit_of_measure& u);
    virtual void set_linear_unit(const std::string& unit_name, double unit_factor);
    virtual void set_linear_unit(const unit_of_measure& u);
    virtual void complete_units();
    // A non-zero kind re-resolves even a named unit by its factor.
    virtual void complete_angular_unit(int32_t kind);
    virtual void complete_linear_unit(int32_t kind);
    virtual void set_default_units() = 0;
    virtual void set_default_angular_unit();
    virtual void set_default_linear_unit();
};

class area_item {
public:
    area_radians area = whole_world_area();

    area_item() = default;
    area_item(const area_item&) = default;
    area_item& operator=(const area_item&) = default;
    virtual ~area_item() = default;

    // Unordered bounds (including not-a-number) fall back to the class default.
    virtual void validate_area();
    virtual void set_default_area() = 0;
};

// Parameter kinds: 0 none, 1 linear, 2 angular, 3 scale, 4 time; above 10 special.
template <class ID>
class parameter_item {
public:
    explicit parameter_item(int32_t count)
        : defined((count > 0 ? static_cast<size_t>(count) + 31 : 0) / 32, 0u),
          defined_bits(count > 0 ? static_cast<size_t>(count) : 0), id_count(count)
    {
    }
    parameter_item(const parameter_item&) = default;
    parameter_item& operator=(const parameter_item&) = default;
    virtual ~parameter_item() = default;

    // The number of ids: valid ids are 0 .. parameter_count() - 1.
    int32_t parameter_count() const { return id_count; }

    virtual double get_parameter(ID id) const = 0;
    virtual void set_parameter(ID id, double value, bool notify) = 0;
    virtual void set_parameter_text(ID id, const std::string& text, bool notify) = 0;
    virtual bool has_parameter(ID id) const
    {
        const int32_t i = static_cast<int32_t>(id);
        if (i < 0 || i >= id_count || static_cast<size_t>(i) >= defined_bits) {
            return false;
        }
        return (defined[static_cast<size_t>(i) / 32] >> (i % 32)) & 1u;
    }
    virtual std::string parameter_text(ID id) const = 0;
    virtual int32_t parameter_kind(ID id) const = 0;
    virtual bool is_linear_parameter(ID id) const { return parameter_kind(id) % 10 == 1; }
    virtual bool is_angular_parameter(ID id) const { return parameter_kind(id) % 10 == 2; }
    virtual bool is_scale_parameter(ID id) const { return parameter_kind(id) % 10 == 3; }
    virtual bool is_time_parameter(ID id) const { return parameter_kind(id) % 10 == 4; }
    virtual bool is_special_parameter(ID id) const { return parameter_kind(id) > 10; }
    virtual void prepare() = 0;
    virtual void parameter_changed(ID id)
    {
        const int32_t i = static_cast<int32_t>(id);
        if (i >= 0 && i < id_count) {
            prepare();
        }
    }
    virtual bool needs_prepare(ID id) const = 0;

protected:
    // The common tail of the setters: mark the id defined, then notify when asked.
    void mark_defined(ID id, bool notify)
    {
        const int32_t i = static_cast<int32_t>(id);
        if (i >= 0 && i < id_count) {
            const size_t bit = static_cast<size_t>(i);
            if (bit >= defined_bits) {
                defined.resize(bit / 32 + 1, 0u);
                defined_bits = bit + 1;
            }
            defined[bit / 32] |= 1u << (bit % 32);
        }
        if (notify && needs_prepare(id)) {
            parameter_changed(id);
        }
    }

    std::vector<uint32_t> defined;
    size_t defined_bits = 0;
    int32_t id_count = 0;
};

} // namespace Vexlo::geo2
