// The oblique, azimuthal and special projections beyond their reference tables: the tangent
// plane against PROJ's topocentric conversion (its heights change, so it has a table of its own),
// and the points at the edges of each method's domain, which must throw rather than answer.
#include "geo2/projections/cassini_soldner.h"
#include "geo2/projections/equidistant_cylindrical.h"
#include "geo2/projections/hotine_oblique_mercator.h"
#include "geo2/projections/lambert_azimuthal_equal_area.h"
#include "geo2/projections/new_zealand_map_grid.h"
#include "geo2/projections/oblique_stereographic.h"
#include "geo2/projections/polar_stereographic.h"
#include "geo2/projections/projection_math.h"
#include "geo2/projections/pseudo_mercator.h"
#include "geo2/projections/projection_registry.h"
#include "geo2/projections/tangent_plane.h"

#include "projection_test_support.h"
#include "testing/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace Vexlo::geo2;
using projection_test::deg;
using projection_test::pi;
using projection_test::wgs84;

namespace azimuthal_and_special_test {

struct plane_case {
    std::string label;
    datum_ellipsoid ellipsoid;
    double lon0 = 0, lat0 = 0, h0 = 0, fe = 0, fn = 0, k0 = 1, gamma = 0;
    struct row {
        double lon, lat, h, x, y, z;
    };
    std::vector<row> points;
};

std::vector<plane_case> load_planes()
{
    const std::string path = std::string(VEXLO_TEST_DATA_DIR) + "/tangent_plane.txt";
    std::ifstream file(path);
    EXPECT_TRUE(file.good()) << "missing " << path;
    std::vector<plane_case> cases;
    plane_case c;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream in(line);
        std::string key;
        if (!(in >> key) || key[0] == '#') {
            continue;
        }
        if (key == "case") {
            c = plane_case{};
            std::getline(in >> std::ws, c.label);
        } else if (key == "ellipsoid") {
            double a = 0, rf = 0;
            in >> a >> rf;
            c.ellipsoid = datum_ellipsoid("", a, rf);
        } else if (key == "origin") {
            in >> c.lon0 >> c.lat0 >> c.h0;
        } else if (key == "false_origin") {
            in >> c.fe >> c.fn;
        } else if (key == "scale_factor") {
            in >> c.k0;
        } else if (key == "grid_angle") {
            in >> c.gamma;
        } else if (key == "point") {
            plane_case::row r{};
            in >> r.lon >> r.lat >> r.h >> r.x >> r.y >> r.z;
            c.points.push_back(r);
        } else if (key == "end") {
            cases.push_back(c);
        }
        EXPECT_FALSE(in.fail()) << line;
    }
    EXPECT_FALSE(cases.empty());
    return cases;
}

tangent_plane make_plane(const plane_case& c)
{
    return tangent_plane(c.ellipsoid, {c.lon0 * deg, c.lat0 * deg}, {c.fe, c.fn}, c.k0, c.h0, c.gamma * deg);
}

} // namespace azimuthal_and_special_test

using namespace azimuthal_and_special_test;

TEST(TangentPlane, AgainstProjTopocentric)
{
    for (const plane_case& c : load_planes()) {
        SCOPED_TRACE(c.label);
        const tangent_plane forward = make_plane(c);
        const auto reverse = forward.inverse();
        // A clone of the reverse keeps its direction.
        const auto reverse_clone = reverse->clone();
        for (const auto& r : c.points) {
            const point3 g{r.lon * deg, r.lat * deg, r.h};
            const point3 xyz = forward.apply(g);
            EXPECT_NEAR(xyz.x, r.x, 1e-6);
            EXPECT_NEAR(xyz.y, r.y, 1e-6);
            EXPECT_NEAR(xyz.z, r.z, 1e-6);
            for (const transform* t : {reverse.get(), reverse_clone.get()}) {
                const point3 back = t->apply({r.x, r.y, r.z});
                EXPECT_NEAR(back.x, g.x, 1e-12);
                EXPECT_NEAR(back.y, g.y, 1e-12);
                EXPECT_NEAR(back.z, g.z, 1e-6);
            }
        }
        const point3 p{c.lon0 * deg, c.lat0 * deg, 0.0};
        const point3 q{(c.lon0 + 0.1) * deg, (c.lat0 - 0.1) * deg, 0.0};
        EXPECT_EQ(forward.convergence(p), c.gamma * deg);
        EXPECT_EQ(forward.convergence(p, q), c.gamma * deg);
        EXPECT_EQ(forward.scale_factor(p, q), c.k0);
        EXPECT_EQ(forward.chain().size(), 6u);

        // The registry builds the same plane from the common defining values.
        projection_arguments a;
        a.ellipsoid = c.ellipsoid;
        a.origin = {c.lon0 * deg, c.lat0 * deg};
        a.false_origin = {c.fe, c.fn};
        a.scale_factor = c.k0;
        a.vertical_offset = c.h0;
        a.rectified_grid_angle = c.gamma * deg;
        const auto registered = make_projection(9995, a);
        ASSERT_NE(registered, nullptr);
        for (const auto& r : c.points) {
            const point3 xyz = registered->apply({r.lon * deg, r.lat * deg, r.h});
            EXPECT_NEAR(xyz.x, r.x, 1e-6);
            EXPECT_NEAR(xyz.y, r.y, 1e-6);
            EXPECT_NEAR(xyz.z, r.z, 1e-6);
        }
    }
}

