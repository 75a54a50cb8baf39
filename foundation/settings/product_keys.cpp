/*
 * Reads, copies, deletes and searches product settings in the registry. The per-product helpers
 * address keys under the current user through paths from BuildKeyPath, and tree copies go through
 * CopyRegistryTree, which runs them inside a transaction. Install folders are found by parsing sub
 * key names into four numbers, so versions compare numerically rather than as text.
 * GetNucoraDataFolder asks the user's store before the machine's, while SetNucoraDataFolder writes
 * to both. Raw keys are closed by the function that opened them, except the one a CVEXLORegistry
 * object keeps in m_hKey.
 */
#include "foundation/settings/product_keys.h"

#include "foundation/system/module_version.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <climits>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

constexpr const char* kNucoraData = "VEXLO_NUCORA2_DATA";
constexpr const char* kNucoraPath = "VEXLO_NUCORA2_PATH";

// An optionally signed decimal integer after blanks, clamped to 32 bits; false when none.
bool read_int(const char*& p, int32_t& value)
{
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') {
        ++p;
    }
    const char* q = p;
    bool negative = false;
    if (*q == '+' || *q == '-') {
        negative = *q == '-';
        ++q;
    }
    if (!std::isdigit(static_cast<unsigned char>(*q))) {
        return false;
    }
    long long v = 0;
    while (std::isdigit(static_cast<unsigned char>(*q))) {
        // Capping at each digit keeps the product far from overflow however long the number is.
        // The cap is INT_MAX + 1 so that -2147483648 can still be reached; "99999999999" stays at
        // 2147483648 here and becomes 2147483647 below.
        v = std::min<long long>(v * 10 + (*q - '0'), static_cast<long long>(INT_MAX) + 1);
        ++q;
    }
    v = negative ? -v : v;
    value = static_cast<int32_t>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, v)));
    // The caller's pointer passes the digits only on success; after a failure it has moved over
    // blanks at most.
    p = q;
    return true;
}

LONG delete_key(const char* first, const char* second, int32_t product, int32_t category)
{
    return DeleteRegistryTree(HKEY_CURRENT_USER, BuildKeyPath(first, second, product, category));
}

bool read_nucora(const char* name, CString& out)
{
    struct Source {
        HKEY root;
        BYTE view32;
    };
    // The first store that has the value wins: the user's, then the machine's, then the machine's
    // with the view32 flag set.
    for (const Source s : {Source{HKEY_CURRENT_USER, 0}, Source{HKEY_LOCAL_MACHINE, 0}, Source{HKEY_LOCAL_MACHINE, 1}}) {
        CVEXLORegistry store(9, 0, s.root, s.view32);
        if (store.ReadValue(name, out)) {
            return true;
        }
    }
    return false;
}

} // namespace

// Parsing stops at the first part that is not a number, and the parts after it keep their initial
// values. "8.10" sets parts 0 and 1 to 8 and 10.
SuiteVersion::SuiteVersion(const CString& text) : m_strText(text)
{
    const char* p = text.GetString();
    if (!read_int(p, m_nParts[0])) {
        return;
    }
    for (int i = 1; i < 4; ++i) {
        if (*p == '\0') {
            return;
        }
        // Whatever single character ended the previous number is taken as the separator, so "8-1"
        // reads like "8.1".
        ++p;
        if (!read_int(p, m_nParts[i])) {
            return;
        }
    }
}

// The first differing part decides, as a number: 8.9 is below 8.10, which a text comparison would
// reverse.
bool operator<(const SuiteVersion& a, const SuiteVersion& b)
{
    return std::lexicographical_compare(std::begin(a.m_nParts), std::end(a.m_nParts), std::begin(b.m_nParts),
                                        std::end(b.m_nParts));
}

// A key that exists but cannot be opened for querying also counts as absent.
bool ProductKeyExists(const char* first_sub_key, int32_t product, int32_t category)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, BuildKeyPath(first_sub_key, nullptr, product, category), KEY_QUERY_VALUE,
                     &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

void DeleteProductKey(const char* first_sub_key, int32_t product, int32_t category)
{
    delete_key(first_sub_key, nullptr, product, category);
}

void DeleteProductKey(const char* first_sub_key, const char* second_sub_key, int32_t product, int32_t category)
{
    delete_key(first_sub_key, second_sub_key, product, category);
}

