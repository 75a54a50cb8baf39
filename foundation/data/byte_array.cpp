/*
 * Implements a growable byte array that can be compared, searched, split into pieces and converted
 * to and from hexadecimal text, plus a locked queue of such arrays and free copy helpers. The
 * non-default constructors and the assignment end in SetData, which copies the bytes, so two
 * arrays do not share storage. The Split overloads wrap a copy of the source in delimiters, gather
 * the delimiters' end positions and leave the cutting to collect_pieces. The queue methods hold
 * the queue's own critical section while they work. The buffer helpers allocate memory that passes
 * to whoever owns the target container.
 */
#include "foundation/data/byte_array.h"

#include "platform/mfc/exceptions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

CByteArrayEx::CByteArrayEx(const BYTE* data, INT_PTR length) { SetData(data, length); }
CByteArrayEx::CByteArrayEx(const CByteArray& source) { CopyByteArray(source); }
CByteArrayEx::CByteArrayEx(const CByteArrayEx& source) : CByteArray() { CopyByteArray(source); }
CByteArrayEx::CByteArrayEx(const CString& text)
{
    // GetLength leaves out the terminating zero, so the text AB gives two bytes.
    SetData(reinterpret_cast<const BYTE*>(text.GetString()), text.GetLength());
}

CByteArrayEx& CByteArrayEx::operator=(const CByteArrayEx& source)
{
    // Copying an array onto itself would hand SetData a pointer into the very buffer it resizes.
    if (this != &source) {
        CopyByteArray(source);
    }
    return *this;
}

void CByteArrayEx::CopyByteArray(const CByteArray& source)
{
    SetData(source.GetData(), source.GetSize());
}

bool CByteArrayEx::operator==(const CByteArray& other) const
{
    // Comparing sizes first keeps memcmp within both buffers; it is skipped for empty arrays,
    // whose data pointer may be null.
    return GetSize() == other.GetSize() &&
           (GetSize() == 0 || std::memcmp(GetData(), other.GetData(), static_cast<size_t>(GetSize())) == 0);
}

// Replaces the content; null data empties the array whatever the length. FreeExtra then gives back
// capacity left from larger content.
void CByteArrayEx::SetData(const BYTE* data, INT_PTR length)
{
    SetSize(data ? length : 0);
    if (data && length > 0) {
        std::memcpy(GetData(), data, static_cast<size_t>(length));
    }
    FreeExtra();
}

INT_PTR CByteArrayEx::Append(const BYTE* data, INT_PTR length)
{
    return AppendToByteArray(*this, data, length);
}

INT_PTR CByteArrayEx::Find(BYTE value, INT_PTR start, bool backward) const
{
    const INT_PTR n = GetSize();
    if (n == 0 || start < 0 || start > n - 1) {
        return -1;
    }
    const BYTE* d = GetData();
    if (backward) {
        for (INT_PTR i = n - 1; i >= 0; --i) {
            if (d[i] == value) {
                return i;
            }
        }
        return -1;
    }
    for (INT_PTR i = start; i < n; ++i) {
        if (d[i] == value) {
            return i;
        }
    }
    return -1;
}

// The result is an index into this array, not into the set; an empty set gives -1.
INT_PTR CByteArrayEx::FindOneOf(const CByteArray& set, INT_PTR start) const
{
    const INT_PTR n = GetSize();
    if (n == 0 || set.GetSize() == 0 || start < 0 || start > n - 1) {
        return -1;
    }
    const BYTE* s = set.GetData();
    const BYTE* s_end = s + set.GetSize();
    for (INT_PTR i = start; i < n; ++i) {
        if (std::find(s, s_end, GetData()[i]) != s_end) {
            return i;
        }
    }
    return -1;
}

