#include "geo2/operations/affine.h"

#include "geo2/operations/geo_error.h"

#include <cmath>

namespace Vexlo::geo2 {

namespace {

// Element (row, column) of a column-major matrix.
constexpr size_t at(size_t row, size_t column) { return 4 * column + row; }

matrix4 from_rows(const double r[3][3])
{
    matrix4 m = identity_matrix();
    for (size_t i = 0; i < 3; ++i) {
        for (size_t j = 0; j < 3; ++j) {
            m[at(i, j)] = r[i][j];
        }
    }
    return m;
}

} // namespace

matrix4 identity_matrix() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

matrix4 translation_matrix(double tx, double ty, double tz)
{
    matrix4 m = identity_matrix();
    m[12] = tx;
    m[13] = ty;
    m[14] = tz;
    return m;
}

matrix4 translation_matrix(const point3& t) { return translation_matrix(t.x, t.y, t.z); }

matrix4 scale_matrix(double k)
{
    matrix4 m = identity_matrix();
    m[0] = k;
    m[5] = k;
    m[10] = k;
    return m;
}

matrix4 rotation_matrix_zyx(double rx, double ry, double rz)
{
    const double c1 = std::cos(rx), s1 = std::sin(rx);
    const double c2 = std::cos(ry), s2 = std::sin(ry);
    const double c3 = std::cos(rz), s3 = std::sin(rz);
    const double r[3][3] = {
        {c3 * c2, c3 * s2 * s1 + s3 * c1, s3 * s1 - c3 * s2 * c1},
        {-s3 * c2, c3 * c1 - s3 * s2 * s1, s3 * s2 * c1 + s1 * c3},
        {s2, -c2 * s1, c2 * c1},
    };
    return from_rows(r);
}

matrix4 rotation_matrix_z(double a)
{
    const double c = std::cos(a), s = std::sin(a);
    const double r[3][3] = {{c, s, 0}, {-s, c, 0}, {0, 0, 1}};
    return from_rows(r);
}

matrix4 topocentric_rotation_matrix(double longitude, double latitude)
{
    const double sl = std::sin(longitude), cl = std::cos(longitude);
    const double sp = std::sin(latitude), cp = std::cos(latitude);
    const double r[3][3] = {{-sl, cl, 0}, {-sp * cl, -sp * sl, cp}, {cp * cl, cp * sl, sp}};
    return from_rows(r);
}

matrix4 small_rotation_matrix(double rx, double ry, double rz) { return small_rotation_scale_matrix(rx, ry, rz, 1.0); }

matrix4 small_rotation_scale_matrix(double rx, double ry, double rz, double k)
{
    const double r[3][3] = {{k, rz, -ry}, {-rz, k, rx}, {ry, -rx, k}};
    return from_rows(r);
}

matrix4 multiply(const matrix4& a, const matrix4& b)
{
    matrix4 m{};
    for (size_t i = 0; i < 4; ++i) {
        for (size_t j = 0; j < 4; ++j) {
            double sum = 0.0;
            for (size_t k = 0; k < 4; ++k) {
                sum += a[at(i, k)] * b[at(k, j)];
            }
            m[at(i, j)] = sum;
        }
    }
    return m;
}

matrix4 matrix_inverse(const matrix4& m)
{
    const double det = m[0] * (m[5] * m[10] - m[6] * m[9]) - m[4] * (m[1] * m[10] - m[2] * m[9]) +
                       m[8] * (m[1] * m[6] - m[2] * m[5]);
    if (det == 0.0) {
        throw geo_error("geo2::inverse matrix has zero determinant");
    }
    const double f = 1.0 / det;
    auto e = [&m](size_t row, size_t column) { return m[at(row, column)]; };
    double inv[3][3];
    inv[0][0] = (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) * f;
    inv[0][1] = (e(0, 2) * e(2, 1) - e(0, 1) * e(2, 2)) * f;
    inv[0][2] = (e(0, 1) * e(1, 2) - e(0, 2) * e(1, 1)) * f;
    inv[1][0] = (e(1, 2) * e(2, 0) - e(1, 0) * e(2, 2)) * f;
    inv[1][1] = (e(0, 0) * e(2, 2) - e(0, 2) * e(2, 0)) * f;
    inv[1][2] = (e(0, 2) * e(1, 0) - e(0, 0) * e(1, 2)) * f;
    inv[2][0] = (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0)) * f;
    inv[2][1] = (e(0, 1) * e(2, 0) - e(0, 0) * e(2, 1)) * f;
    inv[2][2] = (e(0, 0) * e(1, 1) - e(0, 1) * e(1, 0)) * f;
    matrix4 result = from_rows(inv);
    for (size_t i = 0; i < 3; ++i) {
        result[at(i, 3)] = -(inv[i][0] * m[12] + inv[i][1] * m[13] + inv[i][2] * m[14]);
    }
    return result;
}

std::unique_ptr<affine> matrix_product(const matrix4& a, const matrix4& b)
{
    return std::make_unique<affine>(multiply(a, b));
}

