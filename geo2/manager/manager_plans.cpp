// Prepared conversions of the coordinate manager: the decisions of the generic walk (which
// operations take the source, which steps run in which direction, where a chain stops) found once
// from the operations' nodes and forms, and replayed per point through the same operations.
#include "geo2/manager/coordinate_manager.h"

#include "geo2/operations/datum_operations.h"
#include "geo2/operations/transformation_matrix.h"
#include "geo2/projections/projection_operation.h"

#include <typeinfo>

namespace Vexlo::geo2 {

namespace {

constexpr uint16_t plan_base_form = kind_geographic_radians;
constexpr uint16_t plan_result_mask = 0x000F;

uint8_t plan_type_of(const operation& op)
{
    const std::type_info& t = typeid(op);
    if (t == typeid(geodetic_datum_operation)) {
        return 1;
    }
    if (t == typeid(transformation_matrix_operation)) {
        return 2;
    }
    if (t == typeid(projection_operation)) {
        return 3;
    }
    // The identity edge: placed by a source plan, never run as a planned step.
    if (t == typeid(null_transformation_operation)) {
        return 4;
    }
    return 0;
}

// The types whose forward and inverse steps a target plan replays.
bool plan_steps_run(uint8_t type) { return type >= 1 && type <= 3; }

manager_plans::planned_operation plan_entry(operation* op)
{
    manager_plans::planned_operation e;
    e.op = op;
    e.input_node = op->input().node_id;
    e.output_node = op->output().node_id;
    e.input_kind = op->input().kind;
    e.output_kind = op->output().kind;
    // Sides without a node match by name, which a plan does not follow.
    e.type = (e.input_node >= 0 && e.output_node >= 0) ? plan_type_of(*op) : 0;
    return e;
}

// The operation still has the nodes and forms, and (for the types whose steps a plan runs) the
// shape, that the plan was made from.
bool plan_entry_holds(const manager_plans::planned_operation& e)
{
    const operation* op = e.op;
    if (op->input().node_id != e.input_node || op->output().node_id != e.output_node ||
        op->input().kind != e.input_kind || op->output().kind != e.output_kind) {
        return false;
    }
    if (e.type == 2) {
        return !static_cast<const transformation_matrix_operation*>(op)->fixed_height();
    }
    if (e.type == 3) {
        return static_cast<const projection_operation*>(op)->grid_operation() == nullptr;
    }
    return true;
}

// What the base class's clear_positions and then set_position leave in an operation whose
// sides take (or do not take) the source: both sides emptied, the point stored as a result on the
// taking ones. The manager owns the operation; only the planned types, which keep those two base
// members (checked when the plan was made and before each use), are written this way.
void place_source_point(operation& op, const point3& p, bool at_input, bool at_output)
{
    auto& input = const_cast<position_item&>(op.input());
    auto& output = const_cast<position_item&>(op.output());
    input.clear();
    output.clear();
    if (at_input) {
        input.store(p);
    }
    if (at_output) {
        output.store(p);
    }
}

bool plan_side_valid(uint16_t mask) { return mask != 0 && mask < 0x0100; }

// The simulated walk: the position's node and form, and the validity of both sides of every
// operation the source was given to.
struct plan_walk {
    struct state {
        manager_plans::planned_operation entry;
        uint16_t input_mask = 0;
        uint16_t output_mask = 0;
    };
    std::vector<state> states;
    position_item position;
    std::vector<manager_plans::planned_step> steps;
    bool failed = false;

    state* find(const operation* op)
    {
        for (state& s : states) {
            if (s.entry.op == op) {
                return &s;
            }
        }
        return nullptr;
    }

    // One forward or inverse step: it computes (and so can be replayed) only when the side it
    // writes holds no result yet.
    void step(operation* op, bool forward)
    {
        state* s = op ? find(op) : nullptr;
        if (!s || !plan_steps_run(s->entry.type) || (forward ? s->output_mask : s->input_mask) != 0) {
            failed = true;
            return;
        }
        manager_plans::planned_step st;
        st.op = s->entry;
        st.forward = forward;
        st.input_mask = s->input_mask;
        st.output_mask = s->output_mask;
        s->input_mask = plan_result_mask;
        s->output_mask = plan_result_mask;
        position.node_id = forward ? s->entry.output_node : s->entry.input_node;
        position.set_kind(forward ? s->entry.output_kind : s->entry.input_kind);
        steps.push_back(st);
    }

    // The side of the operation that holds a result at the node and form (input first), -1 none.
    int8_t result_side(const state& s, int32_t node, uint16_t form) const
    {
        if (plan_side_valid(s.input_mask) && s.entry.op->input().is_at(node, form)) {
            return 0;
        }
        if (plan_side_valid(s.output_mask) && s.entry.op->output().is_at(node, form)) {
            return 1;
        }
        return -1;
    }

