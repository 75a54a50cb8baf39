// The classic containers as thin layers over standard storage, with the classic behaviour
// callers rely on: indexes outside the container raise CInvalidArgException*, growing fills
// new elements with value-initialised (zero) elements, lists and maps are walked with
// POSITION values, and each container has its archive form:
//   CArray<T>: count (WORD, or 0xFFFF + DWORD), then SerializeElements (default: raw bytes);
//   CStringArray: count, then each text; CObArray / CObList: count, then each object;
//   CList<T>: count, then each element; CMap<K,V>: count, then each key and value in bucket
//   order (the order GetStartPosition / GetNextAssoc visit).
// A count read from an archive is checked against the bytes that remain before anything is
// allocated for it (CArchive::CheckAvailable with ArchiveElementSize<T> bytes per element).
#pragma once

#include "platform/mfc/archive.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/object.h"
#include "platform/win32/win32_types.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

// Declared without a definition here: a POSITION is really the address of a list Node or a map
// Assoc, cast back by the container that gave it out. Use it only with that container and only
// while its element exists; just null is detected.
struct VexloPosition;
using POSITION = VexloPosition*;

// ---- element helpers ----

// Bytes one element occupies at least in an archive; used to reject counts that cannot fit.
// Whoever specialises SerializeElements for a type whose form is shorter than its size in
// memory specialises this too.
template <class TYPE>
struct ArchiveElementSize {
    // For a 4-byte type and a count of 100, CArray::Serialize demands 400 remaining bytes before
    // it resizes.
    static constexpr ULONGLONG value = sizeof(TYPE);
};
template <>
struct ArchiveElementSize<CString> {
    // An empty text takes only its one-byte length prefix, so sizeof(CString) would reject valid
    // archives full of short texts.
    static constexpr ULONGLONG value = 1;
};

// Raw bytes of the elements (CString: the text form of each). Elements that are not plain bytes
// (they own memory) must have their own specialisation; without one, storing or loading them
// raises CNotSupportedException* instead of copying raw bytes over live objects.
template <class TYPE>
void SerializeElements(CArchive& ar, TYPE* elements, INT_PTR count)
{
    // An empty CArray passes a null pointer with count 0. Returning here also lets an empty
    // container of a type without a raw form be stored without the exception below.
    if (count <= 0) {
        return;
    }
    if constexpr (!std::is_trivially_copyable_v<TYPE>) {
        (void)ar;
        (void)elements;
        AfxThrowNotSupportedException();
    } else {
        auto* bytes = reinterpret_cast<BYTE*>(elements);
        ULONGLONG left = static_cast<ULONGLONG>(count) * sizeof(TYPE);
        while (left > 0) {
            // Write and EnsureRead take a UINT count, so large blocks go in pieces of at most 1
            // GiB: 3,000,000,000 bytes become two pieces of 1,073,741,824 and one of 852,516,352.
            const UINT chunk = static_cast<UINT>(std::min<ULONGLONG>(left, 0x40000000u));
            if (ar.IsStoring()) {
                ar.Write(bytes, chunk);
            } else {
                ar.EnsureRead(bytes, chunk);
            }
            bytes += chunk;
            left -= chunk;
        }
    }
}

template <>
inline void SerializeElements<CString>(CArchive& ar, CString* elements, INT_PTR count)
{
    for (INT_PTR i = 0; i < count; ++i) {
        if (ar.IsStoring()) {
            ar << elements[i];
        } else {
            ar >> elements[i];
        }
    }
}

// CList::Find and the key searches of CMap decide equality here. For map keys it must agree with
// HashKey: keys that compare equal need equal hashes, or the search looks in the wrong bucket.
template <class TYPE, class ARG_TYPE>
BOOL CompareElements(const TYPE* a, const ARG_TYPE* b)
{
    return *a == *b ? TRUE : FALSE;
}

