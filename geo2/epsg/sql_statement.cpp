/*
 * Runs SQLite statements through an owner object that either finalises its statement or hands it
 * back to a pool. A caller gets one from from_pool or the constructor, binds values, steps through
 * the rows and reads columns; the destructor then calls finalize, which decides where the
 * statement goes. The pool's mutex guards its free lists and closed flag, but not the running of a
 * statement, which has left the lists while it is in use.
 */
#include "geo2/epsg/sql_statement.h"

#include <array>
#include <utility>

namespace Vexlo::geo2::epsg_db {

std::string sqlite_result_name(int32_t code)
{
    // The position in the table is the result code, so the order must not change: index 5 is
    // SQLITE_BUSY.
    static constexpr std::array<const char*, 27> names{
        "SQLITE_OK",       "SQLITE_ERROR",    "SQLITE_INTERNAL", "SQLITE_PERM",      "SQLITE_ABORT",
        "SQLITE_BUSY",     "SQLITE_LOCKED",   "SQLITE_NOMEM",    "SQLITE_READONLY",  "SQLITE_INTERRUPT",
        "SQLITE_IOERR",    "SQLITE_CORRUPT",  "SQLITE_NOTFOUND", "SQLITE_FULL",      "SQLITE_CANTOPEN",
        "SQLITE_PROTOCOL", "SQLITE_EMPTY",    "SQLITE_SCHEMA",   "SQLITE_TOOBIG",    "SQLITE_CONSTRAINT",
        "SQLITE_MISMATCH", "SQLITE_MISUSE",   "SQLITE_NOLFS",    "SQLITE_AUTH",      "SQLITE_FORMAT",
        "SQLITE_RANGE",    "SQLITE_NOTADB",
    };
    if (code >= 0 && code < static_cast<int32_t>(names.size())) {
        return names[static_cast<size_t>(code)];
    }
    switch (code) {
    case 100:
        return "SQLITE_ROW";
    case 101:
        return "SQLITE_DONE";
    case file_error_code:
        return "FILE_ERROR";
    default:
        return "UNKNOWN_ERROR";
    }
}

std::string sqlite_column_string(sqlite3_stmt* statement, int32_t column)
{
    // The returned memory belongs to SQLite and lasts only until the next step, reset or
    // conversion, hence the copy. A null pointer must be caught first, as std::string cannot be
    // built from one.
    const unsigned char* text = sqlite3_column_text(statement, column);
    if (text == nullptr) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(text));
}

sql_statement::sql_statement(sqlite3* db, std::string_view sql)
{
    if (db == nullptr) {
        result_ = SQLITE_MISUSE;
        return;
    }
    // The length is passed because a string_view need not end in a zero byte.
    result_ = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr);
    if (result_ != SQLITE_OK) {
        sqlite3_finalize(statement_);
        statement_ = nullptr;
    } else if (statement_ == nullptr) {
        // An empty statement text: nothing to run.
        result_ = SQLITE_MISUSE;
    }
}

void statement_pool::close()
{
    // Setting the flag under the same lock as the lists means finalize either returns a statement
    // before the lists are emptied or sees the pool closed. A second call finds empty lists, so
    // the destructor may follow an explicit close.
    const std::lock_guard<std::mutex> guard(mutex);
    for (auto& [text, statements] : free) {
        for (sqlite3_stmt* statement : statements) {
            sqlite3_finalize(statement);
        }
        statements.clear();
    }
    closed = true;
}

