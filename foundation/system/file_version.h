// The string values and product version numbers of a program file's version record (see
// version_records.h), looked up under language and code-page blocks that the caller names.
#pragma once

#include "platform/mfc/collections.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/object.h"
#include "platform/win32/win32_types.h"

#include <cstdint>
#include <vector>

class CFileVersion : public CObject {
    DECLARE_DYNAMIC(CFileVersion)

public:
    // The running program, blocks "040904B0" and "040904E4".
    CFileVersion();
    CFileVersion(const char* file_name, const char* block);
    CFileVersion(const char* file_name, const char* first_block, const char* second_block);
    CFileVersion(const char* file_name, const CStringArray& blocks);
    ~CFileVersion() override;

    // The value of the first block that holds the key; that block then becomes the only one
    // tried. Empty without a record or when no block holds the key.
    CString GetStringValue(const CString& key);
    CString GetComments() { return GetStringValue("Comments"); }
    CString GetCompanyName() { return GetStringValue("CompanyName"); }
    CString GetFileDescription() { return GetStringValue("FileDescription"); }
    CString GetFileVersion() { return GetStringValue("FileVersion"); }
    CString GetInternalName() { return GetStringValue("InternalName"); }
    CString GetLegalNotice() { return GetStringValue("LegalCopyright"); }
    CString GetLegalTrademarks() { return GetStringValue("LegalTrademarks"); }
    CString GetOriginalFilename() { return GetStringValue("OriginalFilename"); }
    CString GetPrivateBuild() { return GetStringValue("PrivateBuild"); }
    CString GetProductName() { return GetStringValue("ProductName"); }
    CString GetProductVersion() { return GetStringValue("ProductVersion"); }
    CString GetSpecialBuild() { return GetStringValue("SpecialBuild"); }

    // The fixed product version as four numbers (all 0 and false without one).
    bool GetProductVersionNumbers(uint32_t& major, uint32_t& minor, uint32_t& third, uint32_t& fourth) const;
    // Replaces the held record; non-zero when one was read.
    int32_t LoadFile(const char* file_name);

    // The block names still tried, in order.
    const CStringArray& GetBlockNames() const { return m_blocks; }

private:
    std::vector<BYTE> m_data;
    bool m_hasData = false;
    CStringArray m_blocks;
};
