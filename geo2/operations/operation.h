// One step of a coordinate chain: it joins an input and an output position, computes either
// from the other, caches the last pair, and reports refused positions through its policies.
#pragma once

#include "geo2/items/position_item.h"
#include "geo2/operations/error_policy.h"
#include "geo2/operations/geo_error.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vexlo::geo2 {

class operation;
class geodetic_datum;

// The set-up that owns and links operations (the coordinate manager implements it).
class operation_owner {
public:
    virtual ~operation_owner() = default;
    virtual operation* find_operation(int32_t kind, uint32_t form, int32_t node) = 0;
    virtual operation* find_operation(int32_t kind, uint32_t form, const std::string& name) = 0;
    virtual operation* find_operation(uint32_t form, int32_t node) = 0;
    virtual operation* find_operation(uint32_t form, const std::string& name) = 0;
    virtual operation* find_operation(int32_t kind, int32_t node) = 0;
    virtual operation* find_operation(int32_t kind, const std::string& name) = 0;
    virtual void transform(position_item& position, int32_t target_node, uint32_t form) = 0;
    virtual void transform(position_item& position, const std::string& target_name, uint32_t form) = 0;
    virtual void set_outside_policy(const error_policy& policy) = 0;
    virtual const error_policy& outside_policy() const = 0;
    virtual void set_input_policy(const error_policy& policy) = 0;
    virtual const error_policy& input_policy() const = 0;
};

// Kind codes of operations.
enum operation_kind_code : int32_t {
    operation_null = 0,
    operation_geodetic_datum = 1,
    operation_vertical_datum = 2,
    operation_engineering_datum = 3,
    operation_transformation_matrix = 4,
    operation_transformation_poly = 5,
    operation_transformation_grid = 6,
    operation_transformation_geo = 7,
    operation_map_projection = 8,
    operation_grid_position = 9,
    operation_grid_height = 10,
    operation_tin_position = 11,
    operation_tin_height = 12,
    operation_fixed_shift = 13,
    operation_norway_offshore = 14,
};

class operation {
public:
    operation(uint32_t input_kind, uint32_t output_kind, std::string input_name, std::string output_name,
              int32_t kind_code);
    operation(const operation& other);
    operation& operator=(const operation& other);
    virtual ~operation() = default;
    void swap(operation& other) noexcept;

    static const char* kind_name(int32_t code);

    int32_t kind() const { return kind_; }
    operation_owner* owner() const { return owner_; }
    int32_t input_number() const { return input_number_; }
    int32_t output_number() const { return output_number_; }
    const position_item& input() const { return input_; }
    const position_item& output() const { return output_; }
    int32_t first_node_id() const;
    const position_item& input_result() const;
    const position_item& output_result() const;
    std::string position_name() const;
    error_policy& own_outside_policy() { return outside_policy_; }
    error_policy& own_input_policy() { return input_policy_; }
    // The owner's policy of that role when it is set (mode not 0), else the operation's own.
    const error_policy& outside_policy() const;
    const error_policy& input_policy() const;

    operation* owner_find(int32_t kind, uint32_t form, int32_t node) const;
    operation* owner_find(int32_t kind, uint32_t form, const std::string& name) const;
    operation* owner_find(uint32_t form, int32_t node) const;
    operation* owner_find(uint32_t form, const std::string& name) const;
    operation* owner_find(int32_t kind, int32_t node) const;

