#include "numerics/rotation.h"

#include "numerics/numeric_helpers.h"

#include <cmath>
#include <utility>

using namespace NumericConstants;

namespace {

struct Mat {
    double e[3][3];
};

Mat Multiply(const Mat& a, const Mat& b)
{
    Mat r{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r.e[i][j] = a.e[i][0] * b.e[0][j] + a.e[i][1] * b.e[1][j] + a.e[i][2] * b.e[2][j];
        }
    }
    return r;
}

// Elementary matrices of the three-angle conventions and their derivatives by the angle.
Mat Ry(double s, double c)
{
    return Mat{{{c, 0.0, s}, {0.0, 1.0, 0.0}, {-s, 0.0, c}}};
}
Mat Rx(double s, double c)
{
    return Mat{{{1.0, 0.0, 0.0}, {0.0, c, -s}, {0.0, s, c}}};
}
Mat Rz(double s, double c)
{
    return Mat{{{c, s, 0.0}, {-s, c, 0.0}, {0.0, 0.0, 1.0}}};
}
Mat DRy(double s, double c)
{
    return Mat{{{-s, 0.0, c}, {0.0, 0.0, 0.0}, {-c, 0.0, -s}}};
}
Mat DRx(double s, double c)
{
    return Mat{{{0.0, 0.0, 0.0}, {0.0, -s, -c}, {0.0, c, -s}}};
}
Mat DRz(double s, double c)
{
    return Mat{{{-s, c, 0.0}, {-c, -s, 0.0}, {0.0, 0.0, 0.0}}};
}

Mat ToMat(const CRotMat3D& m)
{
    return Mat{{{m.m00, m.m01, m.m02}, {m.m10, m.m11, m.m12}, {m.m20, m.m21, m.m22}}};
}

void FromMat(CRotMat3D& m, const Mat& a)
{
    m.m00 = a.e[0][0];
    m.m01 = a.e[0][1];
    m.m02 = a.e[0][2];
    m.m10 = a.e[1][0];
    m.m11 = a.e[1][1];
    m.m12 = a.e[1][2];
    m.m20 = a.e[2][0];
    m.m21 = a.e[2][1];
    m.m22 = a.e[2][2];
}

double ToRad(double a, bool radians)
{
    return radians ? a : a * kRadPerDeg;
}

double FromRad(double a, bool radians)
{
    return radians ? a : a * kDegPerRad;
}

// Closed form of the three-angle matrix; false for an unknown convention.
bool AnglesMatrix(double a1, double a2, double a3, int32_t convention, Mat& m)
{
    const double s1 = std::sin(a1), c1 = std::cos(a1);
    const double s2 = std::sin(a2), c2 = std::cos(a2);
    const double s3 = std::sin(a3), c3 = std::cos(a3);
    switch (convention) {
    case 0:
        m = Mat{{{c3 * c1 + s3 * s2 * s1, s3 * c2, c3 * s1 - s3 * s2 * c1},
                 {c3 * s2 * s1 - s3 * c1, c3 * c2, -s3 * s1 - c3 * s2 * c1},
                 {-c2 * s1, s2, c2 * c1}}};
        return true;
    case 1:
        m = Mat{{{c3 * c1, c3 * s1 * s2 + s3 * c2, c3 * s1 * c2 - s3 * s2},
                 {-s3 * c1, c3 * c2 - s3 * s1 * s2, -s3 * s1 * c2 - c3 * s2},
                 {-s1, c1 * s2, c1 * c2}}};
        return true;
    case 2:
        m = Mat{{{c1 * c3 - s1 * s2 * s3, c1 * s3 + s1 * s2 * c3, s1 * c2},
                 {-c2 * s3, c2 * c3, -s2},
                 {-s1 * c3 - c1 * s2 * s3, c1 * s2 * c3 - s1 * s3, c1 * c2}}};
        return true;
    case 3:
        m = Mat{{{c1 * c3, c1 * s3, s1},
                 {s2 * s1 * c3 - c2 * s3, c2 * c3 + s2 * s1 * s3, -s2 * c1},
                 {-s2 * s3 - c2 * s1 * c3, s2 * c3 - c2 * s1 * s3, c2 * c1}}};
        return true;
    default:
        return false;
    }
}

