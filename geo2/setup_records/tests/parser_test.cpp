// The set-up file parser on files written by an independent Python writer (tests/data), and the
// stored WKT blob on records with missing, cut and oversized chunks.
#include "geo2/setup_records/sdb_parser.h"
#include "geo2/chains/collection.h"
#include "geo2/setup_records/stored_wkt.h"

#include "geo2/operations/geo_error.h"
#include "geo2/projections/map_projection.h"
#include "geo2/wkt/geoid_model_list.h"
#include "geo2/wkt/shift_model_list.h"
#include "testing/oracle.h"
#include "testing/test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <unistd.h>

namespace {

using namespace Vexlo::geo2;
using namespace Vexlo::geo2::db;
namespace fs = std::filesystem;

// The files are written once for the whole suite and shared through static members, while the two
// model lists are new for each test. The tests must leave the files as they are, because later
// tests read the same ones.
class SetupFileParser : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The process id keeps test runs that overlap from writing into each other's folder.
        folder_ = fs::temp_directory_path() / ("setup_files_" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        const std::string script = std::string(vexlo_test::data_dir()) + "/write_setup_files.py";
        bool ok = false;
        oracle::run(std::string(vexlo_test::python3()) + " " + script + " " + folder_.string(), ok);
        // The outcome is stored here and checked before each test, so a missing interpreter or a
        // failing script is reported as such and not as a parser fault.
        written_ = ok;
    }
    static void TearDownTestSuite() { fs::remove_all(folder_); }

    // A fatal failure in SetUp makes the framework skip the test body, so no test runs on files
    // that were not written.
    void SetUp() override { ASSERT_TRUE(written_) << "the Python writer of the set-up files failed"; }

    static fs::path file(const char* name) { return folder_ / name; }

    wkt::geoid_model_list geoids{nullptr};
    wkt::shift_model_list shifts;
    static inline fs::path folder_;
    static inline bool written_ = false;
};

TEST_F(SetupFileParser, ReadsTheHeaderListPastOtherBlocksAndEmptyEntries)
{
    const sdb_parser parser = sdb_parser::parse_file(geoids, shifts, file("utm31.sdb"), true);
    const coordinate_manager& m = parser.manager();
    ASSERT_EQ(m.datum_count(), 1);
    EXPECT_EQ(m.datum(0)->name, "WGS 84");
    ASSERT_NE(m.map_projection(), nullptr);
    // The manager keeps the origin in radians; the factor turns it into degrees, giving 3 for zone
    // 31.
    EXPECT_NEAR(m.map_projection()->origin().longitude * 57.29577951308232, 3.0, 1e-12);
    EXPECT_DOUBLE_EQ(m.map_projection()->scale_factor(), 0.9996);

    geodetic_record_map records;
    ASSERT_TRUE(sdb_parser::read_header_block(file("utm31.sdb"), records));
    // Entries with record id 0 are empty ones and must not appear in the map.
    EXPECT_EQ(records.count(0), 0u);
    EXPECT_EQ(records.at(rec_datum).size(), 1u);
    // The last field of this record is the double at 56, the scale factor, which ends at byte 64.
    EXPECT_EQ(records.at(rec_tm).front().size(), 64u);

    const std::string wkt = sdb_parser::to_wkt(geoids, shifts, file("utm31.sdb"));
    EXPECT_NE(wkt.find("WGS 84"), std::string::npos) << wkt;
    // The false easting of the zone, in the text as a sign that the projection was converted along
    // with the datum.
    EXPECT_NE(wkt.find("500000"), std::string::npos) << wkt;
}

TEST_F(SetupFileParser, RefusesFilesWithoutAHeaderList)
{
    // The entry points treat the same fault differently: parse_file throws with a fixed message,
    // while to_wkt returns an empty string.
    for (const char* name : {"empty.sdb", "empty_header_list.sdb", "many_blocks.sdb"}) {
        try {
            sdb_parser::parse_file(geoids, shifts, file(name), false);
            // Catching by hand allows the message to be compared, and reaching the next line means
            // that nothing was thrown.
            ADD_FAILURE() << name << " was parsed";
        } catch (const geo_error& e) {
            EXPECT_STREQ(e.what(), "sdb parser - no P2/94 record available") << name;
        }
        EXPECT_EQ(sdb_parser::to_wkt(geoids, shifts, file(name)), "") << name;
    }
    // A block that is too long raises another exception type than a missing header list, so a
    // caller that catches geo_error must not count on it covering both.
    EXPECT_THROW(sdb_parser::parse_file(geoids, shifts, file("long_block.sdb"), false), Vexlo::array_read_error);
    EXPECT_THROW(sdb_parser::parse_file(geoids, shifts, file("missing.sdb"), false), geo_error);
    EXPECT_EQ(sdb_parser::file_to_wkt(geoids, shifts, file("missing.sdb")), "");
}

// A shortened entry ends the reading without an error, and the datum and projection that came
// before it are kept.
TEST_F(SetupFileParser, KeepsTheEntriesBeforeOneCutShort)
{
    const sdb_parser parser = sdb_parser::parse_file(geoids, shifts, file("cut_entry.sdb"), false);
    EXPECT_EQ(parser.manager().datum_count(), 1);
    EXPECT_NE(parser.manager().map_projection(), nullptr);

    // A header list without a datum is accepted and gives a manager with no datums, unlike a file
    // without any header list, which is refused.
    const sdb_parser none = sdb_parser::parse_file(geoids, shifts, file("no_datum.sdb"), false);
    EXPECT_EQ(none.manager().datum_count(), 0);
}

