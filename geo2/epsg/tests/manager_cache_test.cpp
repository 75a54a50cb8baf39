/*
 * Checks the look-up tables that the manager has ready once a dataset is open: units, ellipsoids,
 * prime meridians, names and codes of systems and datums, and operation methods. It then checks
 * what the name style, reopening and several threads do to them. Tests that only read use the
 * shared managers; those that change the style, the path or the user extent open their own, so the
 * change stays with them. Dynamic datums of the real dataset are compared with the sqlite3 shell.
 */
#include "epsg_test_support.h"

#include <cmath>
#include <thread>

namespace {

using namespace epsg_test_support;

// The manager gives prime meridian longitudes in radians, while the expected values below are in
// degrees.
constexpr double radians_to_degrees = 57.29577951308232;

} // namespace

TEST(EpsgManagerCaches, UnitsKindsAndFactors)
{
    auto& m = fixture();
    ASSERT_TRUE(m.is_open()) << m.last_error;
    struct row {
        int64_t code;
        int32_t kind;
        double factor;
    };
    // Kind 1 is a length, 2 an angle, 3 a scale, 12 an angular rate and 0 a unit without a type.
    // The factor leads to the base unit, so 12 / 39.37 is a foot of about 0.3048006 metres.
    const row rows[] = {
        {9001, 1, 1.0},
        {9003, 1, 12.0 / 39.37},
        {9102, 2, 3.14159265358979 / 180.0},
        {9109, 2, 1e-6},           // microradian: the unit of small rotations
        {9110, 2, 1.0},            // NULL factors: factor 1
        {9202, 3, 1e-6},           // parts per million is a scale, not a rate
        {1041, 13, 1.0 / 31556925445.0},
        {1999, 12, 1.0 / 31556925445000000.0},  // microradians per year: an angular rate
        {1998, 0, 2.0},            // no type: kind 0
    };
    for (const auto& r : rows) {
        Vexlo::geo2::unit_of_measure unit;
        ASSERT_TRUE(m.get_unit(r.code, unit)) << r.code;
        EXPECT_EQ(unit.kind, r.kind) << r.code;
        // The tolerance is relative because the factors go down to about 3e-17; a fixed one that
        // suits the metre would accept even 0 for the smallest.
        EXPECT_NEAR(unit.factor, r.factor, std::fabs(r.factor) * 1e-15) << r.code;
        EXPECT_EQ(unit.authority.name, "EPSG");
        EXPECT_EQ(unit.authority.code, r.code);
    }
    // Unit names keep capitals, spaces, the apostrophe and non-ASCII bytes in their keys, unlike
    // the lower-case, underscored names of the systems further down.
    EXPECT_EQ(m.unit_codes.at("\xC2\xB5rad per year"), 1999);
    EXPECT_EQ(m.unit_codes.at("Clarke's foot"), 9005);
    Vexlo::geo2::unit_of_measure missing;
    EXPECT_FALSE(m.get_unit(4242, missing));
    // The authority name is EPSG even after a miss, so only the return value or the code 0 tells
    // that nothing was found.
    EXPECT_EQ(missing.authority.name, "EPSG");
    EXPECT_EQ(missing.authority.code, 0);
}

TEST(EpsgManagerCaches, EllipsoidsAndPrimeMeridians)
{
    auto& m = fixture();
    Vexlo::geo2::datum_ellipsoid e;
    // Code 0 asks for a look-up by name, and the hyphen in the name does not prevent the match.
    ASSERT_TRUE(m.get_ellipsoid(0, "WGS-84", e));
    EXPECT_EQ(e.authority.code, 7030);
    EXPECT_NEAR(e.inverse_flattening(), 298.257223563, 1e-9);
    ASSERT_TRUE(m.get_ellipsoid(7035, "", e));
    // A flattening of 0 makes this a sphere, a case in which an inverse flattening cannot be
    // computed by division.
    EXPECT_EQ(e.flattening, 0.0);
    ASSERT_TRUE(m.get_ellipsoid(7990, "", e));  // axes in feet, no inverse flattening
    // Both axes come out in metres whatever unit the dataset gives them in, here by 0.3048 per
    // foot.
    EXPECT_NEAR(e.semi_major_axis, 20000000 * 0.3048, 1e-6);
    EXPECT_NEAR(e.semi_minor_axis, 19900000 * 0.3048, 1e-6);
    EXPECT_FALSE(m.get_ellipsoid(7991, "", e)) << "an ellipsoid in an unknown unit is left out";
    EXPECT_EQ(m.ellipsoid_code("airy 1830"), 7001);
    EXPECT_EQ(m.ellipsoid_code("nothing"), 0);

    // Grads and sexagesimal degrees.
    const std::pair<int64_t, double> meridians[] = {
        {8903, 2.33722917}, {8990, 2.3372291667}, {8991, -2.3372291667}, {8901, 0.0}};
    // Sexagesimal values must be taken apart before scaling: 2 degrees 20 minutes 14.025 seconds
    // is 2 + 20/60 + 14.025/3600 = 2.3372291667. For 8991 the sign has to apply to the minutes and
    // seconds as well.
    for (const auto& [code, degrees] : meridians) {
        Vexlo::geo2::datum_meridian pm;
        ASSERT_TRUE(m.get_prime_meridian(code, "", pm)) << code;
        EXPECT_NEAR(pm.longitude * radians_to_degrees, degrees, 1e-9) << code;
        EXPECT_EQ(pm.authority.code, code);
    }
    Vexlo::geo2::datum_meridian pm;
    ASSERT_TRUE(m.get_prime_meridian(0, "west (TEST)", pm));
    // The match ignores case and punctuation, and the name handed back is the normalised one, not
    // the caller's spelling.
    EXPECT_EQ(pm.name, "West_Test");
    // Neither a code nor a name: this must fail and not fall back to some default meridian.
    EXPECT_FALSE(m.get_prime_meridian(0, "", pm));
    EXPECT_EQ(m.prime_meridian_code("Paris RGS"), 8990);
}