// The classic hash of a key: for numbers and pointers a Park-Miller step of the value cut to
// 32 bits, for texts (nHash << 5) + nHash + each signed character.
template <class ARG_KEY>
UINT HashKey(ARG_KEY key)
{
    using K = std::remove_cvref_t<ARG_KEY>;
    // Texts hash by content, not by address, so a CString key and a const char* argument with the
    // same characters reach the same bucket. A null pointer hashes to 0, like an empty text.
    if constexpr (std::is_same_v<K, CString> || std::is_same_v<K, const char*> || std::is_same_v<K, char*>) {
        const char* s = static_cast<const char*>(key);
        UINT hash = 0;
        for (; s && *s; ++s) {
            // Sign extension comes before the unsigned addition, so bytes from 0x80 on subtract:
            // 0xE9 adds 0xFFFFFFE9, that is -23. The text "AB" gives 65 * 33 + 66 = 2211.
            hash = (hash << 5) + hash + static_cast<UINT>(static_cast<int>(static_cast<signed char>(*s)));
        }
        return hash;
    } else {
        int32_t k = 0;
        if constexpr (std::is_pointer_v<K>) {
            // Pointers return here without the multiplicative step: the low four bits, in which
            // aligned addresses differ little, are dropped, so 0x1230 hashes to 0x123.
            return static_cast<UINT>(reinterpret_cast<uintptr_t>(key) >> 4);
        } else if constexpr (std::is_floating_point_v<K>) {
            const double t = std::trunc(static_cast<double>(key));
            // The fraction is ignored, so 2.1 and 2.9 share a hash and are told apart by
            // CompareElements. NaN and values outside the 32-bit range take INT32_MIN, because
            // converting them directly would be undefined.
            k = (t >= -2147483648.0 && t < 2147483648.0) ? static_cast<int32_t>(t) : INT32_MIN;
        } else {
            // Only the low 32 bits count: 0x100000001 hashes like 1.
            k = static_cast<int32_t>(static_cast<int64_t>(key));
        }
        // Schrage's way of computing 16807 * k modulo 2147483647, where 2147483647 = 16807 *
        // 127773 + 2836. Key 1 gives 16807; key 127773 gives -2836, which the addition below lifts
        // to 2147480811. One addition is enough for negative keys too, so the result is never
        // negative.
        const int64_t quot = k / 127773;
        int64_t rem = k % 127773;
        rem = 16807 * rem - 2836 * quot;
        if (rem < 0) {
            rem += 2147483647;
        }
        return static_cast<UINT>(rem);
    }
}

// ---- CArray ----

