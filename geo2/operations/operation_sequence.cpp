/*
 * Keeps ordered lists of borrowed operation pointers and moves a position through them in place,
 * either between forms within one datum or along a chain from one datum to another. The operations
 * hold the cached results and must outlive the lists; lists that hold the same operation share its
 * state. A datum's list is filled first, then linked, which puts converters between neighbours
 * that do not fit, and then numbered. Lookups by an absent key give null or leave the position as
 * it is.
 */
#include "geo2/operations/operation_sequence.h"

#include "geo2/operations/geo_error.h"

#include <utility>

namespace Vexlo::geo2 {

// Copies the pointers, not the operations, and drops null entries, so indexes can shift: {a, null,
// b} becomes {a, b}.
operation_sequence_container::operation_sequence_container(const operation_sequence_container& other)
{
    operations_.reserve(other.operations_.size());
    for (operation* op : other.operations_) {
        if (op) {
            operations_.push_back(op);
        }
    }
}

operation_sequence_container& operation_sequence_container::operator=(const operation_sequence_container& other)
{
    if (this != &other) {
        operations_.clear();
        for (operation* op : other.operations_) {
            if (op) {
                operations_.push_back(op);
            }
        }
    }
    return *this;
}

// An index outside the list gives null, and so can one inside it, because add() stores pointers
// unchecked.
operation* operation_sequence_container::operation_at(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= operations_.size()) {
        return nullptr;
    }
    return operations_[static_cast<size_t>(index)];
}

operation* operation_sequence_container::find_by_kind(int32_t kind, int32_t node) const
{
    for (operation* op : operations_) {
        if (op && op->kind() == kind && op->first_node_id() == node) {
            return op;
        }
    }
    return nullptr;
}

operation* operation_sequence_container::find_by_kind_and_form(int32_t kind, uint32_t form, int32_t node) const
{
    for (operation* op : operations_) {
        // The operation's own find serves as a yes or no test; the list entry is returned, not the
        // pointer that find gave.
        if (op && op->find(kind, form, node)) {
            return op;
        }
    }
    return nullptr;
}

operation* operation_sequence_container::find_by_form(uint32_t form, int32_t node) const
{
    for (operation* op : operations_) {
        if (op && op->find(form, node)) {
            return op;
        }
    }
    return nullptr;
}

// Leaves a pair alone when the operations report a link or their facing forms are equal. On a
// throw, converters inserted for earlier pairs stay in the list.
void operation_sequence_container::link()
{
    // Indexes, because inserting a converter may move the storage.
    size_t i = 1;
    while (i < operations_.size()) {
        operation* previous = operations_[i - 1];
        operation* current = operations_[i];
        if (previous && previous->is_linked_with(current)) {
            ++i;
            continue;
        }
        if (!current || !previous) {
            throw invalid_sequence(previous, current);
        }
        const uint16_t out = previous->output().kind;
        const uint16_t in = current->input().kind;
        if (out == in) {
            ++i;
            continue;
        }
        // Stays negative when no converter fits, because 0 is already operation_null. A geocentric
        // output in metres before an input in radians, for instance, selects the geodetic datum
        // operation.
        int32_t converter_kind = -1;
        if (in & kind_radian) {
            if (out & kind_metre) {
                if (out & kind_geocentric) {
                    converter_kind = operation_geodetic_datum;
                } else if (out & kind_projected) {
                    converter_kind = operation_map_projection;
                }
            }
        } else if (in & kind_metre) {
            if (in & kind_projected) {
                converter_kind = operation_map_projection;
            } else if (in & kind_geocentric) {
                converter_kind = operation_geodetic_datum;
            }
        }
        if (converter_kind < 0) {
            throw invalid_sequence(previous, current);
        }
        // The converter must already be in this list, at the first node of the current operation.
        // Its pointer is then stored once more, so one operation can occur several times.
        operation* converter = find_by_kind(converter_kind, current->first_node_id());
        if (!converter) {
            throw invalid_sequence(previous, current);
        }
        operations_.insert(operations_.begin() + static_cast<std::ptrdiff_t>(i), converter);
        // The pair (converter, current) is examined next; (previous, converter) is not.
        ++i;
    }
}

