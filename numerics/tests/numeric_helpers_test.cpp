#include "numerics/numeric_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(FlagWords, AllFlagsToggleAndCounts)
{
    struct Case {
        uint32_t word;
        uint32_t mask;
        bool expected;
    };
    for (const Case& c : {Case{0, 0, true}, Case{5, 0, false}, Case{0, 5, false},
                          Case{7, 5, true}, Case{4, 5, false}}) {
        EXPECT_EQ(HasAllFlags(c.word, c.mask), c.expected) << c.word << " " << c.mask;
    }
    uint32_t word = 0b0100;
    EXPECT_TRUE(ToggleFlag(word, 0b0110)); // partly set: all become set
    EXPECT_EQ(word, 0b0110u);
    EXPECT_FALSE(ToggleFlag(word, 0b0110));
    EXPECT_EQ(word, 0u);
    SetFlag(word, 0x80000001u, true);
    EXPECT_EQ(word, 0x80000001u);
    SetFlag(word, 1u, false);
    EXPECT_EQ(word, 0x80000000u);
    uint8_t flags = 0xF0;
    SetByteFlag(flags, 0x30, false);
    EXPECT_EQ(flags, 0xC0);
    for (uint32_t v = 0; v < 0x20000; v += 97) {
        EXPECT_EQ(CountBits16(v), __builtin_popcount(v & 0xFFFF));
        EXPECT_EQ(CountBits8(v), __builtin_popcount(v & 0xFF));
    }
}

TEST(Rounding, HalfAwayFromZeroAndGuards)
{
    EXPECT_EQ(RoundToInt(2.5), 3);
    EXPECT_EQ(RoundToInt(-2.5), -3);
    EXPECT_EQ(RoundToInt(-2.4), -2);
    // Out of range converts like the x86 instruction instead of undefined behaviour.
    EXPECT_EQ(RoundToInt(1e300), INT32_MIN);
    EXPECT_EQ(RoundToInt(std::nan("")), INT32_MIN);
    EXPECT_EQ(RoundToResolution(5e9, 1), 5e9);
    EXPECT_DOUBLE_EQ(RoundToResolution(1.2345, 100), 1.23);
    EXPECT_EQ(RoundToStep(7.0, 0.0), 0.0);
    EXPECT_DOUBLE_EQ(RoundToStep(7.3, 0.5), 7.5);
    EXPECT_EQ(RoundToStep(1e12, 1e-3), 1e12);
    EXPECT_DOUBLE_EQ(RoundToDecimals(-1.006, 2), -1.01);
    EXPECT_LT(RoundToDecimals(-1.005, 2), 0.0);
    const double zero = RoundToDecimals(-0.004, 2);
    EXPECT_EQ(zero, 0.0);
    EXPECT_FALSE(std::signbit(zero));
    EXPECT_DOUBLE_EQ(RoundToDecimals(1234.0, -2), 1200.0);

    struct Case {
        double x;
        double step;
        int subdivisions;
    };
    for (const Case& c : {Case{7, 10, 5}, Case{-3, -5, 5}, Case{150, 200, 2}, Case{0.3, 2, 2},
                          Case{0.03, 0.2, 2}, Case{0, 0, 2}, Case{4.9, 5, 5}}) {
        double step = -1;
        int32_t sub = -1;
        NiceStep125(c.x, step, sub);
        EXPECT_DOUBLE_EQ(step, c.step) << c.x;
        EXPECT_EQ(sub, c.subdivisions) << c.x;
    }
}

