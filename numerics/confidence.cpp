/*
 * Turns packed covariances into standard deviations and combined error measures, and scales them
 * to 95 % with fixed factors. The matrix overloads of the combined measures test for null, pick
 * out the elements and call the overloads taking plain variances. The 95 % variants multiply the
 * unscaled result. Nothing is kept between calls, and a negative variance under a square root
 * comes out as NaN.
 */
#include "numerics/confidence.h"

#include <cmath>
#include <cstdarg>

namespace {

constexpr double kFactor1 = 1.959963984535437;
constexpr double kFactor2 = 2.447746830681256;
constexpr double kFactor3 = 2.795483482915533;
constexpr double kFactor4 = 3.080215745168463;

double SumOfSquaresV(int32_t n, va_list args)
{
    double sum = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        // Each argument must really be a double: (2, 3.0, 4.0) gives 25, while the int literals
        // (2, 3, 4) are undefined behaviour.
        const double v = va_arg(args, double);
        sum += v * v;
    }
    return sum;
}

// The caller states which selector means x and which y, so that AxisSd and AxisSdB share this code
// with opposite numbering.
double AxisSdOf(PackedCovariance cov, int32_t selector, int32_t xSelector, int32_t ySelector)
{
    if (cov == nullptr) {
        return 0.0;
    }
    if (selector == xSelector) {
        return std::sqrt(cov[0]);
    }
    if (selector == ySelector) {
        return std::sqrt(cov[2]);
    }
    return 0.0;
}

} // namespace

double ConfidenceFactor(int32_t dimension)
{
    switch (dimension) {
    case 1:
        return kFactor1;
    case 2:
        return kFactor2;
    case 3:
        return kFactor3;
    case 4:
        return kFactor4;
    default:
        // Any other dimension leaves values unscaled, and the divisions by the factor stay
        // defined.
        return 1.0;
    }
}

double InverseConfidenceFactor(int32_t dimension)
{
    return 1.0 / ConfidenceFactor(dimension);
}

double ConfidenceScaleFactor(double sigma, int32_t dimension)
{
    return sigma * ConfidenceFactor(dimension);
}

double RemoveConfidenceScale(double value, int32_t dimension)
{
    return value / ConfidenceFactor(dimension);
}

double ErrorEllipseMajor(PackedCovariance cov)
{
    if (cov == nullptr) {
        return 0.0;
    }
    const double xx = cov[0], xy = cov[1], yy = cov[2];
    // The root of the larger eigenvalue of the 2 x 2 matrix. For xx = yy = 5 and xy = 4 the inner
    // root is 8, so the result is sqrt(18 / 2) = 3.
    return std::sqrt((xx + yy + std::sqrt((xx - yy) * (xx - yy) + 4.0 * xy * xy)) / 2.0);
}

double ErrorEllipseMajor95(PackedCovariance cov)
{
    // The ellipse spans two dimensions and takes the two-dimensional factor, unlike the
    // single-axis functions, which take kFactor1.
    return ErrorEllipseMajor(cov) * kFactor2;
}

double VerticalSd(PackedCovariance cov)
{
    // Element 5 is zz, so the matrix must be 3-D; a 2-D one has only three elements. The same
    // holds for Mrse and Sep.
    return cov == nullptr ? 0.0 : std::sqrt(cov[5]);
}

double VerticalSd95(PackedCovariance cov)
{
    return VerticalSd(cov) * kFactor1;
}

double FirstAxisSd(PackedCovariance cov)
{
    return cov == nullptr ? 0.0 : std::sqrt(cov[0]);
}

double FirstAxisSd95(PackedCovariance cov)
{
    return FirstAxisSd(cov) * kFactor1;
}

double SecondAxisSd(PackedCovariance cov)
{
    return cov == nullptr ? 0.0 : std::sqrt(cov[2]);
}

double SecondAxisSd95(PackedCovariance cov)
{
    return SecondAxisSd(cov) * kFactor1;
}

double AxisSd(PackedCovariance cov, int32_t selector)
{
    return AxisSdOf(cov, selector, 1, 0);
}

double AxisSd95(PackedCovariance cov, int32_t selector)
{
    return AxisSd(cov, selector) * kFactor1;
}

double AxisSdB(PackedCovariance cov, int32_t selector)
{
    return AxisSdOf(cov, selector, 0, 1);
}

double AxisSdB95(PackedCovariance cov, int32_t selector)
{
    return AxisSdB(cov, selector) * kFactor1;
}

double Drms(PackedCovariance cov)
{
    return cov == nullptr ? 0.0 : Drms(cov[0], cov[2]);
}

double Cep(PackedCovariance cov)
{
    // The covariance xy goes last, after both variances, although it is stored between them.
    return cov == nullptr ? 0.0 : Cep(cov[0], cov[2], cov[1]);
}

double Mrse(PackedCovariance cov)
{
    return cov == nullptr ? 0.0 : Mrse(cov[0], cov[2], cov[5]);
}

double Sep(PackedCovariance cov)
{
    return cov == nullptr ? 0.0 : Sep(cov[0], cov[2], cov[5]);
}

double Drms(double vx, double vy)
{
    return std::sqrt(vx + vy);
}

double Cep(double vx, double vy, double cxy)
{
    const double d = std::sqrt((vx - vy) * (vx - vy) + 4.0 * cxy * cxy);
    const double major = std::sqrt((vx + vy + d) / 2.0);
    const double minor = std::sqrt((vx + vy - d) / 2.0);
    // A zero matrix has no ellipse: its circular error is 0, not the NaN of 0 / 0.
    if (major == 0.0) {
        return 0.0;
    }
    const double ratio = minor / major;
    // Round and elongated ellipses use different fits. Variances 1 and 1 give ratio 1 and 0.6152 +
    // 0.562 = 1.1772; variances 1 and 0 give ratio 0 and 0.6745.
    if (ratio > 0.3) {
        return 0.6152 * minor + 0.562 * major;
    }
    return (0.82 * ratio - 0.007) * minor + 0.6745 * major;
}

double Mrse(double vx, double vy, double vz)
{
    return std::sqrt(vx + vy + vz);
}

double Sep(double vx, double vy, double vz)
{
    return 0.5127 * (std::sqrt(vx) + std::sqrt(vy) + std::sqrt(vz));
}

double SumOfSquares(int32_t n, ...)
{
    if (n <= 0) {
        return 0.0;
    }
    va_list args;
    va_start(args, n);
    const double sum = SumOfSquaresV(n, args);
    va_end(args);
    return sum;
}

// A variadic function cannot pass its arguments on to another one, so this repeats the set-up of
// SumOfSquares and shares only the va_list helper. (2, 3.0, 4.0) gives 5.
double RootSumOfSquares(int32_t n, ...)
{
    if (n <= 0) {
        return 0.0;
    }
    va_list args;
    va_start(args, n);
    const double sum = SumOfSquaresV(n, args);
    va_end(args);
    return std::sqrt(sum);
}
