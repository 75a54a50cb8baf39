// A small stand-in for the Windows registry: key trees of typed values kept in SQLite.
//
// One database per root: the user's (HKEY_CURRENT_USER) under the XDG config folder, the
// machine's (HKEY_LOCAL_MACHINE) at a configured path, opened read-only when it cannot be
// written. VEXLO_SETTINGS_DIR moves both into one folder (tests give each test its own).
// Key names are compared without regard to ASCII case; a path's parts are separated by '\\'.
// Values keep their kind (REG_DWORD, REG_SZ, ...) and their bytes; sub-keys enumerate by name,
// values in the order they were first set. Every call is one transaction, so a tree
// operation (delete or copy of a whole tree) is all or nothing; a Transaction groups several
// calls on one root. Several processes may use one database at once (WAL, busy time-out).
// Key texts are data only: no key or value name ever becomes a file path.
//
// Results are Win32 error codes (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED,
// ERROR_MORE_DATA, ERROR_NO_MORE_ITEMS, ERROR_KEY_DELETED, ...).
#pragma once

#include "platform/win32/win32_types.h"

#include <cstdint>
#include <memory>
#include <string>

struct RegistryKey;
using HKEY = RegistryKey*;
using REGSAM = DWORD;

// The predefined roots; closing them does nothing.
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u));

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM DELETE = 0x00010000;
constexpr REGSAM KEY_READ = 0x00020019;
constexpr REGSAM KEY_WRITE = 0x00020006;
constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

constexpr DWORD ERROR_BAD_PATHNAME = 161;
constexpr DWORD ERROR_BADKEY = 1010;
constexpr DWORD ERROR_CANTOPEN = 1011;
constexpr DWORD ERROR_CANTREAD = 1012;
constexpr DWORD ERROR_CANTWRITE = 1013;
constexpr DWORD ERROR_KEY_DELETED = 1018;

// Longest key-name part and value name accepted (the Win32 limits).
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxValueNameLength = 16383;

// Opens the sub-key path below `key` (empty: `key` itself again), creating every missing part.
// KEY_WOW64_32KEY selects the machine root's 32-bit view (a tree of its own); the user's root
// has one view. `disposition` tells whether the key was new.
LONG RegCreateKeyEx(HKEY key, const char* sub_key, REGSAM access, HKEY* result, DWORD* disposition = nullptr);
LONG RegOpenKeyEx(HKEY key, const char* sub_key, REGSAM access, HKEY* result);
LONG RegCloseKey(HKEY key);

// Sets a value (a null or empty name is the key's default value). A new name is added after
// the key's other values; an existing one keeps its place.
LONG RegSetValueEx(HKEY key, const char* name, DWORD type, const BYTE* data, DWORD size);
// Win32 contract: with a null `data` only the type and size are returned; a buffer smaller
// than the value gives ERROR_MORE_DATA with the size needed in *size and the buffer untouched.
LONG RegQueryValueEx(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* size);
LONG RegDeleteValue(HKEY key, const char* name);
// Deletes a key that has no sub-keys (ERROR_ACCESS_DENIED when it has some).
LONG RegDeleteKey(HKEY key, const char* sub_key);
// Deletes the sub-key with its whole tree, in one transaction. An empty sub-key deletes the
// values and sub-keys of `key` itself.
LONG RegDeleteTree(HKEY key, const char* sub_key);
// The sub-key at `index` in name order; the name's buffer length is in characters, the
// terminating zero included (ERROR_MORE_DATA when it does not fit).
LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* name_length);
// The value at `index` in insertion order, with the same buffer rules for its name and data.
LONG RegEnumValue(HKEY key, DWORD index, char* name, DWORD* name_length, DWORD* type, BYTE* data,
                  DWORD* data_size);
// Copies the values and sub-keys of `source` (or of its sub-key) into `target`, in one
// transaction. When the target lies inside the source tree, the copy does not descend into it.
LONG RegCopyTree(HKEY source, const char* sub_key, HKEY target);

namespace registry {

// Environment variable that puts both roots' databases into one folder ("user.sqlite" and
// "machine.sqlite").
inline constexpr const char* kSettingsDirEnv = "VEXLO_SETTINGS_DIR";
// Default machine database when nothing else is configured.
inline constexpr const char* kDefaultMachineStore = "/etc/vexlo/machine-settings.sqlite";

// The database file of a root as it would be opened now.
std::string store_path(HKEY root);
// Configures the machine database; an empty path restores the default.
void set_machine_store_path(const std::string& path);

// Groups the calls of this thread on one root into a single transaction (other threads of the
// process wait for it). Nothing is kept unless Commit succeeds; a scope left without Commit, or
// a process that dies inside one, leaves the store as it was before.
class Transaction {
public:
    // A predefined root, or an open key (its root's database). Both views of the machine root
    // live in one database and share its transactions.
    explicit Transaction(HKEY root);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    // ERROR_SUCCESS when the transaction began (else Commit fails too).
    LONG status() const { return status_; }
    LONG Commit();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    LONG status_;
};

} // namespace registry
