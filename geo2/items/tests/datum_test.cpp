/*
 * Checks the built-in ellipsoids, prime meridians and spheres in two ways. The catalogue tests
 * compare each EPSG entry with the matching row of PROJ's database, which serves as an independent
 * source, after first checking the catalogue's size. The other checks use fixed expectations for
 * lookups by code and by name, for equality, and for the texts of numbered parameters. Lookups
 * that find nothing are expected to return an object with marker values, such as an axis or radius
 * of -1, instead of failing.
 */
#include "geo2/items/datum_ellipsoid.h"
#include "geo2/items/datum_meridian.h"
#include "geo2/items/datum_sphere.h"
#include "proj_db.h"

#include <gtest/gtest.h>

#include "testing/oracle.h"

#include <cmath>
#include <string>
#include <vector>

using namespace Vexlo::geo2;

// The built-in ellipsoids against EPSG: axes and codes; names as EPSG spells them.
TEST(DatumEllipsoid, CatalogueAgreesWithEpsg)
{
    const std::vector<datum_ellipsoid> all = builtin_ellipsoids();
    // An assertion, not an expectation: the test must stop on a short catalogue before all[11] is
    // read.
    ASSERT_EQ(all.size(), 12u);
    EXPECT_EQ(all[0].name, "WGS 84");
    EXPECT_EQ(all[11].name, "Krassowsky 1940");
    // The checks above need no database and so come before this requirement.
    VEXLO_REQUIRE_ORACLE(geo2_test::have_proj_db(), "PROJ's proj.db (package proj-data)");
    for (const datum_ellipsoid& e : all) {
        EXPECT_EQ(e.authority.name, "EPSG");
        EXPECT_EQ(e.unit.name, "meter");
        EXPECT_EQ(e.status, 0);
        const auto rows = geo2_test::proj_db_rows(
            "select name, semi_major_axis, inv_flattening, semi_minor_axis from ellipsoid where auth_name='EPSG' "
            "and code='" + std::to_string(e.authority.code) + "'");
        // Guards the rows[0] accesses below; a code without a row ends the test here.
        ASSERT_EQ(rows.size(), 1u) << e.name;
        EXPECT_EQ(rows[0][0], e.name);
        // Exact equality on purpose of the comparison: the database text, once parsed, must give
        // the very same double as the catalogue.
        EXPECT_EQ(std::stod(rows[0][1]), e.semi_major_axis) << e.name;
        // EPSG defines an ellipsoid by its inverse flattening or by its semi-minor axis and leaves
        // the other column empty, so the check follows whichever one is given.
        if (!rows[0][2].empty()) {
            EXPECT_NEAR(e.inverse_flattening(), std::stod(rows[0][2]), 1e-9) << e.name;
        } else {
            EXPECT_NEAR(e.semi_minor_axis, std::stod(rows[0][3]), 1e-8) << e.name;
        }
        // Closes the loop: the code of a catalogue entry must lead back to that same entry.
        EXPECT_EQ(datum_ellipsoid::from_epsg_code(e.authority.code).name, e.name);
    }
}

