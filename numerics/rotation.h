// 3 x 3 rotation matrices. Frames: x right (east, starboard), y forward (north, bow), z up.
// Vectors are columns. Angles are degrees unless a radians flag is true. Axis codes 1 = x,
// 2 = y, 3 = z; a negative code means the same axis with the angle negated.
//
// Three-angle matrices take a1 about y, a2 about x, a3 about z, with
//   Ry(a1) = [[c1, 0, s1], [0, 1, 0], [-s1, 0, c1]]
//   Rx(a2) = [[1, 0, 0], [0, c2, -s2], [0, s2, c2]]
//   Rz(a3) = [[c3, s3, 0], [-s3, c3, 0], [0, 0, 1]]   (forward maps to bearing a3)
// and the conventions 0: Rz Rx Ry, 1: Rz Ry Rx, 2: Ry Rx Rz, 3: Rx Ry Rz. The matrix maps body
// vectors into the level frame; its transpose maps back.
#pragma once

#include <cstdint>

class CRotMat3D {
public:
    CRotMat3D();
    virtual ~CRotMat3D() = default;
    CRotMat3D(const CRotMat3D&) = default;
    CRotMat3D& operator=(const CRotMat3D&) = default;

    CRotMat3D& SetIdentity();
    CRotMat3D& SetZero();
    CRotMat3D& SetAllOnes();
    CRotMat3D& SetEnuNedSwap();
    CRotMat3D& Scale(double factor);
    CRotMat3D& SetFromArray(const double elements[9]);
    CRotMat3D& SetTransposeOfArray(const double elements[9]);
    CRotMat3D& Assign(const CRotMat3D& other);

    CRotMat3D& SetAxisRotation(int32_t axis, double angle, bool radians = false);
    CRotMat3D& SetAxisRotationInverse(int32_t axis, double angle, bool radians = false);
    CRotMat3D& SetAxisRotationDerivative(int32_t axis, double angle, bool radians = false);
    CRotMat3D& SetAxisRotationInverseDerivative(int32_t axis, double angle, bool radians = false);

    CRotMat3D& SetFromAngles(double a1, double a2, double a3, int32_t convention,
                             bool radians = false);
    CRotMat3D& SetFromAnglesInverse(double a1, double a2, double a3, int32_t convention,
                                    bool radians = false);
    // Partial derivative by the angle about the axis: 1 by a2, 2 by a1, 3 by a3.
    CRotMat3D& SetAngleDerivative(int32_t axis, double a1, double a2, double a3,
                                  int32_t convention, bool radians = false);
    CRotMat3D& SetAngleDerivativeInverse(int32_t axis, double a1, double a2, double a3,
                                         int32_t convention, bool radians = false);

    CRotMat3D& SetEcefToLocal(double latitude, double longitude, bool radians = false);
    CRotMat3D& SetEcefToLocalRotated(double latitude, double longitude, double rotation,
                                     bool radians = false);

    CRotMat3D& SetProduct(const CRotMat3D& a, const CRotMat3D& b);
    CRotMat3D& MultiplyRight(const CRotMat3D& b);
    CRotMat3D& MultiplyLeft(const CRotMat3D& a);
    CRotMat3D& MultiplyRightTransposed(const CRotMat3D& b);
    CRotMat3D& MultiplyLeftTransposed(const CRotMat3D& a);
    CRotMat3D& Transpose();
    CRotMat3D& SetTranspose(const CRotMat3D& other);

    double* RotateVector(double v[3]) const;
    void RotateXYZ(double& x, double& y, double& z) const;
    bool IsEqual(const CRotMat3D& other) const;

    CRotMat3D& RotateByAngles(double point[3], double a1, double a2, double a3, int32_t convention,
                              bool radians = false);
    CRotMat3D& RotateByAngles(double& x, double& y, double& z, double a1, double a2, double a3,
                              int32_t convention, bool radians = false);
    CRotMat3D& InverseRotateByAngles(double point[3], double a1, double a2, double a3,
                                     int32_t convention, bool radians = false);
    CRotMat3D& InverseRotateByAngles(double& x, double& y, double& z, double a1, double a2,
                                     double a3, int32_t convention, bool radians = false);

    // Angle extraction (in/out angles: the incoming a3 is kept in gimbal lock). Only the first
    // reference given is used to choose between the two solutions.
    void GetAngles(double& a1, double& a2, double& a3, const double* ref1, const double* ref2,
                   const double* ref3, int32_t convention, bool radians = false) const;
    void GetAngles(double& a1, double& a2, double& a3, int32_t convention,
                   bool radians = false) const;
    void GetAngles(double& a1, double& a2, double& a3, double ref3, int32_t convention,
                   bool radians = false) const;
    void GetAnglesOfInverse(double& a1, double& a2, double& a3, const double* ref1,
                            const double* ref2, const double* ref3, int32_t convention,
                            bool radians = false) const;
    void GetAnglesOfInverse(double& a1, double& a2, double& a3, int32_t convention,
                            bool radians = false) const;
    void GetAnglesOfInverse(double& a1, double& a2, double& a3, double ref3, int32_t convention,
                            bool radians = false) const;
    // Tilt of the body's downward axis from the vertical and the bearing it leans to.
    void GetTilt(double& tilt, double& direction, bool radians = false) const;

