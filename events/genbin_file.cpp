#include "events/genbin_file.h"

#include "foundation/files/regular_file.h"
#include "foundation/time/time_conversions.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace GenBin {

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
    const double diff = (static_cast<double>(a.GetDay()) - b.GetDay()) * 86400.0 + (a.GetSeconds() - b.GetSeconds());
    return diff < 0.0;
}

namespace {

// Runs a CFile call; a raised CException becomes false.
template <class F> bool genbin_guard(F&& call)
{
    try {
        call();
        return true;
    } catch (CException* e) {
        e->Delete();
        return false;
    }
}

RecordHeader directory_header()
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

} // namespace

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
        e->Delete();
        opened = false;
    }
    if (!opened) {
        if (m_file) {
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
    if (!read_at(kDirectoryOffset, &dir, sizeof dir) || !ReadBytes(&count, 4)) {
        return false;
    }
    return dir.key1 == kDirectoryKey1 && dir.key2 == 0 && dir.type == kDirectoryType && dir.length == kDirectoryLength &&
           count <= kDirectorySlots;
}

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
    return genbin_guard([&] { m_file->Flush(); }) && ok;
}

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
    bool ok = write_at(kDirectoryOffset, bytes.data(), static_cast<uint32_t>(bytes.size())) && WriteDirectoryOffset(kDirectoryOffset);
    ok = genbin_guard([&] { m_file->SeekToEnd(); }) && ok;
    return ok;
}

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
    while (h.next > at && h.next <= file_length - 72) {
        RecordHeader n{};
        if (!read_at(h.next, &n, sizeof n) || !record_fits(h.next, n, file_length) ||
            MakeKey(n.key1, n.key2) != key || n.previous != at) {
            break;
        }
        at = h.next;
        h = n;
        info.last = at;
        const CVEXLOTime t = UnpackTime(h.time);
        if (TimeEarlier(t, info.earliest)) {
            info.earliest = t;
        }
        if (TimeEarlier(info.latest, t)) {
            info.latest = t;
        }
    }
}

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
    count = static_cast<uint32_t>(std::min<int64_t>({count, kDirectorySlots, std::max<int64_t>(room, 0)}));
    std::vector<DirectoryEntry> entries(count);
    if (count != 0 && !ReadBytes(entries.data(), static_cast<uint32_t>(count * sizeof(DirectoryEntry)))) {
        return false;
    }
    for (const DirectoryEntry& e : entries) {
        // A slot is used when it points at records; key1 0 is a valid key. A last record past
        // the end (a file cut short) keeps the key: its chain is whole up to the cut.
        if (e.first < kFirstRecordOffset || e.last < e.first || e.first > length - 72) {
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

bool File::WriteRecord(int32_t key1, int32_t key2, int32_t type, int32_t version, const CVEXLOTime& time,
                       const uint8_t* payload, uint32_t length)
{
    if (!IsOpen() || m_mode != kModeReadWrite) {
        return false;
    }
    const Key key = MakeKey(key1, key2);
    auto found = m_keys.find(key);
    if (found == m_keys.end() && m_keys.size() >= kDirectorySlots) {
        return false; // the directory area holds no more keys
    }
    int64_t end = -1;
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
        m_keys[key] = KeyInfo{end, end, time, time};
        // A new key goes into the directory on disk at once, so that it survives a crash.
        if (!WriteDirectory()) {
            return false;
        }
    }
    return genbin_guard([&] {
        m_file->SeekToEnd();
        m_file->Flush();
    });
}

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
        RecordHeader hole{};
        hole.free = static_cast<uint32_t>(std::min<uint64_t>(room, UINT32_MAX));
        if (!write_at(at, &hole, sizeof hole)) {
            return false;
        }
        m_keys.erase(found);
        return WriteRecord(key1, key2, type, version, time, payload, length);
    }
    old.free = static_cast<uint32_t>(room - length);
    old.type = type;
    old.version = version;
    old.length = length;
    old.time = PackTime(time);
    return write_at(at, &old, sizeof old) && (length == 0 || (payload != nullptr && WriteBytes(payload, length)));
}

