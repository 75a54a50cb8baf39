/*
 * Reads three Euler angles out of a rotation matrix in one of four conventions, 0 to 3, and
 * converts angles between conventions. The matrix members and EulerConventionConvert meet in
 * AnglesOf, which works in radians: extract, then choose between the two triples that describe the
 * same rotation, then return to the caller's unit. The angle arguments are inputs as well, because
 * the third one is kept when the matrix is in gimbal lock. The first two angles are wrapped to a
 * half turn either way, the third to a full circle from 0.
 */
#include "numerics/numeric_helpers.h"
#include "numerics/rotation.h"

#include <cmath>

using namespace NumericConstants;

namespace {

// Used on two scales. On a sine, as in GimbalSign, it covers about 0.8 degrees around the pole; on
// an angle in radians, as in GimbalSignOfAngle, only about 0.006 degrees.
constexpr double kGimbalTolerance = 1e-4;

// Works in radians despite its name: the result lies in (-pi, pi].
double Wrap180(double x)
{
    WrapRadiansPiInPlace(x);
    return x;
}

// Also in radians, with a result in [0, 2 pi).
double Wrap360(double x)
{
    WrapRadians2PiInPlace(x);
    return x;
}

// The element of the matrix whose value is the sine of the convention's middle angle.
double MiddleElement(const CRotMat3D& m, int32_t convention)
{
    // In conventions 1 and 2 the element is minus the sine: a value of +1 there stands for -90
    // degrees, which is why the gimbal lock cases below swap their signs.
    switch (convention) {
    case 0:
        return m.m21;
    case 1:
        return m.m20;
    case 2:
        return m.m12;
    default:
        return m.m02;
    }
}

// Angles of the matrix in radians; a3 comes in as the value kept in gimbal lock.
void ExtractAngles(const CRotMat3D& m, double& a1, double& a2, double& a3, int32_t convention)
{
    // An unknown convention leaves the angles as they came in.
    if (convention < 0 || convention > 3) {
        return;
    }
    const int32_t lock = GimbalSign(MiddleElement(m, convention));
    if (lock == 0) {
        switch (convention) {
        case 0:
            a1 = std::atan2(-m.m20, m.m22);
            // Uses the a1 just found, so the order matters. The second argument equals the
            // hypotenuse of m20 and m22 and is never negative, which keeps the middle angle within
            // 90 degrees of zero. With m20 = -0.6, m22 = 0.8 and m21 = 0, a1 is 36.87 degrees, the
            // argument is 0.64 + 0.36 = 1 and a2 is 0.
            a2 = std::atan2(m.m21, std::cos(a1) * m.m22 - std::sin(a1) * m.m20);
            a3 = std::atan2(m.m01, m.m11);
            break;
        case 1:
            // Here and in convention 3 the middle angle is a1, so a2 has to be computed first.
            a2 = std::atan2(m.m21, m.m22);
            a1 = std::atan2(-m.m20, std::cos(a2) * m.m22 + std::sin(a2) * m.m21);
            a3 = std::atan2(-m.m10, m.m00);
            break;
        case 2:
            a1 = std::atan2(m.m02, m.m22);
            a2 = std::atan2(-m.m12, std::sin(a1) * m.m02 + std::cos(a1) * m.m22);
            a3 = std::atan2(-m.m10, m.m11);
            break;
        default:
            a2 = std::atan2(-m.m12, m.m22);
            a1 = std::atan2(m.m02, std::cos(a2) * m.m22 - std::sin(a2) * m.m12);
            a3 = std::atan2(m.m01, m.m00);
            break;
        }
        // atan2 gives negative angles for half of the circle; -90 degrees becomes 270.
        a3 = Wrap360(a3);
        return;
    }
    // Gimbal lock: the middle angle is exactly +-90 degrees and a3 keeps its incoming value.
    const bool up = lock > 0;
    switch (convention) {
    case 0:
        a2 = up ? kHalfPi : -kHalfPi;
        // In gimbal lock the matrix fixes only the difference (up) or the sum (down) of a1 and a3,
        // so a1 takes what the kept a3 leaves. With an atan2 of 10 degrees and a3 = 30, a1 is 40
        // when up and -20 when down.
        a1 = Wrap180(up ? std::atan2(m.m02, m.m00) + a3 : std::atan2(m.m02, m.m00) - a3);
        break;
    case 1:
        a1 = up ? -kHalfPi : kHalfPi;
        a2 = Wrap180(up ? std::atan2(-m.m01, m.m11) + a3 : std::atan2(m.m01, m.m11) - a3);
        break;
    case 2:
        a2 = up ? -kHalfPi : kHalfPi;
        a1 = Wrap180(up ? std::atan2(-m.m01, m.m00) + a3 : std::atan2(m.m01, m.m00) - a3);
        break;
    default:
        a1 = up ? kHalfPi : -kHalfPi;
        a2 = Wrap180(up ? std::atan2(m.m21, m.m11) + a3 : std::atan2(m.m21, m.m11) - a3);
        break;
    }
}

void ApplyReference(double& a1, double& a2, double& a3, const double* ref1, const double* ref2,
                    const double* ref3, int32_t convention, bool radians)
{
    const double f = radians ? 1.0 : kRadPerDeg;
    // Only the first reference that is not null counts. References arrive in the caller's unit,
    // while the angles are already in radians.
    if (ref1 != nullptr) {
        ChooseNearReference1(a1, a2, a3, *ref1 * f, convention);
    } else if (ref2 != nullptr) {
        ChooseNearReference2(a1, a2, a3, *ref2 * f, convention);
    } else if (ref3 != nullptr) {
        ChooseNearReference3(a1, a2, a3, *ref3 * f, convention);
    }
}

void AnglesOf(const CRotMat3D& m, double& a1, double& a2, double& a3, const double* ref1,
              const double* ref2, const double* ref3, int32_t convention, bool radians)
{
    const double f = radians ? 1.0 : kRadPerDeg;
    // All three angles must hold values on entry; the third one survives into the result in gimbal
    // lock.
    double r1 = a1 * f;
    double r2 = a2 * f;
    double r3 = a3 * f;
    ExtractAngles(m, r1, r2, r3, convention);
    ApplyReference(r1, r2, r3, ref1, ref2, ref3, convention, radians);
    const double g = radians ? 1.0 : kDegPerRad;
    a1 = r1 * g;
    a2 = r2 * g;
    a3 = r3 * g;
}

void ChooseNear(double& a1, double& a2, double& a3, double value, double alternative, double ref,
                int32_t convention)
{
    // Differences are wrapped before they are compared, so that 359 and 1 degrees count as 2
    // apart.
    const double d = Wrap180(value - ref);
    const double e = Wrap180(alternative - ref);
    // The other triple must be nearer by more than 0.1 rad, about 5.7 degrees, so near ties keep
    // the current one. In convention 0 with a1 = 170 degrees and a reference of 0, the alternative
    // is -10 and the triple is switched.
    if (std::fabs(d) - std::fabs(e) > 0.1) {
        AlternativeSolution(a1, a2, a3, convention);
    }
}

} // namespace