// Exact partial derivative of the three-angle matrix: the product of the convention with the
// differentiated factor in place of its elementary matrix.
bool AnglesDerivative(int32_t axis, double a1, double a2, double a3, int32_t convention, Mat& m)
{
    if (axis < 1 || axis > 3 || convention < 0 || convention > 3) {
        return false;
    }
    const double s1 = std::sin(a1), c1 = std::cos(a1);
    const double s2 = std::sin(a2), c2 = std::cos(a2);
    const double s3 = std::sin(a3), c3 = std::cos(a3);
    const Mat y = axis == 2 ? DRy(s1, c1) : Ry(s1, c1);
    const Mat x = axis == 1 ? DRx(s2, c2) : Rx(s2, c2);
    const Mat z = axis == 3 ? DRz(s3, c3) : Rz(s3, c3);
    switch (convention) {
    case 0:
        m = Multiply(Multiply(z, x), y);
        break;
    case 1:
        m = Multiply(Multiply(z, y), x);
        break;
    case 2:
        m = Multiply(Multiply(y, x), z);
        break;
    default:
        m = Multiply(Multiply(x, y), z);
        break;
    }
    return true;
}

} // namespace

CRotMat3D::CRotMat3D() = default;

CRotMat3D& CRotMat3D::SetIdentity()
{
    m00 = 1.0, m01 = 0.0, m02 = 0.0;
    m10 = 0.0, m11 = 1.0, m12 = 0.0;
    m20 = 0.0, m21 = 0.0, m22 = 1.0;
    return *this;
}

CRotMat3D& CRotMat3D::SetZero()
{
    m00 = m01 = m02 = m10 = m11 = m12 = m20 = m21 = m22 = 0.0;
    return *this;
}

CRotMat3D& CRotMat3D::SetAllOnes()
{
    m00 = m01 = m02 = m10 = m11 = m12 = m20 = m21 = m22 = 1.0;
    return *this;
}

CRotMat3D& CRotMat3D::SetEnuNedSwap()
{
    m00 = 0.0, m01 = 1.0, m02 = 0.0;
    m10 = 1.0, m11 = 0.0, m12 = 0.0;
    m20 = 0.0, m21 = 0.0, m22 = -1.0;
    return *this;
}

CRotMat3D& CRotMat3D::Scale(double f)
{
    m00 *= f, m01 *= f, m02 *= f;
    m10 *= f, m11 *= f, m12 *= f;
    m20 *= f, m21 *= f, m22 *= f;
    return *this;
}

CRotMat3D& CRotMat3D::SetFromArray(const double e[9])
{
    m00 = e[0], m01 = e[1], m02 = e[2];
    m10 = e[3], m11 = e[4], m12 = e[5];
    m20 = e[6], m21 = e[7], m22 = e[8];
    return *this;
}

CRotMat3D& CRotMat3D::SetTransposeOfArray(const double e[9])
{
    m00 = e[0], m10 = e[1], m20 = e[2];
    m01 = e[3], m11 = e[4], m21 = e[5];
    m02 = e[6], m12 = e[7], m22 = e[8];
    return *this;
}

CRotMat3D& CRotMat3D::Assign(const CRotMat3D& other)
{
    if (&other != this) {
        m00 = other.m00, m01 = other.m01, m02 = other.m02;
        m10 = other.m10, m11 = other.m11, m12 = other.m12;
        m20 = other.m20, m21 = other.m21, m22 = other.m22;
    }
    return *this;
}

CRotMat3D& CRotMat3D::SetAxisRotation(int32_t axis, double angle, bool radians)
{
    SetIdentity();
    if (angle == 0.0) {
        return *this;
    }
    const double a = ToRad(angle, radians);
    const double s = axis < 0 ? -std::sin(a) : std::sin(a);
    const double c = std::cos(a);
    switch (axis < 0 ? -axis : axis) {
    case 1:
        m11 = c, m12 = s, m21 = -s, m22 = c;
        break;
    case 2:
        m00 = c, m02 = -s, m20 = s, m22 = c;
        break;
    case 3:
        m00 = c, m01 = s, m10 = -s, m11 = c;
        break;
    default:
        break;
    }
    return *this;
}

