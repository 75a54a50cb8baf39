/*
 * Implements files on POSIX descriptors and, in CMemFile, the same interface on a growable memory
 * block. Open translates the classic flags and hands the descriptor to Adopt, which locks it,
 * truncates it if asked and only then stores it in m_hFile; the other handle operations depend on
 * that member. Failed system calls carry errno into a CFileException, while Open, Adopt and
 * GetStatus report failure by returning FALSE. CMemFile keeps a position, a file size and a buffer
 * size, and GrowFile is the one place where its buffer is enlarged.
 */
#include "platform/mfc/file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

IMPLEMENT_DYNAMIC(CFile, CObject)
IMPLEMENT_DYNAMIC(CMemFile, CFile)

namespace {

// Turns "dir\a.txt" into "dir/a.txt", and null into an empty path. A backslash is always taken as
// a separator, so a file whose name really contains one cannot be reached through here.
std::string native_path(const char* path)
{
    std::string p = path ? path : "";
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

// Gives the later of the two separators, since stored paths keep the spelling the caller used and
// may mix both. With neither present the result is -1, which GetFileName relies on.
int last_separator(const CString& path)
{
    const int slash = path.ReverseFind('/');
    const int backslash = path.ReverseFind('\\');
    return std::max(slash, backslash);
}

} // namespace

CFile::CFile() = default;

CFile::CFile(const char* file_name, UINT open_flags)
{
    CFileException error;
    if (!Open(file_name, open_flags, &error)) {
        // The destructor does not run when a constructor throws, but no descriptor is left behind:
        // a failed Open has either not opened one or had it closed by Adopt.
        AfxThrowFileException(error.m_cause, error.m_lOsError, error.m_strFileName.c_str());
    }
}

CFile::~CFile()
{
    // Abort is used instead of Close because Close can throw, which a destructor must not do. A
    // handle with m_bCloseOnDelete cleared stays open for its other owner.
    if (m_hFile != hFileNull && m_bCloseOnDelete) {
        Abort();
    }
}

BOOL CFile::Open(const char* file_name, UINT open_flags, CFileException* error)
{
    auto failed = [&](int os_error) {
        if (error) {
            error->m_cause = CFileException::OsErrorToException(os_error);
            error->m_lOsError = os_error;
            error->m_strFileName = file_name ? file_name : "";
        }
        return FALSE;
    };
    // An object that already has a file refuses a second one and keeps the first; EBUSY is
    // reported as a sharing violation.
    if (m_hFile != hFileNull) {
        return failed(EBUSY);
    }
    if (!file_name || !*file_name) {
        // Filled in by hand because the failed helper would map ENOENT to fileNotFound, while an
        // empty name is to be reported as badPath.
        if (error) {
            error->m_cause = CFileException::badPath;
            error->m_lOsError = ENOENT;
            error->m_strFileName.clear();
        }
        return FALSE;
    }
    // Close-on-exec keeps the descriptor from leaking into programs this process starts.
    int flags = O_CLOEXEC;
    const UINT access = open_flags & 3;
    if (access == modeWrite) {
        flags |= O_WRONLY;
    } else if (access == modeReadWrite) {
        flags |= O_RDWR;
    } else if (access == modeRead) {
        flags |= O_RDONLY;
    } else {
        return failed(EINVAL);
    }
    // With this flag the open fails with ELOOP if the last part of the path is a symbolic link,
    // and that is reported as badPath. Links in earlier directories are still followed.
    if (open_flags & modeNoFollow) {
        flags |= O_NOFOLLOW;
    }
    if (open_flags & modeCreate) {
        flags |= O_CREAT;
        if (!(open_flags & modeNoTruncate)) {
            flags |= O_TRUNC;
        }
    }
    const std::string path = native_path(file_name);
    // Truncation waits until the lock is granted so that a refused open changes nothing.
    const int fd = ::open(path.c_str(), flags & ~O_TRUNC, 0666);
    if (fd < 0) {
        return failed(errno);
    }
    // Adopt gets the original open_flags, not the translated ones, because it still has to read
    // the sharing and truncation bits.
    return Adopt(fd, file_name, open_flags, error);
}

// Takes ownership of fd from the moment of the call: each failure path closes it, so the caller
// must not close it again. On success the object owns it until Close or Abort.
BOOL CFile::Adopt(int fd, const char* file_name, UINT open_flags, CFileException* error)
{
    // The error number arrives by value, so the close below cannot overwrite it even when the
    // caller passed errno.
    auto failed = [&](int os_error) {
        ::close(fd);
        if (error) {
            error->m_cause = CFileException::OsErrorToException(os_error);
            error->m_lOsError = os_error;
            error->m_strFileName = file_name ? file_name : "";
        }
        return FALSE;
    };
    if (m_hFile != hFileNull) {
        return failed(EBUSY);
    }
    const UINT access = open_flags & 3;
    const bool writes = access == modeWrite || access == modeReadWrite;
    struct stat st = {};
    // POSIX lets a directory be opened for reading, so it has to be turned away here; EISDIR is
    // reported as accessDenied.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        return failed(EISDIR);
    }
    // Sharing modes are mapped to flock locks. Exclusive takes LOCK_EX; the two deny modes take
    // LOCK_EX for a writer and LOCK_SH for a reader, so several readers can coexist. Compat and
    // the remaining modes take no lock. These locks are advisory and bind only programs that also
    // use flock.
    const UINT share = open_flags & 0x70;
    int lock = 0;
    if (share == shareExclusive || share == shareCompat) {
        lock = share == shareExclusive ? LOCK_EX : 0;
    } else if (share == shareDenyWrite || share == shareDenyRead) {
        lock = writes ? LOCK_EX : LOCK_SH;
    }
    // LOCK_NB makes a conflicting lock fail at once with EWOULDBLOCK instead of waiting for the
    // other holder.
    if (lock != 0 && flock(fd, lock | LOCK_NB) != 0) {
        // Saved first, because close may change errno. This path does not use the failed helper,
        // since EWOULDBLOCK needs its own cause, sharingViolation.
        const int e = errno;
        ::close(fd);
        if (error) {
            error->m_cause = e == EWOULDBLOCK ? CFileException::sharingViolation : CFileException::OsErrorToException(e);
            error->m_lOsError = e;
            error->m_strFileName = file_name ? file_name : "";
        }
        return FALSE;
    }
    const bool truncate = (open_flags & modeCreate) != 0 && (open_flags & modeNoTruncate) == 0;
    // Must stay after the lock, otherwise a refused open could empty a file that someone else is
    // using.
    if (truncate && ftruncate(fd, 0) != 0) {
        return failed(errno);
    }
    m_hFile = fd;
    m_bCloseOnDelete = TRUE;
    SetFilePath(file_name ? file_name : "");
    return TRUE;
}

