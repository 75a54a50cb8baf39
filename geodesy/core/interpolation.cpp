/*
 * Turns a few grid node values around a point into one value at that point. The cell kernels check
 * both cell sizes, divide the offsets by them to get the fractions u and v, and differ in which
 * corners they need. Splines take two steps: SplineSetup fills the second derivatives that
 * SplineEvaluate then reads together with the same values. BicubicCoefficients likewise prepares
 * the array for EvaluatePolynomial2D, while BicubicInterpolate weights the sixteen nodes directly.
 * Nothing is kept between calls.
 */
#include "geodesy/core/interpolation.h"

#include <cmath>
#include <vector>

using geodesy::kNoValue;

double BilinearInterpolate(double z00, double z10, double z01, double z11, double d1, double c1, double d2, double c2)
{
    // Written as negated tests so that a NaN size is refused along with zero and negative ones.
    if (!(c1 > 0) || !(c2 > 0)) {
        return kNoValue;
    }
    const double u = d1 / c1;
    const double v = d2 / c2;
    // Corners 10, 20, 30, 60 with u = v = 0.5 give 10 + 5 + 10 + 5 = 30, their mean. The offsets
    // are not checked, so a point outside the cell is extrapolated.
    return z00 + (z10 - z00) * u + (z01 - z00) * v + (z00 - z10 - z01 + z11) * u * v;
}

double TriangleInterpolate(double z0, double z1, double z2, double d1, double c1, double d2, double c2)
{
    if (!(c1 > 0) || !(c2 > 0)) {
        return kNoValue;
    }
    const double u = d1 / c1;
    const double v = d2 / c2;
    if (u + v > 1.5) {
        return kNoValue;
    }
    if (u + v < 1.0) {
        return (1 - u - v) * z0 + u * z1 + v * z2;
    }
    // Past the hypotenuse the point is dropped at a right angle onto the line from z1 to z2. With
    // c1 = c2 = 100, d1 = 80 and d2 = 40, t = (2000 + 4000) / 20000 = 0.3. On the hypotenuse
    // itself t equals v, so both formulas meet without a jump.
    const double t = ((c1 - d1) * c1 + d2 * c2) / (c1 * c1 + c2 * c2);
    return (1 - t) * z1 + t * z2;
}

double LinearInterpolateEdge(double z0, double z1, double d1, double c1, double d2, double c2)
{
    if (!(c1 > 0) || !(c2 > 0)) {
        return kNoValue;
    }
    const double u = d1 / c1;
    if (d2 / c2 > 0.5) {
        return kNoValue;
    }
    return (1 - u) * z0 + u * z1;
}

double NearestCellValue(double z0, double d1, double c1, double d2, double c2)
{
    if (!(c1 > 0) || !(c2 > 0)) {
        return kNoValue;
    }
    if (d1 / c1 + d2 / c2 > 0.5) {
        return kNoValue;
    }
    return z0;
}

double DiagonalInterpolate(double z0, double z1, double d1, double c1, double d2, double c2)
{
    if (!(c1 > 0) || !(c2 > 0)) {
        return kNoValue;
    }
    const double u = d1 / c1;
    const double v = d2 / c2;
    if (u - v > 0.5 || v - u > 0.5) {
        return kNoValue;
    }
    // The foot of the perpendicular on the diagonal, computed from lengths and not from u and v,
    // so that it also holds for a cell that is not square.
    const double t = (d1 * c1 + d2 * c2) / (c1 * c1 + c2 * c2);
    return (1 - t) * z0 + t * z1;
}

void SplineSetup(int n, const double* y, double* m)
{
    if (n < 2) {
        for (int i = 0; i < n; ++i) {
            m[i] = 0.0;
        }
        return;
    }
    // Solves the two equations for m[1] and m[2] in closed form, without the work array. Values 0,
    // 1, 0, 0 give m[1] = -3.6 and m[2] = 2.4, and 4 * -3.6 + 2.4 = -12 = 6 * (0 - 2 + 0).
    if (n == 4) {
        m[0] = 0.0;
        m[1] = (8 * y[0] - 18 * y[1] + 12 * y[2] - 2 * y[3]) * 0.2;
        m[2] = (8 * y[3] - 18 * y[2] + 12 * y[1] - 2 * y[0]) * 0.2;
        m[3] = 0.0;
        return;
    }
    std::vector<double> w(static_cast<size_t>(n), 0.0);
    m[0] = 0.0;
    // Forward elimination of m[i-1] + 4 m[i] + m[i+1] = 6 times the second difference of y. Until
    // the backward loop runs, m[i] is only an intermediate term. y is still read after m is
    // written, so the two arrays must not overlap.
    for (int i = 1; i <= n - 2; ++i) {
        w[i] = -1.0 / (w[i - 1] + 4.0);
        m[i] = (m[i - 1] - 6.0 * (y[i + 1] - 2.0 * y[i] + y[i - 1])) * w[i];
    }
    m[n - 1] = 0.0;
    for (int i = n - 2; i >= 1; --i) {
        m[i] = w[i] * m[i + 1] + m[i];
    }
}