CRotMat3D& CRotMat3D::SetAxisRotationInverse(int32_t axis, double angle, bool radians)
{
    SetAxisRotation(axis, angle, radians);
    return Transpose();
}

CRotMat3D& CRotMat3D::SetAxisRotationDerivative(int32_t axis, double angle, bool radians)
{
    SetZero();
    const double a = ToRad(angle, radians);
    const double c = axis < 0 ? -std::cos(a) : std::cos(a);
    const double s = -std::sin(a);
    switch (axis < 0 ? -axis : axis) {
    case 1:
        m11 = s, m12 = c, m21 = -c, m22 = s;
        break;
    case 2:
        m00 = s, m02 = -c, m20 = c, m22 = s;
        break;
    case 3:
        m00 = s, m01 = c, m10 = -c, m11 = s;
        break;
    default:
        break;
    }
    return *this;
}

CRotMat3D& CRotMat3D::SetAxisRotationInverseDerivative(int32_t axis, double angle, bool radians)
{
    SetAxisRotationDerivative(axis, angle, radians);
    return Transpose();
}

CRotMat3D& CRotMat3D::SetFromAngles(double a1, double a2, double a3, int32_t convention,
                                    bool radians)
{
    Mat m{};
    if (AnglesMatrix(ToRad(a1, radians), ToRad(a2, radians), ToRad(a3, radians), convention, m)) {
        FromMat(*this, m);
    }
    return *this;
}

CRotMat3D& CRotMat3D::SetFromAnglesInverse(double a1, double a2, double a3, int32_t convention,
                                           bool radians)
{
    Mat m{};
    if (AnglesMatrix(ToRad(a1, radians), ToRad(a2, radians), ToRad(a3, radians), convention, m)) {
        FromMat(*this, m);
        Transpose();
    }
    return *this;
}

CRotMat3D& CRotMat3D::SetAngleDerivative(int32_t axis, double a1, double a2, double a3,
                                         int32_t convention, bool radians)
{
    Mat m{};
    if (AnglesDerivative(axis, ToRad(a1, radians), ToRad(a2, radians), ToRad(a3, radians),
                         convention, m)) {
        FromMat(*this, m);
    }
    return *this;
}

CRotMat3D& CRotMat3D::SetAngleDerivativeInverse(int32_t axis, double a1, double a2, double a3,
                                                int32_t convention, bool radians)
{
    Mat m{};
    if (AnglesDerivative(axis, ToRad(a1, radians), ToRad(a2, radians), ToRad(a3, radians),
                         convention, m)) {
        FromMat(*this, m);
        Transpose();
    }
    return *this;
}

CRotMat3D& CRotMat3D::SetEcefToLocal(double latitude, double longitude, bool radians)
{
    const double phi = ToRad(latitude, radians);
    const double lam = ToRad(longitude, radians);
    const double sp = std::sin(phi), cp = std::cos(phi);
    const double sl = std::sin(lam), cl = std::cos(lam);
    m00 = -sl, m01 = cl, m02 = 0.0;
    m10 = -sp * cl, m11 = -sp * sl, m12 = cp;
    m20 = cp * cl, m21 = cp * sl, m22 = sp;
    return *this;
}

CRotMat3D& CRotMat3D::SetEcefToLocalRotated(double latitude, double longitude, double rotation,
                                            bool radians)
{
    SetEcefToLocal(latitude, longitude, radians);
    const double r = ToRad(rotation, radians);
    const double s = std::sin(r), c = std::cos(r);
    const Mat rot{{{c, -s, 0.0}, {s, c, 0.0}, {0.0, 0.0, 1.0}}};
    FromMat(*this, Multiply(rot, ToMat(*this)));
    return *this;
}

CRotMat3D& CRotMat3D::SetProduct(const CRotMat3D& a, const CRotMat3D& b)
{
    FromMat(*this, Multiply(ToMat(a), ToMat(b)));
    return *this;
}

