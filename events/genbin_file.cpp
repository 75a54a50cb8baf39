/*
 * Keeps time-stamped records in one binary file, chained by key pair: a file header, a directory
 * with each key's first and last record and time range, then the records behind 72-byte headers
 * that link both ways. Open loads the directory into m_keys, except for shared reading;
 * WriteRecord appends to a chain and ReadKeyRecords walks it. The directory on disk can lag behind
 * the chains: Close writes it anew, and ReadDirectory catches up by following the links. Reads and
 * writes share one file position, so the order of calls matters.
 */
#include "events/genbin_file.h"

#include "foundation/files/regular_file.h"
#include "foundation/time/time_conversions.h"

#include <algorithm>
#include <cstring>

namespace GenBin {

// An invalid time is stored as day 0, second 0; UnpackTime does not turn that back into an invalid
// time by any test of its own.
PackedTime PackTime(const CVEXLOTime& time)
{
    PackedTime packed{};
    if (time.IsValid()) {
        packed.day = time.GetDay();
        packed.seconds = time.GetSeconds();
    }
    return packed;
}

CVEXLOTime UnpackTime(const PackedTime& packed)
{
    sDaySeconds value{};
    value.day = packed.day;
    value.seconds = packed.seconds;
    return CVEXLOTime(value);
}

bool TimeEarlier(const CVEXLOTime& a, const CVEXLOTime& b)
{
    // Works across midnight: day 10, second 5 against day 9, second 86390 gives 86400 - 86385 =
    // 15, so the first is not earlier. Equal times give false.
    const double diff = (static_cast<double>(a.GetDay()) - b.GetDay()) * 86400.0 + (a.GetSeconds() - b.GetSeconds());
    return diff < 0.0;
}

// The directory has a header of the same form as a record, with -1 for no neighbour.
// header_matches checks its keys, type and length when the file is opened again.
RecordHeader File::directory_header()
{
    RecordHeader h{};
    h.key1 = kDirectoryKey1;
    h.key2 = 0;
    h.type = kDirectoryType;
    h.version = 1;
    h.next = -1;
    h.previous = -1;
    h.length = kDirectoryLength;
    h.free = 0;
    h.time = PackTime(GetCurrentUtcTime());
    return h;
}

File::~File()
{
    Close();
}

bool File::IsOpen() const
{
    return m_file != nullptr && m_file->m_hFile != CFile::hFileNull;
}

CString File::GetFilePath() const
{
    return m_file ? m_file->GetFilePath() : CString();
}

// Gives -1 when the file is not open or its length cannot be had; header_matches then refuses the
// file, since -1 lies below the first record offset.
int64_t File::FileLength() const
{
    int64_t length = -1;
    if (IsOpen()) {
        genbin_guard([&] { length = static_cast<int64_t>(m_file->GetLength()); });
    }
    return length;
}

bool File::seek(int64_t offset)
{
    return genbin_guard([&] { m_file->Seek(offset, CFile::begin); });
}

bool File::read_at(int64_t offset, void* buffer, uint32_t n)
{
    return seek(offset) && ReadBytes(buffer, n);
}

bool File::write_at(int64_t offset, const void* data, uint32_t n)
{
    return seek(offset) && WriteBytes(data, n);
}

// Read-write mode lays out an empty file or checks an existing one; read mode checks and loads;
// shared read mode only opens, so the caller has to call ReadDirectory before looking up keys.
// Another mode value fails.
bool File::Open(const CString& path, int32_t mode)
{
    if (IsOpen()) {
        Close();
    }
    m_file.reset();
    m_keys.clear();
    m_repairs.clear();
    m_refusal.clear();
    m_mode = mode;
    bool opened = false;
    bool created = false;
    auto file = std::make_unique<CFile>();
    try {
        if (mode == kModeReadWrite) {
            CFileStatus status;
            // Found out before opening, because modeCreate would empty an existing file. It also
            // decides whether a failed open may remove the file: only one that was created here is
            // removed.
            const bool exists = CFile::GetStatus(path, status) != FALSE;
            // A link in the database's place is refused, not followed (nor created through).
            const UINT flags = CFile::modeReadWrite | CFile::shareDenyWrite | CFile::typeBinary | CFile::modeNoFollow;
            opened = open_regular_cfile(*file, path, exists ? flags : flags | CFile::modeCreate);
            created = opened && !exists;
            if (opened) {
                m_file = std::move(file);
                if (m_file->GetLength() == 0) {
                    // New (or an empty file left before its layout was written).
                    opened = WriteHeader() && WriteDirectory();
                } else if (!header_matches()) {
                    opened = false;
                } else {
                    // The result is not tested: ReadDirectory also returns false for a sound file
                    // that has no keys yet.
                    ReadDirectory();
                    opened = repair_chains();
                    m_file->SeekToEnd();
                }
            }
        } else if (mode == kModeRead) {
            opened = open_regular_cfile(*file, path, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary);
            if (opened) {
                m_file = std::move(file);
                opened = header_matches();
                if (opened) {
                    ReadDirectory();
                }
            }
        } else if (mode == kModeSharedRead) {
            opened = open_regular_cfile(*file, path, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary);
            if (opened) {
                m_file = std::move(file);
            }
        }
    } catch (CException* e) {
        // MFC exceptions are thrown as pointers, and the catcher has to free them.
        e->Delete();
        opened = false;
    }
    if (!opened) {
        if (m_file) {
            // Closes the CFile directly: Close() would write a directory into the refused file in
            // read-write mode. It must also come before the removal, since Windows does not delete
            // a file that is held open like this.
            genbin_guard([&] { m_file->Abort(); });
        }
        if (created) {
            // A new file whose layout could not be written (a full disk) is not left behind.
            genbin_guard([&] { CFile::Remove(path); });
        }
        m_file.reset();
        m_keys.clear();
        m_mode = 0;
    }
    return opened;
}

// Compares the leading header bytes with what FillHeader produces, then the directory offset
// stored at byte 28, then the directory's own header and key count. A file too short to reach the
// first record offset fails before anything is read.
bool File::header_matches()
{
    const int64_t length = FileLength();
    if (length < kFirstRecordOffset) {
        return false;
    }
    uint8_t header[kFileHeaderSize];
    if (!read_at(0, header, kFileHeaderSize)) {
        return false;
    }
    uint8_t expected[kFileHeaderSize] = {};
    FillHeader(expected);
    int64_t directory = 0;
    std::memcpy(&directory, header + 28, 8);
    if (std::memcmp(header, expected, kSubclassHeaderSize) != 0 || directory != kDirectoryOffset) {
        return false;
    }
    RecordHeader dir{};
    uint32_t count = 0;
    // The count lies directly behind the 72-byte header, where the first read leaves the file
    // position.
    if (!read_at(kDirectoryOffset, &dir, sizeof dir) || !ReadBytes(&count, 4)) {
        return false;
    }
    return dir.key1 == kDirectoryKey1 && dir.key2 == 0 && dir.type == kDirectoryType && dir.length == kDirectoryLength &&
           count <= kDirectorySlots;
}

// Appending to a known key changes its last record and time range only in memory, so the directory
// is written here once more. A second call, such as the destructor's, finds the file closed and
// writes nothing.
void File::Close()
{
    if (IsOpen()) {
        if (m_mode == kModeReadWrite) {
            WriteDirectory();
        }
        genbin_guard([&] { m_file->Close(); });
    }
    m_file.reset();
    m_keys.clear();
}

bool File::Flush(bool write_directory)
{
    if (!IsOpen()) {
        return false;
    }
    bool ok = true;
    if (write_directory) {
        ok = WriteDirectory();
    }
    // sync comes first in the condition so that the records are flushed even when the directory
    // could not be written.
    return sync() && ok;
}

// The journal, when there is one, gets an entry only after the operation succeeded, so its order
// is that of the completed writes, cuts and flushes.
bool File::sync()
{
    if (!genbin_guard([&] { m_file->Flush(); })) {
        return false;
    }
    if (journal != nullptr) {
        journal->push_back({JournalEntry::Kind::Sync, 0, {}});
    }
    return true;
}

bool File::cut_to(int64_t end)
{
    if (!genbin_guard([&] { m_file->SetLength(static_cast<ULONGLONG>(end)); })) {
        return false;
    }
    if (journal != nullptr) {
        journal->push_back({JournalEntry::Kind::Cut, end, {}});
    }
    return true;
}

// With this body the header stays zero apart from the directory offset. WriteHeader and
// header_matches both call it, so what is written and what is expected agree.
void File::FillHeader(uint8_t*) const {}

bool File::WriteHeader()
{
    if (!IsOpen()) {
        return false;
    }
    uint8_t header[kFileHeaderSize] = {};
    FillHeader(header);
    const int64_t offset = kDirectoryOffset;
    std::memcpy(header + 28, &offset, 8);
    // There is no seek before this write: Open calls it on an empty file, where the position is 0.
    return WriteBytes(header, kFileHeaderSize);
}

bool File::WriteDirectory()
{
    if (!IsOpen() || m_mode != kModeReadWrite) {
        return false;
    }
    // The whole directory record in one write.
    std::vector<uint8_t> bytes(72 + kDirectoryLength, 0);
    const RecordHeader h = directory_header();
    std::memcpy(bytes.data(), &h, sizeof h);
    // Layout of the area: header in bytes 0 to 71, key count in 72 to 75, entries from 76. The
    // buffer starts as zeros, so slots without a key overwrite old entries with zeros.
    const uint32_t count = static_cast<uint32_t>(m_keys.size());
    std::memcpy(bytes.data() + 72, &count, 4);
    size_t at = 76;
    for (const auto& [key, info] : m_keys) {
        if (at + sizeof(DirectoryEntry) > bytes.size()) {
            break; // never more than kDirectorySlots keys (WriteRecord refuses more)
        }
        DirectoryEntry e{};
        e.key1 = static_cast<int32_t>(key.first);
        e.key2 = static_cast<int32_t>(key.second);
        e.first = info.first;
        e.last = info.last;
        e.earliest = PackTime(info.earliest);
        e.latest = PackTime(info.latest);
        std::memcpy(bytes.data() + at, &e, sizeof e);
        at += sizeof e;
    }
    // The file header is pointed at the directory only once the directory itself has been written.
    bool ok = write_at(kDirectoryOffset, bytes.data(), static_cast<uint32_t>(bytes.size())) && WriteDirectoryOffset(kDirectoryOffset);
    // The seek stands before the && so that the position returns to the end after a failed write
    // as well.
    ok = genbin_guard([&] { m_file->SeekToEnd(); }) && ok;
    return ok;
}

// A header 200 bytes before the end of the file leaves 200 - 72 = 128 bytes for length plus free.
// The sum is taken in 64 bits, as two 32-bit sizes could wrap, and the offset test comes first,
// since a negative remainder would become a huge unsigned number.
bool File::record_fits(int64_t offset, const RecordHeader& header, int64_t file_length) const
{
    return offset >= kFirstRecordOffset && offset <= file_length - 72 &&
           static_cast<uint64_t>(header.length) + header.free <= static_cast<uint64_t>(file_length - offset - 72);
}

void File::follow_chain(const Key& key, KeyInfo& info, int64_t file_length)
{
    // Records appended after the last directory write hang behind the listed last record.
    int64_t at = info.last;
    RecordHeader h{};
    if (!read_at(at, &h, sizeof h) || !record_fits(at, h, file_length)) {
        return;
    }
    // Links must lead strictly forward, so a damaged chain cannot send this loop round in circles.
    while (h.next > at && h.next <= file_length - 72) {
        RecordHeader n{};
        // The next record is accepted only if it fits the file, has the same key and links back to
        // the current one; otherwise the last good record stays the key's last.
        if (!read_at(h.next, &n, sizeof n) || !record_fits(h.next, n, file_length) ||
            MakeKey(n.key1, n.key2) != key || n.previous != at) {
            break;
        }
        at = h.next;
        h = n;
        info.last = at;
        const CVEXLOTime t = UnpackTime(h.time);
        // The time range from the directory does not cover records appended later, so it is
        // widened with each one found.
        if (TimeEarlier(t, info.earliest)) {
            info.earliest = t;
        }
        if (TimeEarlier(info.latest, t)) {
            info.latest = t;
        }
    }
}

// Rebuilds m_keys from the disk. False means that nothing was loaded, which is also the result for
// a file without keys.
bool File::ReadDirectory()
{
    m_keys.clear();
    m_unloaded.clear();
    if (!IsOpen()) {
        return false;
    }
    const int64_t length = FileLength();
    uint8_t header[kFileHeaderSize];
    if (!read_at(0, header, kFileHeaderSize)) {
        return false;
    }
    int64_t directory = 0;
    std::memcpy(&directory, header + 28, 8);
    if (directory == 0) {
        return false;
    }
    RecordHeader dir{};
    uint32_t count = 0;
    if (directory < 0 || directory > length || !read_at(directory, &dir, sizeof dir) || !ReadBytes(&count, 4)) {
        return false;
    }
    // The count is bounded by the directory area and by the bytes the file holds.
    const int64_t room = (length - directory - 76) / static_cast<int64_t>(sizeof(DirectoryEntry));
    // In a file cut short inside the directory the room is negative and counts as 0, so the vector
    // below is never sized from a damaged count.
    count = static_cast<uint32_t>(std::min<int64_t>({count, kDirectorySlots, std::max<int64_t>(room, 0)}));
    std::vector<DirectoryEntry> entries(count);
    if (count != 0 && !ReadBytes(entries.data(), static_cast<uint32_t>(count * sizeof(DirectoryEntry)))) {
        return false;
    }
    for (const DirectoryEntry& e : entries) {
        // A slot is used when it points at records; key1 0 is a valid key. A last record past
        // the end (a file cut short) keeps the key: its chain is whole up to the cut.
        if (e.first < kFirstRecordOffset || e.last < e.first || e.first > length - 72) {
            // An all-zero slot is simply empty. Any other entry that cannot be used is kept in
            // m_unloaded instead of being dropped unnoticed.
            const DirectoryEntry unused{};
            if (std::memcmp(&e, &unused, sizeof e) != 0) {
                m_unloaded.push_back(e);
            }
            continue;
        }
        KeyInfo info{e.first, e.last, UnpackTime(e.earliest), UnpackTime(e.latest)};
        m_keys[MakeKey(e.key1, e.key2)] = info;
    }
    for (auto& [key, info] : m_keys) {
        follow_chain(key, info, length);
    }
    return !m_keys.empty();
}

// Appends a record and hooks it to its key's chain. With the key's last record at 5000 and the
// file ending at 9000, the new header goes to 9000 with previous 5000, and the 8 bytes at 5016 are
// then set to 9000. True is returned only after the data was flushed.
bool File::WriteRecord(int32_t key1, int32_t key2, int32_t type, int32_t version, const CVEXLOTime& time,
                       const uint8_t* payload, uint32_t length)
{
    if (!IsOpen() || m_mode != kModeReadWrite) {
        return false;
    }
    const Key key = MakeKey(key1, key2);
    auto found = m_keys.find(key);
    // A full directory refuses new keys only; known keys can still grow, as they need no further
    // slot.
    if (found == m_keys.end() && m_keys.size() >= kDirectorySlots) {
        return false; // the directory area holds no more keys
    }
    int64_t end = -1;
    // The end is both the new record's offset and the length to cut back to if writing fails.
    if (!genbin_guard([&] { end = static_cast<int64_t>(m_file->SeekToEnd()); })) {
        return false;
    }
    RecordHeader h{};
    h.key1 = key1;
    h.key2 = key2;
    h.type = type;
    h.version = version;
    h.next = -1;
    h.previous = found != m_keys.end() ? found->second.last : -1;
    h.length = length;
    h.free = 0;
    h.time = PackTime(time);
    // The record first, then the link to it: a crash in between leaves the chain whole.
    bool ok = WriteBytes(&h, sizeof h) && (length == 0 || payload == nullptr || WriteBytes(payload, length));
    // A header that announces bytes which were not supplied must not stay in the file, so this
    // counts as a failed write and is cut off below.
    if (payload == nullptr && length != 0) {
        ok = false;
    }
    if (!ok) {
        // A record that did not reach the file whole (a full disk) is cut off again, so that
        // the file ends with its last whole record.
        cut_back(end);
        return false;
    }
    if (found != m_keys.end()) {
        KeyInfo& info = found->second;
        // The link to the next record lies 16 bytes into the header; only these 8 bytes of the old
        // last record change. The position moves away from the end, hence the seek before
        // returning.
        if (!write_at(info.last + 16, &end, 8)) {
            cut_back(end);
            return false;
        }
        info.last = end;
        if (TimeEarlier(time, info.earliest)) {
            info.earliest = time;
        }
        if (TimeEarlier(info.latest, time)) {
            info.latest = time;
        }
    } else {
        // The first record of a key is also its last, and its time is both ends of the range.
        m_keys[key] = KeyInfo{end, end, time, time};
        // A new key goes into the directory on disk at once, so that it survives a crash.
        if (!WriteDirectory()) {
            return false;
        }
    }
    return genbin_guard([&] { m_file->SeekToEnd(); }) && sync();
}

// Keeps a single record for a key and replaces it in place while the new payload fits. With length
// 100 and free 20 the room is 120: a payload of 90 leaves free 30, while one of 150 turns the old
// record into a hole and goes to the end of the file.
bool File::StoreRecord(int32_t key1, int32_t key2, int32_t type, int32_t version, const CVEXLOTime& time,
                       const uint8_t* payload, uint32_t length)
{
    if (!IsOpen() || m_mode != kModeReadWrite) {
        return false;
    }
    const Key key = MakeKey(key1, key2);
    auto found = m_keys.find(key);
    if (found == m_keys.end()) {
        return WriteRecord(key1, key2, type, version, time, payload, length);
    }
    // A key with several records is a chain, and replacing one of them is not defined here, so it
    // is refused.
    if (found->second.first != found->second.last) {
        return false;
    }
    const int64_t at = found->second.first;
    RecordHeader old{};
    if (!read_at(at, &old, sizeof old)) {
        return false;
    }
    const uint64_t room = static_cast<uint64_t>(old.length) + old.free;
    if (length > room) {
        // The hole has zero keys and counts the whole room as free, so its header still tells
        // where the next record starts.
        RecordHeader hole{};
        hole.free = static_cast<uint32_t>(std::min<uint64_t>(room, UINT32_MAX));
        if (!write_at(at, &hole, sizeof hole)) {
            return false;
        }
        // Without the key in m_keys, WriteRecord starts a new chain with no link back to the hole
        // and writes the directory at once.
        m_keys.erase(found);
        return WriteRecord(key1, key2, type, version, time, payload, length);
    }
    // Length plus free stays the same, so the record keeps its span and the ones behind it need
    // not move. The links are kept from the header just read.
    old.free = static_cast<uint32_t>(room - length);
    old.type = type;
    old.version = version;
    old.length = length;
    old.time = PackTime(time);
    return write_at(at, &old, sizeof old) && (length == 0 || (payload != nullptr && WriteBytes(payload, length)));
}

bool File::PayloadReads(int32_t, int32_t, CFile&) const
{
    return true;
}

void File::cut_back(int64_t end)
{
    if (cut_to(end)) {
        // After the cut the position may lie beyond the new end, and a write there would leave a
        // gap.
        genbin_guard([&] { m_file->SeekToEnd(); });
    }
}

// Writes at the current position. A null pointer or a size of 0 or less is a success with nothing
// written, so a caller for whom that is an error has to test it first, as WriteRecord does.
bool File::WriteBytes(const void* data, int64_t n)
{
    if (!IsOpen() || m_mode != kModeReadWrite) {
        return false;
    }
    if (n <= 0 || data == nullptr) {
        return true;
    }
    int64_t at = 0;
    // The journal needs the offset from before the write, since writing moves the position.
    if (journal != nullptr && !genbin_guard([&] { at = static_cast<int64_t>(m_file->GetPosition()); })) {
        return false;
    }
    if (!genbin_guard([&] { m_file->Write(data, static_cast<UINT>(n)); })) {
        return false;
    }
    if (journal != nullptr) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        journal->push_back({JournalEntry::Kind::Write, at, std::vector<uint8_t>(bytes, bytes + n)});
    }
    return true;
}

