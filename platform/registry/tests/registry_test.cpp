#include "platform/registry/registry.h"
#include "platform/registry/tests/store_fixture.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <fstream>

#include <pwd.h>
#include <sqlite3.h>

#include "testing/oracle.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using registry_test::PrivateStore;
using registry_test::run_in_child;

// Closes a handle on scope exit.
struct Key {
    HKEY h = nullptr;
    ~Key()
    {
        if (h) {
            RegCloseKey(h);
        }
    }
};

std::vector<std::string> sub_keys(HKEY key)
{
    std::vector<std::string> out;
    char name[256];
    for (DWORD i = 0;; ++i) {
        DWORD len = sizeof(name);
        if (RegEnumKeyEx(key, i, name, &len) != ERROR_SUCCESS) {
            break;
        }
        out.emplace_back(name, len);
    }
    return out;
}

std::vector<std::string> value_names(HKEY key)
{
    std::vector<std::string> out;
    char name[256];
    for (DWORD i = 0;; ++i) {
        DWORD len = sizeof(name);
        if (RegEnumValue(key, i, name, &len, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            break;
        }
        out.emplace_back(name, len);
    }
    return out;
}

TEST_F(PrivateStore, ValuesKeepKindAndBytesAndNamesIgnoreCase)
{
    Key k;
    DWORD disp = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\VEXLO\\NIVRa\\8.0", KEY_ALL_ACCESS, &k.h, &disp), ERROR_SUCCESS);
    EXPECT_EQ(disp, REG_CREATED_NEW_KEY);

    struct Case {
        const char* name;
        DWORD type;
        std::vector<BYTE> bytes;
    };
    const std::vector<Case> cases = {
        {"Dword", REG_DWORD, {1, 2, 3, 4}},
        {"Qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"Text", REG_SZ, {'a', 'b', 0}},
        {"Expand", REG_EXPAND_SZ, {'%', 'X', '%', 0}},
        {"Multi", REG_MULTI_SZ, {'a', 0, 'b', 0, 0}},
        {"Blob", REG_BINARY, {0, 0xFF, 0, 0x80}},
        {"Empty", REG_BINARY, {}},
        {"", REG_SZ, {'d', 0}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(RegSetValueEx(k.h, c.name, c.type, c.bytes.data(), static_cast<DWORD>(c.bytes.size())), ERROR_SUCCESS);
    }

    Key again;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "SOFTWARE\\vexlo\\nivra\\8.0", KEY_READ, &again.h), ERROR_SUCCESS);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string upper(c.name);
        for (auto& ch : upper) {
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        }
        DWORD type = 99;
        DWORD size = 0;
        ASSERT_EQ(RegQueryValueEx(again.h, upper.c_str(), &type, nullptr, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        ASSERT_EQ(size, c.bytes.size());
        std::vector<BYTE> got(size + 1, 0xEE);
        DWORD room = static_cast<DWORD>(got.size());
        ASSERT_EQ(RegQueryValueEx(again.h, upper.c_str(), nullptr, got.data(), &room), ERROR_SUCCESS);
        EXPECT_EQ(room, size);
        EXPECT_EQ(std::vector<BYTE>(got.begin(), got.begin() + size), c.bytes);
        if (size > 0) {
            // Too small a buffer: the size needed, the buffer left alone.
            std::vector<BYTE> small(size - 1, 0xEE);
            DWORD small_room = size - 1;
            EXPECT_EQ(RegQueryValueEx(again.h, c.name, nullptr, small.data(), &small_room), ERROR_MORE_DATA);
            EXPECT_EQ(small_room, size);
            EXPECT_EQ(small, std::vector<BYTE>(size - 1, 0xEE));
        }
    }
    DWORD size = 4;
    BYTE buf[4];
    EXPECT_EQ(RegQueryValueEx(again.h, "Missing", nullptr, buf, &size), ERROR_FILE_NOT_FOUND);
    // Read rights only.
    const DWORD v = 1;
    EXPECT_EQ(RegSetValueEx(again.h, "X", REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), ERROR_ACCESS_DENIED);
    Key missing;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Nothing", KEY_READ, &missing.h), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(missing.h, nullptr);
    Key bad;
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "a\\\\b", KEY_ALL_ACCESS, &bad.h), ERROR_BAD_PATHNAME);
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, std::string(256, 'x').c_str(), KEY_ALL_ACCESS, &bad.h),
              ERROR_BAD_PATHNAME);
}