void CRotMat3D::GetAngles(double& a1, double& a2, double& a3, const double* ref1,
                          const double* ref2, const double* ref3, int32_t convention,
                          bool radians) const
{
    AnglesOf(*this, a1, a2, a3, ref1, ref2, ref3, convention, radians);
}

void CRotMat3D::GetAngles(double& a1, double& a2, double& a3, int32_t convention,
                          bool radians) const
{
    AnglesOf(*this, a1, a2, a3, nullptr, nullptr, nullptr, convention, radians);
}

// ref3 only chooses between the two triples. In gimbal lock the angle kept is still the a3 passed
// in, not ref3.
void CRotMat3D::GetAngles(double& a1, double& a2, double& a3, double ref3, int32_t convention,
                          bool radians) const
{
    AnglesOf(*this, a1, a2, a3, nullptr, nullptr, &ref3, convention, radians);
}

void CRotMat3D::GetAnglesOfInverse(double& a1, double& a2, double& a3, const double* ref1,
                                   const double* ref2, const double* ref3, int32_t convention,
                                   bool radians) const
{
    CRotMat3D t;
    // The transpose of a rotation matrix is its inverse.
    t.SetTranspose(*this);
    AnglesOf(t, a1, a2, a3, ref1, ref2, ref3, convention, radians);
}

void CRotMat3D::GetAnglesOfInverse(double& a1, double& a2, double& a3, int32_t convention,
                                   bool radians) const
{
    GetAnglesOfInverse(a1, a2, a3, nullptr, nullptr, nullptr, convention, radians);
}

void CRotMat3D::GetAnglesOfInverse(double& a1, double& a2, double& a3, double ref3,
                                   int32_t convention, bool radians) const
{
    GetAnglesOfInverse(a1, a2, a3, nullptr, nullptr, &ref3, convention, radians);
}

void EulerConventionConvert(double& a1, double& a2, double& a3, const double* ref1,
                            const double* ref2, const double* ref3, int32_t from, int32_t to,
                            bool radians)
{
    // With equal conventions the angles come back untouched: neither wrapped nor moved towards a
    // reference.
    if (from == to || from < 0 || from > 3 || to < 0 || to > 3) {
        return;
    }
    CRotMat3D m;
    // Must run before a3 is overwritten below, since the matrix needs the original third angle.
    // Outside gimbal lock the value written there is replaced by the extracted one.
    m.SetFromAngles(a1, a2, a3, from, radians);
    // In gimbal lock the third angle kept is the reference when one is given.
    if (ref3 != nullptr) {
        a3 = *ref3;
    }
    AnglesOf(m, a1, a2, a3, ref1, ref2, ref3, to, radians);
}