TEST(Statistics, MeansAndVectors)
{
    const double v[] = {1.0, 2.0, 6.0};
    EXPECT_DOUBLE_EQ(MeanOf(3, v), 3.0);
    EXPECT_EQ(MeanOf(0, v), 0.0);
    const double zeros[] = {0.0, 0.0, 0.0};
    const double negatives[] = {-1.0, -2.0, -3.0};
    const double weights[] = {1.0, 0.0, 3.0};
    EXPECT_EQ(WeightedMeanOf(3, v, zeros), 0.0);
    EXPECT_DOUBLE_EQ(WeightedMeanOf(3, v, negatives), 3.0);
    EXPECT_DOUBLE_EQ(WeightedMeanOf(3, v, weights), (1.0 + 18.0) / 4.0);
    EXPECT_DOUBLE_EQ(WeightedMeanOf(3, v, nullptr), 3.0);

    const double sigmas[] = {1.0, 2.0, 0.0};
    double mean = 0.0;
    double sigma = 0.0;
    // Weights 1, 1/4 and 1 (a zero sigma counts as 1).
    const double expected = (1.0 + 0.5 + 6.0) / 2.25;
    EXPECT_DOUBLE_EQ(InverseVarianceMeanOf(3, v, sigmas, &mean, &sigma), expected);
    EXPECT_DOUBLE_EQ(mean, expected);
    EXPECT_DOUBLE_EQ(sigma, 1.0 / 1.5);
    EXPECT_EQ(InverseVarianceMeanOf(0, v, nullptr, nullptr, &sigma), 0.0);
    EXPECT_EQ(sigma, 1.0);

    double one[] = {-4.0};
    EXPECT_EQ(NormalizeVectorN(one, 1), -4.0);
    EXPECT_EQ(one[0], 1.0);
    double vec[] = {3.0, 0.0, 4.0};
    EXPECT_DOUBLE_EQ(NormalizeVectorN(vec, 3), 5.0);
    EXPECT_DOUBLE_EQ(vec[0], 0.6);
    EXPECT_DOUBLE_EQ(vec[2], 0.8);
    double tiny[] = {1e-7, 1e-7};
    EXPECT_EQ(NormalizeVectorN(tiny, 2), 0.0);
    EXPECT_EQ(tiny[0], 1e-7);
}

TEST(Statistics, GaussianNoiseHasTheRequestedSpread)
{
    SeedGaussianNoise(12345);
    const int n = 20000;
    double sum = 0.0;
    double sum2 = 0.0;
    for (int i = 0; i < n; ++i) {
        const double x = GaussianNoise(2.0);
        EXPECT_LE(std::fabs(x), 12.0); // at most 6 sigma by construction
        sum += x;
        sum2 += x * x;
    }
    const double mean = sum / n;
    const double sd = std::sqrt(sum2 / n - mean * mean);
    EXPECT_NEAR(mean, 0.0, 0.05);
    EXPECT_NEAR(sd, 2.0, 0.05);
    // The same seed repeats the sequence.
    SeedGaussianNoise(7);
    const double first = GaussianNoise(1.0);
    SeedGaussianNoise(7);
    EXPECT_EQ(GaussianNoise(1.0), first);
}

TEST(Interpolation, EdgeRules)
{
    EXPECT_DOUBLE_EQ(InterpolateLinear(1, 1, 2, 4, 9, true), 3.0);   // x0 == x1: mean
    EXPECT_DOUBLE_EQ(InterpolateLinear(0, 1, 2, 2, 9, true), 2.0);   // y0 == y1
    EXPECT_DOUBLE_EQ(InterpolateClamped(0, 1, 2, 4, 2), 4.0);        // clamped end
    EXPECT_DOUBLE_EQ(InterpolateUnclamped(0, 1, 2, 4, 2), 6.0);
    EXPECT_DOUBLE_EQ(InterpolateClamped(0, 1, 4, 2, -1), 4.0);
    double y = 0.0;
    EXPECT_TRUE(InterpolateReportInside(0, 10, 0, 5, 4, y));
    EXPECT_DOUBLE_EQ(y, 2.0);
    EXPECT_FALSE(InterpolateReportInside(0, 10, 0, 5, 12, y));
    EXPECT_DOUBLE_EQ(y, 6.0);
    y = -7;
    EXPECT_FALSE(InterpolateWithinRange(0, 10, 0, 5, 12, y));
    EXPECT_EQ(y, -7);
    EXPECT_TRUE(InterpolateWithinRange(10, 0, 5, 0, 2.5, y));
    EXPECT_DOUBLE_EQ(y, 1.25);
    EXPECT_DOUBLE_EQ(InterpolateCosine(0, 2, 0, 10, 1), 5.0);
    EXPECT_DOUBLE_EQ(InterpolateCosine(0, 2, 0, 10, -1), 0.0);
    EXPECT_DOUBLE_EQ(InterpolateCosine(0, 2, 0, 10, 0.5), 10 * (1 - std::cos(M_PI / 4)) / 2);
    EXPECT_EQ(CosineTaper(0, 3), 0.5);
    EXPECT_EQ(CosineTaper(2, -1), 1.0);
    EXPECT_EQ(CosineTaper(2, 2), 0.0);
    EXPECT_DOUBLE_EQ(CosineTaper(2, 1), 0.5);
    EXPECT_DOUBLE_EQ(SimpsonMean(1, 2, 3), 2.0);
    EXPECT_DOUBLE_EQ(Lerp(0.25, 2, 6), 3.0);
    EXPECT_DOUBLE_EQ(Midpoint(2, 6), 4.0);
    EXPECT_DOUBLE_EQ(Difference(2, 6), -4.0);
}

