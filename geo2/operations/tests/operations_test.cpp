// Behaviour of the operations, sequences, policies, transforms and definitions that no outside
// oracle covers: caching, matching, refusal, chain walking, naming, parameters and reversal.
#include "test_owner.h"

#include "geo2/operations/geodetic_datum.h"
#include "geo2/operations/affine.h"
#include "geo2/operations/datum_operations.h"
#include "geo2/operations/elementary_transforms.h"
#include "geo2/operations/operation_sequence.h"
#include "geo2/operations/transformation_matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Vexlo::geo2;

namespace {

// A transform that counts how often it runs and adds one to x.
struct counting_transform : transform {
    // Mutable because apply is const. A test reads the count through a raw pointer to this very
    // instance, since clone and inverse start again from zero and share nothing with it.
    mutable int runs = 0;
    point3 apply(const point3& p) const override
    {
        ++runs;
        return {p.x + 1.0, p.y, p.z};
    }
    std::unique_ptr<transform> clone() const override { return std::make_unique<counting_transform>(); }
    // Adds one to x as well, so it does not undo apply; the counting test goes forward and makes
    // no round trip with it.
    std::unique_ptr<transform> inverse() const override { return std::make_unique<counting_transform>(); }
    const std::type_info& type() const override { return typeid(counting_transform); }
};

} // namespace

TEST(Transform, IdentitiesTagsAndCombine)
{
    const identity id;
    // A tag packs four characters into 32 bits with the first in the highest byte: 'i' 0x69, 'd'
    // 0x64, 'e' 0x65, 'n' 0x6E give 0x6964656E. tag_text unpacks them again, and the decimal
    // 1819242087 below is 0x6C6F6E67, the bytes of "long".
    EXPECT_EQ(id.tag(), 0x6964656Eu);
    EXPECT_EQ(make_tag("null"), 0x6E756C6Cu);
    EXPECT_EQ(tag_text(make_tag("null")), "null");
    EXPECT_EQ(make_tag("long"), 1819242087u);
    EXPECT_EQ(affine().tag(), 0x61666670u);
    auto inv = id.inverse();
    EXPECT_EQ(inv->apply({1, 2, 3}), (point3{1, 2, 3}));
    // The inverse arrives in a unique_ptr, so it has to be a separate object even for an identity.
    // Handing out the address of id would let the pointer delete a local variable.
    EXPECT_NE(inv.get(), &id);

    // A chain without parts is valid: it reports kind 0 at both ends and passes the point through.
    combine empty;
    EXPECT_EQ(empty.input_kind(), 0);
    EXPECT_EQ(empty.output_kind(), 0);
    EXPECT_EQ(empty.apply({1, 2, 3}), (point3{1, 2, 3}));

    // The inverse negates the longitude offset and drops the other two arguments: 7.0 and 9.0 come
    // back as 0.0.
    const longitude_rotation rotation(0.5, 7.0, 9.0);
    const auto back = rotation.inverse();
    EXPECT_EQ(static_cast<const longitude_rotation&>(*back).offsets(), (point3{-0.5, 0.0, 0.0}));

    // (A, B, C): the inverse applies C^-1, B^-1, A^-1; invert does the same in place.
    const geographic_to_geocentric g(grs_1980());
    // Parts run in argument order. Longitude 0.2 becomes 0.3 and then 0.301, latitude 0.7 becomes
    // 0.702, height 100 becomes 103, and then g turns the result into geocentric metres. The chain
    // takes its input kind from the start and its output kind from the end of that path.
    combine chain(longitude_rotation(0.1), affine(point3{0.001, 0.002, 3}), g);
    EXPECT_EQ(chain.input_kind(), kind_geographic_radians);
    EXPECT_EQ(chain.output_kind(), kind_geocentric_metres);
    const point3 p{0.2, 0.7, 100.0};
    const point3 there = chain.apply(p);
    const point3 back_again = chain.inverse()->apply(there);
    // On the Earth 1e-11 rad is about 0.06 mm, so the angular tolerances are of the same size as
    // the 0.1 mm allowed for the height.
    EXPECT_NEAR(back_again.x, p.x, 1e-11);
    EXPECT_NEAR(back_again.y, p.y, 1e-11);
    EXPECT_NEAR(back_again.z, p.z, 1e-4);
    // invert rewrites the object it is called on, so it works on a copy and leaves chain available
    // for the comparison. The exact equality below holds if both ways produce the same parts in
    // the same order.
    combine inverted(chain);
    inverted.invert();
    EXPECT_EQ(inverted.apply(there), chain.inverse()->apply(there));
    // The conversion to geocentric was the last part; after inversion its opposite stands first.
    EXPECT_EQ(inverted.part(0).tag(), make_tag("ctog"));
}

