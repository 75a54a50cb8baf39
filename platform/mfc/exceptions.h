// The exception classes of the classic code. They are thrown as pointers to heap objects,
// the way the classic code catches them: `catch (CArchiveException* e) { ...; e->Delete(); }`.
// Whoever catches one owns it and must call Delete().
#pragma once

#include "platform/win32/win32_types.h"

#include <string>

class CException {
public:
    CException() = default;
    CException(const CException&) = delete;
    CException& operator=(const CException&) = delete;
    virtual ~CException() = default;

    // Frees a heap-allocated exception (every one thrown by this layer is).
    void Delete() { delete this; }

    // Copies the message, cut to max_length - 1 characters and zero-terminated, into buffer.
    // Returns FALSE when the exception has no message. help_context is set to 0 when given.
    virtual BOOL GetErrorMessage(char* buffer, UINT max_length, UINT* help_context = nullptr) const;

    // The message text ("" when there is none).
    virtual std::string message() const { return {}; }

    // Writes the message to the standard error stream (there is no message box here) and
    // returns 1, the value of the box's OK button.
    virtual int ReportError(UINT type = 0, UINT message_id = 0) const;
};

class CMemoryException : public CException {
public:
    std::string message() const override { return "Out of memory."; }
};

class CNotSupportedException : public CException {
public:
    std::string message() const override { return "An unsupported operation was attempted."; }
};

class CInvalidArgException : public CException {
public:
    std::string message() const override { return "Encountered an improper argument."; }
};

// A failed system call reported by its HRESULT-style status code.
class COleException : public CException {
public:
    explicit COleException(LONG status = 0) : m_sc(status) {}
    std::string message() const override;
    // An HRESULT from a Win32 error code, as HRESULT_FROM_WIN32 makes it.
    static LONG FromWin32(DWORD error)
    {
        return error == 0 ? 0 : static_cast<LONG>((error & 0x0000FFFFu) | (7u << 16) | 0x80000000u);
    }

    LONG m_sc;
};

class CFileException : public CException {
public:
    enum {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14,
    };

    explicit CFileException(int cause = none, LONG os_error = -1, const char* file_name = nullptr);

    // Cause from an errno value (ENOENT -> fileNotFound, EACCES -> accessDenied, ...).
    static int OsErrorToException(LONG os_error);
    std::string message() const override;

    int m_cause;
    LONG m_lOsError;
    std::string m_strFileName;
};

class CArchiveException : public CException {
public:
    enum {
        none = 0,
        genericException = 1,
        readOnly = 2,
        endOfFile = 3,
        writeOnly = 4,
        badIndex = 5,
        badClass = 6,
        badSchema = 7,
        bufferFull = 8,
    };

    explicit CArchiveException(int cause = none, const char* archive_name = nullptr);
    std::string message() const override;

    int m_cause;
    std::string m_strFileName;
};

[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowNotSupportedException();
[[noreturn]] void AfxThrowInvalidArgException();
[[noreturn]] void AfxThrowOleException(LONG status);
[[noreturn]] void AfxThrowFileException(int cause, LONG os_error = -1, const char* file_name = nullptr);
[[noreturn]] void AfxThrowArchiveException(int cause, const char* archive_name = nullptr);