TEST(TangentPlane, RebuildsItsChainAndRefusesAZeroScaleReverse)
{
    tangent_plane plane(wgs84, {4 * deg, 52 * deg}, {100.0, 0.0}, 1.0, 0.0, 0.0);
    const point3 origin = plane.apply({4 * deg, 52 * deg, 0.0});
    EXPECT_NEAR(origin.x, -100.0, 1e-9);
    EXPECT_NEAR(origin.y, 0.0, 1e-9);
    plane.prepare();
    EXPECT_EQ(plane.chain().size(), 6u);
    // A notified change of the false origin rebuilds the chain.
    plane.set_false_origin({0.0, 0.0});
    EXPECT_NEAR(plane.apply({4 * deg, 52 * deg, 0.0}).x, 0.0, 1e-9);

    const tangent_plane flat(wgs84, {4 * deg, 52 * deg}, {0.0, 0.0}, 0.0, 0.0, 0.0);
    EXPECT_EQ(flat.apply({4.1 * deg, 52 * deg, 0.0}).x, 0.0);
    EXPECT_THROW(flat.inverse()->apply({1.0, 1.0, 0.0}), geo_error);
}

// Points on and next to the edges of the domains: each either maps to finite coordinates or
// throws undefined_result, as the row says.
TEST(ProjectionDomainEdges, ThrowOrAnswerAsTheMethodDefines)
{
    const datum_ellipsoid& e = wgs84;
    const cassini_soldner cassini(e, {0.0, 0.0}, {0.0, 0.0}, 1.0);
    const stereographic stereo(e, {5 * deg, 52 * deg}, {0.0, 0.0}, 1.0);
    // The point opposite the origin on the conformal sphere.
    const point3 opposite = stereo.origin_sphere().from_sphere({pi, -std::asin(stereo.sin_chi0()), 0.0});
    const point3 stereo_antipode{5 * deg + opposite.x, opposite.y, 0.0};
    const lambert_azimuthal_equal_area laea(e, {10 * deg, 52 * deg}, {0.0, 0.0}, 1.0);
    const polar_stereographic ups_north(e, {0.0, pi / 2}, {2e6, 2e6}, 0.994);
    const pseudo_mercator web(e, {0.0, 10 * deg}, {0.0, 0.0}, 1.0);
    struct row {
        const char* what;
        const map_projection* projection;
        point3 point;
        bool throws;
    };
    const std::vector<row> rows{
        {"Cassini at 90 degrees", &cassini, {pi / 2, 0.3, 0}, true},
        {"Cassini 5e-9 short of 90 degrees", &cassini, {pi / 2 - 5e-9, 0.3, 0}, true},
        {"Cassini 5e-9 beyond 90 degrees", &cassini, {-pi / 2 - 5e-9, 0.3, 0}, true},
        {"Cassini 2e-8 beyond 90 degrees", &cassini, {pi / 2 + 2e-8, 0.3, 0}, true},
        {"Cassini 1e-7 short of 90 degrees", &cassini, {pi / 2 - 1e-7, 0.3, 0}, false},
        {"stereographic, the point opposite the origin", &stereo, stereo_antipode, true},
        {"stereographic, 150 degrees away", &stereo, {-145 * deg, 10 * deg, 0}, false},
        {"LAEA, the point opposite the origin", &laea, {-170 * deg, -52 * deg, 0}, true},
        {"LAEA, next to the opposite point", &laea, {-170 * deg, -51 * deg, 0}, false},
        {"UPS north, the south pole", &ups_north, {0.3, -pi / 2, 0}, true},
        {"UPS north, the equator", &ups_north, {0.3, 0.0, 0}, false},
        {"pseudo Mercator, 90 degrees below its origin", &web, {0.3, -80 * deg, 0}, true},
        {"pseudo Mercator, the pole beyond its origin", &web, {0.3, 90 * deg, 0}, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.throws) {
            EXPECT_THROW(r.projection->apply(r.point), undefined_result);
        } else {
            const point3 g = r.projection->apply(r.point);
            EXPECT_TRUE(std::isfinite(g.x) && std::isfinite(g.y));
        }
    }
    // Grid points outside the image of the map.
    EXPECT_THROW(laea.inverse()->apply({3e7, 0.0, 0.0}), undefined_result);
    EXPECT_THROW(web.inverse()->apply({0.0, 5e7, 0.0}), undefined_result);
}

