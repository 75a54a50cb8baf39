#include "numerics/numeric_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

using namespace NumericConstants;

namespace {

constexpr int32_t kNibbleBits[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
constexpr double kIntLimit = 2147483647.0;
// Taylor guards of Sinc: sqrt(eps) and sqrt(sqrt(eps)) of the double machine epsilon.
constexpr double kEpsilon = 2.220446049250313e-16;
constexpr double kSqrtEpsilon = 1.4901161193847656e-08;
constexpr double kFourthRootEpsilon = 0.0001220703125;

// Wraps a difference once into [-180, 180].
double WrapDifferenceOnce(double d)
{
    if (d > 180.0) {
        return d - 360.0;
    }
    if (d < -180.0) {
        return d + 360.0;
    }
    return d;
}

// The generator behind GaussianNoise: a linear congruential generator with 15-bit output,
// the range 0..32767 that the noise formula divides by.
thread_local uint32_t g_noiseState = 1;

int32_t NextRand15()
{
    g_noiseState = g_noiseState * 214013u + 2531011u;
    return static_cast<int32_t>((g_noiseState >> 16) & 0x7FFFu);
}

// Integer conversion of a value that may not fit: out of range and NaN give INT32_MIN, the
// value the x86 conversion instruction yields, instead of undefined behaviour.
int32_t ToInt32(double v)
{
    if (!(v > -2147483649.0 && v < 2147483648.0)) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(v);
}

} // namespace

bool HasAllFlags(uint32_t word, uint32_t mask)
{
    if (word != 0 && mask != 0) {
        return (word & mask) == mask;
    }
    return word == mask;
}

void SetFlag(uint32_t& word, uint32_t mask, bool on)
{
    word = on ? (word | mask) : (word & ~mask);
}

void SetByteFlag(uint8_t& flags, uint8_t mask, bool on)
{
    flags = on ? static_cast<uint8_t>(flags | mask) : static_cast<uint8_t>(flags & ~mask);
}

bool ToggleFlag(uint32_t& word, uint32_t mask)
{
    if ((word & mask) == mask) {
        word &= ~mask;
    } else {
        word |= mask;
    }
    return HasAllFlags(word, mask);
}

int32_t CountBits8(uint32_t value)
{
    return kNibbleBits[value & 0xF] + kNibbleBits[(value >> 4) & 0xF];
}

int32_t CountBits16(uint32_t value)
{
    return CountBits8(value & 0xFF) + CountBits8((value >> 8) & 0xFF);
}

int32_t RoundToInt(double x)
{
    return ToInt32(x >= 0.0 ? std::floor(x + 0.5) : std::ceil(x - 0.5));
}

double RoundToResolution(double value, double scale)
{
    const double p = value * scale;
    if (!(std::fabs(p) < kIntLimit)) {
        return value;
    }
    return RoundToInt(p) / scale;
}

double RoundToStep(double value, double step)
{
    if (step == 0.0) {
        return 0.0;
    }
    const double inv = 1.0 / step;
    const double p = inv * value;
    if (!(std::fabs(p) < kIntLimit)) {
        return value;
    }
    return RoundToInt(p) / inv;
}

void NiceStep125(double x, double& step, int32_t& subdivisions)
{
    if (x == 0.0) {
        step = 0.0;
        subdivisions = 2;
        return;
    }
    const double s = x < 0.0 ? -1.0 : 1.0;
    const double e = std::trunc(std::log10(std::fabs(x)));
    const double p = std::pow(10.0, e);
    const double q = std::fabs(x) / p;
    double factor = 2.0;
    if (q <= 2.0) {
        factor = 2.0;
    } else if (q <= 5.0) {
        factor = 5.0;
    } else if (q <= 10.0) {
        factor = 10.0;
    }
    step = factor * p * s;
    subdivisions = factor == 2.0 ? 2 : 5;
}

double MeanOf(int32_t n, const double* values)
{
    if (n <= 0 || values == nullptr) {
        return 0.0;
    }
    double sum = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        sum += values[i];
    }
    return sum / n;
}

