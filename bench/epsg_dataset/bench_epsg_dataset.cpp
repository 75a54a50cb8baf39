// Dataset creation from IOGP's table and data scripts (the manager's create_database) against
// the same scripts run with sqlite3_exec in one transaction; and the manager's open (connection
// and every cache) against stepping through the same statements' rows without keeping them.
#include "geo2/epsg/epsg_manager.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace epsg = Vexlo::geo2::epsg_db;

// Times how long the EPSG dataset takes to create and how long it takes to open, each beside a
// plain SQLite run of the same work. Inputs are found relative to the running executable, while
// files written by the creation benchmarks go to the temporary folder and are removed at the end.
// The two open benchmarks read a finished dataset file in the build folder, which must already
// exist because nothing here puts it there.
std::filesystem::path build_dir()
{
    // The link resolves to the executable's own path, so the result does not depend on the
    // directory the benchmark is started from.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    // The ".." parts are folded as text, without asking the disk.
    return (self.parent_path() / VEXLO_EPSG_BUILD_DIR).lexically_normal();
}

std::string scripts(const char* name)
{
    return (build_dir() / "epsg_scripts" / name).string();
}

// The process id keeps two runs at the same time from sharing a file: "bench_epsg_plain.sqlite3"
// in process 4321 ends in ".sqlite3.4321".
std::string scratch(const char* name)
{
    return (std::filesystem::temp_directory_path() / (std::string(name) + "." + std::to_string(::getpid())))
        .string();
}

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty string, so a
// caller must test for that before looking at the first byte.
std::string read_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void BM_create_dataset(benchmark::State& state)
{
    const std::string file = scratch("bench_epsg_create.sqlite3");
    epsg::epsg_manager manager{std::string()};
    manager.database_path = file;
    for (auto _ : state) {
        if (!manager.create_database(scripts("PostgreSQL_Table_Script.sql"), scripts("PostgreSQL_Data_Script.sql"))) {
            state.SkipWithError(manager.last_error.c_str());
            // SkipWithError only marks the run as failed; leaving a range-for loop is up to the
            // benchmark.
            break;
        }
    }
    std::filesystem::remove(file);
}

// The baseline: the scripts read and run as they are, with no mark, replacement or index.
void BM_create_dataset_plain_sqlite(benchmark::State& state)
{
    const std::string file = scratch("bench_epsg_plain.sqlite3");
    for (auto _ : state) {
        // Every iteration needs an empty database, since the table script would otherwise meet the
        // tables of the previous one. A missing file is no error here.
        std::filesystem::remove(file);
        sqlite3* db = nullptr;
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        for (const char* name : {"PostgreSQL_Table_Script.sql", "PostgreSQL_Data_Script.sql"}) {
            std::string text = read_file(scripts(name));
            // 0xEF is the first byte of a UTF-8 byte order mark; the cast is needed because a
            // signed char would hold it as a negative number. The whole first line goes with the
            // mark: with the newline at index 3, four characters are erased. Without a newline,
            // npos + 1 wraps to 0 and nothing is erased.
            if (!text.empty() && static_cast<unsigned char>(text[0]) == 0xEF) {
                text.erase(0, text.find('\n') + 1);
            }
            // Each script has its own transaction, so an iteration commits twice instead of once
            // per statement.
            sqlite3_exec(db, "BEGIN TRANSACTION;", nullptr, nullptr, nullptr);
            if (sqlite3_exec(db, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
                state.SkipWithError(sqlite3_errmsg(db));
            }
            sqlite3_exec(db, "END TRANSACTION;", nullptr, nullptr, nullptr);
        }
        sqlite3_close(db);
    }
    std::filesystem::remove(file);
}

void BM_manager_open(benchmark::State& state)
{
    const std::string file = (build_dir() / epsg::dataset_file_name).string();
    for (auto _ : state) {
        // Construction and destruction both fall inside the iteration, so releasing the caches is
        // timed along with filling them.
        epsg::epsg_manager manager(file);
        if (!manager.is_open()) {
            state.SkipWithError(manager.last_error.c_str());
            break;
        }
        benchmark::DoNotOptimize(manager.crs_names.size());
    }
}

// The baseline: the same statements on a fresh connection, every row stepped and its columns read.
void BM_manager_open_plain_sqlite(benchmark::State& state)
{
    const std::string file = (build_dir() / epsg::dataset_file_name).string();
    // Each entry holds one statement, because sqlite3_prepare_v2 compiles only the first in a
    // text. In the first one, is_rate is 1 when the unit's target unit has " per " in its name.
    // The join with epsg_usage returns a conversion once for each of its usages.
    const char* statements[] = {
        "SELECT uom_code, unit_of_meas_name, unit_of_meas_type, factor_b, factor_c, target_uom_code IN ( SELECT "
        "uom_code FROM epsg_unitofmeasure WHERE unit_of_meas_name LIKE '% per %' ) is_rate FROM epsg_unitofmeasure;",
        "SELECT * FROM epsg_ellipsoid;",
        "SELECT prime_meridian_code,prime_meridian_name,greenwich_longitude,uom_code FROM epsg_primemeridian;",
        "SELECT datum_code,datum_name FROM epsg_datum WHERE datum_type='vertical';",
        "SELECT datum_code,datum_name FROM epsg_datum WHERE datum_type IN ('geodetic','dynamic geodetic','ensemble');",
        "SELECT coord_ref_sys_code,coord_ref_sys_name,coord_ref_sys_kind FROM epsg_coordinatereferencesystem;",
        "SELECT source_crs_code,target_crs_code FROM epsg_coordoperation WHERE coord_op_method_code=9601;",
        "SELECT coord_op_code,extent_code,coord_op_method_code FROM epsg_coordoperation JOIN epsg_usage ON "
        "object_code = coord_op_code AND object_table_name = 'epsg_coordoperation' WHERE coord_op_type='conversion';",
        "SELECT coord_op_method_code,coord_op_method_name FROM epsg_coordoperationmethod;",
        "SELECT parameter_code,parameter_name FROM epsg_coordoperationparam",
    };
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        size_t bytes = 0;
        for (const char* sql : statements) {
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
            while (sqlite3_step(statement) == SQLITE_ROW) {
                const int columns = sqlite3_column_count(statement);
                for (int c = 0; c < columns; ++c) {
                    // Reading as text makes SQLite convert numeric columns too. An SQL NULL comes
                    // back as a null pointer and counts 0, while "metre" counts 5.
                    const unsigned char* text = sqlite3_column_text(statement, c);
                    bytes += text != nullptr ? std::char_traits<char>::length(reinterpret_cast<const char*>(text)) : 0;
                }
            }
            // Statements must be finalized before the connection closes, or sqlite3_close refuses
            // with SQLITE_BUSY.
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        benchmark::DoNotOptimize(bytes);
    }
}

} // namespace

// Both creation rows run exactly three times; for the open rows the library picks the count
// itself.
BENCHMARK(BM_create_dataset)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_create_dataset_plain_sqlite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_manager_open)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_manager_open_plain_sqlite)->Unit(benchmark::kMillisecond);