namespace azimuthal_and_special_test {

// Whether the call throws undefined_result with a reason that names `what`.
template <class Call>
bool refused_naming(const Call& call, const char* what)
{
    try {
        call();
    } catch (const undefined_result& e) {
        return std::string(e.what()).find(what) != std::string::npos;
    }
    return false;
}

} // namespace azimuthal_and_special_test

// The series give no position 90 degrees or more from the central meridian (the point's foot
// lies beyond the pole): such points, and the grid points the forward once gave them by carrying
// them over the pole (thousands of kilometres from PROJ's), are refused with the reason both ways.
TEST(CassiniSoldner, FarSideOfTheCentralMeridian)
{
    const cassini_soldner cassini(wgs84, {10 * deg, 0.0}, {0.0, 0.0}, 1.0);
    const auto reverse = cassini.inverse();
    const auto refused = [](const auto& call) { return refused_naming(call, "series give no position"); };
    for (const point3& g : {point3{-171 * deg, 30 * deg, 0}, point3{-170.5 * deg, -45 * deg, 0},
                            point3{-169 * deg, 70 * deg, 0}, point3{191 * deg, 10 * deg, 0}}) {
        EXPECT_TRUE(refused([&] { (void)cassini.apply(g); })) << g.x / deg << " " << g.y / deg;
    }
    // The grid points of (-171, 30) and (-169, 70) carried over the pole: their feet lie beyond it.
    for (const point3& grid : {point3{-142000.0, 16640000.0, 0}, point3{-26000.0, 12250000.0, 0},
                               point3{2.0e7, 1.0e6, 0}}) {
        EXPECT_TRUE(refused([&] { (void)reverse->apply(grid); })) << grid.x << " " << grid.y;
    }
    // Near the central meridian both ways hold.
    const point3 g{12 * deg, 50 * deg, 0};
    const point3 back = reverse->apply(cassini.apply(g));
    EXPECT_NEAR(back.x, g.x, 1e-11);
    EXPECT_NEAR(back.y, g.y, 1e-11);
    // One degree east on the equator is a times one degree before the false origin.
    const cassini_soldner at_equator(wgs84, {0.0, 0.0}, {0.0, 0.0}, 1.0);
    const point3 east = at_equator.apply({1 * deg, 0.0, 0.0});
    EXPECT_NEAR(east.x, wgs84.semi_major_axis * deg, 1e-6);
    EXPECT_EQ(east.y, 0.0);
}