void CFile::throw_errno(int error) const
{
    AfxThrowFileException(CFileException::OsErrorToException(error), error, m_strFileName.GetString());
}

UINT CFile::Read(void* buffer, UINT count)
{
    if (count == 0) {
        return 0;
    }
    if (m_hFile == hFileNull) {
        throw_errno(EBADF);
    }
    if (!buffer) {
        AfxThrowInvalidArgException();
    }
    UINT done = 0;
    // One read may deliver fewer bytes than asked, for example from a pipe, so the loop goes on
    // until count is reached or the file ends. A result below count therefore means end of file,
    // not an error.
    while (done < count) {
        const ssize_t n = ::read(m_hFile, static_cast<char*>(buffer) + done, count - done);
        if (n < 0) {
            // A signal interrupted the call before any data was transferred, so the same piece is
            // requested again.
            if (errno == EINTR) {
                continue;
            }
            throw_errno(errno);
        }
        if (n == 0) {
            break;
        }
        done += static_cast<UINT>(n);
    }
    return done;
}

void CFile::Write(const void* buffer, UINT count)
{
    if (count == 0) {
        return;
    }
    if (m_hFile == hFileNull) {
        throw_errno(EBADF);
    }
    if (!buffer) {
        AfxThrowInvalidArgException();
    }
    UINT done = 0;
    while (done < count) {
        const ssize_t n = ::write(m_hFile, static_cast<const char*>(buffer) + done, count - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw_errno(errno);
        }
        // Without this a write that accepts nothing would repeat forever; it is reported as
        // diskFull.
        if (n == 0) {
            throw_errno(ENOSPC);
        }
        done += static_cast<UINT>(n);
    }
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from)
{
    if (m_hFile == hFileNull) {
        throw_errno(EBADF);
    }
    // -1 marks an origin that is none of the three, which is rejected before lseek is called.
    const int whence = from == begin ? SEEK_SET : from == current ? SEEK_CUR : from == end ? SEEK_END : -1;
    if (whence < 0) {
        AfxThrowInvalidArgException();
    }
    const off_t r = ::lseek(m_hFile, static_cast<off_t>(offset), whence);
    if (r < 0) {
        AfxThrowFileException(CFileException::badSeek, errno, m_strFileName.GetString());
    }
    return static_cast<ULONGLONG>(r);
}