bool File::whole_record(int64_t at, const Key& key, int64_t file_length, RecordHeader& h, std::string& what)
{
    if (at < kFirstRecordOffset || at > file_length - 72 || !read_at(at, &h, sizeof h)) {
        what = "record at offset " + std::to_string(at) + " cannot be read";
        return false;
    }
    if (MakeKey(h.key1, h.key2) != key) {
        what = "record at offset " + std::to_string(at) + " carries key (" + std::to_string(h.key1) + ", " +
               std::to_string(h.key2) + ")";
        return false;
    }
    if (!record_fits(at, h, file_length)) {
        what = "record at offset " + std::to_string(at) + " holds " + std::to_string(h.length) + " + " +
               std::to_string(h.free) + " bytes, more than the file has after it";
        return false;
    }
    return true;
}

namespace {

// A hole: a header all zero but its free bytes, which count every byte up to the next record.
bool is_hole(const RecordHeader& h)
{
    RecordHeader hole{};
    hole.free = h.free;
    return h.free != 0 && std::memcmp(&h, &hole, sizeof h) == 0;
}

bool all_zero(const RecordHeader& h)
{
    const RecordHeader zero{};
    return std::memcmp(&h, &zero, sizeof h) == 0;
}

int64_t record_end(int64_t at, const RecordHeader& h)
{
    return at + 72 + static_cast<int64_t>(h.length) + h.free;
}

std::string key_text(const File::Key& key)
{
    return "(" + std::to_string(static_cast<int32_t>(key.first)) + ", " + std::to_string(static_cast<int32_t>(key.second)) +
           ")";
}

// The records of a chain that a repair leaves out between two kept records, as the links around
// the gap name them: `from_before` where the kept record before the gap (or the directory, at the
// chain's start) leads, `from_after` where the kept record behind it leads back (or the key's
// listed last record, at the chain's end). Only offsets inside the gap (`low`, `high`) count.
std::string left_out(int64_t from_before, int64_t from_after, int64_t low, int64_t high)
{
    std::vector<int64_t> named;
    for (const int64_t at : {from_before, from_after}) {
        if (at > low && at < high && at >= kFirstRecordOffset && std::find(named.begin(), named.end(), at) == named.end()) {
            named.push_back(at);
        }
    }
    std::sort(named.begin(), named.end());
    if (named.empty()) {
        return "no record is left out (a link was damaged)";
    }
    if (named.size() == 1) {
        return "1 record, at offset " + std::to_string(named[0]) + ", is left out";
    }
    return "the records from offset " + std::to_string(named[0]) + " to offset " + std::to_string(named[1]) +
           " are left out";
}

} // namespace

bool File::plausible_header(int64_t at, const RecordHeader& h, int64_t file_length, bool lost) const
{
    if (!record_fits(at, h, file_length) || all_zero(h)) {
        return false;
    }
    if (is_hole(h)) {
        return !lost;
    }
    if (!std::all_of(std::begin(h.zero), std::end(h.zero), [](uint8_t b) { return b == 0; })) {
        return false;
    }
    const bool links = (h.next == -1 || h.next >= record_end(at, h)) &&
                       (h.previous == -1 || (h.previous >= kFirstRecordOffset && h.previous <= at - 72));
    return links && (!lost || m_keys.count(MakeKey(h.key1, h.key2)) != 0);
}

