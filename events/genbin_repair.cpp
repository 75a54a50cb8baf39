// The repair at an open in mode 1 (see genbin_file.h): every key's chain walked and judged
// record by record, the whole records behind damage found and joined, and the file's tail cut
// back to its last whole record.
#include "events/genbin_file.h"

#include "foundation/files/regular_file.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace GenBin {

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

std::string at_text(int64_t at)
{
    return "record at offset " + std::to_string(at);
}

} // namespace

// Reads the file's bytes through a buffer of up to `size` bytes, filled again only where a read
// leaves it, so that a walk over many records, or a search byte by byte, costs few reads of the
// file. A read of more than `size` bytes goes to the file directly.
class File::Reader {
public:
    Reader(File& file, int64_t length, int64_t size) : m_file(file), m_length(length), m_size(size) {}

    int64_t Length() const { return m_length; }

    // Exactly `n` bytes at `at`; false past the end of the file or when the read fails.
    bool Read(int64_t at, void* out, uint32_t n)
    {
        if (at < 0 || at > m_length || n > static_cast<uint64_t>(m_length - at)) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        const int64_t held = static_cast<int64_t>(m_bytes.size());
        if (at >= m_at && at + n <= m_at + held) {
            std::memcpy(out, m_bytes.data() + (at - m_at), n);
            return true;
        }
        if (n > m_size) {
            return m_file.read_at(at, out, n);
        }
        const int64_t fill = std::min<int64_t>(m_size, m_length - at);
        m_bytes.resize(static_cast<size_t>(fill));
        if (!m_file.read_at(at, m_bytes.data(), static_cast<uint32_t>(fill))) {
            m_bytes.clear();
            return false;
        }
        m_at = at;
        std::memcpy(out, m_bytes.data(), n);
        return true;
    }

    // The `length` payload bytes from `at` as a read-only file of their own.
    class Payload final : public CFile {
    public:
        Payload(Reader& reader, int64_t at, uint32_t length) : m_reader(reader), m_at(at), m_length(length) {}

        UINT Read(void* buffer, UINT count) override
        {
            const auto n = static_cast<UINT>(std::min<uint64_t>(count, m_length - m_position));
            if (n == 0 || !m_reader.Read(m_at + static_cast<int64_t>(m_position), buffer, n)) {
                return 0;
            }
            m_position += n;
            return n;
        }
        void Write(const void*, UINT) override { AfxThrowNotSupportedException(); }
        ULONGLONG Seek(LONGLONG offset, UINT from) override
        {
            const auto base = static_cast<int64_t>(from == begin ? 0 : from == current ? m_position : m_length);
            if (base + offset < 0) {
                AfxThrowFileException(CFileException::badSeek);
            }
            m_position = std::min<uint64_t>(static_cast<uint64_t>(base + offset), m_length);
            return m_position;
        }
        ULONGLONG GetLength() const override { return m_length; }
        void SetLength(ULONGLONG) override { AfxThrowNotSupportedException(); }
        ULONGLONG GetPosition() const override { return m_position; }
        void Flush() override {}
        void Close() override {}
        void Abort() override {}

    private:
        Reader& m_reader;
        int64_t m_at;
        uint64_t m_length;
        uint64_t m_position = 0;
    };

private:
    File& m_file;
    int64_t m_length;
    int64_t m_size;
    std::vector<uint8_t> m_bytes;
    int64_t m_at = 0;
};

File::Standing File::judge(Reader& reader, int64_t at, RecordHeader& h, const Key* key, std::string* why) const
{
    const auto wrong = [&](const std::string& what) {
        if (why != nullptr) {
            *why = at_text(at) + " " + what;
        }
        return Standing::Nothing;
    };
    h = RecordHeader{};
    if (at < kFirstRecordOffset || at > reader.Length() - 72 || !reader.Read(at, &h, sizeof h)) {
        return wrong("cannot be read");
    }
    if (key != nullptr && MakeKey(h.key1, h.key2) != *key) {
        return wrong("carries key (" + std::to_string(h.key1) + ", " + std::to_string(h.key2) + ")");
    }
    if (!record_fits(at, h, reader.Length())) {
        return wrong("holds " + std::to_string(h.length) + " + " + std::to_string(h.free) +
                     " bytes, more than the file has after it");
    }
    if (all_zero(h)) {
        return wrong("is zeroed");
    }
    if (is_hole(h)) {
        return key == nullptr ? Standing::Hole : wrong("is a hole");
    }
    Reader::Payload payload(reader, at + 72, h.length);
    bool reads = false;
    try {
        reads = PayloadReads(h.type, h.version, payload);
    } catch (CException* e) {
        e->Delete();
    } catch (const std::exception&) {
    }
    if (!reads) {
        return wrong("holds a payload of " + std::to_string(h.length) + " bytes that does not read (type " +
                     std::to_string(h.type) + ")");
    }
    return Standing::Record;
}