TEST(EpsgManagerCaches, SystemNamesKindsAndOperations)
{
    auto& m = fixture();
    // Code 0 has an entry with an empty name, so looking up "no system" with at() does not throw.
    EXPECT_EQ(m.crs_names.at(0), "");
    EXPECT_EQ(m.crs_names.at(9905), "Local grid");
    // Keys are lower case with underscores, and the plus sign of a compound name survives. Code
    // that searches these maps directly must use the same form.
    EXPECT_EQ(m.geocentric_crs_codes.at("test_1"), 4900);
    EXPECT_EQ(m.geographic_2d_crs_codes.at("osgb_1936"), 4277);
    EXPECT_EQ(m.projected_crs_codes.at("wgs_84_utm_zone_32n_ftus"), 32632);
    EXPECT_EQ(m.vertical_crs_codes.at("navd88_height_ftus"), 6360);
    EXPECT_EQ(m.compound_crs_codes.at("osgb_1936_+_navd88_height"), 9904);
    EXPECT_TRUE(m.is_geographic_crs(4979));
    EXPECT_TRUE(m.is_geographic_crs(4326));
    EXPECT_FALSE(m.is_geographic_crs(4978));
    EXPECT_TRUE(m.geocentric_crs_set.count(4978));
    EXPECT_TRUE(m.is_projected_crs(27700));
    EXPECT_TRUE(m.vertical_crs_set.count(9902));
    EXPECT_TRUE(m.compound_crs_set.count(9903));
    for (const auto* map : {&m.geographic_2d_crs_codes, &m.geocentric_crs_codes, &m.projected_crs_codes,
                            &m.vertical_crs_codes, &m.compound_crs_codes}) {
        // The loop goes through the codes and not the names, since an entry made by mistake could
        // sit under any key.
        for (const auto& [name, code] : *map) {
            EXPECT_NE(code, 40000) << "a geographic 3D system is in no name map";
            EXPECT_NE(code, 9905) << "an engineering system is in no name map";
        }
    }
    EXPECT_EQ(m.conversion_methods.at(16031), 9807);
    // The rotation is held in two maps, one for each direction, and they have to agree.
    EXPECT_EQ(m.longitude_rotations.at(4807), 4275);
    EXPECT_EQ(m.longitude_rotation_sources.at(4275), 4807);
    EXPECT_EQ(m.longitude_rotations.count(4808), 0u);
    EXPECT_EQ(m.method_codes.at("longitude_rotation"), 9601);
    EXPECT_EQ(m.parameter_labels.at(1040), "Rate_OF_Change_OF_X_Axis_Translation");
    EXPECT_EQ(m.vertical_datum_codes.at("test_sounding_datum"), 9000);
    EXPECT_EQ(m.geodetic_datum_codes.count("engineering_test"), 0u);
    EXPECT_TRUE(epsg::epsg_manager::horizontal_and_grid_methods().count(9615));
    EXPECT_TRUE(epsg::epsg_manager::horizontal_and_grid_methods().count(1133));
    // The predicate is negative: false means that 9613 does shift by grid, true that 9603 does
    // not.
    EXPECT_FALSE(epsg::epsg_manager::is_not_grid_shift_method(9613));
    EXPECT_TRUE(epsg::epsg_manager::is_not_grid_shift_method(9603));
}

