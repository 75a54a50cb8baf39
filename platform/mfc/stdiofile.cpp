/*
 * Puts a buffered C stream on top of the descriptor that CFile opens. Open lets CFile do the
 * opening and then wraps m_hFile with fdopen; from there on reading, writing and seeking go
 * through m_pStream. In text mode get_char turns "\r\n" into '\n' and put_bytes does the reverse,
 * while binary mode passes bytes unchanged. The stream owns the descriptor, so Close and Abort
 * must clear m_hFile along with m_pStream.
 */
#include "platform/mfc/stdiofile.h"

#include <cerrno>
#include <string>
#include <unistd.h>

IMPLEMENT_DYNAMIC(CStdioFile, CFile)

CStdioFile::CStdioFile(const char* file_name, UINT open_flags)
{
    CFileException error;
    if (!Open(file_name, open_flags, &error)) {
        AfxThrowFileException(error.m_cause, error.m_lOsError, error.m_strFileName.c_str());
    }
}

CStdioFile::~CStdioFile()
{
    // The stream has to be closed here, since a virtual call from the base destructor would no
    // longer reach this class. Abort hides a failed final write; a caller who needs to know of it
    // must call Close first.
    if (m_pStream) {
        Abort();
    }
}

BOOL CStdioFile::Open(const char* file_name, UINT open_flags, CFileException* error)
{
    if (m_pStream) {
        if (error) {
            error->m_cause = CFileException::genericException;
            error->m_lOsError = EBUSY;
        }
        return FALSE;
    }
    if (!CFile::Open(file_name, open_flags & ~(typeText | typeBinary), error)) {
        return FALSE;
    }
    // fdopen itself does not truncate, so this mode only has to suit the access that CFile::Open
    // obtained. modeWrite alone gives "a", modeReadWrite alone gives "r+", and modeCreate with
    // modeReadWrite gives "w+".
    std::string mode;
    if (open_flags & modeCreate) {
        mode = (open_flags & modeNoTruncate) ? "a" : "w";
    } else if (open_flags & modeWrite) {
        mode = "a";
    } else {
        mode = "r";
    }
    if ((mode == "r" && (open_flags & modeReadWrite)) || (mode != "r" && !(open_flags & modeWrite))) {
        mode += '+';
    }
    // Text is the default: a file opened with neither type flag is converted too.
    m_text = (open_flags & typeBinary) == 0;
    m_pStream = fdopen(m_hFile, mode.c_str());
    if (!m_pStream) {
        // Saved first, because closing the descriptor in Abort may change errno.
        const int e = errno;
        CFile::Abort();
        if (error) {
            error->m_cause = CFileException::OsErrorToException(e);
            error->m_lOsError = e;
            error->m_strFileName = file_name;
        }
        return FALSE;
    }
    return TRUE;
}

void CStdioFile::stream_error() const
{
    // EIO fills in when errno is 0, so the exception does not carry a code that means success.
    const int e = errno ? errno : EIO;
    AfxThrowFileException(CFileException::OsErrorToException(e), e, m_strFileName.GetString());
}

int CStdioFile::get_char()
{
    const int c = std::getc(m_pStream);
    if (!m_text || c == EOF) {
        return c;
    }
    if (c == 0x1A) {
        std::ungetc(c, m_pStream); // stays the end for every later read
        return EOF;
    }
    // Only a '\r' directly before '\n' is dropped. For "\r\r\n" the second '\r' is pushed back and
    // the first returned; the next call then yields '\n'.
    if (c == '\r') {
        const int next = std::getc(m_pStream);
        if (next == '\n') {
            return '\n';
        }
        if (next != EOF) {
            std::ungetc(next, m_pStream);
        }
    }
    return c;
}

void CStdioFile::put_bytes(const char* data, size_t count)
{
    if (!m_pStream) {
        AfxThrowFileException(CFileException::invalidFile, EBADF, m_strFileName.GetString());
    }
    if (!m_text) {
        if (count > 0 && std::fwrite(data, 1, count, m_pStream) != count) {
            stream_error();
        }
        return;
    }
    size_t start = 0;
    for (size_t i = 0; i <= count; ++i) {
        // Unconverted runs are written whole between line feeds: "a\nb" goes out as "a", "\r\n",
        // "b". Testing i == count first keeps data[count] from being read and sends the last run.
        // A '\r' already before the '\n' stays, so "\r\n" becomes "\r\r\n".
        if (i == count || data[i] == '\n') {
            if (i > start && std::fwrite(data + start, 1, i - start, m_pStream) != i - start) {
                stream_error();
            }
            if (i < count && std::fwrite("\r\n", 1, 2, m_pStream) != 2) {
                stream_error();
            }
            start = i + 1;
        }
    }
}

// The line end is consumed but not stored. An empty line gives TRUE with an empty text, and FALSE
// means that nothing was left to read. In binary mode the '\r' of a "\r\n" stays in the text.
BOOL CStdioFile::ReadString(CString& text)
{
    if (!m_pStream) {
        AfxThrowFileException(CFileException::invalidFile, EBADF, m_strFileName.GetString());
    }
    std::string line;
    bool any = false;
    for (;;) {
        const int c = get_char();
        if (c == EOF) {
            if (std::ferror(m_pStream)) {
                // The stream's error flag would otherwise persist and make a later plain end of
                // file look like a failure.
                std::clearerr(m_pStream);
                stream_error();
            }
            break;
        }
        any = true;
        if (c == '\n') {
            break;
        }
        line += static_cast<char>(c);
    }
    text = line.c_str();
    return any ? TRUE : FALSE;
}