std::unique_ptr<affine> affine_from_matrix(const matrix4& m) { return std::make_unique<affine>(m); }

matrix4 rotation_scale_matrix(const point3& r, double ds, int32_t form)
{
    if (form == 2) {
        return small_rotation_scale_matrix(r.x, r.y, r.z, 1.0 + ds);
    }
    if (form == 1) {
        return multiply(scale_matrix(1.0 + ds), small_rotation_matrix(r.x, r.y, r.z));
    }
    return multiply(scale_matrix(1.0 + ds), rotation_matrix_zyx(r.x, r.y, r.z));
}

std::unique_ptr<affine> helmert_rotation_scale_affine(double rx, double ry, double rz, double ds, int32_t form)
{
    return std::make_unique<affine>(rotation_scale_matrix({rx, ry, rz}, ds, form));
}

std::unique_ptr<affine> helmert_affine(const point3& t, double rx, double ry, double rz, double ds, int32_t form)
{
    return std::make_unique<affine>(multiply(translation_matrix(t), rotation_scale_matrix({rx, ry, rz}, ds, form)));
}

std::unique_ptr<affine> molodensky_badekas_affine(const point3& c, const point3& t, double rx, double ry, double rz,
                                                  double ds, int32_t form)
{
    const matrix4 shift = multiply(translation_matrix(c), translation_matrix(t));
    const matrix4 turn = multiply(rotation_scale_matrix({rx, ry, rz}, ds, form), translation_matrix(-c.x, -c.y, -c.z));
    return std::make_unique<affine>(multiply(shift, turn));
}

matrix4 transposed_linear_part(const matrix4& m)
{
    matrix4 t = m;
    for (size_t i = 0; i < 3; ++i) {
        for (size_t j = 0; j < 3; ++j) {
            t[at(i, j)] = m[at(j, i)];
        }
    }
    return t;
}

matrix4 helmert_linear_part(const point3& r, double ds, int32_t convention, int32_t form)
{
    const matrix4 frame = rotation_scale_matrix(r, ds, form);
    return convention == 1 ? transposed_linear_part(frame) : frame;
}

std::unique_ptr<affine> molodensky_badekas_affine(const point3& c, const point3& t, const matrix4& linear)
{
    const matrix4 shift = multiply(translation_matrix(c), translation_matrix(t));
    return std::make_unique<affine>(multiply(shift, multiply(linear, translation_matrix(-c.x, -c.y, -c.z))));
}

double invert_helmert(point3& c, point3& t, point3& r, double& ds, int32_t k, int32_t form)
{
    // The inverse rotation. The exact matrix Rz Ry Rx is orthogonal: its inverse is its
    // transpose, whose angles (again as Rz Ry Rx) are read back from the matrix, so the
    // reversed parameters invert exactly in either convention. The small-angle forms invert
    // to first order by negated angles (their matrices transpose by that).
    if (form == 1 || form == 2) {
        r = {-r.x, -r.y, -r.z};
    } else {
        const matrix4 m = rotation_matrix_zyx(r.x, r.y, r.z);
        auto e = [&m](size_t row, size_t column) { return m[at(column, row)]; }; // of the transpose
        r.y = std::atan2(e(2, 0), std::hypot(e(2, 1), e(2, 2)));
        r.x = std::atan2(-e(2, 1), e(2, 2));
        r.z = std::atan2(-e(1, 0), e(0, 0));
    }
    const bool no_pivot = c.x == 0.0 && c.y == 0.0 && c.z == 0.0;
    if (form != 2 && no_pivot) {
        ds = -ds / (ds + 1.0);
        const point3 moved = affine(helmert_linear_part(r, ds, k, form)).apply(t);
        t = {-moved.x, -moved.y, -moved.z};
    } else {
        ds = -ds;
        c = {c.x + t.x, c.y + t.y, c.z + t.z};
        t = {-t.x, -t.y, -t.z};
    }
    // Every parameter is kept as computed: a rotation of 1e-9 rad or a scale of 1 ppb moves
    // a point on the Earth's surface by millimetres.
    return ds;
}

double invert_helmert_in_units(point3& c, point3& t, point3& r, double& ds, double length_factor,
                               double angle_factor, double scale_factor, int32_t k, int32_t form)
{
    c = {c.x * length_factor, c.y * length_factor, c.z * length_factor};
    t = {t.x * length_factor, t.y * length_factor, t.z * length_factor};
    r = {r.x * angle_factor, r.y * angle_factor, r.z * angle_factor};
    ds *= scale_factor;
    invert_helmert(c, t, r, ds, k, form);
    c = {c.x / length_factor, c.y / length_factor, c.z / length_factor};
    t = {t.x / length_factor, t.y / length_factor, t.z / length_factor};
    r = {r.x / angle_factor, r.y / angle_factor, r.z / angle_factor};
    ds /= scale_factor;
    return ds;
}

} // namespace Vexlo::geo2
