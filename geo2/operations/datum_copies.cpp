/*
 * Looks up the datum operations of the input and output side through an owner, keeps clones of
 * them, and converts a caller's position with the clone that has the target's datum id. No
 * conversion succeeds until ensure has found an operation. The remaining methods skip a side that
 * has no clone.
 */
#include "geo2/operations/datum_copies.h"

namespace Vexlo::geo2 {

void datum_operation_copies::ensure(operation_owner* owner, const std::string& input_name,
                                    const std::string& output_name)
{
    if (!owner) {
        return;
    }
    if (!input_) {
        // A failed lookup leaves the side empty, so a later ensure tries again; a filled side
        // keeps its clone whatever name is passed.
        if (operation* op = owner->find_operation(operation_geodetic_datum, kind_geographic_radians, input_name)) {
            input_ = op->clone();
        }
    }
    if (!output_) {
        if (operation* op = owner->find_operation(operation_geodetic_datum, kind_geographic_radians, output_name)) {
            output_ = op->clone();
        }
    }
}

bool datum_operation_copies::to_geographic(position_item& w, const position_item& target)
{
    // Tested first because a clone whose own id is negative could otherwise match.
    if (target.node_id < 0) {
        return false;
    }
    // The order matters only when both clones have the same id: the input clone then converts
    // here, the output clone in to_geocentric.
    for (operation* copy : {input_.get(), output_.get()}) {
        if (copy && copy->first_node_id() == target.node_id) {
            w.assign_values(copy->inverse(w));
            return true;
        }
    }
    return false;
}

bool datum_operation_copies::to_geocentric(position_item& w, const position_item& target)
{
    if (target.node_id < 0) {
        return false;
    }
    for (operation* copy : {output_.get(), input_.get()}) {
        if (copy && copy->first_node_id() == target.node_id) {
            w.assign_values(copy->forward(w));
            return true;
        }
    }
    return false;
}

void datum_operation_copies::reset()
{
    input_.reset();
    output_.reset();
}

void datum_operation_copies::clear_positions()
{
    if (input_) {
        input_->clear_positions();
    }
    if (output_) {
        output_->clear_positions();
    }
}

void datum_operation_copies::set_names(const std::string& input_name, const std::string& output_name)
{
    if (input_) {
        input_->set_position_name(input_name);
    }
    if (output_) {
        output_->set_position_name(output_name);
    }
}

void datum_operation_copies::set_nodes(int32_t input_node, int32_t output_node)
{
    if (input_) {
        input_->set_node(input_node);
    }
    if (output_) {
        output_->set_node(output_node);
    }
}

} // namespace Vexlo::geo2
