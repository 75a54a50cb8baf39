/*
 * Checks three groups of small numeric functions: confidence factors with the error measures built
 * on a packed covariance, the height a lever arm gains from roll and pitch, and the Fresnel
 * integrals. Expected values come from tables read through LoadOracleTable, from closed forms
 * written out beside the call, or from a sibling function that must agree. The tests share no
 * state and can run in any order. Exact comparisons mark results that must match to the last bit,
 * while tolerances allow for rounding or approximation.
 */
#include "numerics/confidence.h"
#include "numerics/fresnel.h"
#include "numerics/lever_arm_heave.h"

#include "oracle_table.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Confidence, FactorsAreChiSquareQuantiles)
{
    // Rows: dimension, square root of the chi-square 95 % quantile (SciPy).
    for (const auto& r : LoadOracleTable("chi2_95.txt", 2)) {
        const int dim = static_cast<int>(r[0]);
        EXPECT_NEAR(ConfidenceFactor(dim), r[1], 1e-11) << dim;
        // The inverse is checked as a product, so factor and inverse must come from the same
        // quantile.
        EXPECT_NEAR(InverseConfidenceFactor(dim) * r[1], 1.0, 1e-11);
        EXPECT_NEAR(RemoveConfidenceScale(ConfidenceScaleFactor(0.3, dim), dim), 0.3, 1e-15);
    }
    EXPECT_EQ(ConfidenceScaleFactor(1.0, 2), 2.447746830681256);
    // For these dimensions both factors fall back to 1, so scaling by them leaves a deviation
    // unchanged.
    for (int dim : {0, -1, 5}) {
        EXPECT_EQ(ConfidenceScaleFactor(1.0, dim), 1.0);
        EXPECT_EQ(InverseConfidenceFactor(dim), 1.0);
    }
}

TEST(Confidence, EllipseAndCombinedMeasures)
{
    // Elements 0 and 2 of cov are the variances of the two horizontal axes, element 1 their
    // covariance and element 5 the vertical variance.
    struct Case {
        double cov[6];
        double major, cep;
    };
    // The first two rows swap the axes and must give the same result: deviations 2 and 1 yield
    // 0.6152 + 1.124 = 1.7392. The third row has eigenvalues 2 and 0, so the ellipse collapses to
    // a line and the factor becomes 0.6745 instead of 0.562 on the major axis.
    for (const Case& c : {Case{{4, 0, 1, 0, 0, 0}, 2, 0.6152 * 1 + 0.562 * 2},
                          Case{{1, 0, 4, 0, 0, 0}, 2, 0.6152 * 1 + 0.562 * 2},
                          Case{{1, 1, 1, 0, 0, 0}, std::sqrt(2.0), 0.6745 * std::sqrt(2.0)},
                          Case{{1, 0, 1, 0, 0, 0}, 1, 1.1772},
                          Case{{1, 0, 0, 0, 0, 0}, 1, 0.6745},
                          Case{{0, 0, 0, 0, 0, 0}, 0, 0}}) {
        EXPECT_NEAR(ErrorEllipseMajor(c.cov), c.major, 1e-12) << c.cov[0] << " " << c.cov[2];
        EXPECT_NEAR(Cep(c.cov), c.cep, 1e-12) << c.cov[0] << " " << c.cov[2];
        EXPECT_FALSE(std::isnan(Cep(c.cov)));
    }
    // The ellipse axis is the square root of the largest eigenvalue.
    const double cov[6] = {3, 1.2, 2, 0.1, 0.2, 9};
    // The determinant is 4.56, so the largest eigenvalue is 2.5 + sqrt(6.25 - 4.56) = 3.8 and the
    // major axis is about 1.949.
    const double tr = 5, det = 3 * 2 - 1.44;
    EXPECT_NEAR(ErrorEllipseMajor(cov), std::sqrt(tr / 2 + std::sqrt(tr * tr / 4 - det)), 1e-12);
    // The ellipse scales with the two-dimensional factor; the single-axis measures below use the
    // one-dimensional 1.96.
    EXPECT_NEAR(ErrorEllipseMajor95(cov), ErrorEllipseMajor(cov) * 2.447746830681256, 1e-12);
    EXPECT_EQ(VerticalSd(cov), 3);
    EXPECT_NEAR(VerticalSd95(cov), 3 * 1.959963984535437, 1e-12);
    EXPECT_NEAR(FirstAxisSd(cov), std::sqrt(3.0), 1e-15);
    EXPECT_NEAR(SecondAxisSd95(cov), std::sqrt(2.0) * 1.959963984535437, 1e-12);
    EXPECT_NEAR(FirstAxisSd95(cov), std::sqrt(3.0) * 1.959963984535437, 1e-12);
    EXPECT_NEAR(SecondAxisSd(cov), std::sqrt(2.0), 1e-15);
    EXPECT_NEAR(Drms(cov), std::sqrt(5.0), 1e-15);
    EXPECT_NEAR(Mrse(cov), std::sqrt(14.0), 1e-15);
    // Sep works on the deviations along the axes, not on the ellipse axes, so the covariance 1.2
    // does not enter and the overload taking three variances agrees.
    EXPECT_NEAR(Sep(cov), 0.5127 * (std::sqrt(3.0) + std::sqrt(2.0) + 3), 1e-15);
    EXPECT_NEAR(Drms(3, 2), std::sqrt(5.0), 1e-15);
    EXPECT_NEAR(Mrse(3, 2, 9), std::sqrt(14.0), 1e-15);
    EXPECT_NEAR(Sep(3, 2, 9), Sep(cov), 1e-15);

    // Selector 1 makes AxisSd read element 0 and AxisSdB element 2; selector 0 swaps the two.
    const double axes[3] = {9, 0, 4};
    EXPECT_EQ(AxisSd(axes, 1), 3);
    EXPECT_EQ(AxisSdB(axes, 1), 2);
    EXPECT_EQ(AxisSd(axes, 0), 2);
    EXPECT_EQ(AxisSdB(axes, 0), 3);
    EXPECT_EQ(AxisSd(axes, 2), 0);
    EXPECT_EQ(AxisSdB(axes, 2), 0);
    EXPECT_NEAR(AxisSd95(axes, 1), 3 * 1.959963984535437, 1e-12);
    EXPECT_NEAR(AxisSdB95(axes, 1), 2 * 1.959963984535437, 1e-12);

    // The pointer type selects the packed-covariance overload of Drms, Mrse and Sep, which also
    // accept separate variances.
    for (double (*f)(PackedCovariance) : {ErrorEllipseMajor, ErrorEllipseMajor95, VerticalSd,
                                          VerticalSd95, FirstAxisSd, SecondAxisSd, Drms, Cep,
                                          Mrse, Sep}) {
        EXPECT_EQ(f(nullptr), 0);
    }
    EXPECT_EQ(AxisSd(nullptr, 1), 0);

    EXPECT_EQ(SumOfSquares(0), 0);
    EXPECT_EQ(SumOfSquares(3, 1.0, 2.0, 2.0), 9);
    EXPECT_EQ(RootSumOfSquares(2, 3.0, 4.0), 5);
    EXPECT_EQ(RootSumOfSquares(-1), 0);
}

