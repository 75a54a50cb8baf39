/*
 * Moves four independent setup lists between memory and their stored forms: record buffers, set-up
 * file blocks, plain file data and archives. CHdrSubList and CAnchorDefList hold pointers to heap
 * records that they own and free in RemoveAll, while CHisList and COutputDefList hold their
 * elements by value. The read methods of the two pointer lists append to what is already there, so
 * a caller that wants only the new data empties the list first. The file readers convert older
 * layouts as they go, and the writers produce only the current layout.
 */
#include "setup/deflists/sub_lists.h"

#include "foundation/data/record_blocks.h"
#include "foundation/time/time_conversions.h"
#include "setup/blocks/block_file.h"
#include "setup/deflists/def_list.h"
#include "setup/records/record_bytes.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace setup_record;

// ---- CHdrSubList ----

CHdrSubList::CHdrSubList(const CHdrSubList& other, uint32_t record_size) : CPtrList()
{
    for (POSITION p = other.GetHeadPosition(); p;) {
        const uint8_t* r = other.GetNextRecord(p);
        // A null source gives a zeroed buffer, and only the smaller of the two sizes is copied
        // into it. With record_size 100, a 60-byte source leaves the last 40 bytes zero, and a
        // 160-byte source is cut at 100.
        uint8_t* copy = AddCopy(nullptr, record_size);
        std::memcpy(copy, r, std::min(record_size, other.GetRecordSize(r)));
    }
}

// The list owns the new buffer. Null data leaves it zeroed for the caller to fill. The size is
// filed in m_sizes under the buffer's address, which is where GetRecordSize looks it up.
uint8_t* CHdrSubList::AddCopy(const void* data, uint32_t size)
{
    // Size 0 still allocates one byte, but m_sizes records 0, so FindByKeys reads no key from such
    // an element.
    auto* copy = new uint8_t[size == 0 ? 1 : size]();
    if (data && size > 0) {
        std::memcpy(copy, data, size);
    }
    AddTail(copy);
    m_sizes[copy] = size;
    return copy;
}

// Elements are freed as uint8_t arrays, so whatever enters this list must be allocated the way
// AddCopy does it. The sizes go too, because their keys are addresses that no longer belong to the
// list.
void CHdrSubList::RemoveAll()
{
    while (!IsEmpty()) {
        delete[] static_cast<uint8_t*>(RemoveHead());
    }
    m_sizes.clear();
}

BOOL CHdrSubList::ReadFromIpc(CRecordBlocks& buffer, int block)
{
    const int32_t size = buffer.RecordSize(block);
    const int32_t n = ReadableRecordCount(buffer, block);
    // Records in a block are numbered from 1, here and in WriteToIpc.
    for (int32_t i = 1; i <= n; ++i) {
        uint8_t* copy = AddCopy(nullptr, static_cast<uint32_t>(size));
        buffer.ReadRecord(block, i, copy, static_cast<size_t>(size));
    }
    return TRUE;
}

BOOL CHdrSubList::WriteToIpc(CRecordBlocks& buffer, int block)
{
    int n = 0;
    for (POSITION p = GetHeadPosition(); p;) {
        const uint8_t* r = GetNextRecord(p);
        buffer.WriteRecord(block, ++n, r, GetRecordSize(r));
    }
    // The count is set once, after the last record, so it equals the number of elements; an empty
    // list sets it to 0.
    buffer.SetRecordCount(block, n);
    return TRUE;
}

uint8_t* CHdrSubList::GetRecord(int index) const
{
    POSITION p = FindIndex(index);
    return p ? static_cast<uint8_t*>(GetAt(p)) : nullptr;
}

uint32_t CHdrSubList::GetRecordSize(const void* element) const
{
    const auto it = m_sizes.find(element);
    return it == m_sizes.end() ? 0 : it->second;
}

// All keys must match in the same record, and the first such record in list order wins. The
// returned pointer still belongs to the list. With a count of 0 nothing is tested and the first
// record is returned.
uint8_t* CHdrSubList::FindByKeys(const size_t* offsets, const int32_t* keys, int count, bool any) const
{
    for (POSITION p = GetHeadPosition(); p;) {
        uint8_t* r = GetNextRecord(p);
        const uint32_t size = GetRecordSize(r);
        bool match = true;
        for (int k = 0; k < count && match; ++k) {
            // The range test comes before the -1 test, so even a key that matches every value
            // needs its field inside the record. In an 8-byte record offset 4 fits (4 + 4 = 8),
            // while offset 8 does not (12 > 8).
            if (offsets[k] + 4 > size) {
                match = false;
            } else if (!(any && keys[k] == -1)) {
                match = get_i32(r, offsets[k]) == keys[k];
            }
        }
        if (match) {
            return r;
        }
    }
    return nullptr;
}

