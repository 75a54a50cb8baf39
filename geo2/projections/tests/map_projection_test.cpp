// What every projection shares: the registry, the identities of the class pairs, the measures of
// the base, and the refusal of points outside a method's domain. No method may report a
// not-a-number or infinite coordinate as a result: it throws undefined_result instead.
#include "geo2/projections/albers_equal_area.h"
#include "geo2/projections/projection_registry.h"

#include "projection_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

using namespace Vexlo::geo2;
using projection_test::pi;
using projection_test::deg;

namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
constexpr double infinite = std::numeric_limits<double>::infinity();

// A typical definition for every method of the registry.
projection_arguments typical(int32_t code)
{
    projection_arguments a;
    a.origin = {10 * deg, 40 * deg};
    a.false_origin = {500000.0, 200000.0};
    a.scale_factor = 0.9996;
    a.standard_parallel_1 = 35 * deg;
    a.standard_parallel_2 = 45 * deg;
    a.azimuth = 30 * deg;
    a.rectified_grid_angle = 28 * deg;
    a.zone_width = 6 * deg;
    if (code == 9807 || code == 9808 || code == 9824 || code == 9818) {
        a.origin.latitude = 0.0;
    }
    if (code == 9811) {
        // The New Zealand Map Grid's series hold only near New Zealand.
        a.origin = {173 * deg, -41 * deg};
    }
    return a;
}

// A map projection whose kinds are neither direction of a projection.
class odd_kinds : public albers_equal_area {
public:
    using albers_equal_area::albers_equal_area;
    uint16_t input_kind() const override { return kind_geocentric_metres; }
};

} // namespace

TEST(ProjectionRegistry, EveryMethodOnce)
{
    std::vector<int32_t> seen;
    for (const projection_method& m : projection_methods()) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), m.epsg_method), 0);
        seen.push_back(m.epsg_method);
        EXPECT_EQ(find_projection_method(m.epsg_method), &m);
        EXPECT_EQ(find_projection_method(-m.epsg_method), &m);
        const auto p = m.create(typical(m.epsg_method));
        ASSERT_NE(p, nullptr);
        // 1044 is read as the variant C that reports 1108.
        EXPECT_EQ(p->epsg_method(), m.epsg_method == 1044 ? 1108 : m.epsg_method);
        EXPECT_EQ(p->input_kind(), kind_geographic_radians);
        EXPECT_EQ(p->output_kind(), kind_projected_metres);
        EXPECT_EQ(p->tag() >> 24, static_cast<uint32_t>('f'));
        const auto reverse = p->inverse();
        EXPECT_EQ(reverse->input_kind(), kind_projected_metres);
        EXPECT_EQ(reverse->output_kind(), kind_geographic_radians);
        EXPECT_EQ(reverse->tag(), (p->tag() & 0x00FFFFFFu) | (static_cast<uint32_t>('r') << 24));
        EXPECT_EQ(reverse->epsg_method(), -p->epsg_method());
        EXPECT_EQ(reverse->name(), p->name());
        EXPECT_NE(reverse->type(), p->type());
        // Clones keep the class; the inverse of the inverse is the forward class.
        EXPECT_EQ(p->clone()->type(), p->type());
        EXPECT_EQ(reverse->clone()->type(), reverse->type());
        EXPECT_EQ(reverse->inverse()->type(), p->type());
        const point3 g{p->origin().longitude + 2 * deg, p->origin().latitude - 2 * deg, 5.0};
        EXPECT_EQ(reverse->inverse()->apply(g), p->apply(g));
        EXPECT_EQ(p->method_name(), p->name());
        EXPECT_EQ(p->method_authority().name, "EPSG");
        EXPECT_EQ(p->method_authority().code, p->epsg_method());
    }
    EXPECT_EQ(find_projection_method(9999), nullptr);
    EXPECT_EQ(make_projection(0, {}), nullptr);
}

