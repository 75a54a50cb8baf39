#include "numerics/rotation.h"

#include "oracle_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>
#include <array>
#include <random>

namespace {

void ExpectMatrixNear(const CRotMat3D& m, const double* e, double tolerance, const char* what)
{
    const double got[9] = {m.m00, m.m01, m.m02, m.m10, m.m11, m.m12, m.m20, m.m21, m.m22};
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(got[i], e[i], tolerance) << what << " element " << i;
    }
}

double WrapDeg180(double x)
{
    return x - 360.0 * std::floor((x + 180.0) / 360.0);
}

// Rows: convention, a1, a2, a3 (degrees), nine elements from SciPy's rotation of the same
// elementary sequence.
const std::vector<std::vector<double>>& Table()
{
    static const auto rows = LoadOracleTable("rotation.txt", 13);
    return rows;
}

TEST(RotationMatrix, AnglesMatchIndependentRotationsAndRoundTrip)
{
    for (const auto& row : Table()) {
        const int conv = static_cast<int>(row[0]);
        CRotMat3D m;
        m.SetFromAngles(row[1], row[2], row[3], conv);
        ExpectMatrixNear(m, &row[4], 1e-12, "SetFromAngles");

        // Radians give the same matrix.
        CRotMat3D r;
        r.SetFromAngles(row[1] * M_PI / 180, row[2] * M_PI / 180, row[3] * M_PI / 180, conv, true);
        EXPECT_TRUE(r.IsEqual(m));

        // The inverse times the matrix is the identity.
        CRotMat3D inv;
        inv.SetFromAnglesInverse(row[1], row[2], row[3], conv);
        inv.MultiplyRight(m);
        EXPECT_TRUE(inv.IsEqual(CRotMat3D())) << "convention " << conv;

        // Extraction gives angles that rebuild the matrix; with the middle angle inside
        // (-90, 90) they are the input angles themselves.
        double a1 = 0, a2 = 0, a3 = 0;
        m.GetAngles(a1, a2, a3, conv);
        CRotMat3D rebuilt;
        rebuilt.SetFromAngles(a1, a2, a3, conv);
        ExpectMatrixNear(rebuilt, &row[4], 1e-12, "rebuilt");
        EXPECT_GE(a3, 0.0);
        EXPECT_LT(a3, 360.0);
        const double middle = (conv == 0 || conv == 2) ? row[2] : row[1];
        if (std::fabs(middle) < 89.0) {
            EXPECT_NEAR(a1, row[1], 1e-9) << "convention " << conv;
            EXPECT_NEAR(a2, row[2], 1e-9) << "convention " << conv;
            EXPECT_NEAR(a3, row[3], 1e-9) << "convention " << conv;
        }
        // Angles of the inverse are those of the matrix built inversely.
        CRotMat3D transposed;
        transposed.SetFromAnglesInverse(a1, a2, a3, conv);
        double b1 = 0, b2 = 0, b3 = 0;
        transposed.GetAnglesOfInverse(b1, b2, b3, conv);
        EXPECT_NEAR(b1, a1, 1e-9);
        EXPECT_NEAR(b2, a2, 1e-9);
        EXPECT_NEAR(b3, a3, 1e-9);
    }
}

