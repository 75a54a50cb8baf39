// Geodetic datums: equality, the name and axis matching modes, the reference-datum tests,
// copies and the operation they build.
#include "geo2/operations/geodetic_datum.h"
#include "geo2/operations/datum_operations.h"

#include <gtest/gtest.h>

using namespace Vexlo::geo2;

namespace {

// Replaces only the datum's own name and leaves the ellipsoid's as it was. A datum built from an
// ellipsoid alone takes over the ellipsoid's name, so the cases that need the two names to differ
// go through here.
geodetic_datum named(const char* name, const datum_ellipsoid& e)
{
    geodetic_datum d(e, greenwich());
    d.name = name;
    return d;
}

} // namespace

TEST(GeodeticDatum, EqualityAndMatchingModes)
{
    EXPECT_TRUE(geodetic_datum() == wgs84_datum());
    EXPECT_TRUE(geodetic_datum().name.empty());
    EXPECT_FALSE(grs80_datum() == wgs84_datum());
    // The polar semi-axes of GRS 80 and WGS 84 differ by about 0.105 mm, which lies between the
    // two tolerances used here.
    EXPECT_TRUE(grs80_datum().matches(wgs84_datum(), 3, 0.001));
    EXPECT_FALSE(grs80_datum().matches(wgs84_datum(), 3, 1e-4));

    const std::vector<std::string> wgs{"wgs", "84"};
    EXPECT_TRUE(named("WGS 84 (G1762)", default_datum_ellipsoid()).matches(wgs, wgs84_datum(), 2, 0));
    // This name holds "84" but not "wgs", and GRS 1980 does not supply the missing word.
    EXPECT_FALSE(named("World Geodetic System 1984", grs_1980()).matches(wgs, wgs84_datum(), 2, 0));
    // The ellipsoid's name passes the name test too.
    EXPECT_TRUE(named("World Geodetic System 1984", default_datum_ellipsoid()).matches(wgs, wgs84_datum(), 2, 0));

    const struct {
        geodetic_datum datum;
        int test; // 0 wgs84, 1 grs80, 2 itrf
        // Name matching mode, passed ahead of a fixed axis mode 4 and tolerance 1e-4. It alone can
        // turn the answer: "ITRF2014 GRS 80" is no GRS 80 datum in mode 1 but is one in mode 0.
        int first;
        bool want;
    } cases[] = {
        {wgs84_datum(), 0, 1, true},
        {wgs84_datum(), 0, 3, false},
        {named("ITRF2014 WGS 84", default_datum_ellipsoid()), 0, 2, true},
        {named("ITRF2014 WGS 84", default_datum_ellipsoid()), 0, 1, false},
        {named("GRS 1980 (ETRS89)", grs_1980()), 1, 1, true},
        {named("ITRF2014 GRS 80", grs_1980()), 1, 1, false},
        {named("ITRF2014 GRS 80", grs_1980()), 1, 0, true},
        {named("ITRF2014 GRS 80", grs_1980()), 2, 1, true},
        {named("GRS 1980", grs_1980()), 2, 1, false},
        {named("GRS 1980", grs_1980()), 2, 3, false},
    };
    for (const auto& c : cases) {
        const bool got = c.test == 0   ? c.datum.is_wgs84(c.first, 4, 1e-4)
                         : c.test == 1 ? c.datum.is_grs80(c.first, 4, 1e-4)
                                       : c.datum.is_itrf(c.first, 4, 1e-4);
        EXPECT_EQ(got, c.want) << c.datum.name << " test " << c.test << " first " << c.first;
    }
}

TEST(GeodeticDatum, IdentitiesCopiesAndOperation)
{
    const geodetic_datum wgs = wgs84_datum();
    EXPECT_EQ(wgs.authority.code, 4326);
    EXPECT_EQ(wgs.identity.name, "World Geodetic System 1984 ensemble");
    EXPECT_EQ(wgs.identity.authority.code, 6326);
    EXPECT_EQ(grs80_datum().identity.authority.code, 6019);
    EXPECT_EQ(wgs.unit.name, unit_degree().name);

    geodetic_datum d(bessel_1841(), greenwich());
    EXPECT_EQ(d.name, bessel_1841().name);
    EXPECT_EQ(d.identity.name, bessel_1841().name);
    d.set_authority("EPSG", "6019");
    EXPECT_EQ(d.identity.authority.code, 6019);
    // Text that is not a number gives code -1 and does not keep the earlier 6019.
    d.set_authority("EPSG", "x12");
    EXPECT_EQ(d.identity.authority.code, -1);

    EXPECT_EQ(d.operation_kind(), 1);
    // The pointer is not deleted here, and it must not be used after the second build() below,
    // which replaces the operation.
    operation* built = d.build();
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->kind(), operation_geodetic_datum);
    EXPECT_EQ(built->input().kind, kind_geographic_radians);
    EXPECT_EQ(built->output().kind, kind_geocentric_metres);
    EXPECT_EQ(built->input().name, d.name);

    // Copy construction leaves the operation behind, while assignment gives the target one of its
    // own. Equality ignores this difference.
    const geodetic_datum copy(d);
    EXPECT_EQ(copy.operation(), nullptr);
    geodetic_datum assigned;
    assigned = d;
    ASSERT_NE(assigned.operation(), nullptr);
    EXPECT_NE(assigned.operation(), d.operation());
    EXPECT_EQ(assigned.name, d.name);
    EXPECT_TRUE(assigned == d);

    // Building again replaces the operation.
    d.build();
    EXPECT_NE(d.operation(), nullptr);
    EXPECT_EQ(d.extra_operation(), nullptr);
}
