/*
 * Loads a file's version record into a byte buffer and answers string and product-number queries
 * from it. The constructors first fill the list of block names and then call LoadFile. A string
 * query walks that list in order and shrinks it after a hit in a later block, so queries change
 * state. After a failed load they give empty text or zeros.
 */
#include "foundation/system/file_version.h"

#include "foundation/system/version_records.h"

#include <string>

IMPLEMENT_DYNAMIC(CFileVersion, CObject)

CFileVersion::CFileVersion()
{
    m_blocks.Add("040904B0");
    m_blocks.Add("040904E4");
    LoadFile(GetRunningProgramPath().c_str());
}

CFileVersion::CFileVersion(const char* file_name, const char* block)
{
    m_blocks.Add(block);
    LoadFile(file_name);
}

CFileVersion::CFileVersion(const char* file_name, const char* first_block, const char* second_block)
{
    m_blocks.Add(first_block);
    m_blocks.Add(second_block);
    LoadFile(file_name);
}

CFileVersion::CFileVersion(const char* file_name, const CStringArray& blocks)
{
    for (INT_PTR i = 0; i < blocks.GetSize(); ++i) {
        m_blocks.Add(blocks[i]);
    }
    LoadFile(file_name);
}

CFileVersion::~CFileVersion()
{
    m_data.clear();
    m_blocks.RemoveAll();
}

// The block names are left alone, so a list narrowed by an earlier query stays narrowed for the
// next file.
int32_t CFileVersion::LoadFile(const char* file_name)
{
    m_data.clear();
    m_hasData = false;
    const DWORD size = GetFileVersionInfoSize(file_name);
    if (size == 0) {
        return 0;
    }
    m_data.resize(size);
    if (!GetFileVersionInfo(file_name, size, m_data.data())) {
        m_data.clear();
        return 0;
    }
    m_hasData = true;
    return 1;
}

CString CFileVersion::GetStringValue(const CString& key)
{
    if (!m_hasData) {
        return CString();
    }
    for (INT_PTR i = 0; i < m_blocks.GetSize(); ++i) {
        std::string value;
        const std::string query = std::string("\\StringFileInfo\\") + m_blocks[i].GetString() + "\\" + key.GetString();
        if (VerQueryString(m_data.data(), m_data.size(), query, value)) {
            if (i != 0) {
                // Copied first, because RemoveAll destroys the element it is read from.
                const CString found = m_blocks[i];
                m_blocks.RemoveAll();
                m_blocks.Add(found);
            }
            return CString(std::string_view(value));
        }
    }
    return CString();
}

bool CFileVersion::GetProductVersionNumbers(uint32_t& major, uint32_t& minor, uint32_t& third,
                                            uint32_t& fourth) const
{
    major = minor = third = fourth = 0;
    VS_FIXEDFILEINFO fixed{};
    if (!m_hasData || !VerQueryFixed(m_data.data(), m_data.size(), fixed)) {
        return false;
    }
    // Each 32-bit half packs two 16-bit numbers, the high one first: 0x00020005 gives major 2 and
    // minor 5.
    major = fixed.dwProductVersionMS >> 16;
    minor = fixed.dwProductVersionMS & 0xFFFF;
    third = fixed.dwProductVersionLS >> 16;
    fourth = fixed.dwProductVersionLS & 0xFFFF;
    return true;
}