double WeightedMeanOf(int32_t n, const double* values, const double* weights)
{
    if (n <= 0 || values == nullptr) {
        return 0.0;
    }
    double s = 0.0;
    double w = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        const double wi = (weights != nullptr && weights[i] >= 0.0) ? weights[i] : 1.0;
        s += wi * values[i];
        w += wi;
    }
    if (s == 0.0) {
        return 0.0;
    }
    return w > 0.0 ? s / w : s / std::max(n, 1);
}

double InverseVarianceMeanOf(int32_t n, const double* values, const double* sigmas, double* mean,
                             double* sigma)
{
    double s = 0.0;
    double w = 0.0;
    for (int32_t i = 0; i < n && values != nullptr; ++i) {
        const double wi =
            (sigmas != nullptr && sigmas[i] > 0.0) ? 1.0 / (sigmas[i] * sigmas[i]) : 1.0;
        s += wi * values[i];
        w += wi;
    }
    if (w <= 0.0) {
        w = std::max(n, 1);
    }
    const double m = s / w;
    if (mean != nullptr) {
        *mean = m;
    }
    if (sigma != nullptr) {
        *sigma = 1.0 / std::sqrt(w);
    }
    return m;
}

double NormalizeVectorN(double* values, int32_t n)
{
    if (n <= 1) {
        const double first = values[0];
        values[0] = 1.0;
        return first;
    }
    double sum = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        sum += values[i] * values[i];
    }
    const double length = std::sqrt(sum);
    if (length < 1e-6) {
        return 0.0;
    }
    for (int32_t i = 0; i < n; ++i) {
        values[i] /= length;
    }
    return length;
}

double GaussianNoise(double sigma)
{
    double sum = 0.0;
    for (int i = 0; i < 12; ++i) {
        sum += NextRand15() / 32767.0;
    }
    return sigma * (sum - 6.0);
}

void SeedGaussianNoise(uint32_t seed)
{
    g_noiseState = seed;
}

double Lerp(double t, double a, double b)
{
    return (b - a) * t + a;
}

double Midpoint(double a, double b)
{
    return (a + b) * 0.5;
}

double Difference(double a, double b)
{
    return a - b;
}

namespace {

double LinearFormula(double x0, double x1, double y0, double y1, double x, bool extrapolate)
{
    double y;
    if (std::fabs(y1 - y0) < kEqualTolerance) {
        y = y0;
    } else if (std::fabs(x1 - x0) < kEqualTolerance) {
        y = (y0 + y1) * 0.5;
    } else {
        y = y0 + (x - x0) / (x1 - x0) * (y1 - y0);
    }
    if (!extrapolate) {
        y = std::clamp(y, std::min(y0, y1), std::max(y0, y1));
    }
    return y;
}

// The linear rule with two more snaps, to the end values, just before the formula.
double SnappedLinear(double x0, double x1, double y0, double y1, double x)
{
    if (std::fabs(y1 - y0) < kEqualTolerance) {
        return y0;
    }
    if (std::fabs(x1 - x0) < kEqualTolerance) {
        return (y0 + y1) * 0.5;
    }
    if (std::fabs(x - x0) < kEqualTolerance) {
        return y0;
    }
    if (std::fabs(x - x1) < kEqualTolerance) {
        return y1;
    }
    return y0 + (x - x0) / (x1 - x0) * (y1 - y0);
}

} // namespace

double InterpolateLinear(double x0, double x1, double y0, double y1, double x, bool extrapolate)
{
    return LinearFormula(x0, x1, y0, y1, x, extrapolate);
}

double InterpolateClamped(double x0, double x1, double y0, double y1, double x)
{
    return InterpolateLinear(x0, x1, y0, y1, x, false);
}

double InterpolateUnclamped(double x0, double x1, double y0, double y1, double x)
{
    return InterpolateLinear(x0, x1, y0, y1, x, true);
}

bool InterpolateReportInside(double x0, double x1, double y0, double y1, double x, double& y)
{
    y = SnappedLinear(x0, x1, y0, y1, x);
    return std::min(y0, y1) <= y && y <= std::max(y0, y1);
}

bool InterpolateWithinRange(double x0, double x1, double y0, double y1, double x, double& y)
{
    if (x < std::min(x0, x1) || x > std::max(x0, x1)) {
        return false;
    }
    return InterpolateReportInside(x0, x1, y0, y1, x, y);
}