CRotMat3D& CRotMat3D::MultiplyRight(const CRotMat3D& b)
{
    FromMat(*this, Multiply(ToMat(*this), ToMat(b)));
    return *this;
}

CRotMat3D& CRotMat3D::MultiplyLeft(const CRotMat3D& a)
{
    FromMat(*this, Multiply(ToMat(a), ToMat(*this)));
    return *this;
}

CRotMat3D& CRotMat3D::MultiplyRightTransposed(const CRotMat3D& b)
{
    CRotMat3D bt;
    bt.SetTranspose(b);
    return MultiplyRight(bt);
}

CRotMat3D& CRotMat3D::MultiplyLeftTransposed(const CRotMat3D& a)
{
    CRotMat3D at;
    at.SetTranspose(a);
    return MultiplyLeft(at);
}

CRotMat3D& CRotMat3D::Transpose()
{
    std::swap(m01, m10);
    std::swap(m02, m20);
    std::swap(m12, m21);
    return *this;
}

CRotMat3D& CRotMat3D::SetTranspose(const CRotMat3D& other)
{
    const CRotMat3D copy = other;
    Assign(copy);
    return Transpose();
}

double* CRotMat3D::RotateVector(double v[3]) const
{
    RotateXYZ(v[0], v[1], v[2]);
    return v;
}

void CRotMat3D::RotateXYZ(double& x, double& y, double& z) const
{
    const double nx = m00 * x + m01 * y + m02 * z;
    const double ny = m10 * x + m11 * y + m12 * z;
    const double nz = m20 * x + m21 * y + m22 * z;
    x = nx;
    y = ny;
    z = nz;
}

bool CRotMat3D::IsEqual(const CRotMat3D& o) const
{
    const double a[9] = {m00, m01, m02, m10, m11, m12, m20, m21, m22};
    const double b[9] = {o.m00, o.m01, o.m02, o.m10, o.m11, o.m12, o.m20, o.m21, o.m22};
    for (int i = 0; i < 9; ++i) {
        if (!(std::fabs(a[i] - b[i]) <= 1e-12)) {
            return false;
        }
    }
    return true;
}

CRotMat3D& CRotMat3D::RotateByAngles(double point[3], double a1, double a2, double a3,
                                     int32_t convention, bool radians)
{
    return RotateByAngles(point[0], point[1], point[2], a1, a2, a3, convention, radians);
}

CRotMat3D& CRotMat3D::RotateByAngles(double& x, double& y, double& z, double a1, double a2,
                                     double a3, int32_t convention, bool radians)
{
    SetFromAngles(a1, a2, a3, convention, radians);
    RotateXYZ(x, y, z);
    return *this;
}

CRotMat3D& CRotMat3D::InverseRotateByAngles(double point[3], double a1, double a2, double a3,
                                            int32_t convention, bool radians)
{
    return InverseRotateByAngles(point[0], point[1], point[2], a1, a2, a3, convention, radians);
}

CRotMat3D& CRotMat3D::InverseRotateByAngles(double& x, double& y, double& z, double a1, double a2,
                                            double a3, int32_t convention, bool radians)
{
    SetFromAngles(a1, a2, a3, convention, radians);
    Transpose();
    RotateXYZ(x, y, z);
    return *this;
}

void CRotMat3D::GetTilt(double& tilt, double& direction, bool radians) const
{
    const double t = std::acos(m22);
    double d = std::atan2(-m02, -m12);
    WrapRadians2PiInPlace(d);
    tilt = FromRad(t, radians);
    direction = FromRad(d, radians);
}

CAttMat3D::CAttMat3D(double a1, double a2, double a3, int32_t convention, bool radians)
{
    SetFromAngles(a1, a2, a3, convention, radians);
}

CSkewMat3D::CSkewMat3D(double a, double b, double courseValue, bool radians)
{
    SetSkew(a, b, courseValue, radians);
}