// The repair of an open in mode 1: every chain walked, the whole records behind damage found and
// joined, the file's tail cut back. Reads go through Readers, writes through the file.
class File::Repair {
public:
    Repair(File& file, int64_t length) : m_file(file), m_length(length), m_walker(file, length, 16384) {}

    // False when a repair could not be written.
    bool Run();

private:
    struct Record {
        int64_t at;
        RecordHeader h;
    };
    // A key's chain as the walk found it: its last record reached whole, linked back to the one
    // before it (at -1: none), and what is wrong behind it (empty: the chain is whole). A key the
    // directory lacks (`unlisted`) has no chain yet: its records start one where a record links
    // back to none.
    struct Chain {
        int64_t listed_first = -1;
        int64_t listed_last = -1;
        Record good{-1, {}};
        std::string damage;
        bool unlisted = false;
    };
    // How the links of a record found behind damage agree with those of the record kept before
    // it on its chain.
    enum class Agreement {
        None,     // they contradict each other
        Mutual,   // linked to each other both ways
        Lost,     // both name records between them (lost with the damage), or the one before
                  // names none yet (a link that never reached the disk)
        OneSided, // one links to the other (the other's link was damaged)
    };

    void name_unloaded();
    Chain walk(const Key& key, KeyInfo& info);
    // The whole records of the `wanted` keys from `from` on (see the definition).
    std::vector<Record> search(int64_t from, const std::set<Key>& wanted);
    // Whether a header met past bytes where no record started may start a record: a key of the
    // directory, links a record can have (forward behind it, back before it) and zero reserved
    // bytes, which bytes met at random in a payload or in zeros seldom give.
    bool may_start_record(int64_t at, const RecordHeader& h) const;
    static Agreement agreement(const Record* before, const Record& after);
    // The runs of records (linked both ways) of `found` that join the chain behind `c.good`, in
    // chain order: of the joinings whose links agree, the one that keeps the most records. The
    // records found but not joined go to `not_joined`.
    std::vector<std::vector<Record>> choose(const Chain& c, const std::vector<Record>& found,
                                            std::vector<Record>& not_joined) const;
    // Joins the chain of `key` past its damage; false when no whole record of the key is left.
    bool join(const Key& key, const Chain& c, const std::vector<Record>& found);
    // The keys the directory lacks (see the definition): their chains, found between the chains'
    // records, entered again. Keys whose records start no chain go to `dropped`.
    void enter_unlisted(std::vector<Key>& dropped);
    // The records a repair leaves out between the kept record `before` (or -1, the chain's start)
    // and the kept record at `after` (or -1, the chain's end), as the links around the gap name
    // them: `from_before` where `before` (or the directory) leads, `from_after` where the record
    // at `after` leads back (or the key's listed last record at the chain's end). The records
    // between are followed along the links of their headers where those still read.
    // `past_end` (when given) tells whether the links lead past the end of the file.
    std::string left_out(const Key& key, int64_t from_before, int64_t from_after, int64_t before, int64_t after,
                         bool* past_end = nullptr);
    bool cut_tail();
    // The records on chains: a record found inside one is a payload's bytes.
    void keep(const Record& r) { m_kept.emplace_back(r.at, record_end(r.at, r.h)); }
    bool overlaps_kept(int64_t start, int64_t end) const
    {
        return overlaps(m_kept, start, end) || overlaps(m_joined, start, end);
    }
    using Spans = std::vector<std::pair<int64_t, int64_t>>; // [start, end), by start, not overlapping
    // Whether [start, end) overlaps one of `spans`.
    static bool overlaps(const Spans& spans, int64_t start, int64_t end);
    void link(int64_t at, size_t field, int64_t value)
    {
        m_written = m_written && m_file.write_at(at + static_cast<int64_t>(field), &value, 8);
    }
    void say(const std::string& text) { m_file.m_repairs.push_back(text); }