ULONGLONG CFile::GetLength() const
{
    if (m_hFile == hFileNull) {
        throw_errno(EBADF);
    }
    struct stat st = {};
    if (fstat(m_hFile, &st) != 0) {
        throw_errno(errno);
    }
    if (!S_ISREG(st.st_mode)) {
        // A pipe or device has no length (Windows fails the same call there).
        AfxThrowFileException(CFileException::badSeek, ESPIPE, m_strFileName.GetString());
    }
    return static_cast<ULONGLONG>(st.st_size);
}

void CFile::SetLength(ULONGLONG new_length)
{
    if (m_hFile == hFileNull) {
        throw_errno(EBADF);
    }
    if (new_length > static_cast<ULONGLONG>(LLONG_MAX) || ftruncate(m_hFile, static_cast<off_t>(new_length)) != 0) {
        throw_errno(errno ? errno : EINVAL);
    }
}

ULONGLONG CFile::GetPosition() const
{
    if (m_hFile == hFileNull) {
        throw_errno(EBADF);
    }
    // Moving by 0 from the current position changes nothing and returns the offset.
    const off_t r = ::lseek(m_hFile, 0, SEEK_CUR);
    if (r < 0) {
        AfxThrowFileException(CFileException::badSeek, errno, m_strFileName.GetString());
    }
    return static_cast<ULONGLONG>(r);
}

void CFile::Flush()
{
    // Unlike Read or Seek, flushing a closed file is accepted and does nothing.
    if (m_hFile == hFileNull) {
        return;
    }
    // fsync gives EINVAL or EROFS for descriptors that do not support syncing, such as pipes, so
    // these two are not treated as failures.
    if (fsync(m_hFile) != 0 && errno != EINVAL && errno != EROFS) {
        throw_errno(errno);
    }
}

void CFile::Close()
{
    if (m_hFile != hFileNull) {
        // The object is put into its closed state before the descriptor is closed. If the call
        // then fails and throws, the destructor finds no handle and does not close the same number
        // twice.
        const int fd = m_hFile;
        m_hFile = hFileNull;
        m_bCloseOnDelete = FALSE;
        m_strFileName.Empty();
        if (::close(fd) != 0 && errno != EINTR) {
            AfxThrowFileException(CFileException::OsErrorToException(errno), errno);
        }
    }
    m_bCloseOnDelete = FALSE;
    m_strFileName.Empty();
}

// Does the work of Close without reporting a failed close, which is what lets the destructor use
// it.
void CFile::Abort()
{
    if (m_hFile != hFileNull) {
        ::close(m_hFile);
        m_hFile = hFileNull;
    }
    m_bCloseOnDelete = FALSE;
    m_strFileName.Empty();
}

void CFile::SetFilePath(const char* path)
{
    if (!path) {
        AfxThrowInvalidArgException();
    }
    m_strFileName = path;
}

CString CFile::GetFileName() const
{
    const CString path = GetFilePath();
    // With no separator the -1 becomes 0 and the whole path is returned; for "dir/a.txt" the
    // separator is at 3 and the name starts at 4.
    return path.Mid(last_separator(path) + 1);
}

CString CFile::GetFileTitle() const
{
    const CString name = GetFileName();
    // Searched in the bare name, so a dot in a directory cannot be mistaken for the extension.
    // Only the last extension goes: "a.tar.gz" gives "a.tar".
    const int dot = name.ReverseFind('.');
    return dot < 0 ? name : name.Left(dot);
}

namespace {

BOOL status_of(const std::string& path, const char* shown_name, CFileStatus& status)
{
    struct stat st = {};
    // stat follows symbolic links, so size, times and type are those of the target.
    if (::stat(path.c_str(), &st) != 0) {
        return FALSE;
    }
    status.m_ctime = CTime(static_cast<int64_t>(st.st_ctime));
    status.m_mtime = CTime(static_cast<int64_t>(st.st_mtime));
    status.m_atime = CTime(static_cast<int64_t>(st.st_atime));
    status.m_size = S_ISDIR(st.st_mode) ? 0 : static_cast<ULONGLONG>(st.st_size);
    status.m_attribute = 0;
    if (S_ISDIR(st.st_mode)) {
        status.m_attribute |= CFile::directory;
    }
    // Asks whether this process may write to the path, not just what the mode bits say, so a file
    // on a read-only file system also counts as readOnly.
    if (access(path.c_str(), W_OK) != 0) {
        status.m_attribute |= CFile::readOnly;
    }
    std::string full = path;
    // A relative path is put behind the working directory without being tidied: "../a" in /home/x
    // gives "/home/x/../a". If getcwd fails the relative form is kept.
    if (!full.empty() && full[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) {
            full = std::string(cwd) + "/" + full;
        }
    }
    (void)shown_name;
    std::snprintf(status.m_szFullName, sizeof status.m_szFullName, "%s", full.c_str());
    return TRUE;
}

} // namespace