// The inverse closes the forward to 1e-9 degrees (0.1 mm) out to five degrees from the central
// meridian and 75 degrees of latitude, where the inverse series alone left up to centimetres.
TEST(CassiniSoldner, InverseClosesTheForward)
{
    const cassini_soldner cassini(wgs84, {102 * deg, 4 * deg}, {40000.0, 20000.0}, 1.0);
    const auto reverse = cassini.inverse();
    for (const double dl : {-5.0, -3.0, -1.5, 0.5, 2.0, 3.0, 5.0}) {
        for (const double lat : {-60.0, -30.0, 0.0, 4.0, 30.0, 45.0, 75.0}) {
            const point3 g{(102 + dl) * deg, lat * deg, 0.0};
            const point3 back = reverse->apply(cassini.apply(g));
            EXPECT_NEAR(back.x / deg, g.x / deg, 1e-9) << dl << " " << lat;
            EXPECT_NEAR(back.y / deg, g.y / deg, 1e-9) << dl << " " << lat;
        }
    }
}

TEST(PolarStereographic, UniversalPolarStereographicRecognition)
{
    struct row {
        const char* what;
        polar_stereographic projection;
        bool north, south;
    };
    const std::vector<row> rows{
        {"UPS north", polar_stereographic(wgs84, {0.0, pi / 2}, {2e6, 2e6}, 0.994), true, false},
        {"UPS south", polar_stereographic(wgs84, {0.0, -pi / 2}, {2e6, 2e6}, 0.994), false, true},
        {"other scale factor", polar_stereographic(wgs84, {0.0, pi / 2}, {2e6, 2e6}, 0.9996), false, false},
        {"false easting 1 mm off", polar_stereographic(wgs84, {0.0, pi / 2}, {2e6 + 1e-3, 2e6}, 0.994), false,
         false},
        {"other longitude of origin", polar_stereographic(wgs84, {1e-6, -pi / 2}, {2e6, 2e6}, 0.994), false, false},
        {"variant B", polar_stereographic(wgs84, 0.0, 87 * deg, {2e6, 2e6}, 2), false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.projection.is_ups_north(), r.north);
        EXPECT_EQ(r.projection.is_ups_south(), r.south);
        EXPECT_EQ(r.projection.is_ups(), r.north || r.south);
    }
    // Grid convergence is the longitude difference, brought into [-180, 180) degrees.
    EXPECT_NEAR(rows[0].projection.convergence({190 * deg, 60 * deg, 0.0}), -170 * deg, 1e-12);
    EXPECT_NEAR(rows[1].projection.convergence({30 * deg, -60 * deg, 0.0}), -30 * deg, 1e-12);
    // Variant C places the standard parallel on the longitude of origin at the false origin.
    const polar_stereographic c(wgs84, 140 * deg, -67 * deg, {300000.0, 200000.0}, 3);
    const point3 f = c.apply({140 * deg, -67 * deg, 0.0});
    EXPECT_NEAR(f.x, 300000.0, 1e-8);
    EXPECT_NEAR(f.y, 200000.0, 1e-8);
    EXPECT_EQ(c.epsg_method(), 9830);
}

TEST(PseudoMercator, OriginLatitudeAndMeasures)
{
    const pseudo_mercator web(wgs84, {0.0, 10 * deg}, {0.0, 0.0}, 1.0);
    EXPECT_NEAR(web.apply({0.0, 10 * deg, 0.0}).y, 0.0, 1e-9);
    EXPECT_NEAR(web.inverse()->apply({0.0, 0.0, 0.0}).y, 10 * deg, 1e-15);
    EXPECT_EQ(web.radius_of_auxiliary_sphere(), wgs84.semi_major_axis);
    EXPECT_FALSE(web.has_parameter(pp_scale_factor));
    EXPECT_TRUE(pseudo_mercator(wgs84, {0.0, 0.0}, {0.0, 0.0}, 0.9996).has_parameter(pp_scale_factor));
    // On the ellipsoid the two point scale factors differ by rho / nu; at the pole both are 0.
    const double phi = 50 * deg;
    const scale_pair k = web.scale_factor({0.0, phi, 0.0});
    EXPECT_NEAR(k.second / k.first, wgs84.prime_vertical_radius(phi) / wgs84.meridian_radius(phi), 1e-14);
    EXPECT_EQ(web.scale_factor({0.0, pi / 2, 0.0}).first, 0.0);
    EXPECT_NEAR(web.scale_factor_in_azimuth({0.0, phi, 0.0}, 0.0), k.second, 1e-14);
    EXPECT_NEAR(web.scale_factor_in_azimuth({0.0, phi, 0.0}, pi / 2), k.first, 1e-14);
    EXPECT_GT(web.maximum_angular_distortion({0.0, phi, 0.0}), 0.0);
    // On a sphere the projection is the conformal Mercator.
    const pseudo_mercator sphere(datum_sphere("sphere", 6371000.0), {0.0, 0.0}, {0.0, 0.0}, 1.0);
    EXPECT_EQ(sphere.maximum_angular_distortion({0.0, phi, 0.0}), 0.0);
    EXPECT_NEAR(sphere.scale_factor_in_azimuth({0.0, phi, 0.0}, 0.7), 1.0 / std::cos(phi), 1e-14);
}