std::map<File::Key, std::vector<File::Found>> File::scan_records(int64_t from, int64_t file_length,
                                                                 const std::map<Key, int64_t>& wanted)
{
    // Headers are taken from a window of up to 1 MiB of the file, read again only when a header
    // leaves it, so a walk over many records, or a search byte by byte, costs few reads.
    constexpr int64_t kWindow = int64_t{1} << 20;
    std::vector<uint8_t> window;
    int64_t window_at = 0;
    const auto header_at = [&](int64_t at, RecordHeader& h) {
        if (window.empty() || at < window_at || at + 72 > window_at + static_cast<int64_t>(window.size())) {
            const int64_t n = std::min<int64_t>(kWindow, file_length - at);
            window.resize(static_cast<size_t>(n));
            if (!read_at(at, window.data(), static_cast<uint32_t>(n))) {
                window.clear();
                return false;
            }
            window_at = at;
        }
        std::memcpy(&h, window.data() + (at - window_at), sizeof h);
        return true;
    };
    std::map<Key, std::vector<Found>> found;
    bool lost = false; // behind bytes where no record started
    for (int64_t at = std::max(from, kFirstRecordOffset); at <= file_length - 72;) {
        RecordHeader h{};
        if (!header_at(at, h)) {
            break;
        }
        if (!plausible_header(at, h, file_length, lost)) {
            lost = true;
            ++at;
            continue;
        }
        lost = false;
        if (!is_hole(h)) {
            const auto w = wanted.find(MakeKey(h.key1, h.key2));
            if (w != wanted.end() && at >= w->second) {
                found[w->first].push_back({at, h});
            }
        }
        at = record_end(at, h);
    }
    return found;
}

