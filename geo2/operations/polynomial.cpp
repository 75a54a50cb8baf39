/*
 * Evaluates bivariate polynomials as small shifts of longitude and latitude and applies them
 * between the geocentric forms of two datums. A definition holds coefficients, origin, scales and
 * area; create_operation turns them into a chain step that owns its own transforms. Going forward,
 * the step converts the input to geographic form, adds the shift, optionally replaces the height
 * with one from a Helmert approximation, and returns to geocentric form. Going back, it iterates
 * on the same forward shift. Both directions share the input, output and work positions, so a
 * returned reference shows new values after the next computation.
 */
#include "geo2/operations/polynomial.h"

#include "geo2/items/position_item.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace Vexlo::geo2 {

namespace {

constexpr int max_reverse_rounds = 20;

// Truncates the root, and gives 0 for zero or negative input so that no NaN reaches the integer
// cast. The 64-bit argument leaves room for 8 * count + 1.
int32_t isqrt(int64_t n) { return n <= 0 ? 0 : static_cast<int32_t>(std::sqrt(static_cast<double>(n))); }

// The template template parameter lets one switch turn a run-time degree into either polynomial
// class. Both classes assert degrees 2 to 6 at compile time, so another degree must yield null
// here instead of an instantiation. The constructor reads the full coefficient count from both
// arrays, so the caller checks their length first.
template <template <int> class T>
std::unique_ptr<transform> make_of_degree(int32_t degree, const double* a, const double* b)
{
    switch (degree) {
    case 2:
        return std::make_unique<T<2>>(a, b);
    case 3:
        return std::make_unique<T<3>>(a, b);
    case 4:
        return std::make_unique<T<4>>(a, b);
    case 5:
        return std::make_unique<T<5>>(a, b);
    case 6:
        return std::make_unique<T<6>>(a, b);
    default:
        return nullptr;
    }
}

} // namespace

int32_t polynomial_coefficient_count(int32_t variant, int32_t degree)
{
    switch (variant) {
    case polynomial_general:
    case polynomial_reversible:
        // Counts the terms U^i V^j with i + j up to the degree: degree 4 gives 5 * 6 / 2 = 15.
        return (degree + 1) * (degree + 2) / 2;
    case polynomial_complex:
        return 2 * degree;
    case polynomial_madrid_ed50:
        return 5;
    case polynomial_osi_osni:
        // Both powers run from 0 to the degree independently, so degree 3 gives 4 * 4 = 16.
        return (degree + 1) * (degree + 1);
    default:
        return 0;
    }
}

int32_t polynomial_degree_from_count(int32_t variant, int32_t count)
{
    switch (variant) {
    case polynomial_general:
    case polynomial_reversible:
        // Solves (N + 1)(N + 2) / 2 = count for N. With 15 values the root of 121 is 11 and N is
        // 4; with 14 the root of 113 truncates to 10 and N is 3, so an incomplete set falls back
        // to the highest degree it fills.
        return (isqrt(8 * static_cast<int64_t>(count) + 1) - 3) / 2;
    case polynomial_complex:
        return count / 2;
    case polynomial_madrid_ed50:
        return 1;
    case polynomial_osi_osni:
        // 16 values give degree 3, while 15 give 3 - 1 = 2, the largest full square that fits.
        return isqrt(count) - 1;
    default:
        return 0;
    }
}

int32_t polynomial_coefficient_index(int32_t variant, int32_t stride, int32_t i, int32_t j)
{
    switch (variant) {
    case polynomial_general:
    case polynomial_reversible:
        // Terms are grouped by total degree and start with the highest power of U. For U V this is
        // 3 * 4 / 2 - 1 - 1 = 4, and for V^2 it is 6 - 0 - 1 = 5. The stride plays no part in this
        // layout.
        return (i + j + 1) * (i + j + 2) / 2 - i - 1;
    case polynomial_osi_osni:
        // The stride is the row length, degree + 1: with stride 4, U^2 V is at 1 + 4 * 2 = 9.
        return j + stride * i;
    default:
        return 0;
    }
}

