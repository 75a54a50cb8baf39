// Orientation and in-circle signs that are exact for every finite double input: the plain
// floating-point determinant decides when it is farther from zero than its rounding error can
// reach; otherwise the determinant is recomputed exactly as a sum of non-overlapping doubles
// (error-free sums and products). Overflow of intermediate products (coordinates beyond about
// 1e75) is not guarded.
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
