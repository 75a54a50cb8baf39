/*
 * Keeps the header records of a set-up as a list of heap entries, each owning its data buffer, and
 * moves that list to and from set-up files and channel buffers. Records made, copied or read in go
 * through new_entry and then append, which also refreshes the two cached conversion values.
 * Queries address a record by type and 1-based number and hand out pointers into the list's own
 * buffers, which stay valid until that entry is removed. ReadBlock must find the right file block
 * before a block reader runs, because the readers start at the file's current position.
 */
#include "setup/headers/hdr_list.h"

#include "foundation/data/record_blocks.h"
#include "foundation/logging/slog.h"
#include "foundation/base/format.h"
#include "setup/blocks/block_file.h"
#include "setup/headers/hdr_catalogue.h"
#include "setup/records/record_bytes.h"
#include "setup/deflists/sub_lists.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using namespace setup_record;

// The header declares both pointers extern, which gives these const objects external linkage.
// report() fills the single %s with the file's title, so a changed text must keep exactly one
// string placeholder.
const char* const kHdrMissingBlockMessage = "The set-up file %s holds no header definitions.";
const char* const kHdrBadRecordMessage =
    "The set-up file %s holds a header record whose size does not match its type; the header definitions could not "
    "be read.";

namespace {

constexpr int32_t kUtcToGpsRecId = 139;
constexpr size_t kBlock33EntryHead = 9; // Size, Version, RecId

// A size of 0 still allocates one byte, so pData is never null and a null from FindRecord can only
// mean that there is no such record. The buffer is zeroed first; when a source is given it must
// hold at least `size` bytes.
sHdrEntry* new_entry(int32_t rec_id, uint32_t size, const void* source, int32_t link)
{
    auto* e = new sHdrEntry;
    e->pData = new uint8_t[size == 0 ? 1 : size]();
    if (source && size > 0) {
        std::memcpy(e->pData, source, size);
    }
    e->RecId = rec_id;
    e->Size = size;
    e->Link = link;
    return e;
}

void free_entry(sHdrEntry* e)
{
    if (e) {
        delete[] e->pData;
        delete e;
    }
}

void report(BOOL on, const char* format, CFile& file)
{
    if (!on) {
        return;
    }
    const std::string text = format_string(format, file.GetFileTitle().GetString());
    SLog::log(SLog::MaskMessageBox, SLog::Warning, "%s", text.c_str());
}

} // namespace

// The base list starts empty and the entries are cloned. Sharing the entry pointers would make
// both destructors free the same memory.
CHdrList::CHdrList(const CHdrList& other) : CPtrList() { copy_from(other); }

CHdrList& CHdrList::operator=(const CHdrList& other)
{
    // Without this test a self-assignment would free the entries before they could be copied.
    if (this != &other) {
        RemoveAll();
        copy_from(other);
    }
    return *this;
}

CHdrList::~CHdrList() { RemoveAll(); }

void CHdrList::copy_from(const CHdrList& other)
{
    for (POSITION p = other.GetHeadPosition(); p;) {
        const sHdrEntry* e = other.GetNextEntry(p);
        sHdrEntry* copy = new_entry(e->RecId, e->Size, e->pData, e->Link);
        copy->Link2 = e->Link2;
        copy->FilePos = e->FilePos;
        copy->Version = e->Version;
        append(copy);
    }
}

// The size tests cover the bytes read: 4 for the float at 0, and 48 for the double at 40 (40 + 8).
// A shorter record leaves the cached value as it was. With several records of the type, the one
// handled last wins.
void CHdrList::update_cache(const sHdrEntry& e)
{
    if (e.RecId == kUtcToGpsRecId && e.Size >= 4) {
        m_dUtcToGpsSeconds = get_f32(e.pData, 0);
    } else if (e.RecId == kSurveyUnitRecId && e.Size >= 48) {
        m_dUnitToMeters = get_f64(e.pData, 40);
    }
}

void CHdrList::append(sHdrEntry* entry)
{
    AddTail(entry);
    update_cache(*entry);
}