TEST(LeverArm, InducedHeave)
{
    struct Case {
        LeverArm arm;
        double roll, pitch;
        int order;
        double expected;
    };
    // Angles are in degrees. An arm of y = 2 at 30 degrees roll rises by 2 sin 30 = 1, and z = 2
    // at 60 degrees drops by 2 - 2 cos 60 = 1. Order 2 yields 0, whereas -3 still computes a
    // heave.
    for (const Case& c : {Case{{0, 2, 0}, 30, 0, 0, 1.0}, Case{{0, 2, 0}, 30, 0, 1, 1.0},
                          Case{{1, 0, 0}, 0, 90, 0, -1.0}, Case{{1, 0, 0}, 0, 90, -3, -1.0},
                          Case{{1, 2, 3}, 10, 20, 2, 0.0}, Case{{1, 2, 3}, 0, 0, 0, 0.0},
                          Case{{0, 0, 2}, 60, 0, 0, -1.0}}) {
        EXPECT_NEAR(InducedHeave(c.arm, c.roll, c.pitch, c.order), c.expected, 1e-12)
            << c.roll << " " << c.pitch << " " << c.order;
    }
    // Both orders are the height of the rotated lever arm: compare with rotating the vector
    // (roll about x, pitch about y) in the two sequences.
    const LeverArm arm{1.5, -2.0, 3.0};
    const double r = 7 * M_PI / 180, p = -12 * M_PI / 180;
    const double zRollThenPitch = -std::sin(p) * arm.x +
                                  std::cos(p) * (std::sin(r) * arm.y + std::cos(r) * arm.z);
    // Subtracting arm.z leaves only the change from the level position, so zero roll and pitch
    // give zero heave.
    EXPECT_NEAR(InducedHeave(arm, 7, -12, 1), zRollThenPitch - arm.z, 1e-12);
    const double zPitchThenRoll =
        std::sin(r) * arm.y + std::cos(r) * (std::cos(p) * arm.z - std::sin(p) * arm.x);
    EXPECT_NEAR(InducedHeave(arm, 7, -12, 0), zPitchThenRoll - arm.z, 1e-12);

    const double change = InducedHeave(arm, 7, -12, 0) - InducedHeave(arm, 3, 4, 0);
    EXPECT_NEAR(InducedHeaveChange(arm, 7, -12, 3, 4, 0), change, 1e-15);
    EXPECT_NEAR(HeaveCorrectedValue(arm, 7, -12, 10, 3, 4, 0.5, 0), 10 - change - 0.5, 1e-15);
    // The argument 99 sits where the line above passes 0.5, but here it has no effect on the
    // result.
    EXPECT_NEAR(HeaveChangePlus(arm, 7, -12, 10, 3, 4, 99, 0), change + 10, 1e-15);
    // With a level attitude the whole height is arm.z, so 10 - 3 = 7. The flag reverses the sign:
    // removing with true equals adding with false.
    EXPECT_EQ(RemoveLeverArmHeave({0, 0, 3}, 10, true, 0, 0, 0), 7);
    EXPECT_EQ(AddLeverArmHeave({0, 0, 3}, 10, false, 0, 0, 0), 7);
    const double h = InducedHeave(arm, 7, -12, 1);
    EXPECT_NEAR(RemoveLeverArmHeave(arm, 10, false, 7, -12, 1), 10 + h + arm.z, 1e-15);
    EXPECT_NEAR(AddLeverArmHeave(arm, 10, true, 7, -12, 1), 10 + h + arm.z, 1e-15);
}