    File& m_file;
    const int64_t m_length;
    Reader m_walker;
    bool m_written = true;
    bool m_directory_changed = false;
    Spans m_kept;   // the records the walk reached on every chain (sorted once the walk is done)
    Spans m_joined; // the records joined to a chain so far, kept sorted
    // The records (and holes) the search found where the one before them ended (walking by
    // lengths), not byte by byte: a record found byte by byte that overlaps one of them is bytes of
    // its payload.
    Spans m_tiled;
    // The offsets the directory and the chains name (the keys' listed first and last records, the
    // places where a walk broke, the links of the records joined): a record of a key the directory
    // lacks found at one of them is a record of the chain that names it, its key damaged.
    std::vector<int64_t> m_claimed;
    int64_t m_chain_end = kFirstRecordOffset; // the end of the furthest record on any chain
};

bool File::repair_chains()
{
    const int64_t length = FileLength();
    if (length < kFirstRecordOffset) {
        m_refusal = "the file's length cannot be read";
        return false;
    }
    if (!Repair(*this, length).Run()) {
        m_refusal = "its damaged chains could not be repaired (a write failed)";
        return false;
    }
    return true;
}

bool File::Repair::Run()
{
    name_unloaded();
    for (const DirectoryEntry& e : m_file.m_unloaded) {
        m_claimed.insert(m_claimed.end(), {e.first, e.last});
    }
    // Each chain forward from its first record, as every reader walks, on past the directory's
    // last record to the chain's real end (a directory written before a crash lags).
    std::map<Key, Chain> broken;
    for (auto& [key, info] : m_file.m_keys) {
        m_claimed.insert(m_claimed.end(), {info.first, info.last});
        Chain c = walk(key, info);
        if (c.damage.empty()) {
            m_chain_end = std::max(m_chain_end, record_end(c.good.at, c.good.h));
        } else {
            m_claimed.push_back(c.good.at != -1 ? c.good.h.next : c.listed_first);
            broken.emplace(key, std::move(c));
        }
    }
    std::vector<Key> dropped;
    if (!broken.empty()) {
        // The whole records behind the last record each broken chain reached, wherever they lie
        // (also behind the directory's last), found by walking the file's records from there.
        int64_t from = m_length;
        for (const auto& [key, c] : broken) {
            from = std::min(from, c.good.at != -1 ? record_end(c.good.at, c.good.h) : c.listed_first);
        }
        std::sort(m_kept.begin(), m_kept.end());
        std::set<Key> wanted;
        for (const auto& [key, c] : broken) {
            wanted.insert(key);
        }
        const std::vector<Record> found = search(from, wanted);
        for (const auto& [key, c] : broken) {
            m_directory_changed = true;
            if (!join(key, c, found)) {
                dropped.push_back(key);
            }
        }
    }
    for (const Key& key : dropped) {
        m_file.m_keys.erase(key);
    }
    dropped.clear();
    enter_unlisted(dropped);
    for (const Key& key : dropped) {
        m_file.m_keys.erase(key);
    }
    if (m_directory_changed) {
        m_written = m_written && m_file.WriteDirectory();
    }
    const bool cut = cut_tail();
    if (m_directory_changed || cut) {
        m_written = m_written && m_file.sync();
    }
    return m_written;
}

void File::Repair::name_unloaded()
{
    // Entries that lead to no record: a file cut short before a key's first record took all of
    // the key's records with it.
    for (const DirectoryEntry& e : m_file.m_unloaded) {
        const Key key = MakeKey(e.key1, e.key2);
        m_directory_changed = true;
        if (m_file.m_keys.count(key) != 0) {
            continue; // listed again, by an entry that leads to its records
        }
        if (e.first >= kFirstRecordOffset && e.last >= e.first) {
            say("the key " + key_text(key) + " lies past the end of the file (" + std::to_string(m_length) + " bytes): " +
                (e.first == e.last ? "its 1 record, at offset " + std::to_string(e.first) + ", was"
                                   : "its records, listed from offset " + std::to_string(e.first) + " to offset " +
                                         std::to_string(e.last) + ", were") +
                " cut off with it, and the key is taken out of the directory");
        } else {
            say("the directory's entry of key " + key_text(key) + " leads to no record (first " + std::to_string(e.first) +
                ", last " + std::to_string(e.last) + "): it is taken out of the directory");
        }
    }
}

File::Repair::Chain File::Repair::walk(const Key& key, KeyInfo& info)
{
    Chain c;
    c.listed_first = info.first;
    c.listed_last = info.last;
    for (int64_t at = info.first;;) {
        RecordHeader h{};
        if (m_file.judge(m_walker, at, h, &key, &c.damage) != Standing::Record) {
            break;
        }
        if (h.previous != c.good.at) {
            c.damage = at_text(at) + " links back to " + std::to_string(h.previous) + ", not to " + std::to_string(c.good.at);
            break;
        }
        c.good = {at, h};
        keep(c.good);
        if (h.next == -1 && at >= info.last) {
            info.last = at;
            break;
        }
        if (h.next <= at) {
            c.damage = at_text(at) + " links forward to " + std::to_string(h.next) + ", before the key's last record at " +
                       std::to_string(info.last);
            break;
        }
        at = h.next;
    }
    return c;
}

