/*
 * Checks the product key functions against a private settings store: parsing and ordering of
 * version texts, the search for an install folder, copying, deleting and migrating key trees, and
 * the folder and release version lookups. The tests plant values straight into the store, call a
 * function, then look at its result or at the keys it left. Within a test the steps build on the
 * keys left by earlier ones, so their order matters.
 */
#include "foundation/settings/product_keys.h"
#include "foundation/system/version_records.h"
#include "platform/registry/tests/store_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using registry_test::PrivateStore;

// Creates the key if needed and stores the text with its closing zero, hence the length plus one.
// `view` adds a registry view flag to the access rights. A failed ASSERT returns from this helper
// only; the calling test carries on.
void set_text(HKEY root, const char* path, const char* name, const char* text, REGSAM view = 0)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(root, path, KEY_ALL_ACCESS | view, &key), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, name, REG_SZ, reinterpret_cast<const BYTE*>(text), static_cast<DWORD>(strlen(text) + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// Opens without creating, so asking leaves the store unchanged. Building a CVEXLORegistry for the
// same question would create the path.
bool key_exists(const char* path)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, path, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

TEST(SuiteVersionText, PartsAndOrder)
{
    struct Case {
        const char* text;
        int32_t parts[4];
    };
    // Parts may be separated by ".", "-", "_" or a space. An empty part ends the reading, so
    // "1..2" keeps only the 1, while a part too large for 32 bits is capped and the next part is
    // still read.
    const Case cases[] = {
        {"1.2", {1, 2, 0, 0}},     {"2.10.3.4", {2, 10, 3, 4}}, {"a1", {0, 0, 0, 0}},
        {"1..2", {1, 0, 0, 0}},    {"3-4_5 6", {3, 4, 5, 6}},   {"99999999999.1", {INT32_MAX, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        const SuiteVersion v{CString(c.text)};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(v.m_nParts[i], c.parts[i]) << c.text << " part " << i;
        }
    }
    // Parts compare as numbers: 3 is below 10, though as text "2.3" sorts after "2.10".
    EXPECT_TRUE(SuiteVersion(CString("2.3")) < SuiteVersion(CString("2.10")));
    // Missing parts count as 0, so "3" equals "3.0" and neither is less.
    EXPECT_FALSE(SuiteVersion(CString("3.0")) < SuiteVersion(CString("3")));
}

TEST_F(PrivateStore, InstallFolderOfTheHighestVersionInRange)
{
    for (const char* v : {"1.0", "2.3", "2.10", "3.0"}) {
        set_text(HKEY_LOCAL_MACHINE, (std::string("SOFTWARE\\VEXLO\\Halvern\\") + v).c_str(), "InstallDir",
                 (std::string("/opt/halvern-") + v).c_str());
    }
    struct Case {
        const char* lowest;
        const char* limit;
        const char* expected;
    };
    // The lowest version is included and the limit is not: from 2.0 up to 3.0 leaves 2.3 and 2.10,
    // and 2.10 wins.
    const Case cases[] = {
        {"2.0", "3.0", "/opt/halvern-2.10"},
        {"2.0", "", "/opt/halvern-3.0"},
        {"4.0", "", ""},   // nothing qualifies and there is no 4.0
        {"2.3", "2.4", "/opt/halvern-2.3"},
    };
    for (const auto& c : cases) {
        std::string out = "stale";
        EXPECT_EQ(FindInstallFolder(out, 10, c.lowest, c.limit), c.expected) << c.lowest << " " << c.limit;
    }
    // The best sub-key without an "InstallDir": empty.
    set_text(HKEY_LOCAL_MACHINE, "SOFTWARE\\VEXLO\\Halvern\\5.0", "Other", "x");
    std::string out = "stale";
    // 5.0 is now the highest match, and the search does not fall back to 3.0, which has a folder.
    EXPECT_EQ(FindInstallFolder(out, 10, "2.0", ""), "");
    try {
        FindInstallFolder(out, 3, "", "");
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "This function is not yet implemented for the passed product");
    }
}

TEST_F(PrivateStore, CopyingDeletingAndMigratingProductKeys)
{
    {
        CVEXLORegistry a(CString("A"), 2, 3, HKEY_CURRENT_USER, 0);
        CVEXLORegistry same(CString("A"), 2, 3, HKEY_CURRENT_USER, 0);
        // Both stores name the same key: copying it onto itself counts as done, but copying it
        // into its own sub-key is refused.
        EXPECT_TRUE(CopyStoreKey(a, same, ""));
        EXPECT_FALSE(CopyStoreKey(a, same, "Sub"));
        ASSERT_TRUE(a.WriteValue("v", 5));
        CVEXLORegistry b(CString("B"), 2, 3, HKEY_CURRENT_USER, 0);
        EXPECT_TRUE(CopyStoreKey(a, b, "FromA"));
        // This store reads from "B\FromA\Settings", so finding v there shows that the copy took
        // the "Settings" sub-key of A along.
        CVEXLORegistry copied(CString("B"), CString("FromA"), 2, 3, HKEY_CURRENT_USER, 0);
        int v = 0;
        EXPECT_TRUE(copied.ReadValue("v", v));
        EXPECT_EQ(v, 5);
        // A key copied into a sub-key of itself does not recurse into the new sub-key.
        EXPECT_TRUE(CopyStoreKey(b, CVEXLORegistry(CString("B"), CString("FromA"), 2, 3, HKEY_CURRENT_USER, 0), "Again"));
        EXPECT_TRUE(key_exists("Software\\VEXLO\\NIVRa\\8.0\\Drivers\\B\\FromA\\Again\\FromA\\Settings"));
        EXPECT_FALSE(key_exists("Software\\VEXLO\\NIVRa\\8.0\\Drivers\\B\\FromA\\Again\\FromA\\Again"));
    }
    EXPECT_TRUE(ProductKeyExists("A", 2, 3));
    // A value of the product key itself, not of its "\Settings" sub-key.
    set_text(HKEY_CURRENT_USER, "Software\\VEXLO\\NIVRa\\8.0\\Drivers\\A", "top", "1");
    EXPECT_TRUE(DeleteProductValue("A", nullptr, "top", 2, 3));
    // v does exist, but WriteValue put it in "A\Settings", where this call does not look.
    EXPECT_FALSE(DeleteProductValue("A", nullptr, "v", 2, 3));
    DeleteProductKey("A", 2, 3);
    EXPECT_FALSE(ProductKeyExists("A", 2, 3));
    // Naming a second sub-key removes only that branch; its parent B stays.
    DeleteProductKey("B", "FromA", 2, 3);
    EXPECT_FALSE(key_exists("Software\\VEXLO\\NIVRa\\8.0\\Drivers\\B\\FromA"));
    EXPECT_TRUE(key_exists("Software\\VEXLO\\NIVRa\\8.0\\Drivers\\B"));
    // Removes the 8.0 tree built above, because its presence would stop the migration tested next.
    RegDeleteTree(HKEY_CURRENT_USER, "Software");

    // First run: 7.0's tree goes to 8.0; once 8.0 exists nothing changes.
    set_text(HKEY_CURRENT_USER, "Software\\VEXLO\\NIVRa\\7.0\\Drivers\\X\\Settings", "old", "seven");
    // Product 3 must not migrate the tree of product 2.
    MigrateUserSettings(3);
    EXPECT_FALSE(ProductKeyExists(nullptr, 2, 0));
    MigrateUserSettings(2);
    CString text;
    EXPECT_TRUE(QueryRegistryString(HKEY_CURRENT_USER, "Software\\VEXLO\\NIVRa\\8.0\\Drivers\\X\\Settings", "old", text));
    EXPECT_STREQ(text, "seven");
    // Added to 7.0 after the migration, so its absence from 8.0 shows that the second call copied
    // nothing.
    set_text(HKEY_CURRENT_USER, "Software\\VEXLO\\NIVRa\\7.0", "later", "x");
    MigrateUserSettings(2);
    EXPECT_FALSE(QueryRegistryString(HKEY_CURRENT_USER, "Software\\VEXLO\\NIVRa\\8.0", "later", text));
}

TEST_F(PrivateStore, CoreLibraryFoldersAndReleaseVersion)
{
    CString folder("before");
    EXPECT_FALSE(GetNucoraDataFolder(folder));
    // Stored in the 32-bit view only: the machine lookup misses it, while the general lookup still
    // finds it.
    set_text(HKEY_LOCAL_MACHINE, "Software\\VEXLO\\Nucora\\2.0", "VEXLO_NUCORA2_DATA", "/data32", KEY_WOW64_32KEY);
    EXPECT_FALSE(GetNucoraDataFolderFromMachine(folder));
    EXPECT_TRUE(GetNucoraDataFolder(folder));
    EXPECT_STREQ(folder, "/data32");
    EXPECT_TRUE(SetNucoraDataFolder("/data"));
    EXPECT_TRUE(GetNucoraDataFolderFromMachine(folder));
    EXPECT_STREQ(folder, "/data");
    set_text(HKEY_CURRENT_USER, "Software\\VEXLO\\Nucora\\2.0", "VEXLO_NUCORA2_PATH", "/bin/nucora");
    EXPECT_TRUE(GetNucoraProgramPath(folder));
    EXPECT_STREQ(folder, "/bin/nucora");

    SetProgramVersionRecord("[040904b0]\nProductVersion = 8.5\n");
    CVEXLORegistry store(2, 0, HKEY_CURRENT_USER, 0);
    CString release;
    // No "Release Version" is stored yet, so the text is built from the program's version record,
    // with 8.5 filled out by zero parts.
    EXPECT_TRUE(store.GetProductReleaseVersion("NIVRa", "8.0", &release, false));
    EXPECT_STREQ(release, "8.5.0000.00.00.0");
    set_text(HKEY_LOCAL_MACHINE, "Software\\VEXLO\\NIVRa\\8.0", "Release Version", "8.0.1234");
    // Once stored, the value in the machine's tree wins over the version record.
    EXPECT_TRUE(store.GetProductReleaseVersion("NIVRa", "8.0", &release, false));
    EXPECT_STREQ(release, "8.0.1234");
    SetProgramVersionRecord("");
    EXPECT_FALSE(store.GetProductReleaseVersion("Pelorn", "2.0", &release, false));
    // A failed lookup clears the text left by the previous call.
    EXPECT_TRUE(release.IsEmpty());
}

} // namespace
