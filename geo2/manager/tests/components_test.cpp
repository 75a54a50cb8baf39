// The parts of a set-up that act inside its datum: the UTM projection, the origin of the output
// system, convergence and scale factors with their cache, geodesics, and the vertical datums with
// their height offsets. Convergence, scale and geodesics are checked against GeographicLib.
#include "geo2/manager/coordinate_manager.h"
#include "geo2/operations/transformation_matrix.h"

#include <gtest/gtest.h>

#if VEXLO_HAVE_GEOGRAPHICLIB
#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/TransverseMercator.hpp>
#endif

#include <cmath>

using namespace Vexlo::geo2;

namespace components_test {

constexpr double rad = 0.017453292519943295;

coordinate_manager etrs89_setup()
{
    coordinate_manager m;
    m.add_datum(geodetic_datum("ETRS89", grs_1980(), greenwich()));
    m.add_datum(geodetic_datum("ED50", international_1924(), greenwich()));
    m.select_datum(0);
    m.add_transformation("ED50", "ETRS89",
                         std::make_unique<transformation_matrix>(point3{-87.0, -98.0, -121.0}, unit_meter()));
    return m;
}

} // namespace components_test

using namespace components_test;

TEST(ManagerProjection, UtmZones)
{
    struct row {
        int32_t zone;
        bool north;
        double central_meridian;
        double false_northing;
    };
    const row table[] = {{31, true, 3.0, 0.0}, {31, false, 3.0, 10000000.0}, {1, true, -177.0, 0.0},
                         {60, true, 177.0, 0.0}, {61, true, 0.0, 0.0}, {0, false, 0.0, 10000000.0}};
    for (const row& r : table) {
        coordinate_manager m = etrs89_setup();
        const map_projection* p = m.set_utm_zone(r.zone, r.north);
        ASSERT_NE(p, nullptr) << r.zone;
        EXPECT_NEAR(p->origin().longitude, r.central_meridian * rad, 1e-15) << r.zone;
        EXPECT_EQ(p->origin().latitude, 0.0);
        EXPECT_EQ(p->false_origin().easting, 500000.0);
        EXPECT_EQ(p->false_origin().northing, r.false_northing) << r.zone;
        EXPECT_EQ(p->scale_factor(), 0.9996);
        EXPECT_NEAR(p->ellipsoid().semi_major_axis, 6378137.0, 1e-9);
        EXPECT_EQ(p->linear_unit.name, "meter");
    }
    coordinate_manager none;
    EXPECT_EQ(none.set_utm_zone(31, true), nullptr) << "no current datum: nothing installed";
}

TEST(ManagerProjection, LookupsAnswerOnlyForTheCurrentDatum)
{
    coordinate_manager m = etrs89_setup();
    m.set_utm_zone(31, true);
    EXPECT_NE(m.map_projection(0), nullptr);
    EXPECT_NE(m.map_projection("ETRS89"), nullptr);
    EXPECT_EQ(m.map_projection(1), nullptr);
    EXPECT_EQ(m.projection("ED50"), nullptr);
    EXPECT_EQ(m.engineering_datum(1), nullptr);
    EXPECT_NE(m.engineering_datum(0), nullptr);
}

TEST(ManagerProjection, OriginOfTheOutputSystem)
{
    coordinate_manager m = etrs89_setup();
    struct row {
        uint16_t form;
        point3 want;
    };
    // Geographic set-up: the prime meridian and the equator.
    EXPECT_EQ(m.origin(0x0102).x, 0.0);
    m.replace_datum(0, geodetic_datum("Paris", clarke_1880_ign(), datum_meridian("Paris", 2.33722917 * rad)));
    EXPECT_NEAR(m.origin(0x0102).x, 2.33722917 * rad, 1e-15);
    EXPECT_NEAR(m.origin(0x0202).x, 2.33722917, 1e-12);
    m.set_utm_zone(31, false);
    const row table[] = {
        {0x1004, {500000.0, 10000000.0, 0.0}},
        {0x2004, {500000.0 / 0.3048, 10000000.0 / 0.3048, 0.0}},
        {0x0202, {3.0, 0.0, 0.0}},
        {0x0102, {3.0 * rad, 0.0, 0.0}},
    };
    for (const row& r : table) {
        const point3 o = m.origin(r.form);
        EXPECT_NEAR(o.x, r.want.x, 1e-9) << std::hex << r.form;
        EXPECT_NEAR(o.y, r.want.y, 1e-9) << std::hex << r.form;
        EXPECT_EQ(o.z, 0.0);
    }
}

