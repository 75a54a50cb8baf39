/*
 * Checks how WKT units, axis directions and vertical datum or system names are turned into EPSG
 * codes. WKT text is parsed into a tree, a node of it goes to the lookup, and the returned code is
 * compared with an expected number, 0 standing for no single answer. Units are looked up in the
 * shared fixture, vertical systems in both the fixture and the real dataset, and names in the real
 * dataset alone.
 */
#include "epsg_test_support.h"

#include "geo2/wkt/wkt_object.h"

namespace {

using namespace epsg_test_support;

// The parsed top-level element is the first child of the returned object, hence children[0] in the
// tests. The lookups take pointers into this tree, so keep the result in a variable while they are
// in use.
Vexlo::geo2::wkt::wkt_object parse_wkt(const std::string& text)
{
    return Vexlo::geo2::wkt::wkt_object(text.c_str(), text.size());
}

} // namespace

TEST(EpsgUnits, UnitOfWktNodes)
{
    auto& m = fixture();
    struct row {
        const char* wkt;
        int64_t code;
    };
    // An AUTHORITY code wins over name and factor: "anything" with factor 1 still gives 9002. For
    // "unnamed" the enclosing node matters: 0.0174532925199433 gives 9102 inside GEOGCS but 0 in a
    // bare UNIT, and the length factor 0.3048 inside GEOGCS gives 0.
    const row rows[] = {
        {R"(UNIT["metre",1,AUTHORITY["EPSG","9001"]])", 9001},
        {R"(UNIT["anything",1,AUTHORITY["EPSG","9002"]])", 9002},
        {R"(UNIT["US survey foot",0.304800609601219])", 9003},
        {R"(UNIT["Foot_US",0.304800609601219])", 9003},
        {R"(UNIT["feet",0.3048])", 9002},
        {R"(UNIT["Degree",0.0174532925199433])", 9102},
        {R"(UNIT["metre",1])", 9001},
        {R"(UNIT["grads",0.015707963267949])", 9105},
        {R"(UNIT["",0.3048])", 9002},
        {R"(UNIT["unnamed",0.0174532925199433])", 0},
        {R"(GEOGCS["x",DATUM["d",SPHEROID["s",1,1]],UNIT["unnamed",0.0174532925199433]])", 9102},
        {R"(GEOGCS["x",DATUM["d",SPHEROID["s",1,1]],UNIT["unnamed",0.3048]])", 0},
        {R"(VERT_CS["v",VERT_DATUM["d",2005]])", 0},
    };
    for (const auto& r : rows) {
        const auto tree = parse_wkt(r.wkt);
        // Must be an assertion that ends the test, because the next line reads children[0].
        ASSERT_EQ(tree.children.size(), 1u) << r.wkt;
        EXPECT_EQ(m.find_unit(&tree.children[0]), r.code) << r.wkt;
    }
    EXPECT_EQ(m.find_unit(nullptr), 0);
    EXPECT_EQ(m.find_unit_by_factor(0.3047972654, nullptr), 9005);
    EXPECT_EQ(epsg::unit_code_from_name("metre"), 0) << "found through the dataset's names instead";
    EXPECT_EQ(epsg::unit_code_from_name("ft us"), 9003);
}

