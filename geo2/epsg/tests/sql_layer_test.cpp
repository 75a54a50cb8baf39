/*
 * These tests drive the SQLite layer of epsg_manager: error records, lookups that answer only when
 * the match is unambiguous, and building a database from a table script and a data script. Lookup
 * rules run on the manager from fixture(), while the last test reads the one from real_dataset().
 * A manager made from an empty path opens nothing; the tests set its database_path and then call
 * create_database. Contents of created files are read back through the sqlite3 helpers, and those
 * checks are skipped where have_sqlite3() is false.
 */
#include "epsg_test_support.h"

#include "testing/numeric_locale.h"

#include <fstream>

namespace {

using namespace epsg_test_support;

// Binary mode keeps the bytes exact, which the byte order mark tests need. The stream is a
// temporary, so the file is closed before the next statement reads it.
void write_text(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

TEST(EpsgSqlLayer, ResultNamesAndErrorRecords)
{
    EXPECT_EQ(epsg::sqlite_result_name(0), "SQLITE_OK");
    EXPECT_EQ(epsg::sqlite_result_name(14), "SQLITE_CANTOPEN");
    EXPECT_EQ(epsg::sqlite_result_name(25), "SQLITE_RANGE");
    EXPECT_EQ(epsg::sqlite_result_name(100), "SQLITE_ROW");
    EXPECT_EQ(epsg::sqlite_result_name(101), "SQLITE_DONE");
    // 1000 is not an SQLite result code; it is the layer's own, and its name is what an unreadable
    // script leaves in last_error.
    EXPECT_EQ(epsg::sqlite_result_name(1000), "FILE_ERROR");
    EXPECT_EQ(epsg::sqlite_result_name(26), "SQLITE_NOTADB");
    // 266 is SQLite's extended code 10 + 256 (a read error). It is not reduced to its low byte 10,
    // so it has no name here.
    EXPECT_EQ(epsg::sqlite_result_name(266), "UNKNOWN_ERROR");
    EXPECT_EQ(epsg::sqlite_result_name(-1), "UNKNOWN_ERROR");

    epsg::epsg_manager manager{std::string()};
    EXPECT_FALSE(manager.is_open());
    EXPECT_EQ(manager.last_error, "");
    EXPECT_TRUE(manager.units.empty());
    // Taken from SQLite's allocator, as the error texts of sqlite3_exec are; the test does not
    // release it after handing it to set_error.
    char* message = static_cast<char*>(sqlite3_malloc(8));
    std::snprintf(message, 8, "boom");
    manager.set_error(1, message, "ctx");
    EXPECT_EQ(manager.last_error, "SQLITE_ERROR : boom : ctx");
    // A null message and an empty context drop out together with their " : " separators, and the
    // new record replaces the earlier one.
    manager.set_error(14, nullptr, "");
    EXPECT_EQ(manager.last_error, "SQLITE_CANTOPEN");
}

TEST(EpsgSqlLayer, MissingOrDamagedDatasetGivesClearError)
{
    epsg::epsg_manager missing(scratch_file("no-such-folder/none.sqlite3"));
    EXPECT_FALSE(missing.is_open());
    EXPECT_EQ(missing.last_error, "SQLITE_CANTOPEN");
    // A failed version query returns 0.0 and leaves the caller's text as it was.
    std::string text = "unchanged";
    EXPECT_EQ(missing.get_version(text), 0.0);
    EXPECT_EQ(text, "unchanged");
    EXPECT_EQ(missing.find_code("coord_ref_sys_code", 4326, "datum_code", "epsg_coordinatereferencesystem", ""), 0);
    // Queries on a manager that is not open overwrite last_error, so the reason for a failed open
    // must be read before the next call.
    EXPECT_EQ(missing.last_error, "SQLITE_MISUSE");

    const std::string damaged = scratch_file("damaged.sqlite3");
    // SQLite reads a file's header only on first access, so opening this file alone would not
    // reveal the damage; the error comes from reading it.
    write_text(damaged, std::string(4096, 'x'));
    epsg::epsg_manager broken(damaged);
    EXPECT_TRUE(broken.units.empty());
    EXPECT_FALSE(broken.is_open());
    EXPECT_EQ(broken.last_error,
              "SQLITE_NOTADB : file is not a database (" + damaged + " is not an EPSG dataset)");

    // An SQLite file without the dataset's tables is refused the same way.
    epsg::epsg_manager creator{std::string()};
    creator.database_path = scratch_file("other.sqlite3");
    write_text(scratch_file("other.sql"), "CREATE TABLE other(a);");
    write_text(scratch_file("other_data.sql"), "INSERT INTO other VALUES (1);");
    // Either outcome serves: the scripts make no epsg_usage table, and the next step only needs a
    // valid SQLite file that lacks the dataset's tables.
    ASSERT_TRUE(creator.create_database(scratch_file("other.sql"), scratch_file("other_data.sql")) ||
                creator.last_error.find("epsg_usage") != std::string::npos);
    epsg::epsg_manager other(creator.database_path);
    EXPECT_FALSE(other.is_open());
    EXPECT_EQ(other.last_error, "SQLITE_ERROR : no such table: epsg_versionhistory (" + creator.database_path +
                                    " is not an EPSG dataset)");
    EXPECT_EQ(broken.get_version(text), 0.0);
}

TEST(EpsgSqlLayer, FindCodeRowRules)
{
    auto& m = fixture();
    const std::string crs = "epsg_coordinatereferencesystem";
    // Code 0 performs no query, even though rows with a NULL (0) base exist.
    EXPECT_EQ(m.find_code("base_crs_code", 0, "coord_ref_sys_code", crs, ""), 0);
    // The arguments are the column to match, its value, the column to return, the table and an
    // extra condition.
    EXPECT_EQ(m.find_code("coord_ref_sys_code", 4326, "base_crs_code", crs, ""), 4979);
    EXPECT_EQ(m.find_code("coord_ref_sys_code", 4277, "extent_code", crs, ""), 0);
    EXPECT_EQ(m.find_code("coord_ref_sys_code", 27700, "extent_code", crs, ""), 3003);
    // Two usages: no single answer.
    EXPECT_EQ(m.find_code("coord_ref_sys_code", 32631, "extent_code", crs, ""), 0);
    // Several systems on one datum: the one that is the base of another matching one wins.
    EXPECT_EQ(m.find_code("datum_code", 6326, "coord_ref_sys_code", crs, ""), 4979);
    // Two unrelated systems on one base: none.
    EXPECT_EQ(m.find_code("base_crs_code", 4978, "coord_ref_sys_code", crs, ""), 0);
    // The extra condition narrows the rows before they are counted: without it two systems match
    // and the answer is 0, with it only 4979 remains.
    EXPECT_EQ(m.find_code("base_crs_code", 4978, "coord_ref_sys_code", crs, "COORD_REF_SYS_CODE<32767"), 4979);
    EXPECT_EQ(m.find_compound_crs(32631, 5703), 9903);
    EXPECT_EQ(m.find_compound_crs(32631, 6360), 0);
}

TEST(EpsgSqlLayer, FindTextAndNameMaps)
{
    auto& m = fixture();
    EXPECT_EQ(m.find_text("coord_ref_sys_code", 27700, "coord_ref_sys_name", "epsg_coordinatereferencesystem", ""),
              "OSGB 1936 / British National Grid");
    // Two rows: no single answer; code 0: none.
    EXPECT_EQ(m.find_text("datum_code", 6326, "coord_ref_sys_name", "epsg_coordinatereferencesystem", ""), "");
    EXPECT_EQ(m.find_text("coord_ref_sys_code", 0, "coord_ref_sys_name", "epsg_coordinatereferencesystem", ""), "");
    // A NULL text reads as empty.
    EXPECT_EQ(m.find_text("uom_code", 1998, "unit_of_meas_type", "epsg_unitofmeasure", ""), "");

    std::map<std::string, int64_t> all;
    EXPECT_TRUE(m.load_name_map(all, "datum_code", "datum_name", "epsg_datum", ""));
    EXPECT_EQ(all.at("test_sounding_datum"), 9000);
    EXPECT_EQ(all.at("engineering_test"), 9001);
    std::map<std::string, int64_t> none;
    const std::string before = m.last_error;
    // A failed query returns false and adds no entries; last_error then holds the bare result
    // name, without SQLite's message.
    EXPECT_FALSE(m.load_name_map(none, "datum_code", "datum_name", "no_such_table", ""));
    EXPECT_EQ(m.last_error, "SQLITE_ERROR");
    EXPECT_TRUE(none.empty());
}

TEST(EpsgDatasetCreation, ScriptsByteOrderMarkAndReplacement)
{
    const std::string tables = scratch_file("bom_tables.sql");
    const std::string data = scratch_file("bom_data.sql");
    // The statement on the marked first line is dropped; the rest runs.
    write_text(tables, "\xEF\xBB\xBF" "CREATE TABLE dropped(a);\nCREATE TABLE t(a TEXT);\n");
    // Both rows must come back with "Colombia - region", so the replacement covers every
    // occurrence and keeps the text after it, here " 2".
    write_text(data, "INSERT INTO t VALUES ('Colombia region'); INSERT INTO t VALUES ('Colombia region 2');");
    epsg::epsg_manager m{std::string()};
    m.database_path = scratch_file("bom.sqlite3");
    // The old content is not a database, so creation can succeed only if the file is replaced
    // rather than opened and extended.
    write_text(m.database_path, "an old file to be replaced");
    ASSERT_TRUE(m.create_database(tables, data)) << m.last_error;
    // Creation does not leave the manager open; reading the result takes a new manager on the same
    // path, as the test with other.sqlite3 does.
    EXPECT_FALSE(m.is_open());
    if (have_sqlite3()) {
        EXPECT_EQ(sqlite3_answer(m.database_path, "SELECT group_concat(a, '|') FROM t;"),
                  "Colombia - region|Colombia - region 2");
        EXPECT_EQ(sqlite3_answer(m.database_path, "SELECT count(*) FROM sqlite_master WHERE name='dropped';"), "0");
    }

    // Without a mark the first line runs; a comment after the mark leaves the script whole.
    write_text(tables, "CREATE TABLE kept(a);\n");
    // The marked line holds nothing but the comment, so losing it costs no statement and the
    // INSERT on the second line still runs.
    write_text(data, "\xEF\xBB\xBF-- a comment\nINSERT INTO kept VALUES (1);");
    m.database_path = scratch_file("plain.sqlite3");
    ASSERT_TRUE(m.create_database(tables, data)) << m.last_error;
    if (have_sqlite3()) {
        EXPECT_EQ(sqlite3_answer(m.database_path, "SELECT count(*) FROM kept;"), "1");
    }
}

TEST(EpsgDatasetCreation, FailuresAreReported)
{
    epsg::epsg_manager m{std::string()};
    m.database_path = scratch_file("failing.sqlite3");
    const std::string good = scratch_file("good.sql");
    const std::string bad = scratch_file("bad.sql");
    write_text(good, "CREATE TABLE t(a);");
    write_text(bad, "INSERT INTO t VALUES (1);\nINSERT INTO missing VALUES (1);");

    // An unreadable first script: the second is never opened.
    EXPECT_FALSE(m.create_database(scratch_file("none.sql"), bad));
    // Had the second script run, its INSERT without a table would have left SQLITE_ERROR here
    // instead.
    EXPECT_EQ(m.last_error, "FILE_ERROR");
    // The null handle does not matter, because the unreadable file already ends the call with 1.
    EXPECT_EQ(m.execute_script(nullptr, scratch_file("none.sql")), 1);

    // A failing data script is a failed creation (its rows before the failure are committed).
    EXPECT_FALSE(m.create_database(good, bad));
    EXPECT_EQ(m.last_error, "SQLITE_ERROR : no such table: missing");
    if (have_sqlite3()) {
        // The first INSERT survives the failure of the second, so an existing file is no proof of
        // a complete dataset; the return value of create_database decides.
        EXPECT_EQ(sqlite3_answer(m.database_path, "SELECT count(*) FROM t;"), "1");
    }

    write_text(bad, "CREATE TABLE oops(;");
    EXPECT_FALSE(m.create_database(bad, good));
    // Only the prefix is compared, since the wording after it is SQLite's own syntax message.
    EXPECT_EQ(m.last_error.rfind("SQLITE_ERROR : ", 0), 0u) << m.last_error;
}

TEST(EpsgDatasetCreation, BuiltDatasetHasUsageIndexAndVersion)
{
    // Checked before real_dataset() is called, so that a dataset that was not built is reported by
    // its path.
    ASSERT_TRUE(std::filesystem::exists(dataset_path())) << dataset_path();
    auto& m = real_dataset();
    ASSERT_TRUE(m.is_open()) << m.last_error;
    std::string text;
    EXPECT_DOUBLE_EQ(m.get_version(text), 10.019);
    EXPECT_EQ(text, "EPSG Geodetic Dataset v10.019, Release Date: 2021-04-20");
    {
        // The version number does not follow a comma-decimal locale.
        const vexlo_test::numeric_locale comma;
        // A parser that follows the locale would stop at the point and give 10 instead of 10.019.
        // Without the locale installed this repeats the earlier check, and the failure message
        // says so.
        EXPECT_DOUBLE_EQ(m.get_version(text), 10.019) << (comma.active() ? "" : "(locale not installed)");
    }
    if (have_sqlite3()) {
        // A covering index holds every column the query needs, so the count never touches the
        // table. The test depends on the index name and on both columns being in it.
        EXPECT_NE(sqlite3_output(dataset_path(), "EXPLAIN QUERY PLAN SELECT count(*) FROM epsg_usage WHERE "
                                                 "object_table_name='epsg_datum' AND extent_code=1262;")
                      .find("USING COVERING INDEX epsg_usage_table_extent"),
                  std::string::npos);
        // The replacement tried on two rows above must also have reached the extent names of the
        // built dataset.
        EXPECT_EQ(sqlite3_answer(dataset_path(), "SELECT count(*) FROM epsg_extent WHERE extent_name LIKE "
                                                 "'%Colombia region%';"),
                  "0");
    }
}