TEST(RotationMatrix, DerivativesAgreeWithCentralDifferences)
{
    const double h = 1e-6;
    for (int conv = 0; conv < 4; ++conv) {
        for (int axis = 1; axis <= 3; ++axis) {
            const double a[3] = {0.4, -0.7, 2.1}; // a1, a2, a3 in radians
            // axis 1 varies a2, axis 2 varies a1, axis 3 varies a3
            const int index = axis == 1 ? 1 : (axis == 2 ? 0 : 2);
            double plus[3] = {a[0], a[1], a[2]};
            double minus[3] = {a[0], a[1], a[2]};
            plus[index] += h;
            minus[index] -= h;
            CRotMat3D mp, mm, d, di;
            mp.SetFromAngles(plus[0], plus[1], plus[2], conv, true);
            mm.SetFromAngles(minus[0], minus[1], minus[2], conv, true);
            d.SetAngleDerivative(axis, a[0], a[1], a[2], conv, true);
            di.SetAngleDerivativeInverse(axis, a[0], a[1], a[2], conv, true);
            const double num[9] = {(mp.m00 - mm.m00) / (2 * h), (mp.m01 - mm.m01) / (2 * h),
                                   (mp.m02 - mm.m02) / (2 * h), (mp.m10 - mm.m10) / (2 * h),
                                   (mp.m11 - mm.m11) / (2 * h), (mp.m12 - mm.m12) / (2 * h),
                                   (mp.m20 - mm.m20) / (2 * h), (mp.m21 - mm.m21) / (2 * h),
                                   (mp.m22 - mm.m22) / (2 * h)};
            ExpectMatrixNear(d, num, 1e-8, "derivative");
            di.Transpose();
            EXPECT_TRUE(di.IsEqual(d));
        }
    }
    // Unknown axis or convention leaves the previous content.
    CRotMat3D m;
    m.SetAllOnes();
    m.SetAngleDerivative(4, 1, 2, 3, 0);
    m.SetAngleDerivative(1, 1, 2, 3, 7);
    m.SetFromAngles(1, 2, 3, 4);
    const double ones[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    ExpectMatrixNear(m, ones, 0.0, "unchanged");
}

TEST(RotationMatrix, ElementaryRotationsAndFrames)
{
    struct Case {
        int axis;
        double angle;
        double in[3];
        double out[3];
    };
    for (const Case& c : {Case{3, 90, {0, 1, 0}, {1, 0, 0}}, Case{-3, 90, {0, 1, 0}, {-1, 0, 0}},
                          Case{1, 90, {0, 1, 0}, {0, 0, -1}}, Case{2, 90, {1, 0, 0}, {0, 0, 1}},
                          Case{5, 90, {1, 2, 3}, {1, 2, 3}}}) {
        CRotMat3D m;
        m.SetAxisRotation(c.axis, c.angle);
        double v[3] = {c.in[0], c.in[1], c.in[2]};
        m.RotateVector(v);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(v[i], c.out[i], 1e-15) << "axis " << c.axis;
        }
        CRotMat3D inv;
        inv.SetAxisRotationInverse(c.axis, c.angle);
        inv.RotateVector(v);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(v[i], c.in[i], 1e-15);
        }
        // The derivative by the angle against a central difference.
        CRotMat3D p, q, d;
        p.SetAxisRotation(c.axis, 0.3 + 1e-6, true);
        q.SetAxisRotation(c.axis, 0.3 - 1e-6, true);
        d.SetAxisRotationDerivative(c.axis, 0.3, true);
        if (std::abs(c.axis) <= 3) {
            EXPECT_NEAR(d.m01, (p.m01 - q.m01) / 2e-6, 1e-8);
            EXPECT_NEAR(d.m12, (p.m12 - q.m12) / 2e-6, 1e-8);
            EXPECT_NEAR(d.m20, (p.m20 - q.m20) / 2e-6, 1e-8);
            EXPECT_NEAR(d.m11, (p.m11 - q.m11) / 2e-6, 1e-8);
        }
        CRotMat3D di;
        di.SetAxisRotationInverseDerivative(c.axis, 0.3, true);
        EXPECT_TRUE(di.Transpose().IsEqual(d));
    }
    // Heading 90 turns the bow east; a1 = 10 turns starboard down.
    double x = 0, y = 1, z = 0;
    CRotMat3D m;
    m.RotateByAngles(x, y, z, 0, 0, 90, 0);
    EXPECT_NEAR(x, 1, 1e-15);
    EXPECT_NEAR(y, 0, 1e-15);
    double p[3] = {1, 0, 0};
    m.RotateByAngles(p, 10, 0, 0, 0);
    EXPECT_NEAR(p[0], std::cos(10 * M_PI / 180), 1e-15);
    EXPECT_NEAR(p[2], -std::sin(10 * M_PI / 180), 1e-15);
    m.InverseRotateByAngles(p, 10, 0, 0, 0);
    EXPECT_NEAR(p[0], 1, 1e-15);
    EXPECT_NEAR(p[2], 0, 1e-15);

    double tilt = 0, direction = 0;
    CAttMat3D att(10, 0, 0, 0);
    att.GetTilt(tilt, direction);
    EXPECT_NEAR(tilt, 10, 1e-12);
    EXPECT_NEAR(direction, 270, 1e-12);

    CRotMat3D swap;
    swap.SetEnuNedSwap();
    double e[3] = {1, 2, 3};
    swap.RotateVector(e);
    EXPECT_EQ(e[0], 2);
    EXPECT_EQ(e[1], 1);
    EXPECT_EQ(e[2], -3);
}

