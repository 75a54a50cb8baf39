/*
 * Converts positions between geographic and geocentric form, between ellipsoidal and
 * vertical-datum heights, and between projected and engineering coordinates. Each operation keeps
 * its last input and output position; forward fills the output from the input and inverse does the
 * opposite. Before computing, a call checks that the position fits the operation and whether its
 * point differs from the stored one, and an unchanged point gets the stored result. The returned
 * reference is to that stored position, so a later call can change it.
 */
#include "geo2/operations/datum_operations.h"

#include "geo2/operations/geodetic_datum.h"

#include <algorithm>

namespace Vexlo::geo2 {

geodetic_datum_operation::geodetic_datum_operation(const std::string& name, const ellipsoid& e,
                                                   double meridian_longitude)
    : operation(kind_geographic_radians, kind_geocentric_metres, name, name, operation_geodetic_datum),
      to_geocentric_(e), to_geographic_(e), to_greenwich_(meridian_longitude), from_greenwich_(-meridian_longitude),
      rotate_(meridian_longitude != 0.0)
{
}

geodetic_datum_operation::geodetic_datum_operation(const geodetic_datum& datum)
    : geodetic_datum_operation(datum.name, datum.ellipsoid, datum.meridian.longitude)
{
}

// The clone gets its own transforms, and rotate_ is derived again from the copied rotation's
// offsets instead of being copied from the other operation.
geodetic_datum_operation::geodetic_datum_operation(const geodetic_datum_operation& other)
    : operation(other), to_geocentric_(other.to_geocentric_), to_geographic_(other.to_geographic_),
      to_greenwich_(other.to_greenwich_), from_greenwich_(other.from_greenwich_),
      rotate_(other.to_greenwich_.offsets().x != 0.0 || other.to_greenwich_.offsets().y != 0.0 ||
              other.to_greenwich_.offsets().z != 0.0)
{
}

const position_item& geodetic_datum_operation::forward(const position_item& position)
{
    if (!accepts_input(position)) {
        return refuse(position, output_);
    }
    if (!input_changed(position.point)) {
        return output_;
    }
    input_.store(position.point);
    point3 p = position.point;
    if (rotate_) {
        p = to_greenwich_.apply(p);
    }
    output_.store(to_geocentric_.apply(p));
    return output_;
}

const position_item& geodetic_datum_operation::inverse(const position_item& position)
{
    if (!accepts_output(position)) {
        return refuse(position, input_);
    }
    if (!output_changed(position.point)) {
        return input_;
    }
    output_.store(position.point);
    point3 p = to_geographic_.apply(position.point);
    // Mirrors forward, where the meridian rotation comes before the geocentric step: here the
    // longitude exists only after the conversion, so the rotation comes last.
    if (rotate_) {
        p = from_greenwich_.apply(p);
    }
    input_.store(p);
    return input_;
}

vertical_datum_operation::vertical_datum_operation(const std::vector<operation_builder*>& height_models)
    : operation(kind_projected_metres, kind_projected_vertical, std::string(), std::string(), operation_vertical_datum)
{
    for (operation_builder* model : height_models) {
        if (model) {
            if (operation* op = model->build()) {
                models_.push_back(op);
            }
        }
    }
}

// Copies of this operation hold the same model pointers, so an owner set through one copy reaches
// the models of the others too.
void vertical_datum_operation::set_owner(operation_owner* new_owner)
{
    operation::set_owner(new_owner);
    for (operation* model : models_) {
        model->set_owner(new_owner);
    }
}

// Matches on the input position alone and ignores the form; the height models are not searched.
operation* vertical_datum_operation::find(int32_t kind, uint32_t, int32_t node)
{
    return kind == operation_vertical_datum && node == input_.node_id ? this : nullptr;
}

operation* vertical_datum_operation::find(int32_t kind, uint32_t, const std::string& name)
{
    return kind == operation_vertical_datum && name == input_.name ? this : nullptr;
}

operation* vertical_datum_operation::find(int32_t kind, int32_t node)
{
    return kind == operation_vertical_datum && node == input_.node_id ? this : nullptr;
}

// Numbers the input first, then the models, then the output, and returns the next free number.
// Without models, n = 5 gives input 5, output 6 and returns 7.
int32_t vertical_datum_operation::number_nodes(int32_t n)
{
    input_number_ = n;
    int32_t next = n + 1;
    for (operation* model : models_) {
        next = model->number_nodes(next);
    }
    output_number_ = next;
    return next + 1;
}

void vertical_datum_operation::clear_positions()
{
    operation::clear_positions();
    for (operation* model : models_) {
        model->clear_positions();
    }
}

bool vertical_datum_operation::accepts_input(const position_item& position) const
{
    return !(position.kind & kind_vertical_height) && position.same_node(input_);
}

bool vertical_datum_operation::accepts_output(const position_item& position) const
{
    return (position.kind & kind_vertical_height) && position.same_node(output_);
}

// A model added twice is held twice and so counts twice in the sum; remove_model drops both
// entries.
void vertical_datum_operation::add_model(operation* model)
{
    if (model) {
        models_.push_back(model);
        model->set_owner(owner_);
    }
}

void vertical_datum_operation::remove_model(operation* model)
{
    if (!model) {
        return;
    }
    models_.erase(std::remove(models_.begin(), models_.end(), model), models_.end());
    models_.shrink_to_fit();
}

position_item vertical_datum_operation::height_model_sum(const position_item& given, int sign)
{
    position_item& t = work_;
    position_item& w = work2_;
    w.assign_values(given);
    for (operation* model : models_) {
        t.assign_values(given);
        try {
            // A model may expect another datum or kind, so t is first moved there by the owner, by
            // node id if the model's input has one and otherwise by name. Without an owner t goes
            // to the model unmoved.
            if (!given.matches(model->input())) {
                t.set_kind(input_.kind);
                if (model->input().node_id >= 0) {
                    if (owner_) {
                        owner_->transform(t, model->input().node_id, model->input().kind);
                    }
                } else if (owner_) {
                    owner_->transform(t, model->input().name, model->input().kind);
                }
            }
            if (t.is_valid()) {
                t.assign_values(model->forward(t));
            }
        } catch (...) {
            // An exception from the owner or a model ends here and becomes a mask bit, so callers
            // see a failed position instead of a throw.
            t.valid_mask |= 0x0200;
        }
        if (!t.is_valid()) {
            // One failure discards the corrections already added: the height returns to the given
            // one and the remaining models are skipped.
            w.point.z = given.point.z;
            w.valid_mask = t.valid_mask;
            break;
        }
        const double d = t.point.z - given.point.z;
        w.point.z += sign > 0 ? d : -d;
    }
    return w;
}

const position_item& vertical_datum_operation::forward(const position_item& position)
{
    if (!accepts_input(position)) {
        return refuse(position, output_);
    }
    if (!input_changed(position.point)) {
        return output_;
    }
    input_.assign_values(position);
    output_.assign_values(position);
    output_.set_kind((position.kind & ~kind_ellipsoidal_height) | kind_vertical_height);
    // The input's own form is what the models are reached from.
    const position_item w = height_model_sum(position, +1);
    if (w.is_valid()) {
        output_.point.z = w.point.z;
    }
    output_.valid_mask = w.valid_mask;
    return output_;
}

const position_item& vertical_datum_operation::inverse(const position_item& position)
{
    if (!accepts_output(position)) {
        return refuse(position, input_);
    }
    if (!output_changed(position.point)) {
        return input_;
    }
    output_.assign_values(position);
    input_.assign_values(position);
    input_.set_kind((position.kind & ~kind_vertical_height) | kind_ellipsoidal_height);
    // The corrections are evaluated once, at the vertical height, without iteration. With a
    // correction of -2.5, forward takes 100 to 97.5 and this takes 97.5 back to 100, provided the
    // models give the same correction at both heights.
    const position_item w = height_model_sum(position, -1);
    // Needs no validity test, because a failed sum carries the given height.
    input_.point.z = w.point.z;
    input_.valid_mask = w.valid_mask;
    return input_;
}

engineering_datum_operation::engineering_datum_operation(const transform* grid)
    : operation(kind_projected_metres, kind_engineering_metres, std::string(), std::string(),
                operation_engineering_datum)
{
    set_grid(grid);
}

engineering_datum_operation::engineering_datum_operation(const engineering_datum_operation& other)
    : operation(other)
{
    set_grid(other.grid_.get());
}

void engineering_datum_operation::set_grid(const transform* grid)
{
    // Passing the grid already held must return here, since the reset below would destroy it
    // before it could be cloned.
    if (grid && grid == grid_.get()) {
        return;
    }
    grid_.reset();
    inverse_grid_.reset();
    if (grid) {
        grid_ = grid->clone();
        inverse_grid_ = grid->inverse();
    }
}

bool engineering_datum_operation::accepts_input(const position_item& position) const
{
    // The masked bits must equal kind_projected exactly, so a kind with a further bit of the mask
    // set is refused.
    return (position.kind & 0x000C) == kind_projected && position.same_node(input_);
}

bool engineering_datum_operation::accepts_output(const position_item& position) const
{
    return (position.kind & kind_engineering) && position.same_node(output_);
}

const position_item& engineering_datum_operation::forward(const position_item& position)
{
    point3 p = position.point;
    bool store = true;
    if (grid_) {
        if (!accepts_input(position)) {
            p = compute_or_refuse_point(position, output_);
        } else if (!input_changed(position.point)) {
            // The output already holds the result; storing p, which is still the untransformed
            // point, would overwrite it.
            store = false;
        } else {
            input_.store(position.point);
            p = grid_->apply(position.point);
        }
    }
    if (store) {
        output_.store(p);
    }
    // Runs on each path, even when the point was not recomputed, because the same point may arrive
    // with a different kind.
    input_.set_kind(position.kind);
    output_.set_kind(position.kind | kind_engineering);
    return output_;
}

const position_item& engineering_datum_operation::inverse(const position_item& position)
{
    point3 p = position.point;
    bool store = true;
    if (inverse_grid_) {
        if (!accepts_output(position)) {
            p = compute_or_refuse_point(position, output_);
        } else if (!output_changed(position.point)) {
            store = false;
        } else {
            output_.store(position.point);
            p = inverse_grid_->apply(position.point);
        }
    }
    if (store) {
        input_.store(p);
    }
    output_.set_kind(position.kind);
    input_.set_kind(position.kind & ~kind_engineering);
    return input_;
}

} // namespace Vexlo::geo2