TEST(Affine, MatrixFunctions)
{
    const affine shift(point3{1, 2, 3});
    EXPECT_EQ(shift.apply({0, 0, 0}), (point3{1, 2, 3}));
    EXPECT_EQ(shift.inverse()->apply({1, 2, 3}), (point3{0, 0, 0}));

    // Entries 12 to 14 hold the translation and entry 15 is the homogeneous one. With a zero
    // linear part the input has no influence, so (9, 9, 9) lands on the translation (4, 0, 0).
    // Such a matrix may be built and applied; asking for its inverse is what throws.
    matrix4 zero_linear{};
    zero_linear[15] = 1.0;
    zero_linear[12] = 4.0;
    const affine singular(zero_linear);
    EXPECT_EQ(singular.apply({9, 9, 9}), (point3{4, 0, 0}));
    EXPECT_THROW(singular.inverse(), geo_error);
    matrix4 equal_rows = identity_matrix();
    equal_rows[1] = 1.0; // row 1 becomes (1, 1, 0) ... and row 0 (1, 0, 0): make them equal
    equal_rows[5] = 0.0;
    // Counted down the columns, row 0 is entries 0, 4, 8 and row 1 is entries 1, 5, 9, so both now
    // read (1, 0, 0) and the determinant is zero. The catch block pins the message text too, which
    // EXPECT_THROW would not do.
    try {
        matrix_inverse(equal_rows);
        FAIL() << "singular matrix inverted";
    } catch (const geo_error& e) {
        EXPECT_STREQ(e.what(), "geo2::inverse matrix has zero determinant");
    }

    // The right-hand matrix acts first: (1, 0, 0) is scaled to (2, 0, 0) and then shifted to (12,
    // 20, 30). In the other order the result would be (22, 40, 60).
    const auto product = matrix_product(translation_matrix(10, 20, 30), scale_matrix(2));
    EXPECT_EQ(product->apply({1, 0, 0}), (point3{12, 20, 30}));
    // At latitude 0 and longitude 0 the geocentric X axis points straight up, so it becomes the
    // third, vertical component. Sine and cosine of zero are exact, which allows the comparison
    // without a tolerance.
    const affine topocentric(topocentric_rotation_matrix(0, 0));
    EXPECT_EQ(topocentric.apply({1, 0, 0}), (point3{0, 0, 1}));

    // Exact and small-angle rotations agree to first order for a few arc-seconds.
    const double as = 4.84813681109536e-06;
    const affine exact(rotation_matrix_zyx(3 * as, -2 * as, 5 * as));
    const affine small(small_rotation_matrix(3 * as, -2 * as, 5 * as));
    // A point about 6.3e6 m from the origin, so that the angle error is multiplied by a realistic
    // Earth radius.
    const point3 p{4e6, 1e6, 4.8e6};
    const point3 a = exact.apply(p), b = small.apply(p);
    // The second-order terms stay below |r|^2 |X|, about 4 mm here.
    EXPECT_NEAR(a.x, b.x, 4e-3);
    EXPECT_NEAR(a.y, b.y, 4e-3);
    EXPECT_NEAR(a.z, b.z, 4e-3);

    const affine twice(matrix_inverse(matrix_inverse(rotation_scale_matrix({0.1, 0.2, 0.3}, 1e-3, 0))));
    const affine once(rotation_scale_matrix({0.1, 0.2, 0.3}, 1e-3, 0));
    // All sixteen entries are compared, so the translation column and the bottom row have to
    // survive the double inversion as well as the rotation.
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_NEAR(twice.matrix()[i], once.matrix()[i], 1e-14);
    }
}

TEST(Affine, HelmertInversionTable)
{
    // One case: pivot c, translation t, rotation r in radians and scale difference ds as a plain
    // ratio, then two selectors and the values wanted after inversion.
    struct row {
        point3 c, t, r;
        double ds;
        int32_t k, form;
        point3 want_c, want_t, want_r;
        double want_ds;
    };
    // Worked numbers: in the third row the translation is also turned back by 5e-10 rad, which
    // adds 30 * 5e-10 = 1.5e-8 to y and 20 * 5e-10 = 1e-8 to z. In the fourth, the exact inverse
    // of a factor 1 + ds is 1 / (1 + ds), so the new difference is -ds / (1 + ds). In the last,
    // the new pivot is the old one moved by the translation, 100 + 1 = 101.
    const row rows[] = {
        // Linearised form without pivot: pivot = old translation, translation negated.
        {{0, 0, 0}, {10, 20, 30}, {1e-6, 2e-6, 3e-6}, 2e-6, 0, 2, {10, 20, 30}, {-10, -20, -30},
         {-1e-6, -2e-6, -3e-6}, -2e-6},
        // Nothing but a translation.
        {{0, 0, 0}, {10, 20, 30}, {0, 0, 0}, 0.0, 0, 0, {0, 0, 0}, {-10, -20, -30}, {0, 0, 0}, 0.0},
        // Tiny components are kept (5e-10 rad moves a point on the Earth by 3 mm).
        {{0, 0, 0}, {5e-7, 20, 30}, {5e-10, 0, 0}, 0.0, 1, 1, {0, 0, 0}, {-5e-7, -20 - 1.5e-8, -30 + 1e-8},
         {-5e-10, 0, 0}, 0.0},
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1e-10, 0, 1, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, -1e-10 / (1 + 1e-10)},
        // A pivot gives the first-order inverse.
        {{100, 200, 300}, {1, 2, 3}, {1e-6, 0, 0}, 1e-6, 1, 1, {101, 202, 303}, {-1, -2, -3}, {-1e-6, 0, 0}, -1e-6},
    };
    for (const row& r0 : rows) {
        // invert_helmert overwrites the values it is given, so the const row is copied first.
        point3 c = r0.c, t = r0.t, r = r0.r;
        double ds = r0.ds;
        invert_helmert(c, t, r, ds, r0.k, r0.form);
        const auto near3 = [](const point3& got, const point3& want, double tolerance) {
            EXPECT_NEAR(got.x, want.x, tolerance);
            EXPECT_NEAR(got.y, want.y, tolerance);
            EXPECT_NEAR(got.z, want.z, tolerance);
        };
        near3(c, r0.want_c, 1e-12);
        near3(t, r0.want_t, 1e-9);
        // The smallest rotation in the table is 5e-10, so with 1e-18 a component rounded away to
        // zero would be noticed.
        near3(r, r0.want_r, 1e-18);
        EXPECT_NEAR(ds, r0.want_ds, 1e-18);
        // A wanted zero has to be exactly zero and not merely within the 1e-9 allowed above.
        EXPECT_EQ(t.x == 0.0, r0.want_t.x == 0.0);
    }
}