TEST(RotationMatrix, EcefToLocalMatchesTopocentricProjection)
{
    // Rows: lat, lon, ECEF difference, east, north, up from PROJ's topocentric conversion.
    for (const auto& row : LoadOracleTable("ecef_to_local.txt", 8)) {
        CRotMat3D m;
        m.SetEcefToLocal(row[0], row[1]);
        double v[3] = {row[2], row[3], row[4]};
        m.RotateVector(v);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(v[i], row[5 + i], 1e-5) << "lat " << row[0] << " component " << i;
        }
        // A rotation of the local frame turns east and north counter-clockwise.
        CRotMat3D rotated;
        rotated.SetEcefToLocalRotated(row[0], row[1], 30);
        double w[3] = {row[2], row[3], row[4]};
        rotated.RotateVector(w);
        const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
        EXPECT_NEAR(w[0], c * row[5] - s * row[6], 1e-5);
        EXPECT_NEAR(w[1], s * row[5] + c * row[6], 1e-5);
        EXPECT_NEAR(w[2], row[7], 1e-5);
    }
}

TEST(RotationMatrix, SkewOffsetAlongCourse)
{
    CSkewMat3D skew(2, 3, 90);
    EXPECT_NEAR(skew.offset[0], 6, 1e-15);
    EXPECT_NEAR(skew.offset[1], 0, 1e-15);
    EXPECT_EQ(skew.offset[2], 0);
    skew.SetFactorAndRecompute(2);
    double a = 0, b = 0, course = 0;
    skew.GetSkew(a, b, course, true);
    EXPECT_EQ(a, 2);
    EXPECT_NEAR(b, 3, 1e-15);
    EXPECT_NEAR(course, M_PI / 2, 1e-15);
    skew.GetSkew(a, b, course);
    EXPECT_NEAR(course, 90, 1e-12);
    skew.SetFactorAndRecompute(0);
    skew.GetSkew(a, b, course);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(course, 0);
    EXPECT_NEAR(skew.offset[0], 6, 1e-15);

    double p[3] = {1, 1, 1};
    CSkewMat3D s2;
    s2.SetSkewAndApply(p, 1, 2, 180);
    EXPECT_NEAR(p[0], 1, 1e-15);
    EXPECT_NEAR(p[1], -1, 1e-15);
    s2.RemoveOffset(p);
    EXPECT_NEAR(p[1], 1, 1e-15);
    s2.SetReverseSkewAndApply(p, 1, 2, 180);
    EXPECT_NEAR(p[1], 3, 1e-15);
    s2.GetSkew(a, b, course);
    EXPECT_EQ(a, -1);

    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double off[3] = {-3, -4, 0};
    s2.SetFromMatrixAndOffset(identity, off, 2.5);
    s2.GetSkew(a, b, course);
    EXPECT_NEAR(b, 2, 1e-15);
    EXPECT_NEAR(course, 180 + std::atan2(3, 4) * 180 / M_PI, 1e-12);

    // Transform with a skew: the offset (p1 - p0) k along the course and the height change.
    double out[3];
    double translation[3] = {10, 20, 30};
    const double in[3] = {0, 1, 0};
    TransformWithSkew(out, translation, in, 1, 3, 0.5, 1.5, 2, 90, 0, 0, 90, 0);
    EXPECT_NEAR(translation[0], 14, 1e-12);
    EXPECT_NEAR(translation[2], 31, 1e-12);
    EXPECT_NEAR(out[0], 15, 1e-12);
    EXPECT_NEAR(out[1], 20, 1e-12);
    EXPECT_NEAR(out[2], 31, 1e-12);
}