template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray : public CObject {
    // std::vector<bool> packs its elements into bits, so GetData could not hand out a pointer to
    // them.
    static_assert(!std::is_same_v<TYPE, bool>, "CArray<bool> has no contiguous storage here");

public:
    CArray() = default;
    // Elements are copied by value; for an array of pointers both arrays then refer to the same
    // objects.
    CArray(const CArray& other) : CObject(), m_data(other.m_data) {}
    CArray& operator=(const CArray& other)
    {
        m_data = other.m_data;
        return *this;
    }
    ~CArray() override = default;

    INT_PTR GetSize() const { return static_cast<INT_PTR>(m_data.size()); }
    INT_PTR GetCount() const { return GetSize(); }
    BOOL IsEmpty() const { return m_data.empty() ? TRUE : FALSE; }
    // This is -1 for an empty array, so a loop running up to and including it does nothing.
    INT_PTR GetUpperBound() const { return GetSize() - 1; }

    // Grows with value-initialised elements or cuts; grow_by is accepted and ignored.
    void SetSize(INT_PTR new_size, INT_PTR grow_by = -1)
    {
        (void)grow_by;
        // Tested before the cast to size_t, which would turn -1 into an enormous size.
        if (new_size < 0) {
            AfxThrowInvalidArgException();
        }
        // Size 0 also asks the vector to release its storage, while a cut to a smaller nonzero
        // size keeps the capacity.
        if (new_size == 0) {
            m_data.clear();
            m_data.shrink_to_fit();
            return;
        }
        // Growing may move the storage, which ends the life of pointers from GetData and of
        // references and iterators to elements.
        m_data.resize(static_cast<size_t>(new_size));
    }
    void FreeExtra() { m_data.shrink_to_fit(); }
    void RemoveAll() { SetSize(0); }

    const TYPE& GetAt(INT_PTR index) const { return m_data[check(index)]; }
    TYPE& GetAt(INT_PTR index) { return m_data[check(index)]; }
    void SetAt(INT_PTR index, ARG_TYPE element) { m_data[check(index)] = element; }
    TYPE& ElementAt(INT_PTR index) { return m_data[check(index)]; }
    const TYPE& ElementAt(INT_PTR index) const { return m_data[check(index)]; }
    TYPE& operator[](INT_PTR index) { return ElementAt(index); }
    const TYPE& operator[](INT_PTR index) const { return GetAt(index); }
    // Null when empty.
    TYPE* GetData() { return m_data.empty() ? nullptr : m_data.data(); }
    const TYPE* GetData() const { return m_data.empty() ? nullptr : m_data.data(); }

    // A write past the end fills the gap with value-initialised elements: index 5 in an array of 2
    // gives size 6, with elements 2 to 4 zero for a number type.
    void SetAtGrow(INT_PTR index, ARG_TYPE element)
    {
        if (index < 0) {
            AfxThrowInvalidArgException();
        }
        if (index >= GetSize()) {
            TYPE copy = element; // element may live in this array
            SetSize(index + 1);
            m_data[static_cast<size_t>(index)] = std::move(copy);
            return;
        }
        m_data[static_cast<size_t>(index)] = element;
    }
    // Writing at the current size takes the growing path of SetAtGrow, so an element of this same
    // array may be passed.
    INT_PTR Add(ARG_TYPE element)
    {
        const INT_PTR index = GetSize();
        SetAtGrow(index, element);
        return index;
    }
    // Returns the index of the first appended element.
    INT_PTR Append(const CArray& src)
    {
        const INT_PTR old = GetSize();
        const std::vector<TYPE> copy = src.m_data; // src may be this array
        m_data.insert(m_data.end(), copy.begin(), copy.end());
        return old;
    }
    void Copy(const CArray& src)
    {
        if (&src != this) {
            m_data = src.m_data;
        }
    }
    // Inserts count copies; an index beyond the end grows the array first.
    void InsertAt(INT_PTR index, ARG_TYPE element, INT_PTR count = 1)
    {
        // A count of 0 is an error here, whereas RemoveAt accepts it.
        if (index < 0 || count <= 0) {
            AfxThrowInvalidArgException();
        }
        // With a reference ARG_TYPE the element may live in this array, and both paths below can
        // move the storage under it.
        TYPE copy = element;
        if (index >= GetSize()) {
            // With size 2, index 4 and count 3 the array grows to 7: elements 2 and 3 stay
            // value-initialised and 4 to 6 take the copy.
            SetSize(index + count);
            std::fill(m_data.begin() + index, m_data.end(), copy);
            return;
        }
        m_data.insert(m_data.begin() + index, static_cast<size_t>(count), copy);
    }
    void InsertAt(INT_PTR start, const CArray* src)
    {
        if (!src || start < 0) {
            AfxThrowInvalidArgException();
        }
        // An empty source changes nothing, not even the size when start lies beyond the end.
        if (src->GetSize() == 0) {
            return;
        }
        // src may be this array, and vector::insert must not be given iterators into the vector it
        // changes.
        const std::vector<TYPE> copy = src->m_data;
        if (start > GetSize()) {
            SetSize(start);
        }
        m_data.insert(m_data.begin() + start, copy.begin(), copy.end());
    }
    void RemoveAt(INT_PTR index, INT_PTR count = 1)
    {
        // The count is compared with what remains instead of adding it to index, which could
        // overflow. An index equal to the size passes with count 0 and erases nothing.
        if (index < 0 || count < 0 || index > GetSize() || count > GetSize() - index) {
            AfxThrowInvalidArgException();
        }
        m_data.erase(m_data.begin() + index, m_data.begin() + index + count);
    }

    void Serialize(CArchive& ar) override
    {
        CObject::Serialize(ar);
        if (ar.IsStoring()) {
            ar.WriteCount(static_cast<DWORD_PTR>(GetSize()));
        } else {
            const DWORD_PTR count = ar.ReadCount();
            ar.CheckAvailable(count, ArchiveElementSize<TYPE>::value);
            // The count becomes the new size, so loading replaces the contents, where CList and
            // CMap add to theirs. Storing and loading then share the element call below.
            SetSize(static_cast<INT_PTR>(count));
        }
        SerializeElements<TYPE>(ar, GetData(), GetSize());
    }

    // Standard iteration over the elements.
    auto begin() { return m_data.begin(); }
    auto end() { return m_data.end(); }
    auto begin() const { return m_data.begin(); }
    auto end() const { return m_data.end(); }

protected:
    // Gate for the accessors that do not grow the array: valid indexes run from 0 to size - 1, so
    // an empty array rejects every index.
    size_t check(INT_PTR index) const
    {
        if (index < 0 || index >= GetSize()) {
            AfxThrowInvalidArgException();
        }
        return static_cast<size_t>(index);
    }

    // Protected so that derived classes can walk it directly, as CObArray::Serialize does.
    std::vector<TYPE> m_data;
};

