/*
 * Loads, stores and edits the event model: symbols, classes, templates and fire definitions. Each
 * Serialize runs both ways by the archive's mode, and the order of its fields is the stored
 * format, so the two branches must stay mirror images. An object writes its own schema number
 * first and then lets its members serialise themselves, so a collection becomes a nested chain of
 * small versioned records without lengths to skip by. An unexpected schema therefore ends the load
 * with an archive exception, which may leave the object partly loaded. Only Template still accepts
 * an older schema, which it converts while reading.
 */
#include "events/event_model.h"

#include "platform/mfc/archive.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/file.h"

#include <cstdio>
#include <string>

namespace Vexlo::Event {

// These give run-time type information only. The archive neither creates these objects nor tracks
// their schema, so every Serialize writes and checks its own schema number.
IMPLEMENT_DYNAMIC(CSymbol, CObject)
IMPLEMENT_DYNAMIC(Class, CObject)
IMPLEMENT_DYNAMIC(TemplateClassCollection, CObject)
IMPLEMENT_DYNAMIC(CEventTemplateId, CObject)
IMPLEMENT_DYNAMIC(CType, CObject)
IMPLEMENT_DYNAMIC(CLinks, CObject)
IMPLEMENT_DYNAMIC(CDrawOptions, CObject)
IMPLEMENT_DYNAMIC(Template, CObject)
IMPLEMENT_DYNAMIC(TemplateCollection, CObject)
IMPLEMENT_DYNAMIC(CFireDef, CObject)
IMPLEMENT_DYNAMIC(CFireDefCollection, CObject)

namespace {

// Reads the schema; any other than `expected` raises badSchema with the class's text.
void model_check_schema(CArchive& ar, int32_t expected, const char* text)
{
    int32_t schema = 0;
    ar >> schema;
    if (schema != expected) {
        AfxThrowArchiveException(CArchiveException::badSchema, text);
    }
}

// A count read from the archive: not negative and not more elements (of at least
// `element_bytes` each) than the archive still holds.
int32_t model_read_count(CArchive& ar, ULONGLONG element_bytes)
{
    int32_t count = 0;
    ar >> count;
    if (count > 0) {
        // Checked before the caller allocates or loops: a count of 1000 with 4-byte elements needs
        // 4000 bytes still in the archive, so a corrupt count fails here.
        ar.CheckAvailable(static_cast<ULONGLONG>(count), element_bytes);
    }
    // A negative count comes back unchanged. The loading loops then run zero times, but a caller
    // that turns the count into a size must clamp it first.
    return count;
}

// Builds the text of a schema error with the name of the file being read; an archive without a
// file leaves the name empty.
std::string model_archive_file_text(CArchive& ar, const char* cls)
{
    std::string name;
    if (CFile* file = ar.GetFile()) {
        name = file->GetFileName().GetString();
    }
    return "File " + name + ": (" + cls + " class)";
}

} // namespace

// ---- CSymbol ----

CSymbol::CSymbol(const CSymbol& other) : CObject(other), kind(other.kind), name(other.name), data(other.data) {}

CSymbol& CSymbol::operator=(const CSymbol& other)
{
    kind = other.kind;
    name = other.name;
    data = other.data;
    return *this;
}

void CSymbol::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << int32_t{1} << kind << name;
        data.Serialize(ar);
    } else {
        model_check_schema(ar, 1, "Bad Schema  Vexlo::Event::CSymbol");
        ar >> kind >> name;
        data.Serialize(ar);
    }
}

bool CSymbol::SetData(const BYTE* bytes, INT_PTR count)
{
    data.SetData(bytes, count);
    return true;
}

bool CSymbol::SetData(const CByteArray& bytes)
{
    data.CopyByteArray(bytes);
    return true;
}

// Unlike SetData, also gives back the array's spare capacity after the copy.
bool CSymbol::AssignData(const CByteArray& bytes)
{
    data.CopyByteArray(bytes);
    data.FreeExtra();
    return true;
}

