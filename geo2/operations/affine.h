// The general 3-D affine transform as a 4 x 4 homogeneous matrix, and the functions that build
// its matrices: translations, scales, rotations, Helmert and Molodensky-Badekas matrices, the
// product and inverse, and the parameters of an inverse Helmert transformation.
#pragma once

#include "geo2/operations/transform.h"

#include <array>
#include <memory>

namespace Vexlo::geo2 {

// 16 values column after column: element (row i, column j) is value 4 * j + i.
using matrix4 = std::array<double, 16>;

matrix4 identity_matrix();
matrix4 translation_matrix(double tx, double ty, double tz);
matrix4 translation_matrix(const point3& t);
matrix4 scale_matrix(double k);
matrix4 rotation_matrix_zyx(double rx, double ry, double rz);
matrix4 rotation_matrix_z(double a);
matrix4 topocentric_rotation_matrix(double longitude, double latitude);
matrix4 small_rotation_matrix(double rx, double ry, double rz);
matrix4 small_rotation_scale_matrix(double rx, double ry, double rz, double k);
// A * B: B is applied first.
matrix4 multiply(const matrix4& a, const matrix4& b);
// Throws geo_error "geo2::inverse matrix has zero determinant" for a singular linear part.
matrix4 matrix_inverse(const matrix4& m);

class alignas(16) affine : public transform {
public:
    affine() : m_(identity_matrix()) {}
    explicit affine(const matrix4& m) : m_(m) {}
    // A translation.
    explicit affine(const point3& t) : m_(translation_matrix(t)) {}

    point3 apply(const point3& p) const override
    {
        return {m_[0] * p.x + m_[4] * p.y + m_[8] * p.z + m_[12], m_[1] * p.x + m_[5] * p.y + m_[9] * p.z + m_[13],
                m_[2] * p.x + m_[6] * p.y + m_[10] * p.z + m_[14]};
    }
    std::unique_ptr<transform> clone() const override { return std::make_unique<affine>(m_); }
    std::unique_ptr<transform> inverse() const override { return std::make_unique<affine>(matrix_inverse(m_)); }
    const std::type_info& type() const override { return typeid(affine); }
    int32_t epsg_method() const override { return 9624; }
    std::string name() const override { return "Affine Parametric"; }
    uint32_t tag() const override { return make_tag("affp"); }
    const matrix4& matrix() const { return m_; }

private:
    matrix4 m_;
};

std::unique_ptr<affine> matrix_product(const matrix4& a, const matrix4& b);
std::unique_ptr<affine> affine_from_matrix(const matrix4& m);
// Rotations in the Coordinate Frame sign. Form 1 small-angle, 2 small-angle with 1 + ds on the
// diagonal, any other the exact Rz * Ry * Rx.
matrix4 rotation_scale_matrix(const point3& r, double ds, int32_t form);
std::unique_ptr<affine> helmert_rotation_scale_affine(double rx, double ry, double rz, double ds, int32_t form);
std::unique_ptr<affine> helmert_affine(const point3& t, double rx, double ry, double rz, double ds, int32_t form);
// A point maps to C + T + M (p - C).
std::unique_ptr<affine> molodensky_badekas_affine(const point3& c, const point3& t, double rx, double ry, double rz,
                                                  double ds, int32_t form);

// The 3 x 3 part transposed; the translation and bottom row are kept.
matrix4 transposed_linear_part(const matrix4& m);
// The rotation and scale matrix of a Helmert definition with rotations r (radians) in
// convention 0 (Coordinate Frame) or 1 (Position Vector): the Position Vector matrix is the
// transpose of the Coordinate Frame matrix of the same angles (for the exact rotation as well
// as the small-angle forms). Forms as rotation_scale_matrix.
matrix4 helmert_linear_part(const point3& r, double ds, int32_t convention, int32_t form);
// A point maps to C + T + linear (p - C).
std::unique_ptr<affine> molodensky_badekas_affine(const point3& c, const point3& t, const matrix4& linear);

// Replaces the parameters in place by those of the inverse transformation; k is 0 for the
// Coordinate Frame and 1 for the Position Vector convention. Returns ds. Without a pivot the
// inverse of the exact form (0) is exact: ds becomes -ds / (1 + ds), the rotation the
// transpose, T the moved translation; the small-angle forms invert to first order in the
// angles. With a pivot (or form 2), C becomes C + T, T and ds change sign. No parameter is
// rounded to zero.
double invert_helmert(point3& c, point3& t, point3& r, double& ds, int32_t k, int32_t form);
double invert_helmert_in_units(point3& c, point3& t, point3& r, double& ds, double length_factor,
                               double angle_factor, double scale_factor, int32_t k, int32_t form);

} // namespace Vexlo::geo2