bool File::Repair::may_start_record(int64_t at, const RecordHeader& h) const
{
    if (!std::all_of(std::begin(h.zero), std::end(h.zero), [](uint8_t b) { return b == 0; }) || all_zero(h) ||
        !m_file.record_fits(at, h, m_length)) {
        return false;
    }
    const bool links = (h.next == -1 || h.next >= record_end(at, h)) &&
                       (h.previous == -1 || (h.previous >= kFirstRecordOffset && h.previous <= at - 72));
    return links && m_file.m_keys.count(MakeKey(h.key1, h.key2)) != 0;
}

std::vector<File::Repair::Record> File::Repair::search(int64_t from, const std::set<Key>& wanted)
{
    // The file's records are walked one after the other by their lengths (every key, and holes).
    // Past bytes where none starts (damage), the search goes on byte by byte for records of the
    // directory's keys; a record found so is not trusted to end where its header says (its
    // header may be bytes of a damaged record's payload), so the search looks inside it too, and
    // walks by lengths again only where a record found starts where another found one ends.
    Reader reader(m_file, m_length, int64_t{1} << 20);
    std::vector<Record> found;
    std::set<int64_t> ends; // of the records found byte by byte, where a record may start
    bool lost = false;
    for (int64_t at = std::max(from, kFirstRecordOffset); at <= m_length - 72;) {
        RecordHeader h{};
        if (!lost || ends.count(at) != 0) {
            const Standing s = m_file.judge(reader, at, h, nullptr, nullptr);
            if (s != Standing::Nothing) {
                if (s == Standing::Record && wanted.count(MakeKey(h.key1, h.key2)) != 0) {
                    found.push_back({at, h});
                }
                m_tiled.emplace_back(at, record_end(at, h));
                lost = false;
                ends.clear();
                at = record_end(at, h);
                continue;
            }
            lost = true;
        } else if (reader.Read(at, &h, sizeof h) && wanted.count(MakeKey(h.key1, h.key2)) != 0 &&
                   may_start_record(at, h) && m_file.judge(reader, at, h, nullptr, nullptr) == Standing::Record) {
            found.push_back({at, h});
            ends.insert(record_end(at, h));
        }
        ++at;
        ends.erase(ends.begin(), ends.lower_bound(at));
    }
    return found;
}

bool File::Repair::overlaps(const Spans& spans, int64_t start, int64_t end)
{
    // The last span that starts before `end` reaches furthest of all that do.
    const auto after = std::lower_bound(spans.begin(), spans.end(), std::make_pair(end, std::numeric_limits<int64_t>::min()));
    return after != spans.begin() && std::prev(after)->second > start;
}

File::Repair::Agreement File::Repair::agreement(const Record* before, const Record& after)
{
    if (before == nullptr) {
        return Agreement::Lost; // the chain's first records were lost: any record of the key may start it
    }
    const int64_t back = after.h.previous;
    const int64_t forward = before->h.next;
    const int64_t low = record_end(before->at, before->h);
    const auto between = [&](int64_t at) { return at >= low && at <= after.at - 72; };
    if (forward == after.at && back == before->at) {
        return Agreement::Mutual;
    }
    if ((forward == -1 || between(forward)) && between(back) && (forward == -1 || forward <= back)) {
        return Agreement::Lost;
    }
    if (forward == after.at || back == before->at) {
        return Agreement::OneSided;
    }
    return Agreement::None;
}

