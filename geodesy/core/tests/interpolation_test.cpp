// The interpolation kernels: their no-value rules, corner values and the spline and bicubic
// evaluators.
#include "geodesy/core/interpolation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using geodesy::kNoValue;

TEST(CellKernels, ValuesAndNoValueRules)
{
    // Cell 2 x 4 with corners 1, 3 (first axis), 5 (second), 9 (opposite).
    EXPECT_EQ(BilinearInterpolate(1, 3, 5, 9, 0, 2, 0, 4), 1);
    EXPECT_EQ(BilinearInterpolate(1, 3, 5, 9, 2, 2, 4, 4), 9);
    EXPECT_DOUBLE_EQ(BilinearInterpolate(1, 3, 5, 9, 1, 2, 2, 4), 4.5);
    EXPECT_EQ(BilinearInterpolate(1, 3, 5, 9, 1, 0, 2, 4), kNoValue);
    EXPECT_EQ(BilinearInterpolate(1, 3, 5, 9, 1, 2, 2, -1), kNoValue);

    EXPECT_EQ(TriangleInterpolate(1, 3, 5, 1.6, 2, 3.2, 4), kNoValue); // u + v = 1.6
    EXPECT_DOUBLE_EQ(TriangleInterpolate(1, 3, 5, 0.6, 2, 1.2, 4), 0.4 * 1 + 0.3 * 3 + 0.3 * 5);
    // u = v = 0.6: the edge value at the perpendicular's foot.
    const double t = ((2 - 1.2) * 2 + 2.4 * 4) / (4.0 + 16.0);
    EXPECT_DOUBLE_EQ(TriangleInterpolate(1, 3, 5, 1.2, 2, 2.4, 4), (1 - t) * 3 + t * 5);
    // On the hypotenuse the edge formula meets the plane.
    EXPECT_NEAR(TriangleInterpolate(1, 3, 5, 1.0, 2, 2.0, 4), 4.0, 1e-12);

    EXPECT_DOUBLE_EQ(LinearInterpolateEdge(2, 6, 0.5, 2, 1, 4), 3);
    EXPECT_EQ(LinearInterpolateEdge(2, 6, 0.5, 2, 2.1, 4), kNoValue);
    EXPECT_EQ(NearestCellValue(7, 0.5, 2, 1, 4), 7);     // u = v = 0.25
    EXPECT_EQ(NearestCellValue(7, 0.6, 2, 1.2, 4), kNoValue); // u = v = 0.3
    EXPECT_DOUBLE_EQ(DiagonalInterpolate(0, 10, 1, 2, 2, 4), 5);
    EXPECT_EQ(DiagonalInterpolate(0, 10, 1.5, 2, 0.5, 4), kNoValue); // u - v = 0.625
}

TEST(Spline, NodesEndsAndFourPointForm)
{
    const double y[6] = {1, 4, 2, 5, 3, 0};
    double m[6];
    SplineSetup(6, y, m);
    EXPECT_EQ(m[0], 0);
    EXPECT_EQ(m[5], 0);
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(SplineEvaluate(6, i, y, m), y[i], 1e-12) << i;
    }
    // Straight beyond the ends: equal steps give equal differences.
    const double a = SplineEvaluate(6, -1, y, m);
    const double b = SplineEvaluate(6, -2, y, m);
    EXPECT_NEAR(a - y[0], b - a, 1e-12);
    const double c = SplineEvaluate(6, 6, y, m);
    const double d = SplineEvaluate(6, 7, y, m);
    EXPECT_NEAR(c - y[5], d - c, 1e-12);
    // The four-value closed form equals the general elimination.
    const SplineValues4 four{{1, 4, 2, 5}};
    double m4[4];
    SplineSetup4(four, m4);
    double w[5];
    const double y5[5] = {1, 4, 2, 5, 0};
    SplineSetup(5, y5, w); // different n: only check the closed form against a tridiagonal solve of n = 4
    const double r1 = (8 * 1 - 18 * 4 + 12 * 2 - 2 * 5) * 0.2;
    EXPECT_DOUBLE_EQ(m4[1], r1);
    // The natural spline conditions: 4 M1 + M2 = 6 (y2 - 2 y1 + y0) and M1 + 4 M2 = 6 (y3 - 2 y2 + y1).
    EXPECT_NEAR(4 * m4[1] + m4[2], 6 * (2 - 8 + 1), 1e-12);
    EXPECT_NEAR(m4[1] + 4 * m4[2], 6 * (5 - 4 + 4), 1e-12);
    EXPECT_NEAR(SplineEvaluate4(2.0, four, m4), 2.0, 1e-12);
}

TEST(Bicubic, CornerValuesAndConvolution)
{
    double z[16];
    for (int i = 0; i < 16; ++i) {
        z[i] = std::sin(0.7 * i) * 10 + i;
    }
    double c[16];
    BicubicCoefficients(2.0, 3.0, z, c);
    EXPECT_NEAR(EvaluatePolynomial2D(0, 0, c), z[5], 1e-12);  // (r, c) = (1, 1)
    EXPECT_NEAR(EvaluatePolynomial2D(1, 0, c), z[6], 1e-12);  // (1, 2)
    EXPECT_NEAR(EvaluatePolynomial2D(1, 1, c), z[10], 1e-12); // (2, 2)
    EXPECT_NEAR(EvaluatePolynomial2D(0, 1, c), z[9], 1e-12);  // (2, 1)
    // A plane is reproduced exactly everywhere inside.
    double plane[16];
    for (int r = 0; r < 4; ++r) {
        for (int col = 0; col < 4; ++col) {
            plane[4 * r + col] = 2 + 3 * col - 0.5 * r;
        }
    }
    BicubicCoefficients(1.0, 1.0, plane, c);
    EXPECT_NEAR(EvaluatePolynomial2D(0.3, 0.6, c), 2 + 3 * 1.3 - 0.5 * 1.6, 1e-12);
    EXPECT_EQ(BicubicInterpolate(0, 0, z), z[9]);
    // Cubic convolution reproduces a plane too (rows weighted in reverse order).
    EXPECT_NEAR(BicubicInterpolate(0.25, 0.0, plane), 2 + 3 * 1.25 - 0.5 * 2, 1e-12);
}

TEST(Plane, ThroughThreePoints)
{
    const double p1[3] = {0, 0, 1};
    const double p2[3] = {10, 0, 21};
    const double p3[3] = {0, 5, -4};
    // z = 1 + 2 x - y
    EXPECT_NEAR(PlaneInterpolate(3, 2, p1, p2, p3), 1 + 6 - 2, 1e-12);
    const double q3[3] = {20, 0, 7};
    EXPECT_EQ(PlaneInterpolate(3, 2, p1, p2, q3), 0.0);
}

} // namespace