    virtual void release() = 0;
    virtual std::unique_ptr<operation> clone() const = 0;
    virtual bool set_position(const position_item& position);
    bool set_position(const point3& p, int32_t node, uint32_t form);
    bool set_position(const point3& p, const std::string& name, uint32_t form);
    virtual point3 result_at(int32_t node, uint32_t form);
    virtual point3 result_named(const std::string& name, uint32_t form);
    virtual void set_owner(operation_owner* new_owner) { owner_ = new_owner; }
    virtual operation* find(int32_t kind, uint32_t form, int32_t node);
    virtual operation* find(int32_t kind, uint32_t form, const std::string& name);
    virtual operation* find(uint32_t form, int32_t node);
    virtual operation* find(uint32_t form, const std::string& name);
    virtual operation* find_by_number(int32_t number);
    virtual operation* find(int32_t kind, int32_t node);
    virtual bool is_linked_with(const operation* other) const;
    virtual int32_t number_nodes(int32_t n);
    virtual size_t collect_numbers_at(int32_t node, uint32_t form, std::vector<int32_t>& list) const;
    virtual size_t collect_numbers_named(const std::string& name, uint32_t form, std::vector<int32_t>& list) const;
    // Forward for an input-side position, inverse for an output-side one, else the position.
    virtual const position_item& apply(const position_item& position);
    virtual bool advance_up(position_item& position, int32_t limit, int32_t node, uint32_t form);
    virtual bool advance_up(position_item& position, int32_t limit, const std::string& name, uint32_t form);
    virtual const position_item& forward(const position_item& position) = 0;
    virtual bool advance_down(position_item& position, int32_t limit, int32_t node, uint32_t form);
    virtual bool advance_down(position_item& position, int32_t limit, const std::string& name, uint32_t form);
    virtual const position_item& inverse(const position_item& position) = 0;
    virtual bool has_result_at(int32_t node, uint32_t form) const;
    virtual bool has_result_named(const std::string& name, uint32_t form) const;
    virtual bool has_any_result() const { return input_.is_valid() || output_.is_valid(); }
    virtual bool has_position_at(int32_t node, uint32_t form) const
    {
        return input_.is_at(node, form) || output_.is_at(node, form);
    }
    virtual bool has_position_named(const std::string& name, uint32_t form) const
    {
        return input_.has_name(name, form) || output_.has_name(name, form);
    }
    virtual void clear_positions();
    virtual size_t collect_result_numbers(std::vector<int32_t>& list) const;
    virtual const position_item& result_position(int32_t node, uint32_t form) const;
    virtual bool input_changed(const point3& p) const { return !(output_.is_valid() && input_.is_near(p)); }
    virtual bool output_changed(const point3& p) const { return !(input_.is_valid() && output_.is_near(p)); }
    // Whether the operation, built for a transformation from the first datum to the second,
    // runs in that direction (or reversed). Only direction-bound operations such as grid
    // shifts, whose grids name their own source and target ellipsoids, answer otherwise.
    virtual bool runs_forward(const geodetic_datum&, const geodetic_datum&) const { return true; }
    virtual bool runs_reversed(const geodetic_datum&, const geodetic_datum&) const { return false; }
    virtual void set_position_name(const std::string& name);
    virtual void set_node(int32_t node);
    virtual void set_position_names(const std::string& first, const std::string& second, bool reversed);
    virtual void set_nodes(int32_t first, int32_t second, bool reversed);
    virtual bool has_input_node() const { return input_.node_id >= 0 && !input_.name.empty(); }
    virtual bool has_output_node() const { return output_.node_id >= 0 && !output_.name.empty(); }
    virtual bool accepts_input(const position_item& position) const { return input_.matches(position); }
    virtual bool accepts_output(const position_item& position) const { return output_.matches(position); }
    virtual bool positions_match(const position_item& a, const position_item& b) const { return b.matches(a); }
    virtual bool convert(position_item& a, const position_item& b);
    virtual bool can_convert(position_item& a, const position_item& b);
    virtual bool to_geographic(position_item& a, const position_item& b);
    virtual bool to_geocentric(position_item& a, const position_item& b);

    // Set the masked bits of the input (output) form to those of `value` and the position's
    // tolerance from the new form.
    void set_input_form(uint16_t value, uint16_t mask);
    void set_output_form(uint16_t value, uint16_t mask);

protected:
    // The refusal branch shared by the forward and inverse steps: the input policy records the
    // error, its answer for the point is stored in `target`, which is returned.
    const position_item& refuse(const position_item& given, position_item& target);
    point3 compute_or_refuse_point(const position_item& given, const position_item& expected);
    // The point of the side that was asked for (input first), computed from the other side when
    // it has none yet.
    point3 result_where(bool at_input, bool at_output);

    int32_t kind_;
    operation_owner* owner_ = nullptr;
    int32_t input_number_ = -1;
    int32_t output_number_ = -1;
    position_item input_;
    position_item output_;
    position_item work_;
    position_item work2_;
    error_policy outside_policy_{1};
    error_policy input_policy_{1};
};

} // namespace Vexlo::geo2