TEST(Position, KindsTolerancesAndMatching)
{
    // The metric tolerance is 0.1 mm. The one for radians is the same length as an angle at the
    // Earth's surface, 0.0001 / 6371007 = 1.57e-11, and the one for degrees is that times
    // 57.29578, or 8.99e-10. Kind 0, incomplete kinds and the mixed kind 0x1112 get the metric
    // value.
    const struct {
        uint16_t kind;
        double tolerance;
    } tolerances[] = {{0x1014, 0.0001}, {0x0112, 1.5696105811844188e-11}, {0x0212, 8.993206178094346e-10},
                      {0, 0.0001},      {0x0001, 0.0001},                 {0x1112, 0.0001}};
    for (const auto& t : tolerances) {
        EXPECT_EQ(position_item("", t.kind).tolerance, t.tolerance) << t.kind;
    }
    // Giving a point to the constructor marks the position valid; a kind alone does not.
    EXPECT_TRUE(position_item("", 0x1014, {1, 2, 3}).is_valid());
    EXPECT_FALSE(position_item("", 0x1014).is_valid());
    // Each mask has the four low bits of a valid position plus one bit of the high byte. That one
    // extra bit is enough to make the position invalid.
    for (uint16_t mask : {0x020F, 0x040F, 0x010F}) {
        position_item p("", 0x1014, {1, 2, 3});
        p.valid_mask = mask;
        EXPECT_FALSE(p.is_valid());
    }

    // The rows fix the order of the rules. If both nodes are set they decide and names are
    // ignored: 3 and 4 differ despite the equal name "A". If one node is -1 the names decide.
    // Kinds must agree too, with 0xFFFF accepted for any kind. same_node leaves the kind out,
    // which is why the fifth row gives false for one and true for the other.
    const struct {
        int32_t node_a;
        uint16_t kind_a;
        const char* name_a;
        int32_t node_b;
        uint16_t kind_b;
        const char* name_b;
        bool matches;
        bool same_node;
    } pairs[] = {
        {3, 0x0112, "A", 3, 0xFFFF, "B", true, true},  {3, 0x0112, "A", 4, 0x0112, "A", false, false},
        {-1, 0x0112, "A", 3, 0x0112, "A", true, true}, {-1, 0x0112, "A", 3, 0x0112, "B", false, false},
        {3, 0x0112, "A", 3, 0x1011, "A", false, true}, {2, 0x0112, "A", 2, 0x0112, "B", true, true},
    };
    for (const auto& p : pairs) {
        const position_item a(p.name_a, p.node_a, p.kind_a), b(p.name_b, p.node_b, p.kind_b);
        EXPECT_EQ(a.matches(b), p.matches) << p.node_a << ' ' << p.node_b;
        EXPECT_EQ(a.same_node(b), p.same_node) << p.node_a << ' ' << p.node_b;
    }
    // is_at takes -1 as an ordinary node value to compare, and 0xFFFF again stands for any kind.
    EXPECT_TRUE(position_item("", -1, 0x0112).is_at(-1, 0x0112));
    EXPECT_TRUE(position_item("", 5, 0x1014).is_at(5, 0xFFFF));
}

TEST(Position, NearnessTextConversionAndResets)
{
    // x is 0 so that the difference is exactly the number passed in. The limit is exclusive:
    // 0.0001 is already too far, 0.00009 is near.
    position_item p("", 0x1014, {0, 20, 30});
    EXPECT_FALSE(p.is_near({0.0001, 20, 30}));
    EXPECT_TRUE(p.is_near({0.00009, 20, 30}));
    // A NaN has to count as far away; if it passed as near, a cached result could be returned for
    // an undefined point.
    EXPECT_FALSE(p.is_near({std::numeric_limits<double>::quiet_NaN(), 20, 30}));
    // A factor below 1 does not narrow the limit: 0.00009 passes although 0.5 * 0.0001 is 0.00005.
    // A large factor widens it, here to 1000000 * 0.0001 = 100, again exclusive.
    EXPECT_TRUE(p.is_near_scaled({0.00009, 20, 30}, 0.5));
    EXPECT_FALSE(p.is_near_scaled({0.0002, 20, 30}, 0.5));
    EXPECT_TRUE(p.is_near_scaled({99.0, 20, 30}, 1000000));
    EXPECT_FALSE(p.is_near_scaled({100.0, 20, 30}, 1000000));
    EXPECT_EQ(position_item("", 0, {1.5, 2, -3}).text(), "(1.500000000000000,2.000000000000000,-3.000000000000000)");

    position_item g("", 0x0212, {180, 90, 10});
    // Kept before the conversion, which rewrites the tolerance along with the angles. Both are
    // divided by the degrees in a radian, so nearness still means the same distance on the ground;
    // the height stays at 10.
    const double tolerance = g.tolerance;
    EXPECT_TRUE(g.convert_angles(0x0112));
    EXPECT_EQ(g.kind, 0x0112);
    EXPECT_NEAR(g.point.x, M_PI, 1e-15);
    EXPECT_NEAR(g.point.y, M_PI / 2, 1e-15);
    EXPECT_EQ(g.point.z, 10);
    EXPECT_EQ(g.tolerance, tolerance / 57.29577951308232);
    // Asking for the kind the position already has succeeds without dividing a second time.
    EXPECT_TRUE(g.convert_angles(0x0112));
    EXPECT_NEAR(g.point.x, M_PI, 1e-15);
    // Refused conversions report false instead of throwing: one asks for a non-angular kind, the
    // other starts from metres.
    EXPECT_FALSE(position_item("", 0x0112).convert_angles(0x1011));
    EXPECT_FALSE(position_item("", 0x1014).convert_angles(0x0212));

    position_item a("A", 1, 0x1014, {1, 2, 3}, {4, 5, 6});
    position_item b("B", 2, 0x0112);
    // Node, both points and the valid mask come from a, while b keeps its own name.
    b.assign_values(a);
    EXPECT_EQ(b.name, "B");
    EXPECT_EQ(b.node_id, 1);
    EXPECT_EQ(b.second_point, (point3{4, 5, 6}));
    EXPECT_EQ(b.valid_mask, 0x000F);

    position_item s("X", 7, 0x1014, {1, 2, 3});
    // set gives a new name and kind but keeps the node. The old point is cleared and the mask goes
    // to 0, because coordinates of the former kind would be wrong under the new one.
    s.set("Y", 0x0112);
    EXPECT_EQ(s.node_id, 7);
    EXPECT_EQ(s.point, (point3{}));
    EXPECT_EQ(s.valid_mask, 0);
    // reset keeps the name and the second point and clears the node, kind and tolerance. The
    // tolerance becomes 0.0 here, whereas constructing a position with kind 0 gives 0.0001.
    a.reset();
    EXPECT_EQ(a.name, "A");
    EXPECT_EQ(a.second_point, (point3{4, 5, 6}));
    EXPECT_EQ(a.node_id, -1);
    EXPECT_EQ(a.kind, 0);
    EXPECT_EQ(a.tolerance, 0.0);
}

