// Cell configurations (the attribute columns of a layer's cell records), the twenty predefined
// surface kinds, and the layers of a grid, with their storage in chains 0 and 1.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Vexlo::Grid5 {

class grid;

// Attribute keys of the columns.
enum grid_attribute_key : int32_t {
    key_flags = 0, key_sigma_x = 1, key_sigma_x2 = 2, key_count = 3, key_minimum = 4, key_maximum = 5,
    key_bin_min_x = 6, key_bin_min_y = 7, key_bin_max_x = 8, key_bin_max_y = 9, key_time = 10,
    key_quality = 11, key_attribute = 12, key_lighting = 15, key_num_hypo = 16, key_selected_hypo = 17,
    key_current_hypo = 18, key_hypo_count = 19, key_hypo_strength = 20, key_depth = 21,
    key_hypo_uncertainty = 22, key_pixel = 23, key_reject_count = 24, key_coverage = 26
};

// Value types: 3 uint8, 5 uint16, 7 uint32, 10 float, 11 double; 1, 2 (1 byte), 4 (2), 6 (4),
// 8, 9 (8 bytes) are sized but used by no kind.
enum grid_value_type : int32_t {
    type_uint8 = 3, type_uint16 = 5, type_uint32 = 7, type_float = 10, type_double = 11
};

// Byte size of a value type; -1 for a code outside 1..11.
int32_t value_type_size(int32_t type);

// One attribute column.
class grid_bin_property {
public:
    grid_bin_property() = default;
    grid_bin_property(int32_t id, std::string name, int32_t type, int32_t offset)
        : id(id), name(std::move(name)), type(type), offset(offset) {}
    virtual ~grid_bin_property() = default;
    grid_bin_property(const grid_bin_property&) = default;
    grid_bin_property& operator=(const grid_bin_property&) = default;

    int32_t id = 0;
    std::string name;
    int32_t type = 0;
    int32_t offset = -1; // -1: not stored
};

class grid_cell_configuration {
public:
    explicit grid_cell_configuration(int32_t kind = 0);
    // From a stored 1348-byte configuration block.
    static std::shared_ptr<grid_cell_configuration> from_block(const uint8_t* block);
    virtual ~grid_cell_configuration() = default;
    grid_cell_configuration(const grid_cell_configuration&) = default;
    grid_cell_configuration& operator=(const grid_cell_configuration&) = default;

    // Refuses a 33rd column, a column whose id and type both equal an existing one's, and a
    // type outside 1..11.
    bool add_property(int32_t id, const std::string& name, int32_t type);
    // Kept whole; the stored block holds at most 31 characters of it.
    void set_name(const std::string& name) { name_ = name; }

    // The block this configuration is stored as (1348 bytes, chain 0).
    std::vector<uint8_t> to_block() const;

    const std::vector<grid_bin_property>& columns() const { return columns_; }
    // The first column with this attribute id, or null.
    const grid_bin_property* find_column(int32_t id) const;
    // The offset map: for each id, the offset of the column added last with it.
    const std::unordered_map<int32_t, int32_t>& offsets() const { return offsets_; }
    int32_t surface_kind() const { return kind_; }
    int32_t reserved() const { return reserved_; }
    const std::string& name() const { return name_; }
    int32_t column_count() const { return count_; }
    int32_t record_size() const { return record_size_; }

private:
    std::vector<grid_bin_property> columns_;
    std::unordered_map<int32_t, int32_t> offsets_;
    int32_t kind_ = 0;
    int32_t reserved_ = 0;
    std::string name_;
    int32_t count_ = 0;
    int32_t record_size_ = 0;
};

// The configuration of a surface kind 0..19 (13..19 the coverage variants of 0..6); a kind
// above 19 gives an empty configuration carrying the number.
std::shared_ptr<grid_cell_configuration> make_cell_configuration(uint32_t kind);

// The filter of the cell-data provider: the base accepts everything.
class grid_predicate {
public:
    virtual ~grid_predicate() = default;
    virtual bool test_cell(int32_t) const { return true; }
    virtual bool test_value(double) const { return true; }
};

class grid_cell_configuration_container {
public:
    virtual ~grid_cell_configuration_container() = default;
    // Reads chain 0; false on a failed read, keeping what was read.
    bool load(grid& owner);
    std::shared_ptr<grid_cell_configuration> find(int32_t kind) const;
    // The kind, or -1. A kind below 1000 that is stored already is not written again; a kind
    // of 1000 or above is written again when its definition differs.
    int32_t store(grid& owner, const grid_cell_configuration& configuration);
    const std::vector<std::shared_ptr<grid_cell_configuration>>& items() const { return items_; }
    void clear() { items_.clear(); }

private:
    std::vector<std::shared_ptr<grid_cell_configuration>> items_;
};

class grid_layer {
public:
    virtual ~grid_layer() = default;
    grid_layer() = default;
    grid_layer(const grid_layer&) = default;
    grid_layer& operator=(const grid_layer&) = default;

    int32_t id = -1;
    std::string name;
    int32_t surface_kind = -1;
    int32_t type = -1;
};

class grid_layer_container {
public:
    virtual ~grid_layer_container() = default;
    // Reads chain 1; true when at least one layer was read (the layers before a block that
    // cannot be read are kept: a grid cut short keeps its whole layers).
    bool load(grid& owner);
    bool has_layer(int32_t id) const;
    bool get_by_id(int32_t id, grid_layer& out) const;
    bool has_name(const std::string& name) const;
    bool get_by_name(const std::string& name, grid_layer& out) const;
    const std::vector<grid_layer>& items() const { return items_; }
    void clear() { items_.clear(); }

private:
    std::vector<grid_layer> items_;
};

// Appends one layer record to chain 1.
class grid_layer_edit {
public:
    explicit grid_layer_edit(grid& owner) : grid_(owner) {}
    // The new id (one more than the largest, at least 1), or -1 when the name is taken (letter
    // case ignored) or the write fails.
    int32_t add(const std::string& name, int32_t surface_kind);

private:
    grid& grid_;
};

// Names equal after upper-casing each character (current locale).
bool names_match(const std::string& a, const std::string& b);

} // namespace Vexlo::Grid5
