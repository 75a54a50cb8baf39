/*
 * Checks how a system's code leads to its kind, its geocentric and geographic relatives, its datum
 * and ellipsoid, and how extents are looked up by code, name and point and compared as boxes. On
 * the small fixture dataset the expected values are written out; on the real one they are also
 * fetched with the sqlite3 shell, which reads the same file the manager has open. The link tests
 * use the shared managers, while the extent tests on the fixture open their own, because they load
 * the extent cache or add a user extent, and a shared manager would carry that state into other
 * tests.
 */
#include "epsg_test_support.h"

namespace {

using namespace epsg_test_support;
using pair_list = std::vector<std::pair<int64_t, int64_t>>;

} // namespace

TEST(EpsgCrsLinks, KindsBasesAndDatums)
{
    auto& m = fixture();
    EXPECT_EQ(m.get_crs_kind(4326), "geographic 2D");
    EXPECT_EQ(m.get_crs_kind(4242), "");

    // Receives the geographic system paired with the one found for it. It is cleared between
    // groups of calls so that each comparison sees only its own pairs.
    pair_list pairs;
    EXPECT_EQ(m.geocentric_crs_of(4326, "geographic 2D", pairs), 4978);
    EXPECT_EQ(pairs, (pair_list{{4326, 4978}}));
    pairs.clear();
    EXPECT_EQ(m.geocentric_crs_of(4277, "geographic 2D", pairs), 0);
    EXPECT_TRUE(pairs.empty());
    EXPECT_EQ(m.geocentric_crs_of(4979, "geographic 3D", pairs), 4978);
    EXPECT_EQ(m.geocentric_crs_of(4978, "geocentric", pairs), 4978);
    EXPECT_EQ(m.geocentric_crs_of(32631, "projected", pairs), 4978);
    // The projected system is traced to its base, so the pair is keyed by 4326 and not by 32631.
    EXPECT_EQ(pairs, (pair_list{{4326, 4978}}));
    pairs.clear();
    // A compound system is followed through its horizontal part. That of 9904 is OSGB 1936, which
    // has no geocentric system here, as 4277 showed above, so the answer is 0.
    EXPECT_EQ(m.geocentric_crs_of(9903, "compound", pairs), 4978);
    EXPECT_EQ(m.geocentric_crs_of(9904, "compound", pairs), 0);
    EXPECT_EQ(m.geocentric_crs_of(5703, "vertical", pairs), 0);

    pairs.clear();
    // Geographic 3D on a geocentric system: the user code above 32767 is left out.
    EXPECT_EQ(m.geographic_3d_crs_of(4978, "geocentric", pairs), 4979);
    EXPECT_EQ(m.geographic_3d_crs_of(4326, "geographic 2D", pairs), 4979);
    EXPECT_EQ(pairs, (pair_list{{4326, 4979}}));
    EXPECT_EQ(m.geographic_3d_crs_of(27700, "projected", pairs), 0);
    EXPECT_EQ(m.geographic_2d_crs_of(4979, "geographic 3D"), 4326);
    // An ambiguous link gives 0 instead of a pick, although the 3D look-up above does settle on
    // 4979 for the same geocentric system.
    EXPECT_EQ(m.geographic_2d_crs_of(4978, "geocentric"), 0) << "two geographic 3D systems on it";
    EXPECT_EQ(m.geographic_2d_crs_of(4277, "geographic 2D"), 4277);
    EXPECT_EQ(m.geographic_crs_of_datum(6326), 4326);
    EXPECT_EQ(m.geographic_crs_of_datum(6277), 4277);

    // A projected system has its datum from its base system, a compound one from the base of its
    // horizontal part; the SQL in the next test spells out the same path.
    EXPECT_EQ(m.get_crs_datum_code(27700), 6277);
    EXPECT_EQ(m.get_crs_datum_code(32631), 6326);
    EXPECT_EQ(m.get_crs_datum_code(9903), 6326);
    EXPECT_EQ(m.get_crs_datum_code(9904), 0) << "a geographic horizontal part without a base";
    // An ensemble takes its first member's ellipsoid; a datum without a usage has no row.
    EXPECT_EQ(m.get_datum_ellipsoid_code(6326), 7030);
    EXPECT_EQ(m.get_datum_ellipsoid_code(6277), 7001);
    EXPECT_EQ(m.get_datum_ellipsoid_code(6322), 0);
}