    void convert(const datum_conversion_map& conversions, uint16_t target)
    {
        const datum_conversion* c = conversions.find(position.node_id);
        if (!c || (position.kind & kind_geocentric) || c->size() == 0) {
            return;
        }
        const uint16_t mask = ((position.kind ^ target) & 0x0C) == 0 ? 0x30 : 0x0C;
        const int difference = static_cast<int>(target & mask) - static_cast<int>(position.kind & mask);
        auto added_bits = [](const operation* op) {
            return static_cast<uint16_t>(~op->input().kind & op->output().kind & 0x3C);
        };
        const int count = static_cast<int>(c->size());
        for (int k = 0; k < count && difference != 0 && !failed; ++k) {
            operation* op = c->operation_at(difference > 0 ? k : count - 1 - k);
            if (!op || position.kind == target) {
                continue;
            }
            const uint16_t added = added_bits(op);
            const bool runs = difference > 0
                                  ? (added != 0 && (added & position.kind) == 0 && (added & target) != 0)
                                  : (added != 0 && (added & position.kind) != 0 && (added & target) == 0);
            if (!runs) {
                continue;
            }
            // A position the step refuses goes to the error policies: not planned.
            if (!(difference > 0 ? op->accepts_input(position) : op->accepts_output(position))) {
                failed = true;
                return;
            }
            step(op, difference > 0);
            if (!failed && position.is_at(c->node(), target)) {
                break;
            }
        }
    }