BOOL CFile::GetStatus(CFileStatus& status) const
{
    if (m_hFile == hFileNull) {
        return FALSE;
    }
    // Looks up the stored path, not the open descriptor, so the answer describes whatever has that
    // name now, and a relative name depends on the current working directory.
    return status_of(native_path(m_strFileName), m_strFileName, status);
}

BOOL CFile::GetStatus(const char* file_name, CFileStatus& status)
{
    if (!file_name || !*file_name) {
        return FALSE;
    }
    return status_of(native_path(file_name), file_name, status);
}

void CFile::Remove(const char* file_name)
{
    const std::string path = native_path(file_name);
    // The null test must come first: native_path has turned null into an empty string, and errno
    // is only meaningful if unlink really ran.
    if (!file_name || ::unlink(path.c_str()) != 0) {
        const int e = file_name ? errno : ENOENT;
        AfxThrowFileException(CFileException::OsErrorToException(e), e, file_name);
    }
}

// The target is checked with lstat, so even a symbolic link that points nowhere counts as existing
// and blocks the rename.
void CFile::Rename(const char* old_name, const char* new_name)
{
    const std::string from = native_path(old_name);
    const std::string to = native_path(new_name);
    struct stat st = {};
    // Windows does not replace an existing target.
    if (!old_name || !new_name || ::lstat(to.c_str(), &st) == 0 || ::rename(from.c_str(), to.c_str()) != 0) {
        const int e = (!old_name || !new_name) ? ENOENT : (errno ? errno : EEXIST);
        AfxThrowFileException(CFileException::OsErrorToException(e), e, old_name);
    }
}

// ---- CMemFile ----

CMemFile::CMemFile(UINT grow_bytes) : m_nGrowBytes(grow_bytes) {}

CMemFile::CMemFile(BYTE* buffer, UINT buffer_size, UINT grow_bytes) : m_nGrowBytes(grow_bytes)
{
    Attach(buffer, buffer_size, grow_bytes);
}

CMemFile::~CMemFile()
{
    // Virtual calls made during destruction reach CMemFile's own Close and Free, so a derived
    // class that overrides Free must close the file in its own destructor.
    if (m_lpBuffer) {
        Close();
    }
}

void CMemFile::Attach(BYTE* buffer, UINT buffer_size, UINT grow_bytes)
{
    // A buffer already held is not replaced, as its pointer would be lost.
    if (m_lpBuffer || (!buffer && buffer_size != 0)) {
        AfxThrowInvalidArgException();
    }
    m_nGrowBytes = grow_bytes;
    m_nPosition = 0;
    m_nBufferSize = buffer_size;
    // A grow size of 0 means the buffer is existing content: 100 bytes can be read at once. Any
    // other grow size treats the same 100 bytes as empty space to write into.
    m_nFileSize = grow_bytes == 0 ? buffer_size : 0;
    m_lpBuffer = buffer;
    // The buffer remains the caller's and Close will not free it. If growth is allowed it may be
    // passed to Realloc, so for the default version it must come from the malloc family.
    m_bAutoDelete = FALSE;
}

// Hands the buffer to the caller, who must now release it. The grow size is kept, so a growing
// file can be written again and gets a new buffer.
BYTE* CMemFile::Detach()
{
    BYTE* buffer = m_lpBuffer;
    m_lpBuffer = nullptr;
    m_nFileSize = 0;
    m_nBufferSize = 0;
    m_nPosition = 0;
    return buffer;
}

// At least one byte is requested, so that null can only mean failure.
BYTE* CMemFile::Alloc(SIZE_T bytes) { return static_cast<BYTE*>(std::calloc(bytes ? bytes : 1, 1)); }

BYTE* CMemFile::Realloc(BYTE* buffer, SIZE_T bytes)
{
    BYTE* grown = static_cast<BYTE*>(std::realloc(buffer, bytes ? bytes : 1));
    // m_nBufferSize must still hold the old size here, which is why GrowFile updates it
    // afterwards. Only the added tail is cleared: growing from 16 to 48 zeroes bytes 16 to 47.
    if (grown && bytes > m_nBufferSize) {
        std::memset(grown + m_nBufferSize, 0, bytes - m_nBufferSize);
    }
    return grown;
}

