// A thin layer over SQLite's C interface for the EPSG manager: result-code names, text columns
// read into strings, and a prepared statement that finalises itself. Values always travel as
// bound parameters; the statement texts are the program's own.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace Vexlo::geo2::epsg_db {

// The system's own result code for a script file that cannot be opened.
inline constexpr int32_t file_error_code = 1000;

// "SQLITE_OK" ... "SQLITE_DONE", "FILE_ERROR" for 1000, "UNKNOWN_ERROR" for anything else
// (extended result codes included).
std::string sqlite_result_name(int32_t code);

// The text of a column of the current row; empty for SQL NULL.
std::string sqlite_column_string(sqlite3_stmt* statement, int32_t column);

class sql_statement {
public:
    sql_statement() = default;
    // Prepares `sql` on `db`; `result()` holds SQLite's answer (SQLITE_MISUSE for no connection).
    sql_statement(sqlite3* db, std::string_view sql);
    sql_statement(const sql_statement&) = delete;
    sql_statement& operator=(const sql_statement&) = delete;
    sql_statement(sql_statement&& other) noexcept;
    sql_statement& operator=(sql_statement&& other) noexcept;
    ~sql_statement();

    bool ok() const { return statement_ != nullptr && result_ == SQLITE_OK; }
    int32_t result() const { return result_; }
    sqlite3_stmt* get() const { return statement_; }

    // Binding (parameters count from 1); false, with `result()` set, when SQLite refuses.
    bool bind(int index, int64_t value);
    bool bind(int index, const std::string& value);

    // True while a row is there; the end of the rows and a failed step both end the loop.
    bool step();
    void reset();
    void finalize();

    int64_t column_int(int column) const;
    double column_double(int column) const;
    std::string column_text(int column) const;
    bool column_is_null(int column) const;

private:
    sqlite3_stmt* statement_ = nullptr;
    int32_t result_ = SQLITE_MISUSE;
};

} // namespace Vexlo::geo2::epsg_db