// Fills the symbol from a file, and what a failure leaves behind depends on its cause: a missing
// file still sets the name, a wrong extension changes nothing, and a failed read empties both name
// and data. For "icons\Rig.ico" a successful load gives the name "Rig.ico" and kind 1.
bool CSymbol::LoadFromFile(const CString& path, const CString& wanted)
{
    const std::string p = path.GetString();
    // Either separator ends the folder part, so Windows and POSIX paths both work.
    const size_t slash = p.find_last_of("\\/");
    const std::string file_name = slash == std::string::npos ? p : p.substr(slash + 1);
    CFileStatus status;
    if (!CFile::GetStatus(path, status)) {
        name = file_name.c_str();
        return false;
    }
    // Searched in the file name alone, so a dot in a folder name is never taken for an extension;
    // "a.b.ico" gives "ico".
    const size_t dot = file_name.rfind('.');
    CString extension(dot == std::string::npos ? "" : file_name.substr(dot + 1).c_str());
    CString want(wanted);
    extension.MakeUpper();
    want.MakeUpper();
    // Both sides are in upper case by now, so case does not matter. An empty wanted extension
    // accepts any file.
    if (extension != want && !want.IsEmpty()) {
        return false;
    }
    bool ok = false;
    try {
        CFile file(path, CFile::modeRead | CFile::shareDenyWrite);
        const ULONGLONG length = file.GetLength();
        // An empty file counts as a failure, and the upper bound keeps the length within the casts
        // to INT_PTR and UINT below.
        if (length > 0 && length < 0x7FFFFFFF) {
            data.SetSize(static_cast<INT_PTR>(length));
            // A short read leaves ok false, so a partly filled buffer is never kept.
            ok = file.Read(data.GetData(), static_cast<UINT>(length)) == length;
        }
    } catch (CException* e) {
        // MFC exceptions are caught by pointer and have to be released by the handler.
        e->Delete();
        ok = false;
    }
    if (!ok) {
        name.Empty();
        data.RemoveAll();
        return false;
    }
    name = file_name.c_str();
    kind = extension == "ICO" ? 1 : extension == "PRO" ? 2 : 0;
    return true;
}

bool CSymbol::SaveToFile(const CString& path) const
{
    // Tested before the file is opened, because modeCreate would truncate an existing file even
    // with nothing to write.
    if (data.GetSize() == 0) {
        return false;
    }
    try {
        CFile file(path, CFile::modeCreate | CFile::modeWrite);
        file.Write(data.GetData(), static_cast<UINT>(data.GetSize()));
        // Closed inside the try so that an error raised at the close also makes the method return
        // false.
        file.Close();
        return true;
    } catch (CException* e) {
        e->Delete();
        return false;
    }
}

// ---- classes ----

void Class::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << int32_t{1} << value1 << value2 << text1 << text2;
        symbol.Serialize(ar);
    } else {
        // A class of another schema would leave the rest of the archive out of step: refused
        // like its sister classes.
        model_check_schema(ar, 1, "Bad Schema  Vexlo::Event::Class");
        ar >> value1 >> value2 >> text1 >> text2;
        symbol.Serialize(ar);
    }
}

void TemplateClassCollection::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << int32_t{1} << value << static_cast<int32_t>(classes.size());
        for (Class& c : classes) {
            c.Serialize(ar);
        }
        return;
    }
    model_check_schema(ar, 1, "Bad Schema  Vexlo::Event::TemplateClassCollection");
    ar >> value;
    const int32_t count = model_read_count(ar, 4);
    // Cleared only once schema and count are accepted: a load refused before this point keeps the
    // old classes, although value may already be replaced.
    classes.clear();
    for (int32_t i = 0; i < count; ++i) {
        Class c;
        c.value1 = -1;
        c.Serialize(ar);
        classes.push_back(c);
    }
}

// ---- templates ----

void CEventTemplateId::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << int32_t{1} << number1 << number2 << text1 << text2 << text3;
    } else {
        model_check_schema(ar, 1, "Bad Schema  Vexlo::Event::CEventTemplateId");
        ar >> number1 >> number2 >> text1 >> text2 >> text3;
    }
}