class CByteArray : public CArray<BYTE, BYTE> {
    DECLARE_SERIAL(CByteArray)
};
class CWordArray : public CArray<WORD, WORD> {
    DECLARE_SERIAL(CWordArray)
};
class CDWordArray : public CArray<DWORD, DWORD> {
    DECLARE_SERIAL(CDWordArray)
};
// As usual in MFC, DECLARE_DYNAMIC gives type information but no creation from an archive's class
// tag; the Serialize inherited from CArray still works when called on an existing array.
class CUIntArray : public CArray<UINT, UINT> {
    DECLARE_DYNAMIC(CUIntArray)
};
class CStringArray : public CArray<CString, const CString&> {
    DECLARE_SERIAL(CStringArray)
};
// Pointers are not stored in archives: Serialize does nothing, as the classic class.
class CPtrArray : public CArray<void*, void*> {
    DECLARE_DYNAMIC(CPtrArray)

public:
    // Without this override the inherited form would write the addresses as raw bytes, since void*
    // is trivially copyable.
    void Serialize(CArchive& ar) override { CObject::Serialize(ar); }
};
// The objects are not owned.
class CObArray : public CArray<CObject*, CObject*> {
    DECLARE_SERIAL(CObArray)

public:
    // Needed because the inherited form would store pointer values; this one sends each object
    // through the archive's tags.
    void Serialize(CArchive& ar) override;
};

// An array of pointers of one type over CPtrArray or CObArray.
template <class BASE_CLASS, class TYPE>
class CTypedPtrArray : public BASE_CLASS {
public:
    // The cast has no runtime check: whatever is put in through the base class must really be a
    // TYPE.
    TYPE GetAt(INT_PTR index) const { return static_cast<TYPE>(BASE_CLASS::GetAt(index)); }
    // Yields the slot itself, so assigning through the non-const operator[] writes into the base
    // array. The pointer bits are reinterpreted without the adjustment a static_cast could make.
    TYPE& ElementAt(INT_PTR index) { return reinterpret_cast<TYPE&>(BASE_CLASS::ElementAt(index)); }
    void SetAt(INT_PTR index, TYPE element) { BASE_CLASS::SetAt(index, element); }
    void SetAtGrow(INT_PTR index, TYPE element) { BASE_CLASS::SetAtGrow(index, element); }
    INT_PTR Add(TYPE element) { return BASE_CLASS::Add(element); }
    void InsertAt(INT_PTR index, TYPE element, INT_PTR count = 1) { BASE_CLASS::InsertAt(index, element, count); }
    TYPE operator[](INT_PTR index) const { return GetAt(index); }
    TYPE& operator[](INT_PTR index) { return ElementAt(index); }
};

// ---- CList ----

template <class TYPE, class ARG_TYPE = const TYPE&>
class CList : public CObject {
    // prev is null at the head and next is null at the tail. A POSITION is the address of a node,
    // so it stays good while other elements are inserted or removed.
    struct Node {
        Node* next;
        Node* prev;
        TYPE data;
    };
    static Node* node(POSITION p) { return reinterpret_cast<Node*>(p); }
    static POSITION pos(Node* n) { return reinterpret_cast<POSITION>(n); }

public:
    // Nodes are allocated one by one, so the block size has no effect.
    explicit CList(INT_PTR block_size = 10) { (void)block_size; }
    // The member initialisers have already made an empty list, which AddTail then fills with
    // copies.
    CList(const CList& other) : CObject() { AddTail(&other); }
    CList& operator=(const CList& other)
    {
        // Without this test a self-assignment would empty the source before copying it.
        if (&other != this) {
            RemoveAll();
            AddTail(&other);
        }
        return *this;
    }
    ~CList() override { RemoveAll(); }

    INT_PTR GetCount() const { return m_count; }
    INT_PTR GetSize() const { return m_count; }
    BOOL IsEmpty() const { return m_count == 0 ? TRUE : FALSE; }

    // The head and tail of an empty list raise CInvalidArgException*.
    TYPE& GetHead() { return nonempty(m_head)->data; }
    const TYPE& GetHead() const { return nonempty(m_head)->data; }
    TYPE& GetTail() { return nonempty(m_tail)->data; }
    const TYPE& GetTail() const { return nonempty(m_tail)->data; }