TEST(DatumEllipsoid, LookupsAndMatching)
{
    // Zero, a negative code and a positive code without a built-in must all give the same
    // undefined ellipsoid, which still carries the meter as its unit.
    for (int code : {0, -3, 7005}) {
        const datum_ellipsoid undefined = datum_ellipsoid::from_epsg_code(code);
        EXPECT_TRUE(undefined.name.empty());
        EXPECT_EQ(undefined.semi_major_axis, -1.0);
        EXPECT_EQ(undefined.semi_minor_axis, -1.0);
        EXPECT_EQ(undefined.authority.code, -1);
        EXPECT_EQ(undefined.unit.name, "meter");
    }
    struct name_case {
        const char* text;
        const char* found; // empty: the undefined ellipsoid carrying the text
    };
    // The texts cover other spellings and letter case, names of reference frames that stand for
    // their ellipsoid, and extra words around a known name. "Clarke 1880" and "WGS 72" resemble
    // known names but must not resolve to a neighbour.
    for (const name_case& c : std::vector<name_case>{{"WGS 1984", "WGS 84"},
                                                     {"wgs84", "WGS 84"},
                                                     {"ETRS89", "GRS 1980"},
                                                     {"ITRF2014", "GRS 1980"},
                                                     {"NAD83(CSRS)", "GRS 1980"},
                                                     {"GRS 1980", "GRS 1980"},
                                                     {"Bessel 1841 (Namibia)", "Bessel 1841"},
                                                     {"international 1924 ellipsoid", "International 1924"},
                                                     {"Clarke 1880", ""},
                                                     {"WGS 72", ""},
                                                     {"", ""}}) {
        const datum_ellipsoid e = datum_ellipsoid::from_name(c.text);
        // Looks at the first character, which is the terminator when no match is expected.
        if (*c.found) {
            EXPECT_EQ(e.name, c.found) << c.text;
            EXPECT_GT(e.semi_major_axis, 0.0) << c.text;
        } else {
            EXPECT_EQ(e.name, c.text);
            EXPECT_EQ(e.semi_major_axis, -1.0) << c.text;
        }
    }

    const datum_ellipsoid wgs84;
    const datum_ellipsoid nameless("", 6378137.0, 298.257223563);
    // Equality holds although one side has neither name nor authority, so it has to rest on the
    // dimensions.
    EXPECT_TRUE(nameless == wgs84);
    EXPECT_FALSE(nameless.has_authority());
    EXPECT_TRUE(wgs84.is_wgs84(4, 1e-4));
    EXPECT_FALSE(grs_1980().is_wgs84(4, 1e-4));
    EXPECT_FALSE(grs_1980().is_wgs84(3, 1e-4)); // the minor axes differ by 0.000104823 m
    EXPECT_TRUE(grs_1980().is_grs80(4, 1e-4));
    // Mode 2 goes by the name: an axis of 1.0 does not matter, and the name may stand inside a
    // longer text in another letter case.
    EXPECT_TRUE(datum_ellipsoid("my wgs 84 copy", 1.0, 0.0).is_wgs84(2, 0.0));
    // Mode 0 accepts equal dimensions under a foreign name, even with a tolerance of 0. Mode 4
    // refuses the same ellipsoid at a tolerance of 1.0, so it asks for more than dimensions.
    EXPECT_TRUE(datum_ellipsoid("other", 6378137.0, 298.257223563).is_wgs84(0, 0.0));
    EXPECT_FALSE(datum_ellipsoid("other", 6378137.0, 298.257223563).is_wgs84(4, 1.0));

    struct text_case {
        int id;
        const char* text;
    };
    // The number of decimals is part of the expectation: four for the axes, ten for the inverse
    // flattening, fifteen for the unit factor. An id that the ellipsoid does not offer yields a
    // fixed text.
    for (const text_case& c : std::vector<text_case>{{6, "6378137.0000"},
                                                     {7, "6356752.3142"},
                                                     {9, "298.2572235630"},
                                                     {2, "EPSG"},
                                                     {3, "7030"},
                                                     {4, "WGS 84"},
                                                     {14, "meter"},
                                                     {15, "1.000000000000000"},
                                                     {5, "unknown parameter"}}) {
        EXPECT_EQ(wgs84.parameter_text(c.id), c.text) << c.id;
    }
    // An inverse flattening of 0 denotes a sphere and must print as zero, not as an infinite
    // value.
    EXPECT_EQ(datum_ellipsoid("s", 1.0, 0.0).parameter_text(9), "0.0000000000");

    datum_ellipsoid copy("x", 1.0, 0.0);
    copy.unit.kind = 0;
    // The target starts with another name, axis and unit kind, so the checks below pass only if
    // the assignment replaces the old values.
    copy = airy_1830();
    EXPECT_EQ(copy.name, "Airy 1830");
    EXPECT_EQ(copy.authority.code, 7001);
    EXPECT_EQ(copy.semi_major_axis, 6377563.396);
}