void CType::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << int32_t{1} << value;
    } else {
        model_check_schema(ar, 1, "Bad Schema  Vexlo::Event::CType");
        ar >> value;
    }
}

void CLinks::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << int32_t{1} << static_cast<int32_t>(links.size());
        for (int32_t link : links) {
            ar << link;
        }
        return;
    }
    model_check_schema(ar, 1, "Bad Schema  Vexlo::Event::CLinks");
    links.clear();
    const int32_t count = model_read_count(ar, 4);
    for (int32_t i = 0; i < count; ++i) {
        int32_t link = 0;
        ar >> link;
        links.push_back(link);
    }
}

void CDrawOptions::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        // option1 goes last, after option6; the load below must keep this order.
        ar << int32_t{1} << option2 << option3 << option4 << option5 << option6 << option1;
    } else {
        model_check_schema(ar, 1, "Bad Schema  Vexlo::Event::CDrawOptions");
        ar >> option2 >> option3 >> option4 >> option5 >> option6 >> option1;
    }
    // Shared by both directions, since the symbol looks at the archive's mode itself.
    symbol.Serialize(ar);
}

void TemplateProperty::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << int32_t{1} << id << name << flag1 << flag2 << number1 << number2 << static_cast<int32_t>(texts.size());
        for (const CString& t : texts) {
            ar << t;
        }
        return;
    }
    model_check_schema(ar, 1, "Bad Schema  Vexlo::Event::TemplateProperty");
    ar >> id >> name >> flag1 >> flag2 >> number1 >> number2;
    // One byte is the least a stored string takes, namely its length prefix.
    const int32_t count = model_read_count(ar, 1);
    // Without the clamp a count of -1 would become a huge size_t.
    texts.resize(static_cast<size_t>(count > 0 ? count : 0));
    for (CString& t : texts) {
        ar >> t;
    }
}

TemplatePropertyCollection::TemplatePropertyCollection(const TemplatePropertyCollection& other)
{
    *this = other;
}

TemplatePropertyCollection& TemplatePropertyCollection::operator=(const TemplatePropertyCollection& other)
{
    // Clearing first would destroy the source on self-assignment. The properties are held by
    // unique_ptr, so each one is cloned and the two collections share nothing.
    if (this != &other) {
        properties.clear();
        for (const auto& p : other.properties) {
            properties.push_back(std::make_unique<TemplateProperty>(*p));
        }
    }
    return *this;
}

void TemplatePropertyCollection::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << int32_t{1} << static_cast<int32_t>(properties.size());
        for (auto& p : properties) {
            p->Serialize(ar);
        }
        return;
    }
    model_check_schema(ar, 1, "Bad Schema  Vexlo::Event::TemplatePropertyCollection");
    const int32_t count = model_read_count(ar, 4);
    // Loaded properties are appended, so the list must be empty beforehand;
    // TemplateCollection::Serialize meets this by loading into a fresh Template.
    for (int32_t i = 0; i < count; ++i) {
        auto p = std::make_unique<TemplateProperty>();
        p->Serialize(ar);
        properties.push_back(std::move(p));
    }
}

namespace {

struct FixedProperty {
    int32_t bit;
    int32_t id;
    const char* name;
};
// The bits add up to 0x79, the mask that Template::Serialize clears from the type after
// converting; a changed bit must be changed there too.
constexpr FixedProperty kFixedProperties[] = {
    {0x01, 100, "Comment"}, {0x08, 101, "Length"}, {0x10, 102, "Width"}, {0x20, 103, "Height"}, {0x40, 104, "Location"},
};

} // namespace

// Adds the fixed properties whose bits are set and whose id is not yet in the list, so a repeated
// call adds no duplicates. Bits outside the table are ignored.
void TemplatePropertyCollection::EnsureFixedProperties(int32_t bits)
{
    for (const FixedProperty& f : kFixedProperties) {
        if ((bits & f.bit) == 0) {
            continue;
        }
        bool present = false;
        for (const auto& p : properties) {
            present = present || p->id == f.id;
        }
        if (!present) {
            auto p = std::make_unique<TemplateProperty>();
            p->id = f.id;
            p->name = f.name;
            properties.push_back(std::move(p));
        }
    }
}