    TYPE RemoveHead()
    {
        Node* n = nonempty(m_head);
        // The value must leave the node before unlink deletes it.
        TYPE value = std::move(n->data);
        unlink(n);
        return value;
    }
    TYPE RemoveTail()
    {
        Node* n = nonempty(m_tail);
        TYPE value = std::move(n->data);
        unlink(n);
        return value;
    }
    POSITION AddHead(ARG_TYPE element) { return insert(nullptr, m_head, element); }
    POSITION AddTail(ARG_TYPE element) { return insert(m_tail, nullptr, element); }
    void AddHead(const CList* other)
    {
        if (!other) {
            AfxThrowInvalidArgException();
        }
        // Copied first so that other may be this list.
        std::vector<TYPE> copy;
        for (Node* n = other->m_head; n; n = n->next) {
            copy.push_back(n->data);
        }
        // Going backwards keeps the order: putting 1, 2 in front of 3 adds 2 and then 1, giving 1,
        // 2, 3.
        for (auto it = copy.rbegin(); it != copy.rend(); ++it) {
            AddHead(*it);
        }
    }
    void AddTail(const CList* other)
    {
        if (!other) {
            AfxThrowInvalidArgException();
        }
        // Without the copy, appending a list to itself would never end, because each step would
        // add a node ahead of the walk.
        std::vector<TYPE> copy;
        for (Node* n = other->m_head; n; n = n->next) {
            copy.push_back(n->data);
        }
        for (const TYPE& v : copy) {
            AddTail(v);
        }
    }
    void RemoveAll()
    {
        // unlink moves m_head on each time, and ends with both ends null and the count at 0.
        while (m_head) {
            unlink(m_head);
        }
    }

    POSITION GetHeadPosition() const { return pos(m_head); }
    POSITION GetTailPosition() const { return pos(m_tail); }
    // Returns the element at p and moves p to the next (null after the last).
    TYPE& GetNext(POSITION& p)
    {
        Node* n = valid(p);
        // p moves on before the element is returned, so a caller that kept the old position may
        // remove that element and continue with p. A null p raises, so loops test it before each
        // call.
        p = pos(n->next);
        return n->data;
    }
    const TYPE& GetNext(POSITION& p) const
    {
        Node* n = valid(p);
        p = pos(n->next);
        return n->data;
    }
    TYPE& GetPrev(POSITION& p)
    {
        Node* n = valid(p);
        p = pos(n->prev);
        return n->data;
    }
    const TYPE& GetPrev(POSITION& p) const
    {
        Node* n = valid(p);
        p = pos(n->prev);
        return n->data;
    }
    TYPE& GetAt(POSITION p) { return valid(p)->data; }
    const TYPE& GetAt(POSITION p) const { return valid(p)->data; }
    void SetAt(POSITION p, ARG_TYPE element) { valid(p)->data = element; }
    void RemoveAt(POSITION p) { unlink(valid(p)); }
    // A null position inserts at the head (InsertBefore) or the tail (InsertAfter).
    POSITION InsertBefore(POSITION p, ARG_TYPE element)
    {
        if (!p) {
            return AddHead(element);
        }
        Node* n = valid(p);
        return insert(n->prev, n, element);
    }
    POSITION InsertAfter(POSITION p, ARG_TYPE element)
    {
        if (!p) {
            return AddTail(element);
        }
        Node* n = valid(p);
        return insert(n, n->next, element);
    }
    // The first element equal to value after start_after (from the head when null).
    POSITION Find(ARG_TYPE value, POSITION start_after = nullptr) const
    {
        // Passing the last result back in finds the next equal element. Once the result is null,
        // passing it again restarts from the head.
        Node* n = start_after ? valid(start_after)->next : m_head;
        for (; n; n = n->next) {
            if (CompareElements<TYPE, TYPE>(&n->data, &value)) {
                return pos(n);
            }
        }
        return nullptr;
    }
    // The position of the index-th element, null when out of range.
    POSITION FindIndex(INT_PTR index) const
    {
        if (index < 0 || index >= m_count) {
            return nullptr;
        }
        Node* n = m_head;
        // Runs exactly index steps: index 0 stays on the head, index 2 moves twice. The range test
        // above keeps n from becoming null.
        while (index-- > 0) {
            n = n->next;
        }
        return pos(n);
    }