// Slides a window of the sequence's length over the data, so a sequence longer than the array
// gives -1. Searching forward for AB in xxABxx from 0, the window matches at 2 and the result is
// 3. A minimum of 3 still accepts that match, while 4 rejects it and the scan goes on.
INT_PTR CByteArrayEx::FindSequence(const CByteArray& sequence, INT_PTR start, int minimum, bool backward) const
{
    const INT_PTR n = GetSize();
    const INT_PTR l = sequence.GetSize();
    if (n == 0 || l == 0 || start < 0 || start > n - 1) {
        return -1;
    }
    const BYTE* d = GetData();
    const BYTE* q = sequence.GetData();
    if (backward) {
        // Here i is the window's last byte, so the first match met is the one nearest the end.
        for (INT_PTR i = n - 1; i - l + 1 >= 0; --i) {
            if (std::memcmp(d + i - l + 1, q, static_cast<size_t>(l)) == 0) {
                return i - l + 1;
            }
        }
        return -1;
    }
    for (INT_PTR j = start; j + l - 1 < n; ++j) {
        if (std::memcmp(d + j, q, static_cast<size_t>(l)) == 0 &&
            (minimum == -1 || (j + l - 1) - start >= minimum)) {
            return j + l - 1;
        }
    }
    return -1;
}

// Clearing first makes SetSize create the elements anew as zero, which is what a pair that fails
// to scan keeps. The text 1F2 has length 3, so n is 1 and the result is the single byte 0x1F.
void CByteArrayEx::FromHexText(const CString& text)
{
    RemoveAll();
    const INT_PTR n = text.GetLength() / 2;
    if (n == 0) {
        return;
    }
    SetSize(n);
    const char* t = text.GetString();
    for (INT_PTR i = 0; i < n; ++i) {
        const char pair[3] = {t[2 * i], t[2 * i + 1], 0};
        unsigned int value = 0;
        if (std::sscanf(pair, "%2X", &value) == 1) {
            SetAt(i, static_cast<BYTE>(value & 0xFF));
        }
    }
    FreeExtra();
}

void CByteArrayEx::ToHexText(CString& out, int bytes_per_line, bool with_offsets) const
{
    std::string text;
    const INT_PTR n = GetSize();
    const BYTE* d = GetData();
    char piece[64];
    if (n > 0 && bytes_per_line <= 0) {
        for (INT_PTR i = 0; i < n; ++i) {
            std::snprintf(piece, sizeof piece, "%02X", d[i]);
            text += piece;
        }
    } else if (n > 0) {
        // The number of decimal digits of n, used for both offset columns because a hexadecimal
        // number is never longer than its decimal form. With 300 bytes the width is 3, and the
        // line for offset 16 shows 16 padded with a blank, then 010. The n > 0 test keeps zero
        // away from log10.
        const int width = static_cast<int>(std::floor(std::log10(static_cast<double>(n)))) + 1;
        for (INT_PTR line = 0; line < n; line += bytes_per_line) {
            if (with_offsets) {
                std::snprintf(piece, sizeof piece, "%*d %0*X: ", width, static_cast<int>(line), width,
                              static_cast<unsigned>(line));
                text += piece;
            }
            for (INT_PTR i = line; i < n && i < line + bytes_per_line; ++i) {
                std::snprintf(piece, sizeof piece, "%02X ", d[i]);
                text += piece;
            }
            text += "\n";
        }
    }
    out = CString(text.c_str());
}

namespace {

// Positions hold the index of each delimiter's last byte, in rising order, so a piece runs from
// one past a position to just before the next delimiter. Adjacent delimiters give to = from - 1
// and add nothing. Pieces are appended, so the callers clear the target first.
INT_PTR collect_pieces(CByteArrayExArray& target, const CByteArrayEx& copy, const std::vector<INT_PTR>& positions,
                       INT_PTR delimiter_length)
{
    for (size_t k = 0; k + 1 < positions.size(); ++k) {
        const INT_PTR from = positions[k] + 1;
        const INT_PTR to = positions[k + 1] - delimiter_length;  // last byte of the piece
        if (to >= from) {
            CByteArrayEx piece(copy.GetData() + from, to - from + 1);
            target.Add(piece);
        }
    }
    return target.GetSize();
}

// With a delimiter at both ends, the first and last pieces lie between two delimiters like the
// others and need no special case.
CByteArrayEx framed(const CByteArray& source, const BYTE* delimiter, INT_PTR length)
{
    CByteArrayEx copy(delimiter, length);
    AppendToByteArray(copy, source.GetData(), source.GetSize());
    AppendToByteArray(copy, delimiter, length);
    return copy;
}

} // namespace

