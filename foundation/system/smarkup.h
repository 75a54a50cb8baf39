// The system's XML document: a markup document with a fixed declaration for new documents,
// loading from and saving to a named file (byte-order marks handled on loading), whole-element
// edits on the document text, and showing the document in the desktop's viewer.
#pragma once

#include "platform/markup/markup.h"
#include "platform/mfc/cstring.h"

class CSMarkup : public CMarkup {
public:
    // The text of a new document.
    static constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n";

    CSMarkup();
    explicit CSMarkup(const char* file_name);
    ~CSMarkup() override = default;

    void Reset();
    // UTF-16LE (FF FE) and UTF-8 (EF BB BF) files are converted to the active code page; other
    // files are taken up to their first zero byte. False when the file cannot be read, stops
    // early, or does not parse.
    virtual bool Load(const char* file_name = nullptr);
    // Writes the document text's bytes as they are.
    virtual bool Save(const char* file_name = nullptr);
    bool SetFileNameAndCheck(const CString& file_name);
    CString GetFileName() const { return m_file_name; }
    const CString& GetNumberFormat() const { return m_number_format; }
    void ShowInViewer(bool temporary_copy);
    bool RemoveElement(const CString& tag);
    bool EmptyElement(const CString& tag);

private:
    bool TakeDocument(const std::string& text);
    bool EditElement(const CString& tag, bool leave_empty);

    CString m_file_name;
    CString m_number_format = "%.2lf";
};