TEST_F(PrivateStore, SubKeysByNameValuesInInsertionOrder)
{
    Key k;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Order", KEY_ALL_ACCESS, &k.h), ERROR_SUCCESS);
    for (const char* name : {"beta", "Alpha", "gamma", "Delta"}) {
        Key sub;
        ASSERT_EQ(RegCreateKeyEx(k.h, name, KEY_ALL_ACCESS, &sub.h), ERROR_SUCCESS);
    }
    Key same;
    DWORD disp = 0;
    ASSERT_EQ(RegCreateKeyEx(k.h, "ALPHA", KEY_ALL_ACCESS, &same.h, &disp), ERROR_SUCCESS);
    EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(sub_keys(k.h), (std::vector<std::string>{"Alpha", "beta", "Delta", "gamma"}));

    const BYTE b = 1;
    for (const char* name : {"zeta", "Alpha", "mu", "ZETA"}) {
        ASSERT_EQ(RegSetValueEx(k.h, name, REG_BINARY, &b, 1), ERROR_SUCCESS);
    }
    // Setting "ZETA" again updated "zeta" in its place.
    EXPECT_EQ(value_names(k.h), (std::vector<std::string>{"zeta", "Alpha", "mu"}));
    EXPECT_EQ(RegDeleteValue(k.h, "ALPHA"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValue(k.h, "Alpha"), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegSetValueEx(k.h, "Alpha", REG_BINARY, &b, 1), ERROR_SUCCESS);
    EXPECT_EQ(value_names(k.h), (std::vector<std::string>{"zeta", "mu", "Alpha"}));

    char small[3];
    DWORD len = sizeof(small);
    EXPECT_EQ(RegEnumKeyEx(k.h, 0, small, &len), ERROR_MORE_DATA);
    len = sizeof(small);
    EXPECT_EQ(RegEnumKeyEx(k.h, 9, small, &len), ERROR_NO_MORE_ITEMS);
}

TEST_F(PrivateStore, TreesAreDeletedAndCopiedWhole)
{
    Key top;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Top", KEY_ALL_ACCESS, &top.h), ERROR_SUCCESS);
    const DWORD v = 7;
    for (const char* path : {"A", "A\\B", "A\\B\\C", "D"}) {
        Key k;
        ASSERT_EQ(RegCreateKeyEx(top.h, path, KEY_ALL_ACCESS, &k.h), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueEx(k.h, "v", REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), ERROR_SUCCESS);
    }
    ASSERT_EQ(RegSetValueEx(top.h, "top", REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), ERROR_SUCCESS);

    // Copy Top into its own child Top\D\Copy: the copy does not descend into itself.
    Key copy;
    ASSERT_EQ(RegCreateKeyEx(top.h, "D\\Copy", KEY_ALL_ACCESS, &copy.h), ERROR_SUCCESS);
    ASSERT_EQ(RegCopyTree(top.h, nullptr, copy.h), ERROR_SUCCESS);
    EXPECT_EQ(value_names(copy.h), (std::vector<std::string>{"top"}));
    EXPECT_EQ(sub_keys(copy.h), (std::vector<std::string>{"A", "D"}));
    Key deep;
    EXPECT_EQ(RegOpenKeyEx(copy.h, "A\\B\\C", KEY_READ, &deep.h), ERROR_SUCCESS);
    Key nested;
    EXPECT_EQ(RegOpenKeyEx(copy.h, "D\\Copy", KEY_READ, &nested.h), ERROR_FILE_NOT_FOUND);

    // A key with sub-keys is not deleted alone; as a tree it goes whole.
    Key held;
    ASSERT_EQ(RegOpenKeyEx(top.h, "A\\B\\C", KEY_ALL_ACCESS, &held.h), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(top.h, "A"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteTree(top.h, "a"), ERROR_SUCCESS);
    Key gone;
    EXPECT_EQ(RegOpenKeyEx(top.h, "A\\B", KEY_READ, &gone.h), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegSetValueEx(held.h, "v", REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), ERROR_KEY_DELETED);
    EXPECT_EQ(sub_keys(top.h), (std::vector<std::string>{"D"}));
    EXPECT_EQ(RegDeleteTree(top.h, "A"), ERROR_FILE_NOT_FOUND);
}

TEST_F(PrivateStore, TransactionsKeepAllOrNothing)
{
    const DWORD one = 1;
    {
        Key k;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Tx\\Old", KEY_ALL_ACCESS, &k.h), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueEx(k.h, "kept", REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);
    }
    // A process that dies between deleting a key and writing it again leaves the old key.
    EXPECT_EQ(run_in_child([&] {
                  registry::Transaction tx(HKEY_CURRENT_USER);
                  if (tx.status() != ERROR_SUCCESS || RegDeleteTree(HKEY_CURRENT_USER, "Tx\\Old") != ERROR_SUCCESS) {
                      return 1;
                  }
                  HKEY k = nullptr;
                  if (RegCreateKeyEx(HKEY_CURRENT_USER, "Tx\\Old", KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) {
                      return 2;
                  }
                  _exit(0); // dies before Commit
              }),
              0);
    Key k;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Tx\\Old", KEY_READ, &k.h), ERROR_SUCCESS);
    EXPECT_EQ(value_names(k.h), (std::vector<std::string>{"kept"}));

    // Committed: the rewrite replaces the key as one step.
    {
        registry::Transaction tx(HKEY_CURRENT_USER);
        ASSERT_EQ(tx.status(), ERROR_SUCCESS);
        ASSERT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "Tx\\Old"), ERROR_SUCCESS);
        Key n;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Tx\\Old", KEY_ALL_ACCESS, &n.h), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueEx(n.h, "new", REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);
        ASSERT_EQ(tx.Commit(), ERROR_SUCCESS);
    }
    Key after;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Tx\\Old", KEY_READ, &after.h), ERROR_SUCCESS);
    EXPECT_EQ(value_names(after.h), (std::vector<std::string>{"new"}));
}

TEST_F(PrivateStore, TwoProcessesWriteOneStore)
{
    constexpr int kWrites = 60;
    // Each process adds its own values and increments one shared counter read-modify-write
    // inside a transaction; no increment may be lost.
    auto writer = [&](int who) {
        return run_in_child([&, who] {
            HKEY k = nullptr;
            if (RegCreateKeyEx(HKEY_CURRENT_USER, "Shared", KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) {
                return 1;
            }
            for (int i = 0; i < kWrites; ++i) {
                const std::string name = "p" + std::to_string(who) + "_" + std::to_string(i);
                const DWORD v = static_cast<DWORD>(i);
                if (RegSetValueEx(k, name.c_str(), REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4) != ERROR_SUCCESS) {
                    return 2;
                }
                registry::Transaction tx(HKEY_CURRENT_USER);
                DWORD count = 0;
                DWORD size = 4;
                const LONG rc = RegQueryValueEx(k, "count", nullptr, reinterpret_cast<BYTE*>(&count), &size);
                if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
                    return 3;
                }
                ++count;
                if (RegSetValueEx(k, "count", REG_DWORD, reinterpret_cast<const BYTE*>(&count), 4) != ERROR_SUCCESS ||
                    tx.Commit() != ERROR_SUCCESS) {
                    return 4;
                }
            }
            RegCloseKey(k);
            return 0;
        });
    };
    const pid_t a = fork();
    if (a == 0) {
        _exit(writer(1));
    }
    const int b = writer(2);
    int status = 0;
    ASSERT_EQ(waitpid(a, &status, 0), a);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(b, 0);

    Key k;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Shared", KEY_READ, &k.h), ERROR_SUCCESS);
    DWORD count = 0;
    DWORD size = 4;
    ASSERT_EQ(RegQueryValueEx(k.h, "count", nullptr, reinterpret_cast<BYTE*>(&count), &size), ERROR_SUCCESS);
    EXPECT_EQ(count, 2u * kWrites);
    EXPECT_EQ(value_names(k.h).size(), 2u * kWrites + 1);
}

// A process that opens a new store while another one holds its write lock waits for that lock
// (up to the busy timeout) and gets a writable store, not a read-only one.
TEST_F(PrivateStore, OpeningWaitsForAnotherWriterOfANewStore)
{
    // The child is forked before the lock is taken: SQLite's per-process lock table would
    // otherwise travel into the child with the fork.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(gate[1]);
        char c;
        while (read(gate[0], &c, 1) < 0 && errno == EINTR) {
        }
        HKEY k = nullptr;
        if (RegCreateKeyEx(HKEY_CURRENT_USER, "Waited", KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) {
            _exit(1);
        }
        RegCloseKey(k);
        _exit(0);
    }
    close(gate[0]);
    sqlite3* holder = nullptr;
    EXPECT_EQ(sqlite3_open((dir_ + "/user.sqlite").c_str(), &holder), SQLITE_OK);
    // BEGIN IMMEDIATE on the empty file lays out its first page, so the COMMIT below writes and
    // needs every other lock gone. The child, retrying its switch to WAL, holds a read lock for a
    // moment now and then: without a busy timeout a COMMIT that met one would fail at once.
    sqlite3_busy_timeout(holder, 10000);
    EXPECT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    close(gate[1]); // the child opens the store now
    // Long enough for the child to meet the lock (its opening takes a few milliseconds).
    usleep(300 * 1000);
    EXPECT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(holder);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Several processes that open a new store at the same moment all get it writable: the first
// opening switches the database's journal mode, which the others must wait for rather than
// fall back to a read-only store. Released together through a pipe; rounds from
// VEXLO_STRESS_ROUNDS (a few by default, so CI stays short).
TEST_F(PrivateStore, ProcessesOpeningANewStoreAtOnceAllWrite)
{
    constexpr int kProcesses = 6;
    const char* rounds_text = std::getenv("VEXLO_STRESS_ROUNDS");
    const int rounds = rounds_text ? std::max(1, std::atoi(rounds_text)) : 4;
    for (int round = 0; round < rounds; ++round) {
        const std::string folder = dir_ + "/round" + std::to_string(round);
        setenv(registry::kSettingsDirEnv, folder.c_str(), 1);
        int gate[2];
        ASSERT_EQ(pipe(gate), 0);
        std::vector<pid_t> children;
        for (int who = 0; who < kProcesses; ++who) {
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                close(gate[1]);
                char c;
                while (read(gate[0], &c, 1) < 0 && errno == EINTR) {
                }
                HKEY k = nullptr;
                if (RegCreateKeyEx(HKEY_CURRENT_USER, "Race", KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) {
                    _exit(1);
                }
                const DWORD v = static_cast<DWORD>(who);
                const std::string name = "p" + std::to_string(who);
                const LONG rc = RegSetValueEx(k, name.c_str(), REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
                RegCloseKey(k);
                _exit(rc == ERROR_SUCCESS ? 0 : 2);
            }
            children.push_back(pid);
        }
        close(gate[0]);
        close(gate[1]); // every child's read returns now
        for (const pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0) << "round " << round;
        }
        Key k;
        ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Race", KEY_READ, &k.h), ERROR_SUCCESS);
        EXPECT_EQ(value_names(k.h).size(), static_cast<size_t>(kProcesses)) << "round " << round;
        if (HasFailure()) {
            break;
        }
    }
}

TEST_F(PrivateStore, DatabaseIsPlainSqliteAndKeyTextStaysData)
{
    Key k;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "..\\..\\etc'; DROP TABLE keys;--", KEY_ALL_ACCESS, &k.h), ERROR_SUCCESS);
    const char text[] = "x";
    ASSERT_EQ(RegSetValueEx(k.h, "a/b", REG_SZ, reinterpret_cast<const BYTE*>(text), 2), ERROR_SUCCESS);
    // The sqlite3 program reads the same rows: the key text is a row, not a file.
    VEXLO_REQUIRE_ORACLE(vexlo_test::program_available("/usr/bin/sqlite3"), "sqlite3 (package sqlite3)");
    const std::string cmd = "/usr/bin/sqlite3 '" + registry::store_path(HKEY_CURRENT_USER) +
                            "' \"SELECT k.name, v.name, v.type, hex(v.data) FROM vals v JOIN keys k ON k.id = v.key\"";
    const std::vector<std::string> rows = ::oracle::lines(::oracle::run(cmd));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], "etc'; DROP TABLE keys;--|a/b|1|7800");
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
        EXPECT_EQ(e.path().filename().string().rfind("user.sqlite", 0), 0u) << e.path();
    }
}

