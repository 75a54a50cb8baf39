// Polynomial datum transformations: the polynomial transforms, the definition of the general,
// reversible, complex, Madrid to ED50 and OSi/OSNI polynomial methods, and the chain step that
// applies them between the geocentric forms of two datums.
//
// A polynomial shifts geographic coordinates: the point (longitude, latitude in degrees) is
// reduced by an origin and scaled, the polynomial is evaluated with the latitude as its first
// variable U and the longitude as its second V, and its two results, divided by an output
// scale, are added to the latitude and the longitude. Polynomials have no inverse transform;
// the operation solves the reverse direction by fixed-point iteration.
#pragma once

#include "geo2/items/area_of_use.h"
#include "geo2/operations/datum_copies.h"
#include "geo2/operations/geo_error.h"
#include "geo2/operations/transformation.h"
#include "geo2/operations/transformation_matrix.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Vexlo::geo2 {

// Polynomial method variants (the transformation's variant number).
enum polynomial_variant : int32_t {
    polynomial_general = 0,
    polynomial_reversible = 1,
    polynomial_complex = 2,
    polynomial_madrid_ed50 = 3,
    polynomial_osi_osni = 1041,
};

// Coefficients of one output for a variant and degree N: general and reversible
// (N + 1)(N + 2) / 2, complex 2N, Madrid to ED50 5, OSi/OSNI (N + 1)^2, any other 0.
int32_t polynomial_coefficient_count(int32_t variant, int32_t degree);
// The degree that a count of coefficients gives (integer arithmetic, square roots truncated).
int32_t polynomial_degree_from_count(int32_t variant, int32_t count);
// Index of the coefficient of U^i V^j: general and reversible (i + j + 1)(i + j + 2) / 2 - i - 1,
// OSi/OSNI j + stride * i, any other 0.
int32_t polynomial_coefficient_index(int32_t variant, int32_t stride, int32_t i, int32_t j);

// The two coefficient lists of a polynomial transform, Count values each.
template <int Count>
class polynomial_coefficients {
protected:
    polynomial_coefficients(const double* a, const double* b)
    {
        std::copy_n(a, Count, a_.begin());
        std::copy_n(b, Count, b_.begin());
    }
    std::array<double, Count> a_{};
    std::array<double, Count> b_{};
};

// The bivariate polynomial of degree N with terms ordered by total degree t = 0 ... N and,
// within one t, by falling power of the first input: 1, u, v, u^2, uv, v^2, u^3, ...
// The first output is sum(a[k] * term), the second sum(b[k] * term); z passes unchanged.
template <int N>
class general_polynomial : public transform, private polynomial_coefficients<(N + 1) * (N + 2) / 2> {
public:
    static_assert(N >= 2 && N <= 6);
    static constexpr int count = (N + 1) * (N + 2) / 2;

    // Reads `count` values from each array.
    general_polynomial(const double* a, const double* b) : polynomial_coefficients<count>(a, b) {}

    point3 apply(const point3& p) const override
    {
        double x = 0.0;
        double y = 0.0;
        size_t k = 0;
        for (int t = 0; t <= N; ++t) {
            for (int j = 0; j <= t; ++j, ++k) {
                const double term = power(p.x, t - j) * power(p.y, j);
                x += this->a_[k] * term;
                y += this->b_[k] * term;
            }
        }
        return {x, y, p.z};
    }
    std::unique_ptr<transform> clone() const override { return std::make_unique<general_polynomial>(*this); }
    // Throws geo_error "geo2::polynomial_N has NO inverse".
    std::unique_ptr<transform> inverse() const override
    {
        throw geo_error("geo2::polynomial_" + std::to_string(N) + " has NO inverse");
    }
    const std::type_info& type() const override { return typeid(general_polynomial); }
    uint32_t tag() const override { return make_tag("pol0") + static_cast<uint32_t>(N); }

private:
    static double power(double v, int n)
    {
        double r = 1.0;
        for (int i = 0; i < n; ++i) {
            r *= v;
        }
        return r;
    }
};

using polynomial_2 = general_polynomial<2>;
using polynomial_3 = general_polynomial<3>;
using polynomial_4 = general_polynomial<4>;
using polynomial_5 = general_polynomial<5>;
using polynomial_6 = general_polynomial<6>;