// Unlike the CString form, this keeps the '\n' and splits long lines. With max_length 4, "hello\n"
// comes back as "hel" and then "lo\n"; the next call returns null with an empty buffer.
char* CStdioFile::ReadString(char* buffer, UINT max_length)
{
    if (!buffer || max_length == 0) {
        AfxThrowInvalidArgException();
    }
    if (!m_pStream) {
        AfxThrowFileException(CFileException::invalidFile, EBADF, m_strFileName.GetString());
    }
    UINT n = 0;
    bool any = false;
    while (n + 1 < max_length) {
        const int c = get_char();
        if (c == EOF) {
            break;
        }
        any = true;
        buffer[n++] = static_cast<char>(c);
        if (c == '\n') {
            break;
        }
    }
    buffer[n] = '\0';
    return any ? buffer : nullptr;
}

void CStdioFile::WriteString(const char* text)
{
    if (!text) {
        AfxThrowInvalidArgException();
    }
    put_bytes(text, std::char_traits<char>::length(text));
}

// In text mode count limits the converted characters, so the file position can advance by more
// than the result. A count of 0 returns before the stream and buffer checks.
UINT CStdioFile::Read(void* buffer, UINT count)
{
    if (count == 0) {
        return 0;
    }
    if (!m_pStream) {
        AfxThrowFileException(CFileException::invalidFile, EBADF, m_strFileName.GetString());
    }
    if (!buffer) {
        AfxThrowInvalidArgException();
    }
    char* out = static_cast<char*>(buffer);
    if (!m_text) {
        const size_t n = std::fread(out, 1, count, m_pStream);
        // A short count alone is just the end of the file; only the error flag makes it a failure.
        if (n < count && std::ferror(m_pStream)) {
            std::clearerr(m_pStream);
            stream_error();
        }
        return static_cast<UINT>(n);
    }
    UINT n = 0;
    while (n < count) {
        const int c = get_char();
        if (c == EOF) {
            break;
        }
        out[n++] = static_cast<char>(c);
    }
    return n;
}

void CStdioFile::Write(const void* buffer, UINT count)
{
    if (count == 0) {
        return;
    }
    if (!buffer) {
        AfxThrowInvalidArgException();
    }
    put_bytes(static_cast<const char*>(buffer), count);
}

// Offsets are bytes in the file, even in text mode, where a line end takes two. On a stream open
// for both directions, C requires a flush or a seek before a read that follows a write.
ULONGLONG CStdioFile::Seek(LONGLONG offset, UINT from)
{
    if (!m_pStream) {
        AfxThrowFileException(CFileException::invalidFile, EBADF, m_strFileName.GetString());
    }
    const int whence = from == begin ? SEEK_SET : from == current ? SEEK_CUR : from == end ? SEEK_END : -1;
    if (whence < 0) {
        AfxThrowInvalidArgException();
    }
    if (fseeko(m_pStream, static_cast<off_t>(offset), whence) != 0) {
        AfxThrowFileException(CFileException::badSeek, errno, m_strFileName.GetString());
    }
    return GetPosition();
}

ULONGLONG CStdioFile::GetPosition() const
{
    if (!m_pStream) {
        AfxThrowFileException(CFileException::invalidFile, EBADF, m_strFileName.GetString());
    }
    const off_t p = ftello(m_pStream);
    if (p < 0) {
        AfxThrowFileException(CFileException::badSeek, errno, m_strFileName.GetString());
    }
    return static_cast<ULONGLONG>(p);
}

ULONGLONG CStdioFile::GetLength() const
{
    if (m_pStream) {
        // Bytes still in the stream's buffer are not yet in the file that CFile measures.
        std::fflush(m_pStream);
    }
    return CFile::GetLength();
}

void CStdioFile::Flush()
{
    if (m_pStream && std::fflush(m_pStream) != 0) {
        stream_error();
    }
}

void CStdioFile::Close()
{
    if (!m_pStream) {
        CFile::Close();
        return;
    }
    // The members are reset before fclose, so the object is already closed if the call fails and
    // throws. Buffered bytes are written by fclose, so a full disk may show up only here. The name
    // is copied first for the message.
    FILE* stream = m_pStream;
    m_pStream = nullptr;
    m_hFile = hFileNull; // fclose closes the descriptor
    m_bCloseOnDelete = FALSE;
    const CString name = m_strFileName;
    m_strFileName.Empty();
    if (std::fclose(stream) != 0) {
        const int e = errno ? errno : EIO;
        AfxThrowFileException(CFileException::OsErrorToException(e), e, name.GetString());
    }
}

void CStdioFile::Abort()
{
    if (m_pStream) {
        std::fclose(m_pStream);
        m_pStream = nullptr;
        // Without this reset CFile::Abort would see a descriptor that fclose has already closed.
        m_hFile = hFileNull;
    }
    CFile::Abort();
}