// The operation.

transformation_poly_operation::transformation_poly_operation(std::unique_ptr<transform> polynomial,
                                                             std::unique_ptr<transform> offset, double input_scale,
                                                             double output_scale, const area_of_use<double>& area,
                                                             const transformation_matrix_operation* approximation)
    : transformation_operation(operation_transformation_poly, kind_geocentric_metres, {}, {}),
      polynomial_(std::move(polynomial)), offset_(std::move(offset)), input_scale_(input_scale),
      output_scale_(output_scale), area_(area)
{
    // The approximation is copied, so the caller's object may go away after construction. The copy
    // must have the same owner as this step.
    if (approximation) {
        approximation_.emplace(*approximation);
        approximation_->set_owner(owner_);
    }
    set_polynomial_form(kind_geographic_radians);
}

// The transforms are held by unique pointers and are therefore cloned, with null staying null. The
// datum operations are left out of the list, so the copy starts with a default set that ensure
// prepares when a conversion needs it.
transformation_poly_operation::transformation_poly_operation(const transformation_poly_operation& other)
    : transformation_operation(other), polynomial_form_(other.polynomial_form_),
      polynomial_(other.polynomial_ ? other.polynomial_->clone() : nullptr),
      offset_(other.offset_ ? other.offset_->clone() : nullptr), input_scale_(other.input_scale_),
      output_scale_(other.output_scale_), tolerance_(other.tolerance_), area_(other.area_),
      approximation_(other.approximation_)
{
}

// Form and tolerance are set together because the reverse iteration compares its error in the unit
// of the form. Changing one alone would make the iteration stop too early or too late.
void transformation_poly_operation::set_polynomial_form(uint16_t form)
{
    polynomial_form_ = form;
    tolerance_ = kind_tolerance(form);
}

// After this the step can no longer compute: apply_polynomial throws once the polynomial is gone.
void transformation_poly_operation::release()
{
    polynomial_.reset();
    offset_.reset();
    approximation_.reset();
    datums_.reset();
}

void transformation_poly_operation::set_owner(operation_owner* new_owner)
{
    operation::set_owner(new_owner);
    if (approximation_) {
        approximation_->set_owner(new_owner);
    }
}

int32_t transformation_poly_operation::number_nodes(int32_t n)
{
    if (!approximation_) {
        return operation::number_nodes(n);
    }
    // The input takes n, the approximation numbers itself from n + 1, and the value it returns
    // becomes the output number. The caller continues one past that.
    input_number_ = n;
    output_number_ = approximation_->number_nodes(n + 1);
    return output_number_ + 1;
}

void transformation_poly_operation::clear_positions()
{
    operation::clear_positions();
    if (approximation_) {
        approximation_->clear_positions();
    }
    datums_.clear_positions();
}

// The base call comes first because the datum operations take their names from input_ and output_
// afterwards. The approximation gets the names in the order given, whatever the reversed flag
// says.
void transformation_poly_operation::set_position_names(const std::string& first, const std::string& second,
                                                       bool reversed)
{
    operation::set_position_names(first, second, reversed);
    if (approximation_) {
        approximation_->set_position_names(first, second, false);
    }
    datums_.set_names(input_.name, output_.name);
}

// Follows the same order as the names: base first, then the approximation unreversed, then the
// datum operations with the node ids read from the two end positions.
void transformation_poly_operation::set_nodes(int32_t first, int32_t second, bool reversed)
{
    operation::set_nodes(first, second, reversed);
    if (approximation_) {
        approximation_->set_nodes(first, second, false);
    }
    datums_.set_nodes(input_.node_id, output_.node_id);
}

// The step's own datum operations are tried first, and the base conversion runs only when they
// report false. ensure is called before either, with the current owner and end names.
bool transformation_poly_operation::to_geographic(position_item& w, const position_item& target)
{
    datums_.ensure(owner_, input_.name, output_.name);
    return datums_.to_geographic(w, target) || operation::to_geographic(w, target);
}