// False also when the key opens but has no such value.
bool DeleteProductValue(const char* first_sub_key, const char* second_sub_key, const char* value_name,
                        int32_t product, int32_t category)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, BuildKeyPath(first_sub_key, second_sub_key, product, category),
                     DELETE | KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
        return false;
    }
    const bool ok = RegDeleteValue(key, value_name) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

LONG CopyRegistryTree(HKEY source, HKEY target_parent, const char* sub_key)
{
    registry::Transaction tx(target_parent);
    if (tx.status() != ERROR_SUCCESS) {
        return tx.status();
    }
    HKEY target = nullptr;
    if (const LONG rc = RegCreateKeyEx(target_parent, sub_key, KEY_ALL_ACCESS, &target); rc != ERROR_SUCCESS) {
        return rc;
    }
    const LONG rc = RegCopyTree(source, nullptr, target);
    RegCloseKey(target);
    // Commit is reached only after the whole tree was copied, and its own status is the result, so
    // a failed commit is reported as a failed copy.
    return rc != ERROR_SUCCESS ? rc : tx.Commit();
}

bool CopyStoreKey(const ISettingsProvider& source, const ISettingsProvider& target, const char* sub_key)
{
    const CString from = source.GetKeyPath();
    const CString to = target.GetKeyPath();
    // With both stores at the same path, an empty sub key means the data is already in place. A
    // named one would copy the tree into its own child, so it is refused.
    if (from.Compare(to) == 0) {
        return sub_key == nullptr || *sub_key == '\0';
    }
    HKEY src = nullptr;
    HKEY dst = nullptr;
    bool ok = false;
    // Both keys are opened, not created, so the copy fails when either store does not exist yet.
    // The null handles tell the clean-up below which of them were opened.
    if (RegOpenKeyEx(HKEY_CURRENT_USER, from, KEY_READ, &src) == ERROR_SUCCESS &&
        RegOpenKeyEx(HKEY_CURRENT_USER, to, KEY_ALL_ACCESS, &dst) == ERROR_SUCCESS) {
        ok = CopyRegistryTree(src, dst, sub_key) == ERROR_SUCCESS;
    }
    if (src) {
        RegCloseKey(src);
    }
    if (dst) {
        RegCloseKey(dst);
    }
    return ok;
}

void MigrateUserSettings(int32_t product)
{
    // Settings move only from product 1 to product 2, and only while product 2 has no key of its
    // own, so existing settings of the newer product are not overwritten.
    if (product != 2 || ProductKeyExists(nullptr, 2, 0) || !ProductKeyExists(nullptr, 1, 0)) {
        return;
    }
    HKEY src = nullptr;
    HKEY folder = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, BuildKeyPath(nullptr, nullptr, 1, 0), KEY_READ, &src) == ERROR_SUCCESS &&
        RegOpenKeyEx(HKEY_CURRENT_USER, CString("Software\\VEXLO") + GetProductFolder(2), KEY_ALL_ACCESS, &folder) ==
            ERROR_SUCCESS) {
        CopyRegistryTree(src, folder, "8.0");
    }
    if (src) {
        RegCloseKey(src);
    }
    if (folder) {
        RegCloseKey(folder);
    }
}

