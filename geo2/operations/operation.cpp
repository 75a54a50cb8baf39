/*
 * Provides the common behaviour of one step in a chain of coordinate operations. Each step keeps
 * two positions, input_ and output_, which derived classes fill in forward and inverse; apply
 * picks the direction by asking which side accepts the given position. The stored points double as
 * results: some queries only read them, while result_at and result_named compute an absent side
 * from the other. The advance functions carry a position along the chain and rely on the numbers
 * given out by number_nodes. An owner, when set, finds other operations and can override both
 * error policies.
 */
#include "geo2/operations/operation.h"

#include <utility>

namespace Vexlo::geo2 {

operation::operation(uint32_t input_kind, uint32_t output_kind, std::string input_name, std::string output_name,
                     int32_t kind_code)
    : kind_(kind_code), input_(std::move(input_name), -1, input_kind), output_(std::move(output_name), -1, output_kind)
{
}

// The copy refers to the same owner and keeps the node numbers and stored positions, so it can
// answer result queries straight away.
operation::operation(const operation& other)
    : kind_(other.kind_), owner_(other.owner_), input_number_(other.input_number_),
      output_number_(other.output_number_), input_(other.input_), output_(other.output_),
      outside_policy_(other.outside_policy_), input_policy_(other.input_policy_)
{
}

operation& operation::operator=(const operation& other)
{
    if (this != &other) {
        kind_ = other.kind_;
        owner_ = other.owner_;
        input_number_ = other.input_number_;
        output_number_ = other.output_number_;
        input_ = other.input_;
        output_ = other.output_;
        outside_policy_ = other.outside_policy_;
        input_policy_ = other.input_policy_;
    }
    return *this;
}

void operation::swap(operation& other) noexcept
{
    std::swap(kind_, other.kind_);
    std::swap(owner_, other.owner_);
    std::swap(input_number_, other.input_number_);
    std::swap(output_number_, other.output_number_);
    std::swap(input_, other.input_);
    std::swap(output_, other.output_);
    outside_policy_.swap(other.outside_policy_);
    input_policy_.swap(other.input_policy_);
}

const char* operation::kind_name(int32_t code)
{
    static const char* const names[] = {
        "operation_null",
        "operation_geodetic_datum",
        "operation_vertical_datum",
        "operation_engineering_datum",
        "operation_transformation_matrix",
        "operation_transformation_poly",
        "operation_transformation_grid",
        "operation_transformation_geo",
        "operation_map_projection",
        "operation_grid_position",
        "operation_grid_height",
        "operation_tin_position",
        "operation_tin_height",
        "operation_fixed_shift",
        "operation_norway_offshore",
    };
    if (code < 0 || code >= static_cast<int32_t>(std::size(names))) {
        return "??";
    }
    return names[code];
}

// The input side wins: nodes 7 and 9 give 7, nodes -1 and 9 give 9, and -1 means that neither side
// has a node.
int32_t operation::first_node_id() const
{
    if (input_.node_id >= 0) {
        return input_.node_id;
    }
    return output_.node_id >= 0 ? output_.node_id : -1;
}

const position_item& operation::input_result() const
{
    if (!input_.is_valid()) {
        throw undefined_result(result_not_defined_text, {});
    }
    return input_;
}

const position_item& operation::output_result() const
{
    if (!output_.is_valid()) {
        throw undefined_result(result_not_defined_text, {});
    }
    return output_;
}

std::string operation::position_name() const
{
    if (!input_.name.empty()) {
        return input_.name;
    }
    return output_.name;
}

const error_policy& operation::outside_policy() const
{
    // The owner's policy overrides this operation's own unless its mode is 0, which leaves the
    // choice to the operation. input_policy follows the same rule.
    if (owner_ && owner_->outside_policy().mode() != 0) {
        return owner_->outside_policy();
    }
    return outside_policy_;
}

const error_policy& operation::input_policy() const
{
    if (owner_ && owner_->input_policy().mode() != 0) {
        return owner_->input_policy();
    }
    return input_policy_;
}

operation* operation::owner_find(int32_t kind, uint32_t form, int32_t node) const
{
    return owner_ ? owner_->find_operation(kind, form, node) : nullptr;
}
operation* operation::owner_find(int32_t kind, uint32_t form, const std::string& name) const
{
    return owner_ ? owner_->find_operation(kind, form, name) : nullptr;
}
operation* operation::owner_find(uint32_t form, int32_t node) const
{
    return owner_ ? owner_->find_operation(form, node) : nullptr;
}
operation* operation::owner_find(uint32_t form, const std::string& name) const
{
    return owner_ ? owner_->find_operation(form, name) : nullptr;
}
operation* operation::owner_find(int32_t kind, int32_t node) const
{
    return owner_ ? owner_->find_operation(kind, node) : nullptr;
}

// Both sides are tried, so a position that fits both is stored twice. The return value reports the
// output side alone: a point stored only as input still gives false.
bool operation::set_position(const position_item& position)
{
    if (accepts_input(position)) {
        input_.store(position.point);
    }
    if (accepts_output(position)) {
        output_.store(position.point);
        return true;
    }
    return false;
}

bool operation::set_position(const point3& p, int32_t node, uint32_t form)
{
    return set_position(position_item(std::string(), node, form, p));
}

bool operation::set_position(const point3& p, const std::string& name, uint32_t form)
{
    return set_position(position_item(name, -1, form, p));
}

point3 operation::result_at(int32_t node, uint32_t form)
{
    return result_where(input_.is_at(node, form), output_.is_at(node, form));
}

point3 operation::result_named(const std::string& name, uint32_t form)
{
    return result_where(input_.has_name(name, form), output_.has_name(name, form));
}

point3 operation::result_where(bool at_input, bool at_output)
{
    // The input side is asked first; a side without a valid point is computed from the other.
    if (at_input) {
        if (!input_.is_valid()) {
            if (!output_.is_valid()) {
                throw undefined_result(result_not_defined_text, {});
            }
            // Copied first because inverse takes a reference and may store into output_ while it
            // still reads its argument; forward below needs the same care.
            const position_item given = output_;
            inverse(given);
        }
        return input_.point;
    }
    if (at_output) {
        if (!output_.is_valid()) {
            if (!input_.is_valid()) {
                throw undefined_result(result_not_defined_text, {});
            }
            const position_item given = input_;
            forward(given);
        }
        return output_.point;
    }
    throw undefined_result(result_not_defined_text, {});
}

operation* operation::find(int32_t kind, uint32_t form, int32_t node)
{
    return kind == kind_ && has_position_at(node, form) ? this : nullptr;
}
operation* operation::find(int32_t kind, uint32_t form, const std::string& name)
{
    return kind == kind_ && has_position_named(name, form) ? this : nullptr;
}
operation* operation::find(uint32_t form, int32_t node) { return has_position_at(node, form) ? this : nullptr; }
operation* operation::find(uint32_t form, const std::string& name)
{
    return has_position_named(name, form) ? this : nullptr;
}
operation* operation::find_by_number(int32_t number)
{
    return number == input_number_ || number == output_number_ ? this : nullptr;
}
// Compares with first_node_id rather than with both sides: for nodes 7 and 9 only 7 is found. An
// operation without nodes is found under -1.
operation* operation::find(int32_t kind, int32_t node)
{
    return kind == kind_ && node == first_node_id() ? this : nullptr;
}

bool operation::is_linked_with(const operation* other) const
{
    if (!other) {
        return false;
    }
    // All four pairings are tried because either operation may be run backwards in a chain, so
    // inputs may meet inputs and outputs may meet outputs.
    return other->accepts_input(output_) || other->accepts_output(output_) || other->accepts_input(input_) ||
           other->accepts_output(input_);
}

// Returns the first free number for the next operation: starting at 4, the input gets 4, the
// output 5 and the result is 6.
int32_t operation::number_nodes(int32_t n)
{
    input_number_ = n;
    output_number_ = n + 1;
    return n + 2;
}

size_t operation::collect_numbers_at(int32_t node, uint32_t form, std::vector<int32_t>& list) const
{
    if (input_.is_at(node, form)) {
        list.push_back(input_number_);
    }
    if (output_.is_at(node, form)) {
        list.push_back(output_number_);
    }
    // This is the length of the whole list, including entries that were there before the call;
    // collect_result_numbers returns only how many it added.
    return list.size();
}

size_t operation::collect_numbers_named(const std::string& name, uint32_t form, std::vector<int32_t>& list) const
{
    if (input_.has_name(name, form)) {
        list.push_back(input_number_);
    }
    if (output_.has_name(name, form)) {
        list.push_back(output_number_);
    }
    return list.size();
}

// The input side is asked first, so a position that both sides accept goes forward. One that
// neither accepts comes back unchanged, as a reference to the argument itself; otherwise the
// reference comes from forward or inverse.
const position_item& operation::apply(const position_item& position)
{
    if (accepts_input(position)) {
        return forward(position);
    }
    if (accepts_output(position)) {
        return inverse(position);
    }
    return position;
}

// Skips the operation when both its numbers lie below the limit. Numbers 4 and 5 are applied for
// limit 5 and skipped for 6. The result tells whether the position has now arrived at the wanted
// node and form; a skipped operation gives false without looking at the position.
bool operation::advance_up(position_item& position, int32_t limit, int32_t node, uint32_t form)
{
    if (input_number_ < limit && output_number_ < limit) {
        return false;
    }
    position.assign_values(apply(position));
    return position.is_at(node, form);
}

bool operation::advance_up(position_item& position, int32_t limit, const std::string& name, uint32_t form)
{
    if (input_number_ < limit && output_number_ < limit) {
        return false;
    }
    position.assign_values(apply(position));
    return position.has_name(name, form);
}

// The mirror of advance_up: an operation is skipped when both numbers lie above the limit, so 4
// and 5 are applied for limit 4 and skipped for 3.
bool operation::advance_down(position_item& position, int32_t limit, int32_t node, uint32_t form)
{
    if (limit < input_number_ && limit < output_number_) {
        return false;
    }
    position.assign_values(apply(position));
    return position.is_at(node, form);
}

bool operation::advance_down(position_item& position, int32_t limit, const std::string& name, uint32_t form)
{
    if (limit < input_number_ && limit < output_number_) {
        return false;
    }
    position.assign_values(apply(position));
    return position.has_name(name, form);
}

bool operation::has_result_at(int32_t node, uint32_t form) const
{
    return (input_.is_valid() && input_.is_at(node, form)) || (output_.is_valid() && output_.is_at(node, form));
}

bool operation::has_result_named(const std::string& name, uint32_t form) const
{
    return (input_.is_valid() && input_.has_name(name, form)) ||
           (output_.is_valid() && output_.has_name(name, form));
}

void operation::clear_positions()
{
    input_.clear();
    output_.clear();
}

size_t operation::collect_result_numbers(std::vector<int32_t>& list) const
{
    size_t added = 0;
    if (input_.is_valid()) {
        list.push_back(input_number_);
        ++added;
    }
    if (output_.is_valid()) {
        list.push_back(output_number_);
        ++added;
    }
    return added;
}

// Reads only what is already stored and throws otherwise, whereas result_at would compute the
// absent side from the other one.
const position_item& operation::result_position(int32_t node, uint32_t form) const
{
    if (input_.is_valid() && input_.is_at(node, form)) {
        return input_;
    }
    if (output_.is_valid() && output_.is_at(node, form)) {
        return output_;
    }
    throw undefined_result(result_not_defined_text, {});
}

void operation::set_position_name(const std::string& name)
{
    input_.name = name;
    output_.name = name;
}

void operation::set_node(int32_t node)
{
    input_.node_id = node;
    output_.node_id = node;
}

void operation::set_position_names(const std::string& first, const std::string& second, bool reversed)
{
    input_.name = reversed ? second : first;
    output_.name = reversed ? first : second;
}

// With reversed set, nodes 7 and 9 become output and input, so a caller can keep one order of
// arguments for an operation used backwards.
void operation::set_nodes(int32_t first, int32_t second, bool reversed)
{
    input_.node_id = reversed ? second : first;
    output_.node_id = reversed ? first : second;
}

// Rewrites a in place to the form of b. The geographic bit is tested before the geocentric one,
// and a form with neither bit cannot be reached, which gives false.
bool operation::convert(position_item& a, const position_item& b)
{
    if (positions_match(a, b)) {
        return true;
    }
    if (b.kind & kind_geographic) {
        return to_geographic(a, b);
    }
    if (b.kind & kind_geocentric) {
        return to_geocentric(a, b);
    }
    return false;
}

// Does more than test: when the kinds differ, a itself is converted, so a caller that still needs
// the old values must pass a copy.
bool operation::can_convert(position_item& a, const position_item& b)
{
    if (a.kind == b.kind) {
        return true;
    }
    if (b.kind & kind_geographic) {
        return to_geographic(a, b);
    }
    if (b.kind & kind_geocentric) {
        return to_geocentric(a, b);
    }
    return true;
}

namespace {

// A node id identifies the datum when b has one; the name serves only when the id is negative.
// Without an owner the lookup gives null.
operation* datum_operation_for(const operation& self, const position_item& b)
{
    if (b.node_id >= 0) {
        return self.owner_find(operation_geodetic_datum, b.kind, b.node_id);
    }
    return self.owner_find(operation_geodetic_datum, b.kind, b.name);
}

} // namespace

bool operation::to_geographic(position_item& a, const position_item& b)
{
    if (b.matches(a) || !(b.kind & kind_geographic)) {
        return true;
    }
    operation* datum = datum_operation_for(*this, b);
    if (!datum) {
        return false;
    }
    // A datum operation runs forward from geographic to geocentric, so this direction needs its
    // inverse and to_geocentric its forward. False means that no datum operation was found, and a
    // is then untouched.
    a.assign_values(datum->inverse(a));
    return true;
}

bool operation::to_geocentric(position_item& a, const position_item& b)
{
    if (b.matches(a) || !(b.kind & kind_geocentric)) {
        return true;
    }
    operation* datum = datum_operation_for(*this, b);
    if (!datum) {
        return false;
    }
    a.assign_values(datum->forward(a));
    return true;
}

// The policy's point is stored in target like an ordinary result. In mode 3 the exception leaves
// before the store, so target keeps its former point.
const position_item& operation::refuse(const position_item& given, position_item& target)
{
    target.store(compute_or_refuse_point(given, output_));
    return target;
}

point3 operation::compute_or_refuse_point(const position_item& given, const position_item& expected)
{
    input_policy_.set_input_error(given, expected, *this);
    const error_policy& chosen = input_policy();
    // The address shows whose policy was chosen. The operation's own already carries the message;
    // the owner's is shared, so the message goes into a local copy and the owner's object stays
    // unchanged.
    if (&chosen == &input_policy_) {
        return chosen.apply(given.point, false);
    }
    error_policy with_message = chosen;
    with_message.set_input_error(given, expected, *this);
    return with_message.apply(given.point, false);
}

// Replaces only the bits selected by mask and ignores bits of value outside it: kind 0x0F with
// value 0x30 and mask 0xF0 becomes 0x3F.
void operation::set_input_form(uint16_t value, uint16_t mask)
{
    input_.set_kind(static_cast<uint16_t>((value & mask) | (input_.kind & ~mask)));
}

void operation::set_output_form(uint16_t value, uint16_t mask)
{
    output_.set_kind(static_cast<uint16_t>((value & mask) | (output_.kind & ~mask)));
}

} // namespace Vexlo::geo2
