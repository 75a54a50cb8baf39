// The predefined configuration list and the tidal vertical datum list (against the EPSG dataset
// that the build makes).
#include "geo2/resources/predefined_configuration.h"
#include "geo2/resources/tidal_datum_list.h"

#include "geo2/epsg/epsg_manager.h"
#include "geo2/wkt/geoid_model_list.h"
#include "geo2/wkt/shift_model_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

using namespace Vexlo::geo2;
using namespace Vexlo::geo2::wkt;

namespace {

// Exercises a list filled through a loader callback and a fixed table of 38 vertical datums.
// Entries for the first are made in memory and named from paths that need not exist; the tests
// then follow them through indexing, moving, clearing and refilling. The table's lookups by name,
// code and position run without the dataset, while composed system names and WKT use a shared
// manager on it, built at the first call.
std::shared_ptr<predefined_configuration> configuration(const std::string& file, const std::string& text)
{
    auto c = std::make_shared<predefined_configuration_info>();
    EXPECT_TRUE(c->set_wkt(text));
    c->set_from_file_path(file);
    return c;
}

// Member order matters: epsg is built before geoids takes its address and is destroyed after it,
// and list comes last because it is constructed from the other three.
struct lists_fixture : ::testing::Test {
    epsg_db::epsg_manager epsg{std::string()};
    geoid_model_list geoids{&epsg};
    shift_model_list shifts;
    predefined_configuration_list list{epsg, geoids, shifts};
};

epsg_db::epsg_manager& dataset()
{
    static epsg_db::epsg_manager manager(VEXLO_EPSG_DATASET);
    return manager;
}

} // namespace

TEST(PredefinedConfiguration, NamesFromFilePaths)
{
    predefined_configuration_info c;
    EXPECT_FALSE(c.set_wkt(""));
    // Folder and extension are cut, an underscore becomes a blank and an apostrophe becomes a
    // slash, which a file name cannot hold. file_path keeps the path unchanged.
    c.set_from_file_path("/x/My_Grid'North.wkt");
    EXPECT_EQ(c.name, "My Grid/North");
    EXPECT_EQ(c.file_path, "/x/My_Grid'North.wkt");
    c.set_from_file_path("/x/ab_c");
    EXPECT_EQ(c.name, "ab c"); // four characters: nothing cut
    // An empty path leaves the earlier name standing.
    c.set_from_file_path("");
    EXPECT_EQ(c.name, "ab c");
}

TEST_F(lists_fixture, LoadIndexClearAndMove)
{
    int calls = 0;
    const predefined_loader loader = [&calls] {
        ++calls;
        return std::vector<std::shared_ptr<predefined_configuration>>{
            configuration("/a/Same.wkt", "A[1]"), configuration("/b/Other.wkt", "B[1]"),
            configuration("/c/Same.wkt", "C[1]")};
    };
    list.set_loader(loader);
    list.set_loader(loader); // filled: the loader is not called again
    EXPECT_EQ(calls, 1);
    // Both entries called Same stay in the list; only the lookup by name is decided in favour of
    // the later one.
    EXPECT_EQ(list.configurations().size(), 3u);
    ASSERT_NE(list.from_name("Same"), nullptr);
    EXPECT_EQ(list.from_name("Same")->wkt(), "C[1]"); // the later of two with one name
    EXPECT_EQ(list.from_name("same"), nullptr);
    EXPECT_EQ(list.at(1)->name, "Other");
    EXPECT_THROW((void)list.at(3), std::out_of_range);

    predefined_configuration_list moved(std::move(list));
    EXPECT_EQ(moved.from_name("Other")->wkt(), "B[1]");
    // The moved-from list is queried on purpose: its name index must be empty, not left pointing
    // at entries that now belong to the other list.
    EXPECT_EQ(list.from_name("Other"), nullptr);
    moved.clear();
    EXPECT_EQ(moved.from_name("Other"), nullptr);
    EXPECT_TRUE(moved.configurations().empty());
    // Clearing makes the list count as unfilled again, so setting the loader runs it a second
    // time.
    moved.set_loader(loader);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(moved.configurations().size(), 3u);
}