void EulerConventionConvert(double& a1, double& a2, double& a3, int32_t from, int32_t to,
                            bool radians)
{
    EulerConventionConvert(a1, a2, a3, nullptr, nullptr, nullptr, from, to, radians);
}

void EulerConventionConvert(double& a1, double& a2, double& a3, double ref3, int32_t from,
                            int32_t to, bool radians)
{
    EulerConventionConvert(a1, a2, a3, nullptr, nullptr, &ref3, from, to, radians);
}

void ConvertRollPitchOrder(double& a1, double& a2, double& a3, int32_t from, int32_t to,
                           bool radians)
{
    const double f = radians ? 1.0 : kRadPerDeg;
    double r1 = a1 * f;
    double r2 = a2 * f;
    double r3 = a3 * f;
    const double s1 = std::sin(r1), c1 = std::cos(r1);
    const double s2 = std::sin(r2), c2 = std::cos(r2);
    double n1 = r1;
    double n2 = r2;
    // The two orders give the vertical (the matrix's third row) as
    //   roll then pitch (0): (-cos a2 sin a1, sin a2, cos a2 cos a1)
    //   pitch then roll (1): (-sin a1, cos a1 sin a2, cos a1 cos a2).
    // The converted pair gives the same vertical; its angle whose cosine multiplies the other's
    // is taken with a cosine of at least 0 (the other follows by atan2 of the two components
    // it scales), so that no sign is lost for angles beyond 90 degrees.
    if (from == 0 && to == 1) {
        // For a1 = a2 = 45 degrees the components are 0.5, 0.7071 and 0.5: n1 = atan2(0.5, 0.866)
        // = 30 degrees and n2 = atan2(0.7071, 0.5) = 54.74 degrees.
        n1 = std::atan2(c2 * s1, std::hypot(s2, c2 * c1));
        n2 = std::atan2(s2, c2 * c1);
    } else if (from == 1 && to == 0) {
        n2 = std::atan2(c1 * s2, std::hypot(s1, c1 * c2));
        n1 = std::atan2(s1, c1 * c2);
    }
    r1 = n1;
    r2 = n2;
    // Of the two conversions only 1 to 0 can yield a first angle beyond 90 degrees. A pair that
    // was not converted reaches this test too.
    if (std::fabs(r1) > kHalfPi) {
        AlternativeSolution(r1, r2, r3, to);
    }
    const double g = radians ? 1.0 : kDegPerRad;
    a1 = r1 * g;
    a2 = r2 * g;
    a3 = r3 * g;
}

// Replaces the triple with the other one for the same rotation: the outer angles turn by 180
// degrees and the middle one, a1 in conventions 1 and 3 and a2 in 0 and 2, becomes 180 minus
// itself. In convention 0, (10, 20, 30) degrees becomes (-170, 160, 210). A second call leads back
// to the start, up to rounding. Any other convention only wraps the angles.
void AlternativeSolution(double& a1, double& a2, double& a3, int32_t convention)
{
    if (convention == 1 || convention == 3) {
        a1 = -(a1 + kPi);
        a2 = a2 + kPi;
        a3 = a3 + kPi;
    } else if (convention == 0 || convention == 2) {
        a1 = a1 + kPi;
        a2 = -(a2 + kPi);
        a3 = a3 + kPi;
    }
    WrapRadiansPiInPlace(a1);
    WrapRadiansPiInPlace(a2);
    WrapRadians2PiInPlace(a3);
}

// Gives one angle of the triple AlternativeSolution would produce, so that ChooseNear can compare
// it before changing anything.
double AlternativeFirstAngle(double a1, int32_t convention)
{
    double r = a1 + kPi;
    if (convention == 1 || convention == 3) {
        r = -r;
    }
    return Wrap180(r);
}

double AlternativeSecondAngle(double a2, int32_t convention)
{
    double r = a2 + kPi;
    if (convention == 0 || convention == 2) {
        r = -r;
    }
    return Wrap180(r);
}

double AlternativeThirdAngle(double a3)
{
    return Wrap360(a3 + kPi);
}

void ChooseNearReference1(double& a1, double& a2, double& a3, double ref1, int32_t convention)
{
    ChooseNear(a1, a2, a3, a1, AlternativeFirstAngle(a1, convention), ref1, convention);
}

