/*
 * Builds the message texts of the exception classes and throws the exceptions as heap objects.
 * Each class overrides message(), and the base class's GetErrorMessage and ReportError call it, so
 * a new class needs only that override to be reported properly. File errors start as an errno
 * value, which OsErrorToException reduces to a cause; message() later turns the cause into a
 * sentence with the file name. The AfxThrow functions pass ownership of the new object to whoever
 * catches it.
 */
#include "platform/mfc/exceptions.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// "<what> <file>." with "an unnamed file" for an empty name: the texts of file and archive
// exceptions.
std::string cause_text(const char* what, const std::string& file)
{
    // The caller's phrase brings its own colon where it needs one: "The path is invalid:" and
    // "a.txt" give "The path is invalid: a.txt."
    std::string text = what;
    text += ' ';
    text += file.empty() ? "an unnamed file" : file;
    text += '.';
    return text;
}

} // namespace

BOOL CException::GetErrorMessage(char* buffer, UINT max_length, UINT* help_context) const
{
    if (help_context) {
        *help_context = 0;
    }
    const std::string text = message();
    // A max_length of 0 must be kept out here, as max_length - 1 would wrap to a huge unsigned
    // count.
    if (buffer && max_length > 0) {
        // One place is kept for the terminator: "Out of memory." with max_length 8 copies the 7
        // characters "Out of ".
        const size_t n = std::min<size_t>(text.size(), max_length - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    // The result tells whether a message exists, not whether it was copied or cut, so a null
    // buffer can still give TRUE.
    return text.empty() ? FALSE : TRUE;
}

int CException::ReportError(UINT, UINT) const
{
    const std::string text = message();
    std::fprintf(stderr, "%s\n", text.empty() ? "No error message is available." : text.c_str());
    return 1;
}

// A null name is stored as an empty string, because a std::string must not be built from a null
// pointer; message() then says "an unnamed file".
CFileException::CFileException(int cause, LONG os_error, const char* file_name)
    : m_cause(cause), m_lOsError(os_error), m_strFileName(file_name ? file_name : "")
{
}

// Several errno values share one cause, so the step cannot be reversed; m_lOsError is where the
// exact number is kept. Values not listed, such as the default -1, become genericException.
int CFileException::OsErrorToException(LONG os_error)
{
    switch (os_error) {
    case 0: return none;
    case ENOENT: return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return badPath;
    case EMFILE:
    case ENFILE: return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EEXIST:
    case EISDIR: return accessDenied;
    case EBADF: return invalidFile;
    case EBUSY: return sharingViolation;
    case EDEADLK:
    case ENOLCK: return lockViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return diskFull;
    case EINVAL:
    case ESPIPE: return badSeek;
    case EIO: return hardIO;
    default: return genericException;
    }
}

std::string CFileException::message() const
{
    // This preset text serves genericException and any cause the switch does not list.
    const char* what = "An unknown error occurred while accessing";
    switch (m_cause) {
    case none: what = "No error occurred with"; break;
    case fileNotFound: what = "The file could not be found:"; break;
    case badPath: what = "The path is invalid:"; break;
    case tooManyOpenFiles: what = "Too many files are open to open"; break;
    case accessDenied: what = "Access was denied to"; break;
    case invalidFile: what = "An invalid file handle was used with"; break;
    case removeCurrentDir: what = "The current directory cannot be removed:"; break;
    case directoryFull: what = "The directory is full:"; break;
    case badSeek: what = "A seek failed on"; break;
    case hardIO: what = "A hardware I/O error occurred on"; break;
    case sharingViolation: what = "A sharing violation occurred on"; break;
    case lockViolation: what = "A locking violation occurred on"; break;
    case diskFull: what = "The disk is full while accessing"; break;
    case endOfFile: what = "An attempt was made to access beyond the end of"; break;
    default: break;
    }
    return cause_text(what, m_strFileName);
}

CArchiveException::CArchiveException(int cause, const char* archive_name)
    : m_cause(cause), m_strFileName(archive_name ? archive_name : "")
{
}

std::string CArchiveException::message() const
{
    const char* what = "An unexpected error occurred while reading or writing";
    switch (m_cause) {
    case none: what = "No error occurred while reading or writing"; break;
    case readOnly: what = "Attempted to write to the archive opened for loading:"; break;
    case endOfFile: what = "Unexpected end of file while reading"; break;
    case writeOnly: what = "Attempted to read from the archive opened for storing:"; break;
    case badIndex: what = "Invalid file format in"; break;
    case badClass: what = "Unexpected object type found while reading"; break;
    case badSchema: what = "Unsupported version of the data in"; break;
    case bufferFull: what = "The archive buffer is full for"; break;
    default: break;
    }
    return cause_text(what, m_strFileName);
}

// A pointer is thrown, so the handler must catch a pointer type: CMemoryException* or its base
// CException*.
void AfxThrowMemoryException() { throw new CMemoryException(); }
void AfxThrowNotSupportedException() { throw new CNotSupportedException(); }
void AfxThrowInvalidArgException() { throw new CInvalidArgException(); }

void AfxThrowFileException(int cause, LONG os_error, const char* file_name)
{
    throw new CFileException(cause, os_error, file_name);
}

void AfxThrowArchiveException(int cause, const char* archive_name)
{
    throw new CArchiveException(cause, archive_name);
}

std::string COleException::message() const
{
    char text[64];
    // The cast makes a negative status print as its bit pattern: FromWin32(5) yields "OLE error
    // 0x80070005."
    std::snprintf(text, sizeof text, "OLE error 0x%08X.", static_cast<unsigned>(m_sc));
    return text;
}

void AfxThrowOleException(LONG status) { throw new COleException(status); }