// The tensor-product polynomial of the OSi/OSNI method: the first output is
// sum over i of u^i * (sum over j of a[i(N + 1) + j] * v^j), the second the same with b.
template <int N>
class polynomial : public transform, private polynomial_coefficients<(N + 1) * (N + 1)> {
public:
    static_assert(N >= 2 && N <= 6);
    static constexpr int count = (N + 1) * (N + 1);

    // Reads `count` values from each array.
    polynomial(const double* a, const double* b) : polynomial_coefficients<count>(a, b) {}

    point3 apply(const point3& p) const override
    {
        double x = 0.0;
        double y = 0.0;
        double ui = 1.0;
        for (int i = 0; i <= N; ++i) {
            double sa = 0.0;
            double sb = 0.0;
            double vj = 1.0;
            for (int j = 0; j <= N; ++j) {
                const size_t k = static_cast<size_t>(i * (N + 1) + j);
                sa += this->a_[k] * vj;
                sb += this->b_[k] * vj;
                vj *= p.y;
            }
            x += ui * sa;
            y += ui * sb;
            ui *= p.x;
        }
        return {x, y, p.z};
    }
    std::unique_ptr<transform> clone() const override { return std::make_unique<polynomial>(*this); }
    // Throws geo_error "geo2::polynomial has NO inverse".
    std::unique_ptr<transform> inverse() const override { throw geo_error("geo2::polynomial has NO inverse"); }
    const std::type_info& type() const override { return typeid(polynomial); }
    uint32_t tag() const override { return make_tag("poln"); }
};

// The chain step of a polynomial definition: both ends geocentric (4113). It converts the input
// to geographic form on the input datum, evaluates the polynomial in its own form (the
// definition's kind, degrees by default), and converts the result to geocentric form on the
// output datum. A result outside the named area carries the mask bit 0x0400; it is computed
// with the polynomial evaluated at the nearest point of the area. An optional Helmert operation
// (the approximation) gives the result's ellipsoidal height.
class transformation_poly_operation : public transformation_operation {
public:
    static constexpr uint16_t outside_mark = 0x0400;

    // Takes both transforms (either may be null); copies the area and the approximation. The
    // polynomial form starts as 274 (radians); the definition sets its own.
    transformation_poly_operation(std::unique_ptr<transform> polynomial, std::unique_ptr<transform> offset,
                                  double input_scale, double output_scale, const area_of_use<double>& area,
                                  const transformation_matrix_operation* approximation);
    transformation_poly_operation(const transformation_poly_operation& other);

    // Sets the form in which the polynomial is evaluated and the tolerance of the reverse
    // iteration in its unit (metre first, then radian, then degree).
    void set_polynomial_form(uint16_t form);
    uint16_t polynomial_form() const { return polynomial_form_; }
    double tolerance() const { return tolerance_; }
    const transform* polynomial_transform() const { return polynomial_.get(); }
    const area_of_use<double>& area() const { return area_; }
    const transformation_matrix_operation* approximation() const
    {
        return approximation_ ? &*approximation_ : nullptr;
    }

    void release() override;
    std::unique_ptr<operation> clone() const override
    {
        return std::make_unique<transformation_poly_operation>(*this);
    }
    void set_owner(operation_owner* new_owner) override;
    int32_t number_nodes(int32_t n) override;
    const position_item& forward(const position_item& position) override;
    const position_item& inverse(const position_item& position) override;
    void clear_positions() override;
    void set_position_names(const std::string& first, const std::string& second, bool reversed) override;
    void set_nodes(int32_t first, int32_t second, bool reversed) override;
    bool to_geographic(position_item& w, const position_item& target) override;
    bool to_geocentric(position_item& w, const position_item& target) override;

    // The forward step on a point in the polynomial form: the shifts are evaluated at the
    // point clamped into the area and added to the point itself; z loses the origin's height.
    // Throws invalid_transformation without a polynomial.
    point3 apply_polynomial(const point3& p) const;
    // The reverse step on a position in any angular unit: the point whose forward step gives
    // it, by fixed-point iteration (at most 20 rounds, the last estimate when it does not
    // converge), returned in the position's unit and named after the input side.
    position_item apply_reverse_polynomial(const position_item& q);

private:
    bool area_is_set() const;
    bool is_outside(const point3& p) const;
    // Converts a position to the polynomial form; throws invalid_transformation when its angle
    // unit cannot be made the polynomial form's.
    void to_polynomial_form(position_item& p, const point3& reported) const;
    // The height that the approximation gives the result r, in the forward or reverse sense;
    // when r is marked (outside or failed), the mean of the approximation's height and that of
    // the polynomial mapped back through the approximation. Nothing escapes from it.
    double approximated_height(const position_item& r, bool forward_direction);
    // Converts w to geocentric form on the datum of `target`; throws invalid_transformation
    // when no datum operation can do it. The mask's failure bits survive the conversion.
    void finish_geocentric(position_item& w, const position_item& target);

