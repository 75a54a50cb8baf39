// The curves under the CAD object model: 2-D polylines, arcs, elliptical arcs and splines, 3-D
// polylines and arcs, each with per-vertex attribute columns. Arc angles are bearings in
// radians: the point at angle t is (centre.x + radius sin t, centre.y + radius cos t).
#pragma once

#include <boost/ptr_container/ptr_vector.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Vexlo::cad {

// A plane point of the CAD model (x right, y up, any one length unit).
struct vertex2d {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const vertex2d&) const = default;
};

// A point with height.
struct vertex3d {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    bool operator==(const vertex3d&) const = default;
};

} // namespace Vexlo::cad

namespace Vexlo::cad::geom {

class visitor;

// Abstract root of all curves.
class primitive {
public:
    virtual ~primitive() = default;
    virtual primitive* clone() const = 0;
    virtual void accept(visitor& v) = 0;
    // Identical dispatch, kept for callers that name it.
    virtual void accept_again(visitor& v) { accept(v); }
    virtual bool empty() const = 0;
    virtual int32_t vertex_count() const = 0;

protected:
    primitive() = default;
    primitive(const primitive&) = default;
    primitive& operator=(const primitive&) = default;
};

// boost::ptr_vector's heap clone allocator copies curves through this.
inline primitive* new_clone(const primitive& p) { return p.clone(); }

// Per-vertex values: the i-th value of a column belongs to the i-th vertex (for arcs value 0
// to the start and value 1 to the end). A column may be shorter than the vertex count; a
// missing value reads as 0.
class vertex_attributes : public primitive {
public:
    std::unordered_map<uint32_t, std::vector<int32_t>> int_columns;
    std::unordered_map<uint32_t, std::vector<double>> double_columns;
};

class curve2_i : public vertex_attributes {
public:
    virtual vertex2d start_point() const = 0;
    virtual vertex2d end_point() const = 0;
};

class curve3_i : public vertex_attributes {
public:
    virtual vertex3d start_point() const = 0;
    virtual vertex3d end_point() const = 0;
};

template <class V>
struct line_base {
    std::vector<V> vertices;
};

class line : public curve2_i, public line_base<vertex2d> {
public:
    line() = default;
    explicit line(std::vector<vertex2d> v) { vertices = std::move(v); }
    primitive* clone() const override { return new line(*this); }
    void accept(visitor& v) override;
    bool empty() const override { return vertices.empty(); }
    int32_t vertex_count() const override { return static_cast<int32_t>(vertices.size()); }
    vertex2d start_point() const override { return vertices.front(); }
    vertex2d end_point() const override { return vertices.back(); }
};

class line_3d : public curve3_i, public line_base<vertex3d> {
public:
    line_3d() = default;
    explicit line_3d(std::vector<vertex3d> v) { vertices = std::move(v); }
    primitive* clone() const override { return new line_3d(*this); }
    void accept(visitor& v) override;
    bool empty() const override { return vertices.empty(); }
    int32_t vertex_count() const override { return static_cast<int32_t>(vertices.size()); }
    vertex3d start_point() const override { return vertices.front(); }
    vertex3d end_point() const override { return vertices.back(); }
};

// 2*pi as a 64-bit float: an arc from exactly 0 to exactly this angle is a full circle.
inline constexpr double full_circle_angle = 6.283185307179586;

class arc : public curve2_i {
public:
    arc() = default;
    arc(double start_angle, double end_angle, double centre_x, double centre_y, double radius, bool counter_clockwise);
    primitive* clone() const override { return new arc(*this); }
    void accept(visitor& v) override;
    bool empty() const override { return false; }
    int32_t vertex_count() const override { return 2; }
    vertex2d start_point() const override { return start; }
    vertex2d end_point() const override { return end; }
    bool is_full_circle() const { return start_angle == 0.0 && end_angle == full_circle_angle; }

    double start_angle = 0.0;
    double end_angle = 0.0;
    double radius = 0.0;
    vertex2d centre;
    // Travelled with decreasing angle.
    bool counter_clockwise = false;
    vertex2d start;
    vertex2d end;
};

class arc_3d : public curve3_i {
public:
    arc_3d() = default;
    arc_3d(double start_angle, double end_angle, double centre_x, double centre_y, double radius,
           bool counter_clockwise, double start_z, double end_z);
    primitive* clone() const override { return new arc_3d(*this); }
    void accept(visitor& v) override;
    bool empty() const override { return false; }
    int32_t vertex_count() const override { return 2; }
    vertex3d start_point() const override { return start; }
    vertex3d end_point() const override { return end; }
    bool is_full_circle() const { return start_angle == 0.0 && end_angle == full_circle_angle; }

    double start_angle = 0.0;
    double end_angle = 0.0;
    vertex3d centre;
    double radius = 0.0;
    bool counter_clockwise = false;
    vertex3d start;
    vertex3d end;
};

// The arc through s and e with radius |signed_radius|: centre right of the chord from s to e
// for a positive radius (clockwise), left for a negative one; a chord longer than twice the
// radius puts the centre on the chord. The caller handles s equal to e.
arc_3d arc_3d_from_chord(const vertex3d& s, const vertex3d& e, double signed_radius);

// Stored only; its start and end are (0, 0).
class elliptical_arc : public curve2_i {
public:
    elliptical_arc() = default;
    elliptical_arc(double start_angle, double end_angle, double centre_x, double centre_y,
                   std::array<double, 3> ellipse_values, bool flag);
    primitive* clone() const override { return new elliptical_arc(*this); }
    void accept(visitor& v) override;
    bool empty() const override { return false; }
    int32_t vertex_count() const override { return 2; }
    vertex2d start_point() const override { return start; }
    vertex2d end_point() const override { return end; }

    double start_angle = 0.0;
    double end_angle = 0.0;
    vertex2d centre;
    std::array<double, 3> ellipse_values{};
    bool flag = false;
    vertex2d start;
    vertex2d end;
};

struct control_point {
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    bool operator==(const control_point&) const = default;
};

// A B-spline stored by control points and knots; degree = knots - control points - 1.
class spline : public curve2_i {
public:
    // Throws std::logic_error "spline degree must be positive" or "spline does not have enough
    // control points for the given polynomial degree".
    spline(std::vector<control_point> control_points, std::vector<double> knots);
    primitive* clone() const override { return new spline(*this); }
    void accept(visitor& v) override;
    bool empty() const override { return control_points.empty(); }
    int32_t vertex_count() const override { return static_cast<int32_t>(control_points.size()); }
    vertex2d start_point() const override { return {control_points.front().x, control_points.front().y}; }
    vertex2d end_point() const override { return {control_points.back().x, control_points.back().y}; }

    std::vector<control_point> control_points;
    std::vector<double> knots;
    int32_t degree = 0;
};

// Base of curve visitors: every operation does nothing unless overridden.
class visitor {
public:
    virtual ~visitor() = default;
    virtual void visit(spline&) {}
    virtual void visit(elliptical_arc&) {}
    virtual void visit(arc_3d&) {}
    virtual void visit(arc&) {}
    virtual void visit(line_3d&) {}
    virtual void visit(line&) {}
};

// Owned curves in drawing order; copying clones every curve.
using primitive_vector = boost::ptr_vector<primitive>;

// Applies the visitor to each curve in order.
void accept_all(primitive_vector& curves, visitor& v);

// An empty 2-D polyline appended to the list, which owns it.
line& append_new_line(primitive_vector& curves);

} // namespace Vexlo::cad::geom