TEST(ErrorPolicy, Modes)
{
    const point3 p{1, 2, 3};
    // Mode 1 hands the point back unchanged, and the unknown mode 7 does the same.
    EXPECT_EQ(error_policy(1).apply(p, false), p);
    EXPECT_EQ(error_policy(7).apply(p, false), p);
    // In mode 2 the flag limits the damage: with true x survives and the height becomes NaN, with
    // false all three components do.
    const point3 height_nan = error_policy(2).apply(p, true);
    EXPECT_EQ(height_nan.x, 1.0);
    EXPECT_TRUE(std::isnan(height_nan.z));
    const point3 all_nan = error_policy(2).apply(p, false);
    EXPECT_TRUE(std::isnan(all_nan.x) && std::isnan(all_nan.y) && std::isnan(all_nan.z));

    geodetic_datum_operation op("D", default_datum_ellipsoid(), 0.0);
    error_policy policy(3);
    policy.set_input_error(position_item("", 0x1011, {1, 2, 3}), position_item("", 0x1011, {4, 5, 6}), op);
    // The second call replaces the first, so the message shows 7, 8, 9 and no trace of 1, 2, 3.
    // The operation is passed in for its kind name.
    policy.set_input_error(position_item("", 0x1011, {7, 8, 9}), position_item("", 0x1011, {4, 5, 6}), op);
    EXPECT_EQ(policy.message(), "Invalid Input in operation: operation_geodetic_datum, input: "
                                "(7.000000000000000,8.000000000000000,9.000000000000000), expected: "
                                "(4.000000000000000,5.000000000000000,6.000000000000000)");
    try {
        policy.apply(p, false);
        FAIL();
    } catch (const geo_error& e) {
        EXPECT_EQ(std::string(e.what()), policy.message());
    }
    // Setting the mode discards the recorded error even if the mode stays the same; the next throw
    // has nothing specific to report.
    policy.set_mode(3);
    try {
        policy.apply(p, false);
        FAIL();
    } catch (const geo_error& e) {
        EXPECT_STREQ(e.what(), "Unknown error");
    }
}

TEST(Operation, BaseContract)
{
    EXPECT_STREQ(operation::kind_name(4), "operation_transformation_matrix");
    EXPECT_STREQ(operation::kind_name(14), "operation_norway_offshore");
    EXPECT_STREQ(operation::kind_name(15), "??");
    EXPECT_STREQ(operation::kind_name(-1), "??");

    auto counter = std::make_unique<counting_transform>();
    // Taken before the move. The operation owns the transform afterwards, so the pointer is good
    // for as long as op lives, and the count shows up here because op runs this instance and not a
    // clone.
    const counting_transform* seen = counter.get();
    transformation_matrix_operation op(std::move(counter));
    EXPECT_EQ(op.input_number(), -1);
    EXPECT_FALSE(op.has_any_result());
    EXPECT_FALSE(op.has_input_node());
    EXPECT_THROW(op.result_at(-1, kind_geocentric_metres), undefined_result);
    // Numbering starts at 5, gives the output 6 and returns the next free number, 7, for the
    // operation that follows.
    EXPECT_EQ(op.number_nodes(5), 7);
    EXPECT_EQ(op.output_number(), 6);

    op.set_nodes(3, 4, false);
    op.set_position(position_item("", 3, kind_geocentric_metres, {0, 2, 3}));
    // x goes from 0 to 1. The second request repeats the first and has to be served from the
    // stored result, so the two together cost one run.
    EXPECT_EQ(op.result_at(4, kind_geocentric_metres).x, 1.0);
    EXPECT_EQ(op.result_at(4, kind_geocentric_metres).x, 1.0);
    EXPECT_EQ(seen->runs, 1);
    // The same point again (within 0.1 mm) is answered from the cache; a point 0.1 mm away is not.
    op.forward(position_item("", 3, kind_geocentric_metres, {0.00005, 2, 3}));
    EXPECT_EQ(seen->runs, 1);
    // The comparison is with the point of the last real run, x = 0, and not with the 0.00005 just
    // answered from the cache. Otherwise this step would look like 0.00005 and pass as well, and a
    // slow drift would go unnoticed.
    op.forward(position_item("", 3, kind_geocentric_metres, {0.0001, 2, 3}));
    EXPECT_EQ(seen->runs, 2);

    // With the ends on nodes 3 and 4 the operation is not found under node 4. Once the input end
    // has no node, it is.
    EXPECT_EQ(op.find(operation_transformation_matrix, 4), nullptr);
    op.set_nodes(-1, 4, false);
    EXPECT_EQ(op.find(operation_transformation_matrix, 4), &op);
    // The last argument reverses the direction, so the first name goes to the output and the
    // second to the input.
    op.set_position_names("A", "B", true);
    EXPECT_EQ(op.input().name, "B");
    EXPECT_EQ(op.output().name, "A");

    // A wildcard kind on the node of both ends stores into both.
    transformation_matrix_operation both(std::make_unique<identity>());
    // set_node puts both ends on the same node, so the node alone cannot tell which end a position
    // belongs to.
    both.set_node(5);
    EXPECT_TRUE(both.set_position(position_item("", 5, 0xFFFF, {1, 2, 3})));
    EXPECT_TRUE(both.input().is_valid() && both.output().is_valid());

    // A copy without a transform throws with the point.
    transformation_matrix_operation empty(operation_transformation_matrix, "A", "B");
    // Cloning has to cope with a missing transform; the failure comes later, when a point is
    // pushed through. The exception carries that point so that a caller can report which one had
    // no result.
    const auto copy = empty.clone();
    try {
        copy->forward(position_item("A", -1, kind_geocentric_metres, {7, 8, 9}));
        FAIL();
    } catch (const invalid_transformation& e) {
        EXPECT_EQ(e.point, (point3{7, 8, 9}));
        EXPECT_STREQ(e.what(), "geo2::error: result not defined");
    }
    EXPECT_THROW(copy->inverse(position_item("B", -1, kind_geocentric_metres, {7, 8, 9})), invalid_transformation);

    // to_geographic without a datum operation in the owner fails and leaves the position.
    test_owner owner;
    empty.set_owner(&owner);
    position_item w("", 2, kind_geocentric_metres, {1, 2, 3});
    // The qualified name calls the base class version directly and bypasses any override in the
    // derived class.
    EXPECT_FALSE(empty.operation::to_geographic(w, position_item("", 2, kind_geographic_radians)));
    EXPECT_EQ(w.point, (point3{1, 2, 3}));
}

