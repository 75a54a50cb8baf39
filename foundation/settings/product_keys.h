// Operations over whole product keys of the settings store: existence, deletion, copying of
// key trees, the first-run copy of a user's settings to a new product version, install folders
// of versioned products and the core library's folders.
#pragma once

#include "foundation/settings/registry_settings.h"

#include <cstdint>
#include <string>

// A version text and its four parts: an integer, then three times one separator character
// and an integer; parts that cannot be read are 0. Ordered by the parts.
struct SuiteVersion {
    SuiteVersion() = default;
    explicit SuiteVersion(const CString& text);
    CString m_strText;
    int32_t m_nParts[4] = {};
};
bool operator<(const SuiteVersion& a, const SuiteVersion& b);

bool ProductKeyExists(const char* first_sub_key, int32_t product, int32_t category);
void DeleteProductKey(const char* first_sub_key, int32_t product, int32_t category);
void DeleteProductKey(const char* first_sub_key, const char* second_sub_key, int32_t product, int32_t category);
// The value of the product key itself (not of its "\Settings" sub-key).
bool DeleteProductValue(const char* first_sub_key, const char* second_sub_key, const char* value_name,
                        int32_t product, int32_t category);
// Copies the user's tree at the source store's key path into the sub-key of the target's key
// path; equal paths copy nothing (true exactly for an empty sub-key name).
bool CopyStoreKey(const ISettingsProvider& source, const ISettingsProvider& target, const char* sub_key);
// Copies the source key's values and sub-keys into the sub-key (created when missing) of the
// target parent, in one transaction; a copy into a key of its own tree does not descend into
// itself. 0 or the error code.
LONG CopyRegistryTree(HKEY source, HKEY target_parent, const char* sub_key);
// Product 2 only: copies the user's product-1 tree to version 8.0 when 8.0 has no key yet.
void MigrateUserSettings(int32_t product);
// The "InstallDir" of the highest installed version of the product that is not below `lowest`
// and below `limit` (an empty text: no bound). Only product 10 is known; others throw
// std::runtime_error.
std::string& FindInstallFolder(std::string& out, int32_t product, const CString& lowest, const CString& limit);

bool GetNucoraDataFolderFromMachine(CString& folder);
// The user's value, then the machine's, then the machine's 32-bit view.
bool GetNucoraDataFolder(CString& folder);
bool GetNucoraProgramPath(CString& path);
// Writes the machine's value, then the user's; true when the user's write succeeded, else the
// machine's result.
bool SetNucoraDataFolder(const CString& folder);