BYTE* CMemFile::Memcpy(BYTE* target, const BYTE* source, SIZE_T count)
{
    if (count > 0) {
        std::memcpy(target, source, count);
    }
    return target;
}

void CMemFile::Free(BYTE* buffer) { std::free(buffer); }

void CMemFile::GrowFile(SIZE_T new_length)
{
    if (new_length <= m_nBufferSize) {
        return;
    }
    // A grow size of 0 marks a fixed buffer, and it would also keep the loop below from ever
    // ending.
    if (m_nGrowBytes == 0) {
        AfxThrowMemoryException();
    }
    SIZE_T size = m_nBufferSize;
    // Sizes rise in whole steps: from 0 with a step of 16, a request for 40 gives 48. The limit is
    // tested before the addition because SIZE_T would wrap silently.
    while (size < new_length) {
        if (size > SIZE_MAX - m_nGrowBytes) {
            AfxThrowMemoryException();
        }
        size += m_nGrowBytes;
    }
    BYTE* grown = m_lpBuffer ? Realloc(m_lpBuffer, size) : Alloc(size);
    // Members are changed only after this test, so a failed growth leaves the old buffer and its
    // size in use.
    if (!grown) {
        AfxThrowMemoryException();
    }
    m_lpBuffer = grown;
    m_nBufferSize = size;
}

UINT CMemFile::Read(void* buffer, UINT count)
{
    // The position may lie beyond the end after a Seek; returning here also keeps the subtraction
    // below from wrapping.
    if (count == 0 || m_nPosition >= m_nFileSize) {
        return 0;
    }
    if (!buffer) {
        AfxThrowInvalidArgException();
    }
    // With size 10 and position 8, a request for 5 bytes copies 2.
    const SIZE_T n = std::min<SIZE_T>(count, m_nFileSize - m_nPosition);
    Memcpy(static_cast<BYTE*>(buffer), m_lpBuffer + m_nPosition, n);
    m_nPosition += n;
    return static_cast<UINT>(n);
}

void CMemFile::Write(const void* buffer, UINT count)
{
    if (count == 0) {
        return;
    }
    if (!buffer) {
        AfxThrowInvalidArgException();
    }
    if (m_nPosition > SIZE_MAX - count) {
        AfxThrowFileException(CFileException::diskFull);
    }
    if (m_nPosition + count > m_nBufferSize) {
        GrowFile(m_nPosition + count);
    }
    Memcpy(m_lpBuffer + m_nPosition, static_cast<const BYTE*>(buffer), count);
    m_nPosition += count;
    // Overwriting in the middle must not shorten the file, so the size only moves up to the new
    // position.
    m_nFileSize = std::max(m_nFileSize, m_nPosition);
}

ULONGLONG CMemFile::Seek(LONGLONG offset, UINT from)
{
    LONGLONG base = 0;
    if (from == begin) {
        base = 0;
    } else if (from == current) {
        base = static_cast<LONGLONG>(m_nPosition);
    } else if (from == end) {
        base = static_cast<LONGLONG>(m_nFileSize);
    } else {
        AfxThrowInvalidArgException();
    }
    // Both limits are checked before the position changes. From base 10 an offset of -11 is
    // refused, and the upper test subtracts so that it cannot overflow itself. A position past the
    // end is accepted; Read then returns 0 and Write grows the buffer.
    if ((offset < 0 && base + offset < 0) || (offset > 0 && base > LLONG_MAX - offset)) {
        AfxThrowFileException(CFileException::badSeek);
    }
    m_nPosition = static_cast<SIZE_T>(base + offset);
    return m_nPosition;
}

void CMemFile::SetLength(ULONGLONG new_length)
{
    if (new_length > m_nBufferSize) {
        GrowFile(static_cast<SIZE_T>(new_length));
    }
    // Shrinking pulls the position back: at position 8, a new length of 5 moves it to 5. The
    // buffer keeps its capacity.
    m_nPosition = std::min<SIZE_T>(m_nPosition, static_cast<SIZE_T>(new_length));
    m_nFileSize = static_cast<SIZE_T>(new_length);
}

void CMemFile::Close()
{
    // Clearing the grow size as well means that a closed file cannot grow: a later non-empty Write
    // throws until Attach supplies a buffer.
    m_nGrowBytes = 0;
    m_nPosition = 0;
    m_nBufferSize = 0;
    m_nFileSize = 0;
    if (m_lpBuffer && m_bAutoDelete) {
        Free(m_lpBuffer);
    }
    m_lpBuffer = nullptr;
}