TEST(EulerAngles, GimbalLockKeepsThirdAngleAndRebuildsMatrix)
{
    for (int conv = 0; conv < 4; ++conv) {
        for (double middle : {90.0, -90.0}) {
            // Angles whose middle angle is exactly +-90 degrees.
            const double a1 = (conv == 1 || conv == 3) ? middle : 25.0;
            const double a2 = (conv == 1 || conv == 3) ? -40.0 : middle;
            CRotMat3D m;
            m.SetFromAngles(a1, a2, 70.0, conv);
            double r1 = 0, r2 = 0, r3 = 0.25; // the incoming a3 is kept, in radians
            m.GetAngles(r1, r2, r3, conv, true);
            EXPECT_EQ(r3, 0.25);
            const double gotMiddle = (conv == 1 || conv == 3) ? r1 : r2;
            EXPECT_EQ(gotMiddle, (middle > 0 ? 1 : -1) * M_PI / 2);
            CRotMat3D rebuilt;
            rebuilt.SetFromAngles(r1, r2, r3, conv, true);
            EXPECT_TRUE(rebuilt.IsEqual(m)) << "convention " << conv << " middle " << middle;
        }
    }
    EXPECT_EQ(GimbalSign(0.99995), 1);
    EXPECT_EQ(GimbalSign(0.9998), 0);
    EXPECT_EQ(GimbalSign(-0.99995), -1);
    EXPECT_EQ(GimbalSignOfAngle(M_PI / 2 - 5e-5), 1);
    EXPECT_EQ(GimbalSignOfAngle(-M_PI / 2), -1);
    EXPECT_EQ(GimbalSignOfAngle(1.0), 0);
}

TEST(EulerAngles, ConventionConversionKeepsTheMatrix)
{
    for (const auto& row : Table()) {
        const int from = static_cast<int>(row[0]);
        for (int to = 0; to < 4; ++to) {
            double a1 = row[1], a2 = row[2], a3 = row[3];
            EulerConventionConvert(a1, a2, a3, from, to);
            CRotMat3D m;
            m.SetFromAngles(a1, a2, a3, to);
            ExpectMatrixNear(m, &row[4], 1e-12, "converted");
        }
    }
    // Equal conventions return the input unchanged, without wrapping.
    double a1 = 400, a2 = -500, a3 = 725;
    EulerConventionConvert(a1, a2, a3, 2, 2);
    EXPECT_EQ(a1, 400);
    EXPECT_EQ(a2, -500);
    EXPECT_EQ(a3, 725);
    EulerConventionConvert(a1, a2, a3, 1, 9);
    EXPECT_EQ(a1, 400);
}