    void Serialize(CArchive& ar) override
    {
        CObject::Serialize(ar);
        if (ar.IsStoring()) {
            ar.WriteCount(static_cast<DWORD_PTR>(m_count));
            for (Node* n = m_head; n; n = n->next) {
                SerializeElements<TYPE>(ar, &n->data, 1);
            }
            return;
        }
        // Loading appends to the elements already present. Storage is taken one node at a time,
        // not from the count, so an excessive count raises endOfFile as soon as an element cannot
        // be read.
        DWORD_PTR count = ar.ReadCount();
        while (count-- > 0) {
            TYPE value{};
            SerializeElements<TYPE>(ar, &value, 1);
            AddTail(value);
        }
    }

private:
    Node* nonempty(Node* n) const
    {
        if (!n) {
            AfxThrowInvalidArgException();
        }
        return n;
    }
    // Only null is caught; a position of a removed element looks like any other.
    static Node* valid(POSITION p)
    {
        if (!p) {
            AfxThrowInvalidArgException();
        }
        return node(p);
    }
    POSITION insert(Node* prev, Node* next, ARG_TYPE element)
    {
        // The node is complete before any link changes, so a failing allocation or element copy
        // leaves the list as it was. A null prev or next stands for an end of the list, and then
        // m_head or m_tail takes the link; in an empty list both do.
        Node* n = new Node{next, prev, TYPE(element)};
        (prev ? prev->next : m_head) = n;
        (next ? next->prev : m_tail) = n;
        ++m_count;
        return pos(n);
    }
    // Neighbours are joined before the node is deleted. At an end of the list, m_head or m_tail
    // takes the neighbour's place.
    void unlink(Node* n)
    {
        (n->prev ? n->prev->next : m_head) = n->next;
        (n->next ? n->next->prev : m_tail) = n->prev;
        --m_count;
        delete n;
    }

    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    // Changed only by insert and unlink. It must match the chain, because Serialize writes it as
    // the number of elements that follow.
    INT_PTR m_count = 0;
};

// Pointers are not stored in archives.
class CPtrList : public CList<void*, void*> {
    DECLARE_DYNAMIC(CPtrList)

public:
    explicit CPtrList(INT_PTR block_size = 10) : CList<void*, void*>(block_size) {}
    // Writes no count and no elements; the inherited form would store addresses.
    void Serialize(CArchive& ar) override { CObject::Serialize(ar); }
};
// The objects are not owned.
class CObList : public CList<CObject*, CObject*> {
    DECLARE_SERIAL(CObList)

public:
    explicit CObList(INT_PTR block_size = 10) : CList<CObject*, CObject*>(block_size) {}
    // Replaces the raw-byte form of CList with object tags.
    void Serialize(CArchive& ar) override;
};
class CStringList : public CList<CString, const CString&> {
    DECLARE_SERIAL(CStringList)

public:
    explicit CStringList(INT_PTR block_size = 10) : CList<CString, const CString&>(block_size) {}
};

// A list of pointers of one type over CPtrList or CObList.
template <class BASE_CLASS, class TYPE>
class CTypedPtrList : public BASE_CLASS {
public:
    explicit CTypedPtrList(INT_PTR block_size = 10) : BASE_CLASS(block_size) {}
    TYPE GetHead() const { return static_cast<TYPE>(BASE_CLASS::GetHead()); }
    TYPE GetTail() const { return static_cast<TYPE>(BASE_CLASS::GetTail()); }
    TYPE RemoveHead() { return static_cast<TYPE>(BASE_CLASS::RemoveHead()); }
    TYPE RemoveTail() { return static_cast<TYPE>(BASE_CLASS::RemoveTail()); }
    // Returns the pointer by value, so unlike the base version it gives no access to the list's
    // slot.
    TYPE GetNext(POSITION& p) const { return static_cast<TYPE>(BASE_CLASS::GetNext(p)); }
    TYPE GetPrev(POSITION& p) const { return static_cast<TYPE>(BASE_CLASS::GetPrev(p)); }
    TYPE GetAt(POSITION p) const { return static_cast<TYPE>(BASE_CLASS::GetAt(p)); }
    void SetAt(POSITION p, TYPE element) { BASE_CLASS::SetAt(p, element); }
    POSITION AddHead(TYPE element) { return BASE_CLASS::AddHead(element); }
    POSITION AddTail(TYPE element) { return BASE_CLASS::AddTail(element); }
    void AddHead(CTypedPtrList* other) { BASE_CLASS::AddHead(other); }
    void AddTail(CTypedPtrList* other) { BASE_CLASS::AddTail(other); }
};

