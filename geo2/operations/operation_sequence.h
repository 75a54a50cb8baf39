// Ordered, non-owning lists of operations: the conversions inside one datum and the chains
// that carry a position from a source datum to a target datum, with their lookup tables.
#pragma once

#include "geo2/operations/operation.h"

#include <map>
#include <vector>

namespace Vexlo::geo2 {

class operation_sequence_container {
public:
    operation_sequence_container() = default;
    operation_sequence_container(const operation_sequence_container& other);
    operation_sequence_container& operator=(const operation_sequence_container& other);
    virtual ~operation_sequence_container() = default;

    virtual void clear() { operations_.clear(); }
    void add(operation* op) { operations_.push_back(op); }
    size_t size() const { return operations_.size(); }
    operation* operation_at(int index) const;
    operation* find_by_kind(int32_t kind, int32_t node) const;
    operation* find_by_kind_and_form(int32_t kind, uint32_t form, int32_t node) const;
    operation* find_by_form(uint32_t form, int32_t node) const;
    // Inserts the geodetic datum or map projection operation that joins two neighbours whose
    // forms differ; throws invalid_sequence when they cannot be joined.
    void link();

protected:
    std::vector<operation*> operations_;
};

class datum_conversion : public operation_sequence_container {
public:
    explicit datum_conversion(int32_t node = -1) : node_(node) {}
    int32_t node() const { return node_; }
    void set_node(int32_t node) { node_ = node; }
    void set_position(const position_item& position);
    // Runs the operations that add or remove the layers (projected, engineering, heights) that
    // separate the position's form from the target form; in place. The position's failure marks
    // (0x0100 and up) are kept.
    void convert(position_item& position, uint32_t target_form);
    // Numbers the nodes of the operations from `next`; false for an empty list or no number.
    bool number_nodes(int32_t& next);
    void clear_positions();

private:
    int32_t node_;
};

class datum_transformation : public operation_sequence_container {
public:
    datum_transformation(int32_t source, int32_t target) : source_(source), target_(target) {}
    int32_t source() const { return source_; }
    int32_t target() const { return target_; }
    void set_target(int32_t target) { target_ = target; }
    // Walks the chain until the target datum holds a result in the target form (or in 274 for a
    // non-geocentric target); in place.
    void run(position_item& position, int32_t target_node, uint32_t target_form);

private:
    int32_t source_;
    int32_t target_;
};

class datum_conversion_map {
public:
    void clear() { conversions_.clear(); }
    datum_conversion& conversion(int32_t node);
    // The conversion of a node, or null; unlike conversion() it never adds one.
    const datum_conversion* find(int32_t node) const
    {
        const auto it = conversions_.find(node);
        return it == conversions_.end() ? nullptr : &it->second;
    }
    void add_operation(int32_t node, operation* op);
    operation* find_by_form(uint32_t form, int32_t node) const;
    operation* find_by_kind(int32_t kind, int32_t node) const;
    operation* find_by_kind_and_form(int32_t kind, uint32_t form, int32_t node) const;
    void set_position(const position_item& position);
    void convert(position_item& position, uint32_t target_form);
    bool link_all();
    // Numbers the nodes of every conversion from 0; false when one of them fails.
    bool number_nodes();
    void clear_positions();

private:
    std::map<int32_t, datum_conversion> conversions_;
};

class datum_transformation_map {
public:
    void clear() { chains_.clear(); }
    void add(int32_t source, const datum_transformation& chain);
    const datum_transformation* find(int32_t source, int32_t target) const;
    datum_transformation* find(int32_t source, int32_t target);

private:
    std::map<int32_t, std::vector<datum_transformation>> chains_;
};

} // namespace Vexlo::geo2
