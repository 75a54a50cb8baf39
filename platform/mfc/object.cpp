/*
 * Keeps the run-time class records usable by pointer and by name. Static AFX_CLASSINIT objects
 * fill the registry, Load looks up a stored name there through FromName, and kind tests walk the
 * m_pBaseClass chain.
 */
#include "platform/mfc/object.h"

#include "platform/mfc/archive.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<CRuntimeClass*> classes;
};

Registry& registry()
{
    // Created on first use, because static constructors in other source files may register classes
    // before this file's own statics exist.
    static Registry r;
    return r;
}

} // namespace

CObject* CRuntimeClass::CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const
{
    // The walk starts at the class itself, so a class counts as derived from itself; a null base
    // gives false.
    for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass) {
        if (c == base) {
            return true;
        }
    }
    return false;
}

CRuntimeClass* CRuntimeClass::FromName(const char* class_name)
{
    if (!class_name) {
        return nullptr;
    }
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (CRuntimeClass* c : r.classes) {
        if (std::strcmp(c->m_lpszClassName, class_name) == 0) {
            return c;
        }
    }
    return nullptr;
}

void CRuntimeClass::Store(CArchive& ar) const
{
    const size_t length = std::strlen(m_lpszClassName);
    // The cast to WORD drops the VERSIONABLE_SCHEMA bit: 0x80000002 is stored as 2.
    ar << static_cast<WORD>(m_wSchema) << static_cast<WORD>(length);
    ar.Write(m_lpszClassName, static_cast<UINT>(length));
}

CRuntimeClass* CRuntimeClass::Load(CArchive& ar, UINT* schema)
{
    WORD stored_schema = 0;
    WORD length = 0;
    ar >> stored_schema >> length;
    *schema = stored_schema;
    char name[64];
    // The longest name accepted is 63 bytes, which leaves room for the terminator. *schema is
    // already set when this fails.
    if (length >= sizeof name || ar.Read(name, length) != length) {
        return nullptr;
    }
    name[length] = '\0';
    return FromName(name);
}

AFX_CLASSINIT::AFX_CLASSINIT(CRuntimeClass* new_class)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.classes.push_back(new_class);
}

CRuntimeClass* CObject::GetThisClass()
{
    static CRuntimeClass record{"CObject", static_cast<int>(sizeof(CObject)), 0xFFFF, nullptr, nullptr};
    return &record;
}

CRuntimeClass* CObject::GetRuntimeClass() const { return GetThisClass(); }

void CObject::Serialize(CArchive&) {}

bool CObject::IsSerializable() const { return GetRuntimeClass()->m_wSchema != 0xFFFF; }

bool CObject::IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }

CObject* vexlo_read_object(CArchive& ar, const CRuntimeClass* requested) { return ar.ReadObject(requested); }