void ChooseNearReference2(double& a1, double& a2, double& a3, double ref2, int32_t convention)
{
    ChooseNear(a1, a2, a3, a2, AlternativeSecondAngle(a2, convention), ref2, convention);
}

void ChooseNearReference3(double& a1, double& a2, double& a3, double ref3, int32_t convention)
{
    ChooseNear(a1, a2, a3, a3, AlternativeThirdAngle(a3), ref3, convention);
}

// Expects a1 already wrapped to (-pi, pi]: 120 degrees then becomes -60 in conventions 0 and 2 and
// 60 in 1 and 3. An unwrapped 350 degrees would be flipped too. Exactly 90 degrees stays.
void FlipIfFirstBeyond90(double& a1, double& a2, double& a3, int32_t convention)
{
    if (std::fabs(a1) > kHalfPi) {
        AlternativeSolution(a1, a2, a3, convention);
    }
}

void FlipIfSecondBeyond90(double& a1, double& a2, double& a3, int32_t convention)
{
    if (std::fabs(a2) > kHalfPi) {
        AlternativeSolution(a1, a2, a3, convention);
    }
}

// Takes the matrix element, not an angle: 0.99995 counts as locked, 0.9998 does not.
int32_t GimbalSign(double value)
{
    if (std::fabs(value - 1.0) < kGimbalTolerance) {
        return 1;
    }
    if (std::fabs(value + 1.0) < kGimbalTolerance) {
        return -1;
    }
    return 0;
}

// Takes radians and is much stricter than GimbalSign: 89.5 degrees gives 0 here, although its sine
// of 0.99996 gives 1 there.
int32_t GimbalSignOfAngle(double angle)
{
    if (std::fabs(angle - kHalfPi) < kGimbalTolerance) {
        return 1;
    }
    if (std::fabs(angle + kHalfPi) < kGimbalTolerance) {
        return -1;
    }
    return 0;
}

void WrapDegrees360InPlace(double& x)
{
    // Values already in range skip the arithmetic and keep their exact bits. Otherwise -30 gives
    // floor -1 and 330, and 725 gives floor 2 and 5. NaN fails both tests and passes through.
    if (x < 0.0 || x >= 360.0) {
        x -= std::floor(x / 360.0) * 360.0;
        if (x < 0.0) {
            x += 360.0; // x / 360 underflowed to zero
        }
        // A tiny negative angle rounds up to the full circle; the range is [0, 360).
        if (x >= 360.0) {
            x = 0.0;
        }
    }
}

void WrapDegrees180InPlace(double& x)
{
    if (x <= -180.0 || x > 180.0) {
        // 190 gives floor(370 / 360) = 1 and so -170. 540 gives floor 2 and lands on -180, which
        // the step below moves to 180.
        x -= std::floor((x + 180.0) / 360.0) * 360.0;
        // The reduction lands odd multiples of 180 on -180; the range is (-180, 180].
        if (x <= -180.0) {
            x += 360.0;
        }
    }
}

void WrapRadiansPiInPlace(double& x)
{
    if (x <= -kPi || x > kPi) {
        x -= std::floor((x + kPi) / kTwoPi) * kTwoPi;
        // Keeps a half turn to one representation, +pi, as in the degree version.
        if (x <= -kPi) {
            x += kTwoPi;
        }
    }
}

void WrapRadians2PiInPlace(double& x)
{
    if (x < 0.0 || x >= kTwoPi) {
        x -= std::floor(x / kTwoPi) * kTwoPi;
        if (x < 0.0) {
            x += kTwoPi;
        }
        // As above: the range is [0, 2 pi).
        if (x >= kTwoPi) {
            x = 0.0;
        }
    }
}

void WrapAngle180InPlace(double& x, bool radians)
{
    if (radians) {
        WrapRadiansPiInPlace(x);
    } else {
        WrapDegrees180InPlace(x);
    }
}

void WrapAngles180InPlace(double& a1, double& a2, double& a3, bool radians)
{
    WrapAngle180InPlace(a1, radians);
    WrapAngle180InPlace(a2, radians);
    WrapAngle180InPlace(a3, radians);
}

// Index 3 is the angle with the full-circle range; any other index gets the signed one. -90
// degrees becomes 270 as index 3 and stays -90 as index 1.
void WrapEulerAngle(int32_t index, double& x, bool radians)
{
    if (index == 3) {
        if (radians) {
            WrapRadians2PiInPlace(x);
        } else {
            WrapDegrees360InPlace(x);
        }
    } else {
        WrapAngle180InPlace(x, radians);
    }
}

void WrapEulerTriple(double& a1, double& a2, double& a3, bool radians)
{
    WrapEulerAngle(1, a1, radians);
    WrapEulerAngle(2, a2, radians);
    WrapEulerAngle(3, a3, radians);
}
