// Measures on plane point lists: x to the right, y up, coordinates in any one unit. Points
// are compared and summed exactly, without tolerance.
#pragma once

#include <cstddef>

namespace Vexlo::cg {

struct point_2d {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const point_2d&) const = default;
};

// The signed area of the closed polygon through the points [first, last) in that order,
// in square units: 0.5 * sum of x_i * (y_(i+1) - y_(i-1)) with the indices taken cyclically.
// Positive for counter-clockwise order, negative for clockwise; 0 for fewer than three
// points. A NaN coordinate gives NaN.
double polygon_area(const point_2d* first, const point_2d* last);

} // namespace Vexlo::cg
