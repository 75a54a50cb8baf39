// The byte-array class of the classic code with search, split and hexadecimal text, its array
// and two queues of byte arrays (one locked), and free copy helpers over the MFC containers.
#pragma once

#include "platform/mfc/collections.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/sync.h"

class CByteArrayEx : public CByteArray {
public:
    CByteArrayEx() = default;
    CByteArrayEx(const BYTE* data, INT_PTR length);
    CByteArrayEx(const CByteArray& source);
    CByteArrayEx(const CByteArrayEx& source);
    explicit CByteArrayEx(const CString& text);
    ~CByteArrayEx() override = default;
    CByteArrayEx& operator=(const CByteArrayEx& source);

    void CopyByteArray(const CByteArray& source);
    bool operator==(const CByteArray& other) const;
    bool operator!=(const CByteArray& other) const { return !(*this == other); }
    void SetData(const BYTE* data, INT_PTR length);
    INT_PTR Append(const BYTE* data, INT_PTR length);

    // Index of the byte, -1 when absent or start is out of range. Backward searches from the
    // last byte down; start is then only range-checked.
    INT_PTR Find(BYTE value, INT_PTR start = 0, bool backward = false) const;
    INT_PTR FindOneOf(const CByteArray& set, INT_PTR start = 0) const;
    // Forward: index of the match's last byte, accepted when minimum is -1 or the match ends at
    // least `minimum` bytes after start. Backward: index of the last match's first byte.
    INT_PTR FindSequence(const CByteArray& sequence, INT_PTR start = 0, int minimum = -1, bool backward = false) const;

    // Pairs of hexadecimal digits ("%2X"); an odd last character is ignored, a bad pair gives 0.
    void FromHexText(const CString& text);
    // "%02X" per byte; with bytes per line > 0, lines of "%02X " ended by '\n', optionally
    // prefixed by the index in decimal and hexadecimal.
    void ToHexText(CString& out, int bytes_per_line, bool with_offsets) const;
};

class CByteArrayExArray : public CArray<CByteArrayEx, CByteArrayEx&> {
public:
    // The pieces between delimiters (empty pieces skipped); -1 for an empty source or delimiter.
    INT_PTR Split(const CByteArray& source, BYTE delimiter);
    INT_PTR Split(const CByteArray& source, const CByteArray& delimiter_set);
    INT_PTR Split(const CByteArray& source, const CByteArray& sequence, int minimum);
};

class CByteArrayFifo : public CList<CByteArrayEx, CByteArrayEx&> {
public:
    CByteArrayFifo() : CList(10) {}
};

// A queue whose four operations each run under the queue's own lock; an error leaving an
// operation releases the lock.
class CByteArrayFifoSync : public CByteArrayFifo, public CCriticalSection {
public:
    POSITION AddTail(const CByteArray& bytes);
    POSITION AddHead(const CByteArray& bytes);
    // Raise the invalid-argument error on an empty queue.
    CByteArrayEx RemoveHead();
    CByteArrayEx RemoveTail();
};

int CopyPtrListBuffers(CPtrList& target, const CPtrList& source, UINT length);
int CopyPtrMapBuffers(CMapPtrToPtr& target, const CMapPtrToPtr& source, UINT length);
int CopyPtrArrayBuffers(CPtrArray& target, const CPtrArray& source, UINT length);
int CopyDWordArray(CDWordArray& target, const CDWordArray& source);
INT_PTR CopyByteArrayData(CByteArray& target, const CByteArray& source);
INT_PTR SetByteArrayData(CByteArray& target, const BYTE* data, INT_PTR length);
INT_PTR AppendToByteArray(CByteArray& target, const BYTE* data, INT_PTR length);
void ReverseByteArray(CByteArray& bytes);
void ReverseBytes(BYTE* data, int length);