double InterpolateCosine(double x0, double x1, double y0, double y1, double x)
{
    if (std::fabs(y1 - y0) < kEqualTolerance) {
        return y0;
    }
    if (std::fabs(x1 - x0) < kEqualTolerance) {
        return (y0 + y1) * 0.5;
    }
    if (x <= x0) {
        return y0;
    }
    if (x >= x1) {
        return y1;
    }
    const double t = (1.0 - std::cos(kPi * (x - x0) / (x1 - x0))) / 2.0;
    return (1.0 - t) * y0 + t * y1;
}

double CosineTaper(double width, double x)
{
    if (std::fabs(width) < kEqualTolerance) {
        return 0.5;
    }
    if (x <= 0.0) {
        return 1.0;
    }
    if (x >= width) {
        return 0.0;
    }
    return 0.5 + 0.5 * std::cos(kPi * x / width);
}

double SimpsonMean(double a, double b, double c)
{
    return (a + 4.0 * b + c) * (1.0 / 6.0);
}

double NormalizeAngle180(double x)
{
    x = NormalizeAngle360(x);
    return x > 180.0 ? x - 360.0 : x;
}

double AngleDifference180(double a, double b)
{
    return WrapDifferenceOnce(a - b);
}

double MeanAngle360(double a, double b)
{
    double m = (a + b) / 2.0;
    if (std::fabs(a - b) > 180.0) {
        m -= 180.0;
    }
    return NormalizeAngle360(m);
}

double MeanAngle180(double a, double b)
{
    const double m = MeanAngle360(a, b);
    return m > 180.0 ? m - 360.0 : m;
}

double InterpolateAngle360(double x0, double x1, double a0, double a1, double x)
{
    if (a0 - a1 > 180.0) {
        a1 += 360.0;
    } else if (a0 - a1 < -180.0) {
        a0 += 360.0;
    }
    return NormalizeAngle360(InterpolateLinear(x0, x1, a0, a1, x, false));
}

double InterpolateAngle180(double x0, double x1, double a0, double a1, double x)
{
    const double a = InterpolateAngle360(x0, x1, a0, a1, x);
    return a > 180.0 ? a - 360.0 : a;
}

double InterpolateAngleFraction(double t, double a0, double a1)
{
    const double d = WrapDifferenceOnce(a1 - a0);
    double r = a0 + t * d;
    if (r < 0.0) {
        r += 360.0;
    } else if (r >= 360.0) {
        r -= 360.0;
    }
    return r;
}

double InterpolateAngleInUnits(double x0, double x1, double a0, double a1, double x, double scale)
{
    if (a0 == -1.0) {
        return a1 == -1.0 ? 0.0 : a1;
    }
    if (a1 == -1.0) {
        return a0;
    }
    double d = a1 - a0;
    if (std::fabs(d) < kEqualTolerance) {
        return a0;
    }
    const double g = scale == 0.0 ? 1.0 : 1.0 / std::fabs(scale);
    if (d > 180.0 * g) {
        d -= 360.0 * g;
    } else if (d < -180.0 * g) {
        d += 360.0 * g;
    }
    if (std::fabs(x1 - x0) < kEqualTolerance) {
        return a0 + d / 2.0;
    }
    return a0 + (x - x0) / (x1 - x0) * d;
}

double DivideAngle(double a, double b, double n)
{
    if (n == 0.0) {
        return 0.0;
    }
    return NormalizeAngle180(WrapDifferenceOnce(a - b) / n);
}

bool AnglesDifferLessThan(double a, double b, double tolerance)
{
    return std::fabs(NormalizeAngle180(b - a)) < tolerance;
}

bool AngleWithinShorterArc(double p, double q, double r)
{
    const double b = WrapDifferenceOnce(q - p);
    const double c = WrapDifferenceOnce(r - p);
    const double lo = std::min(b, c);
    const double hi = std::max(b, c);
    return lo < 0.0 && hi > 0.0 && std::fabs(hi) + std::fabs(lo) < 180.0;
}