TEST(ManagerProjection, ConvergenceAndScaleAgreeWithGeographicLibAndAreCached)
{
#if VEXLO_HAVE_GEOGRAPHICLIB
    coordinate_manager m = etrs89_setup();
    EXPECT_EQ(m.grid_convergence({0.1, 0.9, 0.0}), 0.0) << "no map projection";
    EXPECT_EQ(m.point_scale_factors({0.1, 0.9, 0.0}).first, 1.0);
    m.set_utm_zone(31, true);
    m.build_operations();
    const GeographicLib::TransverseMercator& utm = GeographicLib::TransverseMercator::UTM();
    const double lon = 5.2;
    const double lat = 56.0;
    double x = 0.0;
    double y = 0.0;
    double gamma = 0.0;
    double k = 0.0;
    utm.Forward(3.0, lat, lon, x, y, gamma, k);
    const point3 grid{x + 500000.0, y, 0.0};
    // Convergence in the projected form (metres), from the grid point.
    const double c = m.convergence(grid, 0x1014);
    EXPECT_NEAR(c, gamma * rad, 1e-9);
    const scale_pair s = m.scale_factors(grid, 0x1014);
    EXPECT_NEAR(s.first, k, 1e-8);
    EXPECT_NEAR(s.second, k, 1e-8);
    // Within a million times the position tolerance (100 m) the cached values answer exactly;
    // 200 m away they are computed again.
    EXPECT_EQ(m.convergence({grid.x + 50.0, grid.y, 0.0}, 0x1014), c);
    EXPECT_NE(m.convergence({grid.x + 200.0, grid.y, 0.0}, 0x1014), c);
    const double moved = m.convergence({grid.x, grid.y, 0.0}, 0x1014);
    EXPECT_EQ(moved, c);
    // The cache is kept under the internal form 0x1014: asking with 0x1004 always recomputes.
    EXPECT_NE(m.convergence({grid.x + 50.0, grid.y, 0.0}, 0x1004), c);
    EXPECT_NEAR(m.cached_convergence(), m.convergence({grid.x + 50.0, grid.y, 0.0}, 0x1004), 0.0);
#else
    GTEST_SKIP() << "GeographicLib is not installed";
#endif
}

TEST(ManagerProjection, GeodesicsOnTheCurrentDatumAgreeWithGeographicLib)
{
#if VEXLO_HAVE_GEOGRAPHICLIB
    coordinate_manager m = etrs89_setup();
    m.set_utm_zone(31, true);
    m.build_operations();
    const GeographicLib::Geodesic g(6378137.0, 1.0 / 298.257222101);
    double lat2 = 0.0;
    double lon2 = 0.0;
    g.Direct(52.0, 4.0, 30.0, 25000.0, lat2, lon2);
    const point3 end = m.geodesic_direct({4.0 * rad, 52.0 * rad, 0.0}, 25000.0, 30.0 * rad);
    EXPECT_NEAR(end.x, lon2 * rad, 1e-10);
    EXPECT_NEAR(end.y, lat2 * rad, 1e-10);
    // The same from grid coordinates, converted first.
    m.set_source({4.0, 52.0, 0.0}, 0, 0x0202);
    const point3 grid = m.target(0, 0x1004);
    const point3 from_grid = m.geodesic_direct(grid, 0x1004, 25000.0, 30.0 * rad);
    EXPECT_NEAR(from_grid.y, lat2 * rad, 1e-10);
    double s12 = 0.0;
    double azi1 = 0.0;
    double azi2 = 0.0;
    g.Inverse(52.0, 4.0, 53.0, 5.5, s12, azi1, azi2);
    const auto [distance, azimuth] = m.geodesic_inverse({4.0 * rad, 52.0 * rad, 0.0}, {5.5 * rad, 53.0 * rad, 0.0});
    EXPECT_NEAR(distance, s12, 1e-4);
    EXPECT_NEAR(azimuth, azi1 * rad, 1e-9);
    coordinate_manager none;
    EXPECT_TRUE(std::isnan(none.geodesic_direct({0.0, 0.0, 0.0}, 1.0, 0.0).x));
    EXPECT_TRUE(std::isnan(none.geodesic_inverse({0.0, 0.0, 0.0}, {0.1, 0.0, 0.0}).first));
#else
    GTEST_SKIP() << "GeographicLib is not installed";
#endif
}