bool File::repair_chains()
{
    const int64_t length = FileLength();
    if (length < kFirstRecordOffset) {
        m_refusal = "the file's length cannot be read";
        return false;
    }
    bool directory_changed = false;
    bool written = true;
    const auto link = [&](int64_t at, size_t field, int64_t value) {
        written = written && write_at(at + static_cast<int64_t>(field), &value, 8);
    };
    // Entries that lead to no record: a file cut short before a key's first record took all of
    // the key's records with it.
    for (const DirectoryEntry& e : m_unloaded) {
        const Key key = MakeKey(e.key1, e.key2);
        directory_changed = true;
        if (m_keys.count(key) != 0) {
            continue; // listed again, by an entry that leads to its records
        }
        if (e.first >= kFirstRecordOffset && e.last >= e.first) {
            m_repairs.push_back(
                "the key " + key_text(key) + " lies past the end of the file (" + std::to_string(length) + " bytes): " +
                (e.first == e.last ? "its 1 record, at offset " + std::to_string(e.first) + ", was"
                                   : "its records, listed from offset " + std::to_string(e.first) + " to offset " +
                                         std::to_string(e.last) + ", were") +
                " cut off with it, and the key is taken out of the directory");
        } else {
            m_repairs.push_back("the directory's entry of key " + key_text(key) + " leads to no record (first " +
                                std::to_string(e.first) + ", last " + std::to_string(e.last) +
                                "): it is taken out of the directory");
        }
    }

    // Each chain forward from its first record, as every reader walks, on past the directory's
    // last record to the chain's real end (a directory written before a crash lags).
    struct Checked {
        int64_t good = -1; // the last record reached whole, linked back to the one before it
        RecordHeader good_h{};
        std::string damage;
    };
    std::map<Key, Checked> broken;
    std::vector<std::pair<int64_t, int64_t>> spans; // [start, end) of every record reached
    int64_t chain_end = kFirstRecordOffset;         // the end of the furthest record on any chain
    for (auto& [key, info] : m_keys) {
        Checked c;
        for (int64_t at = info.first;;) {
            RecordHeader h{};
            if (!whole_record(at, key, length, h, c.damage)) {
                break;
            }
            if (h.previous != c.good) {
                c.damage = "record at offset " + std::to_string(at) + " links back to " + std::to_string(h.previous) +
                           ", not to " + std::to_string(c.good);
                break;
            }
            c.good = at;
            c.good_h = h;
            spans.emplace_back(at, record_end(at, h));
            if (h.next == -1 && at >= info.last) {
                info.last = at;
                break;
            }
            if (h.next <= at) {
                c.damage = "record at offset " + std::to_string(at) + " links forward to " + std::to_string(h.next) +
                           ", before the key's last record at " + std::to_string(info.last);
                break;
            }
            at = h.next;
        }
        if (c.damage.empty()) {
            chain_end = std::max(chain_end, record_end(c.good, c.good_h));
        } else {
            broken[key] = c;
        }
    }

    std::vector<Key> dropped;
    if (!broken.empty()) {
        // The whole records of each broken key behind its last record reached, wherever they lie
        // (also behind the directory's last), found by walking the file's records from there.
        std::map<Key, int64_t> wanted;
        int64_t from = length;
        for (const auto& [key, c] : broken) {
            const int64_t behind = c.good != -1 ? record_end(c.good, c.good_h) : m_keys[key].first;
            wanted[key] = behind;
            from = std::min(from, behind);
        }
        const std::map<Key, std::vector<Found>> found = scan_records(from, length, wanted);
        // A record found inside one that a chain reaches is a payload's bytes, never joined.
        std::sort(spans.begin(), spans.end());
        std::vector<int64_t> furthest(spans.size());
        for (size_t i = 0; i < spans.size(); ++i) {
            furthest[i] = std::max(spans[i].second, i != 0 ? furthest[i - 1] : int64_t{0});
        }
        const auto inside_a_chain = [&](int64_t start, int64_t end) {
            const auto after = std::lower_bound(spans.begin(), spans.end(), std::make_pair(end, int64_t{0}));
            const size_t n = static_cast<size_t>(after - spans.begin());
            return n != 0 && furthest[n - 1] > start;
        };
        for (const auto& [key, c] : broken) {
            KeyInfo& info = m_keys[key];
            const std::string name = "the chain of key " + key_text(key);
            const int64_t listed_first = info.first;
            const int64_t listed_last = info.last;
            directory_changed = true;
            std::vector<Found> whole;
            if (const auto f = found.find(key); f != found.end()) {
                for (const Found& r : f->second) {
                    if (!inside_a_chain(r.at, record_end(r.at, r.header))) {
                        whole.push_back(r);
                    }
                }
            }
            bool named = false;
            const auto said = [&] {
                const std::string text = named ? name + " was broken again further on: "
                                               : name + " was broken (" + c.damage + "): ";
                named = true;
                return text;
            };
            int64_t before = c.good; // the last record kept on the chain
            RecordHeader before_h = c.good_h;
            for (size_t i = 0; i < whole.size();) {
                // One run: records linked to each other both ways, joined to the chain behind the
                // last record kept, the back link first so that a crash before the forward link
                // leaves the chain as the damage did.
                size_t j = i;
                while (j + 1 < whole.size() && whole[j].header.next == whole[j + 1].at &&
                       whole[j + 1].header.previous == whole[j].at) {
                    ++j;
                }
                const Found& start = whole[i];
                if (start.header.previous != before) {
                    link(start.at, offsetof(RecordHeader, previous), before);
                }
                const std::string gap = left_out(before != -1 ? before_h.next : listed_first, start.header.previous,
                                                 before, start.at);
                if (before != -1) {
                    if (before_h.next != start.at) {
                        link(before, offsetof(RecordHeader, next), start.at);
                    }
                    m_repairs.push_back(said() + "the record at offset " + std::to_string(before) +
                                        " now links to the whole records from offset " + std::to_string(start.at) +
                                        "; " + gap);
                } else {
                    info.first = start.at;
                    m_repairs.push_back(said() + "it now starts at the whole records from offset " +
                                        std::to_string(start.at) + "; " + gap);
                }
                for (size_t k = i; k <= j; ++k) {
                    const CVEXLOTime t = UnpackTime(whole[k].header.time);
                    if (TimeEarlier(t, info.earliest)) {
                        info.earliest = t;
                    }
                    if (TimeEarlier(info.latest, t)) {
                        info.latest = t;
                    }
                }
                before = whole[j].at;
                before_h = whole[j].header;
                i = j + 1;
            }
            if (before == -1) {
                dropped.push_back(key);
                m_repairs.push_back(name + " holds no whole record (" + c.damage +
                                    "): the key is taken out of the directory and starts anew; its records from offset " +
                                    std::to_string(listed_first) + " (listed up to offset " +
                                    std::to_string(listed_last) + ") are lost");
                continue;
            }
            if (before_h.next != -1 || !named) {
                // The key's last records are damaged: the chain ends at its last whole record.
                const int64_t past = before_h.next;
                if (past != -1) {
                    link(before, offsetof(RecordHeader, next), -1);
                }
                m_repairs.push_back(said() + "it now ends at its last whole record, at offset " + std::to_string(before) +
                                    "; " + left_out(past, listed_last, before, std::numeric_limits<int64_t>::max()));
            }
            info.last = before;
            chain_end = std::max(chain_end, record_end(before, before_h));
        }
    }
    for (const Key& key : dropped) {
        m_keys.erase(key);
    }
    if (directory_changed) {
        written = written && WriteDirectory();
    }
    // Behind every chain: whole records on none (written by a process that died before it linked
    // them) stay; from the first bytes that hold no whole record on (a record cut short by a crash
    // or a cut, records zeroed by a power loss that kept the file's size) the file is cut off, so
    // that it ends with its last whole record again, as after a failed append.
    int64_t end = chain_end;
    RecordHeader h{};
    while (end <= length - 72 && read_at(end, &h, sizeof h) && plausible_header(end, h, length, false)) {
        end = record_end(end, h);
    }
    bool cut = false;
    if (written && end < length) {
        const int64_t left = length - end;
        const bool cut_short = left < 72 || (read_at(end, &h, sizeof h) && !all_zero(h) &&
                                             72 + static_cast<uint64_t>(h.length) + h.free > static_cast<uint64_t>(left));
        written = cut = genbin_guard([&] { m_file->SetLength(static_cast<ULONGLONG>(end)); });
        if (cut) {
            m_repairs.push_back(cut_short ? "the record cut short at offset " + std::to_string(end) +
                                                " at the end of the file was cut off"
                                          : "the " + std::to_string(left) + " bytes from offset " + std::to_string(end) +
                                                " to the end of the file hold no whole record (zeroed or damaged): "
                                                "they were cut off");
        }
    }
    if (directory_changed || cut) {
        written = written && genbin_guard([&] { m_file->Flush(); });
    }
    if (!written) {
        m_refusal = "its damaged chains could not be repaired (a write failed)";
        return false;
    }
    return true;
}