// A null pool gives an empty statement whose result is SQLITE_MISUSE. Preparing happens after the
// lock is released, so other threads can use the pool meanwhile.
sql_statement sql_statement::from_pool(const std::shared_ptr<statement_pool>& pool, std::string_view sql)
{
    sql_statement statement;
    if (!pool) {
        return statement;
    }
    {
        const std::lock_guard<std::mutex> guard(pool->mutex);
        if (!pool->closed) {
            auto found = pool->free.find(sql);
            if (found == pool->free.end()) {
                found = pool->free.emplace(std::string(sql), std::vector<sqlite3_stmt*>()).first;
            }
            // The address of the list stays valid because std::map does not move its entries on
            // insertion and no code here erases one.
            statement.home_ = &found->second;
            if (!found->second.empty()) {
                statement.statement_ = found->second.back();
                found->second.pop_back();
                statement.result_ = SQLITE_OK;
                statement.pool_ = pool;
                return statement;
            }
        }
    }
    sql_statement prepared(pool->db(), sql);
    // Ownership is taken out of the temporary, whose destructor then has nothing to finalise.
    statement.statement_ = std::exchange(prepared.statement_, nullptr);
    statement.result_ = prepared.result_;
    // Only a statement that was prepared and has a list to return to is tied to the pool;
    // otherwise it is finalised when it ends.
    if (statement.statement_ != nullptr && statement.home_ != nullptr) {
        statement.pool_ = pool;
    } else {
        statement.home_ = nullptr;
    }
    return statement;
}

sql_statement::sql_statement(sql_statement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)),
      result_(other.result_),
      pool_(std::move(other.pool_)),
      home_(std::exchange(other.home_, nullptr))
{
}

sql_statement& sql_statement::operator=(sql_statement&& other) noexcept
{
    if (this != &other) {
        // The statement held so far must be given back before its pointer is overwritten. The
        // self-assignment test prevents giving back the one about to be kept.
        finalize();
        statement_ = std::exchange(other.statement_, nullptr);
        result_ = other.result_;
        pool_ = std::move(other.pool_);
        home_ = std::exchange(other.home_, nullptr);
    }
    return *this;
}

sql_statement::~sql_statement()
{
    finalize();
}

bool sql_statement::bind(int index, int64_t value)
{
    if (statement_ == nullptr) {
        return false;
    }
    result_ = sqlite3_bind_int64(statement_, index, value);
    return result_ == SQLITE_OK;
}

bool sql_statement::bind(int index, const std::string& value)
{
    if (statement_ == nullptr) {
        return false;
    }
    // SQLITE_TRANSIENT makes SQLite copy the text, so value may be destroyed before the statement
    // is stepped.
    result_ = sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    return result_ == SQLITE_OK;
}

bool sql_statement::step()
{
    // The step's code is not stored: result() still tells of the last prepare or bind.
    return statement_ != nullptr && sqlite3_step(statement_) == SQLITE_ROW;
}

void sql_statement::reset()
{
    if (statement_ != nullptr) {
        // Bindings survive a reset, so a repeated run needs to bind only the values that change.
        sqlite3_reset(statement_);
    }
}

void sql_statement::finalize()
{
    if (statement_ != nullptr) {
        bool kept = false;
        if (pool_ && home_ != nullptr) {
            const std::lock_guard<std::mutex> guard(pool_->mutex);
            if (!pool_->closed) {
                // The reset ends the run and its hold on the database; clearing the bindings keeps
                // the next user of this text from inheriting old values.
                sqlite3_reset(statement_);
                sqlite3_clear_bindings(statement_);
                home_->push_back(statement_);
                kept = true;
            }
        }
        if (!kept) {
            sqlite3_finalize(statement_);
        }
        statement_ = nullptr;
    }
    // Comes after the lock's scope has ended, because this may be the last reference and destroy
    // the pool along with its mutex.
    pool_.reset();
    home_ = nullptr;
}

int64_t sql_statement::column_int(int column) const
{
    // Codes are 32-bit in the dataset; widened with their sign.
    return static_cast<int64_t>(sqlite3_column_int(statement_, column));
}

double sql_statement::column_double(int column) const
{
    return sqlite3_column_double(statement_, column);
}

std::string sql_statement::column_text(int column) const
{
    return sqlite_column_string(statement_, column);
}

bool sql_statement::column_is_null(int column) const
{
    // Ask this before reading the column as another type, since SQLite leaves the type undefined
    // after a conversion.
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

bool keep_shared_lock(sqlite3* read_only_connection)
{
    return read_only_connection != nullptr &&
           sqlite3_exec(read_only_connection, "PRAGMA locking_mode=EXCLUSIVE;", nullptr, nullptr, nullptr) ==
               SQLITE_OK;
}

} // namespace Vexlo::geo2::epsg_db
