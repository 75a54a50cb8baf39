// The classic object base with run-time class records: class name, archive schema, dynamic
// creation and the derivation chain, and a registry of the serialisable classes by name so
// that an archive can create an object from the class name stored in a file.
//
//   class CShape : public CObject {
//       DECLARE_SERIAL(CShape)
//   public:
//       void Serialize(CArchive& ar) override;
//   };
//   IMPLEMENT_SERIAL(CShape, CObject, 2 | VERSIONABLE_SCHEMA)   // in one .cpp file
//
// RUNTIME_CLASS(ns::X) works for classes in namespaces. The class name recorded is the text
// given to the IMPLEMENT_ macro. A registered class must be linked into the program: a class
// defined in a static library that nothing else references is not registered.
#pragma once

#include "platform/win32/win32_types.h"

class CArchive;
class CObject;
class CDumpContext;

// Set in a schema to accept files of other schemas; the object's Serialize then asks the
// archive for the stored schema with GetObjectSchema.
constexpr UINT VERSIONABLE_SCHEMA = 0x80000000u;

struct CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema;                   // 0xFFFF: not serialisable
    CObject* (*m_pfnCreateObject)();  // null: not dynamically creatable
    CRuntimeClass* m_pBaseClass;      // null for CObject

    // A new object of the class (null when the class cannot be created).
    CObject* CreateObject() const;
    bool IsDerivedFrom(const CRuntimeClass* base) const;

    // The registered serialisable class of that name (compared with case), or null.
    static CRuntimeClass* FromName(const char* class_name);

    // Archive form of a class: WORD schema, WORD name length, the name's bytes.
    void Store(CArchive& ar) const;
    // Reads that form; null when the name is too long (64 bytes or more), cut short or not
    // registered. The stored schema goes to *schema.
    static CRuntimeClass* Load(CArchive& ar, UINT* schema);
};

// Registers a serialisable class at program start (IMPLEMENT_SERIAL makes one).
struct AFX_CLASSINIT {
    explicit AFX_CLASSINIT(CRuntimeClass* new_class);
};

class CObject {
public:
    virtual ~CObject() = default;

    static CRuntimeClass* GetThisClass();
    virtual CRuntimeClass* GetRuntimeClass() const;
    // The base does nothing in either direction.
    virtual void Serialize(CArchive& ar);
    virtual void AssertValid() const {}
    virtual void Dump(CDumpContext&) const {}

    bool IsSerializable() const;
    bool IsKindOf(const CRuntimeClass* cls) const;

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

#define RUNTIME_CLASS(class_name) (class_name::GetThisClass())

#define DECLARE_DYNAMIC(class_name)                                                                \
public:                                                                                            \
    static CRuntimeClass* GetThisClass();                                                          \
    CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name)                                                              \
    DECLARE_DYNAMIC(class_name)                                                                    \
    static CObject* CreateObject();

#define DECLARE_SERIAL(class_name)                                                                 \
    DECLARE_DYNCREATE(class_name)                                                                  \
    friend CArchive& operator>>(CArchive& ar, class_name*& object)                                 \
    {                                                                                              \
        object = static_cast<class_name*>(vexlo_read_object(ar, class_name::GetThisClass()));      \
        return ar;                                                                                 \
    }

#define VEXLO_MFC_CONCAT2(a, b) a##b
#define VEXLO_MFC_CONCAT(a, b) VEXLO_MFC_CONCAT2(a, b)

#define IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, schema, create)                        \
    CRuntimeClass* class_name::GetThisClass()                                                      \
    {                                                                                              \
        static CRuntimeClass record{#class_name, static_cast<int>(sizeof(class_name)),             \
                                    static_cast<UINT>(schema), create,                             \
                                    base_class_name::GetThisClass()};                              \
        return &record;                                                                            \
    }                                                                                              \
    CRuntimeClass* class_name::GetRuntimeClass() const { return class_name::GetThisClass(); }

#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                                             \
    IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, nullptr)

#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                                           \
    CObject* class_name::CreateObject() { return new class_name; }                                 \
    IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, class_name::CreateObject)

#define IMPLEMENT_SERIAL(class_name, base_class_name, schema)                                      \
    CObject* class_name::CreateObject() { return new class_name; }                                 \
    IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, schema, class_name::CreateObject)          \
    static const AFX_CLASSINIT VEXLO_MFC_CONCAT(vexlo_class_init_, __COUNTER__)(                   \
        class_name::GetThisClass());

// ReadObject of the archive; declared here so that DECLARE_SERIAL needs only this header.
CObject* vexlo_read_object(CArchive& ar, const CRuntimeClass* requested);