// ---- CHisList ----

namespace {

constexpr int kFirstSlot = 1;
constexpr int kLastSlot = 19;
constexpr UINT kOldHistorySize = 104;

bool valid_slot(int slot) { return slot >= kFirstSlot && slot <= kLastSlot; }

} // namespace

// The slot methods index the array directly, so all 20 elements must exist from the start.
CHisList::CHisList() { SetSize(kSlots); }

void CHisList::Clear()
{
    SetSize(kSlots);
    for (int i = kFirstSlot; i <= kLastSlot; ++i) {
        std::memset(&ElementAt(i), 0, sizeof(sHisEntry));
    }
    ElementAt(0).nValue = 0;
}

// Files the entry under its own nSlot, not under the position it came from, and counts it in slot
// 0. Entries with nSlot 0, such as empty slots and the counter itself, are dropped, so Assign and
// ReadBlock rebuild the count instead of copying it.
void CHisList::put(const sHisEntry& entry)
{
    if (!valid_slot(entry.nSlot)) {
        return;
    }
    ElementAt(entry.nSlot) = entry;
    ++ElementAt(0).nValue;
}

void CHisList::Assign(const CHisList& other)
{
    // The source must be a different list, because this would empty it before it is read;
    // operator= checks for that.
    Clear();
    for (INT_PTR i = 0; i < other.GetSize(); ++i) {
        put(other[i]);
    }
}

void CHisList::SetEntry(int slot, int32_t value, const SYSTEMTIME* time, BOOL second_time)
{
    if (!valid_slot(slot)) {
        return;
    }
    sHisEntry& e = ElementAt(slot);
    // An nSlot of 0 marks an unused slot, so this test must come before nSlot is assigned below.
    // Setting slot 5 twice raises the count by one only.
    if (e.nSlot == 0) {
        ++ElementAt(0).nValue;
    }
    e.nSet = 1;
    e.nSlot = slot;
    e.nValue = value;
    // A given time goes into one field and the other keeps its value. Without a time, second_time
    // is ignored and a single clock reading fills both fields, so they are equal.
    if (time) {
        (second_time ? e.tSecond : e.tFirst) = *time;
    } else {
        const SYSTEMTIME now = TimeValueToSystemTime(GetCurrentUtcTime());
        e.tFirst = now;
        e.tSecond = now;
    }
}

// A null first_text makes the whole call do nothing, even when second_text is given. A null
// second_text keeps the stored second text. The limit passed for each text is 259, one below the
// field size. Value and times are not touched.
void CHisList::SetEntryTexts(int slot, const char* first_text, const char* second_text)
{
    if (!valid_slot(slot) || !first_text) {
        return;
    }
    sHisEntry& e = ElementAt(slot);
    if (e.nSlot == 0) {
        ++ElementAt(0).nValue;
    }
    e.nSet = 1;
    e.nSlot = slot;
    put_text(e.szFirst, 0, sizeof e.szFirst - 1, first_text);
    if (second_text) {
        put_text(e.szSecond, 0, sizeof e.szSecond - 1, second_text);
    }
}

void CHisList::ClearEntry(int slot)
{
    if (!valid_slot(slot)) {
        return;
    }
    sHisEntry& e = ElementAt(slot);
    // The count must be lowered before the memset wipes nSlot, and only for a used slot, so
    // clearing an empty slot changes nothing.
    if (e.nSlot > 0) {
        --ElementAt(0).nValue;
    }
    std::memset(&e, 0, sizeof e);
}

const sHisEntry& CHisList::GetEntry(int index) const
{
    if (index < 0 || index >= kSlots) {
        AfxThrowInvalidArgException();
    }
    return GetAt(index);
}

