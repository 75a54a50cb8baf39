// Operations of the coordinate manager: units and forms, preparing and building the operations,
// the source and target points, and the owner interface through which operations reach each other.
#include "geo2/manager/coordinate_manager.h"

#include "geo2/operations/geo_error.h"

#include "geo2/operations/grid_files.h"

#include <cmath>
#include <utility>

namespace Vexlo::geo2 {

namespace {

// One hexadecimal digit of a form holds the angle unit and the next the length unit; a form may
// carry both, angles for x and y and a length for z.
constexpr uint16_t angle_bits = 0x0F00;
constexpr uint16_t length_bits = 0xF000;
// The form in which transform hands a position to the chain that leads to another datum.
constexpr uint16_t base_form = kind_geographic_radians;

// A form in radians, metres or neither, without vertical or engineering bits, has an internal form
// of its own and takes no unit conversion either way: effective_form only adds the ellipsoidal
// height, to_internal_units and internal_form keep the low byte and the one unit bit, and
// from_internal_units leaves the point. True with that form in `internal`.
bool plain_internal_form(uint16_t form, uint16_t& internal)
{
    const uint16_t angle = form & angle_bits;
    const uint16_t length = form & length_bits;
    if ((form & (kind_vertical_height | kind_engineering)) != 0 || (angle != 0 && angle != kind_radian) ||
        (length != 0 && length != kind_metre)) {
        return false;
    }
    const uint16_t f = static_cast<uint16_t>(form | kind_ellipsoidal_height);
    // When both units are present only the angle bit survives, because internal_form also looks at
    // angles first. The two must agree, or compute_target would look for a form that no position
    // arrives in.
    internal = angle != 0 ? static_cast<uint16_t>((f & 0xFF) | kind_radian) : f;
    return true;
}

// Operations of these kinds are kept in transformation_operations_, so find_operation uses this
// test to choose the list it searches.
bool is_transformation_kind(int32_t kind)
{
    return kind == operation_null || kind == operation_transformation_matrix ||
           kind == operation_transformation_poly || kind == operation_transformation_grid ||
           kind == operation_transformation_geo || kind == operation_norway_offshore;
}

// Returns the first non-null answer of the test, so the order of the list decides between several
// matches. Null entries are normal: build_operations leaves one for each definition that yields no
// operation.
template <class Test>
operation* first_in(const std::vector<operation*>& list, Test&& test)
{
    for (operation* op : list) {
        if (op) {
            if (operation* found = test(op)) {
                return found;
            }
        }
    }
    return nullptr;
}

} // namespace

// --- Units and forms ---------------------------------------------------------------------------

double coordinate_manager::linear_factor(uint16_t form) const
{
    // The factor is metres per unit: 10 in a 0x2000 form is 3.048 metres.
    switch (form & length_bits) {
    case 0x1000:
        return 1.0;
    case 0x2000:
        return 0.3048;
    case 0x4000:
        return 0.304800609601219;
    default:
        // Reached by 0x8000, but also by a form with no length bit or with several.
        return linear_unit_.factor;
    }
}

double coordinate_manager::angular_factor(uint16_t form) const
{
    // The factor is radians per unit: 180 in a 0x0200 form gives pi. As with lengths, no bit or
    // several bits lead to the factor of angular_unit_.
    switch (form & angle_bits) {
    case 0x0100:
        return 1.0;
    case 0x0200:
        return 0.017453292519943295;
    case 0x0400:
        return 0.015707963267948967;
    default:
        return angular_unit_.factor;
    }
}

// Degrees per unit, matching angular_factor: 0.015707963267948967 / 0.017453292519943295 is 0.9,
// so 100 units of a 0x0400 form are 90 degrees.
double coordinate_manager::degree_factor(uint16_t form) const
{
    switch (form & angle_bits) {
    case 0x0100:
        return degrees_per_radian;
    case 0x0200:
        return 1.0;
    case 0x0400:
        return 0.9;
    default:
        return angular_unit_.factor * degrees_per_radian;
    }
}

// Must give the same form that to_internal_units returns, since source and target forms are
// compared with each other. Angles are tested first: a form with both units ends with the radian
// bit alone.
uint16_t coordinate_manager::internal_form(uint16_t form)
{
    if (form & angle_bits) {
        return static_cast<uint16_t>((form & 0xFF) | kind_radian);
    }
    if (form & length_bits) {
        return static_cast<uint16_t>((form & 0xFF) | kind_metre);
    }
    return form;
}

// Replaces what a form asks for by what the datum can offer, and leaves the unit bits as they are
// so that the unit conversion can still read them.
uint16_t coordinate_manager::effective_form(int32_t node, uint16_t form) const
{
    uint16_t f = form;
    if (f & kind_vertical_height) {
        const geo2::vertical_datum* vd = find_vertical_datum(node);
        // Vertical heights need a vertical datum with at least one model; otherwise the request
        // turns into ellipsoidal heights. After this block exactly one of the two height bits is
        // set.
        if (vd && !vd->models().empty()) {
            f = static_cast<uint16_t>(f & ~kind_ellipsoidal_height);
        } else {
            f = static_cast<uint16_t>((f & ~kind_vertical_height) | kind_ellipsoidal_height);
        }
    } else {
        f = static_cast<uint16_t>(f | kind_ellipsoidal_height);
    }
    if (f & kind_engineering) {
        // The local grid belongs to the current datum. On another node, or without a grid, an
        // engineering request becomes a projected one; the projected bit is set in both cases.
        if (node == current_ && local_grid()) {
            f = static_cast<uint16_t>(f | kind_projected);
        } else {
            f = static_cast<uint16_t>((f & ~kind_engineering) | kind_projected);
        }
    }
    return f;
}

// Changes the point in place and returns the form it is then in, so the caller must go on with the
// returned form and not its own.
uint16_t coordinate_manager::to_internal_units(uint16_t form, point3& p) const
{
    if (form & angle_bits) {
        if (form & kind_degree) {
            p.x /= degrees_per_radian;
            p.y /= degrees_per_radian;
        } else if (form & 0x0800) {
            p.x *= angular_unit_.factor;
            p.y *= angular_unit_.factor;
        } else if (!(form & kind_radian)) {
            p.x *= angular_factor(form);
            p.y *= angular_factor(form);
        }
        // With angle bits, z has a length unit of its own and is scaled only when length bits are
        // present. For form 0x2202 the point (180, 0, 10) becomes (pi, 0, 3.048).
        if (form & length_bits) {
            if (form & 0x8000) {
                p.z *= linear_unit_.factor;
            } else if (!(form & kind_metre)) {
                p.z *= linear_factor(form);
            }
        }
        return static_cast<uint16_t>((form & 0xFF) | kind_radian);
    }
    // Without angle bits x, y and z share one length factor.
    if (form & length_bits) {
        double f = 1.0;
        if (form & 0x8000) {
            f = linear_unit_.factor;
        } else if (!(form & kind_metre)) {
            f = linear_factor(form);
        }
        // Metres stay as they are (a product with 1 is the value itself).
        if (f != 1.0) {
            p.x *= f;
            p.y *= f;
            p.z *= f;
        }
        return static_cast<uint16_t>((form & 0xFF) | kind_metre);
    }
    // A form without unit bits has nothing to convert, so point and form pass unchanged.
    return form;
}

// The inverse of to_internal_units, dividing where that multiplies: 3.048 metres become 10 in a
// 0x2000 form. It needs the caller's own form, because the internal one has lost the unit.
void coordinate_manager::from_internal_units(uint16_t form, point3& p) const
{
    if (form & angle_bits) {
        if (form & kind_degree) {
            p.x *= degrees_per_radian;
            p.y *= degrees_per_radian;
        } else if (form & 0x0800) {
            p.x /= angular_unit_.factor;
            p.y /= angular_unit_.factor;
        } else if (!(form & kind_radian)) {
            p.x /= angular_factor(form);
            p.y /= angular_factor(form);
        }
        if (form & length_bits) {
            if (form & 0x8000) {
                p.z /= linear_unit_.factor;
            } else if (!(form & kind_metre)) {
                p.z /= linear_factor(form);
            }
        }
        return;
    }
    if (form & length_bits) {
        double f = 1.0;
        if (form & 0x8000) {
            f = linear_unit_.factor;
        } else if (!(form & kind_metre)) {
            f = linear_factor(form);
        }
        if (f != 1.0) {
            p.x /= f;
            p.y /= f;
            p.z /= f;
        }
    }
}

namespace {

// A factor other than 1 is enough without name or authority. A nameless unit of factor 1 without
// authority counts as not set, so the defaults below may replace it.
bool unit_is_set(const unit_of_measure& u)
{
    return (u.authority.code >= 0 && !u.authority.name.empty()) || !u.name.empty() || u.factor != 1.0;
}

// Stricter than unit_is_set: a unit is borrowed as a default only when it has an authority name
// and a code, not for its factor alone.
bool unit_has_authority(const unit_of_measure& u) { return u.authority.code >= 0 && !u.authority.name.empty(); }

unit_of_measure completed(const unit_of_measure& u, int32_t kind)
{
    unit_of_measure r = resolve_unit(u, kind);
    unit_of_measure out;
    out.name = r.name;
    out.alias = r.alias;
    out.authority.name = r.authority.name;
    out.authority.code = r.authority.code;
    // A unit whose kind is still 0 after resolving takes the kind of the setter that was called.
    out.kind = r.kind != 0 ? r.kind : kind;
    out.factor = r.factor;
    return out;
}

} // namespace

bool coordinate_manager::has_linear_unit() const { return unit_is_set(linear_unit_); }

bool coordinate_manager::has_angular_unit() const { return unit_is_set(angular_unit_); }

void coordinate_manager::set_linear_unit(const unit_of_measure& u) { linear_unit_ = completed(u, unit_kind_linear); }

void coordinate_manager::set_angular_unit(const unit_of_measure& u)
{
    angular_unit_ = completed(u, unit_kind_angular);
}

// A unit already set is kept. Otherwise the map projection's comes first, then that of the current
// node's vertical datum; if neither has an authority the unit stays as it is.
void coordinate_manager::default_linear_unit()
{
    if (has_linear_unit()) {
        return;
    }
    if (const geo2::map_projection* p = projection_def_.get_map_projection(); p && unit_has_authority(p->linear_unit)) {
        set_linear_unit(p->linear_unit);
        return;
    }
    if (const geo2::vertical_datum* vd = find_vertical_datum(current_); vd && unit_has_authority(vd->unit)) {
        set_linear_unit(vd->unit);
    }
}

void coordinate_manager::default_angular_unit()
{
    if (has_angular_unit()) {
        return;
    }
    if (const geodetic_datum* c = datum_for(current_); c && unit_has_authority(c->unit)) {
        set_angular_unit(c->unit);
    }
}

// --- Preparing and building --------------------------------------------------------------------

void coordinate_manager::register_grid_files(const transformation& t)
{
    // Transformations that do not implement grid_file_source have no files to offer and are passed
    // over.
    const auto* source = dynamic_cast<const grid_file_source*>(&t);
    if (!source) {
        return;
    }
    const std::array<std::string, 3> files = source->grid_files();
    for (size_t i = 0; i < files.size(); ++i) {
        if (!files[i].empty()) {
            // The number is the slot counted from 1, and empty slots still count: {"a", "", "c"}
            // registers "a" as 1 and "c" as 3.
            model_files_.add(files[i], static_cast<int32_t>(i) + 1);
        }
    }
}

// The flag stays true only when the current datum is found and every definition finds both its
// datums. Otherwise the remaining steps still run, but the flag is cleared so that a later call
// tries again, for instance once a missing datum has been added.
void coordinate_manager::prepare()
{
    if (prepared_ || datums_.empty()) {
        return;
    }
    prepared_ = true;
    if (!ensure_current_datum()) {
        prepared_ = false;
    }
    bool linked = true;
    for (geo2::transformation_definition& d : definitions_) {
        const int32_t source = index_of(d.source.name);
        const int32_t target = index_of(d.target.name);
        if (source >= 0 && target >= 0) {
            d.set_datum_indexes(source, target);
        } else {
            // One definition without its datums does not hold up the others; it only keeps the
            // manager from counting as prepared.
            linked = false;
        }
        if (const transformation* t = d.transformation()) {
            register_grid_files(*t);
        }
    }
    collect_model_files(model_files_);
    if (!linked) {
        prepared_ = false;
    }
    for (geo2::vertical_datum& vd : vertical_datums_) {
        link_vertical_datum(vd);
    }
    default_linear_unit();
    default_angular_unit();
}

void coordinate_manager::attach_operation(operation* op, const std::string& position_name, int32_t node)
{
    // Null is accepted so that callers can pass on the result of a build without testing it.
    if (!op) {
        return;
    }
    op->set_position_name(position_name);
    op->set_node(node);
    op->set_owner(this);
}

void coordinate_manager::attach_pair(operation* op, const std::string& first_name, int32_t first_node,
                                     const std::string& second_name, int32_t second_node, bool reversed)
{
    if (!op) {
        return;
    }
    // Names and nodes get the same flag, so that both describe the pair in the same direction.
    op->set_position_names(first_name, second_name, reversed);
    op->set_nodes(first_node, second_node, reversed);
    op->set_owner(this);
}

// Builds everything anew from the definitions. The order matters: datums are numbered first, since
// every operation is attached by node; then come the datum operations, the transformations between
// them and the conversions on single datums. Chains are built last, when both operation lists are
// filled.
void coordinate_manager::build_operations()
{
    resolve_wgs84_datum(true);
    prepare();
    datum_operations_.clear();
    transformation_operations_.clear();
    unlink_operations();
    // Positions go with the old operations: a target left valid here would be handed out again by
    // the early return in compute_target.
    source_position_.reset();
    target_position_.reset();
    reset_caches();

    datum_names_.clear();
    for (int32_t i = 0; i < datum_count(); ++i) {
        // When two datums share a name, the later index replaces the earlier one.
        datum_names_[datums_[static_cast<size_t>(i)].name] = i;
    }
    current_ = datum_index(datum_identity_.name);
    if (datums_.empty()) {
        return;
    }
    for (int32_t i = 0; i < datum_count(); ++i) {
        geodetic_datum& d = datums_[static_cast<size_t>(i)];
        attach_operation(d.build(), d.name, i);
    }
    // One slot for each definition, null where a datum is unknown or no operation was made, so
    // that positions in this list match those in definitions_.
    std::vector<operation*> built(definitions_.size(), nullptr);
    for (size_t k = 0; k < definitions_.size(); ++k) {
        geo2::transformation_definition& d = definitions_[k];
        const int32_t source = datum_index(d.source.name);
        const int32_t target = datum_index(d.target.name);
        if (source < 0 || target < 0) {
            continue;
        }
        operation* op = d.make_operation();
        if (!op) {
            continue;
        }
        d.set_datum_indexes(source, target);
        const geodetic_datum& from = datums_[static_cast<size_t>(source)];
        const geodetic_datum& to = datums_[static_cast<size_t>(target)];
        // The operation itself decides from the two datums whether it runs reversed; the names and
        // nodes are still given in the definition's order, with the flag beside them.
        attach_pair(op, from.name, source, to.name, target, op->runs_reversed(from, to));
        built[k] = op;
    }
    if (current_ == -1) {
        current_ = datum_index(datum_identity_.name);
    }
    // Projection and grid are tied to the current datum, so without one the work ends here. Both
    // operation lists are still empty at this point, and clearing the flag lets the next prepare
    // start over.
    if (current_ == -1) {
        prepared_ = false;
        return;
    }
    const std::string& current_name = datums_[static_cast<size_t>(current_)].name;
    if (projection_def_.get_map_projection()) {
        operation* op = projection_def_.build();
        attach_operation(op, current_name, current_);
        conversions_.add_operation(current_, op);
    }
    // A grid on plane coordinates joins right after the projection. One that works on heights
    // waits until the vertical datums have been added below.
    if (engineering_.grid() && !engineering_.on_heights) {
        operation* op = engineering_.build();
        attach_operation(op, current_name, current_);
        conversions_.add_operation(current_, op);
    }
    for (geo2::vertical_datum& vd : vertical_datums_) {
        // A vertical datum names its own datum, which need not be the current one, so its
        // conversion is added to that node.
        const int32_t node = datum_index(vd.datum_name());
        vd.set_datum_index(node);
        operation* op = vd.build();
        attach_operation(op, vd.datum_name(), node);
        conversions_.add_operation(node, op);
    }
    if (engineering_.grid() && engineering_.on_heights) {
        operation* op = engineering_.build();
        // The grid works on vertical heights if the current datum has a vertical datum and on
        // ellipsoidal heights otherwise, with the same form going in and coming out.
        const uint16_t heights = find_vertical_datum(current_) ? kind_vertical_height : kind_ellipsoidal_height;
        op->set_input_form(heights, 0x00F0);
        op->set_output_form(heights, 0x00F0);
        attach_operation(op, current_name, current_);
        conversions_.add_operation(current_, op);
    }
    for (geodetic_datum& d : datums_) {
        datum_operations_.push_back(d.operation());
    }
    // The list is handed over only here, so the early return above cannot leave it filled without
    // its chains.
    transformation_operations_ = std::move(built);
    build_chains();
    conversions_.number_nodes();
}

// Does nothing while no operations exist; ensure_operations will then build them from the
// definitions as they stand at that time.
void coordinate_manager::rebuild_operations()
{
    if (has_operations()) {
        build_operations();
    }
}

void coordinate_manager::ensure_operations()
{
    if (!has_operations()) {
        build_operations();
    }
}

// Forgets the points but keeps the operations, which is much less work than building them again. A
// new source must be set before a target can be had.
void coordinate_manager::reset_positions()
{
    for (operation* op : datum_operations_) {
        if (op) {
            op->clear_positions();
        }
    }
    for (operation* op : transformation_operations_) {
        if (op) {
            op->clear_positions();
        }
    }
    conversions_.clear_positions();
    fresh_source_ = false;
    source_position_.reset();
    target_position_.reset();
    reset_caches();
}

// --- Source and target -------------------------------------------------------------------------

void coordinate_manager::set_source(const point3& p, int32_t node, uint16_t form)
{
    if (uint16_t f = 0; plain_internal_form(form, f)) {
        set_source_internal(p, node, f);
        return;
    }
    point3 q = p;
    // The form is settled first, while it still has the caller's unit bits; the conversion then
    // reduces it to radians or metres.
    const uint16_t f = to_internal_units(effective_form(node, form), q);
    set_source_internal(q, node, f);
}

void coordinate_manager::set_source_internal(const point3& q, int32_t node, uint16_t f)
{
    // A point near the present source, on the same node and in the same form, counts as the same
    // one. The source then keeps its earlier point, and a target already computed stays in use.
    if (source_position_.is_valid() && source_position_.is_near(q) && source_position_.is_at(node, f)) {
        return;
    }
    // The plan used last, else the one for this node and form (made at its first use).
    const source_plan* plan = nullptr;
    if (!plans_stale_ && last_source_plan_ < source_plans_.size() && source_plans_[last_source_plan_].node == node &&
        source_plans_[last_source_plan_].form == f) {
        plan = &source_plans_[last_source_plan_];
    } else {
        plan = &find_source_plan(node, f);
    }
    // The source has no name (it is placed by node): clearing it spares a string copy per point.
    // It holds what a new position (name, node, form, point) holds before the operations take it,
    // with the tolerance of its form (kept by the plan).
    source_position_.name.clear();
    source_position_.node_id = node;
    source_position_.kind = f;
    source_position_.tolerance = plan->tolerance;
    source_position_.point = q;
    source_position_.second_point = {};
    source_position_.valid_mask = 0;
    source_position_.store(q);
    // When the plan cannot be used or gives up, every operation receives the source instead, which
    // also clears what they held.
    if (!plan->usable || !run_source_plan(*plan)) {
        give_source_to_operations(source_position_);
    }
    // The old target belongs to the old source; without the reset compute_target would return it
    // for the new point.
    target_position_.reset();
    reset_caches();
    // Allows the next compute_target to use a plan. The flag is spent by that call, or by any call
    // of transform before it.
    fresh_source_ = true;
}

void coordinate_manager::give_source_to_operations(const position_item& position)
{
    for (operation* op : datum_operations_) {
        if (op) {
            // Clearing comes first so that no point of the previous source remains in the
            // operation beside the new one.
            op->clear_positions();
            op->set_position(position);
        }
    }
    for (operation* op : transformation_operations_) {
        if (op) {
            op->clear_positions();
            op->set_position(position);
        }
    }
    conversions_.set_position(position);
}

void coordinate_manager::set_source(const point3& p, const std::string& datum_name_text, uint16_t form)
{
    set_source(p, datum_index(datum_name_text), form);
}

void coordinate_manager::set_source(const position_item& position)
{
    // A node of zero or more takes precedence; the name is looked up only without one.
    const int32_t node = position.node_id >= 0 ? position.node_id : datum_index(position.name);
    set_source(position.point, node, position.kind);
}

// Leaves its answer in target_position_, so a repeated request for the same node and form returns
// at once. It tries a plan first and otherwise walks through transform. Failure shows as a
// position that is not valid, with the reason in refusal_text_.
void coordinate_manager::compute_target(int32_t node, uint16_t f)
{
    if (target_position_.is_valid() && target_position_.is_at(node, f)) {
        return;
    }
    // An old reason must go first, because the last step writes a new one only when the text is
    // empty.
    refusal_text_.clear();
    // A plan starts from the operations as the source left them: only the first target after it.
    if (std::exchange(fresh_source_, false) && source_position_.is_valid()) {
        // The plan used last, else the one for this source and target (made at its first use).
        const target_plan* plan = nullptr;
        if (!plans_stale_ && last_target_plan_ < target_plans_.size()) {
            // The source is compared as well as the target: a plan from node 0 to node 2 is of no
            // use once the source lies on node 1.
            const target_plan& last = target_plans_[last_target_plan_];
            if (last.node == node && last.form == f && last.source_node == source_position_.node_id &&
                last.source_form == source_position_.kind) {
                plan = &last;
            }
        }
        if (!plan) {
            plan = &find_target_plan(node, f);
        }
        // If the plan cannot run, the walk below starts afresh from the source position.
        if (plan->usable && run_target_plan(*plan)) {
            return;
        }
    }
    target_position_.reset();
    target_position_.assign_values(source_position_);
    // Nothing set, or a source that holds no result, gives no result.
    if (!target_position_.is_valid()) {
        return;
    }
    try {
        transform(target_position_, node, f);
    } catch (const undefined_result& e) {
        // A point outside a conversion's domain (a projection's far side, a grid point off the
        // map) is the outside policy's to report: an exception in mode 3 only, not-a-number in
        // mode 2, the point as it stood otherwise, always without a result.
        target_position_.valid_mask = 0;
        refusal_text_.assign(e.what());
        // The position is already marked and the text filled before the exception leaves, so both
        // are in order for a caller who catches it.
        if (outside_error_policy_.mode() == 3) {
            throw;
        }
        target_position_.point = outside_error_policy_.apply(target_position_.point, false);
        return;
    } catch (const geo_error& e) {
        // An operation that cannot run at all (a transform without an inverse, say) is no reason
        // to end the caller: the point has no result and the text says why. Exceptions leave
        // only when an error policy asks for them (mode 3).
        target_position_.valid_mask = 0;
        refusal_text_.assign(e.what());
        // Here mode 3 of either policy lets the exception out, whereas a point outside the domain
        // looks at the outside policy alone.
        if (outside_error_policy_.mode() == 3 || input_error_policy_.mode() == 3) {
            throw;
        }
        target_position_.point = outside_error_policy_.apply(target_position_.point, false);
        return;
    } catch (...) {
        // Other exceptions leave whatever the policies say. Marking the target first keeps a later
        // call from taking a half-converted point for a result.
        target_position_.valid_mask = 0;
        throw;
    }
    // A chain or conversion that never reached the node and form (no chain to an unreachable
    // datum, no projection for projected coordinates) leaves the position elsewhere: no result.
    const bool reached = target_position_.is_at(node, f);
    if (!reached) {
        target_position_.valid_mask = 0;
    }
    if (!target_position_.is_valid() && refusal_text_.empty()) {
        // A position that did not arrive has just had its mask set to 0, so the mask bits can
        // explain only a failure of one that did.
        refusal_text_ = refusal_without_reason(node, f, target_position_.valid_mask, reached);
    }
}

// The tests run from the particular to the general and the first that fits gives the text, so a
// new reason belongs before the last two.
std::string coordinate_manager::refusal_without_reason(int32_t node, uint16_t form, uint16_t mask, bool reached) const
{
    const auto name = [this](int32_t index) {
        const geodetic_datum* d = datum(index);
        // Datums without a name are counted from 1 for the reader: index 0 is shown as "datum 1".
        return d != nullptr && !d->name.empty() ? "\"" + d->name + "\"" : "datum " + std::to_string(index + 1);
    };
    const std::string between = " between " + name(source_position_.node_id) + " and " + name(node);
    if ((mask & 0x0100) != 0) {
        return "the point lies outside the grid (or on a cell without data) of the datum shift" + between;
    }
    if ((mask & 0x0200) != 0) {
        return "the point lies outside the height grid of the datum shift" + between;
    }
    if ((mask & 0x0400) != 0) {
        return "the point lies outside the area of the polynomial datum shift" + between;
    }
    const uint16_t projected = kind_projected | kind_engineering;
    // The refused projection is named as the cause only if the position stopped short and one end
    // is in projected or engineering coordinates; between geographic forms it would mislead.
    if (!reached && !projection_def_.refused().empty() &&
        ((source_position_.kind & projected) != 0 || (form & projected) != 0)) {
        return projection_def_.refused();
    }
    if (!reached) {
        return "no datum shift or projection leads" + between + " to the form asked for";
    }
    return "the point has no result" + between;
}

// A point comes back even when there is no result, so callers who need to know must pass validity
// or look at the refusal text.
point3 coordinate_manager::target(int32_t node, uint16_t form, uint16_t* validity)
{
    if (uint16_t f = 0; plain_internal_form(form, f)) {
        compute_target(node, f);
        if (validity) {
            *validity = target_position_.valid_mask;
        }
        return target_position_.point;
    }
    // The calculation runs in the internal form, while the caller's own form is kept for the units
    // at the end.
    compute_target(node, internal_form(effective_form(node, form)));
    if (validity) {
        *validity = target_position_.valid_mask;
    }
    // Units are applied to a copy, so the stored target stays in internal units. Asking for 0x0202
    // and then 0x0402 on one node has the same internal form both times, and the second call only
    // converts units.
    point3 out = target_position_.point;
    from_internal_units(form, out);
    return out;
}

point3 coordinate_manager::target(const std::string& datum_name_text, uint16_t form, uint16_t* validity)
{
    return target(datum_index(datum_name_text), form, validity);
}

// The position's kind serves as the form asked for and its node or name as the place; only its
// point and mask are changed.
void coordinate_manager::target(position_item& position)
{
    const int32_t node = position.node_id >= 0 ? position.node_id : datum_index(position.name);
    uint16_t validity = 0;
    position.point = target(node, position.kind, &validity);
    position.valid_mask = static_cast<uint16_t>(position.valid_mask | validity);
}

// --- Owner interface ---------------------------------------------------------------------------

operation* coordinate_manager::find_operation(int32_t kind, uint32_t form, int32_t node)
{
    auto test = [&](operation* op) { return op->find(kind, form, node); };
    // The kind settles which of the three stores is searched, and each operation there judges for
    // itself whether it fits.
    if (is_transformation_kind(kind)) {
        return first_in(transformation_operations_, test);
    }
    if (kind == operation_geodetic_datum) {
        return first_in(datum_operations_, test);
    }
    return conversions_.find_by_kind_and_form(kind, form, node);
}

operation* coordinate_manager::find_operation(int32_t kind, uint32_t form, const std::string& name_text)
{
    const int32_t node = datum_index(name_text);
    // A name that belongs to no datum gives null at once, so a negative node is not passed to the
    // operations.
    return node < 0 ? nullptr : find_operation(kind, form, node);
}

// Without a kind all three stores are searched in a fixed order, so a datum operation wins over a
// transformation, and that over a conversion, when several offer the form.
operation* coordinate_manager::find_operation(uint32_t form, int32_t node)
{
    auto test = [&](operation* op) { return op->find(form, node); };
    if (operation* op = first_in(datum_operations_, test)) {
        return op;
    }
    if (operation* op = first_in(transformation_operations_, test)) {
        return op;
    }
    return conversions_.find_by_form(form, node);
}

operation* coordinate_manager::find_operation(uint32_t form, const std::string& name_text)
{
    const int32_t node = datum_index(name_text);
    return node < 0 ? nullptr : find_operation(form, node);
}

operation* coordinate_manager::find_operation(int32_t kind, int32_t node)
{
    auto test = [&](operation* op) { return op->find(kind, node); };
    if (is_transformation_kind(kind)) {
        return first_in(transformation_operations_, test);
    }
    if (kind == operation_geodetic_datum) {
        return first_in(datum_operations_, test);
    }
    return conversions_.find_by_kind(kind, node);
}

operation* coordinate_manager::find_operation(int32_t kind, const std::string& name_text)
{
    const int32_t node = datum_index(name_text);
    return node < 0 ? nullptr : find_operation(kind, node);
}

// Works in three steps on the position itself: a conversion on the starting datum, the chain to
// the other datum, and a conversion to the final form there.
void coordinate_manager::transform(position_item& position, int32_t node, uint32_t form)
{
    // The walk changes the operations' cached positions.
    fresh_source_ = false;
    // An unknown datum leaves the position as it was.
    if (node < 0) {
        return;
    }
    const uint16_t f = static_cast<uint16_t>(form);
    // On the same node the wanted form is the goal at once. Otherwise the position first goes to
    // geographic radians, since a projected point has to leave its projection before the datum
    // changes.
    conversions_.convert(position, position.node_id == node ? f : base_form);
    // Even on one node a chain is tried when the low four bits still differ and the position has
    // one of the two lowest bits. Kind 0x0102 against 0x1001 differs in 3 and has bit 2, so it
    // qualifies; kind 0x1004 has neither bit and does not.
    const bool form_differs = ((position.kind ^ f) & 0x000F) != 0 && (position.kind & 0x0003) != 0;
    if (node != position.node_id || form_differs) {
        if (datum_transformation* chain = chains_.find(position.node_id, node)) {
            chain->run(position, node, f);
        }
    }
    // Brings the position from the form in which it reached the target's datum to the one wanted,
    // for example into that datum's projection.
    conversions_.convert(position, f);
}

void coordinate_manager::transform(position_item& position, const std::string& name_text, uint32_t form)
{
    transform(position, datum_index(name_text), form);
}

// Only the mode is taken from the given policy, not the object as a whole.
void coordinate_manager::set_outside_policy(const error_policy& policy) { outside_error_policy_.set_mode(policy.mode()); }

void coordinate_manager::set_input_policy(const error_policy& policy) { input_error_policy_.set_mode(policy.mode()); }

} // namespace Vexlo::geo2