TEST(DatumOperation, ConversionRotationCachingAndRefusal)
{
    const double meridian = 0.04079;
    geodetic_datum_operation op("D", grs_1980(), meridian);
    op.set_node(0);
    const geographic_to_geocentric g(grs_1980());
    const point3 geographic{0.1, 0.8, 50.0};
    // The point is copied out because the operation returns a reference to a position it stores
    // itself, which a later call may overwrite.
    const point3 geocentric = op.forward(position_item("", 0, kind_geographic_radians, geographic)).point;
    // The meridian offset is added to the longitude before the conversion, 0.1 + 0.04079 =
    // 0.14079, and the inverse step takes it off again. Equality is exact because both sides do
    // the same arithmetic.
    EXPECT_EQ(geocentric, g.apply({0.1 + meridian, 0.8, 50.0}));
    const point3 back = op.inverse(position_item("", 0, kind_geocentric_metres, geocentric)).point;
    EXPECT_NEAR(back.x, 0.1, 1e-12);
    EXPECT_NEAR(back.y, 0.8, 1e-12);
    EXPECT_NEAR(back.z, 50.0, 1e-6);
    EXPECT_FALSE(geodetic_datum_operation("G", grs_1980(), 0.0).rotates());
    EXPECT_TRUE(op.clone()->kind() == operation_geodetic_datum);

    // A geocentric position given to the forward step goes to the input policy (mode 1: copied).
    geodetic_datum_operation fresh("D", grs_1980(), 0.0);
    fresh.set_node(0);
    const position_item& refused = fresh.forward(position_item("", 0, kind_geocentric_metres, {1, 2, 3}));
    // Even a refused input comes back through the operation's own output position, so callers can
    // treat the returned reference the same way in either case.
    EXPECT_EQ(&refused, &fresh.output());
    EXPECT_EQ(refused.point, (point3{1, 2, 3}));
    EXPECT_TRUE(refused.is_valid());
    // The policy belongs to this operation; switching it to mode 3 turns the same refusal into an
    // exception.
    fresh.own_input_policy().set_mode(3);
    try {
        fresh.forward(position_item("", 0, kind_geocentric_metres, {1, 2, 3}));
        FAIL();
    } catch (const geo_error& e) {
        // rfind with start 0 tests for a prefix. The rest of the message holds coordinates that do
        // not matter here.
        EXPECT_EQ(std::string(e.what()).rfind("Invalid Input in operation: operation_geodetic_datum", 0), 0u);
    }
}

TEST(Sequence, MapsLinkingAndConversion)
{
    datum_transformation_map chains;
    datum_transformation c(0, 2);
    // An index of -1 is ignored, so the chain cannot be found until it is added again under 0.
    // Lookups take the start and end node, and an unknown or negative end gives a null pointer
    // instead of an exception.
    chains.add(-1, c);
    EXPECT_EQ(chains.find(-1, 2), nullptr);
    chains.add(0, c);
    EXPECT_NE(chains.find(0, 2), nullptr);
    EXPECT_EQ(chains.find(0, -2), nullptr);
    EXPECT_EQ(chains.find(0, 3), nullptr);

    datum_conversion_map conversions;
    // Asking for a node that has no entry yields an empty conversion whose node is -1.
    EXPECT_EQ(conversions.conversion(9).node(), -1);
    // No expectation follows: the call itself has to return normally for a missing node and a null
    // operation.
    conversions.add_operation(-1, nullptr);

    // A geodetic datum operation followed by an engineering datum operation of the same datum
    // cannot be joined without a map projection operation.
    geodetic_datum_operation datum("D", grs_1980(), 0.0);
    datum.set_node(0);
    engineering_datum_operation engineering(nullptr);
    engineering.set_node(0);
    operation_sequence_container sequence;
    // The operations are local variables, so the sequence merely borrows the pointers and they
    // must outlive it. The conversion below borrows the engineering operation in the same way.
    sequence.add(&datum);
    sequence.add(&engineering);
    try {
        sequence.link();
        FAIL();
    } catch (const invalid_sequence& e) {
        EXPECT_STREQ(e.what(), "geo2::error: Cannot link two unrelated operations");
    }

    // Conversion: a geocentric position is never converted; the engineering step adds its bit.
    datum_conversion conversion(0);
    conversion.add(&engineering);
    position_item geocentric("", 0, kind_geocentric_metres, {1, 2, 3});
    conversion.convert(geocentric, kind_engineering_metres);
    EXPECT_EQ(geocentric.kind, kind_geocentric_metres);
    position_item projected("", 0, kind_projected_metres, {1, 2, 3});
    conversion.convert(projected, kind_engineering_metres);
    // The engineering step adds its bit to the form it is given (4116 becomes 0x101C).
    EXPECT_EQ(projected.kind, kind_projected_metres | kind_engineering);
    EXPECT_EQ(projected.point, (point3{1, 2, 3}));
    // Going back removes the bit again: 0x101C returns to 0x1014.
    conversion.convert(projected, kind_projected_metres);
    EXPECT_EQ(projected.kind, kind_projected_metres);
}

