// Shift transforms valid only inside a rectangle of input coordinates, nested into trees (a grid
// file's sub-grids: a denser child covers part of its parent), and the list of top-level shifts a
// grid shift operation keeps, with the rule by which a point picks the shift that serves it.
//
// Coordinates are those of the shift's input kind: radians for angular grids (any bit of 0x0f00
// in the kind flags), where x is moved by one full turn towards the range before any test, else
// the grid's linear unit.
#pragma once

#include "geo2/grids/grid_loader.h"
#include "geo2/operations/transform.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vexlo::geo2 {

inline constexpr double full_turn = 6.283185307179586;

// x + 2 pi when x < maximum - 2 pi, else x - 2 pi when x > minimum + 2 pi, else x unchanged.
void wrap_x(point3& p, double minimum, double maximum);
// A value below the minimum (above the maximum) by at most step * fraction, or by rounding slack,
// becomes the minimum (maximum); others are unchanged.
double snap_to_range(double value, double minimum, double maximum, double step, double fraction);
// How far a coordinate may lie beyond a bound of magnitude up to |a|, |b| and still count as on
// it: a few units in the last place, so that an edge computed in other units (radians from a
// header in arc-seconds, from a point in degrees) is not missed by rounding.
inline double edge_slack(double a, double b)
{
    const double m = std::max({1.0, std::fabs(a), std::fabs(b)});
    return m * 1e-12;
}
// wrap_x on one value with a full turn of 2 pi for kinds holding every bit of 0x0112, of 360 for
// kinds holding every bit of 0x0212; other kinds leave the value unchanged.
double wrap_longitude(double value, double minimum, double maximum, uint16_t kind);

class bounded_shift : public transform {
public:
    bounded_shift() = default;
    explicit bounded_shift(std::string shift_name) : name_(std::move(shift_name)) {}
    // Kinds, reserved values, bounds and name, then clones of the other's children.
    bounded_shift(const bounded_shift& other);
    bounded_shift& operator=(const bounded_shift&) = delete;
    ~bounded_shift() override = default;

    uint16_t input_kind() const override { return input_kind_; }
    uint16_t output_kind() const override { return output_kind_; }
    const std::type_info& type() const override { return typeid(bounded_shift); }
    uint32_t tag() const override { return make_tag("bdst"); }

    // Copies kinds, reserved values, bounds and name, then adds clones of the other's children
    // (its own children stay); nothing when assigned to itself.
    virtual void assign(const bounded_shift& other);
    // The single grid loader of the shift; none here.
    virtual grid_loader* loader() const { return nullptr; }
    // Makes the shift ready at the point (which it may move: wrapped or snapped onto the grid's
    // edge) and tells whether the point is served; false here.
    virtual bool prepare_for(point3& p);
    // Closed inclusion test (edges included, with rounding slack); not-a-number is outside.
    virtual bool contains(const point3& p) const;
    // Open inclusion test: a point within rounding slack of an edge is on it.
    virtual bool contains_strictly(const point3& p) const;
    // Bounds from the first two members (minimum, maximum) of each axis, each pair put in order.
    virtual void set_bounds(const grid_limits& x, const grid_limits& y);
    // apply without exceptions: false when the shift has no value at the point. This one runs
    // apply and answers false when it throws; grid shifts answer without throwing.
    virtual bool try_apply(const point3& p, point3& out) const;

    // Depth first, pre-order: the first shift of this tree whose name equals the text exactly.
    bounded_shift* find_by_name(const std::string& text);
    // Appends a clone of the shift, unless a shift of its name is in this tree already.
    void add_child(const bounded_shift& shift);
    void add_children(const std::vector<std::unique_ptr<bounded_shift>>& shifts);
    // None when this shift does not contain the point; otherwise the deepest shift reached by
    // descending into the first child that strictly contains it, level by level.
    bounded_shift* locate(const point3& p);

    const std::string& shift_name() const { return name_; }
    void set_shift_name(std::string text) { name_ = std::move(text); }
    void set_kinds(uint16_t input, uint16_t output)
    {
        input_kind_ = input;
        output_kind_ = output;
    }
    double reserved(size_t i) const { return reserved_[i]; }
    void set_reserved(size_t i, double v) { reserved_[i] = v; }
    double x_minimum() const { return x_min_; }
    double y_minimum() const { return y_min_; }
    double x_maximum() const { return x_max_; }
    double y_maximum() const { return y_max_; }
    const std::vector<std::unique_ptr<bounded_shift>>& children() const { return children_; }
    bool is_angular() const { return (input_kind_ & 0x0f00) != 0; }

private:
    uint16_t input_kind_ = 0;
    uint16_t output_kind_ = 0;
    double reserved_[2] = {0.0, 0.0};
    double x_min_ = 0.0;
    double y_min_ = 0.0;
    double x_max_ = 0.0;
    double y_max_ = 0.0;
    std::string name_;
    std::vector<std::unique_ptr<bounded_shift>> children_;
};

// The owning list of top-level shifts of a grid shift operation. Not copyable: the owning
// operation rebuilds it.
class bounded_shift_list {
public:
    bounded_shift_list() = default;
    bounded_shift_list(const bounded_shift_list&) = delete;
    bounded_shift_list& operator=(const bounded_shift_list&) = delete;

    void clear() { shifts_.clear(); }
    // Appends a clone, without any test.
    void add(const bounded_shift& shift);
    // With a parent name that a top-level tree holds, the first such tree takes the shift as a
    // child of that shift (add_child); otherwise a clone is appended at the top level.
    void add(const bounded_shift& shift, const std::string& parent_name);
    bounded_shift* at(size_t index) const { return index < shifts_.size() ? shifts_[index].get() : nullptr; }
    size_t size() const { return shifts_.size(); }
    bool empty() const { return shifts_.empty(); }
    // None for an empty name.
    bounded_shift* find_by_name(const std::string& text) const;
    // The shift that serves the point. One top-level shift: its locate, else the shift itself
    // when its prepare_for accepts a copy of (x, y, 0) (a point just outside, within the snapping
    // tolerance). Several: among those that contain the point the first that strictly contains
    // it, else the first that contains it, then its locate. Allocates nothing.
    bounded_shift* find(const point3& p) const;
    const std::vector<std::unique_ptr<bounded_shift>>& shifts() const { return shifts_; }

private:
    std::vector<std::unique_ptr<bounded_shift>> shifts_;
};

} // namespace Vexlo::geo2