TEST(LeverArm, TiltedHeights)
{
    const double c30 = std::cos(30 * M_PI / 180), c10 = std::cos(10 * M_PI / 180);
    EXPECT_EQ(TiltHeightChange(5, 0, 0), 0);
    // The cosines multiply to about 0.85287, so a height of 5 shrinks to 4.2643 and the change is
    // about -0.7357.
    EXPECT_NEAR(TiltHeightChange(5, 30, 10), 5 * c10 * c30 - 5, 1e-15);
    EXPECT_NEAR(TiltHeightChangeDifference(5, 30, 10, 0, 0), 5 * c10 * c30 - 5, 1e-15);
    // Going to the vertical divides by both cosines and the reverse multiplies; a false flag
    // negates the result.
    EXPECT_NEAR(VerticalFromTilted(2, false, 30, 10), -2 / c10 / c30, 1e-15);
    EXPECT_EQ(VerticalFromTilted(2, true, 0, 0), 2);
    EXPECT_NEAR(TiltedFromVertical(2, true, 30, 10), 2 * c10 * c30, 1e-15);
    EXPECT_EQ(TiltedFromVertical(2, false, 0, 0), -2);
    EXPECT_GT(VerticalFromTilted(1, true, 90, 0), 1e15); // unguarded at 90 degrees
}

TEST(Fresnel, MatchesReferenceValues)
{
    // Rows: x, C(x), S(x) from SciPy and from mpmath; the stated accuracy is 2.5e-8.
    for (const char* table : {"fresnel.txt", "fresnel_mpmath.txt"}) {
        for (const auto& r : LoadOracleTable(table, 3)) {
            double c = 0, s = 0;
            FresnelIntegrals(r[0], c, s);
            EXPECT_NEAR(c, r[1], 2.5e-8) << table << " x = " << r[0];
            EXPECT_NEAR(s, r[2], 2.5e-8) << table << " x = " << r[0];
        }
    }
    // Starting from 1 shows that x = 0 really writes both outputs.
    double c = 1, s = 1;
    FresnelIntegrals(0, c, s);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(s, 0);
    double cn = 0, sn = 0;
    FresnelIntegrals(1, c, s);
    FresnelIntegrals(-1, cn, sn);
    // Both integrals are odd functions, and the match is exact, so the sign must not alter the
    // rounding.
    EXPECT_EQ(cn, -c);
    EXPECT_EQ(sn, -s);
    // The two branches join at 1.6.
    double cb = 0, sb = 0;
    FresnelIntegrals(1.6, c, s);
    // The nearest double below 1.6 falls in the other branch. Each side may err by 2.5e-8 in
    // opposite directions, hence twice that bound.
    FresnelIntegrals(std::nextafter(1.6, 0.0), cb, sb);
    EXPECT_NEAR(c, cb, 5e-8);
    EXPECT_NEAR(s, sb, 5e-8);
    // Both integrals tend to 0.5 with a remainder of at most about 1/(pi x), here 3.2e-5.
    FresnelIntegrals(1e4, c, s);
    EXPECT_NEAR(c, 0.5, 1e-4);
    EXPECT_NEAR(s, 0.5, 1e-4);
}

} // namespace