TEST(AzimuthalProjections, OriginAndAspects)
{
    // Grid points within 0.1 mm of the false origin give the natural origin exactly.
    const stereographic stereo(wgs84, {5 * deg, 52 * deg}, {155000.0, 463000.0}, 0.9999079);
    const lambert_azimuthal_equal_area laea(wgs84, {10 * deg, 52 * deg}, {4321000.0, 3210000.0}, 1.0);
    for (const map_projection* p : {static_cast<const map_projection*>(&stereo), static_cast<const map_projection*>(&laea)}) {
        const point3 o = p->inverse()->apply({p->false_origin().easting + 5e-5, p->false_origin().northing, 7.0});
        EXPECT_EQ(o.x, p->origin().longitude);
        EXPECT_EQ(o.y, p->origin().latitude);
        EXPECT_EQ(o.z, 7.0);
    }
    EXPECT_NEAR(stereo.scale_factor({5 * deg, 52 * deg, 0.0}).first, 0.9999079, 1e-15);
    EXPECT_NEAR(stereo.convergence({5 * deg, 52 * deg, 0.0}), 0.0, 1e-15);
    // The aspect of the equal-area projection follows the latitude of origin.
    EXPECT_EQ(laea.orientation(), 0);
    EXPECT_EQ(lambert_azimuthal_equal_area(wgs84, {0.0, 89.999 * deg}, {0.0, 0.0}, 1.0).orientation(), 4);
    EXPECT_EQ(lambert_azimuthal_equal_area(wgs84, {0.0, -90 * deg}, {0.0, 0.0}, 1.0).orientation(), 5);
    // The New Zealand grid's origin is its false origin.
    const new_zealand_map_grid nzmg(datum_ellipsoid("International 1924", 6378388.0, 297.0), {173 * deg, -41 * deg},
                                    {2510000.0, 6023150.0}, 1.0);
    const point3 o = nzmg.apply({173 * deg, -41 * deg, 0.0});
    EXPECT_EQ(o.x, 2510000.0);
    EXPECT_EQ(o.y, 6023150.0);
}

// East of 180 degrees the longitude difference is brought into range (PROJ's nzmg, cct: (-179.99,
// -40) E 3108168.9587 N 6110662.0233, beside (179.99, -40) E 3106464.0103 N 6110794.4884, which
// converted right before); and where the series give no position, far from New Zealand on the
// globe or on the grid, both ways refuse with the reason rather than answer.
TEST(NewZealandMapGrid, AcrossTheAntimeridianAndNothingWhereItsSeriesDoNotHold)
{
    const new_zealand_map_grid nzmg(datum_ellipsoid("International 1924", 6378388.0, 297.0), {173 * deg, -41 * deg},
                                    {2510000.0, 6023150.0}, 1.0);
    const auto reverse = nzmg.inverse();
    struct row {
        double lon, lat, easting, northing;
    };
    for (const row& r : {row{179.99, -40.0, 3106464.0103, 6110794.4884},
                         row{-179.99, -40.0, 3108168.9587, 6110662.0233},
                         row{180.01, -40.0, 3108168.9587, 6110662.0233}}) {
        const point3 grid = nzmg.apply({r.lon * deg, r.lat * deg, 0.0});
        EXPECT_NEAR(grid.x, r.easting, 1e-4) << r.lon;
        EXPECT_NEAR(grid.y, r.northing, 1e-4) << r.lon;
        const point3 back = reverse->apply(grid);
        EXPECT_NEAR(std::remainder(back.x / deg - r.lon, 360.0), 0.0, 1e-9) << r.lon;
        EXPECT_NEAR(back.y / deg, r.lat, 1e-9) << r.lon;
    }
    const auto refused = [](const auto& call) { return refused_naming(call, "New Zealand Map Grid"); };
    for (const point3& far :
         {point3{-90 * deg, -24 * deg, 0}, point3{10 * deg, 50 * deg, 0}, point3{173 * deg, 60 * deg, 0}}) {
        EXPECT_TRUE(refused([&] { (void)nzmg.apply(far); })) << far.x / deg << " " << far.y / deg;
    }
    for (const point3& far : {point3{2510000.0 + 1.2e7, 6023150.0, 0}, point3{2510000.0, 6023150.0 - 1.5e7, 0},
                              point3{-4e7, 3e7, 0}}) {
        EXPECT_TRUE(refused([&] { (void)reverse->apply(far); })) << far.x << " " << far.y;
    }
}