// ---- CMap ----

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
class CMap : public CObject {
    // One entry in a bucket's singly linked chain. The full hash is kept so that GetNextAssoc can
    // tell the bucket without hashing the key again. A map POSITION is the address of an entry.
    struct Assoc {
        Assoc* next;
        UINT hash;
        KEY key;
        VALUE value;
    };

public:
    explicit CMap(INT_PTR block_size = 10) { (void)block_size; }
    // The table size is set before copying because each insertion divides by it, and equal sizes
    // are needed for the copy to iterate in the same order.
    CMap(const CMap& other) : CObject(), m_hashTableSize(other.m_hashTableSize) { copy_from(other); }
    CMap& operator=(const CMap& other)
    {
        if (&other != this) {
            RemoveAll();
            m_hashTableSize = other.m_hashTableSize;
            copy_from(other);
        }
        return *this;
    }
    ~CMap() override { RemoveAll(); }

    INT_PTR GetCount() const { return m_count; }
    INT_PTR GetSize() const { return m_count; }
    BOOL IsEmpty() const { return m_count == 0 ? TRUE : FALSE; }
    UINT GetHashTableSize() const { return m_hashTableSize; }
    // Sets the number of buckets (17 unless set); only on an empty map.
    void InitHashTable(UINT size, BOOL alloc_now = TRUE)
    {
        (void)alloc_now;
        // A new size would leave existing entries in the wrong buckets, and 0 would become the
        // divisor of every bucket calculation.
        if (m_count != 0 || size == 0) {
            AfxThrowInvalidArgException();
        }
        // RemoveKey can leave an empty map with its old bucket table; dropping it makes the next
        // insertion allocate one of the new size.
        m_buckets.clear();
        m_hashTableSize = size;
    }

    BOOL Lookup(ARG_KEY key, VALUE& value) const
    {
        const Assoc* a = find(key);
        // On a miss the caller's value is left untouched.
        if (!a) {
            return FALSE;
        }
        value = a->value;
        return TRUE;
    }
    // The value of key, inserted value-initialised when missing.
    VALUE& operator[](ARG_KEY key)
    {
        if (Assoc* a = find(key)) {
            return a->value;
        }
        // The table is created by the first insertion. Until then it is empty, which find and
        // RemoveKey test before indexing it.
        if (m_buckets.empty()) {
            m_buckets.assign(m_hashTableSize, nullptr);
        }
        const UINT hash = HashKey<ARG_KEY>(key);
        // head refers to the bucket slot itself, so the new entry goes to the front of its chain.
        // With 17 buckets the int keys 1 and 18 both fall in bucket 11; inserted in that order, 18
        // is visited first.
        Assoc*& head = m_buckets[hash % m_hashTableSize];
        head = new Assoc{head, hash, KEY(key), VALUE()};
        ++m_count;
        return head->value;
    }
    // For a key already present only the value changes; its entry, position and the count stay.
    void SetAt(ARG_KEY key, ARG_VALUE value) { (*this)[key] = value; }
    BOOL RemoveKey(ARG_KEY key)
    {
        if (m_buckets.empty()) {
            return FALSE;
        }
        // link addresses the pointer that leads to the entry, either the bucket slot or the
        // previous entry's next, so the first entry needs no special case.
        Assoc** link = &m_buckets[HashKey<ARG_KEY>(key) % m_hashTableSize];
        for (; *link; link = &(*link)->next) {
            if (CompareElements<KEY, std::remove_cvref_t<ARG_KEY>>(&(*link)->key, &key)) {
                Assoc* gone = *link;
                *link = gone->next;
                delete gone;
                --m_count;
                return TRUE;
            }
        }
        return FALSE;
    }
    void RemoveAll()
    {
        for (Assoc*& head : m_buckets) {
            while (head) {
                // Read before the delete, since the entry is gone afterwards.
                Assoc* next = head->next;
                delete head;
                head = next;
            }
        }
        // The table goes but m_hashTableSize stays, so a refilled map uses the same number of
        // buckets.
        m_buckets.clear();
        m_count = 0;
    }