INT_PTR CByteArrayExArray::Split(const CByteArray& source, BYTE delimiter)
{
    CByteArray set;
    set.Add(delimiter);
    return Split(source, set);
}

// Returns the number of pieces, which is 0 when the source holds delimiters only. Earlier pieces
// are dropped even when the answer is -1.
INT_PTR CByteArrayExArray::Split(const CByteArray& source, const CByteArray& delimiter_set)
{
    RemoveAll();
    if (source.GetSize() == 0 || delimiter_set.GetSize() == 0) {
        return -1;
    }
    // One byte of the set is enough as a frame, since the scan below stops at any member of the
    // set.
    const CByteArrayEx copy = framed(source, delimiter_set.GetData(), 1);
    const BYTE* s = delimiter_set.GetData();
    const BYTE* s_end = s + delimiter_set.GetSize();
    std::vector<INT_PTR> positions;
    for (INT_PTR i = 0; i < copy.GetSize(); ++i) {
        if (std::find(s, s_end, copy.GetData()[i]) != s_end) {
            positions.push_back(i);
        }
    }
    return collect_pieces(*this, copy, positions, 1);
}

// For the source a--bc and the sequence --, the copy is --a--bc--, the positions are 1, 4 and 8,
// and the pieces are a and bc. The minimum counts from the byte after the previous delimiter to
// the end of the next one: with 3, the match ending at 4 is refused (4 - 2 = 2), leaving the one
// piece a--bc.
INT_PTR CByteArrayExArray::Split(const CByteArray& source, const CByteArray& sequence, int minimum)
{
    RemoveAll();
    if (source.GetSize() == 0 || sequence.GetSize() == 0) {
        return -1;
    }
    const CByteArrayEx copy = framed(source, sequence.GetData(), sequence.GetSize());
    std::vector<INT_PTR> positions;
    INT_PTR found = copy.FindSequence(sequence, 0, -1, false);
    while (found >= 0) {
        positions.push_back(found);
        // After a match at the very end, found + 1 is out of range and FindSequence answers -1,
        // which ends the loop.
        found = copy.FindSequence(sequence, found + 1, minimum, false);
    }
    return collect_pieces(*this, copy, positions, sequence.GetSize());
}