TEST(Sequence, ChainDoesNotTakeAStaleResult)
{
    // Two datums joined by a transformation that changes nothing: A on node 0 turns geographic
    // into geocentric, the null step carries the point to node 1, and B turns it back into
    // geographic form.
    geodetic_datum a("A", international_1924(), greenwich());
    geodetic_datum b(wgs84_datum());
    null_transformation link(kind_geocentric_metres);
    test_owner owner;
    operation* op_a = a.build();
    operation* op_b = b.build();
    operation* op_t = link.build();
    op_a->set_node(0);
    op_b->set_node(1);
    op_t->set_nodes(0, 1, false);
    for (operation* op : {op_a, op_t, op_b}) {
        owner.own(op);
    }
    datum_transformation chain(0, 1);
    chain.add(op_a);
    chain.add(op_t);
    chain.add(op_b);

    position_item first("", 0, kind_geographic_radians, {0.1, 0.5, 10.0});
    // run works on the position passed in, which ends up on the target node in the requested kind.
    chain.run(first, 1, kind_geographic_radians);
    EXPECT_TRUE(first.is_at(1, kind_geographic_radians));
    EXPECT_TRUE(first.is_valid());

    // A position of a datum that none of the operations takes: no result, not the earlier one
    // that the last datum operation still holds.
    ASSERT_TRUE(op_b->has_result_at(1, kind_geographic_radians));
    position_item stranger("", 5, kind_geocentric_metres, {1.0, 1.0, 1.0});
    chain.run(stranger, 1, kind_geographic_radians);
    EXPECT_FALSE(stranger.is_valid());
    EXPECT_EQ(stranger.node_id, 5);
    EXPECT_EQ(stranger.point, (point3{1.0, 1.0, 1.0}));
    // In geographic form the transformation step looks for that datum's operation and reports
    // the missing result.
    position_item geographic_stranger("", 5, kind_geographic_radians, {1.0, 1.0, 1.0});
    EXPECT_THROW(chain.run(geographic_stranger, 1, kind_geographic_radians), undefined_result);

    // An empty chain leaves the position as it was.
    datum_transformation empty(0, 1);
    position_item kept("", 0, kind_geographic_radians, {0.1, 0.5, 10.0});
    // Node 0 is kept although node 1 was asked for: with no operation to carry it there the
    // position must not claim to have arrived, yet it stays valid.
    empty.run(kept, 1, kind_geographic_radians);
    EXPECT_TRUE(kept.is_valid());
    EXPECT_EQ(kept.node_id, 0);
}

TEST(NullTransformation, PassesPointsAndReportsItself)
{
    null_transformation t(kind_geocentric_metres);
    EXPECT_TRUE(t.is_status_11());
    EXPECT_EQ(t.epsg_method(), 0);
    EXPECT_EQ(t.method_name(), "");
    // Compared by type, because a transform that merely leaves points alone would behave the same.
    EXPECT_EQ(t.make_transform()->type(), typeid(identity));
    auto op = t.create_operation();
    EXPECT_EQ(op->kind(), operation_null);
    // Addresses are compared to show that each direction returns the stored position of its far
    // end: the output for forward, the input for inverse.
    EXPECT_EQ(&op->forward(position_item("", kind_geocentric_metres, {1, 2, 3})), &op->output());
    EXPECT_EQ(op->input().point, (point3{1, 2, 3}));
    EXPECT_EQ(op->output().point, (point3{1, 2, 3}));
    EXPECT_EQ(&op->inverse(position_item("", 0x0112, {4, 5, 6})), &op->input());
}

TEST(TransformationDefinition, NamesParametersAndReversal)
{
    transformation_definition d;
    d.set_datums("ED50", "WGS 84", false);
    EXPECT_EQ(d.name, "ED50 to WGS 84");
    // The two empty cases differ: an empty source name leaves the existing name alone, while an
    // empty target name in the next call clears it.
    d.set_datums("", "X", true);
    EXPECT_EQ(d.name, "ED50 to WGS 84");
    d.set_datums("Y", "", true);
    EXPECT_EQ(d.name, "");

    transformation_matrix m;
    // Numbers without a parameter behind them give a text and do not throw.
    EXPECT_EQ(m.parameter_text(static_cast<transformation_parameter_id_t>(7)), "unknown parameter");
    EXPECT_EQ(m.parameter_text(static_cast<transformation_parameter_id_t>(25)), "unknown parameter");
    m.set_scale(2.0);
    EXPECT_EQ(m.scale(), 2.0);
    EXPECT_EQ(m.inverse_scale(), 0.5);
    // Zero is ignored, as it has no reciprocal for inverse_scale; the previous 2.0 remains.
    m.set_scale(0.0);
    EXPECT_EQ(m.scale(), 2.0);
    EXPECT_EQ(m.parameter_text(tp_scale), "2.000000000000000");
    m.set_parameter_text(tp_offset_z, "12.5", false);
    // Offsets are written with four decimals, whereas the scale above shows fifteen.
    EXPECT_EQ(m.parameter_text(tp_offset_z), "12.5000");

    null_transformation degrees(kind_geographic_degrees);
    // The default unit follows the kind the definition was built with, here degrees.
    degrees.set_default_units();
    EXPECT_EQ(degrees.angular_unit.name, unit_degree().name);

    // Reversing twice restores ellipsoids and datum references.
    transformation_definition e;
    e.set_transformation(std::make_unique<transformation_matrix>(point3{1, 2, 3}, unit_meter()));
    // Only the source side gets this ellipsoid, so finding it on the target side after one
    // reversal shows that the two were exchanged.
    e.transformation()->set_source_ellipsoid(international_1924());
    e.set_datums("ED50", "WGS 84", true);
    e.reverse();
    EXPECT_EQ(e.name, "WGS 84 to ED50");
    EXPECT_EQ(e.transformation()->target_ellipsoid().name, international_1924().name);
    EXPECT_EQ(e.transformation()->source_datum.name, "WGS 84");
    e.reverse();
    EXPECT_EQ(e.transformation()->source_ellipsoid().name, international_1924().name);
    EXPECT_EQ(e.transformation()->source_datum.name, "ED50");
}