// A point outside the projection's domain (on the equator 90 degrees from the central meridian)
// is reported through the outside policy: no exception unless in mode 3, no result, not-a-number
// in mode 2.
TEST(ManagerProjection, PointsOutsideTheDomainFollowTheOutsidePolicy)
{
    for (const int32_t mode : {0, 1, 2, 3}) {
        SCOPED_TRACE(mode);
        coordinate_manager m = etrs89_setup();
        m.set_utm_zone(31, true);
        m.build_operations();
        m.set_outside_policy(mode);
        m.set_source({93.0, 0.0, 0.0}, 0, 0x0202);
        uint16_t valid = 1;
        if (mode == 3) {
            EXPECT_ANY_THROW(m.target(0, 0x1004, &valid));
            continue;
        }
        point3 grid{};
        ASSERT_NO_THROW(grid = m.target(0, 0x1004, &valid));
        EXPECT_EQ(valid, 0);
        EXPECT_EQ(std::isnan(grid.x), mode == 2);
        // A point inside still converts afterwards.
        m.set_source({4.0, 52.0, 0.0}, 0, 0x0202);
        grid = m.target(0, 0x1004, &valid);
        EXPECT_NE(valid, 0);
        EXPECT_NEAR(grid.x, 568649.0, 1.0);
    }
}

TEST(ManagerVertical, HeightOffsetsOfTheVerticalDatum)
{
    coordinate_manager m = etrs89_setup();
    EXPECT_EQ(m.add_height_offset("ETRS89", 0.0), nullptr);
    EXPECT_EQ(m.add_height_offset("Atlantis", 1.0), nullptr);
    EXPECT_FALSE(m.set_height_offset("ETRS89", 2.0)) << "no vertical datum yet";
    ASSERT_NE(m.add_height_offset("ETRS89", 1.5), nullptr);
    ASSERT_NE(m.add_height_offset("ETRS89", -0.25), nullptr);
    EXPECT_EQ(m.vertical_datum_count(), 1);
    EXPECT_EQ(m.height_offset(-1, -1), 1.25);
    EXPECT_EQ(m.height_offset(0, 1), -0.25);
    EXPECT_NEAR(m.height_offset(0, 0, unit_foot()), 1.5 / 0.3048, 1e-12);
    EXPECT_EQ(m.height_offset(1, -1), 0.0) << "no vertical datum for ED50";
    EXPECT_NE(m.find_height_offset("ETRS89", 1.5), nullptr);
    EXPECT_EQ(m.find_height_offset("ETRS89", 0.0), nullptr);
    EXPECT_TRUE(m.replace_height_offset("ETRS89", 2.0, 1.5));
    EXPECT_EQ(m.height_offset(0, -1), 1.75);
    EXPECT_TRUE(m.set_height_offset("ETRS89", 0.0)) << "zero is accepted by the setter";
    EXPECT_TRUE(m.set_height_offset("ETRS89", 3.0));
    EXPECT_EQ(m.height_offset(0, -1), 3.0);
    EXPECT_TRUE(m.model_file_names().empty()) << "offsets have no file";
    EXPECT_EQ(m.coordinate_kind(true), 0x0102 | 0x20);
}

