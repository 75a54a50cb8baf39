// Interpolation kernels of gridded values. A cell has its origin corner at offset (0, 0) and
// sizes c1 (first axis) and c2 (second axis); a point inside is given by its offsets d1, d2
// from the origin corner, u = d1/c1 and v = d2/c2. Every kernel that can give no value returns
// exactly kNoValue (-999.0), which callers compare exactly.
#pragma once

namespace geodesy {
inline constexpr double kNoValue = -999.0;
} // namespace geodesy

double BilinearInterpolate(double z00, double z10, double z01, double z11, double d1, double c1, double d2, double c2);
// Right-angle corner z0, z1 along the first axis, z2 along the second; no value beyond u + v > 1.5.
double TriangleInterpolate(double z0, double z1, double z2, double d1, double c1, double d2, double c2);
// Edge z0..z1 along the first axis; no value for v > 0.5.
double LinearInterpolateEdge(double z0, double z1, double d1, double c1, double d2, double c2);
// z0 within half a cell (u + v <= 0.5).
double NearestCellValue(double z0, double d1, double c1, double d2, double c2);
// Along the diagonal from z0 (origin) to z1 (opposite corner); no value more than half a cell off.
double DiagonalInterpolate(double z0, double z1, double d1, double c1, double d2, double c2);

// Natural cubic spline through n >= 2 values at unit spacing: second derivatives into m.
void SplineSetup(int n, const double* y, double* m);
// Value at x (node units); straight continuation beyond both ends.
double SplineEvaluate(int n, double x, const double* y, const double* m);
struct SplineValues4 {
    double y[4];
};
void SplineSetup4(const SplineValues4& values, double m[4]);
double SplineEvaluate4(double x, const SplineValues4& values, const double m[4]);

// Coefficients C[4i + j] of p(t, u) = sum C t^i u^j on the unit cell between the inner nodes of
// a 4 x 4 neighbourhood z[4r + c] (c along the first axis, spacing h1; r along the second, h2).
void BicubicCoefficients(double h1, double h2, const double z[16], double c[16]);
double EvaluatePolynomial2D(double t, double u, const double c[16]);
// Cubic convolution over a 4 x 4 neighbourhood at fractions t (first axis) and s (second).
double BicubicInterpolate(double t, double s, const double z[16]);
// Height at (x, y) of the plane through three points {x, y, z}; 0 for collinear points.
double PlaneInterpolate(double x, double y, const double p1[3], const double p2[3], const double p3[3]);