TEST(TidalDatumList, Lookups)
{
    epsg_db::epsg_manager closed{std::string()};
    const tidal_datum_list list(closed);
    EXPECT_EQ(list.datums().size(), 38u);
    ASSERT_NE(list.find("LAT"), nullptr);
    // Compares pointers: abbreviation and full name must lead to the same entry, not to two equal
    // ones.
    EXPECT_EQ(list.find("LAT"), list.find("Lowest Astronomical Tide"));
    EXPECT_EQ(list.find("LAT")->code, 1080);
    EXPECT_EQ(list.find("lat"), nullptr);
    // The argument selects a group: 1 and 2 give the same 16 names, 3 gives none, and 0 gives the
    // abbreviations of the whole table.
    EXPECT_EQ(list.names(1), list.names(2));
    EXPECT_EQ(list.names(1).size(), 16u);
    EXPECT_EQ(list.abbreviations(0).size(), 38u);
    EXPECT_TRUE(list.names(3).empty());
    ASSERT_NE(list.find_by_code(21), nullptr);
    EXPECT_EQ(list.find_by_code(21)->name, "Lowest Low Water");
    EXPECT_EQ(list.find_by_code(1024), nullptr);
    EXPECT_EQ(list.at(37).abbreviation, "UNCORRECTED");
    EXPECT_THROW((void)list.at(38), std::out_of_range);
    // The same position past the end makes at() throw but find_by_index() return null.
    EXPECT_EQ(list.find_by_index(38), nullptr);
    // Own codes are the position plus 2.
    for (uint32_t i = 0; i < 38; ++i) {
        // Entries with an EPSG code, such as LAT with 1080, are exempt. For the others, moving a
        // row changes the code that vertical_crs_wkt writes out: code 21 belongs to position 19.
        if (!list.at(i).epsg) {
            EXPECT_EQ(list.at(i).code, i + 2) << i;
        }
    }
    // Leading blanks are skipped and reading stops at the first non-digit. Text without a number
    // gives 0, and so does one too large for 32 bits, instead of a wrapped value.
    EXPECT_EQ(parse_code(" 42abc"), 42);
    EXPECT_EQ(parse_code("x"), 0);
    EXPECT_EQ(parse_code("99999999999"), 0);
}

TEST(TidalDatumList, VerticalSystemNamesAndWkt)
{
    ASSERT_TRUE(std::filesystem::exists(VEXLO_EPSG_DATASET)) << VEXLO_EPSG_DATASET;
    const tidal_datum_list list(dataset());
    // The last year is inclusive: 1983 + 19 - 1 = 2001. Metres (9001) add no unit suffix.
    EXPECT_EQ(list.vertical_crs_name("Mean Lower Low Water", 9001, false, 0, "", 1983, 19),
              "Mean Lower Low Water depth 1983-2001");
    // The parts have a fixed order: datum, direction, place, years, then the unit in brackets.
    EXPECT_EQ(list.vertical_crs_name("Mean Lower Low Water", 9002, false, 0, "Kodiak", 1983, 19),
              "Mean Lower Low Water depth at Kodiak 1983-2001 (ft)");
    // A start year and length of 0 leave the years out.
    EXPECT_EQ(list.vertical_crs_name("Low Water", 9003, true, 0, "", 0, 0), "Low Water height (ftUS)");
    // With 1 as the fourth argument the blanks become underscores.
    EXPECT_EQ(list.vertical_crs_name("Low Water", 9001, true, 1, "", 0, 0), "Low_Water_height");

    // The abbreviation is resolved to the full name, and a datum without an EPSG code is written
    // with its own code under VEXLO. A height gets an axis pointing UP.
    EXPECT_EQ(list.vertical_crs_wkt("LTLW", 9001, true, 0, "", 0, 0),
              "VERT_CS[\"Lowest Low Water height\",VERT_DATUM[\"Lowest Low Water\",2006,AUTHORITY[\"VEXLO\",\"21\"]],"
              "UNIT[\"meter\",1,AUTHORITY[\"EPSG\",\"9001\"]],AXIS[\"Gravity-related height\",UP]]");
    // An unknown datum gives an empty text, not a partial system.
    EXPECT_TRUE(list.vertical_crs_wkt("nothing", 9001, true, 0, "", 0, 0).empty());
    // An EPSG datum with an EPSG depth system (5861, LAT depth): the dataset's own system, whose
    // datum is a hydrographic one (its usage scope begins "Hydrography"), so of type 2006.
    const std::string lat = list.vertical_crs_wkt("LAT", 9001, false, 0, "", 0, 0);
    // Only the datum, the system code and the axis are pinned, since the rest of the text comes
    // from the dataset.
    EXPECT_NE(lat.find("VERT_DATUM[\"Lowest Astronomical Tide\",2006,AUTHORITY[\"EPSG\",\"1080\"]]"), std::string::npos)
        << lat;
    EXPECT_NE(lat.find("AUTHORITY[\"EPSG\",\"5861\"]"), std::string::npos) << lat;
    EXPECT_NE(lat.find("AXIS[\"Depth\",DOWN]"), std::string::npos) << lat;
}
