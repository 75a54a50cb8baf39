/*
 * Reads version records in two ways. ModuleVersionInfo reads at construction and copies the fixed
 * numbers and some strings into members, so the plain getters still answer after Release, while
 * GetFixedFileInfo and QueryText need the block itself. VersionResource keeps only the raw block
 * and looks strings up on demand under one fixed block name; its Open picks the file and Reload
 * reads it.
 */
#include "foundation/system/module_version.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/stat.h>

ModuleVersionInfo::ModuleVersionInfo(const char* file_name)
{
    if (file_name) {
        // Copies at most 519 characters, so the last byte of the zeroed array remains as
        // terminator.
        std::strncpy(m_fileName, file_name, kTextLength - 1);
    }
    read();
}

bool ModuleVersionInfo::Reload()
{
    // The old values go before the read, so a failed reload leaves zeros and empty texts instead
    // of stale ones. The file name is kept.
    Release();
    std::memset(m_fileVersion, 0, sizeof(m_fileVersion));
    std::memset(m_productVersion, 0, sizeof(m_productVersion));
    m_fileFlags = m_fileOS = m_fileType = m_fileSubtype = 0;
    m_companyName[0] = m_productName[0] = m_fileDescription[0] = '\0';
    return read();
}

void ModuleVersionInfo::Release() { m_block.clear(); }

bool ModuleVersionInfo::read()
{
    const DWORD size = GetFileVersionInfoSize(m_fileName);
    if (size == 0) {
        return false;
    }
    // The extra byte stays zero, since the read below is told only the record's own size.
    m_block.assign(size + 1, 0);
    if (!GetFileVersionInfo(m_fileName, size, m_block.data())) {
        m_block.clear();
        return false;
    }
    VS_FIXEDFILEINFO fixed{};
    if (VerQueryFixed(m_block.data(), m_block.size(), fixed)) {
        m_fileVersion[0] = HIWORD(fixed.dwFileVersionMS);
        m_fileVersion[1] = LOWORD(fixed.dwFileVersionMS);
        m_fileVersion[2] = HIWORD(fixed.dwFileVersionLS);
        m_fileVersion[3] = LOWORD(fixed.dwFileVersionLS);
        m_productVersion[0] = HIWORD(fixed.dwProductVersionMS);
        m_productVersion[1] = LOWORD(fixed.dwProductVersionMS);
        m_productVersion[2] = HIWORD(fixed.dwProductVersionLS);
        m_productVersion[3] = LOWORD(fixed.dwProductVersionLS);
        m_fileFlags = fixed.dwFileFlags;
        m_fileOS = fixed.dwFileOS;
        m_fileType = fixed.dwFileType;
        m_fileSubtype = fixed.dwFileSubtype;
    }
    // The results are ignored: a missing string leaves its member empty, and the read still counts
    // as a success.
    QueryText("CompanyName", m_companyName, kTextLength);
    QueryText("FileDescription", m_fileDescription, kTextLength);
    QueryText("ProductName", m_productName, kTextLength);
    return true;
}

bool ModuleVersionInfo::GetFileVersion(WORD parts[4]) const
{
    // The size is taken from the member because an array parameter is only a pointer. The call
    // succeeds even when no record was read, and the parts are then 0.
    std::memcpy(parts, m_fileVersion, sizeof(m_fileVersion));
    return true;
}

bool ModuleVersionInfo::GetProductVersion(WORD parts[4]) const
{
    std::memcpy(parts, m_productVersion, sizeof(m_productVersion));
    return true;
}

bool ModuleVersionInfo::GetFileFlags(DWORD& value) const
{
    value = m_fileFlags;
    return true;
}
bool ModuleVersionInfo::GetFileOS(DWORD& value) const
{
    value = m_fileOS;
    return true;
}
bool ModuleVersionInfo::GetFileType(DWORD& value) const
{
    value = m_fileType;
    return true;
}
bool ModuleVersionInfo::GetFileSubtype(DWORD& value) const
{
    value = m_fileSubtype;
    return true;
}

bool ModuleVersionInfo::copy_text(const char* text, char* buffer, size_t length)
{
    if (buffer == nullptr) {
        return false;
    }
    std::memset(buffer, 0, length);
    // With length 10 at most 8 characters are copied, and the memset above supplies the terminator
    // that strncpy may omit. The test keeps length - 2 from wrapping round for lengths 0 and 1.
    if (length >= 2) {
        std::strncpy(buffer, text, length - 2);
    }
    return true;
}

bool ModuleVersionInfo::GetCompanyName(char* buffer, size_t length) const
{
    return copy_text(m_companyName, buffer, length);
}
bool ModuleVersionInfo::GetFileDescription(char* buffer, size_t length) const
{
    return copy_text(m_fileDescription, buffer, length);
}
bool ModuleVersionInfo::GetProductName(char* buffer, size_t length) const
{
    return copy_text(m_productName, buffer, length);
}

bool ModuleVersionInfo::GetFixedFileInfo(VS_FIXEDFILEINFO& info) const
{
    return !m_block.empty() && VerQueryFixed(m_block.data(), m_block.size(), info);
}

bool ModuleVersionInfo::QueryText(const char* key, char* buffer, size_t length) const
{
    if (m_block.empty() || key == nullptr || buffer == nullptr || length == 0) {
        return false;
    }
    std::vector<std::pair<WORD, WORD>> translations;
    if (!VerQueryTranslations(m_block.data(), m_block.size(), translations)) {
        return false;
    }
    char block[9];
    // The pair 0x0409, 0x04b0 gives "040904b0": eight digits and the terminator fill the nine
    // bytes exactly.
    std::snprintf(block, sizeof(block), "%04x%04x", translations[0].first, translations[0].second);
    std::string value;
    if (!VerQueryString(m_block.data(), m_block.size(), std::string("\\StringFileInfo\\") + block + "\\" + key, value)) {
        return false;
    }
    // One byte is kept for the terminator: length 10 takes 9 characters of a longer value. No more
    // than 519 are copied, however large the buffer is.
    const size_t n = std::min(value.size(), std::min(length - 1, kTextLength - 1));
    std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
    return true;
}

bool VersionResource::Open(const CString& file_name)
{
    // Dropped here because Reload returns on a zero size before it touches the block or the flag.
    Release();
    struct stat st {};
    if (!file_name.IsEmpty() && ::stat(file_name, &st) == 0) {
        m_strFileName = file_name;
    } else {
        m_strFileName = CString(std::string_view(GetRunningProgramPath()).substr(0, 260));
    }
    return Reload();
}

bool VersionResource::Reload()
{
    m_nSize = GetFileVersionInfoSize(m_strFileName);
    if (m_nSize == 0) {
        return false;
    }
    m_block.assign(m_nSize, 0);
    m_bLoaded = TRUE;
    if (!GetFileVersionInfo(m_strFileName, m_nSize, m_block.data())) {
        Release();
        return false;
    }
    return true;
}

void VersionResource::Release()
{
    m_block.clear();
    m_bLoaded = FALSE;
}

bool VersionResource::QueryText(const CString& key, CString& text) const
{
    text.Empty();
    if (!m_bLoaded) {
        return false;
    }
    std::string value;
    char query[300];
    // 1033 is 0x0409 and 1200 is 0x04b0, which makes the block name "040904b0". An overlong key is
    // cut to fit the query buffer.
    std::snprintf(query, sizeof(query), "\\StringFileInfo\\%04x%04x\\%s", 1033, 1200, key.GetString());
    if (!VerQueryString(m_block.data(), m_block.size(), query, value)) {
        return false;
    }
    text = CString(std::string_view(value));
    return true;
}
