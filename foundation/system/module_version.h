// Two small readers of a program file's version record (version_records.h): a fixed-size
// record for the crash log, and the text queries of the US-English Unicode string block.
#pragma once

#include "foundation/system/version_records.h"
#include "platform/mfc/cstring.h"
#include "platform/win32/win32_types.h"

#include <cstddef>
#include <vector>

class ModuleVersionInfo {
public:
    static constexpr size_t kTextLength = 520;

    // Reads the record of the file (a null or empty name reads nothing).
    explicit ModuleVersionInfo(const char* file_name);
    bool Reload();
    void Release();

    bool GetFileVersion(WORD parts[4]) const;
    bool GetProductVersion(WORD parts[4]) const;
    bool GetFileFlags(DWORD& value) const;
    bool GetFileOS(DWORD& value) const;
    bool GetFileType(DWORD& value) const;
    bool GetFileSubtype(DWORD& value) const;
    // The buffer is zero-filled and gets at most length - 2 characters; false for a null one.
    bool GetCompanyName(char* buffer, size_t length) const;
    bool GetFileDescription(char* buffer, size_t length) const;
    bool GetProductName(char* buffer, size_t length) const;
    // False without a record or without a fixed part.
    bool GetFixedFileInfo(VS_FIXEDFILEINFO& info) const;
    // A string of the record's first translation, cut to the buffer; false without a record,
    // translation table or value.
    bool QueryText(const char* key, char* buffer, size_t length) const;

    const char* GetFileName() const { return m_fileName; }

private:
    bool read();
    static bool copy_text(const char* text, char* buffer, size_t length);

    std::vector<BYTE> m_block;
    WORD m_fileVersion[4] = {};
    WORD m_productVersion[4] = {};
    DWORD m_fileFlags = 0;
    DWORD m_fileOS = 0;
    DWORD m_fileType = 0;
    DWORD m_fileSubtype = 0;
    char m_fileName[kTextLength] = {};
    char m_companyName[kTextLength] = {};
    char m_productName[kTextLength] = {};
    char m_fileDescription[kTextLength] = {};
};

class VersionResource {
public:
    VersionResource() = default;
    ~VersionResource() = default;

    // The named file's record, or the running program's when no such file exists.
    bool Open(const CString& file_name);
    bool Reload();
    void Release();
    bool IsLoaded() const { return m_bLoaded != 0; }
    // The key's value in block 040904b0; the text is emptied when there is none.
    bool QueryText(const CString& key, CString& text) const;

private:
    CString m_strFileName;
    BOOL m_bLoaded = FALSE;
    std::vector<BYTE> m_block;
    DWORD m_nSize = 0;
};