// The built-in meridians against EPSG's longitudes, converted here from their text.
TEST(DatumMeridian, CatalogueAgreesWithEpsg)
{
    const std::vector<datum_meridian> all = builtin_meridians();
    // Has to stop the test on a wrong size, since all[15] is read next.
    ASSERT_EQ(all.size(), 16u);
    EXPECT_EQ(all[15].name, "Amsterdam");
    EXPECT_EQ(all[15].authority, authority("VEXLO", 8920));
    EXPECT_EQ(all[14].authority.code, 1026);
    EXPECT_EQ(all[1].unit.name, "sexagesimal dms");
    EXPECT_EQ(all[1].unit.authority.code, 9110);
    EXPECT_EQ(all[2].unit.name, "grad");
    VEXLO_REQUIRE_ORACLE(geo2_test::have_proj_db(), "PROJ's proj.db (package proj-data)");
    constexpr double pi = 3.141592653589793;
    for (const datum_meridian& m : all) {
        const auto rows = geo2_test::proj_db_rows(
            "select name, longitude, uom_code from prime_meridian where auth_name='EPSG' and code='" +
            std::to_string(m.authority.code) + "'");
        // Must come before the row assertion, which would end the whole test at the first meridian
        // without a row. The authority is tested as well, because a code issued by another
        // authority says nothing about an EPSG row with the same number.
        if (m.authority.name != "EPSG" || rows.empty()) {
            // Copenhagen and Amsterdam are not in this table.
            continue;
        }
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][0], m.name);
        // Parse D.MMSSsss digit by digit from EPSG's text.
        const std::string text = rows[0][1];
        double degrees = 0.0;
        // In unit 9110 the digits after the point are minutes and seconds, not a decimal fraction.
        // The text -9.0754862 means 9 degrees, 7 minutes and 54.862 seconds west, about -9.131906
        // degrees.
        if (rows[0][2] == "9110") {
            // The sign is taken off first and applied to the whole sum; otherwise the minutes and
            // seconds would be added towards the east, and a leading "-0" would lose its sign.
            const bool negative = text[0] == '-';
            const std::string body = negative ? text.substr(1) : text;
            const size_t point = body.find('.');
            // The zeros restore trailing digits that the text leaves out: 10.5 means 10 degrees 50
            // minutes, so "5" must be read as "50". They also keep the substr calls below within
            // the string.
            const std::string fraction = (point == std::string::npos ? "" : body.substr(point + 1)) + "000000000";
            const double d = std::stod(body.substr(0, point));
            const double mm = std::stod(fraction.substr(0, 2));
            const double ss = std::stod(fraction.substr(2, 2) + "." + fraction.substr(4));
            degrees = (negative ? -1.0 : 1.0) * (d + mm / 60.0 + ss / 3600.0);
        } else if (rows[0][2] == "9105") {
            // Unit 9105 is the grad, of which 400 make a full turn, so one is 0.9 degrees:
            // 2.5969213 grads are 2.33722917 degrees.
            degrees = std::stod(text) * 0.9;
        } else {
            degrees = std::stod(text);
        }
        // Longitudes are held in radians; 1e-12 of them is about 6 micrometres along the equator,
        // which leaves room for rounding in the conversion only.
        EXPECT_NEAR(m.longitude, degrees * pi / 180.0, 1e-12) << m.name;
    }
}

TEST(DatumMeridian, LookupsAndTexts)
{
    struct code_case {
        int code;
        const char* name;
    };
    for (const code_case& c : std::vector<code_case>{
             {8903, "Paris"}, {1026, "Copenhagen"}, {8920, "Amsterdam"}, {8900, ""}, {8915, ""}, {9999, ""}}) {
        const datum_meridian m = datum_meridian::from_epsg_code(c.code);
        EXPECT_EQ(m.name, c.name) << c.code;
        if (!*c.name) {
            // A full turn in radians marks an undefined meridian. Zero could not serve as the
            // marker, because it is Greenwich's longitude.
            EXPECT_EQ(m.longitude, 6.283185307179586);
            EXPECT_EQ(m.authority.code, -1);
            EXPECT_EQ(m.unit.name, "degree");
        }
    }
    EXPECT_EQ(datum_meridian::from_name("greenwich").name, "Greenwich");
    EXPECT_EQ(datum_meridian::from_name("Lisbon (Portugal)").name, "Lisbon");
    // The exact name first, then the longest name the text contains.
    EXPECT_EQ(datum_meridian::from_name("Paris RGS").authority.code, 8914);
    EXPECT_EQ(datum_meridian::from_name("paris rgs").authority.code, 8914);
    EXPECT_EQ(datum_meridian::from_name("Paris").authority.code, 8903);
    EXPECT_EQ(datum_meridian::from_name("Paris RGS (France)").authority.code, 8914);
    EXPECT_EQ(datum_meridian::from_name("Paris (France)").authority.code, 8903);
    const datum_meridian unknown = datum_meridian::from_name("Nowhere");
    // A failed lookup by name keeps the text it was given, whereas a failed lookup by code has no
    // name to return.
    EXPECT_EQ(unknown.name, "Nowhere");
    EXPECT_EQ(unknown.longitude, 6.283185307179586);

    // Meridians compare by longitude, whatever their names. The next check shows how fine that is:
    // 1e-10 radians, roughly 0.6 mm at the equator, already makes two of them differ.
    EXPECT_TRUE(datum_meridian("zero", 0.0) == greenwich());
    EXPECT_FALSE(datum_meridian("a", 0.1) == datum_meridian("b", 0.1 + 1e-10));
    const datum_meridian g = greenwich();
    EXPECT_EQ(g.parameter_text(12), "Greenwich");
    EXPECT_EQ(g.parameter_text(14), "degree");
    EXPECT_EQ(g.parameter_text(4), "unknown parameter");
    EXPECT_EQ(g.parameter_text(3), "8901");
    // The text holds radians, not the catalogue's own unit: 0.4139281759 is about 23.7163 degrees.
    EXPECT_EQ(datum_meridian::from_epsg_code(8912).parameter_text(13), "0.4139281759");
    EXPECT_EQ(datum_meridian().authority.code, 8901);
}

