// Buffered text or binary files of the classic code. Without CFile::typeBinary a file is in
// text mode as on Windows: writing turns every "\n" into "\r\n", reading turns "\r\n" into
// "\n" and ends at a Ctrl-Z byte (0x1A). Opening follows CFile (sharing locks, backslashes
// as separators); modeWrite without modeCreate, and modeCreate | modeNoTruncate, append: every
// write goes to the end of the file.
#pragma once

#include "platform/mfc/file.h"

#include <cstdio>

class CStdioFile : public CFile {
    DECLARE_DYNAMIC(CStdioFile)

public:
    CStdioFile() = default;
    // Opens or throws CFileException*.
    CStdioFile(const char* file_name, UINT open_flags);
    ~CStdioFile() override;

    BOOL Open(const char* file_name, UINT open_flags, CFileException* error = nullptr) override;

    // One line without its line end; FALSE when nothing was left to read. A zero byte ends
    // the text kept.
    virtual BOOL ReadString(CString& text);
    // At most max_length - 1 characters of one line, its "\n" kept; null at the end.
    virtual char* ReadString(char* buffer, UINT max_length);
    virtual void WriteString(const char* text);

    UINT Read(void* buffer, UINT count) override;
    void Write(const void* buffer, UINT count) override;
    ULONGLONG Seek(LONGLONG offset, UINT from) override;
    ULONGLONG GetLength() const override;
    ULONGLONG GetPosition() const override;
    void Flush() override;
    void Close() override;
    void Abort() override;

    FILE* m_pStream = nullptr;

private:
    // Next character with text-mode translation, or EOF.
    int get_char();
    void put_bytes(const char* data, size_t count);
    [[noreturn]] void stream_error() const;

    bool m_text = true;
};