double WrapIntoWindow(double x, double lo, double hi, double fallback)
{
    const double w = hi - lo;
    if (lo >= 0.0) {
        if (x >= lo && x < hi) {
            return x;
        }
        if (x >= lo - w && x < lo) {
            return x + w;
        }
        if (x >= hi && x < hi + w) {
            return x - w;
        }
        return fallback;
    }
    if (x > lo && x <= hi) {
        return x;
    }
    if (x > lo - w && x <= lo) {
        return x + w;
    }
    if (x > hi && x <= hi + w) {
        return x - w;
    }
    return fallback;
}

double WrapOnce(double x, double period)
{
    if (period == 0.0) {
        return x;
    }
    if (x < 0.0) {
        x += period;
    }
    if (x >= period) {
        x -= period;
    }
    return x;
}

double NormalizeGrads400(double x)
{
    double whole;
    double f = std::modf(x / 400.0, &whole) * 400.0;
    if (f < 0.0) {
        f += 400.0;
    }
    return f;
}

double NormalizeGrads200(double x)
{
    const double f = NormalizeGrads400(x);
    return f > 200.0 ? f - 400.0 : f;
}

double NormalizeRadians2Pi(double x)
{
    double whole;
    double f = std::modf(x / kTwoPi, &whole) * kTwoPi;
    if (f < 0.0) {
        f += kTwoPi;
    }
    return f;
}

double NormalizeRadiansPi(double x)
{
    const double f = NormalizeRadians2Pi(x);
    return f > kPi ? f - kTwoPi : f;
}

double RemainderTwoPi(double x)
{
    return std::fmod(x, kTwoPi);
}

char DegreesToDmsFields(double value, bool isLatitude, int32_t& degrees, int32_t& minutes,
                        double& seconds, char& hemisphere)
{
    const double a = std::fabs(value);
    const double d = std::floor(a);
    const double m = (a - d) * 60.0;
    const double mf = std::floor(m);
    degrees = ToInt32(d);
    minutes = ToInt32(mf);
    seconds = (m - mf) * 60.0;
    hemisphere = isLatitude ? (value >= 0.0 ? 'N' : 'S') : (value >= 0.0 ? 'E' : 'W');
    return hemisphere;
}

char DegreesToDmFields(double value, bool isLatitude, int32_t& degrees, double& minutes,
                       char& hemisphere)
{
    const double a = std::fabs(value);
    const double d = std::floor(a);
    degrees = ToInt32(d);
    minutes = (a - d) * 60.0;
    hemisphere = isLatitude ? (value >= 0.0 ? 'N' : 'S') : (value >= 0.0 ? 'E' : 'W');
    return hemisphere;
}

double DmsFieldsToDegrees(int32_t degrees, int32_t minutes, double seconds, char hemisphere)
{
    const bool negative =
        hemisphere == 's' || hemisphere == 'S' || hemisphere == 'w' || hemisphere == 'W';
    return (negative ? -1.0 : 1.0) * (degrees + minutes / 60.0 + seconds / 3600.0);
}

double Sinc(double x, bool timesPi)
{
    const double a = timesPi ? std::fabs(kPi * x) : std::fabs(x);
    if (a > kFourthRootEpsilon) {
        return std::sin(a) / a;
    }
    if (a < kEpsilon) {
        return 1.0;
    }
    double r = 1.0 - a * a / 6.0;
    if (a >= kSqrtEpsilon) {
        r += a * a * a * a / 120.0;
    }
    return r;
}

double SincDerivative(double x, bool timesPi)
{
    if (timesPi) {
        x *= kPi;
    }
    const double b = x * x;
    if (b > kFourthRootEpsilon) {
        return std::cos(x) / x - std::sin(x) / b;
    }
    if (b < kEpsilon) {
        return 0.0;
    }
    if (b < kSqrtEpsilon) {
        return -x / 3.0;
    }
    return x * x * x / 30.0 - x / 3.0;
}

double DirectionalRadius(double angle, double b, double c)
{
    if (b == 0.0 || c == 0.0) {
        return 1.0;
    }
    const double c2 = c * c;
    const double b2 = b * b;
    return std::sqrt(((c2 - b2) * std::cos(2.0 * angle * kRadPerDeg) + (c2 + b2)) / 2.0);
}

double Hypot2D(double a, double b)
{
    return std::sqrt(a * a + b * b);
}

double Hypot3D(double a, double b, double c)
{
    return std::sqrt(a * a + b * b + c * c);
}
