// An XML document held as its text: setting a new text parses it (well-formedness through
// Expat, bytes taken as 8-bit characters so any code page's text passes), and the element
// tree can be walked level by level: FindElem finds the next element at the current level,
// IntoElem steps into the element found, OutOfElem steps back out.
#pragma once

#include "platform/mfc/cstring.h"

#include <string>
#include <vector>

class CMarkup {
public:
    CMarkup() = default;
    explicit CMarkup(const char* text) { SetDoc(text); }
    virtual ~CMarkup() = default;

    // Takes the whole document text; true when it is well formed. The text is kept either way.
    bool SetDoc(const char* text);
    const CString& GetDoc() const { return m_doc; }
    bool IsWellFormed() const { return m_well_formed; }

    // Walking: the next element (with that name, when given) after the current one at the
    // current level.
    bool FindElem(const char* name = nullptr);
    bool IntoElem();
    bool OutOfElem();
    CString GetTagName() const;
    // Back to before the root element.
    void ResetPos();

    struct Element {
        std::string name;
        int parent = -1;
    };

private:
    CString m_doc;
    bool m_well_formed = false;
    std::vector<Element> m_elements; // document order
    int m_parent = -1;               // the element whose children are the current level
    int m_current = -1;              // the element found at that level, -1 before the first
};