    double m00 = 1.0, m01 = 0.0, m02 = 0.0;
    double m10 = 0.0, m11 = 1.0, m12 = 0.0;
    double m20 = 0.0, m21 = 0.0, m22 = 1.0;
};

// The attitude matrix of three angles.
class CAttMat3D : public CRotMat3D {
public:
    CAttMat3D() = default;
    CAttMat3D(double a1, double a2, double a3, int32_t convention, bool radians = false);
    ~CAttMat3D() override = default;
    CAttMat3D(const CAttMat3D&) = default;
    CAttMat3D& operator=(const CAttMat3D&) = default;
};

// A rotation about the vertical by a course together with a horizontal displacement of length
// a * b along that course. The course is kept in radians; GetSkew gives it in either unit.
class CSkewMat3D : public CRotMat3D {
public:
    CSkewMat3D() = default;
    CSkewMat3D(double a, double b, double course, bool radians = false);
    ~CSkewMat3D() override = default;
    CSkewMat3D(const CSkewMat3D&) = default;
    CSkewMat3D& operator=(const CSkewMat3D&) = default;

    CSkewMat3D& SetSkew(double a, double b, double course, bool radians = false);
    CSkewMat3D& SetSkewAndApply(double point[3], double a, double b, double course,
                                bool radians = false);
    CSkewMat3D& SetSkewAndApply(double& x, double& y, double& z, double a, double b, double course,
                                bool radians = false);
    CSkewMat3D& SetReverseSkewAndApply(double point[3], double a, double b, double course,
                                       bool radians = false);
    CSkewMat3D& SetReverseSkewAndApply(double& x, double& y, double& z, double a, double b,
                                       double course, bool radians = false);
    CSkewMat3D& ApplyOffset(double point[3]);
    CSkewMat3D& ApplyOffset(double& x, double& y, double& z);
    CSkewMat3D& RemoveOffset(double point[3]);
    CSkewMat3D& RemoveOffset(double& x, double& y, double& z);
    CSkewMat3D& SetFromMatrixAndOffset(const double elements[9], const double offset[3], double a);
    CSkewMat3D& SetFactorAndRecompute(double a);
    void GetSkew(double& a, double& b, double& course, bool radians = false) const;
    CSkewMat3D& Assign(const CSkewMat3D& other);

    double offset[3] = {0.0, 0.0, 0.0};
    double factorA = 0.0;
    double factorB = 0.0;
    double course = 0.0; // radians

private:
    void RecomputeFromOffset();
};

// out = M(a1, a2, a3, convention) * in + translation.
void TransformByAngles(double out[3], const double translation[3], const double in[3], double a1,
                       double a2, double a3, int32_t convention, bool radians = false);
// Adds the skew offset (p1 - p0) * k along the course and h1 - h0 vertically to the
// translation, then transforms as TransformByAngles.
void TransformWithSkew(double out[3], double translation[3], const double in[3], double p0,
                       double p1, double h0, double h1, double k, double course, double a1,
                       double a2, double a3, int32_t convention, bool radians = false);

// Euler-angle helpers (radians unless a radians flag says the values are degrees).
void EulerConventionConvert(double& a1, double& a2, double& a3, const double* ref1,
                            const double* ref2, const double* ref3, int32_t from, int32_t to,
                            bool radians = false);
void EulerConventionConvert(double& a1, double& a2, double& a3, int32_t from, int32_t to,
                            bool radians = false);
void EulerConventionConvert(double& a1, double& a2, double& a3, double ref3, int32_t from,
                            int32_t to, bool radians = false);
void ConvertRollPitchOrder(double& a1, double& a2, double& a3, int32_t from, int32_t to,
                           bool radians = false);
void AlternativeSolution(double& a1, double& a2, double& a3, int32_t convention);
double AlternativeFirstAngle(double a1, int32_t convention);
double AlternativeSecondAngle(double a2, int32_t convention);
double AlternativeThirdAngle(double a3);
void ChooseNearReference1(double& a1, double& a2, double& a3, double ref1, int32_t convention);
void ChooseNearReference2(double& a1, double& a2, double& a3, double ref2, int32_t convention);
void ChooseNearReference3(double& a1, double& a2, double& a3, double ref3, int32_t convention);
void FlipIfFirstBeyond90(double& a1, double& a2, double& a3, int32_t convention);
void FlipIfSecondBeyond90(double& a1, double& a2, double& a3, int32_t convention);
int32_t GimbalSign(double value);
int32_t GimbalSignOfAngle(double angle);
void WrapDegrees360InPlace(double& x);
void WrapDegrees180InPlace(double& x);
void WrapRadiansPiInPlace(double& x);
void WrapRadians2PiInPlace(double& x);
void WrapAngle180InPlace(double& x, bool radians);
void WrapAngles180InPlace(double& a1, double& a2, double& a3, bool radians);
void WrapEulerAngle(int32_t index, double& x, bool radians);
void WrapEulerTriple(double& a1, double& a2, double& a3, bool radians);
