/*
 * Reports what a block file holds (its directory, history, versions, unit name, and number and
 * time ranges) and writes history and set-up lists back. The range readers share one path: a block
 * is found by id, and record offsets, counted from the start of its data, are checked against its
 * length before a read. Chains run through a next offset in the first four bytes of a record, with
 * -1 as the end. The readers move the file position, so callers cannot rely on it afterwards. Of
 * the two writers, one edits the database itself, while the other builds the new file in memory
 * and replaces the target at the end.
 */
#include "setup/reports/block_reports.h"

#include "foundation/files/file_operations.h"
#include "foundation/logging/slog.h"
#include "foundation/text/suite_strings.h"
#include "foundation/time/time_conversions.h"
#include "foundation/units/units_library.h"
#include "platform/mfc/exceptions.h"
#include "setup/blocks/block_file.h"
#include "setup/headers/hdr_list.h"
#include "setup/records/record_bytes.h"
#include "setup/deflists/sub_lists.h"
#include "setup/deflists/sys_def_list.h"

#include <cstring>
#include <limits>
#include <vector>

using namespace setup_record;

namespace {

// The index blocks 9 and 12 hold offsets into the event blocks 13 and 16, so a range reader needs
// both blocks of its pair.
constexpr int32_t kFixIndexBlock = 9;
constexpr int32_t kNodeIndexBlock = 12;
constexpr int32_t kFixEventBlock = 13;
constexpr int32_t kNodeEventBlock = 16;
constexpr int32_t kVersionBlock = 26;

// A fix event is the next offset at 0, a SYSTEMTIME at 4 and the fix number at 20, which makes 24
// bytes. Node events also have the next offset at 0 and a SYSTEMTIME at 4.
constexpr UINT kFixEventSize = 24;
constexpr UINT kNodeEventSize = 152;
constexpr UINT kHeartbeatSize = 24;

// The data of a block found by id: its start in the file and its length.
struct BlockData {
    ULONGLONG base = 0;
    uint32_t length = 0;
};

// Finds the first block of the id and reads its header; false when there is none.
bool find_block(CFile& file, int32_t id, BlockData& block)
{
    if (!SeekFileBlock(file, id)) {
        return false;
    }
    sFileBlockHeader h{};
    if (!ReadExact(file, &h, sizeof h)) {
        return false;
    }
    // Taken after the header has been read, so offset 0 means the first data byte and not the
    // header.
    block.base = file.GetPosition();
    block.length = h.nLength;
    return true;
}

// Reads `size` bytes of the record at `offset` of the block; false when the record does not
// lie wholly inside the block or the file ends first.
bool read_at(CFile& file, const BlockData& block, int64_t offset, void* record, UINT size)
{
    // The sign is tested before the cast, which would turn a negative offset into a huge one, and
    // the sum is made in 64 bits so that it cannot wrap. In a block of 100 bytes a 24-byte record
    // fits at offset 76 but not at 77.
    if (offset < 0 || static_cast<uint64_t>(offset) + size > block.length) {
        return false;
    }
    file.Seek(static_cast<LONGLONG>(block.base + static_cast<ULONGLONG>(offset)), CFile::begin);
    return ReadExact(file, record, size);
}

SYSTEMTIME system_time_of_pair(const uint8_t* record, size_t offset)
{
    return TimeValueToSystemTime(CVEXLOTime(get<sDaySeconds>(record, offset)));
}

// Looks at the date fields alone: a time of day with year, month and day all zero counts as having
// no date.
bool has_date(const SYSTEMTIME& t) { return t.wYear != 0 || t.wMonth != 0 || t.wDay != 0; }

CString time_of_day(const SYSTEMTIME& t) { return FormatTimeOfDay(CVEXLOTime(SystemTimeToTimeValue(t)), 3, ':'); }

// Clears a file's read-only flag for the life of the object and sets it again afterwards.
class WritableForAWhile {
public:
    explicit WritableForAWhile(const CString& name) : m_name(name)
    {
        m_was_read_only = ClearFileAttributes(name, FILE_ATTRIBUTE_READONLY);
    }
    // Sets the flag again just when the constructor's call reported true, so a file that was
    // writable stays so. The users declare the object before they open the file and close the file
    // before they return, so the flag comes back after the close.
    ~WritableForAWhile()
    {
        if (m_was_read_only) {
            SetReadOnly(m_name, true);
        }
    }
    // A copy would set the flag a second time, possibly while the file is still being written.
    WritableForAWhile(const WritableForAWhile&) = delete;
    WritableForAWhile& operator=(const WritableForAWhile&) = delete;

private:
    CString m_name;
    bool m_was_read_only = false;
};

// Opens an existing file for reading and writing and keeps other writers out while it is open. A
// failure is logged here, so callers just return.
bool open_database(CFile& file, const CString& name)
{
    CFileException error;
    if (file.Open(name, CFile::modeReadWrite | CFile::shareDenyWrite, &error)) {
        return true;
    }
    SLog::log(1, SLog::Error, "Cannot open the database %s: %s", name.GetString(), error.message().c_str());
    return false;
}

// The walk of a fix chain in block 7 from `offset`: records of `size` bytes with the fix number
// at 4 and the time pair at `time_at`.
bool walk_fix_chain(CFile& file, int32_t offset, UINT size, size_t time_at, int32_t& first_number,
                    SYSTEMTIME& first_time, int32_t& last_number, SYSTEMTIME& last_time)
{
    // The outputs are cleared first and filled as the walk goes on, so a false result can still
    // come with a first fix and a last fix reached so far.
    first_number = last_number = 0;
    first_time = last_time = SYSTEMTIME{};
    BlockData block;
    if (!find_block(file, setup_block::kObservationEvents, block)) {
        return false;
    }
    std::vector<uint8_t> record(size);
    if (!read_at(file, block, offset, record.data(), size)) {
        return false;
    }
    first_number = get_i32(record.data(), 4);
    first_time = system_time_of_pair(record.data(), time_at);
    int64_t at = offset;
    for (;;) {
        const int32_t next = get_i32(record.data(), 0);
        if (next == -1) {
            return true;
        }
        // Since the offsets must rise and stay inside the block, the loop ends even when a damaged
        // chain points back to itself.
        if (next <= at || !read_at(file, block, next, record.data(), size)) {
            return false; // a chain that does not move forward, or a record outside the block
        }
        const int32_t after = get_i32(record.data(), 0);
        // Looks one link ahead. A record whose next offset lies past the block still counts as the
        // last fix, though the walk fails; one whose next offset is 0 does not count. With records
        // at 0, 56 and 112 in a block of 168 bytes, a next offset of 200 in the third reports the
        // third as last, and a 0 there leaves the second.
        if (after > static_cast<int64_t>(block.length)) {
            last_number = get_i32(record.data(), 4);
            last_time = system_time_of_pair(record.data(), time_at);
            return false;
        }
        if (after == 0) {
            return false;
        }
        last_number = get_i32(record.data(), 4);
        last_time = system_time_of_pair(record.data(), time_at);
        at = next;
    }
}

} // namespace