TEST(HelmertDefinition, IdentityCodesUnitsAndReversal)
{
    transformation_matrix plain;
    EXPECT_TRUE(plain.is_identity());
    EXPECT_EQ(plain.make_transform()->type(), typeid(identity));
    // An evaluation point alone changes nothing: with no rotation and no scale there is nothing to
    // apply about it.
    plain.evaluation_point = {1, 2, 3};
    EXPECT_TRUE(plain.is_identity());
    // The limit for counting as zero lies between 1e-17 and 1e-15, so rounding residue does not
    // turn an identity into a matrix operation.
    plain.translation = {1e-17, 0, 0};
    EXPECT_TRUE(plain.is_identity());
    plain.translation = {1e-15, 0, 0};
    EXPECT_FALSE(plain.is_identity());

    // The variant selects the family and the position_vector flag the sign convention within it:
    // variant 2 is 1033 with the flag and 1032 without. 9281 is accepted as a variant and reports
    // the same as 2; an unknown number gives -1 and not the 0 that stands for an identity.
    const struct {
        int32_t variant, pv, code;
        const char* name;
    } codes[] = {{0, 0, 0, "Identity"},
                 {1, 0, 1031, "Geocentric Translations"},
                 {2, 1, 1033, "Position Vector"},
                 {2, 0, 1032, "Coordinate Frame"},
                 {3, 1, 1061, "Molodensky-Badekas Position Vector"},
                 {3, 0, 1034, "Molodensky-Badekas Coordinate Frame"},
                 {9281, 0, 1032, "Coordinate Frame"},
                 {77, 0, -1, "unknown transformation"}};
    for (const auto& c : codes) {
        transformation_matrix m;
        m.set_variant(c.variant, false);
        m.position_vector = c.pv;
        EXPECT_EQ(m.epsg_method(), c.code);
        EXPECT_EQ(m.method_name(), c.name);
        EXPECT_EQ(m.method_authority().code, c.code);
    }

    // The Position Vector matrix is the transpose of the Coordinate Frame matrix of the same
    // angles; for the small-angle form that is the matrix of the opposite angles, for the
    // exact form (a product of three rotations) it is not.
    const auto matrix_of = [](const point3& r, int32_t pv, int32_t model) {
        const transformation_matrix m({1, 2, 3}, r, 3.0, unit_meter(), unit_arcsecond(), unit_part_per_million(), pv,
                                      model);
        // The cast is unchecked and relies on the parameters not being zero; for an identity
        // make_transform returns another type.
        return static_cast<const affine&>(*m.make_transform()).matrix();
    };
    // Deliberately large angles, about 0.024, 0.034 and 0.053 rad. Products of two of them, such
    // as 0.024 * 0.034 = 8e-4, then stand well clear of the 1e-5 in the last check; with a few
    // arc-seconds they would vanish below it.
    const point3 r{5000.5, -7000.7, 11000.1};
    const point3 minus_r{-r.x, -r.y, -r.z};
    EXPECT_EQ(matrix_of(r, 1, 1), matrix_of(minus_r, 0, 1));
    const matrix4 pv_exact = matrix_of(r, 1, 0);
    const matrix4 cf_exact = matrix_of(r, 0, 0);
    // Transposing swaps the two indices. The loop stops at the 3 by 3 block because the
    // translation is the same in both conventions and is not transposed.
    for (size_t row = 0; row < 3; ++row) {
        for (size_t column = 0; column < 3; ++column) {
            EXPECT_DOUBLE_EQ(pv_exact[4 * column + row], cf_exact[4 * row + column]);
        }
    }
    EXPECT_GT(std::fabs(pv_exact[4] - matrix_of(minus_r, 0, 0)[4]), 1e-5);

    // A negative angular factor selects the Position Vector convention.
    transformation_matrix negative;
    // Opposite signs of the angles and the opposite convention amount to the same thing, so the
    // sign moves into position_vector and the stored factor stays positive.
    negative.set_angular_unit("arc-second", -4.84813681109536e-06);
    EXPECT_EQ(negative.angular_unit.factor, 4.84813681109536e-06);
    EXPECT_EQ(negative.position_vector, 1);

    // A unit change keeps the physical values.
    transformation_matrix feet({3.048, 0, 0}, {0, 0, 0}, {0.3048, 0, 0}, 0.0, unit_meter(), unit_arcsecond(),
                               unit_part_per_million(), 0, 0);
    // Reference heights are given in the linear unit and are rescaled with the translation and
    // evaluation point: 30.48 / 0.3048 = 100, as 3.048 becomes 10 and 0.3048 becomes 1.
    feet.set_reference_heights(30.48, 0.0);
    feet.set_linear_unit("foot", 0.3048);
    EXPECT_NEAR(feet.translation.x, 10.0, 1e-12);
    EXPECT_NEAR(feet.evaluation_point.x, 1.0, 1e-12);
    EXPECT_NEAR(feet.source_reference_height, 100.0, 1e-12);

    // Seven parameters, translation and scale only: exact inverse; twice gives the start back.
    transformation_matrix seven({100, 0, 0}, {0, 0, 0}, 1.0, unit_meter(), unit_arcsecond(),
                                unit_part_per_million(), 0, 1);
    // The scale difference is in parts per million, so the factor is 1.000001. Its exact inverse
    // gives -0.999999 and not -1, and the translation becomes -99.9999 and not -100.
    seven.reverse();
    EXPECT_NEAR(seven.scale_difference, -1.0 / (1.0 + 1e-6), 1e-15);
    EXPECT_NEAR(seven.translation.x, -100.0 / (1.0 + 1e-6), 1e-9);
    seven.reverse();
    EXPECT_NEAR(seven.scale_difference, 1.0, 1e-9);
    EXPECT_NEAR(seven.translation.x, 100.0, 1e-6);

    transformation_matrix badekas({1, 2, 3}, {0.1, 0.2, 0.3}, {10, 20, 30}, 2.0, unit_meter(), unit_arcsecond(),
                                  unit_part_per_million(), 0, 1);
    badekas.set_reference_heights(5.0, 7.0);
    // With an evaluation point the reversal is first order: signs flip, the scale is exactly -2.0,
    // and the point moves by the translation, 10 + 1 = 11. The two reference heights change
    // places.
    badekas.reverse();
    EXPECT_EQ(badekas.evaluation_point, (point3{11, 22, 33}));
    EXPECT_EQ(badekas.translation, (point3{-1, -2, -3}));
    EXPECT_NEAR(badekas.rotation.x, -0.1, 1e-15);
    EXPECT_NEAR(badekas.rotation.z, -0.3, 1e-15);
    EXPECT_EQ(badekas.scale_difference, -2.0);
    EXPECT_EQ(badekas.source_reference_height, 7.0);
    // Clearing leaves the evaluation point where it is but switches the reference heights off.
    badekas.clear_parameters();
    EXPECT_EQ(badekas.evaluation_point, (point3{11, 22, 33}));
    EXPECT_FALSE(badekas.uses_reference_heights);
}