void File::cut_back(int64_t end)
{
    genbin_guard([&] {
        m_file->SetLength(static_cast<ULONGLONG>(end));
        m_file->SeekToEnd();
    });
}

bool File::WriteBytes(const void* data, int64_t n)
{
    if (!IsOpen() || m_mode != kModeReadWrite) {
        return false;
    }
    if (n <= 0 || data == nullptr) {
        return true;
    }
    return genbin_guard([&] { m_file->Write(data, static_cast<UINT>(n)); });
}

bool File::ReadBytes(void* buffer, uint32_t n)
{
    if (!IsOpen()) {
        return false;
    }
    UINT got = 0;
    return genbin_guard([&] { got = m_file->Read(buffer, n); }) && got == n;
}

bool File::ReadFileHeader(uint8_t* buffer)
{
    return IsOpen() && read_at(0, buffer, kFileHeaderSize);
}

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
    return IsOpen() && header.next != 0 && header.next != -1 && seek(header.next);
}

bool File::SeekToPrevious(const RecordHeader& header)
{
    return IsOpen() && header.previous != 0 && header.previous != -1 && seek(header.previous);
}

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
    return write_at(at, &hole, sizeof hole) && WriteZeros(static_cast<int64_t>(span));
}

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
        if (!record_fits(at, h, length)) {
            return broken(at, "holds " + std::to_string(h.length) + " + " + std::to_string(h.free) +
                                  " bytes, more than the file has after it");
        }
        std::vector<uint8_t> payload(h.length);
        if (h.length != 0 && !ReadBytes(payload.data(), h.length)) {
            return broken(at, "cannot be read");
        }
        visit(h, payload);
        if (at == last) {
            return true;
        }
        if (h.next <= at) {
            return broken(at, "links forward to " + std::to_string(h.next) + ", before the key's last record at " +
                                  std::to_string(last));
        }
        previous = at;
        at = h.next;
    }
}

} // namespace GenBin