std::vector<std::vector<File::Repair::Record>> File::Repair::choose(const Chain& c, const std::vector<Record>& found,
                                                                    std::vector<Record>& not_joined) const
{
    // Runs: records linked to each other both ways, each from one that no found record links
    // to both ways. A record has at most one such successor and predecessor, and links lead
    // forward, so every record is on one run.
    const size_t n = found.size();
    std::map<int64_t, size_t> index;
    for (size_t i = 0; i < n; ++i) {
        index.emplace(found[i].at, i);
    }
    std::vector<size_t> successor(n, n);
    std::vector<bool> has_predecessor(n, false);
    for (size_t i = 0; i < n; ++i) {
        const auto s = index.find(found[i].h.next);
        if (s != index.end() && s->first >= record_end(found[i].at, found[i].h) && found[s->second].h.previous == found[i].at) {
            successor[i] = s->second;
            has_predecessor[s->second] = true;
        }
    }
    std::vector<std::vector<size_t>> runs; // by their first record's offset
    for (size_t i = 0; i < n; ++i) {
        if (!has_predecessor[i]) {
            runs.emplace_back();
            for (size_t k = i; k != n; k = successor[k]) {
                runs.back().push_back(k);
            }
        }
    }
    // The joinings: each run behind the kept record or behind an earlier run that ends before
    // it starts, where their links agree. Scored by the records kept, then by the links that
    // agree both ways; a run looks back at most kReach runs, so the choice costs linear time.
    constexpr size_t kReach = 256;
    struct Best {
        int64_t records = -1;
        int64_t mutual = 0;
        size_t from = SIZE_MAX; // the run before, SIZE_MAX: the kept record
    };
    const Record* kept = c.good.at != -1 ? &c.good : nullptr;
    std::vector<Best> best(runs.size());
    const auto better = [](const Best& a, const Best& b) {
        return a.records != b.records ? a.records > b.records : a.mutual > b.mutual;
    };
    for (size_t j = 0; j < runs.size(); ++j) {
        const Record& first = found[runs[j].front()];
        const auto size = static_cast<int64_t>(runs[j].size());
        const auto consider = [&](const Record* before, int64_t records, int64_t mutual, size_t from) {
            const Agreement a = agreement(before, first);
            if (a == Agreement::None) {
                return;
            }
            const Best b{records + size, mutual + (size - 1) + (a == Agreement::Mutual ? 1 : 0), from};
            if (best[j].records < 0 || better(b, best[j])) {
                best[j] = b;
            }
        };
        if (!c.unlisted || first.h.previous == -1) {
            consider(kept, 0, 0, SIZE_MAX);
        }
        for (size_t i = j > kReach ? j - kReach : 0; i < j; ++i) {
            const Record& last = found[runs[i].back()];
            if (best[i].records >= 0 && record_end(last.at, last.h) <= first.at) {
                consider(&last, best[i].records, best[i].mutual, i);
            }
        }
    }
    size_t end = SIZE_MAX;
    for (size_t j = 0; j < runs.size(); ++j) {
        if (best[j].records < 0) {
            continue;
        }
        // Equal scores: the joining that reaches further (a key's last record is its latest).
        if (end == SIZE_MAX || better(best[j], best[end]) ||
            (!better(best[end], best[j]) && found[runs[j].back()].at > found[runs[end].back()].at)) {
            end = j;
        }
    }
    std::vector<std::vector<Record>> chosen;
    std::vector<bool> joined(n, false);
    for (size_t j = end; j != SIZE_MAX; j = best[j].from) {
        chosen.emplace_back();
        for (const size_t k : runs[j]) {
            chosen.back().push_back(found[k]);
            joined[k] = true;
        }
    }
    std::reverse(chosen.begin(), chosen.end());
    for (size_t i = 0; i < n; ++i) {
        if (!joined[i]) {
            not_joined.push_back(found[i]);
        }
    }
    return chosen;
}

