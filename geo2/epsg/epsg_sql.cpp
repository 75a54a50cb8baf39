// The generic single-value queries of the EPSG manager, its name-map loader and its failure
// recorder. Codes are always bound parameters; column, table and condition texts are fixed
// texts of the callers.
#include "geo2/epsg/epsg_manager.h"

namespace Vexlo::geo2::epsg_db {

// Runs the manager's small queries on the dataset and keeps the connection and its statements in
// step. The lookups build their SQL, get a statement from prepare(), bind the codes and step
// through the rows. If the preparation fails, the reason stays in last_error and the lookup
// returns 0, an empty string or false. Closing goes in reverse order of use: statements and the
// caches kept for the connection first, then the connection.
void epsg_manager::set_error(int32_t code, char* sqlite_message, const std::string& context)
{
    const auto guard = lock();
    last_error = sqlite_result_name(code);
    // The message is freed here, so it has to be one that SQLite allocated for the caller, as
    // sqlite3_exec does. The text of sqlite3_errmsg belongs to the connection and must not be
    // passed in.
    if (sqlite_message != nullptr) {
        last_error += " : ";
        last_error += sqlite_message;
        sqlite3_free(sqlite_message);
    }
    if (!context.empty()) {
        last_error += " : " + context;
    }
}

// Returns the statement even when the preparation failed, so callers have to test ok(); last_error
// is set by then.
sql_statement epsg_manager::prepare(std::string_view sql)
{
    const auto guard = lock();
    // Statements of another connection cannot run on this one, so the old pool is dropped together
    // with the axis and datum caches. The test compares addresses, and a later connection could
    // get the same address, which is why close_database() drops the pool itself.
    if (!statements_ || statements_->db() != database) {
        close_statements();
        statements_ = std::make_shared<statement_pool>(database);
    }
    sql_statement statement = database == nullptr ? sql_statement(database, sql)
                                                   : sql_statement::from_pool(statements_, sql);
    if (!statement.ok()) {
        set_error(statement.result(), nullptr, std::string());
    }
    return statement;
}

// A value comes back when exactly one row matches. 0 stands for no code given, a failed query, no
// match or an ambiguous one; for coordinate reference systems several matches get a second pass
// that looks for a base system among them.
int64_t epsg_manager::find_code(const std::string& key_column, int64_t code, const std::string& result_column,
                                const std::string& table, const std::string& condition)
{
    const auto guard = lock();
    if (code == 0) {
        return 0;
    }
    const bool crs_form = result_column == "coord_ref_sys_code" && table == "epsg_coordinatereferencesystem";
    std::string sql;
    // Extents are linked through epsg_usage, whose object codes count per table. The table name is
    // therefore bound first and the code second.
    if (result_column == "extent_code") {
        sql = "SELECT C.extent_code FROM " + table + " A JOIN epsg_usage C on C.object_code = A." + key_column +
              " JOIN epsg_extent B on B.extent_code = C.extent_code WHERE C.object_table_name = ? AND " +
              key_column + "=?";
    } else if (crs_form) {
        sql = "SELECT coord_ref_sys_code, base_crs_code  FROM epsg_coordinatereferencesystem WHERE " + key_column +
              "=?";
    } else {
        sql = "SELECT " + result_column + " FROM " + table + " WHERE " + key_column + "=?";
    }
    if (!condition.empty()) {
        sql += " AND " + condition;
    }
    sql += ";";
    sql_statement statement = prepare(sql);
    if (!statement.ok()) {
        return 0;
    }
    if (result_column == "extent_code") {
        statement.bind(1, table);
        statement.bind(2, code);
    } else {
        statement.bind(1, code);
    }
    int rows = 0;
    int64_t value = 0;
    while (statement.step()) {
        value = statement.column_int(0);
        ++rows;
    }
    if (rows == 1) {
        return value;
    }
    if (rows == 0 || !crs_form) {
        return 0;
    }
    // Several systems match: the one that is the base system of another matching one wins.
    statement.reset();
    std::map<int64_t, int64_t> bases;
    // The second pass binds nothing, so reset() must leave the bound code in place.
    while (statement.step()) {
        bases.try_emplace(statement.column_int(0), statement.column_int(1));
    }
    // Example: the rows 4326 with base 4979 and 4979 with base 4978 make 4326 and 4979 the keys.
    // The base of 4326 is itself a key, so 4979 is returned. Without such a link the result stays
    // 0.
    for (const auto& [crs, base] : bases) {
        if (bases.count(base) != 0) {
            return base;
        }
    }
    return 0;
}

std::string epsg_manager::find_text(const std::string& key_column, int64_t code, const std::string& result_column,
                                    const std::string& table, const std::string& condition)
{
    const auto guard = lock();
    if (code == 0) {
        return {};
    }
    std::string sql = "SELECT " + result_column + " FROM " + table + " WHERE " + key_column + "=?";
    if (!condition.empty()) {
        sql += " AND " + condition;
    }
    sql += ";";
    sql_statement statement = prepare(sql);
    if (!statement.ok()) {
        return {};
    }
    statement.bind(1, code);
    int rows = 0;
    std::string value;
    while (statement.step()) {
        value = statement.column_text(0);
        ++rows;
    }
    // Several matches count as none, so a caller does not receive an arbitrary one of them.
    return rows == 1 ? value : std::string();
}

int64_t epsg_manager::find_compound_crs(int64_t horizontal_code, int64_t vertical_code)
{
    const auto guard = lock();
    sql_statement statement = prepare("SELECT coord_ref_sys_code FROM epsg_coordinatereferencesystem WHERE "
                                      "coord_ref_sys_kind='compound' AND cmpd_horizcrs_code=? AND "
                                      "cmpd_vertcrs_code=?;");
    if (!statement.ok()) {
        return 0;
    }
    statement.bind(1, horizontal_code);
    statement.bind(2, vertical_code);
    int64_t value = 0;
    while (statement.step()) {
        // If several compound systems share the pair, the last row read wins; find_code() would
        // give 0 or look for a base system.
        value = statement.column_int(0);
    }
    return value;
}

// Adds to the map without clearing it. True means that the query ran, even if it brought no rows.
bool epsg_manager::load_name_map(std::map<std::string, int64_t>& map, const std::string& code_column,
                                 const std::string& name_column, const std::string& table,
                                 const std::string& condition)
{
    const auto guard = lock();
    if (database == nullptr) {
        return false;
    }
    std::string sql = "SELECT " + code_column + "," + name_column + " FROM " + table;
    if (!condition.empty()) {
        sql += " WHERE " + condition;
    }
    sql += ";";
    sql_statement statement = prepare(sql);
    if (!statement.ok()) {
        return false;
    }
    while (statement.step()) {
        const int64_t code = statement.column_int(0);
        std::string name = statement.column_text(1);
        if (normalize_name(name, name_case_lower)) {
            // Of two rows with the same normalized name the later one stays. Lookups have to
            // normalize their key to lower case in the same way.
            map[name] = code;
        }
    }
    return true;
}

bool epsg_manager::open_database()
{
    const auto guard = lock();
    if (database != nullptr) {
        return true;
    }
    if (database_path.empty()) {
        // An empty path leaves last_error as it was.
        return false;
    }
    const int result = sqlite3_open_v2(database_path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr);
    if (result != SQLITE_OK) {
        set_error(result, nullptr, std::string());
        // sqlite3_open_v2 can hand back a handle even when it fails, and that handle has to be
        // closed too. The null pointer then lets a later call try again.
        sqlite3_close_v2(database);
        database = nullptr;
        return false;
    }
    keep_shared_lock(database);
    return true;
}

void epsg_manager::close_statements()
{
    const auto guard = lock();
    axes_.clear();
    axes_connection_ = nullptr;
    datums_.clear();
    datums_connection_ = nullptr;
    if (statements_) {
        // The pool is held by a shared pointer, so reset() gives up one reference and need not
        // destroy it; close() ends it explicitly.
        statements_->close();
        statements_.reset();
    }
}

void epsg_manager::close_database()
{
    const auto guard = lock();
    // Statements go before their connection, because sqlite3_close_v2 keeps a connection alive
    // internally while statements on it are not finalized.
    close_statements();
    if (database != nullptr) {
        sqlite3_close_v2(database);
        database = nullptr;
    }
}

} // namespace Vexlo::geo2::epsg_db
