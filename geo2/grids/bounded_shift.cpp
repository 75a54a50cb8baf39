/*
 * Finds which bounded shift covers a point. Shifts form trees in which a node owns its children,
 * and a list owns clones of the top-level shifts, so callers keep their originals. A search tests
 * the top-level bounds, then walks down through the children that contain the point. Two
 * containment tests, one widened and one narrowed by the same edge slack, settle what happens on
 * borders. Children are attached by parent name, so a parent has to be added first.
 */
#include "geo2/grids/bounded_shift.h"

#include <cmath>
#include <utility>

namespace Vexlo::geo2 {

// Moves x by at most one turn, and only if it then still lies inside the far bound. With T for
// full_turn and bounds 0.4T to 0.6T, -0.5T is below -0.4T and becomes 0.5T, while -0.3T stays. The
// result can still be out of bounds.
void wrap_x(point3& p, double minimum, double maximum)
{
    if (p.x < maximum - full_turn) {
        p.x += full_turn;
    } else if (p.x > minimum + full_turn) {
        p.x -= full_turn;
    }
}

double snap_to_range(double value, double minimum, double maximum, double step, double fraction)
{
    // Values further out than this are returned unchanged, not clamped. For 0 to 10 with step 1,
    // fraction 0.25 and a smaller edge slack, 10.2 becomes 10 but 10.3 stays.
    const double reach = std::max(step * fraction, edge_slack(minimum, maximum));
    if (value < minimum && minimum - value <= reach) {
        return minimum;
    }
    if (value > maximum && value - maximum <= reach) {
        return maximum;
    }
    return value;
}

double wrap_longitude(double value, double minimum, double maximum, uint16_t kind)
{
    double turn = 0.0;
    // All bits of a mask must be set, and the first mask wins if both match. With kind 0x0212 and
    // bounds -180 to 180, 350 exceeds -180 + 360 and becomes -10.
    if ((kind & 0x0112) == 0x0112) {
        turn = full_turn;
    } else if ((kind & 0x0212) == 0x0212) {
        turn = 360.0;
    } else {
        return value;
    }
    if (value < maximum - turn) {
        return value + turn;
    }
    if (value > minimum + turn) {
        return value - turn;
    }
    return value;
}

bounded_shift::bounded_shift(const bounded_shift& other)
    : transform(other), input_kind_(other.input_kind_), output_kind_(other.output_kind_),
      reserved_{other.reserved_[0], other.reserved_[1]}, x_min_(other.x_min_), y_min_(other.y_min_),
      x_max_(other.x_max_), y_max_(other.y_max_), name_(other.name_)
{
    // Children are cloned, so the two trees share no nodes. name_ is already set here, as
    // add_child compares against it.
    add_children(other.children_);
}

void bounded_shift::assign(const bounded_shift& other)
{
    if (this == &other) {
        return;
    }
    input_kind_ = other.input_kind_;
    output_kind_ = other.output_kind_;
    reserved_[0] = other.reserved_[0];
    reserved_[1] = other.reserved_[1];
    x_min_ = other.x_min_;
    y_min_ = other.y_min_;
    x_max_ = other.x_max_;
    y_max_ = other.y_max_;
    name_ = other.name_;
    add_children(other.children_);
}

// An override that returns true lets bounded_shift_list::find pick a lone shift for a point
// outside its bounds.
bool bounded_shift::prepare_for(point3&) { return false; }

bool bounded_shift::contains(const point3& p) const
{
    point3 q = p;
    if (is_angular()) {
        wrap_x(q, x_min_, x_max_);
    }
    const double sx = edge_slack(x_min_, x_max_);
    const double sy = edge_slack(y_min_, y_max_);
    return x_min_ - sx <= q.x && q.x <= x_max_ + sx && y_min_ - sy <= q.y && q.y <= y_max_ + sy;
}

// With bounds 0 to 10 and a slack of 0.001, x = 9.9995 passes contains but fails here, so border
// points count as contained but not strictly.
bool bounded_shift::contains_strictly(const point3& p) const
{
    point3 q = p;
    if (is_angular()) {
        wrap_x(q, x_min_, x_max_);
    }
    const double sx = edge_slack(x_min_, x_max_);
    const double sy = edge_slack(y_min_, y_max_);
    return x_min_ + sx < q.x && q.x < x_max_ - sx && y_min_ + sy < q.y && q.y < y_max_ - sy;
}

void bounded_shift::set_bounds(const grid_limits& x, const grid_limits& y)
{
    x_min_ = x.minimum;
    x_max_ = x.maximum;
    y_min_ = y.minimum;
    y_max_ = y.maximum;
    // Limits may come in either order, but the wrapping and containment tests need minimum <=
    // maximum.
    if (x_min_ > x_max_) {
        std::swap(x_min_, x_max_);
    }
    if (y_min_ > y_max_) {
        std::swap(y_min_, y_max_);
    }
}

bool bounded_shift::try_apply(const point3& p, point3& out) const
{
    try {
        // If apply throws, the assignment never happens and out keeps its old value. Exceptions
        // not derived from std::exception still reach the caller.
        out = apply(p);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bounded_shift* bounded_shift::find_by_name(const std::string& text)
{
    if (name_ == text) {
        return this;
    }
    for (const auto& child : children_) {
        if (bounded_shift* found = child->find_by_name(text)) {
            return found;
        }
    }
    return nullptr;
}

void bounded_shift::add_child(const bounded_shift& shift)
{
    // The name is looked for in this node and its whole subtree, and a duplicate is dropped
    // silently.
    if (find_by_name(shift.name_) != nullptr) {
        return;
    }
    std::unique_ptr<transform> copy = shift.clone();
    if (auto* as_shift = dynamic_cast<bounded_shift*>(copy.get())) {
        copy.release();
        children_.emplace_back(as_shift);
    }
}

void bounded_shift::add_children(const std::vector<std::unique_ptr<bounded_shift>>& shifts)
{
    for (const auto& shift : shifts) {
        if (shift) {
            add_child(*shift);
        }
    }
}

// The root is tested with slack, children strictly, so a point on a child's border stays with the
// parent: with a parent of 0 to 10 and a child of 2 to 5, x = 5 gives the parent. Among
// overlapping children the first added wins. The tree keeps ownership of the result.
bounded_shift* bounded_shift::locate(const point3& p)
{
    if (!contains(p)) {
        return nullptr;
    }
    bounded_shift* current = this;
    for (;;) {
        bounded_shift* next = nullptr;
        for (const auto& child : current->children_) {
            if (child->contains_strictly(p)) {
                next = child.get();
                break;
            }
        }
        if (next == nullptr) {
            return current;
        }
        current = next;
    }
}

namespace {

std::unique_ptr<bounded_shift> clone_shift(const bounded_shift& shift)
{
    std::unique_ptr<transform> copy = shift.clone();
    if (auto* as_shift = dynamic_cast<bounded_shift*>(copy.get())) {
        copy.release();
        return std::unique_ptr<bounded_shift>(as_shift);
    }
    return nullptr;
}

} // namespace

void bounded_shift_list::add(const bounded_shift& shift)
{
    if (auto copy = clone_shift(shift)) {
        shifts_.push_back(std::move(copy));
    }
}

// An unknown parent name makes the shift top-level, where, unlike in add_child, duplicate names
// are kept.
void bounded_shift_list::add(const bounded_shift& shift, const std::string& parent_name)
{
    if (!parent_name.empty()) {
        for (const auto& top : shifts_) {
            if (bounded_shift* parent = top->find_by_name(parent_name)) {
                parent->add_child(shift);
                return;
            }
        }
    }
    add(shift);
}

bounded_shift* bounded_shift_list::find_by_name(const std::string& text) const
{
    if (text.empty()) {
        return nullptr;
    }
    for (const auto& top : shifts_) {
        if (bounded_shift* found = top->find_by_name(text)) {
            return found;
        }
    }
    return nullptr;
}

bounded_shift* bounded_shift_list::find(const point3& p) const
{
    if (shifts_.empty()) {
        return nullptr;
    }
    if (shifts_.size() == 1) {
        bounded_shift& only = *shifts_.front();
        if (bounded_shift* found = only.locate(p)) {
            return found;
        }
        // prepare_for takes a non-const reference, so it gets a copy and p stays untouched. It is
        // not consulted when the list holds several shifts.
        point3 copy{p.x, p.y, 0.0};
        return only.prepare_for(copy) ? &only : nullptr;
    }
    // The first top-level shift that contains the point strictly, else the first that contains
    // it; two passes instead of a candidate list, so nothing is allocated or shared.
    bounded_shift* first_containing = nullptr;
    // For shifts 0 to 10, 10 to 20 and 5 to 15 in x, the point x = 10 lies on the border of the
    // first two, so the third wins; without it the first would.
    for (const auto& top : shifts_) {
        if (top->contains(p)) {
            if (top->contains_strictly(p)) {
                return top->locate(p);
            }
            if (first_containing == nullptr) {
                first_containing = top.get();
            }
        }
    }
    return first_containing != nullptr ? first_containing->locate(p) : nullptr;
}

} // namespace Vexlo::geo2
