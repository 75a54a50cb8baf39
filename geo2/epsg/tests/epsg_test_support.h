// What the EPSG manager's tests share: the dataset built from IOGP's scripts beside the test
// program, the small hand-written fixture dataset (tests/data) built through the manager's own
// creation code into a scratch folder, and the sqlite3 shell as oracle.
#pragma once

#include "geo2/epsg/epsg_manager.h"
#include "testing/oracle.h"
#include "testing/test_paths.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

namespace epsg_test_support {

namespace epsg = Vexlo::geo2::epsg_db;

// The dataset the build made from the vendored scripts.
inline std::string dataset_path()
{
    return (vexlo_test::program_folder() / epsg::dataset_file_name).string();
}

inline std::string scripts_folder()
{
    return (vexlo_test::program_folder() / "epsg_scripts").string();
}

inline std::string data_file(const char* name)
{
    return std::string(vexlo_test::data_dir()) + "/" + name;
}

// A folder of its own for each test program run, removed at the end.
inline const std::filesystem::path& scratch_folder()
{
    static const struct folder {
        std::filesystem::path path;
        folder()
        {
            path = std::filesystem::temp_directory_path() / ("geo2_epsg_tests." + std::to_string(::getpid()));
            std::filesystem::create_directories(path);
        }
        ~folder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } scratch;
    return scratch.path;
}

inline std::string scratch_file(const std::string& name)
{
    return (scratch_folder() / name).string();
}

// The fixture dataset, built once per program through create_database.
inline const std::string& fixture_path()
{
    static const std::string path = [] {
        const std::string file = scratch_file("fixture.sqlite3");
        epsg::epsg_manager creator{std::string()};
        creator.database_path = file;
        if (!creator.create_database(data_file("fixture_tables.sql"), data_file("fixture_data.sql"))) {
            ADD_FAILURE() << "the fixture dataset was not built: " << creator.last_error;
        }
        return file;
    }();
    return path;
}

// One manager per dataset for the whole program: the caches are read-only for the tests.
inline epsg::epsg_manager& real_dataset()
{
    static epsg::epsg_manager manager(dataset_path());
    return manager;
}

inline epsg::epsg_manager& fixture()
{
    static epsg::epsg_manager manager(fixture_path());
    return manager;
}

inline bool have_sqlite3()
{
    return vexlo_test::oracle_present(vexlo_test::program_available("/usr/bin/sqlite3"), "/usr/bin/sqlite3");
}

// What the sqlite3 shell prints for a query on a dataset file.
inline std::string sqlite3_output(const std::string& file, const std::string& sql)
{
    bool ok = false;
    const std::string out = oracle::run_with_input("/usr/bin/sqlite3 -batch '" + file + "'", sql + "\n", ok);
    EXPECT_TRUE(ok) << "sqlite3 failed on: " << sql;
    return out;
}

// The first line of it.
inline std::string sqlite3_answer(const std::string& file, const std::string& sql)
{
    const auto lines = oracle::lines(sqlite3_output(file, sql));
    return lines.empty() ? std::string() : lines.front();
}

} // namespace epsg_test_support
