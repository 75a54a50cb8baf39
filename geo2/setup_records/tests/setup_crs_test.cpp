// The survey's coordinate system between WKT and a set-up's header list, through the hooks the
// set-up and the project settings call.
#include "geo2/setup_records/setup_crs.h"
#include "geo2/setup_records/sdb_reader.h"

#include "foundation/settings/crs_deriver.h"
#include "geo2/grids/transformation_grid.h"
#include "geo2/manager/coordinate_manager.h"
#include "geo2/operations/transformation_matrix.h"
#include "geo2/resources/geo2_initializer.h"
#include "geo2/projections/map_projection.h"
#include "geo2/wkt/geoid_model_list.h"
#include "geo2/wkt/shift_model_list.h"
#include "geo2/wkt/wkt_writer.h"
#include "setup/deflists/sys_def_list.h"
#include "setup/headers/hdr_list.h"
#include "setup/headers/survey_wkt.h"
#include "testing/oracle.h"
#include "testing/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

using namespace Vexlo::geo2;
using namespace Vexlo::geo2::db;

// Writes the text from a manager holding WGS 84 and UTM zone 31 north. With the flag set it also
// carries a second datum and a grid transformation between the two, so the text is still written
// and non-empty but cannot be turned into records, which the failure test below relies on.
std::string utm31_wkt(bool with_grid_shift)
{
    coordinate_manager m;
    m.add_current_datum(wgs84_datum());
    m.set_utm_zone(31, true);
    if (with_grid_shift) {
        geodetic_datum nad27("NAD27", clarke_1866(), datum_meridian::from_epsg_code(8901));
        m.add_datum(nad27);
        m.add_transformation("NAD27", "WGS 84", make_ntv2_transformation("nad27_grid.gsb"));
    }
    wkt_writer writer(1);
    return writer.write_string(m, false);
}

int count_records(const CHdrList& list, int32_t rec_id) { return list.GetRecordCount(rec_id); }

TEST(SetupCrs, SurveyWktReplacesTheGeodeticRecordsThroughTheSetupHook)
{
    // Must come first: ApplySurveyWkt reaches the record conversion through the hook this call
    // installs.
    register_setup_conversions();
    CHdrList list;
    CSysDefList systems;
    const std::string wkt = utm31_wkt(false);
    ASSERT_FALSE(wkt.empty());
    ASSERT_TRUE(ApplySurveyWkt(list, systems, false, &wkt));
    EXPECT_EQ(count_records(list, rec_survey_unit), 1);
    EXPECT_EQ(count_records(list, rec_datum), 1);
    EXPECT_EQ(count_records(list, rec_projection), 1);
    // An assertion rather than an expectation, because the next line dereferences the record it
    // counts.
    ASSERT_EQ(count_records(list, rec_tm), 1);
    // The record's data starts with the zone number as a 32-bit integer, here the 31 given to
    // set_utm_zone. The second argument of FindRecord counts from 1, so 1 is the first record of
    // that kind.
    EXPECT_EQ(*reinterpret_cast<const int32_t*>(list.FindRecord(rec_tm, 1)), 31);

    // Built back from the records, the set-up is UTM 31 on WGS 84 again.
    std::string built;
    ASSERT_TRUE(GetHeaderListCrsWkt(list, built));
    coordinate_manager again;
    const wkt::geoid_model_list geoids(nullptr);
    const wkt::shift_model_list shifts;
    // Empty model lists are enough here, since this set-up has neither a geoid model nor a grid
    // shift to look up.
    init(geoids, shifts, CollectGeodeticRecords(list), again, false);
    ASSERT_NE(again.map_projection(), nullptr);
    // The origin is held in radians, and the factor is 180/pi. Zone 31 has its central meridian at
    // 31 * 6 - 183 = 3 degrees east.
    EXPECT_NEAR(again.map_projection()->origin().longitude * 57.29577951308232, 3.0, 1e-9);
    EXPECT_NE(built.find("WGS 84"), std::string::npos);
}

TEST(SetupCrs, AFailedConversionLeavesTheRecordsInPlace)
{
    register_setup_conversions();
    CHdrList list;
    const std::string first = utm31_wkt(false);
    ASSERT_TRUE(ApplyWktToGeodeticRecords(first, list));
    // Baseline for both failing calls below; neither may add or drop a record.
    const int before = static_cast<int>(list.GetCount());
    // A grid transformation whose shift model the (empty) model lists do not know cannot be
    // written: the set-up keeps its projection and datum records instead of losing them.
    const std::string with_grid = utm31_wkt(true);
    ASSERT_FALSE(with_grid.empty());
    geodetic_record_map records;
    // The conversion is first tried alone, which shows that the refusal comes from it. The apply
    // call after it must then leave the list as it was.
    EXPECT_FALSE(ConvertWktToGeodeticRecords(with_grid, records));
    EXPECT_FALSE(ApplyWktToGeodeticRecords(with_grid, list));
    EXPECT_EQ(static_cast<int>(list.GetCount()), before);
    EXPECT_EQ(count_records(list, rec_tm), 1);
    // Text that is no WKT at all has to fail in the same way, without touching the list.
    EXPECT_FALSE(ApplyWktToGeodeticRecords("not WKT", list));
    EXPECT_EQ(static_cast<int>(list.GetCount()), before);
}

