/*
 * Archive form of the two containers of object pointers, together with the runtime-class
 * definitions of the non-template collections; their elements travel as archive object tags, so an
 * object held twice loads as one shared pointer.
 */
#include "platform/mfc/collections.h"

IMPLEMENT_SERIAL(CByteArray, CObject, 0)
IMPLEMENT_SERIAL(CWordArray, CObject, 0)
IMPLEMENT_SERIAL(CDWordArray, CObject, 0)
IMPLEMENT_DYNAMIC(CUIntArray, CObject)
IMPLEMENT_SERIAL(CStringArray, CObject, 0)
IMPLEMENT_DYNAMIC(CPtrArray, CObject)
IMPLEMENT_SERIAL(CObArray, CObject, 0)
IMPLEMENT_DYNAMIC(CPtrList, CObject)
IMPLEMENT_SERIAL(CObList, CObject, 0)
IMPLEMENT_SERIAL(CStringList, CObject, 0)
IMPLEMENT_DYNAMIC(CMapPtrToPtr, CObject)
IMPLEMENT_DYNAMIC(CMapStringToPtr, CObject)
IMPLEMENT_SERIAL(CMapStringToString, CObject, 0)

void CObArray::Serialize(CArchive& ar)
{
    CObject::Serialize(ar);
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD_PTR>(GetSize()));
        for (CObject* object : m_data) {
            ar << object;
        }
        return;
    }
    const DWORD_PTR count = ar.ReadCount();
    ar.CheckAvailable(count, 2); // a tag at least
    // Elements already in the array stay until the loop overwrites them, and added slots start
    // null, so an extraction that throws leaves no indeterminate pointer behind.
    SetSize(static_cast<INT_PTR>(count));
    for (CObject*& object : m_data) {
        ar >> object;
    }
}

void CObList::Serialize(CArchive& ar)
{
    CObject::Serialize(ar);
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD_PTR>(GetCount()));
        for (POSITION p = GetHeadPosition(); p;) {
            ar << GetNext(p);
        }
        return;
    }
    DWORD_PTR count = ar.ReadCount();
    // Objects are appended to what the list already holds. Nothing is reserved from the count.
    while (count-- > 0) {
        CObject* object = nullptr;
        ar >> object;
        AddTail(object);
    }
}