// CPtrList stores plain pointers and does not delete what they point to, so each entry is freed
// here as it leaves the list.
void CHdrList::RemoveAll()
{
    while (!IsEmpty()) {
        free_entry(static_cast<sHdrEntry*>(RemoveHead()));
    }
}

BOOL CHdrList::HasRecord(int32_t rec_id) const { return nth(rec_id, 1) ? TRUE : FALSE; }

int CHdrList::GetRecordCount(int32_t rec_id) const
{
    int n = 0;
    for (POSITION p = GetHeadPosition(); p;) {
        n += GetNextEntry(p)->RecId == rec_id ? 1 : 0;
    }
    return n;
}

int CHdrList::GetRecordCounts(int32_t a, int32_t b, int& na, int& nb) const
{
    int nc = 0;
    // Passing `a` again as the third type is harmless: the chain tests `a` first, so the third
    // branch is never reached and nc stays 0.
    return GetRecordCounts(a, b, a, na, nb, nc);
}

int CHdrList::GetRecordCounts(int32_t a, int32_t b, int32_t c, int& na, int& nb, int& nc) const
{
    na = nb = nc = 0;
    int sum = 0;
    for (POSITION p = GetHeadPosition(); p;) {
        const int32_t id = GetNextEntry(p)->RecId;
        if (id == a) {
            ++na;
        } else if (id == b) {
            ++nb;
        } else if (id == c) {
            ++nc;
        } else {
            continue;
        }
        ++sum;
    }
    return sum;
}

// Only types already present as keys are counted, and the counts are added to the values found
// there. The caller therefore seeds the map with the wanted types, usually at 0; the result is the
// number of records matched in this call.
int CHdrList::CountRecordsOfTypes(std::unordered_map<int32_t, int>& counts) const
{
    int n = 0;
    for (POSITION p = GetHeadPosition(); p;) {
        if (auto it = counts.find(GetNextEntry(p)->RecId); it != counts.end()) {
            ++it->second;
            ++n;
        }
    }
    return n;
}

sHdrEntry* CHdrList::nth(int32_t rec_id, int n) const
{
    if (n < 1) {
        return nullptr;
    }
    int k = 0;
    for (POSITION p = GetHeadPosition(); p;) {
        sHdrEntry* e = GetNextEntry(p);
        // The counter advances only on a type match, because && skips ++k otherwise. For types 65,
        // 71, 65 and a search for the second 65, k becomes 1, stays 1, then reaches 2 at the third
        // entry.
        if (e->RecId == rec_id && ++k == n) {
            return e;
        }
    }
    return nullptr;
}

uint8_t* CHdrList::FindRecord(int32_t rec_id, int n) const
{
    const sHdrEntry* e = nth(rec_id, n);
    return e ? e->pData : nullptr;
}

// `link` is written only when the record exists; otherwise the caller's value is left alone.
uint8_t* CHdrList::FindRecordAndLink(int32_t rec_id, int n, int32_t& link) const
{
    const sHdrEntry* e = nth(rec_id, n);
    if (!e) {
        return nullptr;
    }
    link = e->Link;
    return e->pData;
}

sHdrEntry* CHdrList::FindEntry(int32_t rec_id, int n) const { return nth(rec_id, n); }

uint8_t* CHdrList::AddRecord(int32_t rec_id, uint32_t size, const void* source, int32_t link)
{
    sHdrEntry* e = new_entry(rec_id, size, source, link);
    append(e);
    return e->pData;
}

int CHdrList::RemoveRecord(int32_t rec_id, int n)
{
    if (n < 1) {
        return 0;
    }
    int k = 0;
    for (POSITION p = GetHeadPosition(); p;) {
        POSITION at = p;
        // This moves p on to the following entry before the removal, while the node at `at` is
        // still valid.
        sHdrEntry* e = GetNextEntry(p);
        if (e->RecId == rec_id && ++k == n) {
            RemoveAt(at);
            free_entry(e);
            return 1;
        }
    }
    return 0;
}