bool File::ReadBytes(void* buffer, uint32_t n)
{
    if (!IsOpen()) {
        return false;
    }
    UINT got = 0;
    // A short read at the end of the file counts as failure, though part of the buffer may be
    // filled by then.
    return genbin_guard([&] { got = m_file->Read(buffer, n); }) && got == n;
}

bool File::ReadFileHeader(uint8_t* buffer)
{
    return IsOpen() && read_at(0, buffer, kFileHeaderSize);
}

// Leaves the position right behind the header, so ReadBytes can fetch the payload next, or
// SeekBackHeader can return to the record's start.
bool File::ReadFirstRecordHeader(int32_t key1, int32_t key2, RecordHeader& header)
{
    auto found = m_keys.find(MakeKey(key1, key2));
    return IsOpen() && found != m_keys.end() && read_at(found->second.first, &header, sizeof header);
}

bool File::ReadRecordHeader(RecordHeader& header)
{
    return IsOpen() && ReadBytes(&header, sizeof header);
}

bool File::SeekToDirectory()
{
    return IsOpen() && seek(kDirectoryOffset);
}

bool File::SeekRelative(int64_t n)
{
    return IsOpen() && genbin_guard([&] { m_file->Seek(n, CFile::current); });
}

bool File::SeekBackHeader()
{
    return SeekRelative(-72);
}

