/*
 * Keeps a Win32-style registry in SQLite files, one for the current user and one for the machine.
 * A call turns its HKEY into a RegistryKey, checks the rights recorded there, opens an Op on the
 * key's Store and runs SQL on the keys and vals tables. Stores are opened on first use, cached by
 * path and shared by the handles. Their connections have no SQLite mutex, so Store::mu must be
 * held around their use. It is recursive, which lets calls made on the thread of a
 * registry::Transaction run as savepoints inside it.
 */
#include "platform/registry/registry.h"

#include "platform/win32/user_home.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Root rows of the key table: the main tree and the machine's 32-bit view.
namespace {

// Every writable database gets both rows from init_schema, and the ids here must match the ones
// inserted there.
constexpr int64_t kMainRoot = 1;
constexpr int64_t kView32Root = 2;
// Serves as SQLite's busy timeout and as the deadline in use_write_ahead_log, so either wait can
// last about 10 seconds.
constexpr int kBusyTimeoutMs = 10000;

struct Store {
    // Guards db and its transaction state for the whole life of an Op or Transaction. An Op locks
    // it again while the same thread holds a Transaction, hence recursive.
    std::recursive_mutex mu;
    sqlite3* db = nullptr;
    bool read_only = false;
    // The process that opened db; store_for compares it with getpid() to notice a forked child.
    pid_t pid = 0;
    ~Store()
    {
        // A connection inherited through fork belongs to the parent: leave it alone.
        if (db && pid == getpid()) {
            sqlite3_close_v2(db);
        }
    }
};

} // namespace

// What an HKEY points to unless it is a predefined root. open_or_create allocates it and
// RegCloseKey frees it; the shared store keeps the connection alive meanwhile. Another handle can
// delete row `id` at any time, so calls look it up again inside their transaction.
struct RegistryKey {
    std::shared_ptr<Store> store;
    int64_t id = 0;
    REGSAM access = 0;
};

namespace {

// The predefined roots are treated as marker values: they must not be dereferenced or deleted, so
// this test comes before either.
bool is_predefined(HKEY key) { return key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE; }

// Guards g_machine_path and g_stores. It is not recursive and machine_store_path takes it, so that
// function must not be called with it held.
std::mutex g_config_mutex;
std::string g_machine_path;
// An entry keeps its connection open after the last handle is closed; store_for drops one only in
// a forked child.
std::map<std::string, std::shared_ptr<Store>> g_stores;

std::string env_text(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string user_store_path()
{
    if (const std::string dir = env_text(registry::kSettingsDirEnv); !dir.empty()) {
        return dir + "/user.sqlite";
    }
    std::string config = env_text("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME counts as unset, since the store would otherwise move with the
    // current folder.
    if (config.empty() || config[0] != '/') {
        // Without HOME the home folder of the password database; never a shared folder, where
        // another user could lay out the store first. Empty when there is none: no store.
        const std::string home = GetUserHomeFolder();
        if (home.empty()) {
            return std::string();
        }
        config = home + "/.config";
    }
    return config + "/vexlo/user-settings.sqlite";
}

// True when `path` is none of this user's own: a link, not a regular file (or folder), or owned
// by another user. Such a store is refused: whoever placed it would steer this user's settings.
bool foreign(const std::string& path, bool folder)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return false;  // not there: it is made new, privately
    }
    return S_ISLNK(st.st_mode) || (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) || st.st_uid != ::geteuid();
}

// The environment folder wins over the path set by set_machine_store_path, which wins over the
// default. The answer is worked out on each call, so a change takes effect at the next use of
// HKEY_LOCAL_MACHINE.
std::string machine_store_path()
{
    if (const std::string dir = env_text(registry::kSettingsDirEnv); !dir.empty()) {
        return dir + "/machine.sqlite";
    }
    std::lock_guard<std::mutex> lock(g_config_mutex);
    return g_machine_path.empty() ? std::string(registry::kDefaultMachineStore) : g_machine_path;
}

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Switches the database to write-ahead logging. The switch reads the header under a read lock and
// then upgrades to the write lock; SQLite never calls the busy handler for such an upgrade (two
// upgrading readers would deadlock), so when another process opens the same new store at the same
// moment one of them gets SQLITE_BUSY at once. It waits here instead, up to the busy timeout: a
// failure would leave that process with a read-only store.
bool use_write_ahead_log(sqlite3* db)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    std::minstd_rand jitter(static_cast<unsigned>(getpid()));
    for (;;) {
        const int rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) {
            return true;
        }
        // The mask keeps the primary result code, so extended busy codes are retried too:
        // SQLITE_BUSY_RECOVERY is 261, and 261 & 0xff is 5, SQLITE_BUSY. Another error ends the
        // loop at once.
        if ((rc & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // 1 to 4 ms, different in each process, so that the contenders do not retry in step.
        std::this_thread::sleep_for(std::chrono::microseconds(1000 + jitter() % 3000));
    }
}

// Runs at each writable opening; IF NOT EXISTS and OR IGNORE leave the contents of an existing
// store alone. On false the caller closes the connection and tries to open the file read-only.
bool init_schema(sqlite3* db)
{
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // The setting belongs to the connection and cannot change inside a transaction, so it comes
    // before BEGIN. delete_key relies on the cascades to remove the values and sub-keys of a
    // deleted key.
    exec(db, "PRAGMA foreign_keys=ON");
    if (!use_write_ahead_log(db)) {
        return false;
    }
    // With the write lock taken up front, processes that open a new store together create the
    // tables one after the other.
    if (!exec(db, "BEGIN IMMEDIATE")) {
        return false;
    }
    // Names compare without regard to ASCII case, so Run and RUN are one key. set_value's ON
    // CONFLICT clause needs the unique index on vals. The two roots do not collide in keys_by_name
    // because SQLite treats NULL parents as distinct. AUTOINCREMENT makes seq grow with each new
    // value, which gives RegEnumValue its order.
    const bool ok = exec(db,
                         "CREATE TABLE IF NOT EXISTS keys("
                         " id INTEGER PRIMARY KEY,"
                         " parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,"
                         " name TEXT NOT NULL COLLATE NOCASE);"
                         "CREATE UNIQUE INDEX IF NOT EXISTS keys_by_name ON keys(parent, name);"
                         "CREATE TABLE IF NOT EXISTS vals("
                         " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                         " key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,"
                         " name TEXT NOT NULL COLLATE NOCASE,"
                         " type INTEGER NOT NULL,"
                         " data BLOB NOT NULL);"
                         "CREATE UNIQUE INDEX IF NOT EXISTS vals_by_name ON vals(key, name);"
                         "INSERT OR IGNORE INTO keys(id, parent, name) VALUES (1, NULL, ''), (2, NULL, '');");
    if (!ok) {
        exec(db, "ROLLBACK");
        return false;
    }
    return exec(db, "COMMIT");
}

// Tests a read-only connection, which cannot create the tables. Preparing fails when there is no
// keys table; count(*) gives a row even for an empty one, so a missing row means a read error.
bool has_schema(sqlite3* db)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM keys", -1, &st, nullptr) != SQLITE_OK) {
        return false;
    }
    const bool ok = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    return ok;
}

