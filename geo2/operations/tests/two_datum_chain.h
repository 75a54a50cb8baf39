// Two geodetic datums (node ids 0 and 1) joined by one transformation definition, built, owned
// and linked as a coordinate manager would, with the chains in both directions.
#pragma once

#include "test_owner.h"

#include "geo2/operations/geodetic_datum.h"
#include "geo2/operations/operation_sequence.h"
#include "geo2/operations/transformation.h"

#include <memory>

// Builds operations from its own copies of two datums and from the definition it takes over,
// numbers the datums 0 and 1, and registers the operations with its owner. Each run assembles a
// new sequence over these same operations and carries a point through it.
class two_datum_chain {
public:
    Vexlo::geo2::geodetic_datum source;
    Vexlo::geo2::geodetic_datum target;
    std::unique_ptr<Vexlo::geo2::transformation> definition;
    test_owner owner;
    Vexlo::geo2::operation* source_op = nullptr;
    Vexlo::geo2::operation* target_op = nullptr;
    Vexlo::geo2::operation* transformation_op = nullptr;

    two_datum_chain(const Vexlo::geo2::geodetic_datum& from, const Vexlo::geo2::geodetic_datum& to,
                    std::unique_ptr<Vexlo::geo2::transformation> linking)
        : source(from), target(to), definition(std::move(linking))
    {
        source_op = source.build();
        target_op = target.build();
        transformation_op = definition->build();
        source_op->set_node(0);
        target_op->set_node(1);
        owner.own(source_op);
        owner.own(target_op);
        // The build may yield null; such a result is neither named nor registered, as both steps
        // dereference it.
        if (transformation_op) {
            transformation_op->set_position_names(source.name, target.name, false);
            transformation_op->set_nodes(0, 1, false);
            owner.own(transformation_op);
        }
    }
    // The operations hold the address of this object's owner member, so a copy would share
    // operations still tied to the first object.
    two_datum_chain(const two_datum_chain&) = delete;
    two_datum_chain& operator=(const two_datum_chain&) = delete;

    Vexlo::geo2::datum_transformation chain(bool forward) const
    {
        // With forward false the sequence goes from node 1 to node 0 and adds the target, the
        // transformation, then the source; the transformation operation is the same object both
        // ways.
        Vexlo::geo2::datum_transformation c(forward ? 0 : 1, forward ? 1 : 0);
        c.add(forward ? source_op : target_op);
        c.add(transformation_op);
        c.add(forward ? target_op : source_op);
        return c;
    }

    // A geographic point (radians) of one datum carried to the other in the given form.
    Vexlo::geo2::position_item run(const Vexlo::geo2::point3& p, bool forward,
                                   uint16_t form = Vexlo::geo2::kind_geographic_radians) const
    {
        Vexlo::geo2::position_item position("", forward ? 0 : 1, Vexlo::geo2::kind_geographic_radians, p);
        // The position is updated in place, and its end node mirrors the start: 0 to 1 forward, 1
        // to 0 back.
        chain(forward).run(position, forward ? 1 : 0, form);
        return position;
    }
};