int32_t CHisList::ReadBlock(CFile& file)
{
    Clear();
    // The current block is preferred and the old one is tried only when it is missing. The id then
    // selects the record layout in the loop and becomes the result. With neither block the list
    // stays empty, since it was cleared above.
    int32_t id = setup_block::kHistory;
    if (!SeekFileBlock(file, id)) {
        id = setup_block::kHistoryOld;
        if (!SeekFileBlock(file, id)) {
            return 0;
        }
    }
    sFileBlockHeader h{};
    if (!ReadExact(file, &h, sizeof h)) {
        return 0;
    }
    // The length counts the bytes after the header, so the end is worked out once the header has
    // been read.
    const ULONGLONG end = file.GetPosition() + h.nLength;
    while (file.GetPosition() < end) {
        sHisEntry e{};
        if (id == setup_block::kHistory) {
            if (!ReadExact(file, &e, sizeof e)) {
                break; // the file ends inside the block
            }
        } else {
            uint8_t old[kOldHistorySize] = {};
            if (!ReadExact(file, old, sizeof old)) {
                break;
            }
            // The old record holds the slot at 0, one time at 4, the value at 20 and a text at 24.
            // The single time fills both time fields and the text goes to szSecond, while szFirst
            // and nSet stay zero.
            e.nSlot = get_i32(old, 0);
            std::memcpy(&e.tFirst, old + 4, sizeof e.tFirst);
            e.tSecond = e.tFirst;
            e.nValue = get_i32(old, 20);
            copy_text(e.szSecond, 0, 76, old, 24, 76);
        }
        put(e);
    }
    return id;
}

int32_t CHisList::WriteBlock(CFile& file)
{
    // Serialize can leave the array with another size, and the write below takes 20 entries (20 *
    // 564 = 11280 bytes) straight from its memory. Slot 0 and empty slots are written too; put
    // drops them on reading.
    SetSize(kSlots);
    const ULONGLONG start = BeginFileBlock(file);
    file.Write(GetData(), static_cast<UINT>(kSlots * sizeof(sHisEntry)));
    EndFileBlock(file, start, file.GetPosition() - start, setup_block::kHistory);
    return setup_block::kHistory;
}

void CHisList::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD_PTR>(GetSize()));
        for (INT_PTR i = 0; i < GetSize(); ++i) {
            ar.Write(&ElementAt(i), sizeof(sHisEntry));
        }
        return;
    }
    const DWORD_PTR count = ar.ReadCount();
    // Records are appended as they arrive, so a damaged count never allocates ahead of the data.
    std::vector<sHisEntry> entries;
    for (DWORD_PTR i = 0; i < count; ++i) {
        sHisEntry e{};
        if (ar.Read(&e, sizeof e) != sizeof e) {
            AfxThrowArchiveException(CArchiveException::endOfFile);
        }
        entries.push_back(e);
    }
    // The list changes only after every entry has arrived, so an archive that ends early throws
    // with the old contents intact. Entries are stored by position without put, so the count in
    // slot 0 comes from the archive as it is.
    SetSize(static_cast<INT_PTR>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        ElementAt(static_cast<INT_PTR>(i)) = entries[i];
    }
}

// ---- CAnchorDefList ----

namespace {

constexpr UINT kOldAnchorSize = 168;
constexpr int32_t kOldAnchorBlock = 29;

// The doubles start at 120 in the old record but at 116 in the new one, so old bytes 116 to 119
// are skipped. Everything from 116 + 48 = 164 on, both count arrays included, keeps the zeros that
// ReadBlock put there, so HasAnchorData is false for a converted record.
void convert_old_anchor(const uint8_t* old, sAnchorDef& r)
{
    copy_text(&r, 0, 49, old, 0, 76);
    r.nId = get_i32(old, 76);
    copy_bytes(&r, 84, old, 84, 32);
    copy_bytes(&r, 116, old, 120, 48);
}

} // namespace

void CAnchorDefList::RemoveAll()
{
    while (!IsEmpty()) {
        delete static_cast<sAnchorDef*>(RemoveHead());
    }
}

void CAnchorDefList::Assign(const CAnchorDefList& other)
{
    RemoveAll();
    for (POSITION p = other.GetHeadPosition(); p;) {
        AddTail(new sAnchorDef(*other.GetNextRecord(p)));
    }
}

sAnchorDef* CAnchorDefList::Find(int32_t id) const
{
    if (id <= 0) {
        return nullptr;
    }
    for (POSITION p = GetHeadPosition(); p;) {
        if (sAnchorDef* r = GetNextRecord(p); r->nId == id) {
            return r;
        }
    }
    return nullptr;
}

// Order counts, and all 284 bytes are compared, including those behind the end of the name. The
// equal counts checked first let q advance without an end test of its own.
bool CAnchorDefList::IsEqual(const CAnchorDefList& other) const
{
    if (GetCount() != other.GetCount()) {
        return false;
    }
    POSITION q = other.GetHeadPosition();
    for (POSITION p = GetHeadPosition(); p;) {
        if (std::memcmp(GetNextRecord(p), other.GetNextRecord(q), sizeof(sAnchorDef)) != 0) {
            return false;
        }
    }
    return true;
}