// Earlier positions are cleared first, so that a result left from another position is not taken
// for this one. Whether an operation accepts the position is not reported.
void datum_conversion::set_position(const position_item& position)
{
    if (position.node_id != node_) {
        return;
    }
    for (operation* op : operations_) {
        if (op) {
            op->clear_positions();
            op->set_position(position);
        }
    }
}

// One call works in one direction: forward through the list to add layers, or backward to remove
// them. Geocentric positions are left as they are.
void datum_conversion::convert(position_item& position, uint32_t target_form)
{
    if ((position.kind & kind_geocentric) || operations_.empty()) {
        return;
    }
    // The failure marks the position brings (a grid that did not shift it, 0x0100 and up) stay
    // with it through the change of form: a projection does not make a failed point good.
    const uint16_t marks = static_cast<uint16_t>(position.valid_mask & 0xFF00);
    const uint16_t target = static_cast<uint16_t>(target_form);
    // Bits 0x30 set the direction only when bits 0x0C agree. From 0x04 to 0x0C the mask is 0x0C
    // and the difference 8, so operations run forward; from 0x34 to 0x14 the mask is 0x30 and the
    // difference -32, so they run backward.
    const uint16_t mask = ((position.kind ^ target) & 0x0C) == 0 ? 0x30 : 0x0C;
    const int difference = static_cast<int>(target & mask) - static_cast<int>(position.kind & mask);
    // The bits within 0x3C that the output has and the input lacks: input 0x04 and output 0x0C
    // give 0x08. Operations that give 0 are passed by in both loops.
    auto added_bits = [](const operation* op) {
        return static_cast<uint16_t>(~op->input().kind & op->output().kind & 0x3C);
    };
    if (difference > 0) {
        for (operation* op : operations_) {
            if (!op || position.kind == target) {
                continue;
            }
            const uint16_t added = added_bits(op);
            if (added != 0 && (added & position.kind) == 0 && (added & target) != 0) {
                position.assign_values(op->forward(position));
                if (position.is_at(node_, target)) {
                    break;
                }
            }
        }
    } else if (difference < 0) {
        // Layers come off in the reverse of the order in which they were added.
        for (auto it = operations_.rbegin(); it != operations_.rend(); ++it) {
            operation* op = *it;
            if (!op || position.kind == target) {
                continue;
            }
            const uint16_t added = added_bits(op);
            if (added != 0 && (added & position.kind) != 0 && (added & target) == 0) {
                position.assign_values(op->inverse(position));
                if (position.is_at(node_, target)) {
                    break;
                }
            }
        }
    }
    // A mask of 0 means no result and must stay 0; adding marks would make it look like one.
    if (position.valid_mask != 0) {
        position.valid_mask = static_cast<uint16_t>(position.valid_mask | marks);
    }
}

bool datum_conversion::number_nodes(int32_t& next)
{
    if (operations_.empty()) {
        return false;
    }
    for (operation* op : operations_) {
        if (op) {
            next = op->number_nodes(next);
        }
    }
    return next >= 1;
}

void datum_conversion::clear_positions()
{
    for (operation* op : operations_) {
        if (op) {
            op->clear_positions();
        }
    }
}

void datum_transformation::run(position_item& position, int32_t target_node, uint32_t target_form)
{
    operation* stopped_at = nullptr;
    uint32_t stop_form = target_form;
    bool taken = false;
    // The failure marks (a grid that did not cover the point, 0x0100 and up) of every step taken,
    // so that a later step's result does not hide them.
    uint16_t marks = 0;
    for (operation* op : operations_) {
        // The given object itself comes back when the operation does not take it, which is why
        // addresses and not values are compared below.
        const position_item& result = op->apply(position);
        // Only a step that took the position in this walk may end it: a step that passed the
        // position by may still hold a result of an earlier walk.
        const bool took = &result != &position;
        if (took) {
            position.assign_values(result);
            marks = static_cast<uint16_t>(marks | (position.valid_mask & 0xFF00));
            taken = true;
        } else {
            continue;
        }
        if (op->has_result_at(target_node, target_form)) {
            stopped_at = op;
            break;
        }
        // For a non-geocentric target the walk may end with geographic radians at the target
        // datum; the remaining layers are the kind of change that datum_conversion::convert makes.
        if (!(target_form & kind_geocentric) && op->has_result_at(target_node, kind_geographic_radians)) {
            stopped_at = op;
            stop_form = kind_geographic_radians;
            break;
        }
    }
    if (stopped_at) {
        // Copying the result can overwrite the mask, so the marks go in afterwards: 0x0100 from a
        // first step and 0x0001 from the last give 0x0101.
        position.assign_values(stopped_at->result_position(target_node, stop_form));
        if (position.valid_mask != 0) {
            position.valid_mask = static_cast<uint16_t>(position.valid_mask | marks);
        }
    } else if (!taken && !operations_.empty()) {
        // No step took the position: it holds no result for this chain.
        position.valid_mask = 0;
    }
}