TEST(ManagerVertical, VerticalHeightsThroughTheConversions)
{
    coordinate_manager m = etrs89_setup();
    m.set_utm_zone(31, true);
    m.add_height_offset("ETRS89", 1.5);
    m.add_height_offset("ETRS89", -0.25);
    m.add_height_offset("ED50", 10.0);
    m.build_operations();
    // Ellipsoidal 100 m in ETRS89: the height in the vertical datum is 100 - 1.25.
    m.set_source({3.0, 55.0, 100.0}, 0, 0x0212);
    uint16_t valid = 0;
    const point3 vertical = m.target(0, 0x1024, &valid);
    EXPECT_TRUE(valid != 0 && valid < 0x100);
    EXPECT_NEAR(vertical.z, 98.75, 1e-9);
    // And back: a vertical height given in projected coordinates.
    m.set_source(vertical, 0, 0x1024);
    const point3 ellipsoidal = m.target(0, 0x0212, &valid);
    EXPECT_NEAR(ellipsoidal.z, 100.0, 1e-6);
    EXPECT_NEAR(ellipsoidal.y, 55.0, 1e-10);
    // Another datum's vertical datum applies at that datum.
    m.set_source({3.0, 55.0, 100.0}, 0, 0x0212);
    const point3 ed50 = m.target(1, 0x0222, &valid);
    const point3 ed50_ellipsoidal = m.target(1, 0x0212, &valid);
    EXPECT_NEAR(ed50.z, ed50_ellipsoidal.z - 10.0, 1e-9);
    // The separation reported by the vertical datum operation.
    EXPECT_NEAR(m.vertical_separation({500000.0, 6000000.0, 50.0}, "ETRS89", 0x1014, false), 1.25, 1e-9);
    EXPECT_NEAR(m.vertical_separation({500000.0, 6000000.0, 50.0}, "ETRS89", 0x1024, false), -1.25, 1e-9);
    EXPECT_NEAR(m.vertical_separation({500000.0, 6000000.0, 50.0}, "ETRS89", 0x1024, true), 1.25, 1e-9);
    // A name that matches no datum looks up the current datum; with none selected the answer is 0.
    EXPECT_NEAR(m.vertical_separation({500000.0, 6000000.0, 50.0}, "Atlantis", 0x1014, false), 1.25, 1e-9);
    m.select_datum(-1);
    EXPECT_EQ(m.vertical_separation({500000.0, 6000000.0, 50.0}, "Atlantis", 0x1014, false), 0.0);
}

TEST(ManagerVertical, AddingAndClearingVerticalDatums)
{
    coordinate_manager m = etrs89_setup();
    m.set_utm_zone(31, true);
    vertical_datum vd("NAP height");
    vd.set_datum_name("ETRS89");
    vd.add_fixed_offset(0.5, "", -1);
    vertical_datum* added = m.add_vertical_datum(vd);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->name, "NAP height");
    EXPECT_EQ(added->datum_index(), 0);
    EXPECT_EQ(added->models().front()->position.name, "ETRS89") << "linked to the current datum";
    EXPECT_EQ(added->models().front()->position.index, 0);
    EXPECT_EQ(m.current_vertical_datum(), added);
    // Adding again replaces the vertical datum of the same datum.
    vertical_datum second("Other height");
    second.set_datum_name("ETRS89");
    m.add_vertical_datum(second);
    EXPECT_EQ(m.vertical_datum_count(), 1);
    EXPECT_EQ(m.current_vertical_datum()->name, "Other height");
    EXPECT_EQ(m.ensure_vertical_datum("x", "ED50")->unit.name, "meter");
    EXPECT_EQ(m.vertical_datum_count(), 2);
    m.build_operations();
    m.clear_vertical_datums();
    EXPECT_EQ(m.vertical_datum_count(), 0);
    // The conversions that pointed to the vertical datums are gone until the next build.
    m.set_source({3.0, 55.0, 100.0}, 0, 0x0212);
    EXPECT_NO_THROW(m.target(0, 0x1024));
}