TEST(Angles, DegreeWrappingAndMeans)
{
    struct Case {
        double x;
        double n360;
        double n180;
    };
    for (const Case& c : {Case{360, 0, 0}, Case{7200.5, 0.5, 0.5}, Case{180, 180, 180},
                          Case{-180, 180, 180}, Case{-0.5, 359.5, -0.5}, Case{-7199.5, 0.5, 0.5},
                          Case{1e12 + 30, 310, -50}}) {
        EXPECT_NEAR(NormalizeAngle360(c.x), c.n360, 1e-9) << c.x;
        EXPECT_NEAR(NormalizeAngle180(c.x), c.n180, 1e-9) << c.x;
    }
    // A tiny negative value rounds up to 360 on the addition.
    EXPECT_EQ(NormalizeAngle360(-1e-15), 360.0);
    EXPECT_EQ(MeanAngle360(350, 10), 0.0);
    EXPECT_EQ(MeanAngle180(170, -170), 180.0);
    EXPECT_EQ(AngleDifference180(10, 350), 20.0);
    EXPECT_EQ(AngleDifference180(350, 10), -20.0);
    EXPECT_NEAR(InterpolateAngle360(0, 1, 350, 10, 0.75), 5.0, 1e-12);
    EXPECT_NEAR(InterpolateAngle180(0, 1, 170, -170, 0.75), -175.0, 1e-12);
    EXPECT_NEAR(InterpolateAngleFraction(0.5, 350, 20), 5.0, 1e-12);
    EXPECT_NEAR(InterpolateAngleFraction(0.5, 10, 340), 355.0, 1e-12);
    EXPECT_EQ(InterpolateAngleInUnits(0, 1, -1, -1, 0.5, 1), 0.0);
    EXPECT_EQ(InterpolateAngleInUnits(0, 1, -1, 30, 0.5, 1), 30.0);
    EXPECT_EQ(InterpolateAngleInUnits(0, 1, 30, -1, 0.5, 1), 30.0);
    EXPECT_NEAR(InterpolateAngleInUnits(0, 1, 350, 10, 0.5, 1), 360.0, 1e-12); // not normalised
    EXPECT_NEAR(InterpolateAngleInUnits(0, 1, 6.0, 0.2, 0.5, 57.29577951308232),
                6.0 + (0.2 + 2 * M_PI - 6.0) / 2, 1e-12);
    EXPECT_NEAR(InterpolateAngleInUnits(2, 2, 10, 20, 9, 1), 15.0, 1e-12);
    EXPECT_EQ(DivideAngle(10, 350, 0), 0.0);
    EXPECT_NEAR(DivideAngle(10, 350, 2), 10.0, 1e-12);
    EXPECT_TRUE(AnglesDifferLessThan(350, 5, 16));
    EXPECT_FALSE(AnglesDifferLessThan(350, 5, 15));
    EXPECT_TRUE(AngleWithinShorterArc(0, 350, 20));
    EXPECT_FALSE(AngleWithinShorterArc(180, 350, 20));
    EXPECT_FALSE(AngleWithinShorterArc(0, 0, 20));
    EXPECT_FALSE(AngleWithinShorterArc(0, 260, 90)); // arc of 190 degrees

    struct Window {
        double x, lo, hi, expected;
    };
    for (const Window& w : {Window{370, 0, 360, 10}, Window{-10, 0, 360, 350}, Window{360, 0, 360, 0},
                            Window{800, 0, 360, -1}, Window{-180, -180, 180, 180},
                            Window{180, -180, 180, 180}, Window{190, -180, 180, -170},
                            Window{-600, -180, 180, -1}}) {
        EXPECT_EQ(WrapIntoWindow(w.x, w.lo, w.hi, -1), w.expected) << w.x << " " << w.lo;
    }
    EXPECT_EQ(WrapOnce(-5, 0), -5.0);
    EXPECT_EQ(WrapOnce(-5, 360), 355.0);
    EXPECT_EQ(WrapOnce(725, 360), 365.0);
}