namespace {

// Holds a critical section for one operation, released on every way out.
class Guard {
public:
    explicit Guard(CCriticalSection& section) : m_section(section) { m_section.Lock(); }
    ~Guard() { m_section.Unlock(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    CCriticalSection& m_section;
};

} // namespace

// The base class takes a non-const reference, hence the named local copy. The call must stay
// qualified: a plain AddTail would find this method again and recurse without end.
POSITION CByteArrayFifoSync::AddTail(const CByteArray& bytes)
{
    const Guard guard(*this);
    CByteArrayEx copy(bytes);
    return CByteArrayFifo::AddTail(copy);
}

POSITION CByteArrayFifoSync::AddHead(const CByteArray& bytes)
{
    const Guard guard(*this);
    CByteArrayEx copy(bytes);
    return CByteArrayFifo::AddHead(copy);
}

CByteArrayEx CByteArrayFifoSync::RemoveHead()
{
    // The guard is destroyed after the return value is built, so the element is taken out entirely
    // under the lock.
    const Guard guard(*this);
    return CByteArrayFifo::RemoveHead();
}

CByteArrayEx CByteArrayFifoSync::RemoveTail()
{
    const Guard guard(*this);
    return CByteArrayFifo::RemoveTail();
}

namespace {

// The source must hold at least length bytes. The result comes from new BYTE[], so its owner must
// release it with delete[] through a BYTE pointer.
void* copy_buffer(const void* source, UINT length)
{
    BYTE* copy = new BYTE[length];
    std::memcpy(copy, source, length);
    return copy;
}

} // namespace

// Appends the duplicates behind what the target already holds. A length of 0 returns 0 and leaves
// the target alone; an empty source still returns 1.
int CopyPtrListBuffers(CPtrList& target, const CPtrList& source, UINT length)
{
    if (length == 0) {
        return 0;
    }
    for (POSITION p = source.GetHeadPosition(); p != nullptr;) {
        target.AddTail(copy_buffer(source.GetNext(p), length));
    }
    return 1;
}

// Only the values are duplicated; the keys are carried over as the same pointers.
int CopyPtrMapBuffers(CMapPtrToPtr& target, const CMapPtrToPtr& source, UINT length)
{
    if (length == 0) {
        return 0;
    }
    for (POSITION p = source.GetStartPosition(); p != nullptr;) {
        void* key = nullptr;
        void* value = nullptr;
        source.GetNextAssoc(p, key, value);
        target.SetAt(key, copy_buffer(value, length));
    }
    return 1;
}

// Resizes the target to match the source, so index i refers to the same item in both, each with
// its own buffer.
int CopyPtrArrayBuffers(CPtrArray& target, const CPtrArray& source, UINT length)
{
    if (length == 0) {
        return 0;
    }
    target.SetSize(source.GetSize());
    for (INT_PTR i = 0; i < source.GetSize(); ++i) {
        target.SetAt(i, copy_buffer(source.GetAt(i), length));
    }
    return 1;
}

int CopyDWordArray(CDWordArray& target, const CDWordArray& source)
{
    target.SetSize(source.GetSize());
    for (INT_PTR i = 0; i < source.GetSize(); ++i) {
        target.SetAt(i, source.GetAt(i));
    }
    return 1;
}

INT_PTR CopyByteArrayData(CByteArray& target, const CByteArray& source)
{
    target.SetSize(source.GetSize());
    if (source.GetSize() > 0) {
        std::memcpy(target.GetData(), source.GetData(), static_cast<size_t>(source.GetSize()));
    }
    return target.GetSize();
}

// Null data leaves the target as it was and returns 0, whereas CByteArrayEx::SetData empties the
// array in that case.
INT_PTR SetByteArrayData(CByteArray& target, const BYTE* data, INT_PTR length)
{
    if (data == nullptr) {
        return 0;
    }
    target.SetSize(length);
    if (length > 0) {
        std::memcpy(target.GetData(), data, static_cast<size_t>(length));
    }
    return length;
}

// Returns the new size, or the unchanged size when there is nothing to add. The data must not
// point into the target, since resizing may move its storage.
INT_PTR AppendToByteArray(CByteArray& target, const BYTE* data, INT_PTR length)
{
    if (data != nullptr && length > 0) {
        // The old size is the write offset and must be read before SetSize: 3 bytes plus 2 gives
        // size 5 with the copy starting at 3. GetData is called afterwards to get the current
        // buffer.
        const INT_PTR old = target.GetSize();
        target.SetSize(old + length);
        std::memcpy(target.GetData() + old, data, static_cast<size_t>(length));
    }
    return target.GetSize();
}

void ReverseByteArray(CByteArray& bytes)
{
    if (bytes.GetSize() > 0) {
        std::reverse(bytes.GetData(), bytes.GetData() + bytes.GetSize());
    }
}

void ReverseBytes(BYTE* data, int length)
{
    if (data != nullptr && length > 0) {
        std::reverse(data, data + length);
    }
}
