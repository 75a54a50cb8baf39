// Searching a folder for names that match a pattern, as the classic finder does: the last
// part of the path may hold the wildcards '*' and '?', compared without regard to ASCII case;
// "*.*" and "*" match every name, "." and ".." included (IsDots tells them). Matches come in
// the order of their upper-cased names. Backslashes count as separators.
//
//   CFileFind finder;
//   BOOL more = finder.FindFile("C:\\data\\*.txt");
//   while (more) {
//       more = finder.FindNextFile();   // makes the next match current
//       use(finder.GetFilePath());
//   }
#pragma once

#include "platform/mfc/cstring.h"
#include "platform/mfc/datetime.h"
#include "platform/mfc/object.h"

#include <vector>

class CFileFind : public CObject {
    DECLARE_DYNAMIC(CFileFind)

public:
    CFileFind() = default;
    ~CFileFind() override = default;

    // Starts a search (null: "*.*" in the current folder); FALSE when nothing matches.
    virtual BOOL FindFile(const char* name = nullptr, DWORD unused = 0);
    // Makes the next match current; FALSE when that match is the last one.
    virtual BOOL FindNextFile();
    void Close();

    CString GetFileName() const;
    CString GetFilePath() const;
    // The name without its extension.
    CString GetFileTitle() const;
    // The folder searched.
    CString GetRoot() const { return m_root; }
    ULONGLONG GetLength() const;
    BOOL GetLastWriteTime(CTime& time) const;
    BOOL GetCreationTime(CTime& time) const;
    BOOL GetLastAccessTime(CTime& time) const;
    BOOL IsDirectory() const;
    BOOL IsDots() const;
    BOOL IsReadOnly() const;
    BOOL IsHidden() const;
    BOOL IsArchived() const { return !IsDirectory(); }
    BOOL IsNormal() const { return !IsDirectory() && !IsReadOnly() && !IsHidden(); }

    // Windows-style wildcard match of one name, ASCII case folded.
    static bool MatchesPattern(const char* pattern, const char* name);

private:
    struct Found {
        CString name;
        bool directory;
        bool read_only;
        ULONGLONG size;
        int64_t mtime, ctime, atime;
    };
    const Found* current() const;

    CString m_root;
    char m_separator = '\\';
    std::vector<Found> m_found;
    size_t m_next = 0; // index of the match FindNextFile makes current
};