TEST(Angles, OtherUnits)
{
    EXPECT_NEAR(NormalizeGrads400(-50), 350, 1e-12);
    EXPECT_NEAR(NormalizeGrads400(850), 50, 1e-12);
    EXPECT_NEAR(NormalizeGrads200(350), -50, 1e-12);
    EXPECT_NEAR(NormalizeGrads200(200), 200, 1e-12);
    EXPECT_NEAR(NormalizeRadians2Pi(-1.0), 2 * M_PI - 1.0, 1e-12);
    EXPECT_NEAR(NormalizeRadians2Pi(7.0), 7.0 - 2 * M_PI, 1e-12);
    EXPECT_NEAR(NormalizeRadiansPi(4.0), 4.0 - 2 * M_PI, 1e-12);
    EXPECT_NEAR(RemainderTwoPi(-7.0), -7.0 + 2 * M_PI, 1e-12);
}

TEST(Angles, Sexagesimal)
{
    int32_t d = 0, m = 0;
    double s = 0.0;
    char h = 0;
    EXPECT_EQ(DegreesToDmsFields(-12.5, true, d, m, s, h), 'S');
    EXPECT_EQ(d, 12);
    EXPECT_EQ(m, 30);
    EXPECT_NEAR(s, 0.0, 1e-9);
    EXPECT_EQ(h, 'S');
    EXPECT_EQ(DegreesToDmsFields(4.76, false, d, m, s, h), 'E');
    EXPECT_EQ(d, 4);
    EXPECT_EQ(m, 45);
    EXPECT_NEAR(s, 36.0, 1e-9);
    double minutes = 0.0;
    EXPECT_EQ(DegreesToDmFields(-0.25, false, d, minutes, h), 'W');
    EXPECT_EQ(d, 0);
    EXPECT_NEAR(minutes, 15.0, 1e-12);
    EXPECT_NEAR(DmsFieldsToDegrees(12, 30, 36, 's'), -12.51, 1e-12);
    EXPECT_NEAR(DmsFieldsToDegrees(12, 30, 36, 'N'), 12.51, 1e-12);
    EXPECT_NEAR(DmsFieldsToDegrees(1, 0, 0, 'W'), -1.0, 1e-12);
}

TEST(SpecialFunctions, SincAndRadius)
{
    EXPECT_EQ(Sinc(0, false), 1.0);
    EXPECT_EQ(SincDerivative(0, true), 0.0);
    // Each branch against the closed form (the series agrees to the last bits).
    for (double x : {1e-20, 1e-9, 1e-5, 1e-3, 0.5, 3.0, -2.0}) {
        const double exact = std::sin(std::fabs(x)) / std::fabs(x);
        EXPECT_NEAR(Sinc(x, false), exact, 1e-15) << x;
        EXPECT_NEAR(Sinc(x / M_PI, true), exact, 1e-15) << x;
    }
    for (double x : {1e-3, 0.5, 3.0}) {
        const double exact = std::cos(x) / x - std::sin(x) / (x * x);
        EXPECT_NEAR(SincDerivative(x, false), exact, 1e-12) << x;
    }
    EXPECT_NEAR(SincDerivative(1e-5, false), -1e-5 / 3, 1e-18);
    EXPECT_EQ(DirectionalRadius(30, 0, 5), 1.0);
    EXPECT_NEAR(DirectionalRadius(0, 2, 5), 5.0, 1e-12);
    EXPECT_NEAR(DirectionalRadius(90, 2, 5), 2.0, 1e-12);
    EXPECT_NEAR(DirectionalRadius(30, 2, 5),
                std::sqrt(25 * std::pow(std::cos(M_PI / 6), 2) + 4 * 0.25), 1e-12);
    EXPECT_DOUBLE_EQ(Hypot2D(3, 4), 5.0);
    EXPECT_DOUBLE_EQ(Hypot3D(2, 3, 6), 7.0);
}

} // namespace