void DumpBlockDirectory(CFile& file, CStringArray& lines)
{
    lines.RemoveAll();
    CString line;
    const int32_t count = ReadBlockCount(file);
    line.Format("---------- VEXLO File contains %d blocks ----------", count);
    lines.Add(line);

    sFileBlockHeader header{};
    if (ReadFirstBlockHeader(file, header)) {
        do {
            // The offset is the file position left by the header read, so nothing may move the
            // file between reading a header and formatting its line.
            line.Format(" Block Id %d '%s' Offset %llu Size %d", header.nId, GetBlockTypeName(header.nId).GetString(),
                        static_cast<unsigned long long>(file.GetPosition()), static_cast<int32_t>(header.nLength));
            lines.Add(line);
        } while (ReadNextBlockHeader(file, header));
    }

    CHisList history;
    history.ReadBlock(file);
    lines.Add("---------- History list -------------------------");
    for (int i = 0; i < CHisList::kSlots; ++i) {
        const sHisEntry& e = history.GetEntry(i);
        // A slot with nSet 0 is empty and is skipped, but the others keep their slot number: with
        // slots 0 and 2 filled, the lines say entry 1 and entry 3.
        if (e.nSet == 0) {
            continue;
        }
        line.Format(" Entry %d: version %d, action %d, start time %s", i + 1, e.nSet, e.nSlot,
                    time_of_day(e.tFirst).GetString());
        lines.Add(line);
        line.Format("       end time %s, user %s, comment %s", time_of_day(e.tSecond).GetString(),
                    get_text(e.szFirst, 0, sizeof e.szFirst).c_str(), get_text(e.szSecond, 0, sizeof e.szSecond).c_str());
        lines.Add(line);
    }
    history.Clear();
    lines.Add("---------- VEXLO File end -------------------------");
}