TEST_F(PrivateStore, UserDatabaseFilesAreCreatedPrivateWhateverTheUmask)
{
    // The folder exists already (made by the fixture), so only the files' own mode protects them.
    for (const mode_t mask : {mode_t{0}, mode_t{022}}) {
        SCOPED_TRACE(mask);
        const std::string folder = dir_ + "/umask" + std::to_string(mask);
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        EXPECT_EQ(run_in_child([&] {
                      ::umask(mask);
                      setenv(registry::kSettingsDirEnv, folder.c_str(), 1);
                      HKEY k = nullptr;
                      const char text[] = "x";
                      if (RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\VEXLO", KEY_ALL_ACCESS, &k) != ERROR_SUCCESS ||
                          RegSetValueEx(k, "v", REG_SZ, reinterpret_cast<const BYTE*>(text), 2) != ERROR_SUCCESS) {
                          return 1;
                      }
                      // Checked while the store is open, so that its WAL files exist.
                      int files = 0;
                      for (const auto& e : std::filesystem::directory_iterator(folder)) {
                          struct stat st {};
                          if (::stat(e.path().c_str(), &st) != 0 || (st.st_mode & 0777) != 0600) {
                              return 2;
                          }
                          ++files;
                      }
                      return files == 3 ? 0 : 3; // the database, its WAL and shared-memory files
                  }),
                  0);
    }
}

