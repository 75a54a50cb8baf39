// Orientation and in-circle signs that are exact for every finite double input, from subnormal
// magnitudes to the largest double: the inputs are first scaled by one power of two so that
// the largest lies in [1, 2), and the plain floating-point determinant of the scaled inputs
// decides when it is farther from zero than its rounding error can reach; otherwise the
// determinant is recomputed exactly in integer arithmetic (each double an integer multiple of
// the least power of two among the inputs).
#pragma once

namespace Vexlo::cg {

// Sign of (b - a) x (c - a): positive when a, b, c run counter-clockwise (x right, y up),
// negative clockwise, 0 when collinear.
int orientation_sign(double ax, double ay, double bx, double by, double cx, double cy);

// Sign of the in-circle determinant of d against a, b, c: with a, b, c counter-clockwise it is
// positive when d lies strictly inside their circumcircle, negative outside, 0 on it. The sign
// flips with the orientation of a, b, c.
int in_circle_sign(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy);

} // namespace Vexlo::cg
