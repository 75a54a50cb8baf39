// Binary files of the classic code: CFile over a POSIX descriptor and the growable memory
// file CMemFile. Errors are CFileException* with the cause and the errno value, except that
// CMemFile raises CMemoryException* when it cannot grow.
//
// Paths: a backslash in a path is taken as a folder separator. Sharing modes are kept with
// advisory locks (flock) that every CFile takes: shareExclusive, and shareDenyRead /
// shareDenyWrite for a file opened with write access, take an exclusive lock; shareDenyRead /
// shareDenyWrite for a read-only open take a shared lock; shareDenyNone takes none. A lock that
// is not granted at once fails the open with sharingViolation.
#pragma once

#include "platform/mfc/cstring.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/object.h"
#include "platform/mfc/datetime.h"

struct CFileStatus {
    CTime m_ctime;          // creation (status change here)
    CTime m_mtime;          // last modification
    CTime m_atime;          // last access
    ULONGLONG m_size = 0;
    BYTE m_attribute = 0;   // CFile::Attribute bits
    char m_szFullName[4096] = {};
};

class CFile : public CObject {
    DECLARE_DYNAMIC(CFile)

public:
    enum OpenFlags : UINT {
        modeRead = 0x00000,
        modeWrite = 0x00001,
        modeReadWrite = 0x00002,
        shareCompat = 0x00000,
        shareExclusive = 0x00010,
        shareDenyWrite = 0x00020,
        shareDenyRead = 0x00030,
        shareDenyNone = 0x00040,
        modeNoInherit = 0x00080,
        modeCreate = 0x01000,
        modeNoTruncate = 0x02000,
        typeText = 0x04000,
        typeBinary = 0x08000,
        osNoBuffer = 0x10000,
        osWriteThrough = 0x20000,
        osRandomAccess = 0x40000,
        osSequentialScan = 0x80000,
        // This platform's own: a symbolic link in the file's place is refused (ELOOP), never
        // followed. For output files in folders where others might plant links.
        modeNoFollow = 0x100000,
    };
    enum Attribute : BYTE {
        normal = 0x00,
        readOnly = 0x01,
        hidden = 0x02,
        system = 0x04,
        volume = 0x08,
        directory = 0x10,
        archive = 0x20,
    };
    enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };

    static constexpr int hFileNull = -1;

    CFile();
    // Opens or throws CFileException*.
    CFile(const char* file_name, UINT open_flags);
    ~CFile() override;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // FALSE on failure, with the cause in *error when given.
    virtual BOOL Open(const char* file_name, UINT open_flags, CFileException* error = nullptr);
    // As Open, for a descriptor `fd` that the caller opened itself (relative to a held folder,
    // refusing anything but a regular file) with the access of `open_flags` and without
    // truncation: takes the sharing lock of `open_flags` and truncates as Open does. The object
    // owns `fd` from the call on: it is closed on failure. `file_name` names the file in
    // messages and GetFilePath.
    BOOL Adopt(int fd, const char* file_name, UINT open_flags, CFileException* error = nullptr);

    virtual UINT Read(void* buffer, UINT count);
    virtual void Write(const void* buffer, UINT count);
    virtual ULONGLONG Seek(LONGLONG offset, UINT from);
    void SeekToBegin() { Seek(0, begin); }
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    virtual ULONGLONG GetLength() const;
    virtual void SetLength(ULONGLONG new_length);
    virtual ULONGLONG GetPosition() const;
    virtual void Flush();
    virtual void Close();
    // Closes without raising errors.
    virtual void Abort();

    virtual CString GetFilePath() const { return m_strFileName; }
    virtual void SetFilePath(const char* path);
    // The name after the last separator.
    virtual CString GetFileName() const;
    // The name without its extension.
    virtual CString GetFileTitle() const;
    BOOL GetStatus(CFileStatus& status) const;

    static void Remove(const char* file_name);
    static void Rename(const char* old_name, const char* new_name);
    static BOOL GetStatus(const char* file_name, CFileStatus& status);

    int m_hFile = hFileNull;
    BOOL m_bCloseOnDelete = FALSE;

protected:
    [[noreturn]] void throw_errno(int error) const;

    CString m_strFileName;
};

class CMemFile : public CFile {
    DECLARE_DYNAMIC(CMemFile)

public:
    // An empty file that grows by grow_bytes (0: cannot grow).
    explicit CMemFile(UINT grow_bytes = 1024);
    // A file over the caller's buffer; see Attach.
    CMemFile(BYTE* buffer, UINT buffer_size, UINT grow_bytes = 0);
    ~CMemFile() override;

    // Uses the caller's buffer: with grow_bytes 0 the file holds buffer_size bytes and cannot
    // grow; otherwise it starts empty and grows through Realloc. The buffer is not freed.
    void Attach(BYTE* buffer, UINT buffer_size, UINT grow_bytes = 0);
    // Gives the buffer back and leaves the file empty.
    BYTE* Detach();

    UINT Read(void* buffer, UINT count) override;
    void Write(const void* buffer, UINT count) override;
    ULONGLONG Seek(LONGLONG offset, UINT from) override;
    ULONGLONG GetLength() const override { return m_nFileSize; }
    void SetLength(ULONGLONG new_length) override;
    ULONGLONG GetPosition() const override { return m_nPosition; }
    void Flush() override {}
    void Close() override;
    void Abort() override { Close(); }

protected:
    // Memory hooks; a derived class may keep the bytes elsewhere. Realloc returns null when it
    // cannot grow, which raises CMemoryException*.
    virtual BYTE* Alloc(SIZE_T bytes);
    virtual BYTE* Realloc(BYTE* buffer, SIZE_T bytes);
    virtual BYTE* Memcpy(BYTE* target, const BYTE* source, SIZE_T count);
    virtual void Free(BYTE* buffer);
    // Makes the buffer hold at least new_length bytes, growing by whole grow steps.
    virtual void GrowFile(SIZE_T new_length);

    UINT m_nGrowBytes;
    SIZE_T m_nPosition = 0;
    SIZE_T m_nBufferSize = 0;
    SIZE_T m_nFileSize = 0;
    BYTE* m_lpBuffer = nullptr;
    BOOL m_bAutoDelete = TRUE;
};
