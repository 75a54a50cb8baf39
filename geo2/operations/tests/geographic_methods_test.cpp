// Geographic offsets and the Molodensky family: the transforms against PROJ's cct (molodensky
// with and without +abridged, geogoffset), the averaged abridged form against the independent
// formulas of data/datum_methods_oracle.py, and the definition and its chain step.
#include "cct_oracle.h"
#include "python_oracle.h"
#include "two_datum_chain.h"

#include "geo2/operations/transformation_geographic.h"

#include "testing/test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using namespace Vexlo::geo2;

// A named namespace: the test sources are compiled together.
namespace geographic_methods_tests {

namespace {

// Radians per degree: multiply to enter the library's radians, divide to return to the degrees of
// the oracles.
constexpr double deg = 0.017453292519943295;
// Tolerance in metres, used for heights directly and for angles once they are turned into lengths.
// On the ground 1 mm is about 1.6e-10 rad.
constexpr double mm = 0.001;
// Only scales angular errors into metres, so one radius serves all the ellipsoids: their axes
// differ far too little to matter against the tolerance.
constexpr double earth_radius = 6378137.0;

// Longitude, latitude (degrees), height (metres), epoch (unused).
const std::vector<std::array<double, 4>> points = {
    {0.0, 0.0, 0.0, 0.0},          {4.9, 52.37, 45.0, 0.0},       {-73.98, 40.75, 10.0, 0.0},
    {151.2, -33.86, 58.3, 0.0},    {-179.5, -70.2, 2500.0, 0.0},  {10.0, 60.0, 10000.0, 0.0},
    {120.0, 85.0, -30.0, 0.0},     {-45.0, -0.0001, 8000.0, 0.0},
};

// The height stays in metres and the epoch column is dropped.
point3 radians(const std::array<double, 4>& p) { return {p[0] * deg, p[1] * deg, p[2]}; }

// A geographic result (radians) against one in degrees, compared as lengths on the Earth.
void expect_geographic(const point3& got, const point3& want_degrees, double tolerance, const std::string& what)
{
    // The remainder folds the difference into half a turn either way, so 179.9999 against
    // -179.9999 counts as 0.0002 degrees and not as nearly 360. The cosine below shrinks it to the
    // length along the parallel, about 0.087 of the equatorial length at latitude 85.
    const double dlon = std::remainder(got.x / deg - want_degrees.x, 360.0);
    EXPECT_LT(std::fabs(dlon * deg * earth_radius * std::cos(want_degrees.y * deg)), tolerance) << what;
    EXPECT_LT(std::fabs((got.y / deg - want_degrees.y) * deg * earth_radius), tolerance) << what;
    EXPECT_NEAR(got.z, want_degrees.z, tolerance) << what;
}

struct molodensky_case {
    const char* what;
    datum_ellipsoid source;
    datum_ellipsoid target;
    // Translation from source to target in metres. The reverse direction uses it negated, with the
    // ellipsoids swapped.
    point3 t;
};

// Built when asked: the ellipsoids are statics of another library.
std::vector<molodensky_case> molodensky_cases()
{
    // The last case has zero differences of axis and flattening, so only the translation acts. The
    // averaging test relies on it as the one case where averaged and plain results need not
    // differ.
    return {
        {"ED50 to WGS 84", international_1924(), default_datum_ellipsoid(), {-87.0, -98.0, -121.0}},
        {"NAD27 to WGS 84", clarke_1866(), default_datum_ellipsoid(), {-8.0, 160.0, 176.0}},
        {"Bessel to GRS 80", bessel_1841(), grs_1980(), {582.0, 105.0, 414.0}},
        {"same ellipsoid", default_datum_ellipsoid(), default_datum_ellipsoid(), {12.5, -3.0, 40.0}},
    };
}

// The axis and flattening differences are target minus source. Calling this with the ellipsoids
// swapped and the translation negated therefore describes the opposite direction.
std::string molodensky_pipeline(const ellipsoid& source, const ellipsoid& target, const point3& t, bool abridged)
{
    char text[512];
    // Seventeen significant digits carry a double through text unchanged, so cct works with the
    // same parameters as the code under test.
    std::snprintf(text, sizeof text,
                  "+proj=molodensky +a=%.17g +rf=%.17g +da=%.17g +df=%.17g +dx=%.17g +dy=%.17g +dz=%.17g%s",
                  source.semi_major_axis, source.inverse_flattening(),
                  target.semi_major_axis - source.semi_major_axis, target.flattening - source.flattening, t.x, t.y,
                  t.z, abridged ? " +abridged" : "");
    return text;
}


// Same points as for cct, still in degrees, without the epoch column.
std::vector<std::vector<double>> oracle_rows()
{
    std::vector<std::vector<double>> rows;
    for (const auto& p : points) {
        rows.push_back({p[0], p[1], p[2]});
    }
    return rows;
}

// Passes the target ellipsoid itself, not its differences from the source, so the script derives
// those on its own. Rows come back as longitude and latitude in degrees and height in metres, and
// callers check the row count before indexing.
std::vector<std::vector<double>> averaged_oracle(const ellipsoid& source, const ellipsoid& target, const point3& t)
{
    using python_oracle::number;
    return python_oracle::run(std::string(VEXLO_TEST_DATA_DIR) + "/datum_methods_oracle.py",
                              {"averaged_abridged_molodensky", number(source.semi_major_axis),
                               number(source.inverse_flattening()), number(target.semi_major_axis),
                               number(target.inverse_flattening()), number(t.x), number(t.y), number(t.z)},
                              oracle_rows());
}

} // namespace

// Checks each direction on its own: the backward transform gets the original points, not the
// forward results, so an error in one direction cannot cancel an error in the other.
TEST(MolodenskyOracle, StandardAndAbridgedAgreeWithCctBothWays)
{
    REQUIRE_CCT();
    for (const bool abridged : {false, true}) {
        for (const auto& c : molodensky_cases()) {
            const std::string what = std::string(c.what) + (abridged ? " abridged" : " standard");
            std::unique_ptr<transform> forward;
            if (abridged) {
                forward = std::make_unique<molodensky_abridged>(c.source, c.target, c.t);
            } else {
                forward = std::make_unique<molodensky>(c.source, c.target, c.t);
            }
            const auto backward = forward->inverse();
            // The inverse is the same formula from the target back to the source ellipsoid.
            const auto want = cct_oracle::run(molodensky_pipeline(c.source, c.target, c.t, abridged), points);
            // cct's -I switch is not used here. The expected values come from a second forward
            // pipeline with swapped ellipsoids and a negated translation.
            const auto want_back =
                cct_oracle::run(molodensky_pipeline(c.target, c.source, negated(c.t), abridged), points);
            // The oracle returns either one point per input or nothing, so this stops the test
            // before want[i] is read out of range.
            ASSERT_EQ(want.size(), points.size()) << what;
            ASSERT_EQ(want_back.size(), points.size()) << what;
            for (size_t i = 0; i < points.size(); ++i) {
                expect_geographic(forward->apply(radians(points[i])), want[i], mm, what);
                expect_geographic(backward->apply(radians(points[i])), want_back[i], mm, what + " inverse");
            }
        }
    }
}

TEST(MolodenskyOracle, AveragedAbridgedAgreesWithIndependentFormulas)
{
    for (const auto& c : molodensky_cases()) {
        // The fourth argument turns averaging on. The plain transform below has the same
        // parameters with it off, so averaging is the only thing that can make their results
        // differ.
        const molodensky_abridged forward(c.source, c.target, c.t, true);
        const auto backward = forward.inverse();
        const auto want = averaged_oracle(c.source, c.target, c.t);
        const auto want_back = averaged_oracle(c.target, c.source, negated(c.t));
        ASSERT_EQ(want.size(), points.size()) << "the Python oracle did not run";
        ASSERT_EQ(want_back.size(), points.size());
        const molodensky_abridged plain(c.source, c.target, c.t, false);
        for (size_t i = 0; i < points.size(); ++i) {
            const point3 got = forward.apply(radians(points[i]));
            expect_geographic(got, {want[i][0], want[i][1], want[i][2]}, mm, c.what);
            expect_geographic(backward->apply(radians(points[i])), {want_back[i][0], want_back[i][1], want_back[i][2]},
                              mm, std::string(c.what) + " inverse");
            // Averaging changes the result when the ellipsoids differ.
            if (c.source != c.target) {
                EXPECT_NE(got, plain.apply(radians(points[i]))) << c.what;
            }
        }
    }
}

TEST(MolodenskyTransforms, EdgeCasesOfTheFormulas)
{
    const datum_ellipsoid wgs = default_datum_ellipsoid();
    // Equal ellipsoids and no translation: the point comes back exactly.
    const point3 p{0.3, 0.8, 120.0};
    // Every correction term has a zero factor here, so exact equality is expected and not mere
    // closeness.
    const point3 same = molodensky(wgs, wgs, {}).apply(p);
    EXPECT_EQ(same.x, p.x);
    EXPECT_EQ(same.y, p.y);
    EXPECT_EQ(same.z, p.z);

    // Only the semi-major axis differs: at the equator the latitude stays and the height loses
    // da; elsewhere the abridged shifts are (f da) sin^2 and 2 f da sin cos / rho.
    const datum_ellipsoid bigger("bigger", wgs.semi_major_axis + 100.0, wgs.inverse_flattening());
    const molodensky_abridged only_da(wgs, bigger, {});
    const double da = bigger.semi_major_axis - wgs.semi_major_axis;
    // Zero apart from rounding, as both ellipsoids are built from the same inverse flattening. It
    // is still computed, so that f_term has the full form of the abridged formula.
    const double df = bigger.flattening - wgs.flattening;
    // With da = 100 m and a flattening near 1/298.257 this is about 0.335 m.
    const double f_term = wgs.semi_major_axis * df + wgs.flattening * da;
    // At latitude 0 the sine is zero, which removes both the latitude shift and the f_term part of
    // the height. Only -da = -100 m remains.
    const point3 equator = only_da.apply({0.2, 0.0, 0.0});
    EXPECT_EQ(equator.y, 0.0);
    EXPECT_NEAR(equator.z, -da, 1e-9);
    const double phi = 0.9;
    const point3 north = only_da.apply({0.2, phi, 0.0});
    // One arc-second in radians over its own sine: the factor an angle picks up when it is divided
    // by sin 1" and then converted from arc-seconds to radians. It exceeds 1 by about 4e-12, which
    // changes the shift of some 5e-8 rad below by far less than the tolerance.
    const double k = 4.84813681109536e-6 / std::sin(4.84813681109536e-6);
    // At latitude 0.9 the squared sine is about 0.614, so the height becomes roughly -100 + 0.206
    // = -99.794 m.
    EXPECT_NEAR(north.z, -da + f_term * std::sin(phi) * std::sin(phi), 1e-9);
    EXPECT_NEAR(north.y - phi, k * 2.0 * f_term * std::sin(phi) * std::cos(phi) / wgs.meridian_radius(phi), 1e-15);

    // Forward then inverse is only an approximation of the start point, not the point itself.
    const molodensky ed50(international_1924(), wgs, {-87.0, -98.0, -121.0});
    const point3 there = ed50.apply(p);
    const point3 back = ed50.inverse()->apply(there);
    // Pins the inverse as a single pass of the formula: an iterated, exact inverse could fail this
    // line. The bound of 1e-8 rad below is about 6 cm on the ground.
    EXPECT_NE(back.x, p.x);
    EXPECT_NEAR(back.x, p.x, 1e-8);
    EXPECT_NEAR(back.y, p.y, 1e-8);

    // Identities of the transforms.
    const geographic_offset offset_2d({1e-5, 0.0, 0.0});
    // A height shift of 1e-300 still selects the 3D code, because the transform compares it with
    // zero exactly.
    const geographic_offset offset_3d({0.0, 0.0, 1e-300});
    const struct {
        const transform* t;
        int32_t code;
        const char* name;
        const char* tag;
    } identities[] = {
        {&ed50, 9604, "Molodensky", "fsmo"},
        {&only_da, 9605, "Abridged Molodensky", "famo"},
        {&offset_2d, 9619, "Geographic2D Offsets", "goff"},
        {&offset_3d, 9660, "Geographic3D Offsets", "goff"},
    };
    for (const auto& c : identities) {
        EXPECT_EQ(c.t->epsg_method(), c.code) << c.name;
        EXPECT_EQ(c.t->name(), c.name);
        EXPECT_EQ(tag_text(c.t->tag()), c.tag);
        EXPECT_EQ(c.t->input_kind(), kind_geographic_radians);
        EXPECT_EQ(c.t->output_kind(), kind_geographic_radians);
    }
    EXPECT_EQ(ed50.inverse()->type(), typeid(molodensky));
    // The averaging flag has to survive inversion, or the way back would silently use the plain
    // abridged formulas.
    EXPECT_TRUE(static_cast<const molodensky_abridged&>(*molodensky_abridged(wgs, bigger, {}, true).inverse())
                    .averaged());
}

// Points a hair from the antimeridian that a shift moves across it come back into [-pi, pi],
// on the other side, by the same amount; points that stay inside keep their exact values.
TEST(GeographicShifts, LongitudeStaysWithinHalfATurnAcrossTheAntimeridian)
{
    const datum_ellipsoid wgs = default_datum_ellipsoid();
    // The largest double below pi, less 1e-9. The eastward offset of 1e-7 then crosses the edge:
    // pi - 1e-9 + 1e-7 has to come back as -pi + 9.9e-8. From the western edge the same offset
    // moves inward and needs no fold.
    const double east_edge = std::nextafter(M_PI, 0.0) - 1e-9;
    const geographic_offset east(point3{1e-7, 0.0, 0.0});
    const molodensky full(international_1924(), wgs, {-87.0, -98.0, -121.0});
    const molodensky_abridged abridged(international_1924(), wgs, {-87.0, -98.0, -121.0}, true);
    // The casts give the braced list a single element type. Without them its type could not be
    // deduced from three different pointer types.
    for (const transform* t : {static_cast<const transform*>(&east), static_cast<const transform*>(&full),
                               static_cast<const transform*>(&abridged)}) {
        for (const double lambda : {east_edge, -east_edge}) {
            const point3 out = t->apply({lambda, 0.7, 10.0});
            EXPECT_LE(std::fabs(out.x), M_PI) << t->name() << " " << lambda;
            // The shift is that of a neighbour a milliradian inside (it changes by 2e-8 rad over
            // that step): a wrong fold would be off by a whole turn.
            const point3 unwrapped = t->apply({lambda > 0 ? lambda - 1e-3 : lambda + 1e-3, 0.7, 10.0});
            const double shift = unwrapped.x - (lambda > 0 ? lambda - 1e-3 : lambda + 1e-3);
            // A folded result lies a whole turn away from lambda + shift, so the remainder takes
            // out full turns. The range check above is what notices a missing fold, while a fold
            // by some other amount, such as pi, shows up here.
            EXPECT_NEAR(std::remainder(out.x - lambda - shift, 2.0 * M_PI), 0.0, 1e-7) << t->name();
        }
    }
    const point3 inside = east.apply({1.0, 0.5, 0.0});
    // Exact equality demands the plain sum: folding arithmetic applied to points inside the range
    // could change the last bits.
    EXPECT_EQ(inside.x, 1.0 + 1e-7);
}

TEST(GeographicOffsetOracle, AgreesWithCctBothWays)
{
    REQUIRE_CCT();
    // Arc-seconds and metres as cct takes them.
    const point3 cases[] = {{-3.5, 2.25, 0.0}, {12.0, -7.125, 35.5}};
    for (const point3& c : cases) {
        char pipeline[256];
        std::snprintf(pipeline, sizeof pipeline, "+proj=geogoffset +dlon=%.17g +dlat=%.17g +dh=%.17g", c.x, c.y, c.z);
        const auto want = cct_oracle::run(pipeline, points);
        // An offset is undone by subtracting it, so here cct's own inverse of the same pipeline
        // serves as reference, unlike in the Molodensky tests.
        const auto want_back = cct_oracle::run(pipeline, points, true);
        ASSERT_EQ(want.size(), points.size()) << pipeline;
        ASSERT_EQ(want_back.size(), points.size()) << pipeline;
        // The definition takes radians, so arc-seconds are converted first: -3.5 becomes about
        // -1.697e-5. The height shift stays in metres.
        const transformation_geographic definition(c.x * 4.84813681109536e-6, c.y * 4.84813681109536e-6, c.z);
        const auto forward = definition.make_transform();
        const auto backward = forward->inverse();
        for (size_t i = 0; i < points.size(); ++i) {
            expect_geographic(forward->apply(radians(points[i])), want[i], mm, pipeline);
            expect_geographic(backward->apply(radians(points[i])), want_back[i], mm, pipeline);
        }
    }
}

TEST(GeographicDefinition, MethodsCodesIdentityAndReversal)
{
    const datum_ellipsoid intl = international_1924();
    const datum_ellipsoid wgs = default_datum_ellipsoid();
    const struct {
        transformation_geographic definition;
        // Expected variant(): 0 for offsets, 1 standard, 2 abridged, 3 abridged with averaging.
        // The last two constructor flags ask for abridged and averaged, and averaging without
        // abridged is ignored, so false, true still gives 1. Variants 2 and 3 share code, name and
        // tag, so only this number tells them apart.
        int32_t method;
        int32_t code;
        const char* name;
        const char* tag;
    } cases[] = {
        {transformation_geographic(1e-5, 2e-5, 0.0), 0, 9619, "Geographic2D Offsets", "goff"},
        {transformation_geographic(1e-5, 2e-5, 3.0), 0, 9660, "Geographic3D Offsets", "goff"},
        {transformation_geographic(intl, wgs, 1, 2, 3, false, false), 1, 9604, "Molodensky", "fsmo"},
        {transformation_geographic(intl, wgs, 1, 2, 3, false, true), 1, 9604, "Molodensky", "fsmo"},
        {transformation_geographic(intl, wgs, 1, 2, 3, true, false), 2, 9605, "Abridged Molodensky", "famo"},
        {transformation_geographic(intl, wgs, 1, 2, 3, true, true), 3, 9605, "Abridged Molodensky", "famo"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.definition.variant(), c.method) << c.name;
        EXPECT_EQ(c.definition.epsg_method(), c.code) << c.name;
        EXPECT_EQ(c.definition.method_name(), c.name);
        EXPECT_EQ(c.definition.type(), 4);
        EXPECT_EQ(c.definition.kind(), kind_geographic_radians);
        EXPECT_EQ(c.definition.operation_kind(), operation_transformation_geo);
        EXPECT_FALSE(c.definition.is_identity());
        EXPECT_EQ(tag_text(c.definition.make_transform()->tag()), c.tag);
    }
    // The definition's test of a 2D offset has a tolerance; the transform's has none.
    const transformation_geographic tiny_height(1e-5, 0.0, 1e-17);
    // For such a tiny height the definition reports 9619 while the transform it makes reports
    // 9660, so the two codes are not interchangeable.
    EXPECT_EQ(tiny_height.epsg_method(), 9619);
    EXPECT_EQ(tiny_height.method_name(), "Geographic2D Offsets");
    EXPECT_EQ(tiny_height.make_transform()->epsg_method(), 9660);
    // An unknown method names itself so and applies the abridged formulas.
    transformation_geographic unknown(intl, wgs, 1, 2, 3, true, false);
    // The setter takes the value without complaint; the unknown variant shows only in the code and
    // name asked for afterwards.
    unknown.set_variant(9);
    EXPECT_EQ(unknown.epsg_method(), -1);
    EXPECT_EQ(unknown.method_name(), "unknown transformation");
    EXPECT_EQ(unknown.make_transform()->tag(), make_tag("famo"));

    // Nothing to do: an identity transform and an operation that returns the point.
    transformation_geographic nothing(wgs, datum_ellipsoid("copy", wgs.semi_major_axis, wgs.inverse_flattening()), 0.0,
                                      0.0, 0.0, false, false);
    // The two ellipsoids differ only in name, and that does not count as a difference here.
    EXPECT_TRUE(nothing.is_identity());
    EXPECT_EQ(nothing.make_transform()->tag(), make_tag("iden"));
    // Zero shifts alone are not enough: a change of ellipsoid by itself alters latitude and
    // height.
    EXPECT_FALSE(transformation_geographic(intl, wgs, 0.0, 0.0, 0.0, false, false).is_identity());

    // Reversal swaps the ellipsoids and the scale and negates the parameters; twice is a no-op.
    transformation_geographic reversed(intl, wgs, -87.0, -98.0, -121.0, false, false);
    // Reversal takes the reciprocal. With 2.0 the values 0.5 and 2.0 are exact in binary, so the
    // equality checks need no tolerance.
    reversed.set_scale(2.0);
    reversed.reverse();
    EXPECT_EQ(reversed.source_ellipsoid().name, wgs.name);
    EXPECT_EQ(reversed.target_ellipsoid().name, intl.name);
    EXPECT_EQ(reversed.offset(), (point3{87.0, 98.0, 121.0}));
    EXPECT_EQ(reversed.scale(), 0.5);
    const point3 p{0.2, 0.9, 50.0};
    // The definition now has scale 0.5 and the transform it is compared with has none, yet the
    // results must be equal to the last bit: the scale must not enter the Molodensky formulas.
    const point3 via_reversed = reversed.make_transform()->apply(p);
    const point3 via_inverse = molodensky(intl, wgs, {-87.0, -98.0, -121.0}).inverse()->apply(p);
    EXPECT_EQ(via_reversed.x, via_inverse.x);
    EXPECT_EQ(via_reversed.y, via_inverse.y);
    EXPECT_EQ(via_reversed.z, via_inverse.z);
    reversed.reverse();
    EXPECT_EQ(reversed.source_ellipsoid().name, intl.name);
    EXPECT_EQ(reversed.offset(), (point3{-87.0, -98.0, -121.0}));
    EXPECT_EQ(reversed.scale(), 2.0);
    EXPECT_EQ(reversed.clone()->epsg_method(), 9604);
}

TEST(GeographicOperation, ChainAgreesWithCctBothWays)
{
    REQUIRE_CCT();
    const point3 t{-87.0, -98.0, -121.0};
    // Node 0 stands for ED50 and node 1 for WGS 84. The ellipsoids given to the transformation
    // must agree with those of the two datums, since the expected values are computed from the
    // same pair.
    two_datum_chain setup(geodetic_datum("ED50", international_1924(), greenwich()), wgs84_datum(),
                          std::make_unique<transformation_geographic>(international_1924(), default_datum_ellipsoid(),
                                                                      t.x, t.y, t.z, false, false));
    ASSERT_EQ(setup.transformation_op->kind(), operation_transformation_geo);
    const auto want = cct_oracle::run(molodensky_pipeline(international_1924(), default_datum_ellipsoid(), t, false),
                                      points);
    const auto want_back = cct_oracle::run(
        molodensky_pipeline(default_datum_ellipsoid(), international_1924(), negated(t), false), points);
    ASSERT_EQ(want.size(), points.size());
    ASSERT_EQ(want_back.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        const position_item there = setup.run(radians(points[i]), true);
        EXPECT_TRUE(there.is_at(1, kind_geographic_radians));
        EXPECT_TRUE(there.is_valid());
        expect_geographic(there.point, want[i], mm, "forward chain");
        // Runs the chain from the target side with the original point, not with the forward
        // result, to match want_back.
        const position_item back = setup.run(radians(points[i]), false);
        EXPECT_TRUE(back.is_at(0, kind_geographic_radians));
        expect_geographic(back.point, want_back[i], mm, "reverse chain");
        // Asked for geocentric coordinates, the chain ends on the target datum's operation.
        const position_item geocentric = setup.run(radians(points[i]), true, kind_geocentric_metres);
        EXPECT_TRUE(geocentric.is_at(1, kind_geocentric_metres));
        // cct gave geographic coordinates, so they are converted on the target ellipsoid with the
        // library's own transform. This part checks that the chain goes one step further on the
        // right ellipsoid, not the conversion formula itself.
        const point3 expected = geographic_to_geocentric(default_datum_ellipsoid())
                                    .apply({want[i].x * deg, want[i].y * deg, want[i].z});
        EXPECT_NEAR(geocentric.point.x, expected.x, mm);
        EXPECT_NEAR(geocentric.point.y, expected.y, mm);
        EXPECT_NEAR(geocentric.point.z, expected.z, mm);
    }
}

TEST(GeographicOperation, CachingRefusalAndMissingTransform)
{
    // The operation takes ownership of the transform.
    transformation_geo_operation op(std::make_unique<geographic_offset>(point3{0.001, 0.002, 3.0}));
    op.set_position_names("A", "B", false);
    op.set_nodes(0, 1, false);
    const point3 p{0.1, 0.2, 10.0};
    const position_item& out = op.forward(position_item("", 0, kind_geographic_radians, p));
    EXPECT_TRUE(out.is_at(1, kind_geographic_radians));
    EXPECT_DOUBLE_EQ(out.point.x, 0.101);
    EXPECT_DOUBLE_EQ(out.point.z, 13.0);
    // Feeds the forward result back in: latitude 0.2 became 0.202 and must return to 0.2. The sums
    // may round, so the comparison allows a few units in the last place.
    const position_item& in = op.inverse(position_item("", 1, kind_geographic_radians, out.point));
    EXPECT_DOUBLE_EQ(in.point.y, 0.2);

    // A position of neither side: the input policy passes it through, or throws in mode 3.
    const point3 stray{9.0, 9.0, 9.0};
    EXPECT_EQ(op.forward(position_item("", 5, kind_geographic_radians, stray)).point, stray);
    // Changes this operation's own policy for all later calls, so the pass-through case has to
    // come first.
    op.own_input_policy().set_mode(3);
    EXPECT_THROW(op.forward(position_item("", 5, kind_geographic_radians, stray)), geo_error);

    // A copy of an operation without a transform cannot run.
    const transformation_geo_operation empty(operation_transformation_geo, "A", "B");
    // Cloning must cope with the absent transform; the error is due only when the copy is run.
    auto copy = empty.clone();
    // Caught by hand and not with EXPECT_THROW, because the point and the message inside the
    // exception are checked too.
    try {
        copy->forward(position_item("A", kind_geographic_radians, p));
        ADD_FAILURE() << "no exception";
    } catch (const invalid_transformation& e) {
        // The exception carries the point that was passed in, so a caller can tell which one had
        // no result.
        EXPECT_EQ(e.point, p);
        EXPECT_STREQ(e.what(), "geo2::error: result not defined");
    }
    // No node ids were set, so the positions here are matched by name: "A" is the input side and
    // "B" the output side.
    EXPECT_THROW(copy->inverse(position_item("B", kind_geographic_radians, p)), invalid_transformation);
}

} // namespace geographic_methods_tests