bool File::SeekToNext(const RecordHeader& header)
{
    // Both 0 and -1 mean that there is no neighbour; the position then stays where it was.
    return IsOpen() && header.next != 0 && header.next != -1 && seek(header.next);
}

bool File::SeekToPrevious(const RecordHeader& header)
{
    return IsOpen() && header.previous != 0 && header.previous != -1 && seek(header.previous);
}

// Works on the record whose header starts at the current position. It rewrites the whole header
// with one link changed and returns to its start, so that another call can follow on the same
// record.
bool File::SetLink(int64_t offset, bool is_next)
{
    RecordHeader h{};
    int64_t at = 0;
    if (!IsOpen() || !genbin_guard([&] { at = static_cast<int64_t>(m_file->GetPosition()); }) || !ReadRecordHeader(h)) {
        return false;
    }
    (is_next ? h.next : h.previous) = offset;
    return write_at(at, &h, sizeof h) && seek(at);
}

// Turns the record at the current position into a hole: length 100 and free 20 become a header
// with free 120 and 120 zero bytes. Neighbours' links and m_keys are not touched, so the caller
// has to take the record out of its chain.
bool File::ClearRecord()
{
    RecordHeader h{};
    int64_t at = 0;
    if (!IsOpen() || !genbin_guard([&] { at = static_cast<int64_t>(m_file->GetPosition()); }) || !ReadRecordHeader(h)) {
        return false;
    }
    const uint64_t span = static_cast<uint64_t>(h.length) + h.free;
    if (static_cast<int64_t>(span) > FileLength() - at - 72) {
        return false; // a damaged header: clearing would extend the file
    }
    RecordHeader hole{};
    hole.free = static_cast<uint32_t>(span);
    // The zeros follow the header without a seek, as write_at leaves the position right behind it.
    return write_at(at, &hole, sizeof hole) && WriteZeros(static_cast<int64_t>(span));
}