TEST(HotineObliqueMercator, VariantsAndTheirFalseOrigins)
{
    using at = hotine_oblique_mercator::false_origin_at;
    const geographic_origin centre{8 * deg, 46 * deg};
    struct row {
        double azimuth;
        at where;
        int32_t code;
        const char* name;
    };
    for (const row& r : std::vector<row>{{pi / 2 + 5e-10, at::projection_centre, 9814, "Swiss Oblique Cylindrical"},
                                         {pi / 2 - 5e-10, at::projection_centre, 9814, "Swiss Oblique Cylindrical"},
                                         {pi / 2 + 2e-9, at::projection_centre, 9815, "Oblique Mercator"},
                                         {pi / 2 - 2e-9, at::projection_centre, 9815, "Oblique Mercator"},
                                         {pi / 2, at::natural_origin, 9812, "Hotine Oblique Mercator"}}) {
        const hotine_oblique_mercator h(wgs84, centre, {0.0, 0.0}, 1.0, r.azimuth, r.azimuth);
        const hotine_oblique_mercator c(wgs84, centre, {0.0, 0.0}, 1.0, r.azimuth, r.azimuth, r.where);
        EXPECT_EQ(h.epsg_method(), 9812);
        EXPECT_EQ(c.epsg_method(), r.code);
        EXPECT_EQ(c.name(), r.name);
        EXPECT_EQ(c.inverse()->epsg_method(), -r.code);
    }
    // The same grid with the false origin at the natural origin and at the centre differs by
    // kc (u_c sin gammac, u_c cos gammac).
    const double k = 0.9996, alpha = 35 * deg, gamma = 30 * deg;
    const hotine_oblique_mercator a(wgs84, centre, {0.0, 0.0}, k, alpha, gamma);
    const hotine_oblique_mercator b(wgs84, centre, {0.0, 0.0}, k, alpha, gamma, at::projection_centre);
    const point3 g{9 * deg, 47 * deg, 0.0};
    const point3 pa = a.apply(g), pb = b.apply(g);
    EXPECT_NEAR(pa.x - pb.x, k * b.u_c() * std::sin(gamma), 1e-7);
    EXPECT_NEAR(pa.y - pb.y, k * b.u_c() * std::cos(gamma), 1e-7);
    // The projection centre is the false origin of variant B.
    const point3 at_centre = b.apply({centre.longitude, centre.latitude, 0.0});
    EXPECT_NEAR(at_centre.x, 0.0, 1e-6);
    EXPECT_NEAR(at_centre.y, 0.0, 1e-6);
    const scale_pair scale = b.scale_factor(g);
    EXPECT_EQ(scale.first, scale.second);
}