bool transformation_poly_operation::to_geocentric(position_item& w, const position_item& target)
{
    datums_.ensure(owner_, input_.name, output_.name);
    return datums_.to_geocentric(w, target) || operation::to_geocentric(w, target);
}

// Guards the clamping as well as the marking, since std::clamp requires ordered bounds. An area
// from west 170 to east -170 counts as not set, and so does one without a name.
bool transformation_poly_operation::area_is_set() const
{
    return !area_.name.empty() && area_.west <= area_.east && area_.south <= area_.north;
}

// Points on a bound are inside, and height is ignored. The point must be in the polynomial form,
// the unit in which the bounds are compared.
bool transformation_poly_operation::is_outside(const point3& p) const
{
    return area_is_set() && (p.x < area_.west || p.x > area_.east || p.y < area_.south || p.y > area_.north);
}

point3 transformation_poly_operation::apply_polynomial(const point3& p) const
{
    // Work on a copy: clamping, origin and scale affect only where the polynomial is evaluated,
    // while the original point is still needed for the sum at the end.
    point3 reduced = p;
    if (area_is_set()) {
        reduced.x = std::clamp(reduced.x, area_.west, area_.east);
        reduced.y = std::clamp(reduced.y, area_.south, area_.north);
    }
    if (offset_) {
        // Clamping has to precede this, because the bounds are absolute coordinates and the
        // reduced point is relative to the origin.
        reduced = offset_->apply(reduced);
    }
    if (std::fabs(input_scale_) > zero_limit) {
        reduced.x *= input_scale_;
        reduced.y *= input_scale_;
    }
    if (!polynomial_) {
        throw invalid_transformation(this, p);
    }
    double dx = 0.0;
    double dy = 0.0;
    if (polynomial_form_ & kind_geographic) {
        // Latitude is the first variable, longitude the second.
        const point3 s = polynomial_->apply({reduced.y, reduced.x, reduced.z});
        // The first output, from the a coefficients, is the latitude shift and the second, from b,
        // the longitude shift, so the results are swapped back to x = longitude.
        dx = s.y;
        dy = s.x;
    } else {
        const point3 s = polynomial_->apply(reduced);
        dx = s.x;
        dy = s.y;
    }
    // The same near-zero test as for the input scale means "no scaling" and also prevents a
    // division by zero.
    if (std::fabs(output_scale_) > zero_limit) {
        dx /= output_scale_;
        dy /= output_scale_;
    }
    // The shift is added to the unclamped point. With a northern bound of 62, a point at latitude
    // 63 moves by the shift found at 62 and does not jump to the edge.
    return {p.x + dx, p.y + dy, reduced.z};
}

// The reported point is passed separately so that the exception carries the coordinates as they
// were before the conversion.
void transformation_poly_operation::to_polynomial_form(position_item& p, const point3& reported) const
{
    if (!p.convert_angles(polynomial_form_)) {
        throw invalid_transformation(this, reported);
    }
}

position_item transformation_poly_operation::apply_reverse_polynomial(const position_item& q)
{
    position_item s = q;
    to_polynomial_form(s, q.point);
    const point3 t = s.point;
    point3 f = apply_polynomial(t);
    // The first error is simply the shift at the target point itself. With a constant shift of
    // 0.001 and target 10, the first estimate is 9.999, its forward result is 10, and the loop
    // ends in the first round.
    point3 e{f.x - t.x, f.y - t.y, f.z - t.z};
    point3 g = t;
    for (int round = 0; round < max_reverse_rounds; ++round) {
        g = {g.x - e.x, g.y - e.y, g.z - e.z};
        f = apply_polynomial(g);
        e = {f.x - t.x, f.y - t.y, f.z - t.z};
        // Only x and y decide convergence. The forward step changes z by a constant, so the first
        // correction already settles it. The test follows the new evaluation, so the g that is
        // kept is the one that was checked.
        if (std::fabs(e.x) < tolerance_ && std::fabs(e.y) < tolerance_) {
            break;
        }
    }
    s.point = g;
    s.node_id = input_.node_id;
    s.name = input_.name;
    s.valid_mask |= 0x000F;
    // A mark carried in by the source position is dropped first, so the bit describes this result
    // alone.
    s.valid_mask &= static_cast<uint16_t>(~outside_mark);
    // Must run before the angles return to the caller's unit, because the area bounds are compared
    // in the polynomial form.
    if (is_outside(g)) {
        s.valid_mask |= outside_mark;
    }
    s.convert_angles(q.kind);
    return s;
}