// Block 9 gives the offsets of the first and last fix in block 13, so the chain between them is
// not walked. The four outputs are set together at the end; a failure before that leaves them all
// zero.
void ReadFixRange(CFile& file, int32_t& first_number, SYSTEMTIME& first_time, int32_t& last_number,
                  SYSTEMTIME& last_time)
{
    first_number = last_number = 0;
    first_time = last_time = SYSTEMTIME{};
    BlockData index;
    uint8_t offsets[12];
    if (!find_block(file, kFixIndexBlock, index) || !read_at(file, index, 0, offsets, sizeof offsets)) {
        return;
    }
    const int32_t first = get_i32(offsets, 0);
    const int32_t last = get_i32(offsets, 4);
    BlockData events;
    if (first == -1 || !find_block(file, kFixEventBlock, events)) {
        return;
    }
    uint8_t record[kFixEventSize];
    if (!read_at(file, events, first, record, sizeof record)) {
        return;
    }
    SYSTEMTIME t = get<SYSTEMTIME>(record, 4);
    // A first record without a date is passed over once in favour of its successor. The successor
    // overwrites the buffer, so the first fix number comes from it too and matches the time. A
    // dateless record that ends the chain is kept as it is.
    if (!has_date(t) && get_i32(record, 0) != -1) {
        if (!read_at(file, events, get_i32(record, 0), record, sizeof record)) {
            return;
        }
        t = get<SYSTEMTIME>(record, 4);
    }
    uint8_t end[kFixEventSize];
    if (!read_at(file, events, last, end, sizeof end)) {
        return;
    }
    first_number = get_i32(record, 20);
    first_time = t;
    last_number = get_i32(end, 20);
    last_time = get<SYSTEMTIME>(end, 4);
}

// The outputs keep the caller's values when the index or the first event block is missing or the
// index holds -1; they are cleared after those tests. A caller should therefore set them
// beforehand.
void ReadNodeTimeRange(CFile& file, SYSTEMTIME& first_time, SYSTEMTIME& last_time)
{
    BlockData index;
    uint8_t entry[20];
    if (!find_block(file, kNodeIndexBlock, index) || !read_at(file, index, 0, entry, sizeof entry)) {
        return;
    }
    const int32_t first = get_i32(entry, 8);
    BlockData events;
    if (first == -1 || !find_block(file, kNodeEventBlock, events)) {
        return;
    }
    first_time = last_time = SYSTEMTIME{};
    // The result file keeps two node-event blocks; the events are in the second.
    file.Seek(static_cast<LONGLONG>(events.base + events.length), CFile::begin);
    sFileBlockHeader second{};
    if (!ReadExact(file, &second, sizeof second) || second.nId != kNodeEventBlock) {
        return;
    }
    // From here on the offsets count from the second block's data, and its length bounds them.
    events.base = file.GetPosition();
    events.length = second.nLength;

    uint8_t record[kNodeEventSize];
    bool found = false;
    CVEXLOTime first_valid;
    int64_t at = first;
    while (read_at(file, events, at, record, sizeof record)) {
        const SYSTEMTIME t = get<SYSTEMTIME>(record, 4);
        // The first time is the first valid one, while the last time is taken from each record
        // read, valid or not. Records with an invalid time, 10:00 and 10:05 give 10:00 to 10:05.
        if (!found) {
            first_valid = CVEXLOTime(SystemTimeToTimeValue(t));
            found = first_valid.IsValid();
        }
        last_time = t;
        const int32_t next = get_i32(record, 0);
        if (next == -1 || next <= at) {
            break; // the end, or a chain that does not move forward
        }
        at = next;
    }
    if (found) {
        first_time = TimeValueToSystemTime(first_valid);
    }
}

