// Polynomial datum transformations: counts and transforms, the definition's methods, and the
// chain step forward and reverse against the independent formulas of
// data/datum_methods_oracle.py (EPSG Guidance Note 7-2), with the approximating Helmert height
// against PROJ's cct.
#include "cct_oracle.h"
#include "python_oracle.h"
#include "two_datum_chain.h"

#include "geo2/operations/polynomial.h"

#include "testing/test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using namespace Vexlo::geo2;

// A named namespace: the test sources are compiled together.
namespace polynomial_tests {

namespace {

// Pi / 180, the factor from degrees to radians. The oracles and expected values here are in
// degrees, while the geocentric conversions and the chain use radians.
constexpr double deg = 0.017453292519943295;

// Longitude, latitude and height of a result, with x and y in degrees and z in metres, next to the
// validity mask the operation gave it.
struct geographic_result {
    point3 degrees;
    uint16_t mask;
};

// A point (degrees) of one datum through the operation's forward or inverse step directly, so
// that the result's mask is seen as the operation leaves it.
geographic_result run_step(two_datum_chain& setup, const point3& p, bool forward)
{
    // The ellipsoids change places with the direction: the input belongs to the datum the step
    // starts from, and the output is read on the other one.
    const ellipsoid& from = forward ? setup.source.ellipsoid : setup.target.ellipsoid;
    const ellipsoid& to = forward ? setup.target.ellipsoid : setup.source.ellipsoid;
    // The operation takes and returns geocentric metres, so the point is converted before the step
    // and back after it.
    const point3 c = geographic_to_geocentric(from).apply({p.x * deg, p.y * deg, p.z});
    const position_item given("", forward ? 0 : 1, kind_geocentric_metres, c);
    const position_item& out =
        forward ? setup.transformation_op->forward(given) : setup.transformation_op->inverse(given);
    // Going forward the result must carry the target's number 1, in reverse the source's number 0.
    EXPECT_TRUE(out.is_at(forward ? 1 : 0, kind_geocentric_metres));
    const point3 g = geocentric_to_geographic(to).apply(out.point);
    return {{g.x / deg, g.y / deg, g.z}, out.valid_mask};
}

std::string area_argument(const area_of_use<double>& area)
{
    // The name decides whether there is an area: bounds without a name are passed on as "none".
    if (area.name.empty()) {
        return "none";
    }
    // Large enough for the longest output: four numbers of at most 24 characters, three commas and
    // the terminating zero make 100.
    char text[128];
    std::snprintf(text, sizeof text, "%.17g,%.17g,%.17g,%.17g", area.west, area.south, area.east, area.north);
    return text;
}

// Hands the definition's own parameters to the Python script, so a case is described once and
// evaluated by two separate implementations. The arguments are positional, with all A coefficients
// ahead of all B coefficients.
std::vector<std::vector<double>> polynomial_oracle(const transformation_polynomial& d,
                                                   const std::vector<point3>& points)
{
    using python_oracle::number;
    std::vector<std::string> arguments = {"polynomial",
                                          d.variant() == polynomial_osi_osni ? "tensor" : "general",
                                          std::to_string(d.degree),
                                          number(d.origin.x),
                                          number(d.origin.y),
                                          number(d.origin.z),
                                          number(d.input_scale),
                                          number(d.output_scale),
                                          area_argument(d.evaluation_area)};
    // Both coefficient vectors must hold at least this many values, because the loops below index
    // them without a check.
    const size_t n = static_cast<size_t>(polynomial_coefficient_count(d.variant(), d.degree));
    for (size_t k = 0; k < n; ++k) {
        arguments.push_back(number(d.coefficients_a[k]));
    }
    for (size_t k = 0; k < n; ++k) {
        arguments.push_back(number(d.coefficients_b[k]));
    }
    std::vector<std::vector<double>> rows;
    for (const point3& p : points) {
        rows.push_back({p.x, p.y, p.z});
    }
    return python_oracle::run(std::string(VEXLO_TEST_DATA_DIR) + "/datum_methods_oracle.py", arguments, rows);
}

// Gives repeatable coefficients that vary in sign and shrink with the index, so high powers do not
// swamp the result. With scale 2 and phase 0.3 the first two are 2 * sin(0.3) = 0.591 and 2 *
// sin(1.3) / 2 = 0.964.
std::vector<double> made_up_coefficients(size_t n, double scale, double phase)
{
    std::vector<double> c;
    for (size_t k = 0; k < n; ++k) {
        c.push_back(scale * std::sin(static_cast<double>(k) + phase) / static_cast<double>(k + 1));
    }
    return c;
}

// Owns its definition, so a case can be moved but not copied; the test that uses it moves the
// definition on into a chain.
struct polynomial_case {
    const char* what;
    std::unique_ptr<transformation_polynomial> definition;
    std::vector<point3> points; // degrees, metres
};

std::vector<polynomial_case> polynomial_cases()
{
    std::vector<polynomial_case> cases;
    const area_of_use<double> no_area;
    // A and B get different scales and phases, so outputs exchanged by mistake would not pass. The
    // last argument leaves out the inner Helmert definition.
    auto general = [&](int degree, const point3& origin, double m, double k, const area_of_use<double>& area) {
        const size_t n = static_cast<size_t>(polynomial_coefficient_count(polynomial_general, degree));
        return std::make_unique<transformation_polynomial>(polynomial_general, made_up_coefficients(n, 2.0, 0.3),
                                                           made_up_coefficients(n, -3.0, 1.1), origin, m, k, area,
                                                           nullptr);
    };
    // The first point is the polynomial's origin, where the powers of u and v vanish and only the
    // constant terms are left.
    cases.push_back({"general degree 2", general(2, {5.0, 55.0, 0.0}, 1.0, 3600.0, no_area),
                     {{5.0, 55.0, 0.0}, {6.5, 54.2, 120.0}, {3.1, 57.9, -20.0}}});
    // Points such as (-12, 47) lie beyond the bounds and test the evaluation outside the area; the
    // origin's height of 12.5 m must not disturb the result.
    cases.push_back({"general degree 3 with area and origin height",
                     general(3, {-3.0, 40.0, 12.5}, 0.1, 3600.0, area_of_use<double>("Test", -10.0, 5.0, 35.0, 45.0)),
                     {{-3.0, 40.0, 0.0}, {2.0, 44.0, 300.0}, {7.5, 40.0, 0.0}, {-4.0, 30.0, 10.0}, {-12.0, 47.0, 0.0}}});
    cases.push_back({"general degree 5", general(5, {10.0, 60.0, 0.0}, 0.5, 3600.0, no_area),
                     {{10.0, 60.0, 0.0}, {11.5, 61.2, 50.0}, {8.2, 58.9, 0.0}}});
    cases.push_back({"general degree 6", general(6, {10.0, 60.0, 0.0}, 0.5, 3600.0, no_area),
                     {{10.0, 60.0, 0.0}, {11.5, 61.2, 50.0}, {8.2, 58.9, 0.0}}});
    cases.push_back({"North Sea", make_north_sea_polynomial(),
                     {{0.0, 55.0, 0.0}, {3.0, 56.5, 40.0}, {-4.0, 52.0, 0.0}, {8.0, 61.9, 0.0}, {2.0, 64.0, 0.0},
                      {-8.0, 50.0, 0.0}}});
    cases.push_back({"Ireland", make_ireland_polynomial(nullptr),
                     {{-7.7, 53.5, 0.0}, {-6.3, 54.6, 80.0}, {-9.9, 51.6, 0.0}, {-5.4, 55.4, 0.0}, {-12.0, 53.0, 0.0},
                      {-7.0, 56.5, 0.0}}});
    return cases;
}

// The tolerance of the default polynomial form (degrees).
constexpr double degree_tolerance_value = 8.993206178094346e-10;

} // namespace

TEST(Polynomial, CountsDegreesIndexesAndTransforms)
{
    // Variants 0 and 1 have (N + 1)(N + 2) / 2 terms, so degree 6 gives 28. Variant 1041 has a
    // full square of (N + 1)^2, so degree 3 gives 16. An unknown variant such as 8 has none.
    const struct {
        int32_t variant, degree, count;
    } counts[] = {{0, 2, 6}, {0, 6, 28}, {1, 4, 15}, {2, 3, 6}, {3, 7, 5}, {1041, 3, 16}, {1041, 6, 49}, {8, 3, 0}};
    for (const auto& c : counts) {
        EXPECT_EQ(polynomial_coefficient_count(c.variant, c.degree), c.count) << c.variant << " " << c.degree;
        // Going back from the count to the degree is skipped where it cannot work: a count of 0
        // says nothing, and variant 3 answers degree 1 whatever the count, as the check with 99
        // shows.
        if (c.count > 0 && c.variant != 3) {
            EXPECT_EQ(polynomial_degree_from_count(c.variant, c.count), c.degree) << c.variant;
        }
    }
    // Seven coefficients are enough for degree 2, which needs 6, but not for degree 3, which needs
    // 10, so the answer is rounded down.
    EXPECT_EQ(polynomial_degree_from_count(0, 7), 2);
    EXPECT_EQ(polynomial_degree_from_count(3, 99), 1);
    EXPECT_EQ(polynomial_degree_from_count(8, 16), 0);
    // In the order 1, u, v, u^2, uv, v^2 the term uv stands at index 4. The cubic terms follow
    // from index 6, which puts v^3 at 9.
    EXPECT_EQ(polynomial_coefficient_index(0, 0, 1, 1), 4);
    EXPECT_EQ(polynomial_coefficient_index(0, 0, 0, 3), 9);
    // The second argument acts as the row length: 2 * 4 + 3 = 11.
    EXPECT_EQ(polynomial_coefficient_index(1041, 4, 2, 3), 11);
    EXPECT_EQ(polynomial_coefficient_index(2, 4, 2, 3), 0);

    // Term order 1, u, v, u^2, uv, v^2.
    const double a[6] = {1, 2, 3, 4, 5, 6};
    const double b[6] = {0, 0, 0, 0, 0, 1};
    const polynomial_2 p2(a, b);
    // At u = v = 1 the first output is the sum of the coefficients, 21, and the second keeps only
    // v^2 = 1. The height passes through unchanged.
    EXPECT_EQ(p2.apply({1.0, 1.0, 7.0}), (point3{21.0, 1.0, 7.0}));
    EXPECT_EQ(p2.apply({2.0, 3.0, 0.0}), (point3{1 + 4 + 9 + 16 + 30 + 54, 9.0, 0.0}));
    EXPECT_EQ(tag_text(p2.tag()), "pol2");
    const std::vector<double> c28 = made_up_coefficients(28, 1, 0);
    EXPECT_EQ(tag_text(polynomial_6(c28.data(), c28.data()).tag()), "pol6");
    // A try block is used instead of EXPECT_THROW because the message is checked too.
    try {
        p2.inverse();
        ADD_FAILURE() << "no exception";
    } catch (const geo_error& e) {
        EXPECT_STREQ(e.what(), "geo2::polynomial_2 has NO inverse");
    }
    // Tensor order a[i (N + 1) + j] u^i v^j.
    std::vector<double> t(9, 0.0);
    t[1 * 3 + 2] = 2.0; // 2 u v^2
    t[2 * 3 + 0] = 1.0; // u^2
    const polynomial<2> tensor(t.data(), t.data());
    // At u = 3, v = 2 the terms are 2 * 3 * 4 = 24 and 9, together 33. Both outputs agree because
    // the same array serves as A and B.
    EXPECT_EQ(tensor.apply({3.0, 2.0, 1.0}), (point3{33.0, 33.0, 1.0}));
    EXPECT_EQ(tag_text(tensor.tag()), "poln");
    EXPECT_THROW(tensor.inverse(), geo_error);
    EXPECT_EQ(tensor.clone()->apply({3.0, 2.0, 1.0}).x, 33.0);

    const offset shift({1.0, 2.0, 3.0});
    // The inverse takes the shift away again, so the shift vector itself maps to the origin.
    EXPECT_EQ(shift.inverse()->apply({1.0, 2.0, 3.0}), (point3{0.0, 0.0, 0.0}));
    EXPECT_EQ(tag_text(shift.tag()), "shft");
}

TEST(PolynomialDefinition, MethodsCoefficientsAndInner)
{
    const std::vector<double> c28 = made_up_coefficients(28, 1.0, 0.0);
    const area_of_use<double> none;
    const struct {
        int32_t variant, degree, code;
        const char* name;
        const char* tag; // empty: no transform
    } methods[] = {
        {0, 2, 9645, "General Polynomial of Degree 2", "pol2"},
        {0, 3, 9646, "General Polynomial of Degree 3", "pol3"},
        {0, 4, 9647, "General Polynomial of Degree 4", "pol4"},
        {0, 5, -1, "unknown operation", "pol5"},
        {0, 6, 9648, "General Polynomial of Degree 6", "pol6"},
        {0, 7, -1, "unknown operation", ""},
        {1, 2, 9649, "Reversible Polynomial of Degree 2", "pol2"},
        {1, 4, 9651, "Reversible Polynomial of Degree 4", "pol4"},
        {1, 13, 9654, "Reversible Polynomial of Degree 13", ""},
        {2, 2, 9652, "Complex Polynomial of Degree 2", ""},
        {2, 3, 9653, "Complex Polynomial of Degree 3", ""},
        {2, 4, -1, "unknown operation", ""},
        {3, 1, 9617, "Madrid to ED50 Polynomial", ""},
        {1041, 3, 9648, "OSi/OSNI Polynomial", "poln"},
        {1041, 7, 9648, "OSi/OSNI Polynomial", ""},
        {42, 2, -1, "unknown transformation", ""},
    };
    // The constructor reads as many values as the variant and degree call for through plain
    // pointers, so this array must cover the largest count in the table: 105 for variant 1 of
    // degree 13.
    std::vector<double> many = made_up_coefficients(200, 1.0, 0.5);
    for (const auto& m : methods) {
        transformation_polynomial d(m.variant, m.degree, many.data(), many.data(), {}, 1.0, 1.0, none, nullptr);
        EXPECT_EQ(d.epsg_method(), m.code) << m.variant << "/" << m.degree;
        EXPECT_EQ(d.method_name(), m.name);
        EXPECT_EQ(d.type(), 3);
        EXPECT_EQ(d.kind(), kind_geographic_degrees);
        EXPECT_EQ(d.operation_kind(), operation_transformation_poly);
        // The count is held at zero or above before the cast, since a negative value would turn
        // into a huge size_t.
        EXPECT_EQ(d.coefficients_a.size(),
                  static_cast<size_t>(std::max(0, polynomial_coefficient_count(m.variant, m.degree))));
        const auto t = d.make_transform();
        // An empty tag string means that no transform is expected. The branch after it leaves out
        // definitions that count as an identity, because those do get a transform, as the case
        // without coefficients below shows.
        if (*m.tag) {
            ASSERT_TRUE(t) << m.name;
            EXPECT_EQ(tag_text(t->tag()), m.tag);
            EXPECT_TRUE(d.create_operation());
        } else if (!d.is_identity()) {
            EXPECT_FALSE(t) << m.name;
            EXPECT_FALSE(d.create_operation()) << m.name;
        }
    }

    // Empty coefficients: an identity.
    transformation_polynomial empty(0, 2, nullptr, many.data(), {}, 1.0, 1.0, none, nullptr);
    // One missing array is enough: B was given, but with a null A the definition keeps no
    // coefficients and becomes an identity.
    EXPECT_TRUE(empty.coefficients_a.empty());
    EXPECT_TRUE(empty.is_identity());
    EXPECT_EQ(tag_text(empty.make_transform()->tag()), "iden");
    // From vectors: 7 values give degree 2 and are all kept; unequal lengths keep the shorter
    // count, and the degree follows it.
    const std::vector<double> seven(c28.begin(), c28.begin() + 7);
    transformation_polynomial from_seven(0, seven, seven, {}, 1.0, 1.0, none, nullptr);
    EXPECT_EQ(from_seven.degree, 2);
    EXPECT_EQ(from_seven.coefficients_a.size(), 7u);
    EXPECT_EQ(tag_text(from_seven.make_transform()->tag()), "pol2");
    const std::vector<double> ten(c28.begin(), c28.begin() + 10);
    const std::vector<double> six(c28.begin(), c28.begin() + 6);
    transformation_polynomial uneven(0, ten, six, {}, 1.0, 1.0, none, nullptr);
    EXPECT_EQ(uneven.degree, 2);
    EXPECT_EQ(uneven.coefficients_a.size(), 6u);
    EXPECT_EQ(uneven.coefficients_b.size(), 6u);
    EXPECT_EQ(tag_text(uneven.make_transform()->tag()), "pol2");

    // The inner Helmert definition: an identity is dropped, a real one cloned with the copy.
    auto with_identity = make_ireland_polynomial(std::make_unique<transformation_matrix>());
    EXPECT_EQ(with_identity->inner_transformation(), nullptr);
    auto ireland = make_ireland_polynomial(std::make_unique<transformation_matrix>(point3{482.5, -130.6, 564.6},
                                                                                    unit_meter()));
    ASSERT_NE(ireland->inner_transformation(), nullptr);
    const auto copy = ireland->clone();
    const auto& copied = static_cast<const transformation_polynomial&>(*copy);
    ASSERT_NE(copied.inner_transformation(), nullptr);
    // The pointers must differ: the copy owns its own inner definition, so changing or removing
    // the original's cannot reach it.
    EXPECT_NE(copied.inner_transformation(), ireland->inner_transformation());
    EXPECT_EQ(copied.inner_transformation()->translation, (point3{482.5, -130.6, 564.6}));
    EXPECT_EQ(copied.coefficients_b, ireland->coefficients_b);
    EXPECT_EQ(copied.evaluation_area.name, "Ireland");
    ireland->set_inner_transformation(static_cast<const transformation_matrix*>(nullptr));
    EXPECT_EQ(ireland->inner_transformation(), nullptr);

    // Reversal exchanges the datums only.
    ireland->source_datum.name = "TM75";
    ireland->target_datum.name = "ETRS89";
    ireland->reverse();
    EXPECT_EQ(ireland->source_datum.name, "ETRS89");
    EXPECT_EQ(ireland->origin, (point3{-7.7, 53.5, 0.0}));
    // The copy was taken before the reversal, so it serves as the record of the coefficients as
    // they were.
    EXPECT_EQ(ireland->coefficients_a, copied.coefficients_a);
}

TEST(PolynomialOperation, ShiftsOfOnePoint)
{
    // A = (1, 0, ...), B = 0, no offset, no scales, degrees: the first output moves the latitude.
    const double a[6] = {1, 0, 0, 0, 0, 0};
    const double b[6] = {0, 0, 0, 0, 0, 0};
    const area_of_use<double> none;
    // A scale of 0 stands for no scaling, not for a division by zero: the shift is then 1 degree,
    // while 3600 turns the same coefficient into 1 arc-second.
    for (const double k : {0.0, 3600.0}) {
        transformation_poly_operation op(std::make_unique<polynomial_2>(a, b), nullptr, 0.0, k, none, nullptr);
        op.set_polynomial_form(kind_geographic_degrees);
        // The default tolerance in degrees corresponds to about 0.1 mm on the Earth's surface.
        EXPECT_EQ(op.tolerance(), degree_tolerance_value);
        const point3 out = op.apply_polynomial({4.0, 50.0, 7.0});
        EXPECT_EQ(out.x, 4.0);
        EXPECT_DOUBLE_EQ(out.y, 50.0 + (k == 0.0 ? 1.0 : 1.0 / 3600.0));
        EXPECT_EQ(out.z, 7.0);
    }

    // "Ireland" at its origin moves by its constant terms (arc-seconds).
    const auto ireland = make_ireland_polynomial(nullptr)->create_operation();
    // The cast to a reference throws if the definition built some other kind of operation, so the
    // checks below cannot run on the wrong type.
    auto& poly = dynamic_cast<transformation_poly_operation&>(*ireland);
    EXPECT_EQ(poly.polynomial_form(), kind_geographic_degrees);
    const point3 at_origin = poly.apply_polynomial({-7.7, 53.5, 0.0});
    EXPECT_NEAR(at_origin.y - 53.5, 0.763 / 3600.0, 1e-15);
    EXPECT_NEAR(at_origin.x + 7.7, -2.81 / 3600.0, 1e-15);
    // Outside the area the shift is that of the nearest point of the area.
    const point3 west = poly.apply_polynomial({-20.0, 53.0, 0.0});
    // The start longitude -20 is evaluated as if it were -10.55, but the shift is added to the
    // original longitude. That is why the two results are compared by their distance from their
    // own start points.
    const point3 edge = poly.apply_polynomial({-10.55, 53.0, 0.0});
    EXPECT_NEAR(west.x + 20.0, edge.x + 10.55, 1e-15);
    EXPECT_NEAR(west.y - 53.0, edge.y - 53.0, 1e-15);

    // Without a polynomial nothing can be computed.
    transformation_poly_operation empty(nullptr, nullptr, 1.0, 1.0, none, nullptr);
    // The missing polynomial is allowed at construction and reported only when a point is to be
    // computed.
    EXPECT_THROW(empty.apply_polynomial({1.0, 2.0, 3.0}), invalid_transformation);
}

TEST(PolynomialOperation, ForwardAndReverseAgreeWithIndependentFormulas)
{
    for (auto& c : polynomial_cases()) {
        // The oracle has to read the definition before it is moved into the chain below;
        // afterwards the case's pointer is null.
        const auto want = polynomial_oracle(*c.definition, c.points);
        ASSERT_EQ(want.size(), c.points.size()) << "the Python oracle did not run: " << c.what;
        two_datum_chain setup(geodetic_datum("A", international_1924(), greenwich()), wgs84_datum(),
                              std::move(c.definition));
        ASSERT_NE(setup.transformation_op, nullptr);
        for (size_t i = 0; i < c.points.size(); ++i) {
            // The oracle's row holds the forward longitude, latitude and height in columns 0 to 2,
            // the reverse ones in 3 to 5, and the flags for a point outside the area in 6 and 7.
            const auto& w = want[i];
            const geographic_result there = run_step(setup, c.points[i], true);
            EXPECT_NEAR(there.degrees.x, w[0], degree_tolerance_value) << c.what << " " << i;
            EXPECT_NEAR(there.degrees.y, w[1], degree_tolerance_value) << c.what << " " << i;
            EXPECT_NEAR(there.degrees.z, w[2], 1e-4) << c.what << " " << i;
            // Bit 0x0400 of the mask marks a result computed outside the evaluation area. It is
            // checked in both directions, so a flag that is set needlessly fails as well as one
            // that is missing.
            EXPECT_EQ((there.mask & 0x0400) != 0, w[6] != 0.0) << c.what << " " << i;

            // The reverse step takes the same coordinates as a position on the target datum. It is
            // checked against the oracle on its own here, apart from the round trip below, where
            // equal and opposite errors could cancel.
            const geographic_result back = run_step(setup, c.points[i], false);
            EXPECT_NEAR(back.degrees.x, w[3], degree_tolerance_value) << c.what << " reverse " << i;
            EXPECT_NEAR(back.degrees.y, w[4], degree_tolerance_value) << c.what << " reverse " << i;
            EXPECT_NEAR(back.degrees.z, w[5], 1e-4) << c.what << " reverse " << i;
            EXPECT_EQ((back.mask & 0x0400) != 0, w[7] != 0.0) << c.what << " reverse " << i;

            // The reverse of the forward result is the start point.
            const geographic_result round = run_step(setup, there.degrees, false);
            EXPECT_NEAR(round.degrees.x, c.points[i].x, degree_tolerance_value) << c.what << " " << i;
            EXPECT_NEAR(round.degrees.y, c.points[i].y, degree_tolerance_value) << c.what << " " << i;
        }
    }
}

TEST(PolynomialOperation, ChainCopiesAndIdentity)
{
    // Through the chain in geographic form, the same as the step itself.
    two_datum_chain setup(geodetic_datum("A", international_1924(), greenwich()), wgs84_datum(),
                          make_north_sea_polynomial());
    // The chain takes radians, while run_step below takes the same point in degrees.
    const point3 p{3.0 * deg, 56.5 * deg, 40.0};
    const position_item there = setup.run(p, true);
    EXPECT_TRUE(there.is_at(1, kind_geographic_radians));
    const geographic_result step = run_step(setup, {3.0, 56.5, 40.0}, true);
    EXPECT_NEAR(there.point.x / deg, step.degrees.x, 1e-12);
    EXPECT_NEAR(there.point.y / deg, step.degrees.y, 1e-12);
    const position_item back = setup.run(there.point, false);
    // The tolerance is in degrees and the chain's result in radians, so it is converted as well.
    EXPECT_NEAR(back.point.x, p.x, degree_tolerance_value * deg);
    EXPECT_NEAR(back.point.y, p.y, degree_tolerance_value * deg);
    EXPECT_NEAR(back.point.z, p.z, 1e-4);

    // A clone computes the same with its own datum copies.
    auto clone = setup.transformation_op->clone();
    // The geocentric form of the point, reused by the failing cases further down, whose source
    // datum has the same ellipsoid.
    const point3 c = geographic_to_geocentric(setup.source.ellipsoid).apply(p);
    // Compared exactly, since the clone must do the same arithmetic on the same input.
    EXPECT_EQ(clone->forward(position_item("", 0, kind_geocentric_metres, c)).point,
              setup.transformation_op->forward(position_item("", 0, kind_geocentric_metres, c)).point);

    // A definition without coefficients changes nothing.
    const area_of_use<double> none;
    // Both datums share one ellipsoid, because with two different ones even unchanged geocentric
    // coordinates would give another latitude and height.
    two_datum_chain nothing(geodetic_datum("A", grs_1980(), greenwich()), geodetic_datum("B", grs_1980(), greenwich()),
                            std::make_unique<transformation_polynomial>(0, std::vector<double>{},
                                                                        std::vector<double>{}, point3{}, 1.0, 1.0,
                                                                        none, nullptr));
    ASSERT_NE(nothing.transformation_op, nullptr);
    const position_item same = nothing.run(p, true);
    EXPECT_NEAR(same.point.x, p.x, 1e-14);
    EXPECT_NEAR(same.point.y, p.y, 1e-14);
    EXPECT_NEAR(same.point.z, p.z, 1e-6);

    // Without the target datum's operation the result cannot be made geocentric: an error, not
    // geographic values passed off as geocentric ones.
    two_datum_chain orphan(geodetic_datum("A", international_1924(), greenwich()), wgs84_datum(),
                           make_north_sea_polynomial());
    // Takes the target's operation out of the owner's list, so the transformation can no longer
    // find it there.
    std::erase(orphan.owner.operations, orphan.target_op);
    EXPECT_THROW(orphan.transformation_op->forward(position_item("", 0, kind_geocentric_metres, c)),
                 invalid_transformation);

    // A polynomial form without an angle unit cannot be evaluated.
    auto metric = make_north_sea_polynomial();
    // Polynomials work on angles, so a form in metres leaves them no unit to evaluate in. The
    // error comes from forward(), not from set_kind or from building the chain.
    metric->set_kind(kind_geocentric_metres);
    two_datum_chain in_metres(geodetic_datum("A", international_1924(), greenwich()), wgs84_datum(),
                              std::move(metric));
    EXPECT_THROW(in_metres.transformation_op->forward(position_item("", 0, kind_geocentric_metres, c)),
                 invalid_transformation);
}

TEST(PolynomialOperation, ApproximationGivesTheHeight)
{
    REQUIRE_CCT();
    // Ireland with a TM75 to ETRS89 Helmert definition (coordinate frame, arc-seconds, ppm).
    const point3 t{482.5, -130.6, 564.6};
    const point3 r{-1.042, -0.214, -0.631};
    const double ds = 8.15;
    // The closing arguments 0, 0 select the coordinate frame convention and the full rotation
    // matrix, which the pipeline below requests with +convention=coordinate_frame and +exact.
    auto helmert = std::make_unique<transformation_matrix>(t, r, ds, unit_meter(), unit_arcsecond(),
                                                           unit_part_per_million(), 0, 0);
    auto definition = make_ireland_polynomial(std::move(helmert));
    // The first point lies inside the area and the second west of it, so the two ways of forming
    // the height are both covered.
    const std::vector<point3> points = {{-7.0, 53.0, 60.0}, {-12.0, 52.5, 35.0}};
    // Read before the definition is moved into the chain two statements later.
    const auto poly = polynomial_oracle(*definition, points);
    ASSERT_EQ(poly.size(), points.size());
    two_datum_chain setup(geodetic_datum("TM75", airy_modified_1849(), greenwich()),
                          geodetic_datum("ETRS89", grs_1980(), greenwich()), std::move(definition));
    auto* op = dynamic_cast<transformation_poly_operation*>(setup.transformation_op);
    ASSERT_NE(op, nullptr);
    ASSERT_NE(op->approximation(), nullptr);
    // The approximation takes the two numbers between the input and the output.
    auto numbered = op->clone();
    // Starting from 10, the input takes 10, the approximation 11 and 12, and the output 13; the
    // value returned is the next free number, 14.
    EXPECT_EQ(numbered->number_nodes(10), 14);
    EXPECT_EQ(numbered->input_number(), 10);
    EXPECT_EQ(numbered->output_number(), 13);

    char pipeline[512];
    std::snprintf(pipeline, sizeof pipeline,
                  "+proj=pipeline +step +proj=cart +a=%.17g +rf=%.17g +step +proj=helmert +exact "
                  "+convention=coordinate_frame +x=%.17g +y=%.17g +z=%.17g +rx=%.17g +ry=%.17g +rz=%.17g +s=%.17g "
                  "+step +inv +proj=cart +ellps=GRS80",
                  airy_modified_1849().semi_major_axis, airy_modified_1849().inverse_flattening(), t.x, t.y, t.z, r.x,
                  r.y, r.z, ds);
    std::vector<std::array<double, 4>> in;
    for (const point3& p : points) {
        in.push_back({p.x, p.y, p.z, 0.0});
    }
    const auto h1 = cct_oracle::run(pipeline, in);
    ASSERT_EQ(h1.size(), points.size());
    // Inside the area the height is the Helmert height.
    const geographic_result inside = run_step(setup, points[0], true);
    // Inside the area none of the four bits in 0x0F00 may be set.
    EXPECT_EQ(inside.mask & 0x0F00, 0);
    EXPECT_NEAR(inside.degrees.z, h1[0].z, 1e-3);
    // The Helmert step supplies the height alone; longitude and latitude still come from the
    // polynomial.
    EXPECT_NEAR(inside.degrees.x, poly[0][0], degree_tolerance_value);
    // Outside it the mean of that height and the polynomial height mapped back.
    const auto h2 = cct_oracle::run(pipeline, {{poly[1][0], poly[1][1], h1[1].z, 0.0}}, true);
    ASSERT_EQ(h2.size(), 1u);
    const geographic_result outside = run_step(setup, points[1], true);
    EXPECT_NE(outside.mask & 0x0400, 0);
    // h2 is the height found by taking the polynomial's position, with the Helmert height, back
    // through the inverse Helmert. Half of its difference from the starting height is added: if 35
    // m came back as 34.9 m, the result would be 0.05 m above the Helmert height.
    EXPECT_NEAR(outside.degrees.z, h1[1].z + (points[1].z - h2[0].z) * 0.5, 1e-3);
}

} // namespace polynomial_tests
