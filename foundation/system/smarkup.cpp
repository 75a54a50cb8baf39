/*
 * Keeps an XML document together with the name of its file, on top of the CMarkup parser. Load
 * turns the file's bytes into text and Save writes the document text back; both remember a name
 * they are given and reuse it when called with null. Loading and whole-element edits end in
 * TakeDocument, which parses the new text and steps into the root element, so any earlier position
 * in the document is lost.
 */
#include "foundation/system/smarkup.h"

#include "foundation/files/file_operations.h"
#include "foundation/text/mbcs.h"

#include <cstdio>
#include <fstream>
#include <iterator>

CSMarkup::CSMarkup()
{
    Reset();
}

CSMarkup::CSMarkup(const char* file_name)
{
    // Comes first so that a file that cannot be opened still leaves a valid new document; the
    // result of Load is not reported.
    Reset();
    Load(file_name);
}

void CSMarkup::Reset()
{
    m_file_name = CString();
    m_number_format = CString("%.2lf");
    SetDoc(kDeclaration);
}

bool CSMarkup::TakeDocument(const std::string& text)
{
    if (SetDoc(text.c_str())) {
        FindElem();
        IntoElem();
        return true;
    }
    return false;
}

bool CSMarkup::Load(const char* file_name)
{
    // The name is stored before the file is opened, so it changes even when loading fails.
    if (file_name != nullptr) {
        m_file_name = CString(file_name);
    }
    std::ifstream in(m_file_name.GetString(), std::ios::binary);
    if (!in) {
        return false;
    }
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t n = data.size();
    std::string text;
    try {
        if (n >= 2 && static_cast<unsigned char>(data[0]) == 0xFF && static_cast<unsigned char>(data[1]) == 0xFE) {
            std::u16string wide;
            for (size_t i = 2; i + 1 < n; i += 2) {
                // The low byte comes first: AC 20 gives 0xAC | 0x20 << 8 = 0x20AC. An odd last
                // byte is ignored.
                const char16_t c = static_cast<char16_t>(static_cast<unsigned char>(data[i]) |
                                                         (static_cast<unsigned char>(data[i + 1]) << 8));
                if (c == 0) {
                    break;
                }
                wide += c;
            }
            text = to_std_string(wide_to_mbcs(wide, 0));
        } else if (n >= 3 && data.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            text = to_std_string(utf8_to_mbcs(data.substr(3)));
        } else {
            text = data.substr(0, data.find('\0'));
        }
    } catch (...) {
        return false;
    }
    // A text that stops early (an 8-bit read of a file with zero bytes in it).
    if (static_cast<long long>(text.size()) < static_cast<long long>(n / 2) - 20) {
        return false;
    }
    return TakeDocument(text);
}

bool CSMarkup::Save(const char* file_name)
{
    if (file_name != nullptr) {
        m_file_name = CString(file_name);
    }
    std::ofstream out(m_file_name.GetString(), std::ios::binary | std::ios::trunc);
    if (!out) {
        return false;
    }
    const CString& doc = GetDoc();
    out.write(doc.GetString(), doc.GetLength());
    // Closing before the test makes a failed final flush count as a failure.
    out.close();
    return static_cast<bool>(out);
}

// True only when the file holds at least one byte; the name is kept either way.
bool CSMarkup::SetFileNameAndCheck(const CString& file_name)
{
    m_file_name = file_name;
    std::ifstream in(file_name.GetString(), std::ios::binary);
    return in && in.peek() != std::ifstream::traits_type::eof();
}

void CSMarkup::ShowInViewer(bool temporary_copy)
{
    if (!temporary_copy) {
        OpenWithShell(m_file_name.GetString());
        return;
    }
    // Save replaces the remembered name with that of the temporary copy, so it is put back
    // afterwards.
    const CString remembered = m_file_name;
    std::remove("_untitled~.xml");
    if (Save("_untitled~.xml")) {
        OpenWithShell("_untitled~.xml");
    }
    m_file_name = remembered;
}

bool CSMarkup::EditElement(const CString& tag, bool leave_empty)
{
    const std::string doc(GetDoc().GetString(), static_cast<size_t>(GetDoc().GetLength()));
    const std::string name(tag.GetString());
    size_t start = doc.find("<" + name + ">");
    if (start == std::string::npos) {
        start = doc.find("<" + name + " ");
    }
    if (start == std::string::npos) {
        return false;
    }
    std::string end_marker = "</" + name + ">";
    size_t end = doc.find(end_marker, start);
    if (end == std::string::npos) {
        end_marker = "/>";
        end = doc.find(end_marker, start);
    }
    if (end == std::string::npos) {
        return false;
    }
    // Cuts up to the next tag, so blanks after the element go too. In "<r><a>1</a>\n<b/></r>"
    // removing a gives "<r><b/></r>", and emptying it gives "<r><a/>\n<b/></r>". With no tag after
    // it, as for the root element, nothing is changed.
    const size_t next = doc.find('<', end + end_marker.size());
    if (next == std::string::npos) {
        return false;
    }
    std::string text = doc.substr(0, start);
    if (leave_empty) {
        text += "<" + name + "/>\n";
    }
    text += doc.substr(next);
    return TakeDocument(text);
}

bool CSMarkup::RemoveElement(const CString& tag)
{
    return EditElement(tag, false);
}

bool CSMarkup::EmptyElement(const CString& tag)
{
    return EditElement(tag, true);
}