    void run_chain(const datum_transformation& chain, int32_t node, uint16_t form)
    {
        bool taken = false;
        for (size_t k = 0; k < chain.size() && !failed; ++k) {
            operation* op = chain.operation_at(static_cast<int>(k));
            state* s = op ? find(op) : nullptr;
            if (!s || !plan_steps_run(s->entry.type)) {
                failed = true;
                return;
            }
            // A transformation step given a geographic position looks up its datum's result.
            if (s->entry.type == 2 && (position.kind & kind_geographic)) {
                failed = true;
                return;
            }
            if (op->accepts_input(position)) {
                step(op, true);
            } else if (op->accepts_output(position)) {
                step(op, false);
            } else {
                continue;
            }
            if (failed) {
                return;
            }
            taken = true;
            int8_t side = result_side(*s, node, form);
            if (side < 0 && !(form & kind_geocentric)) {
                side = result_side(*s, node, kind_geographic_radians);
            }
            if (side >= 0) {
                steps.back().stop_side = side;
                const position_item& at = side == 0 ? op->input() : op->output();
                position.node_id = at.node_id;
                position.set_kind(at.kind);
                return;
            }
        }
        // A chain that took nothing leaves no result: the generic walk reports that.
        if (!taken && chain.size() != 0) {
            failed = true;
        }
    }
};

} // namespace

void coordinate_manager::drop_plans_only()
{
    source_plans_.clear();
    target_plans_.clear();
    plans_stale_ = false;
}

void coordinate_manager::drop_plans()
{
    drop_plans_only();
    fresh_source_ = false;
}

coordinate_manager::source_plan coordinate_manager::make_source_plan(int32_t node, uint16_t f) const
{
    source_plan plan;
    plan.node = node;
    plan.form = f;
    plan.tolerance = kind_tolerance(f);
    if (node < 0) {
        return plan;
    }
    position_item position(std::string(), node, f, point3{});
    auto add = [&](operation* op) {
        if (!op) {
            return;
        }
        planned_operation e = plan_entry(op);
        if (e.type != 0) {
            e.takes_input = op->accepts_input(position);
            e.takes_output = op->accepts_output(position);
        }
        plan.operations.push_back(e);
    };
    for (operation* op : datum_operations_) {
        add(op);
    }
    for (operation* op : transformation_operations_) {
        add(op);
    }
    if (const datum_conversion* c = conversions_.find(node); c && c->node() == node) {
        for (size_t k = 0; k < c->size(); ++k) {
            add(c->operation_at(static_cast<int>(k)));
        }
    }
    plan.usable = true;
    return plan;
}

const coordinate_manager::source_plan& coordinate_manager::find_source_plan(int32_t node, uint16_t f)
{
    if (plans_stale_) {
        drop_plans_only();
    }
    if (last_source_plan_ < source_plans_.size()) {
        const source_plan& last = source_plans_[last_source_plan_];
        if (last.node == node && last.form == f) {
            return last;
        }
    }
    for (size_t i = 0; i < source_plans_.size(); ++i) {
        if (source_plans_[i].node == node && source_plans_[i].form == f) {
            last_source_plan_ = i;
            return source_plans_[i];
        }
    }
    source_plans_.push_back(make_source_plan(node, f));
    last_source_plan_ = source_plans_.size() - 1;
    return source_plans_.back();
}

bool coordinate_manager::run_source_plan(const source_plan& plan)
{
    const point3 p = source_position_.point;
    for (const planned_operation& e : plan.operations) {
        if (e.type == 0) {
            e.op->clear_positions();
            e.op->set_position(source_position_);
            continue;
        }
        if (!plan_entry_holds(e)) {
            // The operations changed since: the plans are made again at the next use.
            plans_stale_ = true;
            return false;
        }
        // The planned types keep the base class's clear_positions and set_position, but for the
        // Helmert type, which also empties its datum copies, and a projection, which also empties
        // its grid correction (a plan is made only for one without).
        if (e.type == 2) {
            e.op->clear_positions();
        }
        place_source_point(*e.op, p, e.takes_input, e.takes_output);
    }
    return true;
}

coordinate_manager::target_plan coordinate_manager::make_target_plan(int32_t node, uint16_t f) const
{
    target_plan plan;
    plan.source_node = source_position_.node_id;
    plan.source_form = source_position_.kind;
    plan.node = node;
    plan.form = f;
    if (node < 0 || plan.source_node < 0) {
        return plan;
    }
    const source_plan source = make_source_plan(plan.source_node, plan.source_form);
    if (!source.usable) {
        return plan;
    }
    plan_walk walk;
    for (const planned_operation& e : source.operations) {
        plan_walk::state s;
        s.entry = e;
        s.input_mask = e.takes_input ? plan_result_mask : 0;
        s.output_mask = e.takes_output ? plan_result_mask : 0;
        walk.states.push_back(s);
    }
    walk.position.node_id = plan.source_node;
    walk.position.set_kind(plan.source_form);
    walk.position.store(point3{});

    // The generic walk: the source datum's conversions down to the base form (or straight to the
    // target form on the same datum), the chain, the target datum's conversions up.
    walk.convert(conversions_, walk.position.node_id == node ? f : plan_base_form);
    const bool form_differs =
        ((walk.position.kind ^ f) & 0x000F) != 0 && (walk.position.kind & 0x0003) != 0;
    if (!walk.failed && (node != walk.position.node_id || form_differs)) {
        if (const datum_transformation* chain = chains_.find(walk.position.node_id, node)) {
            walk.run_chain(*chain, node, f);
        }
    }
    if (!walk.failed) {
        walk.convert(conversions_, f);
    }
    if (walk.failed || !walk.position.is_at(node, f)) {
        return plan;
    }
    plan.steps = std::move(walk.steps);
    plan.usable = true;
    return plan;
}

const coordinate_manager::target_plan& coordinate_manager::find_target_plan(int32_t node, uint16_t f)
{
    if (plans_stale_) {
        drop_plans_only();
    }
    auto fits = [&](const target_plan& p) {
        return p.node == node && p.form == f && p.source_node == source_position_.node_id &&
               p.source_form == source_position_.kind;
    };
    if (last_target_plan_ < target_plans_.size() && fits(target_plans_[last_target_plan_])) {
        return target_plans_[last_target_plan_];
    }
    for (size_t i = 0; i < target_plans_.size(); ++i) {
        if (fits(target_plans_[i])) {
            last_target_plan_ = i;
            return target_plans_[i];
        }
    }
    target_plans_.push_back(make_target_plan(node, f));
    last_target_plan_ = target_plans_.size() - 1;
    return target_plans_.back();
}

bool coordinate_manager::run_target_plan(const target_plan& plan)
{
    // Each step reads the side the step before returned, where the generic walk reads a copy of
    // it: the planned operations compare nodes and forms only (their nodes are set), never the
    // name, so they see the same position. Only the last one is copied into the target.
    const position_item* at = &source_position_;
    bool done = true;
    try {
        for (const planned_step& st : plan.steps) {
            operation* op = st.op.op;
            if (!plan_entry_holds(st.op)) {
                plans_stale_ = true;
                done = false;
                break;
            }
            // Positions that someone else left in the operations: the generic walk decides.
            if (op->input().valid_mask != st.input_mask || op->output().valid_mask != st.output_mask) {
                done = false;
                break;
            }
            const position_item& result = st.forward ? op->forward(*at) : op->inverse(*at);
            if (&result != (st.forward ? &op->output() : &op->input()) || result.valid_mask != plan_result_mask) {
                done = false;
                break;
            }
            at = &result;
            if (st.stop_side >= 0) {
                at = st.stop_side == 0 ? &op->input() : &op->output();
            }
        }
    } catch (...) {
        // The generic walk meets the same exception and answers it through the error policies.
        done = false;
    }
    if (done && at->is_at(plan.node, plan.form)) {
        // Every field but the name, as reset and assignment in the generic walk leave them.
        target_position_.assign_values(*at);
        return true;
    }
    // Back to the state the source left, for the generic walk.
    give_source_to_operations(source_position_);
    return false;
}

} // namespace Vexlo::geo2