bool File::Repair::join(const Key& key, const Chain& c, const std::vector<Record>& found)
{
    KeyInfo& info = m_file.m_keys[key];
    // The key's whole records behind its last record reached; one found inside a record of a
    // chain, or found byte by byte inside a record the search walked to by lengths, is a
    // payload's bytes, never joined.
    const int64_t behind = c.good.at != -1 ? record_end(c.good.at, c.good.h) : c.listed_first;
    std::vector<Record> candidates;
    for (const Record& r : found) {
        const int64_t end = record_end(r.at, r.h);
        const bool tiled = std::binary_search(m_tiled.begin(), m_tiled.end(), std::make_pair(r.at, end));
        if (MakeKey(r.h.key1, r.h.key2) == key && r.at >= behind && !overlaps_kept(r.at, end) &&
            (tiled || !overlaps(m_tiled, r.at, end))) {
            candidates.push_back(r);
        }
    }
    std::vector<Record> not_joined;
    const std::vector<std::vector<Record>> runs = choose(c, candidates, not_joined);

    const std::string name = "the chain of key " + key_text(key);
    bool named = false;
    const auto said = [&] {
        const std::string text = named        ? name + " was broken again further on: "
                                 : c.unlisted ? name + " was missing from the directory (" + c.damage + "): "
                                              : name + " was broken (" + c.damage + "): ";
        named = true;
        return text;
    };
    Record before = c.good; // the last record kept on the chain
    Spans joined;           // in chain order, which is the file's
    for (const std::vector<Record>& run : runs) {
        // Joined behind the last record kept, the back link first so that a crash before the
        // forward link leaves the chain as the damage did.
        const Record& start = run.front();
        if (start.h.previous != before.at) {
            link(start.at, offsetof(RecordHeader, previous), before.at);
        }
        const auto gap = [&] {
            return left_out(key, before.at != -1 ? before.h.next : c.listed_first, start.h.previous, before.at, start.at);
        };
        if (before.at != -1) {
            if (before.h.next != start.at) {
                link(before.at, offsetof(RecordHeader, next), start.at);
            }
            say(said() + "the record at offset " + std::to_string(before.at) + " now links to the whole records from offset " +
                std::to_string(start.at) + "; " + gap());
        } else if (c.unlisted) {
            info = KeyInfo{start.at, start.at, UnpackTime(start.h.time), UnpackTime(start.h.time)};
            say(said() + "it is entered again, starting at the whole records from offset " + std::to_string(start.at));
        } else {
            info.first = start.at;
            say(said() + "it now starts at the whole records from offset " + std::to_string(start.at) + "; " + gap());
        }
        for (const Record& r : run) {
            const CVEXLOTime t = UnpackTime(r.h.time);
            if (TimeEarlier(t, info.earliest)) {
                info.earliest = t;
            }
            if (TimeEarlier(info.latest, t)) {
                info.latest = t;
            }
            joined.emplace_back(r.at, record_end(r.at, r.h));
            m_claimed.insert(m_claimed.end(), {r.h.previous, r.h.next});
        }
        before = run.back();
    }
    Spans merged;
    std::merge(m_joined.begin(), m_joined.end(), joined.begin(), joined.end(), std::back_inserter(merged));
    m_joined.swap(merged);
    for (const Record& r : not_joined) {
        say(name + ": the record at offset " + std::to_string(r.at) + " reads whole but its links agree with none of " +
            "the chain's records around it: it is not joined");
    }
    if (before.at == -1 && c.unlisted) {
        say(name + " is missing from the directory (" + c.damage + "), but none of its " + std::to_string(found.size()) +
            " whole records from offset " + std::to_string(found.front().at) + " to offset " +
            std::to_string(found.back().at) + " starts a chain (links back to none): they are not entered");
        return false;
    }
    if (before.at == -1) {
        // Every record of the key is lost, also those its links lead to past the end of the file.
        bool past_end = false;
        left_out(key, c.listed_first, c.listed_last, -1, -1, &past_end);
        say(name + " holds no whole record (" + c.damage +
            "): the key is taken out of the directory and starts anew; its records from offset " +
            std::to_string(c.listed_first) + (past_end ? " on" : "") + " (listed up to offset " +
            std::to_string(c.listed_last) + ") are lost");
        return false;
    }
    if (before.h.next != -1 || !named) {
        // The key's last records are damaged: the chain ends at its last whole record.
        const int64_t past = before.h.next;
        if (past != -1) {
            link(before.at, offsetof(RecordHeader, next), -1);
        }
        say(said() + "it now ends at its last whole record, at offset " + std::to_string(before.at) + "; " +
            left_out(key, past, c.listed_last, before.at, -1));
    }
    info.last = before.at;
    m_chain_end = std::max(m_chain_end, record_end(before.at, before.h));
    return true;
}