TEST_F(SetupFileParser, PrefersStoredWktWithABracket)
{
    const std::string stored = sdb_parser::file_to_wkt(geoids, shifts, file("stored_wkt.sdb"));
    // Searching backwards from position 0 can match at the very start alone, so this tests for a
    // prefix.
    EXPECT_EQ(stored.rfind("PROJCS[\"Stored\"", 0), 0u) << stored.substr(0, 40);
    EXPECT_GT(stored.size(), 3000u);
    // Stored text without a bracket is not taken for WKT. The set-up's own records are converted
    // instead, which is why the datum name appears.
    const std::string converted = sdb_parser::file_to_wkt(geoids, shifts, file("stored_text_without_bracket.sdb"));
    EXPECT_EQ(converted.find("no coordinate system"), std::string::npos);
    EXPECT_NE(converted.find("WGS 84"), std::string::npos);
}

TEST_F(SetupFileParser, AddsTheFileSystemToTheCollection)
{
    // Static, so the data set is opened once, the first time this test runs.
    static epsg_db::epsg_manager dataset(VEXLO_EPSG_DATASET);
    GeoCollection collection(dataset, &geoids);
    collection.initialise(); // no catalogues: empty folders
    std::string errors;
    // EPSG 32631 is WGS 84 / UTM zone 31N, the system that utm31.sdb describes. It has to be in
    // the collection first for the lookup below to find it.
    ASSERT_NE(collection.add_common_entry(dataset.get_crs_wkt(32631, false, 0, errors)), nullptr);

    // A converted set-up that is an EPSG system: the collection's own definition of it.
    EXPECT_EQ(sdb_parser::file_to_collection(geoids, shifts, collection, file("utm31.sdb"), false),
              collection.find_by_code(32631)->wkt);
    // A system that is recognised is returned from the collection and not added a second time as a
    // user entry.
    EXPECT_EQ(collection.user_entry_count(), 0);
    // A stored system of its own: added among the user-defined systems, listed with the flag.
    const std::string stored = sdb_parser::file_to_collection(geoids, shifts, collection, file("stored_wkt.sdb"), true);
    ASSERT_FALSE(stored.empty()) << collection.last_error();
    ASSERT_EQ(collection.user_entry_count(), 1);
    EXPECT_EQ(collection.user_entry(0)->wkt, stored);
    EXPECT_TRUE(collection.user_entry(0)->listed);
    // No file: nothing parsed or added.
    EXPECT_EQ(sdb_parser::file_to_collection(geoids, shifts, collection, file("missing.sdb"), true), "");
    EXPECT_EQ(collection.user_entry_count(), 1);
}

TEST(StoredWkt, AssemblesChunksInIndexOrderAndRefusesDamagedBlobs)
{
    // With the seven characters in front and the bracket behind, the text has 5008 characters,
    // which fill three chunks.
    const std::string text(5000, 'x');
    const geodetic_record_map good = make_stored_wkt_records("PROJCS[" + text + "]", 3);
    ASSERT_EQ(good.at(rec_blob_chunk).size(), 3u);
    geodetic_record_map shuffled = good;
    auto& chunks = shuffled[rec_blob_chunk];
    // The first and last chunks change places in the list but keep their own index, and the index
    // is what the text is put together by.
    std::swap(chunks[0], chunks[2]);
    EXPECT_EQ(read_stored_wkt(shuffled), "PROJCS[" + text + "]");

    std::string error;
    geodetic_record_map missing = good;
    missing[rec_blob_chunk].erase(missing[rec_blob_chunk].begin() + 1);
    EXPECT_EQ(read_stored_wkt(missing, &error), "");
    EXPECT_EQ(error, "blob chunk missing");

    geodetic_record_map oversized = good;
    // The byte count at offset 8 claims more than the chunk can hold, and it has to be refused
    // before that many bytes are copied.
    put_field(oversized[rec_blob_chunk][0], 8, int32_t{4000});
    EXPECT_EQ(read_stored_wkt(oversized, &error), "");
    EXPECT_EQ(error, "blob chunk byte count out of range");

    geodetic_record_map cut = good;
    // The index record now asks for one chunk, and that chunk claims 30 bytes. Each number is
    // possible by itself, but together they do not make up the blob.
    put_field(cut[rec_blob_index][0], 4, int32_t{1});
    put_field(cut[rec_blob_chunk][0], 8, int32_t{30});
    // Cleared because the message of the case before is still in the string and would satisfy the
    // check below.
    error.clear();
    EXPECT_EQ(read_stored_wkt(cut, &error), "");
    EXPECT_FALSE(error.empty());

    geodetic_record_map other_type = make_stored_wkt_records("x[", 3);
    other_type[rec_blob_chunk][0][16] = 'A';
    EXPECT_EQ(read_stored_wkt(other_type, &error), "");
    EXPECT_EQ(error, "blob is not stored WKT");

    // Record widths: a 2061-byte chunk does not qualify, a 4-byte one is zero-extended.
    geodetic_record_map widths;
    widths[rec_blob_chunk] = {std::string(2061, '\0'), std::string(4, '\x01')};
    const auto qualified = records_as_chunks(widths, rec_blob_chunk);
    ASSERT_EQ(qualified.size(), 1u);
    EXPECT_EQ(qualified[0][4], 0);
    // No blob at all gives an empty result, and the error argument may be left out.
    EXPECT_EQ(read_stored_wkt(geodetic_record_map{}), "");
}

} // namespace