int CAnchorDefList::WriteBlock(CFile& file)
{
    const ULONGLONG start = BeginFileBlock(file);
    for (POSITION p = GetHeadPosition(); p;) {
        file.Write(GetNextRecord(p), sizeof(sAnchorDef));
    }
    EndFileBlock(file, start, file.GetPosition() - start, setup_block::kAnchorDefinitions);
    return 1;
}

// Unlike CHisList::ReadBlock this does not seek: the file must already stand at the block header.
// An empty block returns 1. After a short record the result is 0, but the records read before it
// stay in the list.
int CAnchorDefList::ReadBlock(CFile& file)
{
    sFileBlockHeader h{};
    if (!ReadExact(file, &h, sizeof h)) {
        return 0;
    }
    const ULONGLONG end = file.GetPosition() + h.nLength;
    while (file.GetPosition() < end) {
        auto* r = new sAnchorDef{};
        bool whole = false;
        if (h.nId == kOldAnchorBlock) {
            uint8_t old[kOldAnchorSize] = {};
            whole = ReadExact(file, old, sizeof old);
            if (whole) {
                convert_old_anchor(old, *r);
            }
        } else {
            whole = ReadExact(file, r, sizeof *r);
        }
        if (!whole) {
            // The record is not in the list yet, so RemoveAll would not free it.
            delete r;
            return 0;
        }
        AddTail(r);
    }
    return 1;
}

int CAnchorDefList::ReadFromIpc(CRecordBlocks& buffer, int block)
{
    const int32_t n = ReadableRecordCount(buffer, block);
    for (int32_t i = 1; i <= n; ++i) {
        auto* r = new sAnchorDef{};
        buffer.ReadRecord(block, i, r, sizeof *r);
        AddTail(r);
    }
    return 1;
}

int CAnchorDefList::WriteToIpc(CRecordBlocks& buffer, int block)
{
    int n = 0;
    for (POSITION p = GetHeadPosition(); p;) {
        buffer.WriteRecord(block, ++n, GetNextRecord(p), sizeof(sAnchorDef));
    }
    buffer.SetRecordCount(block, n);
    return 1;
}

// One count above 0 in either array is enough; zero and negative counts are ignored.
bool CAnchorDefList::HasAnchorData(const sAnchorDef& r)
{
    return std::any_of(std::begin(r.anCounts1), std::end(r.anCounts1), [](int32_t v) { return v > 0; }) ||
           std::any_of(std::begin(r.anCounts2), std::end(r.anCounts2), [](int32_t v) { return v > 0; });
}

// ---- COutputDef, COutputDefList ----

namespace {

// Turns a short read into an exception, so the output definition readers need not test each
// result.
void read_or_throw(CFile& file, void* buffer, UINT count)
{
    if (!ReadExact(file, buffer, count)) {
        AfxThrowFileException(CFileException::endOfFile, -1, file.GetFilePath().GetString());
    }
}

// Smallest stored size of one element: three int32 (version-0 form without a version byte).
constexpr ULONGLONG kSmallestElement = 12;

} // namespace

void COutputDef::Assign(const COutputDef& o)
{
    m_nKey = o.m_nKey;
    m_nValue1 = o.m_nValue1;
    m_nValue2 = o.m_nValue2;
    m_nKind = o.m_nKind;
}

bool COutputDef::IsEqual(const COutputDef& o) const
{
    return this == &o ||
           (m_nKey == o.m_nKey && m_nValue1 == o.m_nValue1 && m_nValue2 == o.m_nValue2 && m_nKind == o.m_nKind);
}

void COutputDef::Read(CFile& file, BOOL has_version_byte)
{
    uint8_t version = 0;
    if (has_version_byte) {
        read_or_throw(file, &version, 1);
    }
    // Values are read into a local array first, so an exception leaves the members as they were.
    int32_t v[4] = {};
    if (version == 0) {
        read_or_throw(file, v, 12);
    } else if (version == 1) {
        read_or_throw(file, v, 16);
    } else {
        return;
    }
    m_nKey = v[0];
    m_nValue1 = v[1];
    m_nValue2 = v[2];
    m_nKind = version == 1 ? v[3] : 0;
}

// Writes 17 bytes, a version byte and four int32, so Read needs has_version_byte set to read them
// back.
void COutputDef::Write(CFile& file) const
{
    const uint8_t version = 1;
    const int32_t v[4] = {m_nKey, m_nValue1, m_nValue2, m_nKind};
    file.Write(&version, 1);
    file.Write(v, sizeof v);
}