    uint16_t polynomial_form_ = kind_geographic_radians;
    std::unique_ptr<transform> polynomial_;
    std::unique_ptr<transform> offset_;
    double input_scale_ = 0.0;
    double output_scale_ = 0.0;
    double tolerance_ = radian_tolerance;
    area_of_use<double> area_;
    std::optional<transformation_matrix_operation> approximation_;
    datum_operation_copies datums_;
};

// The polynomial transformation definition (type 3) in the kind 530 (geographic degrees).
class transformation_polynomial : public transformation {
public:
    int32_t degree = 0;
    std::vector<double> coefficients_a;
    std::vector<double> coefficients_b;
    // Subtracted from the point before evaluation: longitude, latitude (degrees), height (m).
    point3 origin{};
    // Multiplies the reduced longitude and latitude; a value within 2.2e-16 of 0 means none.
    double input_scale = 1.0;
    // Divides the two polynomial results; a value within 2.2e-16 of 0 means none.
    double output_scale = 1.0;
    // West, south, east, north in degrees; the evaluation point is clamped to it, and results
    // outside it are marked, only when it has a name and ordered bounds. Unnamed by default.
    area_of_use<double> evaluation_area;

    // From arrays: both vectors get exactly count(variant, degree) values when both arrays are
    // given, otherwise they stay empty. An inner definition that is an identity is dropped.
    transformation_polynomial(int32_t variant, int32_t polynomial_degree, const double* a, const double* b,
                              const point3& origin_point, double m, double k, const area_of_use<double>& area,
                              std::unique_ptr<transformation_matrix> inner);
    // From vectors: both keep the first min(n_a, n_b) values, and the degree follows from that
    // count, so no coefficient is read that is not stored.
    transformation_polynomial(int32_t variant, const std::vector<double>& a, const std::vector<double>& b,
                              const point3& origin_point, double m, double k, const area_of_use<double>& area,
                              std::unique_ptr<transformation_matrix> inner);
    transformation_polynomial(const transformation_polynomial& other);
    ~transformation_polynomial() override = default;

    std::unique_ptr<geo2::operation> create_operation() override;
    int32_t operation_kind() const override { return operation_transformation_poly; }
    std::unique_ptr<geo2::transformation> clone() const override
    {
        return std::make_unique<transformation_polynomial>(*this);
    }
    // An identity for empty or unequal coefficient lists; polynomial_2 ... polynomial_6 for the
    // general and reversible variants, polynomial<2> ... <6> for OSi/OSNI; null otherwise
    // (complex and Madrid to ED50 polynomials are named but not applied).
    std::unique_ptr<transform> make_transform() const override;
    bool is_identity() const override;
    int32_t epsg_method() const override;
    std::string default_method_name() const override;

    void set_coefficients(const std::vector<double>& a, const std::vector<double>& b);
    void set_coefficients(const double* a, const double* b);
    // Keeps a clone; an empty argument or an identity clears the inner definition.
    void set_inner_transformation(const transformation_matrix* inner);
    void set_inner_transformation(std::unique_ptr<transformation_matrix> inner);
    const transformation_matrix* inner_transformation() const { return inner_.get(); }

private:
    std::unique_ptr<transformation_matrix> inner_;
};

// The built-in OSi/OSNI polynomial "Ireland" (degree 3, arc-second results) with the given
// inner Helmert definition (may be null).
std::unique_ptr<transformation_polynomial> make_ireland_polynomial(std::unique_ptr<transformation_matrix> inner);
// The built-in reversible polynomial "North Sea" (degree 4, degree results), with its area of
// use "North Sea".
std::unique_ptr<transformation_polynomial> make_north_sea_polynomial();

} // namespace Vexlo::geo2