void transformation_poly_operation::finish_geocentric(position_item& w, const position_item& target)
{
    // Saves the high mask byte, which includes the outside mark, because the conversion may
    // rewrite the mask.
    const uint16_t failures = w.valid_mask & 0xFF00;
    to_geocentric(w, target);
    // Success is judged by the kind the position ends up with, not by the return value of the
    // conversion.
    if (!(w.kind & kind_geocentric)) {
        throw invalid_transformation(this, w.point);
    }
    w.valid_mask |= failures;
}

const position_item& transformation_poly_operation::forward(const position_item& position)
{
    // A non-null answer from settled is returned as it is, and the work positions stay untouched.
    if (const position_item* done = settled(position, true)) {
        return *done;
    }
    // Stored before anything else because the conversion below uses input_ as its target and
    // approximated_height later starts from it.
    input_.store(position.point);
    position_item& r = work_;
    r.assign_values(position);
    to_geographic(r, input_);

    // A second work position keeps r in its own angular unit, which is needed to convert the
    // shifted result back.
    position_item& s = work2_;
    s.assign_values(r);
    to_polynomial_form(s, r.point);
    s.point = apply_polynomial(s.point);
    s.node_id = output_.node_id;
    s.name = output_.name;
    s.valid_mask |= 0x000F;
    s.valid_mask &= static_cast<uint16_t>(~outside_mark);
    if (is_outside(s.point)) {
        s.valid_mask |= outside_mark;
    }
    s.convert_angles(r.kind);
    r = s;
    if (approximation_) {
        // Placed after the copy, since the height calculation reads the shifted point and its mask
        // from r, and before the geocentric conversion, which blends the height into x, y and z.
        r.point.z = approximated_height(r, true);
    }
    finish_geocentric(r, output_);
    output_.point = r.point;
    output_.valid_mask = r.valid_mask;
    return output_;
}

const position_item& transformation_poly_operation::inverse(const position_item& position)
{
    if (const position_item* done = settled(position, false)) {
        return *done;
    }
    // Mirrors forward with the ends exchanged: output_ is now the starting point for both the
    // datum conversion and the approximation.
    output_.store(position.point);
    position_item& r = work_;
    r.assign_values(position);
    to_geographic(r, output_);
    r = apply_reverse_polynomial(r);
    if (approximation_) {
        r.point.z = approximated_height(r, false);
    }
    finish_geocentric(r, input_);
    input_.point = r.point;
    input_.valid_mask = r.valid_mask;
    return input_;
}

// An exception before the first height is known yields 0; one during the second pass keeps the
// approximation's height.
double transformation_poly_operation::approximated_height(const position_item& r, bool forward_direction)
{
    // Forward: the approximation maps the input position to the output datum; reverse: the
    // output position back to the input datum.
    const position_item& from = forward_direction ? input_ : output_;
    const position_item& to = forward_direction ? output_ : input_;
    double height = 0.0;
    try {
        position_item w;
        w.assign_values(forward_direction ? approximation_->forward(from) : approximation_->inverse(from));
        w.node_id = to.node_id;
        w.name = to.name;
        to_geographic(w, to);
        height = w.point.z;
        // An unmarked result takes the approximation's height directly. The bits tested include
        // the outside mark 0x0400.
        if ((r.valid_mask & 0x0F00) == 0) {
            return height;
        }
        // Maps the polynomial's position, at the approximated height, back to the starting datum
        // to see how far the heights disagree. With height 100, r at 60 and 52 coming back, the
        // result is 100 + (60 - 52) / 2 = 104.
        w.point = {r.point.x, r.point.y, height};
        w.valid_mask |= 0x000F;
        to_geocentric(w, to);
        w.assign_values(forward_direction ? approximation_->inverse(w) : approximation_->forward(w));
        w.node_id = from.node_id;
        w.name = from.name;
        to_geographic(w, from);
        return height + (r.point.z - w.point.z) * 0.5;
    } catch (const std::exception&) {
        return height;
    }
}