TEST(EulerAngles, ReferenceChoosesTheNearerSolution)
{
    CRotMat3D m;
    m.SetFromAngles(20, 30, 40, 0);
    // The alternative of (20, 30, 40) in convention 0 is (-160, 150, 220).
    double a1 = 0, a2 = 0, a3 = 0;
    const double far = -150.0;
    m.GetAngles(a1, a2, a3, &far, nullptr, nullptr, 0);
    EXPECT_NEAR(a1, -160, 1e-9);
    EXPECT_NEAR(a2, 150, 1e-9);
    EXPECT_NEAR(a3, 220, 1e-9);
    CRotMat3D alt;
    alt.SetFromAngles(a1, a2, a3, 0);
    EXPECT_TRUE(alt.IsEqual(m));
    // Nearer by less than 0.1 rad: no change. References of a2 and a3 act the same way.
    // Reference 111.5: the first angle 20 is 91.5 degrees away, the alternative -160 is 88.5
    // away; nearer by 3 degrees (0.052 rad) only, so the first solution stays.
    const double between = 111.5;
    m.GetAngles(a1, a2, a3, &between, nullptr, nullptr, 0);
    EXPECT_NEAR(a1, 20, 1e-9);
    const double ref2 = 160.0;
    m.GetAngles(a1, a2, a3, nullptr, &ref2, nullptr, 0);
    EXPECT_NEAR(a2, 150, 1e-9);
    m.GetAngles(a1, a2, a3, 200.0, 0);
    EXPECT_NEAR(a3, 220, 1e-9);

    // Each convention's alternative gives the same matrix.
    for (int conv = 0; conv < 4; ++conv) {
        double b1 = 0.3, b2 = -0.5, b3 = 1.2;
        CRotMat3D before;
        before.SetFromAngles(b1, b2, b3, conv, true);
        AlternativeSolution(b1, b2, b3, conv);
        CRotMat3D after;
        after.SetFromAngles(b1, b2, b3, conv, true);
        EXPECT_TRUE(after.IsEqual(before)) << conv;
        EXPECT_NEAR(AlternativeFirstAngle(0.3, conv), b1, 1e-15);
        EXPECT_NEAR(AlternativeSecondAngle(-0.5, conv), b2, 1e-15);
        EXPECT_NEAR(AlternativeThirdAngle(1.2), b3, 1e-15);
    }
    double f1 = 2.0, f2 = 0.1, f3 = 0.2;
    FlipIfFirstBeyond90(f1, f2, f3, 0);
    EXPECT_NEAR(f1, 2.0 + M_PI - 2 * M_PI, 1e-15);
    EXPECT_NEAR(f2, -(0.1 + M_PI) + 2 * M_PI, 1e-15);
    // The second angle is now beyond 90 degrees: flipping again restores the first triple.
    FlipIfSecondBeyond90(f1, f2, f3, 0);
    EXPECT_NEAR(f1, 2.0, 1e-14);
    EXPECT_NEAR(f2, 0.1, 1e-14);
    EXPECT_NEAR(f3, 0.2, 1e-14);
}

TEST(EulerAngles, RollPitchOrderKeepsTheVertical)
{
    struct Case {
        double a1, a2;
        int from, to;
    };
    for (const Case& c : {Case{20, 35, 0, 1}, Case{-40, 10, 0, 1}, Case{60, -70, 0, 1},
                          Case{20, 35, 1, 0}, Case{-45, -50, 1, 0}, Case{10, 0, 0, 1},
                          Case{0, 25, 0, 1}}) {
        double a1 = c.a1, a2 = c.a2, a3 = 33;
        ConvertRollPitchOrder(a1, a2, a3, c.from, c.to);
        CRotMat3D before, after;
        before.SetFromAngles(c.a1, c.a2, 33, c.from);
        after.SetFromAngles(a1, a2, a3, c.to);
        EXPECT_NEAR(after.m20, before.m20, 1e-12) << c.a1 << " " << c.a2;
        EXPECT_NEAR(after.m21, before.m21, 1e-12) << c.a1 << " " << c.a2;
        EXPECT_NEAR(after.m22, before.m22, 1e-12) << c.a1 << " " << c.a2;
        EXPECT_EQ(a3, 33);
        if (c.a2 == 0 && c.from == 0) {
            EXPECT_NEAR(a1, c.a1, 1e-12);
            EXPECT_NEAR(a2, 0, 1e-12);
        }
        if (c.a1 == 0 && c.from == 0) {
            EXPECT_NEAR(a1, 0, 1e-12);
            EXPECT_NEAR(a2, c.a2, 1e-12);
        }
    }
}