// Header record 215 decides when it is present: with a link of -1 the result is false and record
// 125 is not tried. The two kinds differ in record size and in the place of the time pair (56 and
// 32 bytes, or 64 and 48). Without a usable link the outputs are not touched.
bool ReadFixEventRange(CFile& file, const CHdrList& headers, int32_t& first_number, SYSTEMTIME& first_time,
                       int32_t& last_number, SYSTEMTIME& last_time)
{
    int32_t link = -1;
    if (headers.FindRecordAndLink(215, 1, link)) {
        return link != -1 && walk_fix_chain(file, link, 56, 32, first_number, first_time, last_number, last_time);
    }
    if (headers.FindRecordAndLink(125, 1, link)) {
        return link != -1 && walk_fix_chain(file, link, 64, 48, first_number, first_time, last_number, last_time);
    }
    return false;
}

bool ReadHeartbeatRange(CFile& file, const CHdrList& headers, SYSTEMTIME& first_time, SYSTEMTIME& last_time)
{
    int32_t link = -1;
    if (!headers.FindRecordAndLink(149, 1, link) || link == -1) {
        return false;
    }
    return ReadHeartbeatRangeAt(file, first_time, last_time, link);
}

// Heartbeat records are 24 bytes, with the next offset at 0 and the time pair at 8. On a false
// result the first time, and a last time reached so far, may already be filled in.
bool ReadHeartbeatRangeAt(CFile& file, SYSTEMTIME& first_time, SYSTEMTIME& last_time, int32_t offset)
{
    first_time = last_time = SYSTEMTIME{};
    BlockData block;
    if (offset == -1 || !find_block(file, setup_block::kObservationEvents, block)) {
        return false;
    }
    uint8_t record[kHeartbeatSize];
    if (!read_at(file, block, offset, record, sizeof record)) {
        return false;
    }
    first_time = system_time_of_pair(record, 8);
    int64_t at = offset;
    for (int32_t next = get_i32(record, 0); next != -1; next = get_i32(record, 0)) {
        if (next <= at || !read_at(file, block, next, record, sizeof record)) {
            return false;
        }
        const int32_t after = get_i32(record, 0);
        // Unlike the fix walk, a record whose next offset lies past the block is not counted, nor
        // is one with 0 or a negative value other than -1. The last time then stays that of the
        // record before it.
        if (after > static_cast<int64_t>(block.length) || (after <= 0 && after != -1)) {
            return false;
        }
        last_time = system_time_of_pair(record, 8);
        at = next;
    }
    return true;
}

double GetSurveyDuration(const CHdrList& headers)
{
    const sHdrEntry* e = headers.FindEntry(233, 1);
    // The size test comes before the reads at 16 and 56, so a shorter record gives 0.0 instead of
    // being read past its end.
    if (!e || !e->pData || e->Size < 72) {
        return 0.0;
    }
    const CVEXLOTime start(get<sDaySeconds>(e->pData, 16));
    const CVEXLOTime end(get<sDaySeconds>(e->pData, 56));
    // Day 0 marks a time that was not set; a difference with it would be meaningless.
    if (start.GetDay() == 0 || end.GetDay() == 0) {
        return 0.0;
    }
    return end - start;
}

// Reads the header list afresh on each call and catches nothing, so a file exception from the read
// reaches the caller.
CString GetSetupVersionText(CFile& file)
{
    CHdrList headers;
    headers.ReadBlock(file, FALSE, 1);
    return headers.GetVersionText();
}

int32_t GetSetupBuild(CFile& file)
{
    CHdrList headers;
    headers.ReadBlock(file, FALSE, 1);
    return headers.GetVersionBuild();
}