    // Null for an empty map.
    POSITION GetStartPosition() const { return reinterpret_cast<POSITION>(first_from(0)); }
    void GetNextAssoc(POSITION& p, KEY& key, VALUE& value) const
    {
        if (!p) {
            AfxThrowInvalidArgException();
        }
        const Assoc* a = reinterpret_cast<const Assoc*>(p);
        key = a->key;
        value = a->value;
        // At the end of a chain the search goes on in the next bucket: hash 16807 with 17 buckets
        // is bucket 11, so it resumes at 12. Null after the last entry ends the walk. Since p has
        // moved on, the key just returned may be removed without harming it.
        const Assoc* next = a->next ? a->next : first_from(a->hash % m_hashTableSize + 1);
        p = reinterpret_cast<POSITION>(const_cast<Assoc*>(next));
    }

    void Serialize(CArchive& ar) override
    {
        CObject::Serialize(ar);
        if (ar.IsStoring()) {
            ar.WriteCount(static_cast<DWORD_PTR>(m_count));
            for (Assoc* head : m_buckets) {
                for (Assoc* a = head; a; a = a->next) {
                    SerializeElements<KEY>(ar, &a->key, 1);
                    SerializeElements<VALUE>(ar, &a->value, 1);
                }
            }
            return;
        }
        // Loaded entries merge into the map, and a key already present takes the loaded value.
        // Insertion at the front means that entries sharing a bucket come back in the reverse of
        // their stored order when the map starts empty with the same table size.
        DWORD_PTR count = ar.ReadCount();
        while (count-- > 0) {
            KEY key{};
            VALUE value{};
            SerializeElements<KEY>(ar, &key, 1);
            SerializeElements<VALUE>(ar, &value, 1);
            SetAt(key, value);
        }
    }

private:
    Assoc* find(ARG_KEY key) const
    {
        if (m_buckets.empty()) {
            return nullptr;
        }
        for (Assoc* a = m_buckets[HashKey<ARG_KEY>(key) % m_hashTableSize]; a; a = a->next) {
            // Entries with different hashes can share a bucket, so the keys themselves decide; the
            // stored hash is not consulted.
            if (CompareElements<KEY, std::remove_cvref_t<ARG_KEY>>(&a->key, &key)) {
                return a;
            }
        }
        return nullptr;
    }
    // Head of the first occupied bucket at or after the given one. A start past the last bucket,
    // or a table not yet created, gives null.
    Assoc* first_from(size_t bucket) const
    {
        for (; bucket < m_buckets.size(); ++bucket) {
            if (m_buckets[bucket]) {
                return m_buckets[bucket];
            }
        }
        return nullptr;
    }
    void copy_from(const CMap& other)
    {
        // Bucket by bucket from the tail of each chain, so the copy iterates in the same order.
        for (Assoc* head : other.m_buckets) {
            std::vector<Assoc*> chain;
            for (Assoc* a = head; a; a = a->next) {
                chain.push_back(a);
            }
            // Front insertion reverses a chain, so a chain 18, 1 is copied as 1 and then 18, which
            // yields 18, 1 again.
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                (*this)[(*it)->key] = (*it)->value;
            }
        }
    }

    std::vector<Assoc*> m_buckets;
    // Never 0, and equal to m_buckets.size() whenever the table exists.
    UINT m_hashTableSize = 17;
    INT_PTR m_count = 0;
};

class CMapPtrToPtr : public CMap<void*, void*, void*, void*> {
    DECLARE_DYNAMIC(CMapPtrToPtr)

public:
    explicit CMapPtrToPtr(INT_PTR block_size = 10) : CMap<void*, void*, void*, void*>(block_size) {}
    // Stores nothing, not even a count, since the inherited form would write addresses.
    void Serialize(CArchive& ar) override { CObject::Serialize(ar); }
};
class CMapStringToPtr : public CMap<CString, const char*, void*, void*> {
    DECLARE_DYNAMIC(CMapStringToPtr)

public:
    explicit CMapStringToPtr(INT_PTR block_size = 10) : CMap<CString, const char*, void*, void*>(block_size) {}
    // The text keys are left out along with the pointers.
    void Serialize(CArchive& ar) override { CObject::Serialize(ar); }
};
// The map owns its texts as CString, while lookups take a const char* and need no temporary
// CString for the key. Keys and values loaded by the inherited Serialize pass through const char*
// into SetAt, which copies them into the entry.
class CMapStringToString : public CMap<CString, const char*, CString, const char*> {
    DECLARE_SERIAL(CMapStringToString)

public:
    explicit CMapStringToString(INT_PTR block_size = 10)
        : CMap<CString, const char*, CString, const char*>(block_size)
    {
    }
};