int CHdrList::RemoveRecords(int32_t rec_id, int32_t key)
{
    int removed = 0;
    for (POSITION p = GetHeadPosition(); p;) {
        POSITION at = p;
        sHdrEntry* e = GetNextEntry(p);
        if (e->RecId != rec_id) {
            continue;
        }
        // A record too short to hold its key never matches and stays in the list. For types other
        // than 210, 269 and 270 the key is ignored.
        if (rec_id == 210 && (e->Size < 8 || get_i32(e->pData, 4) != key)) {
            continue;
        }
        if ((rec_id == 269 || rec_id == 270) && (e->Size < 4 || get_i32(e->pData, 0) != key)) {
            continue;
        }
        RemoveAt(at);
        free_entry(e);
        ++removed;
    }
    return removed;
}

// First evens out the number of records, then overwrites them in order. With 5 present and 3
// given, the first two are removed and the other three overwritten where they stand; with 1
// present and 3 given, two zeroed records are appended at the tail. Which ones are removed does
// not matter for the content, since the remaining ones are all overwritten.
int CHdrList::ReplaceRecords(const CHdrSubList& records, int32_t rec_id, uint32_t size)
{
    const int n = GetRecordCount(rec_id);
    const int m = static_cast<int>(records.GetCount());
    for (int i = m; i < n; ++i) {
        if (!RemoveRecord(rec_id, 1)) {
            return 0;
        }
    }
    for (int i = n; i < m; ++i) {
        AddRecord(rec_id, size, nullptr, -1);
    }
    int k = 0;
    for (POSITION p = records.GetHeadPosition(); p;) {
        const uint8_t* source = records.GetNextRecord(p);
        sHdrEntry* e = nth(rec_id, ++k);
        // The copy is limited by the requested size, the target buffer and the source record. If
        // the target is longer than that, its remaining bytes keep their old content.
        const uint32_t count = std::min({size, e->Size, records.GetRecordSize(source)});
        std::memcpy(e->pData, source, count);
        // Overwriting in place bypasses append, and records added above were cached while still
        // zeroed, so the cache has to be refreshed from the final bytes.
        update_cache(*e);
    }
    return 1;
}

int CHdrList::ReplaceRecordsPreferring(const CHdrSubList& records, int32_t old_rec_id, int32_t new_rec_id,
                                       uint32_t size)
{
    // Without a record of the new type, even in an empty list, the old type is used.
    return ReplaceRecords(records, HasRecord(new_rec_id) ? new_rec_id : old_rec_id, size);
}

int CHdrList::WriteBlock(CFile& file, int new_file)
{
    const ULONGLONG start = BeginFileBlock(file);
    for (POSITION p = GetHeadPosition(); p;) {
        sHdrEntry* e = GetNextEntry(p);
        uint8_t head[kBlock33EntryHead];
        set_u32(head, 0, e->Size);
        head[4] = e->Version;
        set_i32(head, 5, e->RecId);
        file.Write(head, sizeof head);
        file.Write(e->pData, e->Size);
        // Taken before the link is written, so it is the offset of the Link field itself. The
        // entry in memory is updated too, as is its Link when new_file is 1.
        e->FilePos = static_cast<int32_t>(file.GetPosition());
        if (new_file == 1) {
            e->Link = -1;
        }
        file.Write(&e->Link, sizeof e->Link);
    }
    EndFileBlock(file, start, file.GetPosition() - start, setup_block::kHeaderDefinitions);
    return 1;
}

