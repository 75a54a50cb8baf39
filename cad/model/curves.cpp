/*
 * Implements the geometry curves: construction, visitor dispatch and list helpers. Arc endpoints
 * are worked out once from the bearing angles, or the angles from the endpoints, and then stored
 * as plain fields, so changing a centre, radius or angle later does not update the other values.
 * Visiting a list goes from accept_all through each curve's accept to the matching visit overload.
 */
#include "cad/model/curves.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Vexlo::cad::geom {

// The body must be repeated per class, because the static type of *this selects the visit
// overload.
void line::accept(visitor& v) { v.visit(*this); }
void line_3d::accept(visitor& v) { v.visit(*this); }
void arc::accept(visitor& v) { v.visit(*this); }
void arc_3d::accept(visitor& v) { v.visit(*this); }
void elliptical_arc::accept(visitor& v) { v.visit(*this); }
void spline::accept(visitor& v) { v.visit(*this); }

arc::arc(double start_angle_, double end_angle_, double centre_x, double centre_y, double radius_,
         bool counter_clockwise_)
    : start_angle(start_angle_), end_angle(end_angle_), radius(radius_), centre{centre_x, centre_y},
      counter_clockwise(counter_clockwise_),
      start{centre_x + radius_ * std::sin(start_angle_), centre_y + radius_ * std::cos(start_angle_)},
      end{centre_x + radius_ * std::sin(end_angle_), centre_y + radius_ * std::cos(end_angle_)}
{
}

arc_3d::arc_3d(double start_angle_, double end_angle_, double centre_x, double centre_y, double radius_,
               bool counter_clockwise_, double start_z, double end_z)
    : start_angle(start_angle_), end_angle(end_angle_), centre{centre_x, centre_y, (start_z + end_z) * 0.5},
      radius(radius_), counter_clockwise(counter_clockwise_),
      start{centre_x + radius_ * std::sin(start_angle_), centre_y + radius_ * std::cos(start_angle_), start_z},
      end{centre_x + radius_ * std::sin(end_angle_), centre_y + radius_ * std::cos(end_angle_), end_z}
{
}

arc_3d arc_3d_from_chord(const vertex3d& s, const vertex3d& e, double signed_radius)
{
    arc_3d a;
    const double r = std::fabs(signed_radius);
    a.radius = r;
    a.counter_clockwise = signed_radius <= 0.0;
    a.start = s;
    a.end = e;
    const double dx = e.x - s.x;
    const double dy = e.y - s.y;
    // Turns the chord's direction into a bearing, measured clockwise from +y: an eastward chord
    // has atan2 = 0 and bearing pi/2.
    const double bearing = M_PI / 2.0 - std::atan2(dy, dx);
    // Half the chord over the radius is the cosine of the angle at s between the chord and the
    // centre. The clamp keeps acos in its domain when the chord exceeds the diameter; the centre
    // then lies r from s, but the end is no longer on the circle.
    const double q = std::clamp(0.5 * std::sqrt(dx * dx + dy * dy) / r, -1.0, 1.0);
    const double alpha = std::acos(q);
    // With chord (0,0) to (10,0) and radius 13, q is 5/13, so gamma is about 157.4 degrees and the
    // centre lands at (5, -12).
    const double gamma = signed_radius > 0.0 ? bearing + alpha : bearing - alpha;
    a.centre = {s.x + r * std::sin(gamma), s.y + r * std::cos(gamma), (s.z + e.z) / 2.0};
    a.start_angle = M_PI / 2.0 - std::atan2(s.y - a.centre.y, s.x - a.centre.x);
    a.end_angle = M_PI / 2.0 - std::atan2(e.y - a.centre.y, e.x - a.centre.x);
    return a;
}

elliptical_arc::elliptical_arc(double start_angle_, double end_angle_, double centre_x, double centre_y,
                               std::array<double, 3> ellipse_values_, bool flag_)
    : start_angle(start_angle_), end_angle(end_angle_), centre{centre_x, centre_y}, ellipse_values(ellipse_values_),
      flag(flag_)
{
}

spline::spline(std::vector<control_point> control_points_, std::vector<double> knots_)
    : control_points(std::move(control_points_)), knots(std::move(knots_))
{
    // Signed arithmetic lets too few knots give a negative degree instead of wrapping. The members
    // are measured because the parameters have already been moved from.
    const long long d = static_cast<long long>(knots.size()) - static_cast<long long>(control_points.size()) - 1;
    if (d < 1) {
        throw std::logic_error("spline degree must be positive");
    }
    if (static_cast<long long>(control_points.size()) <= d) {
        throw std::logic_error("spline does not have enough control points for the given polynomial degree");
    }
    degree = static_cast<int32_t>(d);
}

void accept_all(primitive_vector& curves, visitor& v)
{
    // Visitors must not add or remove curves here, since the loop holds iterators into the list.
    for (primitive& c : curves) {
        c.accept(v);
    }
}

line& append_new_line(primitive_vector& curves)
{
    auto owned = std::make_unique<line>();
    // Taken before release() empties the pointer. It stays valid as the list grows, because the
    // list stores pointers.
    line& result = *owned;
    curves.push_back(owned.release());
    return result;
}

} // namespace Vexlo::cad::geom