TEST_F(PrivateStore, WithoutHomeTheStoreIsInTheUsersHomeFromThePasswordDatabase)
{
    const passwd* me = getpwuid(geteuid());
    ASSERT_TRUE(me && me->pw_dir);
    const std::string expected = std::string(me->pw_dir) + "/.config/vexlo/user-settings.sqlite";
    EXPECT_EQ(run_in_child([&] {
                  unsetenv(registry::kSettingsDirEnv);
                  unsetenv("XDG_CONFIG_HOME");
                  unsetenv("HOME");
                  return registry::store_path(HKEY_CURRENT_USER) == expected ? 0 : 1;
              }),
              0);
}

TEST_F(PrivateStore, AUserStoreThatIsALinkOrAnotherUsersIsRefused)
{
    const std::string store = registry::store_path(HKEY_CURRENT_USER);
    const std::string victim = dir_ + "/victim";
    const struct {
        bool link;  // a link to the victim's empty file; else a store owned by another user
    } cases[] = {{true}, {false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        std::filesystem::remove(store);
        { std::ofstream(victim).flush(); }
        if (c.link) {
            std::filesystem::create_symlink(victim, store);
        } else {
            { std::ofstream(store).flush(); }
            const uid_t other = geteuid() == 0 ? 65534 : geteuid() + 1;
            if (::chown(store.c_str(), other, other) != 0) {
                GTEST_SKIP() << "cannot give a file to another user here";
            }
        }
        EXPECT_EQ(run_in_child([&] {
                      HKEY k = nullptr;
                      return RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\VEXLO", KEY_ALL_ACCESS, &k) == ERROR_SUCCESS ? 1
                                                                                                                 : 0;
                  }),
                  0);
        EXPECT_EQ(std::filesystem::file_size(victim), 0u);
    }
}

TEST_F(PrivateStore, MachineStoreThatCannotBeWrittenIsReadOnly)
{
    {
        Key k;
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\VEXLO", KEY_ALL_ACCESS, &k.h), ERROR_SUCCESS);
        const char text[] = "/opt/x";
        ASSERT_EQ(RegSetValueEx(k.h, "InstallDir", REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text)),
                  ERROR_SUCCESS);
        Key view32;
        ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\VEXLO", KEY_READ | KEY_WOW64_32KEY, &view32.h),
                  ERROR_FILE_NOT_FOUND);
    }
    // As root the child drops to an unprivileged user, who cannot write a 0644 file in a 0755
    // folder of root's; otherwise the file and folder lose their write permission.
    const bool root = geteuid() == 0;
    ASSERT_EQ(::chmod(dir_.c_str(), root ? 0755 : 0555), 0);
    const std::string db = registry::store_path(HKEY_LOCAL_MACHINE);
    ASSERT_EQ(::chmod(db.c_str(), root ? 0644 : 0444), 0);
    // A process without write permission (an unprivileged user when run as root).
    EXPECT_EQ(run_in_child([&] {
                  if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
                      return 10;
                  }
                  HKEY k = nullptr;
                  if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\VEXLO", KEY_ALL_ACCESS, &k) != ERROR_ACCESS_DENIED) {
                      return 1;
                  }
                  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\VEXLO", KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) {
                      return 2;
                  }
                  char text[16] = {};
                  DWORD size = sizeof(text);
                  if (RegQueryValueEx(k, "InstallDir", nullptr, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
                      std::strcmp(text, "/opt/x") != 0) {
                      return 3;
                  }
                  if (RegSetValueEx(k, "X", REG_SZ, reinterpret_cast<const BYTE*>(text), 1) != ERROR_ACCESS_DENIED) {
                      return 4;
                  }
                  RegCloseKey(k);
                  return 0;
              }),
              0);
    ::chmod(dir_.c_str(), 0700);
}

} // namespace