// Entries appended before a failure stay in the list; a return of 0 does not mean that the list is
// unchanged.
int CHdrList::read_block33(CFile& file, BOOL report_errors, ULONGLONG file_length)
{
    sFileBlockHeader h{};
    if (!ReadExact(file, &h, sizeof h)) {
        return 0;
    }
    const ULONGLONG start = file.GetPosition();
    const ULONGLONG block_end = std::min<ULONGLONG>(start + h.nLength, file_length);
    // The block length counts from behind the block header. Reading goes on while at least 4 bytes
    // remain: with a length of 100, an entry may start at offset 96 but not at 97.
    while (file.GetPosition() - start + 4 <= h.nLength) {
        uint8_t head[kBlock33EntryHead];
        if (!ReadExact(file, head, sizeof head)) {
            return 0; // the file ends inside the block
        }
        const uint32_t size = get_u32(head, 0);
        const int32_t rec_id = get_i32(head, 5);
        const uint32_t table = GetHeaderRecordSize(rec_id);
        if (table != 0 && table != size) {
            report(report_errors, kHdrBadRecordMessage, file);
            return 0;
        }
        // A type without a table size takes the size the file gives, bounded by what is left of
        // the block and of the file.
        const ULONGLONG here = file.GetPosition();
        // The position is compared first because the subtraction is unsigned and would wrap to a
        // huge value if the entry head had run past the block's end. Testing before new_entry also
        // keeps a false size from causing a large allocation.
        if (here > block_end || size > block_end - here) {
            report(report_errors, kHdrBadRecordMessage, file);
            return 0;
        }
        // The guard frees the entry on an early return; release() hands it to the list once it is
        // complete.
        std::unique_ptr<sHdrEntry, void (*)(sHdrEntry*)> e(new_entry(rec_id, size, nullptr, -1), free_entry);
        e->Version = head[4];
        if (!ReadExact(file, e->pData, size)) {
            return 0;
        }
        e->FilePos = static_cast<int32_t>(file.GetPosition());
        int32_t link = -1;
        // If the file ends inside the link, the record is still kept, without a link. read_block1
        // fails in the same situation.
        if (!ReadExact(file, &link, sizeof link)) {
            link = -1;
        }
        e->Link = link;
        append(e.release());
    }
    return 1;
}

int CHdrList::read_block1(CFile& file, BOOL report_errors, ULONGLONG file_length)
{
    sFileBlockHeader h{};
    if (!ReadExact(file, &h, sizeof h)) {
        return 0;
    }
    const ULONGLONG start = file.GetPosition();
    while (file.GetPosition() - start + 4 <= h.nLength) {
        int32_t rec_id = 0;
        if (!ReadExact(file, &rec_id, sizeof rec_id)) {
            return 0;
        }
        const uint32_t size = GetHeaderRecordSize(rec_id);
        // This form stores no size, so for a type without a catalogue size the start of the next
        // entry cannot be found and the read has to end.
        if (size == 0) {
            report(report_errors, kHdrBadRecordMessage, file);
            return 0;
        }
        if (file.GetPosition() + size > file_length) {
            return 0; // the file ends inside the record
        }
        std::unique_ptr<sHdrEntry, void (*)(sHdrEntry*)> e(new_entry(rec_id, size, nullptr, -1), free_entry);
        if (!ReadExact(file, e->pData, size)) {
            return 0;
        }
        e->FilePos = static_cast<int32_t>(file.GetPosition());
        int32_t links[2] = {-1, -1};
        if (!ReadExact(file, links, sizeof links)) {
            return 0;
        }
        e->Link = links[0];
        e->Link2 = links[1];
        append(e.release());
    }
    return 1;
}

int CHdrList::ReadBlock(CFile& file, BOOL report_errors, int mode)
{
    // Looked up before the header block, because seeking moves the file position from which the
    // block readers start.
    const bool has_events = SeekFileBlock(file, setup_block::kObservationEvents) != FALSE;
    const ULONGLONG file_length = file.GetLength();
    int ok = 0;
    if (SeekFileBlock(file, setup_block::kHeaderDefinitions)) {
        ok = read_block33(file, report_errors, file_length);
    } else if (SeekFileBlock(file, setup_block::kHeaderDefinitionsOld)) {
        ok = read_block1(file, report_errors, file_length);
    } else {
        report(report_errors, kHdrMissingBlockMessage, file);
        return 0;
    }
    if (!ok) {
        return 0;
    }
    // Links point into recorded observation data, so without an event block in the file they have
    // no target and are cleared.
    if (!has_events) {
        for (POSITION p = GetHeadPosition(); p;) {
            GetNextEntry(p)->Link = -1;
        }
    }
    if (mode == 1 || mode == 2) {
        return UpgradeRecords(has_events, mode);
    }
    return 1;
}