TEST(EpsgCrsLinks, RealDatasetAgainstSqliteShell)
{
    auto& m = real_dataset();
    if (!have_sqlite3()) {
        return;
    }
    // The codes mix geographic 2D and 3D, geocentric, projected, vertical (5866) and compound
    // (7415) systems, so that every step of the datum query below is needed by some code.
    for (const int64_t code : {4326, 27700, 32631, 2154, 5866, 7415, 4979, 4978, 25832}) {
        const std::string kind = sqlite3_answer(
            dataset_path(),
            "SELECT coord_ref_sys_kind FROM epsg_coordinatereferencesystem WHERE coord_ref_sys_code=" +
                std::to_string(code) + ";");
        EXPECT_EQ(m.get_crs_kind(code), kind) << code;
        // COALESCE takes the system's own datum, then its base's, then that of the base of its
        // horizontal part; 7415 gets as far as the last, through 28992. The closing 0 matches the
        // manager's answer for no datum and keeps an empty line away from std::stoll, which would
        // throw on it.
        const std::string datum = sqlite3_answer(
            dataset_path(),
            "SELECT COALESCE(a.datum_code, b.datum_code, (SELECT c.datum_code FROM epsg_coordinatereferencesystem h "
            "JOIN epsg_coordinatereferencesystem c ON c.coord_ref_sys_code = h.base_crs_code WHERE "
            "h.coord_ref_sys_code = a.cmpd_horizcrs_code), 0) FROM epsg_coordinatereferencesystem a LEFT JOIN "
            "epsg_coordinatereferencesystem b ON b.coord_ref_sys_code = a.base_crs_code WHERE a.coord_ref_sys_code=" +
                std::to_string(code) + ";");
        EXPECT_EQ(m.get_crs_datum_code(code), std::stoll(datum)) << code;
    }
    pair_list pairs;
    EXPECT_EQ(m.geocentric_crs_of(4326, "geographic 2D", pairs), 4978);
    // The table name belongs in the condition because object_code alone does not say which table
    // it refers to. Only the first line of the shell's answer is compared.
    EXPECT_EQ(m.get_crs_extent_code(27700), std::stoll(sqlite3_answer(
                                                dataset_path(), "SELECT extent_code FROM epsg_usage WHERE "
                                                                "object_table_name='epsg_coordinatereferencesystem' "
                                                                "AND object_code=27700;")));
}

TEST(EpsgExtents, ByCodeNameAndPoint)
{
    // A fresh manager, because the checks up to load_extents depend on the extent cache still
    // being empty.
    epsg::epsg_manager m(fixture_path());
    Vexlo::geo2::area_of_use<double> area;
    ASSERT_TRUE(m.get_area_of_use(3000, area));
    EXPECT_EQ(area.east, 190.0) << "an extent across the antimeridian ends beyond 180";
    EXPECT_EQ(area.authority.code, 3000);
    EXPECT_FALSE(m.get_area_of_use(0, area));
    EXPECT_FALSE(m.extents_loaded) << "a look-up by code does not fill the cache";

    // By name before and after the cache is loaded, a quote in the name included.
    EXPECT_TRUE(m.get_area_of_use_by_name("Ivory's Coast", area));
    EXPECT_EQ(area.authority.code, 3004);
    EXPECT_TRUE(m.get_area_of_use_by_name("Colombia - region", area)) << "the scripts' spelling was mended";
    EXPECT_FALSE(m.get_area_of_use_by_name("Abc", area));
    // Names travel as bound values: SQL text in a name is only a name.
    EXPECT_FALSE(m.get_area_of_use_by_name("x' OR '1'='1", area));
    EXPECT_FALSE(m.get_area_of_use_by_name("World'; DROP TABLE epsg_extent; --", area));
    // Finding World after the DROP TABLE text shows that the table is still there.
    EXPECT_TRUE(m.get_area_of_use_by_name("World", area));
    m.load_extents();
    // The loaded cache matches more names than the query does: "Abc" missed above and now leads to
    // 1111, so the result of a look-up can depend on whether load_extents has run.
    EXPECT_TRUE(m.get_area_of_use_by_name("Abc", area));
    EXPECT_EQ(area.authority.code, 1111);
    EXPECT_TRUE(m.get_area_of_use_by_name("Canada - Abc", area));
    EXPECT_TRUE(m.get_area_of_use_by_name("Earth", area));
    EXPECT_EQ(area.authority.code, 1262);
    EXPECT_TRUE(m.get_area_of_use_by_name("Ivory's Coast", area));

    const struct {
        const char* name;
        double longitude;
        double latitude;
        bool inside;
    } points[] = {
        {"Pacific crossing", 175.0, 0.0, true},  {"Pacific crossing", -175.0, 0.0, true},
        {"Pacific crossing", 185.0, 0.0, true},  {"Pacific crossing", 165.0, 0.0, false},
        {"Pacific crossing", 175.0, 20.0, false}, {"Ten wide", 200.0, 5.0, false},
        {"Ten wide", 10.0, 10.0, true},          {"Ten wide", -355.0, 5.0, true},
        {"Nowhere", 0.0, 0.0, false},
    };
    // A longitude is also tried a full turn away: -175 is found as 185, because the Pacific extent
    // runs on to 190, and -355 is found as 5.
    for (const auto& p : points) {
        EXPECT_EQ(m.extent_contains(p.name, area, p.longitude, p.latitude), p.inside)
            << p.name << " " << p.longitude << " " << p.latitude;
    }
    // 200 is retried as -160: inside a box that holds -160.
    m.set_user_defined_extent(-170, -150, -10, 10);
    // The user extent sits in the cache under the fixed code 100000, and renaming that entry is
    // enough for the look-up by name to find it.
    m.extents.at(100000).name = "User box";
    EXPECT_TRUE(m.extent_contains("User box", area, 200.0, 0.0));
}