// 0 stands for a missing or too short block, so a stored 0 cannot be told apart from it.
int32_t ReadVersionBlock(CFile& file)
{
    BlockData block;
    uint8_t value[4];
    if (!find_block(file, kVersionBlock, block) || !read_at(file, block, 0, value, sizeof value)) {
        return 0;
    }
    return get_i32(value, 0);
}

// The file is opened for writing although it is just read, hence the lifted read-only flag. Pass a
// file object that is not open; it is closed again on return. The name comes from header record
// 153, or is that of unit 1 when the record is absent; an empty string means the database could
// not be opened or read.
CString ReadDatabaseUnitName(CFile& file, const CString& name)
{
    WritableForAWhile writable(name);
    if (!open_database(file, name)) {
        return CString();
    }
    CHdrList headers;
    try {
        headers.ReadBlock(file, FALSE, 1);
        file.Close();
    } catch (CFileException* e) {
        SLog::log(1, SLog::Error, "Cannot read the database %s: %s", name.GetString(), e->message().c_str());
        e->Delete();
        // Abort closes the file without throwing, so a second error cannot escape from the
        // handler.
        file.Abort();
        return CString();
    }
    if (const sHdrEntry* unit = headers.FindEntry(153, 1); unit && unit->pData) {
        return CString(get_text(unit->pData, 0, unit->Size).c_str());
    }
    return GetUnitName(1);
}

bool AppendHistoryEntry(CFile& file, const CString& name, int32_t slot, int32_t value)
{
    WritableForAWhile writable(name);
    if (!open_database(file, name)) {
        return false;
    }
    try {
        const int32_t count = ReadBlockCount(file);
        // Tested before the first write, and strictly below the limit because one more block may
        // be added.
        if (count < 0 || count >= kMaxFileBlockCount) {
            // Not a block file that can take another block; nothing is written.
            SLog::log(1, SLog::Error, "Cannot write the history of the database %s: its block count %d is damaged",
                      name.GetString(), count);
            file.Close();
            return false;
        }
        CHisList history;
        const int32_t read_from = history.ReadBlock(file);
        history.SetEntry(slot, value, nullptr, TRUE);

        BlockData old;
        // Writing in place needs an equal length: a longer block would run over the one behind it,
        // and a shorter one would leave the following header in the wrong place.
        const bool in_place = read_from == setup_block::kHistory && find_block(file, setup_block::kHistory, old) &&
                              old.length == CHisList::kSlots * sizeof(sHisEntry);
        if (in_place) {
            // Same length: the block is rewritten where it is.
            SeekFileBlock(file, setup_block::kHistory);
            history.WriteBlock(file);
        } else {
            // The old block (8, or a 35 of another length) is retired and a new one appended
            // after the counted blocks.
            if (read_from != 0) {
                RetireBlocks(file, read_from);
            }
            file.SeekToBegin();
            SeekEndOfBlocks(file);
            // Cuts off whatever lies behind the counted blocks, so the new block follows the last
            // of them directly.
            file.SetLength(file.GetPosition());
            history.WriteBlock(file);
            // The retired block stays in the count, so 12 blocks become 13. The count is written
            // after the block, so it does not cover a block that is not there yet.
            const int32_t new_count = count + 1;
            file.SeekToBegin();
            file.Write(&new_count, sizeof new_count);
        }
        file.Close();
        return true;
    } catch (CFileException* e) {
        SLog::log(1, SLog::Error, "Cannot write the history of the database %s: %s", name.GetString(),
                  e->message().c_str());
        e->Delete();
        file.Abort();
        return false;
    }
}