TEST(EpsgUnits, AxisDirectionAndVerticalSystemOfDatum)
{
    auto& m = fixture();
    const auto depth =
        parse_wkt(R"(VERT_CS["d",VERT_DATUM["Test Sounding Datum",2005],UNIT["metre",1],AXIS["Depth",down]])");
    const auto bare = parse_wkt(R"(VERT_CS["d",VERT_DATUM["Test Sounding Datum",2005],UNIT["metre",1]])");
    EXPECT_EQ(epsg::axis_direction(&depth.children[0]), "DOWN");
    // Without AXIS the direction stays empty instead of defaulting to UP, so the lookup on datum
    // 9000 below cannot choose and returns 0.
    EXPECT_EQ(epsg::axis_direction(&bare.children[0]), "");
    EXPECT_EQ(epsg::axis_direction(nullptr), "");
    // A datum with a height and a depth system: the direction picks one; none leaves two rows.
    const auto* depth_cs = &depth.children[0];
    EXPECT_EQ(m.find_vertical_crs(9000, epsg::axis_direction(depth_cs), m.find_unit(depth_cs)), 9902);
    EXPECT_EQ(m.find_vertical_crs(9000, "UP", 9001), 9901);
    EXPECT_EQ(m.find_vertical_crs(9000, epsg::axis_direction(&bare.children[0]), 9001), 0);
    EXPECT_EQ(m.find_vertical_crs(5103, "UP", 9003), 6360);
    // The unit has to match by code: 9002 is refused where 9003 finds 6360, however close the two
    // foot lengths are.
    EXPECT_EQ(m.find_vertical_crs(5103, "UP", 9002), 0);

    // The real dataset against the sqlite3 shell: MLLW (datum 1089) depth in metres.
    auto& real = real_dataset();
    EXPECT_EQ(real.find_vertical_crs(1089, "DOWN", 9001), 5866);
    if (have_sqlite3()) {
        EXPECT_EQ(sqlite3_answer(dataset_path(), "SELECT coord_ref_sys_code FROM epsg_coordinatereferencesystem WHERE "
                                                 "datum_code=1089 AND coord_sys_code=6498;"),
                  "5866");
        for (const auto& [datum, system] : std::vector<std::pair<int64_t, int64_t>>{{5103, 6499}, {5103, 6497},
                                                                                   {5101, 6499}, {5109, 6499}}) {
            const auto codes = oracle::lines(sqlite3_output(
                dataset_path(), "SELECT coord_ref_sys_code FROM epsg_coordinatereferencesystem WHERE datum_code=" +
                                    std::to_string(datum) + " AND coord_sys_code=" + std::to_string(system) + ";"));
            // The unit must agree with the coordinate system queried above, 6497 going with 9003
            // and the others with 9001. The lookup must then return the code if the query gives
            // exactly one row, and 0 for none or several.
            const int64_t unit = system == 6497 ? 9003 : 9001;
            EXPECT_EQ(real.find_vertical_crs(datum, "UP", unit), codes.size() == 1 ? std::stoll(codes[0]) : 0)
                << datum << " " << system;
        }
    }
}

TEST(EpsgVerticalNames, DatumsAndSystemsByKeywords)
{
    auto& m = real_dataset();
    struct row {
        const char* name;
        int64_t datum;
        int64_t crs;
    };
    // The accented name is split into adjacent literals because a hex escape swallows any hex
    // digits that follow it, here the letters f and a.
    const row rows[] = {
        {"EGM2008 height", 1027, 3855},
        {"EGM96 geoid", 5171, 5773},
        {"ODN height", 5101, 5701},
        {"ODN (Offshore) height", 1164, 7707},
        {"ODN Orkney height", 5138, 5740},
        {"NAVD88 height (ftUS)", 5103, 6360},
        {"NAVD88 depth", 5103, 6357},
        {"NAVD88 height", 5103, 5703},
        {"NAP height", 5109, 5709},
        {"N60 height", 5116, 5717},
        {"NZVD2016 height", 1169, 0},
        {"DVR90 height", 5206, 5799},
        {"DVR90 normal null", 5132, 5799},
        {"RH2000 height", 0, 5613},
        {"RH70 height", 0, 5718},
        {"R\xEF\xBF\xBD" "f\xEF\xBF\xBDrence des altitudes fran\xEF\xBF\xBD" "aises", 5119, 5720},
        {"CGVD28 height", 5114, 5713},
        {"Nothing Known", 0, 0},
        {"Mean Lower Low Water", 1089, 0},
        {"MLLW depth", 0, 5866},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(m.identify_vertical_datum_by_name(r.name), r.datum) << r.name;
        // A crs of 0 in the table means "not checked here", except for "Nothing Known", where it
        // is the expected result. A datum of 0 is always checked: "RH2000 height" finds system
        // 5613 but no datum.
        if (r.crs != 0 || std::string(r.name) == "Nothing Known") {
            EXPECT_EQ(m.identify_vertical_crs_by_name(r.name), r.crs) << r.name;
        }
    }
    // A datum by name whose system of metres pointing up is missing: the system name map decides.
    EXPECT_EQ(m.identify_vertical_crs_by_name("Mean Lower Low Water"), 0);
    // NZVD: the datum rule ignores case; the system has no rule and is found in the name map.
    EXPECT_EQ(m.identify_vertical_crs_by_name("NZVD2016 height"), 7839);
    // "nap" only inside a longer first word is not the NAP rule.
    EXPECT_NE(m.identify_vertical_datum_by_name("Snapshot datum"), 5109);
    // Finnish N60: the system by "n60"; the datum rule needs "n60" as the first word.
    EXPECT_EQ(m.identify_vertical_crs_by_name("Finnish N60"), 5717);
    EXPECT_NE(m.identify_vertical_datum_by_name("Finnish N60"), 5116);
}