COutputDef* COutputDefList::Find(int32_t key)
{
    for (INT_PTR i = 0; i < GetSize(); ++i) {
        if (ElementAt(i).m_nKey == key) {
            return &ElementAt(i);
        }
    }
    return nullptr;
}

void COutputDefList::Assign(const COutputDefList& other)
{
    SetSize(other.GetSize());
    for (INT_PTR i = 0; i < other.GetSize(); ++i) {
        ElementAt(i).Assign(other[i]);
    }
}

bool COutputDefList::IsEqual(const COutputDefList& other) const
{
    if (this == &other) {
        return true;
    }
    if (GetSize() != other.GetSize()) {
        return false;
    }
    for (INT_PTR i = 0; i < GetSize(); ++i) {
        if (!GetAt(i).IsEqual(other[i])) {
            return false;
        }
    }
    return true;
}

void COutputDefList::WriteToFile(CFile& file) const
{
    // Version 2 tells ReadFromFile that each element starts with its own version byte. Three
    // elements take 1 + 4 + 3 * 17 = 56 bytes.
    const uint8_t version = 2;
    const int32_t count = static_cast<int32_t>(GetSize());
    file.Write(&version, 1);
    file.Write(&count, sizeof count);
    for (INT_PTR i = 0; i < GetSize(); ++i) {
        GetAt(i).Write(file);
    }
}

int32_t COutputDefList::ReadFromFile(CFile& file, BOOL has_version_byte)
{
    uint8_t version = 0;
    if (has_version_byte) {
        read_or_throw(file, &version, 1);
    }
    int32_t count = 0;
    read_or_throw(file, &count, sizeof count);
    const ULONGLONG position = file.GetPosition();
    const ULONGLONG length = file.GetLength();
    const ULONGLONG left = length > position ? length - position : 0;
    // Checked before SetSize so that a bad count cannot cause a huge allocation. With 100 bytes
    // left at most 100 / 12 = 8 elements are accepted. Elements with a version byte need more than
    // 12 bytes, so a count that passes can still end in an end-of-file exception.
    if (count < 0 || static_cast<ULONGLONG>(count) > left / kSmallestElement) {
        AfxThrowInvalidArgException();
    }
    SetSize(count);
    for (int32_t i = 0; i < count; ++i) {
        uint8_t element_version = 0;
        // Below version 2 the elements carry no version byte; element_version stays 0 and selects
        // the three-value form.
        if (version >= 2) {
            read_or_throw(file, &element_version, 1);
        }
        COutputDef& d = ElementAt(i);
        int32_t v[4] = {};
        if (element_version == 0) {
            read_or_throw(file, v, 12);
            d.m_nKey = v[0];
            d.m_nValue1 = v[1];
            d.m_nValue2 = v[2];
            d.m_nKind = 0;
        } else if (element_version == 1) {
            read_or_throw(file, v, 16);
            d.m_nKey = v[0];
            d.m_nValue1 = v[1];
            d.m_nValue2 = v[2];
            d.m_nKind = v[3];
        }
    }
    return count;
}

void COutputDefList::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD_PTR>(GetSize()));
        for (INT_PTR i = 0; i < GetSize(); ++i) {
            const COutputDef& d = GetAt(i);
            // The leading 0 is part of the 20-byte archive element; loading skips it and takes the
            // fields from v[1] on.
            const int32_t v[5] = {0, d.m_nKey, d.m_nValue1, d.m_nValue2, d.m_nKind};
            ar.Write(v, sizeof v);
        }
        return;
    }
    const DWORD_PTR count = ar.ReadCount();
    std::vector<COutputDef> elements;
    for (DWORD_PTR i = 0; i < count; ++i) {
        int32_t v[5] = {};
        if (ar.Read(v, sizeof v) != sizeof v) {
            AfxThrowArchiveException(CArchiveException::endOfFile);
        }
        COutputDef d;
        d.m_nKey = v[1];
        d.m_nValue1 = v[2];
        d.m_nValue2 = v[3];
        d.m_nKind = v[4];
        elements.push_back(d);
    }
    // Reached only when all elements were read, so a short archive leaves the list unchanged.
    SetSize(static_cast<INT_PTR>(elements.size()));
    for (size_t i = 0; i < elements.size(); ++i) {
        ElementAt(static_cast<INT_PTR>(i)).Assign(elements[i]);
    }
}