// An unknown key gets an empty conversion with node -1. While its list stays empty, link_all and
// number_nodes return false.
datum_conversion& datum_conversion_map::conversion(int32_t node)
{
    auto it = conversions_.find(node);
    if (it == conversions_.end()) {
        it = conversions_.emplace(node, datum_conversion(-1)).first;
    }
    return it->second;
}

void datum_conversion_map::add_operation(int32_t node, operation* op)
{
    if (node < 0 || !op) {
        return;
    }
    datum_conversion& c = conversion(node);
    // A new entry still has node -1, and its set_position would ignore positions of this datum.
    c.set_node(node);
    c.add(op);
}

operation* datum_conversion_map::find_by_form(uint32_t form, int32_t node) const
{
    auto it = conversions_.find(node);
    return it == conversions_.end() ? nullptr : it->second.find_by_form(form, node);
}

operation* datum_conversion_map::find_by_kind(int32_t kind, int32_t node) const
{
    auto it = conversions_.find(node);
    return it == conversions_.end() ? nullptr : it->second.find_by_kind(kind, node);
}

operation* datum_conversion_map::find_by_kind_and_form(int32_t kind, uint32_t form, int32_t node) const
{
    auto it = conversions_.find(node);
    return it == conversions_.end() ? nullptr : it->second.find_by_kind_and_form(kind, form, node);
}

void datum_conversion_map::set_position(const position_item& position)
{
    auto it = conversions_.find(position.node_id);
    if (it != conversions_.end()) {
        it->second.set_position(position);
    }
}

void datum_conversion_map::convert(position_item& position, uint32_t target_form)
{
    auto it = conversions_.find(position.node_id);
    if (it != conversions_.end()) {
        it->second.convert(position, target_form);
    }
}

// Numbering follows linking so that inserted converters are numbered too. The first failure ends
// the pass and leaves later datums unlinked; an invalid_sequence from link() passes through.
bool datum_conversion_map::link_all()
{
    for (auto& [node, c] : conversions_) {
        c.link();
        int32_t next = 0;
        if (!c.number_nodes(next)) {
            return false;
        }
    }
    return true;
}

bool datum_conversion_map::number_nodes()
{
    bool all = true;
    for (auto& [node, c] : conversions_) {
        int32_t next = 0;
        // The call stands before the && so that the remaining conversions are still numbered after
        // one has failed.
        all = c.number_nodes(next) && all;
    }
    return all;
}

void datum_conversion_map::clear_positions()
{
    for (auto& [node, c] : conversions_) {
        c.clear_positions();
    }
}

void datum_transformation_map::add(int32_t source, const datum_transformation& chain)
{
    if (source < 0) {
        return;
    }
    // The stored copy shares the chain's operations. Growing the vector can move its chains, so
    // pointers from find() for this source must not be kept across an add.
    chains_[source].push_back(chain);
}

const datum_transformation* datum_transformation_map::find(int32_t source, int32_t target) const
{
    if (source < 0 || target < 0) {
        return nullptr;
    }
    auto it = chains_.find(source);
    if (it == chains_.end()) {
        return nullptr;
    }
    // With several chains for one source and target, the first one added is found.
    for (const datum_transformation& chain : it->second) {
        if (chain.target() == target) {
            return &chain;
        }
    }
    return nullptr;
}

datum_transformation* datum_transformation_map::find(int32_t source, int32_t target)
{
    return const_cast<datum_transformation*>(std::as_const(*this).find(source, target));
}

} // namespace Vexlo::geo2