int CHdrList::WriteToIpc(CRecordBlocks& buffer, int block)
{
    // Summed in 64 bits so that the limit test sees the true total. Each entry takes 28 bytes plus
    // its data: records of 48 and 4 bytes need 76 + 32 = 108.
    int64_t total = 0;
    for (POSITION p = GetHeadPosition(); p;) {
        total += static_cast<int64_t>(GetNextEntry(p)->Size) + sizeof(sHdrChannelEntry);
    }
    if (total > INT32_MAX) {
        return 0; // cannot be held by one block
    }
    buffer.ResizeBlock(block, static_cast<int32_t>(total), true);
    uint8_t* data = buffer.BlockData(block);
    int32_t count = 0;
    for (POSITION p = GetHeadPosition(); p;) {
        const sHdrEntry* e = GetNextEntry(p);
        sHdrChannelEntry head{};
        head.nData = 0;
        head.RecId = e->RecId;
        head.Size = e->Size;
        head.Link = e->Link;
        head.Link2 = e->Link2;
        head.FilePos = e->FilePos;
        head.Version = e->Version;
        std::memcpy(head.abyPad, e->abyPad, sizeof head.abyPad);
        // Entries are packed without alignment: after a 5-byte record the next head starts at
        // offset 33. Hence the copy through a local struct, here and in ReadFromIpc.
        std::memcpy(data, &head, sizeof head);
        std::memcpy(data + sizeof head, e->pData, e->Size);
        data += sizeof head + e->Size;
        ++count;
    }
    buffer.SetRecordCount(block, count);
    return 1;
}

int CHdrList::ReadFromIpc(CRecordBlocks& buffer, int block)
{
    const int32_t count = buffer.RecordCount(block);
    const int32_t block_size = buffer.BlockSize(block);
    const uint8_t* data = buffer.BlockData(block);
    size_t at = 0;
    const size_t end = block_size > 0 ? static_cast<size_t>(block_size) : 0;
    for (int32_t i = 0; i < count; ++i) {
        // `at` never passes `end`, since each advance is checked against the remainder first, so
        // this unsigned subtraction cannot wrap. A block size of 0 or less gives an end of 0 and
        // nothing is read.
        if (end - at < sizeof(sHdrChannelEntry)) {
            break; // the count claims more entries than the block holds
        }
        sHdrChannelEntry head;
        std::memcpy(&head, data + at, sizeof head);
        at += sizeof head;
        if (head.Size > end - at) {
            break; // an entry larger than what remains of the block
        }
        const uint32_t table = GetHeaderRecordSize(head.RecId);
        if (table != 0 && table != head.Size) {
            at += head.Size; // a record that does not fit its type's layout is not taken
            continue;
        }
        sHdrEntry* e = new_entry(head.RecId, head.Size, data + at, head.Link);
        e->Link2 = head.Link2;
        e->FilePos = head.FilePos;
        e->Version = head.Version;
        std::memcpy(e->abyPad, head.abyPad, sizeof e->abyPad);
        append(e);
        at += head.Size;
    }
    // The result is also 1 after an early stop or skipped entries; the number of records taken
    // shows only in the list.
    return 1;
}

// An existing file at the path is overwritten, and it stays empty when no entry is reported. FALSE
// can mean a bad entry or a file that could not be opened.
BOOL CHdrList::CheckIntegrity(const char* path)
{
    FILE* out = std::fopen(path, "w");
    if (!out) {
        return FALSE;
    }
    bool bad = false;
    for (POSITION p = GetHeadPosition(); p;) {
        const sHdrEntry* e = GetNextEntry(p);
        if (e->RecId <= 0 || e->Size == 0) {
            // The entry is named by its address in memory; it is never stored anywhere.
            std::fprintf(out, "pHdrEntry %p Size %u RecId %d \n", static_cast<const void*>(e), e->Size, e->RecId);
            bad = true;
        }
    }
    std::fclose(out);
    return bad ? FALSE : TRUE;
}
