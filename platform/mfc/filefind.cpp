/*
 * Searches one folder for names that fit a wildcard pattern and hands the matches out one at a
 * time. FindFile reads the whole folder into m_found, with sizes and times, and sorts it, so later
 * changes on disk do not show. FindNextFile only advances m_next, and the getters read the entry
 * just before that index through current(). FindNextFile must therefore run once before the
 * getters have a match to report.
 */
#include "platform/mfc/filefind.h"

#include "platform/mfc/exceptions.h"

#include <algorithm>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

IMPLEMENT_DYNAMIC(CFileFind, CObject)

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// On a mismatch after a '*', that '*' takes one more character and matching restarts behind it.
// For "a*bc" on "abbc" the first try fails at the second 'b'; resume moves to index 2 and "bc"
// then fits to the end.
bool match(const char* p, const char* n)
{
    // Iterative '*' matching with one back-tracking point.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*n) {
        if (*p == '*') {
            star = p++;
            resume = n;
        } else if (*p == '?' || (*p && upper(*p) == upper(*n))) {
            ++p;
            ++n;
        } else if (star) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (*p == '*') {
        ++p;
    }
    // "x.*" also matches "x": a trailing ".*" may match nothing.
    if (p[0] == '.' && p[1] == '*') {
        p += 2;
        while (*p == '*') {
            ++p;
        }
    }
    return *p == '\0';
}

std::string upper_string(const CString& s)
{
    std::string u(s.view());
    std::transform(u.begin(), u.end(), u.begin(), upper);
    return u;
}

} // namespace

bool CFileFind::MatchesPattern(const char* pattern, const char* name)
{
    if (!pattern || !name) {
        return false;
    }
    const std::string p(pattern);
    if (p == "*.*") {
        return true;
    }
    return match(pattern, name);
}

BOOL CFileFind::FindFile(const char* name, DWORD)
{
    Close();
    CString request = name && *name ? CString(name) : CString("*.*");
    const int slash = std::max(request.ReverseFind('/'), request.ReverseFind('\\'));
    CString pattern = request.Mid(slash + 1);
    if (slash >= 0) {
        // A separator at index 0 is the root folder itself and must stay, or the root would be
        // empty. Keeping the caller's separator lets GetFilePath return "C:\data\a.txt" for a
        // search of "C:\data\*.txt".
        m_root = request.Left(slash == 0 ? 1 : slash);
        m_separator = request[slash];
    } else {
        char cwd[4096];
        m_root = getcwd(cwd, sizeof cwd) ? cwd : ".";
        m_separator = '/';
    }
    if (pattern.IsEmpty()) {
        return FALSE;
    }
    std::string folder(m_root.view());
    std::replace(folder.begin(), folder.end(), '\\', '/');
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        return FALSE;
    }
    while (const dirent* entry = readdir(dir)) {
        if (!MatchesPattern(pattern, entry->d_name)) {
            continue;
        }
        const std::string path = folder + "/" + entry->d_name;
        struct stat st = {};
        // stat follows symbolic links: a link to a folder counts as a folder, and a link whose
        // target is gone is left out.
        if (::stat(path.c_str(), &st) != 0) {
            continue;
        }
        Found f;
        f.name = entry->d_name;
        f.directory = S_ISDIR(st.st_mode);
        // Asks whether this process may write to the entry, which can differ from what the
        // permission bits suggest.
        f.read_only = access(path.c_str(), W_OK) != 0;
        f.size = f.directory ? 0 : static_cast<ULONGLONG>(st.st_size);
        f.mtime = static_cast<int64_t>(st.st_mtime);
        f.ctime = static_cast<int64_t>(st.st_ctime);
        f.atime = static_cast<int64_t>(st.st_atime);
        m_found.push_back(f);
    }
    closedir(dir);
    // Names that differ only in case compare equal here, and std::sort leaves their relative order
    // open.
    std::sort(m_found.begin(), m_found.end(),
              [](const Found& a, const Found& b) { return upper_string(a.name) < upper_string(b.name); });
    return m_found.empty() ? FALSE : TRUE;
}

// With two matches the first call returns TRUE and the second FALSE, though the second has just
// made the last match current. Further calls return FALSE and stay on that match.
BOOL CFileFind::FindNextFile()
{
    if (m_next >= m_found.size()) {
        return FALSE;
    }
    ++m_next;
    return m_next < m_found.size() ? TRUE : FALSE;
}

void CFileFind::Close()
{
    m_found.clear();
    m_next = 0;
    m_root.Empty();
}

const CFileFind::Found* CFileFind::current() const
{
    if (m_next == 0 || m_next > m_found.size()) {
        return nullptr;
    }
    return &m_found[m_next - 1];
}

CString CFileFind::GetFileName() const
{
    const Found* f = current();
    return f ? f->name : CString();
}

CString CFileFind::GetFilePath() const
{
    const Found* f = current();
    if (!f) {
        return CString();
    }
    CString path = m_root;
    // A root such as "/" already ends in a separator and must not get a second one.
    if (path.IsEmpty() || (path.Right(1) != "/" && path.Right(1) != "\\")) {
        path += m_separator;
    }
    return path + f->name;
}

CString CFileFind::GetFileTitle() const
{
    const CString name = GetFileName();
    const int dot = name.ReverseFind('.');
    // A dot at index 0 does not start an extension: ".profile" stays whole, while "a.tar.gz" gives
    // "a.tar".
    return dot <= 0 ? name : name.Left(dot);
}

ULONGLONG CFileFind::GetLength() const
{
    const Found* f = current();
    return f ? f->size : 0;
}

// Without a current match the result is FALSE and the caller's time is left as it was.
BOOL CFileFind::GetLastWriteTime(CTime& time) const
{
    const Found* f = current();
    if (f) {
        time = CTime(f->mtime);
    }
    return f ? TRUE : FALSE;
}

BOOL CFileFind::GetCreationTime(CTime& time) const
{
    const Found* f = current();
    if (f) {
        time = CTime(f->ctime);
    }
    return f ? TRUE : FALSE;
}

BOOL CFileFind::GetLastAccessTime(CTime& time) const
{
    const Found* f = current();
    if (f) {
        time = CTime(f->atime);
    }
    return f ? TRUE : FALSE;
}

BOOL CFileFind::IsDirectory() const
{
    const Found* f = current();
    return f && f->directory ? TRUE : FALSE;
}

BOOL CFileFind::IsDots() const
{
    const Found* f = current();
    return f && f->directory && (f->name == "." || f->name == "..") ? TRUE : FALSE;
}

BOOL CFileFind::IsReadOnly() const
{
    const Found* f = current();
    return f && f->read_only ? TRUE : FALSE;
}

BOOL CFileFind::IsHidden() const
{
    const Found* f = current();
    return f && f->name.GetLength() > 0 && f->name[0] == '.' && !IsDots() ? TRUE : FALSE;
}