CSkewMat3D& CSkewMat3D::SetSkew(double a, double b, double courseValue, bool radians)
{
    SetIdentity();
    const double c = ToRad(courseValue, radians);
    if (c != 0.0) {
        const double s = std::sin(c), k = std::cos(c);
        m00 = k, m01 = s, m10 = -s, m11 = k;
    }
    // M * (0, a b, 0): the displacement a b along the course.
    offset[0] = m01 * a * b;
    offset[1] = m11 * a * b;
    offset[2] = m21 * a * b;
    factorA = a;
    factorB = b;
    course = c;
    return *this;
}

CSkewMat3D& CSkewMat3D::SetSkewAndApply(double point[3], double a, double b, double c,
                                        bool radians)
{
    return SetSkewAndApply(point[0], point[1], point[2], a, b, c, radians);
}

CSkewMat3D& CSkewMat3D::SetSkewAndApply(double& x, double& y, double& z, double a, double b,
                                        double c, bool radians)
{
    SetSkew(a, b, c, radians);
    return ApplyOffset(x, y, z);
}

CSkewMat3D& CSkewMat3D::SetReverseSkewAndApply(double point[3], double a, double b, double c,
                                               bool radians)
{
    return SetSkewAndApply(point, -a, b, c, radians);
}

CSkewMat3D& CSkewMat3D::SetReverseSkewAndApply(double& x, double& y, double& z, double a,
                                               double b, double c, bool radians)
{
    return SetSkewAndApply(x, y, z, -a, b, c, radians);
}

CSkewMat3D& CSkewMat3D::ApplyOffset(double point[3])
{
    return ApplyOffset(point[0], point[1], point[2]);
}

CSkewMat3D& CSkewMat3D::ApplyOffset(double& x, double& y, double& z)
{
    x += offset[0];
    y += offset[1];
    z += offset[2];
    return *this;
}

CSkewMat3D& CSkewMat3D::RemoveOffset(double point[3])
{
    return RemoveOffset(point[0], point[1], point[2]);
}

CSkewMat3D& CSkewMat3D::RemoveOffset(double& x, double& y, double& z)
{
    x -= offset[0];
    y -= offset[1];
    z -= offset[2];
    return *this;
}

void CSkewMat3D::RecomputeFromOffset()
{
    factorB = 0.0;
    course = 0.0;
    if (factorA != 0.0) {
        const double x = offset[0];
        const double y = offset[1];
        factorB = std::sqrt((x * x + y * y) / (factorA * factorA));
        course = NormalizeRadians2Pi(std::atan2(x, y));
    }
}

CSkewMat3D& CSkewMat3D::SetFromMatrixAndOffset(const double elements[9], const double off[3],
                                               double a)
{
    SetFromArray(elements);
    offset[0] = off[0];
    offset[1] = off[1];
    offset[2] = off[2];
    factorA = a;
    RecomputeFromOffset();
    return *this;
}

CSkewMat3D& CSkewMat3D::SetFactorAndRecompute(double a)
{
    factorA = a;
    RecomputeFromOffset();
    return *this;
}

void CSkewMat3D::GetSkew(double& a, double& b, double& c, bool radians) const
{
    a = factorA;
    b = factorB;
    c = FromRad(course, radians);
}

CSkewMat3D& CSkewMat3D::Assign(const CSkewMat3D& other)
{
    if (&other != this) {
        *this = other;
    }
    return *this;
}

void TransformByAngles(double out[3], const double translation[3], const double in[3], double a1,
                       double a2, double a3, int32_t convention, bool radians)
{
    const CAttMat3D m(a1, a2, a3, convention, radians);
    double v[3] = {in[0], in[1], in[2]};
    m.RotateVector(v);
    out[0] = v[0] + translation[0];
    out[1] = v[1] + translation[1];
    out[2] = v[2] + translation[2];
}

void TransformWithSkew(double out[3], double translation[3], const double in[3], double p0,
                       double p1, double h0, double h1, double k, double course, double a1,
                       double a2, double a3, int32_t convention, bool radians)
{
    const CSkewMat3D skew(p1 - p0, k, course, radians);
    translation[0] += skew.offset[0];
    translation[1] += skew.offset[1];
    translation[2] += skew.offset[2];
    translation[2] += h1 - h0;
    TransformByAngles(out, translation, in, a1, a2, a3, convention, radians);
}