Template::Template()
{
    symbol.kind = 1;
}

void Template::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << int32_t{2};
        id.Serialize(ar);
        properties.Serialize(ar);
        type.Serialize(ar);
        links.Serialize(ar);
        ar << value1 << value2 << flag;
        symbol.Serialize(ar);
        drawOptions.Serialize(ar);
        return;
    }
    // Read directly instead of through model_check_schema, because two schemas are accepted here.
    // Saving always writes schema 2.
    int32_t schema = 0;
    ar >> schema;
    if (schema == 2) {
        id.Serialize(ar);
        properties.Serialize(ar);
        type.Serialize(ar);
        links.Serialize(ar);
        ar >> value1 >> value2 >> flag;
        symbol.Serialize(ar);
        drawOptions.Serialize(ar);
    } else if (schema == 1) {
        // Schema 1 carries neither the flag nor a property list: the flag gets a fixed value and
        // the properties are derived from the type's bits below.
        flag = 0;
        id.Serialize(ar);
        type.Serialize(ar);
        links.Serialize(ar);
        ar >> value1 >> value2;
        symbol.Serialize(ar);
        drawOptions.Serialize(ar);
        properties.properties.clear();
        // Must run before the bits are cleared. A type value of 0x1B yields Comment, Length and
        // Width (0x01, 0x08, 0x10), and the next line leaves 0x02.
        properties.EnsureFixedProperties(type.value);
        type.value &= ~0x79;
    } else {
        AfxThrowArchiveException(CArchiveException::badSchema, "Bad Schema  Vexlo::Event::Template ");
    }
}

void TemplateCollection::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << int32_t{1} << value << static_cast<int32_t>(templates.size());
        for (Template& t : templates) {
            t.Serialize(ar);
        }
        return;
    }
    model_check_schema(ar, 1, "Bad Schema  Vexlo::Event::TemplateCollection");
    ar >> value;
    const int32_t count = model_read_count(ar, 4);
    templates.clear();
    for (int32_t i = 0; i < count; ++i) {
        Template t;
        t.Serialize(ar);
        templates.push_back(t);
    }
}

// ---- fire definitions ----

void CFireDef::Reset()
{
    enabled = true;
    nodeId = 0;
    systemId = 0;
    id = 0;
    name.Empty();
}

void CFireDef::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << int32_t{1} << enabled << type << id << nodeId << systemId << name;
        return;
    }
    // Reset before the schema is read, so a refused definition does not keep its old id or name.
    Reset();
    int32_t schema = 0;
    ar >> schema;
    if (schema != 1) {
        AfxThrowArchiveException(CArchiveException::badSchema, model_archive_file_text(ar, "CFireDef").c_str());
    }
    ar >> enabled >> type >> id >> nodeId >> systemId >> name;
}

void CFireDefCollection::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << int32_t{1} << value << static_cast<int32_t>(definitions.size());
        for (CFireDef& d : definitions) {
            d.Serialize(ar);
        }
        return;
    }
    // Emptied before the schema check, so a refused load leaves no old definitions behind.
    definitions.clear();
    int32_t schema = 0;
    ar >> schema;
    if (schema != 1) {
        AfxThrowArchiveException(CArchiveException::badSchema, model_archive_file_text(ar, "CFireDefCollection").c_str());
    }
    ar >> value;
    const int32_t count = model_read_count(ar, 4);
    for (int32_t i = 0; i < count; ++i) {
        CFireDef d;
        d.Serialize(ar);
        definitions.push_back(d);
    }
}

// Linear search in which the first of several equal ids wins. The result points into definitions
// and must not be used after a new load, which clears them; null means no match.
const CFireDef* CFireDefCollection::FindById(int32_t id) const
{
    for (const CFireDef& d : definitions) {
        if (d.id == id) {
            return &d;
        }
    }
    return nullptr;
}

} // namespace Vexlo::Event