// Every method refuses input that is not a number or not a latitude, and either answers a point
// with finite coordinates or throws undefined_result, over the whole globe and far beyond the
// grid of its definition.
TEST(ProjectionDomain, NoMethodReportsNotANumber)
{
    std::vector<double> latitudes{-90, -89.9999999, -80, -45, 0, 30, 89.9999999, 90};
    std::vector<double> longitudes{-180, -179.9, -100, -80, 0, 9.99, 10, 100, 170, 180, 359};
    std::vector<double> grid{-1e9, -2e7, -1e6, -1.0, 0.0, 3.0, 5e5, 9e6, 4e7, 1e9};
    for (const projection_method& m : projection_methods()) {
        SCOPED_TRACE(m.name);
        const auto forward = m.create(typical(m.epsg_method));
        const auto reverse = forward->inverse();
        for (const point3& bad : {point3{not_a_number, 0.5, 0}, point3{0.5, not_a_number, 0}, point3{infinite, 0.5, 0},
                                  point3{0.5, -infinite, 0}, point3{0.5, 91 * deg, 0}, point3{0.5, -pi / 2 - 1e-9, 0}}) {
            EXPECT_THROW(forward->apply(bad), undefined_result) << bad.x << " " << bad.y;
        }
        for (const point3& bad : {point3{not_a_number, 0, 0}, point3{0, not_a_number, 0}, point3{infinite, 0, 0}, point3{0, -infinite, 0}}) {
            EXPECT_THROW(reverse->apply(bad), undefined_result) << bad.x << " " << bad.y;
        }
        int answered = 0;
        for (double lat : latitudes) {
            for (double lon : longitudes) {
                try {
                    const point3 r = forward->apply({lon * deg, lat * deg, 0.0});
                    EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.y)) << lon << " " << lat;
                    ++answered;
                } catch (const undefined_result& e) {
                    // The library's own refusal, with its reason.
                    EXPECT_EQ(e.point.x, lon * deg);
                    EXPECT_EQ(std::string(e.what()).rfind("geo2::error: ", 0), 0u) << e.what();
                }
            }
        }
        // The series of the New Zealand Map Grid and of the Cassini-Soldner give no position far
        // from their area (the grid's points near New Zealand, within 90 degrees of the meridian).
        EXPECT_GT(answered, m.epsg_method == 9811 ? 0 : m.epsg_method == 9806 ? 25 : 50);
        for (double x : grid) {
            for (double y : grid) {
                try {
                    const point3 r = reverse->apply({x, y, 0.0});
                    EXPECT_TRUE(std::isfinite(r.x) && std::fabs(r.y) <= pi / 2) << x << " " << y;
                } catch (const undefined_result&) {
                }
            }
        }
    }
}

TEST(MapProjection, MeasuresOfOtherKindsAreNeutral)
{
    const odd_kinds odd(datum_ellipsoid(), {0.0, 0.5}, {0.0, 0.0}, 1.0, 0.4, 0.6);
    const point3 p{0.1, 0.5, 0.0}, q{0.2, 0.6, 0.0};
    EXPECT_EQ(odd.convergence(p), 0.0);
    EXPECT_EQ(odd.convergence(p, q), 0.0);
    EXPECT_EQ(odd.scale_factor(p, q), 1.0);
    const scale_pair k = odd.scale_factor(p);
    EXPECT_EQ(k.first, 1.0);
    EXPECT_EQ(k.second, 1.0);
}

TEST(MapProjection, LineMeasuresOfOnePoint)
{
    const albers_equal_area albers(datum_ellipsoid(), {0.0, 0.5}, {0.0, 0.0}, 1.0, 0.4, 0.6);
    const point3 p{0.3, 0.45, 0.0};
    EXPECT_EQ(albers.convergence(p, p), albers.convergence(p));
    // The scale of a point's own line is the scale along the parallel; on an equal-area cone it
    // is the reciprocal of the scale along the meridian.
    const double along_meridian = albers.scale_factor(point3{0.3, 0.45 - 1e-5, 0.0}, point3{0.3, 0.45 + 1e-5, 0.0});
    EXPECT_NEAR(albers.scale_factor(p, p) * along_meridian, 1.0, 1e-9);
    // The numeric convergence is the angle of the meridian's image: n (lambda - lambda0).
    EXPECT_NEAR(albers.convergence(p), albers.cone_constant() * 0.3, 1e-9);
    // The axis scale factors scale the grid, not the geography.
    albers_equal_area scaled(albers);
    scaled.set_scale_factor(2.0, 3.0, 4.0);
    const point3 a = albers.apply({0.2, 0.5, 1.0});
    const point3 b = scaled.apply({0.2, 0.5, 1.0});
    EXPECT_DOUBLE_EQ(b.x, 2.0 * a.x);
    EXPECT_DOUBLE_EQ(b.y, 3.0 * a.y);
    EXPECT_DOUBLE_EQ(b.z, 4.0);
    const point3 back = scaled.inverse()->apply(b);
    EXPECT_NEAR(back.x, 0.2, 1e-12);
    EXPECT_NEAR(back.y, 0.5, 1e-12);
    EXPECT_DOUBLE_EQ(back.z, 1.0);
}