// Returns 3, the number of blocks written, or 0 on failure. The target file is not changed until
// the finished image replaces it, so the earlier returns leave it as it was.
int32_t CopySetupLists(CFile& source, const CString& target_path, int32_t read_report, int32_t read_mode,
                       int32_t write_new_file)
{
    if (target_path.IsEmpty()) {
        return 0;
    }
    CHdrList headers;
    CSysDefList systems;
    if (!headers.ReadBlock(source, read_report, read_mode) || !systems.ReadBlock(source)) {
        return 0;
    }
    CHisList history;
    // The target gets a new history with this one entry; neither the source's history nor the
    // target's is carried over.
    history.SetEntry(2, 0, nullptr, TRUE);

    // The new contents in memory: the target's counted blocks, its own lists retired.
    CMemFile image(4096);
    int32_t count = 0;
    CFileStatus status;
    if (CFile::GetStatus(target_path, status)) {
        CFile existing;
        if (!existing.Open(target_path, CFile::modeRead | CFile::shareDenyWrite)) {
            SLog::log(1, SLog::Error, "Cannot read %s to copy the set-up lists into it", target_path.GetString());
            return 0;
        }
        const ULONGLONG length = existing.GetLength();
        // The reads and writes below take a UINT length, so a larger file would be cut short by
        // the casts.
        if (length > static_cast<ULONGLONG>(std::numeric_limits<UINT>::max())) {
            return 0;
        }
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        const bool whole = bytes.empty() || ReadExact(existing, bytes.data(), static_cast<UINT>(bytes.size()));
        existing.Close();
        if (!whole) {
            return 0;
        }
        if (!bytes.empty()) {
            image.Write(bytes.data(), static_cast<UINT>(bytes.size()));
        }
        count = ReadBlockCount(image);
        // Leaves room for the three blocks added below.
        if (count < 0 || count > kMaxFileBlockCount - 3) {
            return 0; // not a block file this copy can extend
        }
        // Searches stop at the first block of an id, so old lists left active would be found
        // before the ones appended behind them.
        for (int32_t id : {setup_block::kHeaderDefinitions, CSysDefList::kBlockId, setup_block::kHistory}) {
            RetireBlocks(image, id);
        }
        image.SeekToBegin();
        SeekEndOfBlocks(image);
        image.SetLength(image.GetPosition());
    } else {
        // A new file starts with a count of 0, which reserves the four bytes that the final count
        // overwrites.
        image.Write(&count, sizeof count);
    }
    headers.WriteBlock(image, write_new_file);
    systems.WriteBlock(image);
    history.WriteBlock(image);
    // A target with 10 blocks ends with 13, a new file with 3.
    const int32_t new_count = count + 3;
    image.SeekToBegin();
    image.Write(&new_count, sizeof new_count);

    const ULONGLONG size = image.GetLength();
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    image.SeekToBegin();
    if (!bytes.empty() && !ReadExact(image, bytes.data(), static_cast<UINT>(bytes.size()))) {
        return 0;
    }
    if (!ReplaceFileContents(target_path, bytes.data(), bytes.size())) {
        SLog::log(1, SLog::Error, "Cannot write the set-up lists to %s", target_path.GetString());
        return 0;
    }
    return 3;
}

// The flag picks between two runs of string ids: code 2 gives 42888 with it and 42352 without. It
// has no effect on code 0 or on codes outside 1 to 3.
CString GetCodeTextWithFlag(int32_t code, bool flag)
{
    if (code == 0) {
        return SRES_GetString(42806);
    }
    if (code >= 1 && code <= 3) {
        return SRES_GetString(static_cast<uint32_t>((flag ? 42886 : 42350) + code));
    }
    return SRES_GetString(42808);
}

CString GetCodeText(int32_t code)
{
    // A table, because the ids are not consecutive: code 2 gives 42168 and code 3 gives 42170.
    static constexpr uint32_t kIds[] = {42806, 42167, 42168, 42170};
    return SRES_GetString(code >= 0 && code <= 3 ? kIds[code] : 42808);
}

CString GetCodeText2(int32_t code)
{
    // Entry 0 is a filler that lets the code serve as index; code 0 returns an empty text before
    // the lookup.
    static constexpr uint32_t kIds[] = {0, 42333, 42329, 42337, 42339, 42349};
    if (code == 0) {
        return CString();
    }
    return SRES_GetString(code >= 1 && code <= 5 ? kIds[code] : 43320);
}