TEST(EpsgManagerCaches, DynamicGeodeticDatumsAreFoundByName)
{
    auto& f = fixture();
    // 6322 is found by name although the link tests get no ellipsoid for it, so the two look-ups
    // do not cover the same datums.
    EXPECT_EQ(f.find_code_by_name(f.geodetic_datum_codes, "World Geodetic System 1972"), 6322);
    EXPECT_EQ(f.find_code_by_name(f.geodetic_datum_codes, "World Geodetic System 1984 (G1762)"), 1156);
    EXPECT_EQ(f.find_code_by_name(f.geodetic_datum_codes, "World Geodetic System 1984 ensemble"), 6326);

    // On the real dataset, against the sqlite3 shell: every dynamic datum by its name.
    auto& m = real_dataset();
    if (!have_sqlite3()) {
        return;
    }
    const auto rows = oracle::lines(sqlite3_output(
        dataset_path(), "SELECT datum_code || '|' || datum_name FROM epsg_datum WHERE datum_type='dynamic geodetic';"));
    // The count belongs to the dataset in use and changes with it. It also keeps an empty answer
    // from the shell from passing as a loop without checks.
    ASSERT_EQ(rows.size(), 52u);
    for (const auto& row : rows) {
        // The code holds no bar, so splitting at the first one leaves the name whole.
        const size_t bar = row.find('|');
        const int64_t code = std::stoll(row.substr(0, bar));
        const std::string name = row.substr(bar + 1);
        EXPECT_EQ(m.find_code_by_name(m.geodetic_datum_codes, name), code) << name;
    }
}

TEST(EpsgManagerCaches, NameStylesAndReopen)
{
    epsg::epsg_manager m(fixture_path());
    m.set_name_style(2);
    EXPECT_EQ(m.geographic_prefix, "GCS_");
    EXPECT_EQ(m.datum_prefix, "D_");
    EXPECT_EQ(m.name_case, 4);
    // A style without settings of its own is still recorded, but the prefixes and the case stay as
    // the previous style left them.
    m.set_name_style(7);
    EXPECT_EQ(m.name_style, 7);
    EXPECT_EQ(m.geographic_prefix, "GCS_");
    EXPECT_EQ(m.name_case, 4);
    m.set_name_style(1);
    EXPECT_EQ(m.vertical_prefix, "FV_");
    EXPECT_EQ(m.name_case, 0);

    // The same path: nothing changes, not even the style.
    m.load_extents();
    m.reopen(fixture_path());
    EXPECT_EQ(m.name_style, 1);
    EXPECT_TRUE(m.extents_loaded);

    // Another path: style 0, extents dropped, caches loaded from the new file.
    m.reopen(dataset_path());
    EXPECT_EQ(m.name_style, 0);
    EXPECT_EQ(m.projected_prefix, "");
    EXPECT_FALSE(m.extents_loaded);
    EXPECT_TRUE(m.extents.empty());
    EXPECT_TRUE(m.is_open());
    // The fixture's spelling is gone and the real dataset's is present, so the maps were replaced
    // and not merged.
    EXPECT_EQ(m.projected_crs_codes.count("osgb_1936_british_national_grid"), 0u);
    EXPECT_EQ(m.projected_crs_codes.at("osgb36_british_national_grid"), 27700);

    // A file that cannot be opened leaves the manager closed.
    m.reopen(scratch_file("missing.sqlite3"));
    EXPECT_FALSE(m.is_open());
    EXPECT_EQ(m.last_error, "SQLITE_CANTOPEN");
    std::string text;
    // On a closed manager the version is 0.0 rather than a value kept from the previous file.
    EXPECT_EQ(m.get_version(text), 0.0);
}

TEST(EpsgManagerCaches, UsableFromSeveralThreads)
{
    epsg::epsg_manager m(dataset_path());
    ASSERT_TRUE(m.is_open());
    std::vector<std::thread> threads;
    // Atomic because all four threads may add to it.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&m, &wrong, t] {
            for (int i = 0; i < 50; ++i) {
                Vexlo::geo2::area_of_use<double> area;
                if (!m.extent_contains("World", area, 10.0 * t, 5.0)) {
                    ++wrong;
                }
                if (m.find_vertical_crs(1089, "DOWN", 9001) != 5866) {
                    ++wrong;
                }
                if (m.get_crs_kind(4326) != "geographic 2D") {
                    ++wrong;
                }
                // Every tenth pass rewrites the user extent, five times per thread, while the
                // others search the extents; their answers must not change.
                if (i % 10 == 0) {
                    m.set_user_defined_extent(0, 10 + t, 0, 10);
                }
            }
        });
    }
    // Joining comes before the count is read and before the manager, which the threads hold by
    // reference, goes out of scope.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}