double SplineEvaluate(int n, double x, const double* y, const double* m)
{
    if (n < 2) {
        return n == 1 ? y[0] : 0.0;
    }
    // The end slope has one m term because the natural spline has m[0] = 0. A NaN x also lands
    // here and comes back as NaN, before it could reach the cast to int.
    if (!(x > 0)) {
        return y[0] + (y[1] - y[0] - m[1] / 6) * x;
    }
    if (!(x < n - 1)) {
        return y[n - 1] + (y[n - 1] - y[n - 2] + m[n - 2] / 6) * (x - (n - 1));
    }
    const int i = static_cast<int>(std::floor(x));
    const double r = x - i;
    return y[i] + r * (y[i + 1] - y[i] - m[i] / 3 - m[i + 1] / 6) + r * r * m[i] / 2 +
           r * r * r * (m[i + 1] - m[i]) / 6;
}

void SplineSetup4(const SplineValues4& values, double m[4])
{
    SplineSetup(4, values.y, m);
}

double SplineEvaluate4(double x, const SplineValues4& values, const double m[4])
{
    return SplineEvaluate(4, x, values.y, m);
}

void BicubicCoefficients(double h1, double h2, const double z[16], double c[16])
{
    auto zz = [&](int r, int col) { return z[4 * r + col]; };
    // Corner values and scaled derivatives; index [dt][du] of the corner (t, u).
    double f[2][2];
    double ft[2][2];
    double fu[2][2];
    double ftu[2][2];
    for (int dt = 0; dt < 2; ++dt) {
        for (int du = 0; du < 2; ++du) {
            const int r = 1 + du;
            const int col = 1 + dt;
            f[dt][du] = zz(r, col);
            // Central difference scaled to the unit cell: the spacing cancels out, but it must not
            // be zero.
            ft[dt][du] = (zz(r, col + 1) - zz(r, col - 1)) / (2 * h1) * h1;
            fu[dt][du] = (zz(r + 1, col) - zz(r - 1, col)) / (2 * h2) * h2;
            ftu[dt][du] = (zz(r + 1, col + 1) - zz(r - 1, col + 1) - zz(r + 1, col - 1) + zz(r - 1, col - 1)) /
                          (4 * h1 * h2) * h1 * h2;
        }
    }
    // C = M F M^T with the cubic Hermite matrix M.
    const double m[4][4] = {{1, 0, 0, 0}, {0, 0, 1, 0}, {-3, 3, -2, -1}, {2, -2, 1, 1}};
    // Rows hold value and t-derivative at t = 0 and 1, columns value and u-derivative at u = 0 and
    // 1. This order must match the columns of m.
    const double fm[4][4] = {{f[0][0], f[0][1], fu[0][0], fu[0][1]},
                             {f[1][0], f[1][1], fu[1][0], fu[1][1]},
                             {ft[0][0], ft[0][1], ftu[0][0], ftu[0][1]},
                             {ft[1][0], ft[1][1], ftu[1][0], ftu[1][1]}};
    double tmp[4][4];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double s = 0.0;
            for (int k = 0; k < 4; ++k) {
                s += m[i][k] * fm[k][j];
            }
            tmp[i][j] = s;
        }
    }
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double s = 0.0;
            for (int k = 0; k < 4; ++k) {
                s += tmp[i][k] * m[j][k];
            }
            c[4 * i + j] = s;
        }
    }
}

double EvaluatePolynomial2D(double t, double u, const double c[16])
{
    double result = 0.0;
    for (int i = 3; i >= 0; --i) {
        const double row = ((c[4 * i + 3] * u + c[4 * i + 2]) * u + c[4 * i + 1]) * u + c[4 * i];
        result = result * t + row;
    }
    return result;
}

double BicubicInterpolate(double t, double s, const double z[16])
{
    auto kernel = [](int index, double w) {
        switch (index) {
        case 0:
            return -w / 2 + w * w - w * w * w / 2;
        case 1:
            return 1 - 2.5 * w * w + 1.5 * w * w * w;
        case 2:
            return w / 2 + 2 * w * w - 1.5 * w * w * w;
        default:
            return -w * w / 2 + w * w * w / 2;
        }
    };
    double sum = 0.0;
    for (int r = 0; r < 4; ++r) {
        // The rows are weighted in reverse: s = 0 falls on row 2 and s = 1 on row 1, whereas u in
        // BicubicCoefficients grows from row 1 to row 2.
        const double wr = kernel(3 - r, s);
        for (int col = 0; col < 4; ++col) {
            sum += z[4 * r + col] * wr * kernel(col, t);
        }
    }
    return sum;
}

double PlaneInterpolate(double x, double y, const double p1[3], const double p2[3], const double p3[3])
{
    const double d = (p2[1] - p3[1]) * p1[0] + (p3[1] - p1[1]) * p2[0] + (p1[1] - p2[1]) * p3[0];
    // d is twice the signed area of the triangle in the x, y plane. Only an exact zero is caught.
    if (d == 0.0) {
        return 0.0;
    }
    const double a = (p3[2] - p1[2]) * p2[1] + (p2[2] - p3[2]) * p1[1] + (p1[2] - p2[2]) * p3[1];
    const double b = (p2[0] - p3[0]) * p1[2] + (p3[0] - p1[0]) * p2[2] + (p1[0] - p2[0]) * p3[2];
    return p1[2] - (a / d) * (x - p1[0]) - (b / d) * (y - p1[1]);
}