// The definition.

namespace {

// Turns a negative count into 0 before the cast; a complex polynomial of degree -1 gives -2, which
// as a size_t would be enormous.
size_t stored_count(int32_t variant, int32_t degree)
{
    const int32_t n = polynomial_coefficient_count(variant, degree);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

} // namespace

transformation_polynomial::transformation_polynomial(int32_t variant, int32_t polynomial_degree, const double* a,
                                                     const double* b, const point3& origin_point, double m,
                                                     double k, const area_of_use<double>& area,
                                                     std::unique_ptr<transformation_matrix> inner)
    : transformation(3, kind_geographic_degrees, point3{}, 1.0), degree(polynomial_degree), origin(origin_point),
      input_scale(m), output_scale(k), evaluation_area(area)
{
    // The variant must be set before the coefficients, since their count depends on it and on the
    // degree from the initializer list.
    set_variant(variant, false);
    set_coefficients(a, b);
    set_inner_transformation(std::move(inner));
}

transformation_polynomial::transformation_polynomial(int32_t variant, const std::vector<double>& a,
                                                     const std::vector<double>& b, const point3& origin_point,
                                                     double m, double k, const area_of_use<double>& area,
                                                     std::unique_ptr<transformation_matrix> inner)
    : transformation(3, kind_geographic_degrees, point3{}, 1.0), origin(origin_point), input_scale(m),
      output_scale(k), evaluation_area(area)
{
    // The variant comes first here too, because the degree is derived from it and the number of
    // values.
    set_variant(variant, false);
    set_coefficients(a, b);
    set_inner_transformation(std::move(inner));
}

transformation_polynomial::transformation_polynomial(const transformation_polynomial& other)
    : transformation(other), degree(other.degree), origin(other.origin), input_scale(other.input_scale),
      output_scale(other.output_scale), evaluation_area(other.evaluation_area)
{
    set_coefficients(other.coefficients_a, other.coefficients_b);
    // Passing the raw pointer selects the overload that clones, so the two definitions never share
    // an inner one.
    set_inner_transformation(other.inner_.get());
}

void transformation_polynomial::set_coefficients(const std::vector<double>& a, const std::vector<double>& b)
{
    // Cutting both lists to the shorter length keeps them paired. For OSi/OSNI, 16 and 15 values
    // leave 15 in each list and a degree of 2, which uses the first 9.
    const size_t n = std::min(a.size(), b.size());
    degree = polynomial_degree_from_count(variant(), static_cast<int32_t>(n));
    coefficients_a.assign(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n));
    coefficients_b.assign(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
}

// Both arrays must hold the full count for the current variant and degree. If either is null, the
// stored lists stay as they were.
void transformation_polynomial::set_coefficients(const double* a, const double* b)
{
    if (!a || !b) {
        return;
    }
    const size_t n = stored_count(variant(), degree);
    coefficients_a.assign(a, a + n);
    coefficients_b.assign(b, b + n);
}

void transformation_polynomial::set_inner_transformation(const transformation_matrix* inner)
{
    if (!inner || inner->is_identity()) {
        inner_.reset();
        return;
    }
    // A matrix definition clones into its own class (a time-dependent one stays one).
    inner_.reset(static_cast<transformation_matrix*>(inner->clone().release()));
}

// Takes ownership without cloning, unlike the overload for a raw pointer.
void transformation_polynomial::set_inner_transformation(std::unique_ptr<transformation_matrix> inner)
{
    if (!inner || inner->is_identity()) {
        inner_.reset();
        return;
    }
    inner_ = std::move(inner);
}

// Judges the lists by size alone: coefficients that are all zero still count as a polynomial.
bool transformation_polynomial::is_identity() const
{
    return coefficients_a.empty() || coefficients_a.size() != coefficients_b.size();
}

std::unique_ptr<transform> transformation_polynomial::make_transform() const
{
    if (is_identity()) {
        return std::make_unique<identity>();
    }
    // The degree and the lists are public and can be changed separately, so the length is checked
    // again before the transform constructors read from the raw pointers.
    const size_t needed = stored_count(variant(), degree);
    if (needed == 0 || coefficients_a.size() < needed) {
        return nullptr;
    }
    switch (variant()) {
    case polynomial_osi_osni:
        return make_of_degree<polynomial>(degree, coefficients_a.data(), coefficients_b.data());
    case polynomial_general:
    case polynomial_reversible:
        return make_of_degree<general_polynomial>(degree, coefficients_a.data(), coefficients_b.data());
    default:
        return nullptr;
    }
}

std::unique_ptr<geo2::operation> transformation_polynomial::create_operation()
{
    std::unique_ptr<transform> shift = make_transform();
    if (!shift) {
        return nullptr;
    }
    if (is_identity()) {
        // The identity maps a point to itself, which as a shift would add the point to itself:
        // a definition that changes nothing gets a polynomial whose shifts are all zero.
        const std::array<double, polynomial_2::count> zeros{};
        shift = std::make_unique<polynomial_2>(zeros.data(), zeros.data());
    }
    // The offset adds, hence the negated origin. With origin (-7.7, 53.5), the point (-8, 53)
    // becomes (-0.3, -0.5).
    auto reduce = std::make_unique<geo2::offset>(point3{-origin.x, -origin.y, -origin.z});
    std::optional<transformation_matrix_operation> inner_operation;
    if (inner_) {
        inner_operation.emplace(*inner_);
    }
    // The step copies the inner operation, so passing a pointer to the local optional is enough.
    auto op = std::make_unique<transformation_poly_operation>(std::move(shift), std::move(reduce), input_scale,
                                                              output_scale, evaluation_area,
                                                              inner_operation ? &*inner_operation : nullptr);
    // The constructor starts in radians. Without this call, an origin and area given in degrees
    // would be applied to radian values, and the tolerance would be in the wrong unit.
    op->set_polynomial_form(static_cast<uint16_t>(kind()));
    return op;
}

// A code and an evaluable transform are separate matters: general degree 5 can be built but gives
// -1 here, while reversible degree 13 has a code but no transform.
int32_t transformation_polynomial::epsg_method() const
{
    switch (variant()) {
    case polynomial_general:
        switch (degree) {
        case 2:
            return 9645;
        case 3:
            return 9646;
        case 4:
            return 9647;
        case 6:
            return 9648;
        default:
            return -1;
        }
    case polynomial_reversible:
        switch (degree) {
        case 2:
            return 9649;
        case 3:
            return 9650;
        case 4:
            return 9651;
        case 13:
            return 9654;
        default:
            return -1;
        }
    case polynomial_complex:
        return degree == 2 ? 9652 : degree == 3 ? 9653 : -1;
    case polynomial_madrid_ed50:
        return 9617;
    case polynomial_osi_osni:
        return 9648;
    default:
        return -1;
    }
}

// For the first three variants the name depends on epsg_method, so a degree without a code is
// reported as an unknown operation.
std::string transformation_polynomial::default_method_name() const
{
    const std::string degree_text = std::to_string(degree);
    switch (variant()) {
    case polynomial_general:
        return epsg_method() > 0 ? "General Polynomial of Degree " + degree_text : "unknown operation";
    case polynomial_reversible:
        return epsg_method() > 0 ? "Reversible Polynomial of Degree " + degree_text : "unknown operation";
    case polynomial_complex:
        return epsg_method() > 0 ? "Complex Polynomial of Degree " + degree_text : "unknown operation";
    case polynomial_madrid_ed50:
        return "Madrid to ED50 Polynomial";
    case polynomial_osi_osni:
        return "OSi/OSNI Polynomial";
    default:
        return "unknown transformation";
    }
}

std::unique_ptr<transformation_polynomial> make_ireland_polynomial(std::unique_ptr<transformation_matrix> inner)
{
    // Index 4i + j: i the power of the reduced latitude, j of the reduced longitude; results in
    // arc-seconds. Origin 7 deg 42' W, 53 deg 30' N; area 10 deg 33' W to 5 deg 20' W,
    // 51 deg 23' N to 55 deg 25' N.
    static constexpr double a[16] = {0.763,  0.123,  0.183, -0.374, -4.487,  -0.515,  0.414,  13.11,
                                     0.215,  -0.57,  5.703, 113.743, -0.265, 2.852,   -61.678, -265.898};
    static constexpr double b[16] = {-2.81,   -4.68,   0.17,     2.163,  -0.341,  -0.119,  3.913,  18.867,
                                     1.196,   4.877,   -27.795,  -284.294, -0.887, -46.666, -95.377, -853.95};
    // The bounds are passed as west, east, south, north. The name matters beyond display, as an
    // unnamed area would neither clamp nor mark.
    const area_of_use<double> area("Ireland", -10.55, -5.333333333333333, 51.38333333333332, 55.416666666666664);
    // The 0.1 scales the reduced coordinates and 3600 turns arc-seconds into degrees. At the
    // origin only the constant terms remain: latitude moves by 0.763 / 3600, about 0.000212
    // degrees, and longitude by -2.81 / 3600, about -0.000781.
    auto made = std::make_unique<transformation_polynomial>(polynomial_osi_osni, 3, a, b, point3{-7.7, 53.5, 0.0},
                                                             0.1, 3600.0, area, std::move(inner));
    made->name = "Ireland";
    return made;
}

std::unique_ptr<transformation_polynomial> make_north_sea_polynomial()
{
    // Terms 1, U, V, U^2, UV, V^2, ... with U the reduced latitude and V the longitude; results
    // in degrees. Origin 0 deg E, 55 deg N; area 5 deg 03' W to 11 deg 08' E, 51 deg 01' N to
    // 62 deg N.
    static constexpr double a[15] = {-5.56098e-06,  -1.55391e-06, -4.0262e-07,   -5.09693e-07, -8.19775e-07,
                                     -2.47592e-07,  1.36682e-07,  1.86198e-07,   1.2335e-07,   5.68797e-08,
                                     -2.32217e-09,  -7.69931e-09, -7.86953e-09,  -6.12216e-09, -4.01382e-09};
    static constexpr double b[15] = {1.48944e-05,  2.68191e-06,  2.4529e-06,   2.944e-07,    1.5226e-06,
                                     9.10592e-07,  -3.68241e-07, -8.51732e-07, -5.66713e-07, -1.85188e-07,
                                     2.84312e-08,  6.84853e-08,  5.00828e-08,  4.15937e-08,  7.62236e-09};
    const area_of_use<double> area("North Sea", -5.05, 11.133333333333333, 51.016666666666666, 62.0);
    // Degree 4 needs exactly the 15 values of each array. Both scales are 1 because the results
    // are already in degrees, and without an inner definition the height is carried over, not
    // approximated.
    auto made = std::make_unique<transformation_polynomial>(polynomial_reversible, 4, a, b, point3{0.0, 55.0, 0.0},
                                                             1.0, 1.0, area, nullptr);
    made->name = "North Sea";
    return made;
}

} // namespace Vexlo::geo2