TEST(EpsgExtents, CachesDoNotGrowOnUnknownNamesOrCodes)
{
    epsg::epsg_manager m(fixture_path());
    m.load_extents();
    // Indexing a map with a missing key would insert an empty entry, so the size after loading
    // must survive all the misses below.
    const size_t count = m.extents.size();
    Vexlo::geo2::area_of_use<double> area;
    // "CONUS" names extent 2374, which this dataset lacks: a miss, and nothing is made up.
    EXPECT_FALSE(m.get_area_of_use_by_name("CONUS", area));
    EXPECT_TRUE(m.get_area_of_use_by_name("Earth", area));
    epsg::epsg_manager unloaded(fixture_path());
    EXPECT_FALSE(unloaded.get_area_of_use_by_name("CONUS", area));
    EXPECT_TRUE(unloaded.get_area_of_use_by_name("Earth", area)) << "fixed names do not need the cache";
    EXPECT_EQ(area.authority.code, 1262);
    EXPECT_TRUE(unloaded.extents.empty());
    EXPECT_FALSE(m.extent_contains("USA", area, -100.0, 40.0));
    EXPECT_FALSE(m.get_area_of_use_by_name("No such area", area));
    EXPECT_FALSE(m.get_area_of_use(424242, area));
    EXPECT_EQ(m.coverage(424242, 3001), 0.0);
    // A hundred different names, so that an entry made for each miss would show up in the size.
    for (int i = 0; i < 100; ++i) {
        m.extent_contains("unknown " + std::to_string(i), area, 0.0, 0.0);
    }
    EXPECT_EQ(m.extents.size(), count);
}