TEST(EulerAngles, RollPitchOrderKeepsTheVerticalOfEveryAttitude)
{
    // Attitudes over the whole circle, upside down among them (|angle| > 90 degrees), both ways:
    // the converted angles give the same vertical (third row of the rotation), checked against
    // the rotation the input angles give. The table's rows are near the singular attitudes.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> angle(-180.0, 180.0);
    std::vector<std::array<double, 2>> attitudes = {{120, 10}, {10, 120}, {-170, 5}, {90, 0}, {-90, 180},
                                                    {0, 90}, {179.999, -90}, {90, 90}, {180, 180}, {-100, -100}};
    for (int k = 0; k < 10000; ++k) {
        attitudes.push_back({angle(random), angle(random)});
    }
    for (const auto& [x, y] : attitudes) {
        for (const auto& [from, to] : {std::pair{0, 1}, std::pair{1, 0}}) {
            double a1 = x, a2 = y, a3 = 33;
            ConvertRollPitchOrder(a1, a2, a3, from, to);
            CRotMat3D before, after;
            before.SetFromAngles(x, y, 33, from);
            after.SetFromAngles(a1, a2, a3, to);
            ASSERT_NEAR(after.m20, before.m20, 1e-12) << x << " " << y << " from " << from;
            ASSERT_NEAR(after.m21, before.m21, 1e-12) << x << " " << y << " from " << from;
            ASSERT_NEAR(after.m22, before.m22, 1e-12) << x << " " << y << " from " << from;
            EXPECT_LE(std::fabs(a1), 90.0 + 1e-9) << x << " " << y << " from " << from;
        }
    }
}

TEST(EulerAngles, WrappingRanges)
{
    struct Case {
        double x, w360, w180;
    };
    for (const Case& c : {Case{360, 0, 0}, Case{-180, 180, 180}, Case{180, 180, 180},
                          Case{-1, 359, -1}, Case{725, 5, 5}, Case{-540, 180, 180}}) {
        double a = c.x, b = c.x;
        WrapDegrees360InPlace(a);
        WrapDegrees180InPlace(b);
        EXPECT_NEAR(a, c.w360, 1e-12) << c.x;
        EXPECT_NEAR(b, c.w180, 1e-12) << c.x;
        double r = c.x * M_PI / 180, s = c.x * M_PI / 180;
        WrapRadians2PiInPlace(r);
        WrapRadiansPiInPlace(s);
        EXPECT_NEAR(r, c.w360 * M_PI / 180, 1e-12) << c.x;
        EXPECT_NEAR(s, c.w180 * M_PI / 180, 1e-12) << c.x;
    }
    // Angles just below zero round to the full circle; the results stay inside the range.
    for (double x : {-1e-14, -1e-17, -5e-324, -360.0 * (1 + 1e-16), std::nextafter(360.0, 0.0)}) {
        double a = x, r = x;
        WrapDegrees360InPlace(a);
        WrapRadians2PiInPlace(r);
        EXPECT_TRUE(a >= 0.0 && a < 360.0) << x << " -> " << a;
        EXPECT_TRUE(r >= 0.0 && r < 2 * M_PI) << x << " -> " << r;
    }
    double a1 = 190, a2 = -190, a3 = -10;
    WrapEulerTriple(a1, a2, a3, false);
    EXPECT_NEAR(a1, -170, 1e-12);
    EXPECT_NEAR(a2, 170, 1e-12);
    EXPECT_NEAR(a3, 350, 1e-12);
    a3 = -10;
    WrapAngles180InPlace(a1, a2, a3, false);
    EXPECT_NEAR(a3, -10, 1e-12);
    EXPECT_NEAR(WrapDeg180(190), -170, 1e-12);
}

} // namespace