void File::Repair::enter_unlisted(std::vector<Key>& dropped)
{
    // A power loss that kept some pages of the directory's last write and not others leaves its
    // entries from two writes: an entry moves one slot on when a key that sorts before it is
    // entered (and back when one is taken out), so the mix can lack a key whose records were on
    // the disk long before. Such a key's records lie on no chain: the spaces between the chains'
    // records are walked record by record (past damage from the next record the search walked to
    // by lengths), and each key the directory lacks gets its chain back from the whole records
    // found there that no entry or link of another chain names.
    std::sort(m_kept.begin(), m_kept.end());
    std::sort(m_claimed.begin(), m_claimed.end());
    Spans chains;
    std::merge(m_kept.begin(), m_kept.end(), m_joined.begin(), m_joined.end(), std::back_inserter(chains));
    std::map<Key, std::vector<Record>> found;
    const auto walk_space = [&](int64_t at, int64_t to) {
        while (at <= to - 72) {
            RecordHeader h{};
            const Standing s = m_file.judge(m_walker, at, h, nullptr, nullptr);
            if (s == Standing::Nothing || record_end(at, h) > to) {
                const auto next = std::upper_bound(m_tiled.begin(), m_tiled.end(),
                                                   std::make_pair(at, std::numeric_limits<int64_t>::max()));
                if (next == m_tiled.end() || next->first > to - 72) {
                    return;
                }
                at = next->first;
                continue;
            }
            const Key key = MakeKey(h.key1, h.key2);
            if (s == Standing::Record && m_file.m_keys.count(key) == 0 &&
                !std::binary_search(m_claimed.begin(), m_claimed.end(), at)) {
                found[key].push_back({at, h});
            }
            at = record_end(at, h);
        }
    };
    int64_t from = kFirstRecordOffset;
    for (const auto& [start, end] : chains) {
        if (start > from) {
            walk_space(from, start);
        }
        from = std::max(from, end);
    }
    walk_space(from, m_length);
    for (const auto& [key, records] : found) {
        m_directory_changed = true;
        if (m_file.m_keys.size() >= kDirectorySlots) {
            say("the chain of key " + key_text(key) + " is missing from the directory, which holds no more keys: its " +
                std::to_string(records.size()) + " whole records from offset " + std::to_string(records.front().at) +
                " to offset " + std::to_string(records.back().at) + " are not entered");
            continue;
        }
        Chain c;
        c.unlisted = true;
        c.listed_first = kFirstRecordOffset;
        c.damage = "no entry names its records";
        if (!join(key, c, records)) {
            dropped.push_back(key);
        }
    }
}

std::string File::Repair::left_out(const Key& key, int64_t from_before, int64_t from_after, int64_t before, int64_t after,
                                   bool* past_end)
{
    constexpr size_t kTrace = 100000; // records followed at most, each way
    const int64_t high = after != -1 ? after : std::numeric_limits<int64_t>::max();
    const auto inside = [&](int64_t at) { return at > before && at < high && at >= kFirstRecordOffset; };
    if (past_end != nullptr) {
        *past_end = false;
    }
    // A link from one kept record straight to the other: none lies between (the other's link
    // was damaged).
    if (after != -1 && (from_before == after || from_after == before)) {
        return "no record is left out (a link was damaged)";
    }
    const auto header_at = [&](int64_t at, RecordHeader& h) {
        return at <= m_length - 72 && m_walker.Read(at, &h, sizeof h) && MakeKey(h.key1, h.key2) == key;
    };
    // Forward from the first left out, along the links of headers that still read (the key's,
    // linked back to the one before), to the one that leads to the record kept behind the gap
    // (or, at the chain's end, to none).
    std::vector<int64_t> known;
    bool exact = false;
    bool past = false; // the links lead past the end of the file
    for (int64_t at = from_before, previous = before; inside(at) && known.size() < kTrace;) {
        RecordHeader h{};
        if (!header_at(at, h) || h.previous != previous) {
            past = at > m_length - 72;
            break;
        }
        known.push_back(at);
        if (h.next == after) {
            exact = true;
            break;
        }
        if (h.next <= at) {
            break;
        }
        previous = at;
        at = h.next;
    }
    if (!exact) {
        // Backward from the last left out (the one the record kept behind the gap links back to,
        // or the key's listed last) to the one that links back to the record kept before it.
        std::vector<int64_t> backward;
        for (int64_t at = from_after, next = after; inside(at) && backward.size() < kTrace;) {
            RecordHeader h{};
            if (!header_at(at, h) || (next != -1 && h.next != next)) {
                break;
            }
            backward.push_back(at);
            if (h.previous == before) {
                exact = after != -1 || h.next == -1;
                break;
            }
            if (h.previous >= at) {
                break;
            }
            next = at;
            at = h.previous;
        }
        if (exact) {
            known = backward;
        } else {
            known.insert(known.end(), backward.begin(), backward.end());
        }
        // Both ends name one record: it is the only one between.
        if (!exact && after != -1 && inside(from_before) && from_before == from_after) {
            known = {from_before};
            exact = true;
        }
        for (const int64_t at : {from_before, from_after}) {
            if (!exact && inside(at)) {
                known.push_back(at);
            }
        }
    }
    std::sort(known.begin(), known.end());
    known.erase(std::unique(known.begin(), known.end()), known.end());
    if (known.empty()) {
        return "no record is left out (a link was damaged)";
    }
    const std::string from = "from offset " + std::to_string(known.front());
    if (past) {
        if (past_end != nullptr) {
            *past_end = true;
        }
        return "the records " + from + " on are left out (the file ends at offset " + std::to_string(m_length) + ")";
    }
    const std::string to = " to offset " + std::to_string(known.back());
    if (exact) {
        return known.size() == 1 ? "1 record, at offset " + std::to_string(known.front()) + ", is left out"
                                 : "the " + std::to_string(known.size()) + " records " + from + to + " are left out";
    }
    // Not all found: at the chain's end, how far the lost records reached is not known.
    const std::string least = " (at least " + std::to_string(known.size()) + ") are left out";
    return after == -1 || known.size() == 1 ? "the records " + from + " on" + least : "the records " + from + to + least;
}

