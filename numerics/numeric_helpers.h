// Stateless helpers over plain numbers shared by the whole system: flag words, rounding, small
// statistics, interpolation (plain and angular), angle wrapping in degrees, grads and radians,
// sexagesimal splitting and a few special functions. Angles are degrees unless the name says
// otherwise. Callers rely on the exact edge rules (tolerances, ranges, degenerate results).
#pragma once

#include <cstdint>

// RoundToDecimals, NormalizeAngle360 and the angle constants live below the foundation, which
// uses them too.
#include "foundation/base/numeric_basics.h"

namespace NumericConstants {
// Tolerance for "equal" reals in interpolation and angle tests.
inline constexpr double kEqualTolerance = 1e-10;
} // namespace NumericConstants

// Flag words.
bool HasAllFlags(uint32_t word, uint32_t mask);
void SetFlag(uint32_t& word, uint32_t mask, bool on);
void SetByteFlag(uint8_t& flags, uint8_t mask, bool on);
bool ToggleFlag(uint32_t& word, uint32_t mask);
int32_t CountBits8(uint32_t value);
int32_t CountBits16(uint32_t value);

// Rounding, half away from zero.
int32_t RoundToInt(double x);
double RoundToResolution(double value, double scale);
double RoundToStep(double value, double step);
void NiceStep125(double x, double& step, int32_t& subdivisions);

// Small statistics. Optional arrays and outputs may be null.
double MeanOf(int32_t n, const double* values);
double WeightedMeanOf(int32_t n, const double* values, const double* weights);
double InverseVarianceMeanOf(int32_t n, const double* values, const double* sigmas, double* mean,
                             double* sigma);
double NormalizeVectorN(double* values, int32_t n);
// Approximately normal noise with standard deviation sigma from twelve uniform draws of a
// generator with the range 0..32767 (one generator per thread).
double GaussianNoise(double sigma);
// Seeds the calling thread's generator behind GaussianNoise.
void SeedGaussianNoise(uint32_t seed);

// Interpolation.
double Lerp(double t, double a, double b);
double Midpoint(double a, double b);
double Difference(double a, double b);
double InterpolateLinear(double x0, double x1, double y0, double y1, double x, bool extrapolate);
double InterpolateClamped(double x0, double x1, double y0, double y1, double x);
double InterpolateUnclamped(double x0, double x1, double y0, double y1, double x);
bool InterpolateReportInside(double x0, double x1, double y0, double y1, double x, double& y);
bool InterpolateWithinRange(double x0, double x1, double y0, double y1, double x, double& y);
double InterpolateCosine(double x0, double x1, double y0, double y1, double x);
double CosineTaper(double width, double x);
double SimpsonMean(double a, double b, double c);

// Angles in degrees.
double NormalizeAngle180(double x);
double AngleDifference180(double a, double b);
double MeanAngle360(double a, double b);
double MeanAngle180(double a, double b);
double InterpolateAngle360(double x0, double x1, double a0, double a1, double x);
double InterpolateAngle180(double x0, double x1, double a0, double a1, double x);
double InterpolateAngleFraction(double t, double a0, double a1);
double InterpolateAngleInUnits(double x0, double x1, double a0, double a1, double x, double scale);
double DivideAngle(double a, double b, double n);
bool AnglesDifferLessThan(double a, double b, double tolerance);
bool AngleWithinShorterArc(double p, double q, double r);
double WrapIntoWindow(double x, double lo, double hi, double fallback);
double WrapOnce(double x, double period);

// Other angle units.
double NormalizeGrads400(double x);
double NormalizeGrads200(double x);
double NormalizeRadians2Pi(double x);
double NormalizeRadiansPi(double x);
double RemainderTwoPi(double x);

// Sexagesimal angles; hemisphere letters 'N', 'S', 'E', 'W'.
char DegreesToDmsFields(double value, bool isLatitude, int32_t& degrees, int32_t& minutes,
                        double& seconds, char& hemisphere);
char DegreesToDmFields(double value, bool isLatitude, int32_t& degrees, double& minutes,
                       char& hemisphere);
double DmsFieldsToDegrees(int32_t degrees, int32_t minutes, double seconds, char hemisphere);

// Special functions.
double Sinc(double x, bool timesPi);
double SincDerivative(double x, bool timesPi);
double DirectionalRadius(double angle, double b, double c);
double Hypot2D(double a, double b);
double Hypot3D(double a, double b, double c);
