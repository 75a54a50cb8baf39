// The event model that the survey suite's event editor defines and this program carries value
// for value: event templates and their properties, event classes, symbols, and the fire
// definitions that say where an event is positioned. All load and store through a classic
// archive (Serialize), each class writing its schema number first; a wrong schema raises a
// CArchiveException (badSchema) whose file name field carries the class's text. Counts read
// from an archive are checked against the bytes left before anything is allocated for them.
#pragma once

#include "foundation/data/byte_array.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/object.h"

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

namespace Vexlo::Event {

// A symbol file's name and content.
class CSymbol : public CObject {
    DECLARE_DYNAMIC(CSymbol)

public:
    CSymbol() = default;
    CSymbol(const CSymbol& other);
    CSymbol& operator=(const CSymbol& other);
    void Serialize(CArchive& ar) override;

    virtual CByteArrayEx GetData() const { return data; }
    virtual bool SetData(const BYTE* bytes, INT_PTR count);
    virtual bool SetData(const CByteArray& bytes);
    virtual bool AssignData(const CByteArray& bytes);
    // Reads a symbol file; `wanted` (an extension without the dot, any case, or empty) must
    // match the path's extension. Kind 1 for ICO, 2 for PRO, else 0.
    virtual bool LoadFromFile(const CString& path, const CString& wanted);
    virtual bool SaveToFile(const CString& path) const;

    int32_t kind = 0; // 1 ICO file, 2 PRO file
    CString name;
    CByteArrayEx data;
};

class Class : public CObject {
    DECLARE_DYNAMIC(Class)

public:
    Class() = default;
    Class(const Class&) = default;
    Class& operator=(const Class&) = default;
    // Loading refuses a schema other than 1 with the bad-schema exception.
    void Serialize(CArchive& ar) override;

    int32_t value1 = 0;
    int32_t value2 = 0;
    CString text1;
    CString text2;
    CSymbol symbol;
};

class TemplateClassCollection : public CObject {
    DECLARE_DYNAMIC(TemplateClassCollection)

public:
    TemplateClassCollection() = default;
    TemplateClassCollection(const TemplateClassCollection&) = default;
    TemplateClassCollection& operator=(const TemplateClassCollection&) = default;
    void Serialize(CArchive& ar) override;

    int32_t value = 0;
    std::list<Class> classes;
};

class CEventTemplateId : public CObject {
    DECLARE_DYNAMIC(CEventTemplateId)

public:
    CEventTemplateId() = default;
    CEventTemplateId(const CEventTemplateId&) = default;
    CEventTemplateId& operator=(const CEventTemplateId&) = default;
    void Serialize(CArchive& ar) override;

    int32_t number1 = 0;
    int32_t number2 = 0;
    CString text1 = "undef";
    CString text2 = "undef";
    CString text3 = "undef";
};

class CType : public CObject {
    DECLARE_DYNAMIC(CType)

public:
    CType() = default;
    CType(const CType&) = default;
    CType& operator=(const CType&) = default;
    void Serialize(CArchive& ar) override;

    int32_t value = 0;
};

class CLinks : public CObject {
    DECLARE_DYNAMIC(CLinks)

public:
    CLinks() = default;
    CLinks(const CLinks&) = default;
    CLinks& operator=(const CLinks&) = default;
    void Serialize(CArchive& ar) override;

    std::vector<int32_t> links;
};

class CDrawOptions : public CObject {
    DECLARE_DYNAMIC(CDrawOptions)

public:
    CDrawOptions() = default;
    CDrawOptions(const CDrawOptions&) = default;
    CDrawOptions& operator=(const CDrawOptions&) = default;
    void Serialize(CArchive& ar) override;

    int32_t option1 = 1;
    int32_t option2 = 1;
    int32_t option3 = 5;
    int32_t option4 = 1;
    double option5 = 5.0;
    int32_t option6 = 1;
    CSymbol symbol;
};

class TemplateProperty {
public:
    virtual ~TemplateProperty() = default;
    void Serialize(CArchive& ar);

    int32_t id = 0;
    CString name;
    bool flag1 = true;
    bool flag2 = false;
    double number1 = 0.0;
    double number2 = 0.0;
    std::vector<CString> texts;
};

class TemplatePropertyCollection {
public:
    TemplatePropertyCollection() = default;
    TemplatePropertyCollection(const TemplatePropertyCollection& other);
    TemplatePropertyCollection& operator=(const TemplatePropertyCollection& other);
    virtual ~TemplatePropertyCollection() = default;
    // Loading appends to the properties already held.
    void Serialize(CArchive& ar);
    // Appends the fixed properties that the type bits ask for and that are not there yet.
    void EnsureFixedProperties(int32_t bits);

    std::vector<std::unique_ptr<TemplateProperty>> properties;
};

class Template : public CObject {
    DECLARE_DYNAMIC(Template)

public:
    Template();
    Template(const Template&) = default;
    Template& operator=(const Template&) = default;
    // Stores schema 2; loads 1 and 2.
    void Serialize(CArchive& ar) override;

    CEventTemplateId id;
    int32_t value1 = 0;
    int32_t value2 = 0;
    uint8_t flag = 0;
    TemplatePropertyCollection properties;
    CType type;
    CLinks links;
    CDrawOptions drawOptions;
    CSymbol symbol;
};

class TemplateCollection : public CObject {
    DECLARE_DYNAMIC(TemplateCollection)

public:
    TemplateCollection() = default;
    TemplateCollection(const TemplateCollection&) = default;
    TemplateCollection& operator=(const TemplateCollection&) = default;
    void Serialize(CArchive& ar) override;

    std::list<Template> templates;
    int32_t value = 0;
};

// Fire-definition types: 1000 positions at the definition's own node; 1001 to 1003 track the
// nodes linked to an observation; any other (1005 by default) positions at the event's node.
constexpr int32_t kFireDefOwnNode = 1000;

class CFireDef : public CObject {
    DECLARE_DYNAMIC(CFireDef)

public:
    CFireDef() = default;
    CFireDef(const CFireDef&) = default;
    CFireDef& operator=(const CFireDef&) = default;
    // A wrong schema raises badSchema with "File <archive file name>: (CFireDef class)".
    void Serialize(CArchive& ar) override;
    // Back to the defaults except the type.
    virtual void Reset();
    // 2 (observation) for the types 1001 to 1003, else 1 (node).
    int32_t GetKind() const { return type >= 1001 && type <= 1003 ? 2 : 1; }

    bool enabled = true;
    int32_t type = 1005;
    int32_t nodeId = 0;
    int32_t systemId = 0;
    int32_t id = 0;
    CString name;
};

class CFireDefCollection : public CObject {
    DECLARE_DYNAMIC(CFireDefCollection)

public:
    CFireDefCollection() = default;
    CFireDefCollection(const CFireDefCollection&) = default;
    CFireDefCollection& operator=(const CFireDefCollection&) = default;
    void Serialize(CArchive& ar) override;
    const CFireDef* FindById(int32_t id) const;

    int32_t value = 0;
    std::vector<CFireDef> definitions;
};

} // namespace Vexlo::Event