// The ellipsoidal equidistant cylindrical inverse at the poles: the pole's northing is the quarter
// meridian (GeographicLib's, `echo 0 0 90 0 | GeodSolve -i -e a f -p 9`), which other programs
// give a few nanometres beyond this library's arc or write to the millimetre. Up to a millimetre
// beyond the pole the inverse answers the pole; a centimetre beyond, it refuses.
TEST(CylindricalProjections, EllipsoidalInverseAtThePoles)
{
    struct body {
        const char* name;
        double a, rf;
        double quarter_meridian; // GeodSolve
    };
    const body bodies[] = {
        {"WGS 84", 6378137.0, 298.257223563, 10001965.729312724},
        {"GRS 1980", 6378137.0, 298.257222101, 10001965.729230464},
        {"International 1924", 6378388.0, 297.0, 10002288.298989445},
        {"Bessel 1841", 6377397.155, 299.1528128, 10000855.764432518},
    };
    for (const body& b : bodies) {
        const datum_ellipsoid e(b.name, b.a, b.rf);
        // World-like (EPSG:4087's definition) and with a false origin and scale factor.
        const equidistant_cylindrical world(e, 0.0, 0.0, {0.0, 0.0});
        const equidistant_cylindrical shifted(e, {20 * deg, 45 * deg}, {500000.0, 100000.0}, 0.9996);
        for (const equidistant_cylindrical* p : {&world, &shifted}) {
            SCOPED_TRACE(std::string(b.name) + (p == &world ? ", world" : ", shifted"));
            const double k0 = p->scale_factor();
            const double fn = p->false_origin().northing;
            const auto reverse = p->inverse();
            // The forward gives the quarter meridian at the poles.
            EXPECT_NEAR(p->apply({0.3, pi / 2, 0.0}).y, fn + k0 * b.quarter_meridian, 1e-6);
            EXPECT_NEAR(p->apply({0.3, -pi / 2, 0.0}).y, fn - k0 * b.quarter_meridian, 1e-6);
            const double millimetres = std::round(b.quarter_meridian * 1000.0) / 1000.0;
            for (const double arc : {b.quarter_meridian, millimetres, b.quarter_meridian + 0.0009,
                                     b.quarter_meridian - 1e-9, b.quarter_meridian - 0.001}) {
                for (const double sign : {1.0, -1.0}) {
                    const point3 g = reverse->apply({p->false_origin().easting, fn + sign * k0 * arc, 7.0});
                    // Short of the pole by the arc left over, along the meridian's radius of
                    // curvature at the pole, a / (1 - f).
                    const double left = std::max(0.0, b.quarter_meridian - arc) * (1.0 - 1.0 / b.rf) / b.a;
                    EXPECT_NEAR(g.y, sign * (pi / 2 - left), 1e-13) << arc;
                    EXPECT_EQ(g.z, 7.0);
                }
            }
            // Northings beyond the pole have no latitude.
            EXPECT_THROW(reverse->apply({0.0, fn + k0 * (b.quarter_meridian + 0.01), 0.0}), undefined_result);
            EXPECT_THROW(reverse->apply({0.0, fn - k0 * (b.quarter_meridian + 0.01), 0.0}), undefined_result);
        }
    }
}

TEST(CylindricalProjections, SphericalFormAndPlateCarree)
{
    // The spherical form stretches the parallels by cos phi1 and is true to scale on them.
    const equidistant_cylindrical_spherical spherical(datum_sphere("sphere", 6371000.0), {0.0, 0.0}, 60 * deg,
                                                      {0.0, 0.0}, 1.0);
    EXPECT_EQ(spherical.axis_scale_factors().x, std::cos(60 * deg));
    const scale_pair k = spherical.scale_factor({0.0, 60 * deg, 0.0});
    EXPECT_NEAR(k.first, 1.0, 1e-15);
    EXPECT_EQ(k.second, 1.0);
    // Without a radius the spherical form takes the Gaussian radius at the standard parallel.
    const equidistant_cylindrical_spherical gauss(wgs84, {0.0, 0.0}, 30 * deg, {0.0, 0.0}, 1.0);
    EXPECT_EQ(gauss.radius_of_auxiliary_sphere(), wgs84.gaussian_radius(30 * deg));
    // The plate carree passes the numbers through in both directions and refuses what is no
    // geographic point.
    const plate_carree pc(wgs84);
    const point3 p{0.1, 0.2, 5.0};
    EXPECT_EQ(pc.apply(p), p);
    EXPECT_EQ(pc.inverse()->apply(p), p);
    EXPECT_THROW(pc.inverse()->apply({0.1, 2.0, 0.0}), undefined_result);
    // The ellipsoidal form measures northings from the equator whatever its latitude of origin.
    const equidistant_cylindrical e30(wgs84, {0.0, 30 * deg}, {0.0, 0.0}, 1.0);
    EXPECT_NEAR(e30.apply({0.0, 30 * deg, 0.0}).y, meridian_arc(wgs84, 30 * deg), 1e-9);
    EXPECT_EQ(e30.standard_parallel_radius(), wgs84.parallel_radius(30 * deg));
}
