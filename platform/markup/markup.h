// An XML document held as its text: setting a new text parses it (well-formedness through
// Expat, bytes taken as 8-bit characters so any code page's text passes), and the element
// tree can be walked level by level: FindElem finds the next element at the current level,
// IntoElem steps into the element found, OutOfElem steps back out. The element found can be
// read (attributes, text) and edited: AddElem adds an element after it (or at the end of the
// current level when none is found yet), SetAttrib sets one of its attributes. Texts and
// values are escaped as they go into the document and read back as they were given.
#pragma once

#include "platform/mfc/cstring.h"

#include <string>
#include <utility>
#include <vector>

class CMarkup {
public:
    CMarkup() = default;
    explicit CMarkup(const char* text) { SetDoc(text); }
    virtual ~CMarkup() = default;

    // Takes the whole document text; true when it is well formed. The text is kept either way.
    // An empty text is an empty document, to which AddElem adds the root.
    bool SetDoc(const char* text);
    const CString& GetDoc() const { return m_doc; }
    bool IsWellFormed() const { return m_well_formed; }

    // Walking: the next element (with that name, when given) after the current one at the
    // current level; a failed search leaves the position where it was. Just inside an element
    // (before its first child is found) the current element is still the one entered.
    bool FindElem(const char* name = nullptr);
    bool IntoElem();
    bool OutOfElem();
    CString GetTagName() const;
    // Back to before the root element.
    void ResetPos();

    // The current element's attribute (empty when it has none of that name) and its own text
    // (the character data directly inside it, entities resolved).
    CString GetAttrib(const char* name) const;
    CString GetData() const;

    // Adds the element `name` with the text `data` after the current element, or at the end of
    // the current level when no element of it is found yet (the root of an empty document); it becomes the
    // current element. False, document unchanged, for a name that is no XML name, for a second
    // root, or in a document that is not well formed.
    bool AddElem(const char* name, const char* data = nullptr);
    // Sets (adds or replaces) an attribute of the current element; false without one or for a
    // name that is no XML name.
    bool SetAttrib(const char* name, const char* value);
    bool SetAttrib(const char* name, int value);

    struct Element {
        std::string name;
        int parent = -1;
        // Byte offsets into the document: the start tag's '<', the byte after the start tag,
        // the end tag's '<' (= start_end for an empty-element tag) and the byte after the element.
        size_t start = 0;
        size_t start_end = 0;
        size_t end_tag = 0;
        size_t end = 0;
        std::vector<std::pair<std::string, std::string>> attributes; // in document order
        std::string data;
    };

private:
    // Parses m_doc into m_elements; the walking position is left alone.
    bool Parse();
    // Replaces the bytes [from, to) of the document and parses it again; the old text comes
    // back when the new one is not well formed.
    bool Replace(size_t from, size_t to, const std::string& text);

    CString m_doc;
    bool m_well_formed = false;
    std::vector<Element> m_elements; // document order
    int m_parent = -1;               // the element whose children are the current level
    int m_current = -1;              // the element found at that level, -1 before the first
};