bool File::Repair::cut_tail()
{
    // Behind every chain: whole records on none (written by a process that died before it linked
    // them) stay; from the first bytes that hold no whole record on (a record cut short by a
    // crash or a cut, records zeroed by a power loss that kept the file's size, a record whose
    // payload did not reach the disk) the file is cut off, so that it ends with its last whole
    // record again, as after a failed append.
    Reader reader(m_file, m_length, int64_t{1} << 20);
    int64_t end = m_chain_end;
    RecordHeader h{};
    while (end <= m_length - 72 && m_file.judge(reader, end, h, nullptr, nullptr) != Standing::Nothing) {
        end = record_end(end, h);
    }
    if (!m_written || end >= m_length) {
        return false;
    }
    const int64_t left = m_length - end;
    const bool cut_short = left < 72 || (reader.Read(end, &h, sizeof h) && !all_zero(h) &&
                                         72 + static_cast<uint64_t>(h.length) + h.free > static_cast<uint64_t>(left));
    const bool cut = m_file.cut_to(end);
    m_written = cut;
    if (cut) {
        say(cut_short ? "the record cut short at offset " + std::to_string(end) + " at the end of the file was cut off"
                      : "the " + std::to_string(left) + " bytes from offset " + std::to_string(end) +
                            " to the end of the file hold no whole record (zeroed or damaged): they were cut off");
    }
    return cut;
}

bool File::HoldsNoRecordOf(const CString& path, int32_t type)
{
    if (IsOpen()) {
        return false;
    }
    auto file = std::make_unique<CFile>();
    if (!open_regular_cfile(*file, path, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary | CFile::modeNoFollow)) {
        return false;
    }
    m_file = std::move(file);
    m_mode = kModeRead;
    bool nothing = false;
    genbin_guard([&] { nothing = holds_no_record_of(type); });
    genbin_guard([&] { m_file->Close(); });
    m_file.reset();
    m_mode = 0;
    return nothing;
}

bool File::holds_no_record_of(int32_t type)
{
    const int64_t length = FileLength();
    if (length < 0) {
        return false;
    }
    // The header and the directory record's header as a new file lays them out, each byte there
    // or zero; the directory record's time is the time it was written, and its count and
    // entries list the keys entered before the power went (a key is no record).
    constexpr size_t kCount = kDirectoryOffset + sizeof(RecordHeader);
    uint8_t layout[kCount + 4] = {};
    FillHeader(layout);
    std::memcpy(layout + 28, &kDirectoryOffset, 8);
    const RecordHeader directory = directory_header();
    std::memcpy(layout + kDirectoryOffset, &directory, sizeof directory);
    constexpr size_t kTime = kDirectoryOffset + offsetof(RecordHeader, time);
    uint8_t bytes[sizeof layout] = {};
    const auto head = static_cast<uint32_t>(std::min<int64_t>(length, sizeof bytes));
    if (!read_at(0, bytes, head)) {
        return false;
    }
    bool laid_out = head == sizeof bytes; // the whole layout there, not a part of it
    for (size_t i = 0; i < kCount && i < head; ++i) {
        if (i >= kTime && i < kTime + sizeof(PackedTime)) {
            continue;
        }
        laid_out = laid_out && bytes[i] == layout[i];
        if (bytes[i] != 0 && bytes[i] != layout[i]) {
            return false;
        }
    }
    uint32_t count = 0;
    std::memcpy(&count, bytes + kCount, 4);
    if (count > kDirectorySlots || (laid_out && length >= kFirstRecordOffset)) {
        return false; // no count a directory holds, or a database whole (refused for another cause)
    }
    // No whole record of the type anywhere behind it.
    Reader reader(*this, length, int64_t{1} << 20);
    for (int64_t at = kFirstRecordOffset; at <= length - 72; ++at) {
        RecordHeader h{};
        if (reader.Read(at, &h, sizeof h) && (type < 0 || h.type == type) &&
            judge(reader, at, h, nullptr, nullptr) == Standing::Record) {
            return false;
        }
    }
    return true;
}

} // namespace GenBin