// Writes from the current position in pieces of up to 4096 bytes: 10000 bytes go out as 4096, 4096
// and 1808.
bool File::WriteZeros(int64_t n)
{
    static const uint8_t zeros[4096] = {};
    while (n > 0) {
        const int64_t part = std::min<int64_t>(n, sizeof zeros);
        if (!WriteBytes(zeros, part)) {
            return false;
        }
        n -= part;
    }
    return IsOpen();
}

bool File::WriteDirectoryOffset(int64_t offset)
{
    return write_at(28, &offset, 8);
}

// Walks a key's chain from first to last and passes each record to visit as soon as it has been
// checked. On damage it returns false with the reason in damage, if given; visit has then already
// seen the records before the broken one.
bool File::ReadKeyRecords(int32_t key1, int32_t key2,
                          const std::function<void(const RecordHeader&, const std::vector<uint8_t>&)>& visit,
                          std::string* damage)
{
    const Key key = MakeKey(key1, key2);
    auto found = m_keys.find(key);
    if (!IsOpen() || found == m_keys.end()) {
        if (damage != nullptr) {
            *damage = IsOpen() ? "the key is not in the directory" : "the file is not open";
        }
        return false;
    }
    const int64_t last = found->second.last;
    const auto broken = [&](int64_t at, const std::string& what) {
        if (damage != nullptr) {
            *damage = "record at offset " + std::to_string(at) + " on the chain of key (" + std::to_string(key1) + ", " +
                      std::to_string(key2) + ") " + what;
        }
        return false;
    };
    const int64_t length = FileLength();
    int64_t at = found->second.first;
    // The first record must link back to -1, and each later one to the record visited before it.
    int64_t previous = -1;
    for (;;) {
        RecordHeader h{};
        if (at < kFirstRecordOffset || !read_at(at, &h, sizeof h)) {
            return broken(at, "cannot be read");
        }
        if (MakeKey(h.key1, h.key2) != key) {
            return broken(at, "carries key (" + std::to_string(h.key1) + ", " + std::to_string(h.key2) + ")");
        }
        if (h.previous != previous) {
            return broken(at, "links back to " + std::to_string(h.previous) + ", not to " + std::to_string(previous));
        }
        // Tested before the payload buffer is made, so a damaged length cannot ask for more memory
        // than the file has bytes.
        if (!record_fits(at, h, length)) {
            return broken(at, "holds " + std::to_string(h.length) + " + " + std::to_string(h.free) +
                                  " bytes, more than the file has after it");
        }
        std::vector<uint8_t> payload(h.length);
        if (h.length != 0 && !ReadBytes(payload.data(), h.length)) {
            return broken(at, "cannot be read");
        }
        visit(h, payload);
        // The directory decides where the chain ends; the last record's own forward link is not
        // looked at.
        if (at == last) {
            return true;
        }
        // Offsets must rise, which guarantees that the walk ends. A link of -1 before the last
        // record is reached is reported here too.
        if (h.next <= at) {
            return broken(at, "links forward to " + std::to_string(h.next) + ", before the key's last record at " +
                                  std::to_string(last));
        }
        previous = at;
        at = h.next;
    }
}

} // namespace GenBin