TEST(HelmertDefinition, TimeDependentForms)
{
    const point3 zero{};
    // Translation (1, 2, 3) at t0, growing by 0.001 a year on each axis; the other rates are zero
    // so that expected values can be worked out by hand.
    const auto make = [&](int32_t kind, double t0, double epoch, int32_t variant_pv) {
        return transformation_matrix_epoch(kind, t0, epoch, {1, 2, 3}, zero, 0.0, {0.001, 0.001, 0.001}, zero, 0.0,
                                           unit_meter(), unit_arcsecond(), unit_part_per_million(), variant_pv, 1);
    };
    // Kind 1 brings the parameters to the epoch: 1 + 0.001 * (2020 - 2010) = 1.01.
    const auto evaluated = make(1, 2010.0, 2020.0, 0);
    EXPECT_NEAR(evaluated.translation.x, 1.01, 1e-12);
    EXPECT_NEAR(evaluated.translation.z, 3.01, 1e-12);
    EXPECT_EQ(evaluated.epsg_method(), 1056);
    EXPECT_EQ(make(1, 2010.0, 2020.0, 1).epsg_method(), 1053);
    // Kind 3 keeps the reference values in translation, even with an epoch given, and has method
    // codes of its own.
    const auto specific = make(3, 2010.0, 2020.0, 1);
    EXPECT_EQ(specific.translation, (point3{1, 2, 3}));
    EXPECT_EQ(specific.epsg_method(), 1065);
    EXPECT_EQ(make(3, 2010.0, 0.0, 0).epsg_method(), 1066);
    // An epoch of 0.0 is not used as a year: a value after 2020 takes its place, and the method is
    // then reported as the plain Coordinate Frame code, not the time-dependent 1056.
    const auto now = make(1, 2010.0, 0.0, 0);
    EXPECT_GT(now.effective_epoch, 2020.0);
    EXPECT_EQ(now.epsg_method(), 1032);
    EXPECT_EQ(make(2, 0.0, 0.0, 0).epsg_method(), 1032);
    EXPECT_EQ(make(2, 0.0, 0.0, 0).translation, (point3{1, 2, 3}));

    // With an evaluation point this form has no method code and gives 0, while the name still
    // follows the sign convention.
    transformation_matrix_epoch badekas(2, 2010.0, {1, 2, 3}, zero, {5, 5, 5}, 0.0, unit_meter(), unit_arcsecond(),
                                        unit_part_per_million(), 1, 1);
    EXPECT_EQ(badekas.epsg_method(), 0);
    EXPECT_EQ(badekas.method_name(), "Position Vector");

    auto reversed = make(1, 2010.0, 2020.0, 0);
    // Both the rates and the reference values have to change sign. If one were left out, the
    // translation worked out for an epoch would mix the two directions.
    reversed.reverse();
    EXPECT_EQ(reversed.translation_rate, (point3{-0.001, -0.001, -0.001}));
    EXPECT_EQ(reversed.reference_translation, (point3{-1, -2, -3}));
    reversed.reverse();
    EXPECT_EQ(reversed.translation_rate, (point3{0.001, 0.001, 0.001}));
    EXPECT_EQ(reversed.reference_translation, (point3{1, 2, 3}));
}

TEST(HelmertOperation, FixedHeightsCarryTheHeightAcross)
{
    geodetic_datum a("A", bessel_1841(), greenwich());
    geodetic_datum b("B", grs_1980(), greenwich());
    const transformation_matrix helmert({565.4, 50.3, 465.6}, {0.4, -0.3, 1.9}, 4.07, unit_meter(), unit_arcsecond(),
                                        unit_part_per_million(), 0, 1);
    // The fixed heights depend on the pair of datums and follow the direction: 0 and 43 from A to
    // B, with 43 on the source side when the datums are exchanged. A missing datum gives a null
    // result, hence the ASSERT before it is dereferenced.
    auto variant = make_reference_height_variant(&helmert, &a, &b);
    ASSERT_TRUE(variant);
    EXPECT_EQ(variant->source_reference_height, 0.0);
    EXPECT_EQ(variant->target_reference_height, 43.0);
    EXPECT_EQ(variant->epsg_method(), 1032);
    EXPECT_FALSE(make_reference_height_variant(&helmert, nullptr, &b));
    EXPECT_EQ(make_reference_height_variant(&helmert, &b, &a)->source_reference_height, 43.0);

    test_owner owner;
    operation* op_a = a.build();
    operation* op_b = b.build();
    op_a->set_node(0);
    op_b->set_node(1);
    // The datum operations must be with the owner before a point is run: a step that goes through
    // geographic form finds them there by node, 0 for the source and 1 for the target.
    owner.own(op_a);
    owner.own(op_b);
    // Sends one place at the given height through an operation and back, checks that it returns,
    // and gives its position on the target ellipsoid. The conversions to and from geocentric are
    // done outside the operation so that they check it independently.
    auto run = [&](const transformation_matrix& definition, double height) {
        auto op = std::make_unique<transformation_matrix_operation>(definition);
        op->set_position_names("A", "B", false);
        op->set_nodes(0, 1, false);
        // Names, nodes and owner are set before the first forward call, which needs them to match
        // the position and reach the datum operations.
        op->set_owner(&owner);
        const point3 start = geographic_to_geocentric(bessel_1841()).apply({0.09, 0.91, height});
        const point3 out = op->forward(position_item("", 0, kind_geocentric_metres, start)).point;
        const point3 geographic = geocentric_to_geographic(grs_1980()).apply(out);
        const point3 back = op->inverse(position_item("", 1, kind_geocentric_metres, out)).point;
        const point3 returned = geocentric_to_geographic(bessel_1841()).apply(back);
        EXPECT_NEAR(returned.x, 0.09, 1e-9);
        EXPECT_NEAR(returned.y, 0.91, 1e-9);
        EXPECT_NEAR(returned.z, height, 0.01);
        return geographic;
    };
    // The horizontal shift is worked out at the fixed source height, so 0 m and 100 m must give
    // the same longitude and latitude, and the 100 m reappear in full in the target height. A
    // plain Helmert step would let the horizontal position vary slightly with height.
    const point3 at_zero = run(*variant, 0.0);
    const point3 above = run(*variant, 100.0);
    EXPECT_NEAR(above.x, at_zero.x, 1e-11);
    EXPECT_NEAR(above.y, at_zero.y, 1e-11);
    EXPECT_NEAR(above.z, at_zero.z + 100.0, 1e-3);
    // At the source height the result is that of the plain transformation.
    const point3 plain = run(helmert, 0.0);
    EXPECT_NEAR(plain.x, at_zero.x, 1e-10);
    EXPECT_NEAR(plain.y, at_zero.y, 1e-10);
    EXPECT_NEAR(plain.z, at_zero.z, 1e-3);
}
