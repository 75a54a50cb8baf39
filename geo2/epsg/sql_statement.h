// A thin layer over SQLite's C interface for the EPSG manager: result-code names, text columns
// read into strings, and a prepared statement that finalises itself. Values always travel as
// bound parameters; the statement texts are the program's own.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Vexlo::geo2::epsg_db {

// The system's own result code for a script file that cannot be opened.
inline constexpr int32_t file_error_code = 1000;

// "SQLITE_OK" ... "SQLITE_DONE", "FILE_ERROR" for 1000, "UNKNOWN_ERROR" for anything else
// (extended result codes included).
std::string sqlite_result_name(int32_t code);

// The text of a column of the current row; empty for SQL NULL.
std::string sqlite_column_string(sqlite3_stmt* statement, int32_t column);

// Makes a read-only connection keep the file's shared lock once it has read, instead of taking
// and dropping it (with a hot-journal check and a re-read of the change counter) around every
// statement, which costs more than a single-row look-up. Other readers are not affected; a
// writer of the same file would wait, and the dataset is never written in place (a new dataset
// replaces the file). False when SQLite refuses the mode.
bool keep_shared_lock(sqlite3* read_only_connection);

// Prepared statements of one connection kept for reuse, by statement text. A statement taken
// from the pool goes back to it, reset and with its bindings cleared, when its sql_statement ends;
// once the pool is closed (before its connection closes) returning statements are finalised.
// The texts are the program's own, so the pool holds at most one statement per text and use.
class statement_pool {
public:
    explicit statement_pool(sqlite3* db) : connection(db) {}
    statement_pool(const statement_pool&) = delete;
    statement_pool& operator=(const statement_pool&) = delete;
    ~statement_pool() { close(); }

    // Finalises every kept statement; statements still in use are finalised when they end.
    void close();
    sqlite3* db() const { return connection; }

private:
    friend class sql_statement;
    sqlite3* connection;
    bool closed = false;
    std::mutex mutex;
    std::map<std::string, std::vector<sqlite3_stmt*>, std::less<>> free;
};

class sql_statement {
public:
    sql_statement() = default;
    // Prepares `sql` on `db`; `result()` holds SQLite's answer (SQLITE_MISUSE for no connection).
    sql_statement(sqlite3* db, std::string_view sql);
    // A statement of the pool's connection: a kept one when there is a free one for the text,
    // else a newly prepared one that goes to the pool when it ends.
    static sql_statement from_pool(const std::shared_ptr<statement_pool>& pool, std::string_view sql);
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
    // Set for a statement of a pool: where it returns.
    std::shared_ptr<statement_pool> pool_;
    std::vector<sqlite3_stmt*>* home_ = nullptr;
};

} // namespace Vexlo::geo2::epsg_db