TEST(EpsgExtents, CoverageAndBoxes)
{
    epsg::epsg_manager m(fixture_path());
    EXPECT_EQ(m.coverage(3001, 3001), 1.0);
    // Code 0 as the first extent counts as fully covered, even by an unknown one, whereas an
    // unknown code other than 0 gave 0.0 in the test above.
    EXPECT_EQ(m.coverage(0, 424242), 1.0);
    // The order of the arguments matters: swapping them turns 0.5 into 1.0, so the result is a
    // share of one extent's area and not a symmetric measure.
    EXPECT_EQ(m.coverage(3001, 3002), 0.5);
    EXPECT_EQ(m.coverage(3002, 3001), 1.0);
    EXPECT_EQ(m.coverage(3001, 3003), 0.0) << "touching boxes do not overlap";
    // A box across the antimeridian against one on the negative side of it.
    m.set_user_defined_extent(-175, -165, -20, 10);
    // Moved by 360 the user box spans 185 to 195 and shares 185 to 190 with extent 3000, which
    // ends at 190. Compared without the move, the two would not meet.
    EXPECT_NEAR(m.coverage(3000, 100000), 0.25, 1e-12);
    m.set_user_defined_extent(175, -175, -20, 10);
    // An east below the west means the box crosses the antimeridian, so 360 is added: -175 becomes
    // 185. The new box replaces the earlier one under the same code.
    EXPECT_EQ(m.extents.at(100000).east, 185.0);
    EXPECT_EQ(m.extents.at(100000).name, "USER-DEFINED");

    const epsg::bounding_box a{0, 0, 10, 10};
    const epsg::bounding_box b{5, -5, 15, 5};
    // The common part runs from 5 to 10 in x and from 0 to 5 in y, which gives 25.
    EXPECT_EQ(epsg::box_area(epsg::box_intersection(a, b)), 25.0);
    EXPECT_TRUE(epsg::boxes_overlap(a, b));
    // box_translate subtracts its offsets: -5 moves b right to 10..20, where it only touches a. In
    // the same way 360 and 1 below take min_x to -360 and max_y to 9.
    EXPECT_FALSE(epsg::boxes_overlap(a, epsg::box_translate(b, -5, 0)));
    const auto moved = epsg::box_translate(a, 360, 1);
    EXPECT_EQ(moved.min_x, -360.0);
    EXPECT_EQ(moved.max_y, 9.0);

    epsg::epsg_manager closed{std::string()};
    Vexlo::geo2::area_of_use<double> area;
    EXPECT_FALSE(closed.get_area_of_use(1262, area));
    EXPECT_FALSE(closed.extent_contains("World", area, 0, 0));
    closed.load_extents();
    // The flag stays false without a database, so an empty cache is not mistaken for a loaded one.
    EXPECT_FALSE(closed.extents_loaded);
}

TEST(EpsgExtents, RealDatasetAgainstSqliteShell)
{
    auto& m = real_dataset();
    if (!have_sqlite3()) {
        return;
    }
    for (const int64_t code : {1262, 1262 + 0, 2374, 1327, 2792, 3744, 1135, 4167, 1357}) {
        // Line mode prints each column as "name = value" on a line of its own, so punctuation in
        // an extent's name cannot split a field.
        const auto fields = oracle::lines(sqlite3_output(
            dataset_path(), ".mode line\nSELECT extent_name, bbox_south_bound_lat, bbox_north_bound_lat, "
                            "bbox_west_bound_lon, bbox_east_bound_lon FROM epsg_extent WHERE extent_code=" +
                                std::to_string(code) + ";"));
        // Has to stop the test on a mismatch, since value() indexes the fields without a check.
        ASSERT_EQ(fields.size(), 5u) << code;
        const auto value = [&](size_t i) { return fields[i].substr(fields[i].find(" = ") + 3); };
        Vexlo::geo2::area_of_use<double> area;
        ASSERT_TRUE(m.get_area_of_use(code, area)) << code;
        EXPECT_EQ(area.name, value(0));
        EXPECT_DOUBLE_EQ(area.south, std::stod(value(1)));
        EXPECT_DOUBLE_EQ(area.north, std::stod(value(2)));
        EXPECT_DOUBLE_EQ(area.west, std::stod(value(3)));
        const double east = std::stod(value(4));
        // The dataset keeps the east bound within 180 degrees, while the manager adds 360 when it
        // lies below the west, so the shell's value needs the same step.
        EXPECT_DOUBLE_EQ(area.east, east < area.west ? east + 360.0 : east);
        Vexlo::geo2::area_of_use<double> by_name;
        ASSERT_TRUE(m.get_area_of_use_by_name(value(0), by_name)) << value(0);
        EXPECT_EQ(by_name.name, value(0));
    }
    // The model lists' interface on the real dataset.
    Vexlo::geo2::epsg_db::epsg_lookup& lookup = m;
    Vexlo::geo2::area_of_use<double> area;
    // This fixed name needs extent 2374, which the loop above has found in this dataset; the
    // fixture lacks it.
    EXPECT_TRUE(lookup.extent_contains("CONUS", area, -100.0, 40.0));
    EXPECT_FALSE(lookup.extent_contains("CONUS", area, 10.0, 40.0));
    EXPECT_TRUE(lookup.extent_contains("Great Britain", area, -2.0, 53.0));
    std::string errors;
    EXPECT_NE(lookup.get_crs_wkt(4326, false, 0, errors).find("AUTHORITY[\"EPSG\",\"4326\"]"), std::string::npos);
    // An unknown code gives an empty text and no error message, so a caller has to test the text
    // itself.
    EXPECT_EQ(lookup.get_crs_wkt(1, false, 0, errors), "");
    EXPECT_EQ(errors, "");
}