TEST(SetupCrs, ProjectSettingsDeriveTheWktOfASetupFile)
{
    register_setup_conversions();
    // The process id in the folder name keeps test processes that run at the same time out of each
    // other's files.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("setup_crs_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    bool ok = false;
    // The script writes the set-up files, among them utm31.sdb, into the folder passed as its last
    // argument; ok tells whether the run succeeded.
    oracle::run(std::string(vexlo_test::python3()) + " " + vexlo_test::data_dir() + "/write_setup_files.py " +
                    folder.string(),
                ok);
    ASSERT_TRUE(ok);
    const std::string wkt = derive_crs_wkt((folder / "utm31.sdb").string());
    // 500000 is the false easting of UTM, so finding it shows that the projection came through and
    // not just the datum.
    EXPECT_NE(wkt.find("500000"), std::string::npos) << wkt;
    // A missing file and an empty path both answer with empty text, so callers must treat an empty
    // result as "no system".
    EXPECT_EQ(derive_crs_wkt((folder / "missing.sdb").string()), "");
    EXPECT_EQ(derive_crs_wkt(""), "");
    std::filesystem::remove_all(folder);
}

} // namespace

namespace {

TEST(SetupCrs, StoredWktComesBeforeTheRecordsAndOnlyGeodeticKindsAreCollected)
{
    CHdrList list;
    ASSERT_TRUE(ApplyWktToGeodeticRecords(utm31_wkt(false), list));
    list.AddRecord(14, 8, nullptr, -1);  // the older datum shift: not a geodetic kind here
    list.AddRecord(193, 136, nullptr, -1);
    // The result is keyed by record kind. The two records added above stay in the list but get no
    // key, while the datum from the WKT is still collected once.
    const geodetic_record_map records = CollectGeodeticRecords(list);
    EXPECT_EQ(records.count(14), 0u);
    EXPECT_EQ(records.count(193), 0u);
    EXPECT_EQ(records.at(rec_datum).size(), 1u);

    // A geographic system, unlike the UTM zone held in the records, so getting exactly this text
    // back proves that the stored text was used and nothing was built from the records.
    const std::string stored = R"(GEOGCS["Stored",DATUM["D",SPHEROID["S",6378137,298.257223563]]])";
    ASSERT_TRUE(list.SetWkt(stored, -1));
    std::string text;
    ASSERT_TRUE(GetHeaderListCrsWkt(list, text));
    EXPECT_EQ(text, stored);
}

} // namespace

namespace {

TEST(SetupCrs, StoringBuiltWktChartDatumAndWktFiles)
{
    CHdrList list;
    CSysDefList systems;
    // An empty list has no stored text to convert, hence the failure. The same call succeeds
    // further down, once a text has been stored.
    EXPECT_FALSE(ReplaceGeodeticRecordsFromStoredWkt(list, systems, false));
    EXPECT_TRUE(ReplaceGeodeticRecordsFromWkt(list, systems, false, utm31_wkt(false)));
    // This succeeds only because the replacement above filled the records without storing its
    // text. The second call finds the text just stored and returns false, so false here means
    // "already there".
    EXPECT_TRUE(StoreBuiltCrsWktIfMissing(list));
    EXPECT_FALSE(StoreBuiltCrsWktIfMissing(list));
    std::string stored;
    list.GetWkt(stored);
    EXPECT_NE(stored.find("METADATA"), std::string::npos);
    EXPECT_TRUE(ReplaceGeodeticRecordsFromStoredWkt(list, systems, false));

    EXPECT_TRUE(IsChartDatumSettled(list));
    // The pointer leads into the list's own data: the byte written through it below changes what
    // the list reports.
    uint8_t* chart = list.FindRecord(rec_chart_datum, 1);
    ASSERT_NE(chart, nullptr);
    // Puts a value at byte 24 of the record that the check does not accept as settled, so that
    // SettleChartDatum has something to repair.
    chart[16 + 8] = 5;
    EXPECT_FALSE(IsChartDatumSettled(list));
    EXPECT_TRUE(SettleChartDatum(list));
    EXPECT_TRUE(IsChartDatumSettled(list));

    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const std::string name = "setup_crs_" + std::to_string(::getpid());
    // The name goes in without an extension; the function appends ".wkt".
    ASSERT_TRUE(WriteWktFile(folder.string(), name, stored));
    const std::filesystem::path written = folder / (name + ".wkt");
    // Strictly greater, because the file holds more than the bare text.
    EXPECT_GT(std::filesystem::file_size(written), stored.size());
    std::filesystem::remove(written);
    // A folder that does not exist is reported as a failure and is not created.
    EXPECT_FALSE(WriteWktFile("/nonexistent/folder", name, stored));
}

} // namespace

namespace {

// The guards hold the library between the two calls, also when another user started it and
// shuts it down in between.
TEST(SetupCrs, GeodeticLibraryGuardsHoldTheLibraryBetweenTheirCalls)
{
    // Counts are compared with this value, as earlier tests in the process may leave references.
    // They run before + 1 for the other user, + 2 after Begin, + 1 after the shutdown, and back to
    // before after End.
    const int before = geo2_reference_count();
    geo2_initialize(0); // another user
    bool started = false;
    BeginGeodeticLibrary(started, 2);
    EXPECT_TRUE(started);
    geo2_shutdown(); // the other user is done
    EXPECT_EQ(geo2_reference_count(), before + 1);
    // The level is still that of a running library, although the user who started it has gone.
    EXPECT_GE(geo2_level(), 0);
    // End clears the flag it is given, which is why the repeated call below releases no reference
    // that belongs to someone else.
    EndGeodeticLibrary(started);
    EXPECT_FALSE(started);
    EXPECT_EQ(geo2_reference_count(), before);
    EndGeodeticLibrary(started); // a second end gives nothing back
    EXPECT_EQ(geo2_reference_count(), before);
}

} // namespace