// Picks the highest version that is not below `lowest` and is strictly below `limit`; an empty
// text lifts that bound. With "8.0" and "9.0", sub keys 7.5, 8.2 and 9.0 give 8.2. An unsupported
// product throws before `out` is touched; otherwise `out` is empty when nothing is found.
std::string& FindInstallFolder(std::string& out, int32_t product, const CString& lowest, const CString& limit)
{
    if (product != 10) {
        throw std::runtime_error("This function is not yet implemented for the passed product");
    }
    const SuiteVersion limit_version(limit);
    // Starting from `lowest` makes one comparison serve as both the lower bound and the search for
    // the maximum. If no sub key qualifies, `lowest` itself is still tried below.
    SuiteVersion best(lowest);
    out.clear();
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\VEXLO\\Halvern", KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS) {
        return out;
    }
    char name[256];
    for (DWORD i = 0;; ++i) {
        // The call overwrites the length with the size of the name found, so it must be reset on
        // each pass.
        DWORD length = sizeof(name);
        const LONG rc = RegEnumKeyEx(key, i, name, &length);
        if (rc == ERROR_MORE_DATA) {
            // A name too long for the buffer is skipped; the index still advances, so the loop
            // cannot stall on it.
            continue;
        }
        if (rc != ERROR_SUCCESS) {
            break;
        }
        const SuiteVersion v{CString(name)};
        if (!best.m_strText.IsEmpty() && best.m_strText.CompareNoCase(name) != 0 && v < best) {
            continue;
        }
        if (!limit.IsEmpty() && !(v < limit_version)) {
            continue;
        }
        best = v;
    }
    if (!best.m_strText.IsEmpty()) {
        HKEY sub = nullptr;
        if (RegOpenKeyEx(key, best.m_strText, KEY_QUERY_VALUE, &sub) == ERROR_SUCCESS) {
            char folder[257] = {};
            // One byte less than the buffer holds, so the zeroed last byte always ends the text.
            // Registry strings may be stored without a terminator, hence the bounded length below.
            DWORD size = 256;
            if (RegQueryValueEx(sub, "InstallDir", nullptr, reinterpret_cast<BYTE*>(folder), &size) == ERROR_SUCCESS) {
                out.assign(folder, strnlen(folder, size));
            }
            RegCloseKey(sub);
        }
    }
    RegCloseKey(key);
    return out;
}

bool GetNucoraDataFolderFromMachine(CString& folder)
{
    CVEXLORegistry store(9, 0, HKEY_LOCAL_MACHINE, 0);
    return store.ReadValue(kNucoraData, folder);
}

bool GetNucoraDataFolder(CString& folder) { return read_nucora(kNucoraData, folder); }

bool GetNucoraProgramPath(CString& path) { return read_nucora(kNucoraPath, path); }

// The two writes are independent: an exception or failure in one does not stop the other, and one
// success is enough for true. An account without rights to the machine's store can thus still save
// its own value.
bool SetNucoraDataFolder(const CString& folder)
{
    bool machine_ok = false;
    bool user_ok = false;
    try {
        CVEXLORegistry machine(9, 0, HKEY_LOCAL_MACHINE, 0);
        machine_ok = machine.WriteValue(kNucoraData, folder) != 0;
    } catch (...) {
        machine_ok = false;
    }
    try {
        CVEXLORegistry user(9, 0, HKEY_CURRENT_USER, 0);
        user_ok = user.WriteValue(kNucoraData, folder) != 0;
    } catch (...) {
        user_ok = false;
    }
    return user_ok ? true : machine_ok;
}

bool CVEXLORegistry::GetProductReleaseVersion(const CString& product_name, const CString& version, CString* release,
                                              bool show_message)
{
    // The object is rebound to the product's key, so whatever key it held before is closed first
    // and is no longer available to later reads.
    if (m_hKey) {
        RegCloseKey(m_hKey);
        m_hKey = nullptr;
    }
    CString key_path;
    key_path.Format("Software\\VEXLO\\%s\\%s", product_name.GetString(), version.GetString());
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key_path, KEY_QUERY_VALUE, &m_hKey) != ERROR_SUCCESS) {
        m_hKey = nullptr;
    }
    CString found;
    if (m_hKey) {
        ReadValue("Release Version", found, "");
    }
    // Without a registry entry the version resource supplies the text, product version first. A
    // product version "8.2" with no file version gives "8.2.0000.00.00.0"; an exception leaves the
    // result empty.
    if (found.IsEmpty()) {
        try {
            VersionResource resource;
            resource.Open(CString());
            CString product_version;
            CString file_version;
            resource.QueryText("ProductVersion", product_version);
            resource.QueryText("FileVersion", file_version);
            if (!product_version.IsEmpty()) {
                found.Format("%s.%s", product_version.GetString(),
                             file_version.IsEmpty() ? "0000.00.00.0" : file_version.GetString());
            }
        } catch (...) {
            found.Empty();
        }
    }
    if (show_message) {
        // No message boxes here: the standard error stream carries the text.
        std::fprintf(stderr, "Product: %s\nVersion: %s\nProduct Release Version: %s\n", product_name.GetString(),
                     version.GetString(), found.IsEmpty() ? "[NOT FOUND]" : found.GetString());
    }
    // The caller's text is overwritten even when nothing was found, and is then empty.
    if (release) {
        *release = found;
    }
    return !found.IsEmpty();
}