TEST(DatumSphere, CatalogueAndLookups)
{
    const std::vector<datum_sphere> all = builtin_spheres();
    ASSERT_EQ(all.size(), 4u);
    // Only this loop depends on the database; without it the lookups and texts below are still
    // tested.
    if (geo2_test::have_proj_db()) {
        for (const datum_sphere& s : all) {
            // Entries of other authorities have no EPSG row to be compared with.
            if (s.authority.name != "EPSG") {
                continue;
            }
            const auto rows = geo2_test::proj_db_rows(
                "select semi_major_axis, semi_minor_axis from ellipsoid where auth_name='EPSG' and code='" +
                std::to_string(s.authority.code) + "'");
            ASSERT_EQ(rows.size(), 1u) << s.name;
            EXPECT_EQ(std::stod(rows[0][0]), s.radius) << s.name;
            // Both axes in the row must equal the radius, which confirms that the EPSG entry
            // really is a sphere.
            EXPECT_EQ(std::stod(rows[0][1]), s.radius) << s.name;
        }
    }
    struct code_case {
        int code;
        const char* name;
    };
    // Codes are looked up per catalogue: 9999 is a sphere here but no meridian, and 7030, the code
    // of the WGS 84 ellipsoid, finds no sphere.
    for (const code_case& c : std::vector<code_case>{
             {7035, "Earth"}, {7059, "WGS 1984"}, {9999, "Nautical"}, {0, ""}, {-5, ""}, {7030, ""}}) {
        const datum_sphere s = datum_sphere::from_epsg_code(c.code);
        EXPECT_EQ(s.name, c.name) << c.code;
        if (!*c.name) {
            EXPECT_EQ(s.radius, -1.0);
        }
    }
    EXPECT_EQ(datum_sphere::from_name("WGS 84").name, "WGS 1984");
    EXPECT_EQ(datum_sphere::from_name("GRS 1980 Authalic Sphere").name, "GRS 1980");
    EXPECT_EQ(datum_sphere::from_name("ITRF2008").name, "GRS 1980");
    EXPECT_EQ(datum_sphere::from_name("Earth (mean)").name, "Earth");
    // Aliases differ between the catalogues: ETRS89 leads to an ellipsoid but to no sphere, so the
    // result keeps the text and gets the marker radius.
    const datum_sphere etrs = datum_sphere::from_name("ETRS89");
    EXPECT_EQ(etrs.name, "ETRS89");
    EXPECT_EQ(etrs.radius, -1.0);

    // A difference of 0.05 mm still counts as the same sphere, one of 7 m does not.
    EXPECT_TRUE(sphere(6371000.0) == sphere(6371000.00005));
    EXPECT_FALSE(sphere(6371000.0) == sphere(6371007.0));
    const datum_sphere nautical = nautical_sphere();
    // Ids 6 and 7 are the two axes of an ellipsoid; a sphere answers both with its radius.
    for (int id : {6, 7}) {
        EXPECT_EQ(nautical.parameter_text(id), "6366707.0000");
    }
    // These ids give the short text "0.0", not the ten decimals that an ellipsoid prints for id 9.
    for (int id : {8, 9, 10, 11}) {
        EXPECT_EQ(nautical.parameter_text(id), "0.0");
    }
    EXPECT_EQ(nautical.parameter_text(14), "nautical mile");
    EXPECT_EQ(nautical.parameter_text(15), "1852.000000000000000");
    EXPECT_EQ(nautical.parameter_text(1), "unknown parameter");
}