// Opens a root's database: writable when it can be, else read-only; null when there is none.
// A private database (the user's) is created 0600 whatever the umask; SQLite gives its WAL
// and shared-memory files the database file's mode.
std::shared_ptr<Store> open_store(const std::string& path, bool create_folder, bool private_file)
{
    auto store = std::make_shared<Store>();
    store->pid = getpid();
    if (create_folder) {
        std::error_code ec;
        const auto folder = std::filesystem::path(path).parent_path();
        // The result is true only when a folder was made, so an existing folder keeps its mode.
        // Errors go to ec instead of being thrown.
        if (std::filesystem::create_directories(folder, ec)) {
            ::chmod(folder.c_str(), 0700);
        }
    }
    if (private_file) {
        // user_store_path returns an empty path when no home folder is known. The folder is
        // checked after it may have been created above, the file before it is created below.
        if (path.empty() || foreign(std::filesystem::path(path).parent_path().string(), true) || foreign(path, false)) {
            return nullptr;
        }
        // An empty file is an empty database to SQLite.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        // O_EXCL makes the call fail when the file exists, the usual case after the first run, and
        // the file then keeps its mode. For a new file, fchmod restores bits the umask took away.
        if (fd >= 0) {
            ::fchmod(fd, 0600);
            ::close(fd);
        }
    }
    sqlite3* db = nullptr;
    // SQLite may answer a read-write request with a read-only connection when the file cannot be
    // written, so sqlite3_db_readonly is asked before init_schema tries to write.
    if (sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX |
                            (private_file ? SQLITE_OPEN_NOFOLLOW : 0),
                        nullptr) == SQLITE_OK &&
        !sqlite3_db_readonly(db, "main") && init_schema(db)) {
        store->db = db;
        return store;
    }
    // A failed opening can still leave a connection object that must be closed; closing null does
    // nothing.
    sqlite3_close_v2(db);
    db = nullptr;
    // Read-only: a WAL database needs its shared-memory file; when that cannot be made either,
    // the database is read as an unchanging file.
    store->read_only = true;
    // The ordinary read-only opening comes first because it follows changes made by other
    // processes. An immutable one skips locking and change detection, so it is used only when the
    // first cannot be opened or read.
    for (const bool immutable : {false, true}) {
        const std::string uri = "file:" + path + (immutable ? "?immutable=1" : "");
        if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                            nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, kBusyTimeoutMs);
            if (has_schema(db)) {
                store->db = db;
                return store;
            }
        }
        sqlite3_close_v2(db);
        db = nullptr;
    }
    return nullptr;
}

