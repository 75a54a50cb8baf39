/*
 * Runs a grid shift as one step of a datum chain by handing each point through up to three owned
 * operations and converting coordinate forms between them. A complete step goes through run, which
 * forward and inverse share and where the approximation corrects the grid's result. A walk along
 * numbered nodes goes through advance, which can stop at an inner node and relies on number_nodes
 * having numbered the parts beforehand. Lookups, names, nodes and clearing are passed on to the
 * parts, and both conversions try the datum copies before the base class.
 */
#include "geo2/operations/transformation_grid_operation.h"

#include "geo2/operations/geo_error.h"

namespace Vexlo::geo2 {

namespace {

// The two overloads let the advance template test for its target by node number or by name with
// the same call.
bool at_target(const position_item& p, int32_t node, uint32_t form) { return p.is_at(node, form); }
bool at_target(const position_item& p, const std::string& name, uint32_t form) { return p.has_name(name, form); }

// Takes a step's result: the whole position (name included) or its values only.
void take(position_item& p, const position_item& result, bool whole)
{
    // A search by name needs the whole result, because at_target then compares the name that p
    // carries; a search by node leaves p's own name in place.
    if (whole) {
        p = result;
    } else {
        p.assign_values(result);
    }
}

} // namespace

// first_ and last_ stay null here, so each loop over the parts has to test for null. middle_ is
// set before the body runs because set_approximation ends in set_owner, which walks over the
// parts.
transformation_grid_operation::transformation_grid_operation(std::unique_ptr<operation> middle,
                                                             const transformation_matrix_operation* approximation)
    : transformation_operation(operation_transformation_grid, kind_geocentric_metres, {}, {}),
      middle_(std::move(middle))
{
    set_approximation(approximation);
}

transformation_grid_operation::transformation_grid_operation(std::unique_ptr<operation> first,
                                                             std::unique_ptr<operation> middle,
                                                             std::unique_ptr<operation> last,
                                                             const transformation_matrix_operation* approximation)
    : transformation_operation(operation_transformation_grid, kind_geocentric_metres, {}, {}),
      middle_(std::move(middle))
{
    // Both or neither: run treats the two as a frame around the grid shift, so a single one is not
    // stored and is destroyed with its parameter.
    if (first && last) {
        first_ = std::move(first);
        last_ = std::move(last);
        set_owner(owner_);
    }
    set_approximation(approximation);
}

transformation_grid_operation::transformation_grid_operation(const transformation_grid_operation& other)
    : transformation_operation(other), middle_(other.middle_ ? other.middle_->clone() : nullptr),
      approximation_(other.approximation_), refusal_(other.refusal_)
{
    // The parts are uniquely owned, so the copy needs clones of its own. datums_ is left out of
    // the initialiser list and therefore starts out default-constructed, while the refusal is
    // carried over.
    if (other.first_ && other.last_) {
        first_ = other.first_->clone();
        last_ = other.last_->clone();
    }
}

void transformation_grid_operation::set_approximation(const transformation_matrix_operation* approximation)
{
    // Passing null drops the approximation. The address test covers a caller that hands back what
    // approximation() returned: emplace destroys the held object before it builds the new one, so
    // it would otherwise copy from an object already destroyed.
    if (approximation == nullptr) {
        approximation_.reset();
    } else if (!approximation_ || approximation != &*approximation_) {
        approximation_.emplace(*approximation);
    }
    // The newly copied approximation has to get the same owner as the other parts.
    set_owner(owner_);
}

// The step cannot transform after this: with middle_ gone, run throws invalid_transformation, or
// undefined_result if a refusal is set. The refusal text and the node numbers are kept.
void transformation_grid_operation::release()
{
    first_.reset();
    middle_.reset();
    last_.reset();
    approximation_.reset();
    datums_.reset();
}

// Each part is offered the position too, but the return value tells only whether the base class
// took it; the parts' answers are dropped.
bool transformation_grid_operation::set_position(const position_item& position)
{
    const bool taken = operation::set_position(position);
    for (operation* part : {first_.get(), middle_.get(), last_.get()}) {
        if (part != nullptr) {
            part->set_position(position);
        }
    }
    return taken;
}

// datums_ is not told of the owner here; it receives owner_ through ensure at each conversion.
void transformation_grid_operation::set_owner(operation_owner* new_owner)
{
    operation::set_owner(new_owner);
    for (operation* part : {first_.get(), middle_.get(), last_.get()}) {
        if (part != nullptr) {
            part->set_owner(new_owner);
        }
    }
    if (approximation_) {
        approximation_->set_owner(new_owner);
    }
}

// The six finders: this operation, then its parts in order.
#define VEXLO_GRID_FIND(call)                                                                                \
    if (operation* own = operation::call) {                                                                  \
        return own;                                                                                          \
    }                                                                                                        \
    for (operation* part : {first_.get(), middle_.get(), last_.get()}) {                                     \
        if (part != nullptr) {                                                                               \
            if (operation* found = part->call) {                                                             \
                return found;                                                                                \
            }                                                                                                \
        }                                                                                                    \
    }                                                                                                        \
    return nullptr

// The first hit wins, so a match in this operation hides one in a part, and a match in first_
// hides one in middle_ or last_. The approximation is not searched, although number_nodes gives it
// numbers as well.
operation* transformation_grid_operation::find(int32_t kind, uint32_t form, int32_t node)
{
    VEXLO_GRID_FIND(find(kind, form, node));
}
operation* transformation_grid_operation::find(int32_t kind, uint32_t form, const std::string& name)
{
    VEXLO_GRID_FIND(find(kind, form, name));
}
operation* transformation_grid_operation::find(uint32_t form, int32_t node) { VEXLO_GRID_FIND(find(form, node)); }
operation* transformation_grid_operation::find(uint32_t form, const std::string& name)
{
    VEXLO_GRID_FIND(find(form, name));
}
operation* transformation_grid_operation::find_by_number(int32_t number) { VEXLO_GRID_FIND(find_by_number(number)); }
operation* transformation_grid_operation::find(int32_t kind, int32_t node) { VEXLO_GRID_FIND(find(kind, node)); }

#undef VEXLO_GRID_FIND

// Each part gets the next free number and returns the one after its last. With no parts, n = 5
// gives input 5, output 6 and returns 7; a middle operation that uses two numbers takes 6 and 7,
// which moves the output to 8 and the return value to 9. advance compares its limit with these
// numbers, so the order here must match the order in which it runs the parts.
int32_t transformation_grid_operation::number_nodes(int32_t n)
{
    input_number_ = n;
    int32_t v = n + 1;
    for (operation* part : {first_.get(), middle_.get(), last_.get()}) {
        if (part != nullptr) {
            v = part->number_nodes(v);
        }
    }
    if (approximation_) {
        v = approximation_->number_nodes(v);
    }
    output_number_ = v;
    return v + 1;
}

void transformation_grid_operation::geocentric_keeping_marks(position_item& w, const position_item& target)
{
    // The marks are saved first and merged back afterwards, so a failed point stays recognisable
    // whatever the conversion does to the mask.
    const uint16_t marks = w.valid_mask & failure_marks;
    to_geocentric(w, target);
    w.valid_mask |= marks;
}

const position_item& transformation_grid_operation::run(const position_item& position, bool forward_direction)
{
    // Tested before settled, so a refused step throws even if an earlier result is still stored.
    if (!refusal_.empty()) {
        throw undefined_result(refusal_, position.point);
    }
    if (!middle_) {
        throw invalid_transformation(this, position.point);
    }
    // Going back, the roles of the two ends swap: the point is stored in output_ and the result is
    // written to input_.
    position_item& from = forward_direction ? input_ : output_;
    position_item& to = forward_direction ? output_ : input_;
    if (const position_item* done = settled(position, forward_direction)) {
        return *done;
    }
    from.store(position.point);
    // The grid result is built in work2_ and the approximation's in work_, since both are needed
    // at the same time further down.
    position_item& r = work2_;
    r = position;
    // The projections (when the grid is in projected coordinates) frame the grid shift: the
    // first one runs forward and the last one backwards going forward, the other way round
    // going back.
    operation* before = forward_direction ? first_.get() : last_.get();
    operation* after = forward_direction ? last_.get() : first_.get();
    // The framing operation expects its own input form, so r is converted before the call. Going
    // back, this is last_, which also runs forward here.
    if (before != nullptr) {
        convert(r, before->input());
        r.assign_values(before->forward(r));
    }
    r.assign_values(forward_direction ? middle_->forward(r) : middle_->inverse(r));
    if (after != nullptr) {
        // The projection back knows nothing of the grid: a point the grid failed to shift stays
        // marked as failed.
        const uint16_t marks = r.valid_mask & failure_marks;
        r.assign_values(after->inverse(r));
        r.valid_mask |= marks;
    }
    if (!approximation_) {
        geocentric_keeping_marks(r, to);
    } else {
        position_item& s = work_;
        // The approximation starts from the point stored in from, not from the shifted r, so its
        // result does not depend on whether the grid succeeded.
        s.assign_values(approximation_->apply(from));
        // A point the grid failed to shift takes the approximation's values in full, and clearing
        // the marks makes it count as a result: a mask of 0x0103 becomes 0x0003.
        if (r.valid_mask & failure_marks) {
            r.assign_values(s);
            r.valid_mask &= static_cast<uint16_t>(~failure_marks);
        } else {
            // Heights can be exchanged only when both points are in the same geographic form, so s
            // is first converted towards r. If the grid gives height 50.0 and the approximation
            // 47.3, r keeps its longitude and latitude and gets 47.3. If the conversion reports
            // false, r keeps its own height.
            if (to_geographic(s, r)) {
                r.point.z = s.point.z;
                // Offers the point with its corrected height to this operation and its parts,
                // which until now have seen the grid's height.
                set_position(r);
            }
            geocentric_keeping_marks(r, to);
        }
    }
    // Only the coordinates and the mask are written, so the end keeps its own name. The returned
    // reference points to a member, and a later run can overwrite it.
    to.point = r.point;
    to.valid_mask = r.valid_mask;
    return to;
}

const position_item& transformation_grid_operation::forward(const position_item& position)
{
    return run(position, true);
}

const position_item& transformation_grid_operation::inverse(const position_item& position)
{
    return run(position, false);
}

// Carries p through the parts that the walk has not passed yet and returns true as soon as p is at
// the target. Take input 1, first_ 2 and 3, middle_ 4 and 5, last_ 6 and 7, output 8. Going up
// with limit 4 skips first_ (2 < 4) and runs middle_ and last_; going down with limit 5 skips
// last_ (6 > 5) and runs middle_ and first_.
template <class Target>
bool transformation_grid_operation::advance(position_item& p, int32_t limit, const Target& target, uint32_t form,
                                            bool up, bool whole)
{
    // The step lies wholly behind the walk, so p is left untouched. With input 1 and output 8,
    // that is a limit of 9 going up or 0 going down.
    if (up ? output_number_ < limit : limit < input_number_) {
        return false;
    }
    // Tested after the limits, so a refused step that the walk does not enter raises no error.
    if (!refusal_.empty()) {
        throw undefined_result(refusal_, p.point);
    }
    if (up) {
        if (first_ && first_->input_number() >= limit) {
            to_geographic(p, first_->input());
            take(p, first_->forward(p), whole);
            // Stopping at an inner node leaves output_ unwritten, because the point has not
            // reached that end.
            if (at_target(p, target, form)) {
                return true;
            }
        }
        if (middle_ && middle_->input_number() >= limit) {
            take(p, middle_->forward(p), whole);
            if (at_target(p, target, form)) {
                return true;
            }
        }
        // last_ runs backwards going up, so it is entered at its output, and that is the number
        // compared with the limit. There is no target test of its own here: p first goes back to
        // geocentric and is tested at the end.
        if (last_ && last_->output_number() >= limit) {
            take(p, last_->inverse(p), whole);
            to_geocentric(p, last_->input());
        }
        can_convert(p, output_);
        output_.store(p.point);
    } else {
        // Mirror image of the way up: last_ now runs forward and is entered at its input, while
        // middle_ and first_ run backwards and are entered at their outputs.
        if (last_ && limit >= last_->input_number()) {
            to_geographic(p, last_->input());
            take(p, last_->forward(p), whole);
            if (at_target(p, target, form)) {
                return true;
            }
        }
        if (middle_ && limit >= middle_->output_number()) {
            take(p, middle_->inverse(p), whole);
            if (at_target(p, target, form)) {
                return true;
            }
        }
        if (first_ && limit >= first_->output_number()) {
            take(p, first_->inverse(p), whole);
            to_geocentric(p, first_->input());
        }
        can_convert(p, input_);
        input_.store(p.point);
    }
    return at_target(p, target, form);
}

bool transformation_grid_operation::advance_up(position_item& position, int32_t limit, int32_t node, uint32_t form)
{
    return advance(position, limit, node, form, true, false);
}

// Passes whole as true, unlike the search by node, so that p takes on the name of each result it
// reaches.
bool transformation_grid_operation::advance_up(position_item& position, int32_t limit, const std::string& name,
                                               uint32_t form)
{
    return advance(position, limit, name, form, true, true);
}

bool transformation_grid_operation::advance_down(position_item& position, int32_t limit, int32_t node,
                                                 uint32_t form)
{
    return advance(position, limit, node, form, false, false);
}

bool transformation_grid_operation::advance_down(position_item& position, int32_t limit, const std::string& name,
                                                 uint32_t form)
{
    return advance(position, limit, name, form, false, true);
}

// Keep the search order in step with result_position, which fetches what this method reports.
bool transformation_grid_operation::has_result_at(int32_t node, uint32_t form) const
{
    if (operation::has_result_at(node, form)) {
        return true;
    }
    for (const operation* part : {first_.get(), middle_.get(), last_.get()}) {
        if (part != nullptr && part->has_result_at(node, form)) {
            return true;
        }
    }
    return false;
}

bool transformation_grid_operation::has_result_named(const std::string& name, uint32_t form) const
{
    if (operation::has_result_named(name, form)) {
        return true;
    }
    for (const operation* part : {first_.get(), middle_.get(), last_.get()}) {
        if (part != nullptr && part->has_result_named(name, form)) {
            return true;
        }
    }
    return false;
}

bool transformation_grid_operation::has_position_at(int32_t node, uint32_t form) const
{
    if (operation::has_position_at(node, form)) {
        return true;
    }
    for (const operation* part : {first_.get(), middle_.get(), last_.get()}) {
        if (part != nullptr && part->has_position_at(node, form)) {
            return true;
        }
    }
    return false;
}

bool transformation_grid_operation::has_position_named(const std::string& name, uint32_t form) const
{
    if (operation::has_position_named(name, form)) {
        return true;
    }
    for (const operation* part : {first_.get(), middle_.get(), last_.get()}) {
        if (part != nullptr && part->has_position_named(name, form)) {
            return true;
        }
    }
    return false;
}

// The approximation and the datum copies are cleared too, although the lookups above do not search
// them; they would otherwise keep positions from earlier points.
void transformation_grid_operation::clear_positions()
{
    operation::clear_positions();
    for (operation* part : {first_.get(), middle_.get(), last_.get()}) {
        if (part != nullptr) {
            part->clear_positions();
        }
    }
    if (approximation_) {
        approximation_->clear_positions();
    }
    datums_.clear_positions();
}

// All operations add to the same list, and the return value is the sum of their counts.
size_t transformation_grid_operation::collect_result_numbers(std::vector<int32_t>& list) const
{
    size_t count = operation::collect_result_numbers(list);
    for (const operation* part : {first_.get(), middle_.get(), last_.get()}) {
        if (part != nullptr) {
            count += part->collect_result_numbers(list);
        }
    }
    return count;
}

const position_item& transformation_grid_operation::result_position(int32_t node, uint32_t form) const
{
    // The qualified call asks about this operation's own results. The override would also say yes
    // for a result held by a part, and the base class would then be asked for a position it does
    // not have.
    if (operation::has_result_at(node, form)) {
        return operation::result_position(node, form);
    }
    for (const operation* part : {first_.get(), middle_.get(), last_.get()}) {
        if (part != nullptr && part->has_result_at(node, form)) {
            return part->result_position(node, form);
        }
    }
    throw undefined_result(result_not_defined_text, {});
}

bool transformation_grid_operation::runs_forward(const geodetic_datum& first, const geodetic_datum& second) const
{
    return middle_ ? middle_->runs_forward(first, second) : true;
}

bool transformation_grid_operation::runs_reversed(const geodetic_datum& first, const geodetic_datum& second) const
{
    return middle_ ? middle_->runs_reversed(first, second) : false;
}

// The swap is done once, here, so the base class and middle_ are passed false; passing reversed on
// would swap the names back. first_ and last_ get one name each, since each lies on one side of
// the grid shift. The approximation keeps the unswapped order whatever the direction.
void transformation_grid_operation::set_position_names(const std::string& first, const std::string& second,
                                                       bool reversed)
{
    const std::string& in = reversed ? second : first;
    const std::string& out = reversed ? first : second;
    operation::set_position_names(in, out, false);
    if (first_) {
        first_->set_position_name(in);
    }
    if (middle_) {
        middle_->set_position_names(in, out, false);
    }
    if (last_) {
        last_->set_position_name(out);
    }
    if (approximation_) {
        approximation_->set_position_names(first, second, false);
    }
    datums_.set_names(in, out);
}

// Follows the same scheme as the names: nodes 3 and 4 with reversed set give in = 4 and out = 3,
// while the approximation still gets 3 and 4.
void transformation_grid_operation::set_nodes(int32_t first, int32_t second, bool reversed)
{
    const int32_t in = reversed ? second : first;
    const int32_t out = reversed ? first : second;
    operation::set_nodes(in, out, false);
    if (first_) {
        first_->set_node(in);
    }
    if (middle_) {
        middle_->set_nodes(in, out, false);
    }
    if (last_) {
        last_->set_node(out);
    }
    if (approximation_) {
        approximation_->set_nodes(first, second, false);
    }
    datums_.set_nodes(in, out);
}

// ensure runs before each conversion because the copies depend on the owner and on the names of
// both ends, which may have been set since the last call. The base class is tried only if the
// copies report false, and the result is false when neither converts.
bool transformation_grid_operation::to_geographic(position_item& w, const position_item& target)
{
    datums_.ensure(owner_, input_.name, output_.name);
    return datums_.to_geographic(w, target) || operation::to_geographic(w, target);
}

bool transformation_grid_operation::to_geocentric(position_item& w, const position_item& target)
{
    datums_.ensure(owner_, input_.name, output_.name);
    return datums_.to_geocentric(w, target) || operation::to_geocentric(w, target);
}

} // namespace Vexlo::geo2