// Finds or opens the store of a predefined root; null when that fails. The path is the cache key
// and is worked out before g_config_mutex is taken. The mutex is free during open_store, which can
// wait seconds for another process.
std::shared_ptr<Store> store_for(HKEY root)
{
    const bool user = root == HKEY_CURRENT_USER;
    const std::string path = user ? user_store_path() : machine_store_path();
    {
        std::lock_guard<std::mutex> lock(g_config_mutex);
        auto it = g_stores.find(path);
        if (it != g_stores.end()) {
            // A SQLite connection must not be carried across a fork. The child drops the entry,
            // which ~Store leaves unclosed because the pid differs, and opens a connection of its
            // own.
            if (it->second->pid == getpid()) {
                return it->second;
            }
            g_stores.erase(it);
        }
    }
    // The machine store's folder is created only when the environment names it; otherwise it has
    // to exist already.
    const bool create_folder = user || !env_text(registry::kSettingsDirEnv).empty();
    auto store = open_store(path, create_folder, user);
    if (!store) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(g_config_mutex);
    // If another thread stored the same path meanwhile, emplace changes nothing: both threads use
    // the first Store and the spare connection is closed when `store` goes out of scope.
    auto [it, inserted] = g_stores.emplace(path, store);
    return it->second;
}

// A statement with bound parameters, finalised on scope exit.
class Stmt {
public:
    // A failed prepare leaves st_ null. Binding then has no effect and step() returns
    // SQLITE_ERROR, so callers need to check only the step.
    Stmt(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) == SQLITE_OK; }
    ~Stmt() { sqlite3_finalize(st_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    bool ok() const { return ok_; }
    Stmt& bind(int i, int64_t v)
    {
        sqlite3_bind_int64(st_, i, v);
        return *this;
    }
    Stmt& bind(int i, std::string_view v)
    {
        // SQLITE_TRANSIENT makes SQLite copy the text at once. RegQueryValueEx needs that: it
        // binds the temporary string from value_name, which is gone before step() runs.
        sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& bind_blob(int i, const void* data, size_t size)
    {
        // An empty value is a zero-length blob, never NULL.
        sqlite3_bind_blob(st_, i, size ? data : "", static_cast<int>(size), SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int step() { return ok_ ? sqlite3_step(st_) : SQLITE_ERROR; }
    int64_t int_at(int i) const { return sqlite3_column_int64(st_, i); }
    std::string text_at(int i) const
    {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
        return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(st_, i))) : std::string();
    }
    std::vector<BYTE> blob_at(int i) const
    {
        // SQLite gives a null pointer for a zero-length blob, so an empty value comes back as an
        // empty vector.
        const auto* p = static_cast<const BYTE*>(sqlite3_column_blob(st_, i));
        const int n = sqlite3_column_bytes(st_, i);
        return p ? std::vector<BYTE>(p, p + n) : std::vector<BYTE>();
    }

private:
    sqlite3_stmt* st_ = nullptr;
    bool ok_ = false;
};

// One call's transaction: its own when none is open on the connection, else a savepoint
// inside the caller's Transaction.
class Op {
public:
    // Locks the store, then opens the transaction; the lock lasts until the Op is destroyed.
    // Callers must check status() before using db(), since nothing is open after a failure. BEGIN
    // IMMEDIATE takes SQLite's write lock at once, so a write never has to upgrade from a read
    // halfway through.
    Op(Store& s, bool write) : store_(s), lock_(s.mu), write_(write)
    {
        if (write && s.read_only) {
            status_ = ERROR_ACCESS_DENIED;
            return;
        }
        // Autocommit is off only inside a transaction. As mu is held here, that transaction
        // belongs to this thread, which has a registry::Transaction open.
        nested_ = !sqlite3_get_autocommit(s.db);
        const char* sql = nested_ ? "SAVEPOINT reg_op" : (write ? "BEGIN IMMEDIATE" : "BEGIN");
        if (!exec(s.db, sql)) {
            status_ = write ? ERROR_CANTWRITE : ERROR_CANTREAD;
            return;
        }
        open_ = true;
    }
    // Leaving without finish() undoes the work, also when an exception passes through. The body
    // runs before lock_ is released.
    ~Op()
    {
        if (open_) {
            rollback();
        }
    }
    LONG status() const { return status_; }
    sqlite3* db() const { return store_.db; }
    // Keeps the work when rc is ERROR_SUCCESS, else undoes it; returns rc (or the commit error).
    LONG finish(LONG rc)
    {
        if (!open_) {
            return status_ != ERROR_SUCCESS ? status_ : rc;
        }
        if (rc != ERROR_SUCCESS) {
            rollback();
            return rc;
        }
        open_ = false;
        if (!exec(store_.db, nested_ ? "RELEASE reg_op" : "COMMIT")) {
            // A failed COMMIT can leave the transaction open. It is rolled back here so that the
            // next Op does not find autocommit off and nest itself inside the remains.
            exec(store_.db, nested_ ? "ROLLBACK TO reg_op" : "ROLLBACK");
            if (nested_) {
                exec(store_.db, "RELEASE reg_op");
            }
            return write_ ? ERROR_CANTWRITE : ERROR_CANTREAD;
        }
        return rc;
    }

private:
    void rollback()
    {
        open_ = false;
        if (nested_) {
            // ROLLBACK TO undoes the work but leaves the savepoint on the stack; RELEASE removes
            // it. The caller's Transaction stays open with its earlier changes.
            exec(store_.db, "ROLLBACK TO reg_op");
            exec(store_.db, "RELEASE reg_op");
        } else {
            exec(store_.db, "ROLLBACK");
        }
    }
    Store& store_;
    std::unique_lock<std::recursive_mutex> lock_;
    bool write_;
    bool nested_ = false;
    bool open_ = false;
    LONG status_ = ERROR_SUCCESS;
};

// The key a handle names: a predefined root becomes a handle on its root row.
bool resolve(HKEY key, REGSAM view_flags, RegistryKey& root_key, RegistryKey*& out)
{
    if (key == nullptr) {
        return false;
    }
    if (!is_predefined(key)) {
        // An open handle is used as it is, so the view flag counts only when the start is
        // HKEY_LOCAL_MACHINE.
        out = key;
        return true;
    }
    // `out` will point at the caller's root_key, which must therefore outlive it. The store can be
    // null here; callers check it.
    root_key.store = store_for(key);
    // handle_for passes no view flags, so a call made directly on HKEY_LOCAL_MACHINE works on the
    // main tree. The 32-bit tree is reached by opening a key with KEY_WOW64_32KEY.
    root_key.id = (key == HKEY_LOCAL_MACHINE && (view_flags & KEY_WOW64_32KEY)) ? kView32Root : kMainRoot;
    root_key.access = KEY_ALL_ACCESS;
    out = &root_key;
    return true;
}

// Splits a sub-key path at '\\'; one trailing separator is allowed. False for an empty part
// (a leading or doubled separator) or a part longer than the Win32 limit.
bool split_path(const char* sub_key, std::vector<std::string_view>& parts)
{
    parts.clear();
    if (sub_key == nullptr || *sub_key == '\0') {
        // No path means the starting key itself: success with no parts.
        return true;
    }
    std::string_view path(sub_key);
    if (path.back() == '\\') {
        path.remove_suffix(1);
    }
    size_t start = 0;
    while (true) {
        const size_t end = path.find('\\', start);
        const std::string_view part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part.empty() || part.size() > kMaxKeyNameLength) {
            return false;
        }
        parts.push_back(part);
        if (end == std::string_view::npos) {
            return true;
        }
        start = end + 1;
    }
}

bool key_exists(sqlite3* db, int64_t id)
{
    Stmt st(db, "SELECT 1 FROM keys WHERE id = ?");
    st.bind(1, id);
    return st.step() == SQLITE_ROW;
}

std::optional<int64_t> child_id(sqlite3* db, int64_t parent, std::string_view name)
{
    Stmt st(db, "SELECT id FROM keys WHERE parent = ? AND name = ?");
    st.bind(1, parent).bind(2, name);
    if (st.step() == SQLITE_ROW) {
        return st.int_at(0);
    }
    return std::nullopt;
}

std::optional<int64_t> create_child(sqlite3* db, int64_t parent, std::string_view name)
{
    Stmt st(db, "INSERT INTO keys(parent, name) VALUES (?, ?)");
    st.bind(1, parent).bind(2, name);
    if (st.step() != SQLITE_DONE) {
        return std::nullopt;
    }
    return sqlite3_last_insert_rowid(db);
}

// Walks the parts below `from`; with create, makes the missing ones.
LONG walk(sqlite3* db, int64_t from, const std::vector<std::string_view>& parts, bool create, int64_t& id,
          bool& created)
{
    created = false;
    if (!key_exists(db, from)) {
        return ERROR_KEY_DELETED;
    }
    id = from;
    // With parts A, B, C and only A present, create inserts B and C and sets created; without
    // create the walk stops at B with ERROR_FILE_NOT_FOUND. With no parts, id stays `from`. Keys
    // made before an error are undone by the caller's Op.
    for (const auto& part : parts) {
        auto next = child_id(db, id, part);
        if (!next) {
            if (!create) {
                return ERROR_FILE_NOT_FOUND;
            }
            next = create_child(db, id, part);
            if (!next) {
                return ERROR_CANTWRITE;
            }
            created = true;
        }
        id = *next;
    }
    return ERROR_SUCCESS;
}

// Common body of RegCreateKeyEx and RegOpenKeyEx. The path is walked in one transaction, and the
// handle is allocated only after finish() succeeded. From the second check on, a failure leaves
// *result null.
LONG open_or_create(HKEY key, const char* sub_key, REGSAM access, HKEY* result, DWORD* disposition, bool create)
{
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    RegistryKey root;
    RegistryKey* base = nullptr;
    if (!resolve(key, access, root, base)) {
        return ERROR_INVALID_HANDLE;
    }
    std::vector<std::string_view> parts;
    if (!split_path(sub_key, parts)) {
        return ERROR_BAD_PATHNAME;
    }
    if (!base->store) {
        // The root has no database (a machine store that does not exist and cannot be made).
        return create ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    }
    const REGSAM write_rights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | DELETE;
    if (base->store->read_only && (create || (access & write_rights))) {
        // Rights to change a store that cannot be written are refused, as Win32 refuses them
        // to a user without them; opening for reading still works.
        return ERROR_ACCESS_DENIED;
    }
    // Opening takes a read transaction; creating takes the write lock even when the key turns out
    // to exist.
    Op op(*base->store, create);
    if (op.status() != ERROR_SUCCESS) {
        return op.status();
    }
    int64_t id = 0;
    bool created = false;
    const LONG rc = op.finish(walk(op.db(), base->id, parts, create, id, created));
    if (rc != ERROR_SUCCESS) {
        return rc;
    }
    if (disposition) {
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    *result = new RegistryKey{base->store, id, access};
    return ERROR_SUCCESS;
}

// Resolves a handle for a call that needs `rights`.
LONG handle_for(HKEY key, REGSAM rights, RegistryKey& root, RegistryKey*& k)
{
    if (!resolve(key, 0, root, k)) {
        return ERROR_INVALID_HANDLE;
    }
    if (!k->store) {
        return ERROR_FILE_NOT_FOUND;
    }
    // Every bit of `rights` must have been granted at opening: a handle with only KEY_QUERY_VALUE
    // fails a call that needs KEY_SET_VALUE.
    if ((k->access & rights) != rights) {
        return ERROR_ACCESS_DENIED;
    }
    return ERROR_SUCCESS;
}

// The steps every call on one open key shares: the handle checked for `rights`, one
// transaction on the key's store (a write transaction when `write`), and the key checked to
// exist still (ERROR_KEY_DELETED when another handle deleted it). `work(db, key_id)` runs inside
// and its result decides whether the transaction keeps its changes.
template <class Work>
LONG on_open_key(HKEY key, REGSAM rights, bool write, Work&& work)
{
    // Declared before op, so the Store it may keep alive outlasts the lock op holds on that
    // Store's mutex.
    RegistryKey root;
    RegistryKey* k = nullptr;
    if (const LONG rc = handle_for(key, rights, root, k); rc != ERROR_SUCCESS) {
        return rc;
    }
    Op op(*k->store, write);
    if (op.status() != ERROR_SUCCESS) {
        return op.status();
    }
    if (!key_exists(op.db(), k->id)) {
        return op.finish(ERROR_KEY_DELETED);
    }
    // Statements local to `work` are finalised when it returns, before finish() commits.
    return op.finish(work(op.db(), k->id));
}

// A null name and an empty one address the same value.
std::string value_name(const char* name) { return name ? std::string(name) : std::string(); }

// Copies a name into a caller's buffer of *length characters (terminator included).
LONG give_name(const std::string& name, char* buffer, DWORD* length)
{
    if (length == nullptr || buffer == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    // The name abc needs *length of at least 4 and sets it to 3, without the terminator. When the
    // buffer is too small, *length is left unchanged.
    if (name.size() + 1 > *length) {
        return ERROR_MORE_DATA;
    }
    std::memcpy(buffer, name.data(), name.size());
    buffer[name.size()] = '\0';
    *length = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// With null data only the size is reported; with both null the call just succeeds. For a 10-byte
// value and *size of 4, nothing is copied, *size becomes 10 and the result is ERROR_MORE_DATA.
LONG give_data(const std::vector<BYTE>& bytes, BYTE* data, DWORD* size)
{
    if (data != nullptr && size == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    if (size == nullptr) {
        return ERROR_SUCCESS;
    }
    const DWORD needed = static_cast<DWORD>(bytes.size());
    if (data != nullptr) {
        if (*size < needed) {
            *size = needed;
            return ERROR_MORE_DATA;
        }
        if (needed) {
            std::memcpy(data, bytes.data(), needed);
        }
    }
    *size = needed;
    return ERROR_SUCCESS;
}

// An existing value is updated in place and keeps its seq, so overwriting does not move it in
// RegEnumValue's order.
LONG set_value(sqlite3* db, int64_t key, std::string_view name, DWORD type, const BYTE* data, size_t size)
{
    Stmt st(db,
            "INSERT INTO vals(key, name, type, data) VALUES (?, ?, ?, ?) "
            "ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = excluded.data");
    st.bind(1, key).bind(2, name).bind(3, static_cast<int64_t>(type)).bind_blob(4, data, size);
    return st.step() == SQLITE_DONE ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

// A tree read out of the store, for copying.
struct TreeNode {
    struct Value {
        std::string name;
        DWORD type;
        std::vector<BYTE> data;
    };
    std::string name;
    std::vector<Value> values;
    std::vector<TreeNode> children;
};

// Reads the values and sub-keys of `id` into node, leaving out the key `skip` and all below it.
// The caller sets the node's name. The whole tree is in memory before write_tree starts, so a copy
// within one store does not read rows it has just written.
LONG read_tree(sqlite3* db, int64_t id, int64_t skip, TreeNode& node, int depth)
{
    // The start has depth 0, so 512 levels below it are read; a deeper tree makes the whole copy
    // fail. This bounds the recursion.
    if (depth > 512) {
        return ERROR_CANTREAD;
    }
    {
        Stmt st(db, "SELECT name, type, data FROM vals WHERE key = ? ORDER BY seq");
        st.bind(1, id);
        int rc;
        while ((rc = st.step()) == SQLITE_ROW) {
            node.values.push_back({st.text_at(0), static_cast<DWORD>(st.int_at(1)), st.blob_at(2)});
        }
        if (rc != SQLITE_DONE) {
            return ERROR_CANTREAD;
        }
    }
    // The children are collected first so that the statement is finalised before recursing,
    // instead of one staying open per level.
    std::vector<std::pair<int64_t, std::string>> kids;
    {
        Stmt st(db, "SELECT id, name FROM keys WHERE parent = ? ORDER BY name COLLATE NOCASE, id");
        st.bind(1, id);
        int rc;
        while ((rc = st.step()) == SQLITE_ROW) {
            if (st.int_at(0) != skip) {
                kids.emplace_back(st.int_at(0), st.text_at(1));
            }
        }
        if (rc != SQLITE_DONE) {
            return ERROR_CANTREAD;
        }
    }
    for (auto& [kid, name] : kids) {
        node.children.emplace_back();
        node.children.back().name = name;
        if (const LONG rc = read_tree(db, kid, skip, node.children.back(), depth + 1); rc != ERROR_SUCCESS) {
            return rc;
        }
    }
    return ERROR_SUCCESS;
}

// Merges node into key `id`: existing sub-keys are reused, values of the same name overwritten,
// and the rest of the target kept. The top node's name is not used. An error can leave part of the
// tree written, which the caller's Op undoes.
LONG write_tree(sqlite3* db, int64_t id, const TreeNode& node)
{
    for (const auto& v : node.values) {
        if (const LONG rc = set_value(db, id, v.name, v.type, v.data.data(), v.data.size()); rc != ERROR_SUCCESS) {
            return rc;
        }
    }
    for (const auto& child : node.children) {
        auto kid = child_id(db, id, child.name);
        if (!kid) {
            kid = create_child(db, id, child.name);
        }
        if (!kid) {
            return ERROR_CANTWRITE;
        }
        if (const LONG rc = write_tree(db, *kid, child); rc != ERROR_SUCCESS) {
            return rc;
        }
    }
    return ERROR_SUCCESS;
}

} // namespace

LONG RegCreateKeyEx(HKEY key, const char* sub_key, REGSAM access, HKEY* result, DWORD* disposition)
{
    return open_or_create(key, sub_key, access, result, disposition, true);
}

LONG RegOpenKeyEx(HKEY key, const char* sub_key, REGSAM access, HKEY* result)
{
    return open_or_create(key, sub_key, access, result, nullptr, false);
}

// Frees the handle, which must not be used afterwards. Closing a predefined root succeeds and does
// nothing.
LONG RegCloseKey(HKEY key)
{
    if (key == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    if (!is_predefined(key)) {
        delete key;
    }
    return ERROR_SUCCESS;
}

// Takes the same steps as on_open_key, but checks the arguments between the handle and the
// transaction, so a bad call does not wait for the write lock.
LONG RegSetValueEx(HKEY key, const char* name, DWORD type, const BYTE* data, DWORD size)
{
    RegistryKey root;
    RegistryKey* k = nullptr;
    if (const LONG rc = handle_for(key, KEY_SET_VALUE, root, k); rc != ERROR_SUCCESS) {
        return rc;
    }
    if (data == nullptr && size != 0) {
        return ERROR_INVALID_PARAMETER;
    }
    const std::string n = value_name(name);
    if (n.size() > kMaxValueNameLength) {
        return ERROR_INVALID_PARAMETER;
    }
    Op op(*k->store, true);
    if (op.status() != ERROR_SUCCESS) {
        return op.status();
    }
    if (!key_exists(op.db(), k->id)) {
        return op.finish(ERROR_KEY_DELETED);
    }
    return op.finish(set_value(op.db(), k->id, n, type, data, size));
}

LONG RegQueryValueEx(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* size)
{
    return on_open_key(key, KEY_QUERY_VALUE, false, [&](sqlite3* db, int64_t id) -> LONG {
        Stmt st(db, "SELECT type, data FROM vals WHERE key = ? AND name = ?");
        st.bind(1, id).bind(2, value_name(name));
        const int rc = st.step();
        if (rc != SQLITE_ROW) {
            return rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : ERROR_CANTREAD;
        }
        // Set before give_data runs, so the caller learns the type even when the data buffer is
        // too small.
        if (type) {
            *type = static_cast<DWORD>(st.int_at(0));
        }
        return give_data(st.blob_at(1), data, size);
    });
}

LONG RegDeleteValue(HKEY key, const char* name)
{
    return on_open_key(key, KEY_SET_VALUE, true, [&](sqlite3* db, int64_t id) -> LONG {
        Stmt st(db, "DELETE FROM vals WHERE key = ? AND name = ?");
        st.bind(1, id).bind(2, value_name(name));
        if (st.step() != SQLITE_DONE) {
            return ERROR_CANTWRITE;
        }
        // A DELETE that matches nothing also ends with SQLITE_DONE; only the count of changed rows
        // shows that the value was missing.
        return sqlite3_changes(db) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

namespace {

// Common body of RegDeleteKey and RegDeleteTree. With a path it deletes one row of keys and the
// cascades remove what hangs below; `tree` decides whether sub-keys are allowed. Without a path
// only the tree form works, and it empties the key.
LONG delete_key(HKEY key, const char* sub_key, bool tree)
{
    RegistryKey root;
    RegistryKey* k = nullptr;
    if (const LONG rc = handle_for(key, 0, root, k); rc != ERROR_SUCCESS) {
        return rc;
    }
    std::vector<std::string_view> parts;
    if (!split_path(sub_key, parts)) {
        return ERROR_BAD_PATHNAME;
    }
    if (!tree && parts.empty()) {
        return ERROR_ACCESS_DENIED;
    }
    Op op(*k->store, true);
    if (op.status() != ERROR_SUCCESS) {
        return op.status();
    }
    int64_t id = 0;
    bool created = false;
    if (const LONG rc = walk(op.db(), k->id, parts, false, id, created); rc != ERROR_SUCCESS) {
        return op.finish(rc);
    }
    if (parts.empty()) {
        // The tree below the key itself: its values and sub-keys go, the key stays.
        Stmt v(op.db(), "DELETE FROM vals WHERE key = ?");
        v.bind(1, id);
        Stmt c(op.db(), "DELETE FROM keys WHERE parent = ?");
        c.bind(1, id);
        return op.finish(v.step() == SQLITE_DONE && c.step() == SQLITE_DONE ? ERROR_SUCCESS : ERROR_CANTWRITE);
    }
    if (!tree) {
        // The cascade would silently take the sub-keys along, so a plain delete looks for one
        // first. The write transaction keeps other processes from adding one between the check and
        // the delete.
        Stmt c(op.db(), "SELECT 1 FROM keys WHERE parent = ? LIMIT 1");
        c.bind(1, id);
        if (c.step() == SQLITE_ROW) {
            return op.finish(ERROR_ACCESS_DENIED);
        }
    }
    // parts is not empty here, so id lies below the handle's key and is not a root row.
    Stmt d(op.db(), "DELETE FROM keys WHERE id = ?");
    d.bind(1, id);
    return op.finish(d.step() == SQLITE_DONE ? ERROR_SUCCESS : ERROR_CANTWRITE);
}

} // namespace

LONG RegDeleteKey(HKEY key, const char* sub_key) { return delete_key(key, sub_key, false); }

LONG RegDeleteTree(HKEY key, const char* sub_key) { return delete_key(key, sub_key, true); }

// The index is a position in name order, counted anew on each call. After entry 0 is deleted the
// old entry 1 is entry 0, so a loop that deletes as it goes must not advance the index.
// *name_length is overwritten and has to be reset before each call.
LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* name_length)
{
    return on_open_key(key, KEY_ENUMERATE_SUB_KEYS, false, [&](sqlite3* db, int64_t id) -> LONG {
        Stmt st(db, "SELECT name FROM keys WHERE parent = ? ORDER BY name COLLATE NOCASE, id LIMIT 1 OFFSET ?");
        st.bind(1, id).bind(2, static_cast<int64_t>(index));
        const int rc = st.step();
        if (rc != SQLITE_ROW) {
            return rc == SQLITE_DONE ? ERROR_NO_MORE_ITEMS : ERROR_CANTREAD;
        }
        return give_name(st.text_at(0), name, name_length);
    });
}

// Values come in the order they were first set. When the name does not fit, the call returns
// before type and data are touched; when only the data does not fit, name and type are already
// filled in.
LONG RegEnumValue(HKEY key, DWORD index, char* name, DWORD* name_length, DWORD* type, BYTE* data, DWORD* data_size)
{
    return on_open_key(key, KEY_QUERY_VALUE, false, [&](sqlite3* db, int64_t id) -> LONG {
        Stmt st(db, "SELECT name, type, data FROM vals WHERE key = ? ORDER BY seq LIMIT 1 OFFSET ?");
        st.bind(1, id).bind(2, static_cast<int64_t>(index));
        const int rc = st.step();
        if (rc != SQLITE_ROW) {
            return rc == SQLITE_DONE ? ERROR_NO_MORE_ITEMS : ERROR_CANTREAD;
        }
        if (const LONG r = give_name(st.text_at(0), name, name_length); r != ERROR_SUCCESS) {
            return r;
        }
        if (type) {
            *type = static_cast<DWORD>(st.int_at(1));
        }
        return give_data(st.blob_at(2), data, data_size);
    });
}

// Copies the contents of the source key, not the key itself, into the target. The tree is read
// into memory and then merged by write_tree, inside one transaction when both keys share a store
// and otherwise in two, one after the other.
LONG RegCopyTree(HKEY source, const char* sub_key, HKEY target)
{
    RegistryKey src_root;
    RegistryKey* src = nullptr;
    RegistryKey dst_root;
    RegistryKey* dst = nullptr;
    if (const LONG rc = handle_for(source, KEY_READ & ~0x00020000u, src_root, src); rc != ERROR_SUCCESS) {
        return rc;
    }
    if (const LONG rc = handle_for(target, KEY_SET_VALUE | KEY_CREATE_SUB_KEY, dst_root, dst); rc != ERROR_SUCCESS) {
        return rc;
    }
    std::vector<std::string_view> parts;
    if (!split_path(sub_key, parts)) {
        return ERROR_BAD_PATHNAME;
    }
    const bool same = src->store == dst->store;
    TreeNode tree;
    {
        // Within one database the read and the write share one transaction.
        Op read(*src->store, same);
        if (read.status() != ERROR_SUCCESS) {
            return read.status();
        }
        int64_t id = 0;
        bool created = false;
        if (const LONG rc = walk(read.db(), src->id, parts, false, id, created); rc != ERROR_SUCCESS) {
            return read.finish(rc);
        }
        // Copying A into its own sub-key A\B leaves B out of the reading, so B does not receive a
        // copy of itself. Row ids are positive here, so -1 skips nothing.
        if (const LONG rc = read_tree(read.db(), id, same ? dst->id : -1, tree, 0); rc != ERROR_SUCCESS) {
            return read.finish(rc);
        }
        if (same) {
            if (!key_exists(read.db(), dst->id)) {
                return read.finish(ERROR_KEY_DELETED);
            }
            return read.finish(write_tree(read.db(), dst->id, tree));
        }
        // The source's transaction and lock end with this block, before the target's lock is
        // taken. The function itself thus never locks two stores at once, and two copies in
        // opposite directions do not deadlock through it.
        if (const LONG rc = read.finish(ERROR_SUCCESS); rc != ERROR_SUCCESS) {
            return rc;
        }
    }
    Op write(*dst->store, true);
    if (write.status() != ERROR_SUCCESS) {
        return write.status();
    }
    if (!key_exists(write.db(), dst->id)) {
        return write.finish(ERROR_KEY_DELETED);
    }
    return write.finish(write_tree(write.db(), dst->id, tree));
}

namespace registry {

std::string store_path(HKEY root) { return root == HKEY_CURRENT_USER ? user_store_path() : machine_store_path(); }

// Handles and stores already open keep the old file; the new path counts for later uses of
// HKEY_LOCAL_MACHINE, unless the environment folder overrides it.
void set_machine_store_path(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_config_mutex);
    g_machine_path = path;
}

// The lock is declared after the store and so is released first, while the mutex still exists.
struct Transaction::Impl {
    std::shared_ptr<Store> store;
    std::unique_lock<std::recursive_mutex> lock;
    bool open = false;
};

// Check status_ through Commit's result or before working: on failure no transaction is open, and
// later calls would each commit on their own. The object holds the store's mutex until it is
// destroyed, so it must be destroyed on the thread that made it.
Transaction::Transaction(HKEY root) : impl_(std::make_unique<Impl>()), status_(ERROR_SUCCESS)
{
    if (root == nullptr) {
        status_ = ERROR_INVALID_HANDLE;
        return;
    }
    impl_->store = is_predefined(root) ? store_for(root) : root->store;
    if (!impl_->store) {
        status_ = ERROR_ACCESS_DENIED;
        return;
    }
    if (impl_->store->read_only) {
        status_ = ERROR_ACCESS_DENIED;
        return;
    }
    impl_->lock = std::unique_lock<std::recursive_mutex>(impl_->store->mu);
    // Autocommit is read under the lock, so a transaction found open is this thread's own. A
    // second Transaction on the same store is refused; only Ops nest.
    if (!sqlite3_get_autocommit(impl_->store->db) || !exec(impl_->store->db, "BEGIN IMMEDIATE")) {
        status_ = ERROR_CANTWRITE;
        return;
    }
    impl_->open = true;
}

// Without a successful Commit all the work of the calls inside is undone, including savepoints
// they already released.
Transaction::~Transaction()
{
    if (impl_->open) {
        exec(impl_->store->db, "ROLLBACK");
    }
}

LONG Transaction::Commit()
{
    if (!impl_->open) {
        return status_ != ERROR_SUCCESS ? status_ : ERROR_INVALID_HANDLE;
    }
    // Cleared first, so the destructor does not roll back again and a second Commit returns
    // ERROR_INVALID_HANDLE.
    impl_->open = false;
    if (!exec(impl_->store->db, "COMMIT")) {
        exec(impl_->store->db, "ROLLBACK");
        return ERROR_CANTWRITE;
    }
    return ERROR_SUCCESS;
}

} // namespace registry
